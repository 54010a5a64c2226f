// SPDX-License-Identifier: GPL-3.0-or-later
// A user's whole visit through the main window's real widgets, by control
// id, against the in-process simulated service serving the sample catalogue
// on the virtual clock: connect, browse, sort, describe, build and receive a
// list, update the bank, complete a folder, disconnect and quit.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/application_insides.h"
#include "platform/memory_serial.h"
#include "service/catalogue.h"
#include "service/service.h"
#include "support/app_fakes.h"
#include "support/temp_dir.h"
#include "ui/desktop.h"
#include "ui/desktop_ui.h"
#include "ui/main_commands.h"
#include "ui/main_window.h"

namespace talvoret::ui {
namespace {

using talvoret::testing::NoDialogs;
using talvoret::testing::Watchdog;

namespace fs = std::filesystem;
using namespace app::mainwindow;
constexpr int64_t kSecond = 1'000'000;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class MainWindowVisit : public ::testing::Test {
 protected:
  void SetUp() override {
    catalogueDir_ = fs::path(TALVORET_TEST_SOURCE_DIR) / "samples/catalogue";
    std::ofstream(dir_ / "talvoret.ini")
        << "[Prefs]\nBnkdir=BANQUES/\nRcvdir=RECU/\nTlcBip=0\nTlcMsg=0\nLstMsg=0\nMajMsg=1\n"
           "Decomp=0\n[Comm]\nType=64\nPort=1\n[Service]\nNom=TEST\n";
    std::ofstream(dir_ / "TALVORET.SRV")
        << "TEST\r\n0\r\n3615\r\n-\r\nK\r\na\r\np\r\nTALVORET\r\n--\r\n";
    factory_.Attach("/dev/ttyS0", &line_.client());
    service::ServiceConfig config;
    config.equipment = service::EquipmentKind::DirectLink;
    config.accounts = {{"K", "a", "p"}};
    config.rates.downstreamBps = config.rates.upstreamBps = lineBps_;
    std::string error;
    config.catalogue =
        service::LoadDirectoryCatalogue(catalogueDir_.string(), dir_ / "service.state", &error);
    ASSERT_TRUE(config.catalogue) << error;
    peer_ = std::make_unique<service::Service>(config, line_.server());
    clock_.AddActor(peer_.get());

    const app::Options options =
        talvoret::testing::OptionsIn(dir_.path(), dir_ / "talvoret.ini", clock_, factory_);
    app_ = std::make_unique<app::Application>(
        app::FrontEnd{ui_, dialogs_, dialogs_, &desktop_, false, {}}, options);
    ui_.onCancelConnection = [this] { app_->CancelConnection(); };
    ui_.onCancelTransfer = [this] { app_->CancelTransfer(); };
    desktop_.onMainWindowCreated = [this](MainWindow& window) {
      app_->AttachMainWindow(window.controls());
      ConnectMainWindowCommands(window, *app_, icons_);
    };
    watchdog_ = std::make_unique<Watchdog>(*app_, 3600 * kSecond);
    clock_.AddActor(watchdog_.get());

    // The user reads each box and answers the questions from `answers`;
    // a connection window left showing a failure is cancelled.
    QObject::connect(&user_, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        boxes_.push_back(box->text().toStdString());
        connectedAtBox_.push_back(app_->Connected());
        QAbstractButton* chosen = box->defaultButton();
        for (QAbstractButton* button : box->buttons()) {
          const QString wanted = !answers_.empty() && answers_.front() ? QStringLiteral("&Oui")
                                                                       : QStringLiteral("&Non");
          if (button->text() == wanted) chosen = button;
        }
        if (box->buttons().size() > 1 && !answers_.empty()) answers_.pop_front();
        chosen->click();
      }
      ConnectionWindow* connection = ui_.connectionWindow();
      if (connection != nullptr && !Insides(*app_).port().IsOpen()) {
        connection->findChild<QAbstractButton*>(ControlName(2))->click();
      }
    });
    user_.start(5);
    app_->Startup();
    window_ = desktop_.mainWindow();
    ASSERT_NE(window_, nullptr);
  }

  void TearDown() override {
    clock_.RemoveActor(watchdog_.get());
    clock_.RemoveActor(peer_.get());
  }

  WidgetControls& controls() { return window_->controls(); }
  void Click(int id) { controls().As<QAbstractButton>(id)->click(); }
  // The row of list 105 named `name` ("JEUX", "MORPION.ZIP"), -1 when none.
  int Row(const std::string& name) {
    QListWidget* list = window_->entries();
    for (int i = 0; i < list->count(); ++i) {
      QString text = list->item(i)->text().simplified();
      text.remove(QLatin1Char(' '));
      if (text == QString::fromStdString(name)) return i;
    }
    return -1;
  }
  void Select(const std::string& name) {
    const int row = Row(name);
    ASSERT_GE(row, 0) << name;
    window_->entries()->setCurrentRow(row);
  }
  void DoubleClick(const std::string& name) {
    Select(name);
    QListWidget* list = window_->entries();
    emit list->itemDoubleClicked(list->currentItem());
  }
  void ChooseInCombo(int id, int index) {
    auto* combo = controls().As<QComboBox>(id);
    combo->setCurrentIndex(index);
    emit combo->activated(index);
  }

  int32_t lineBps_ = 0;  // the service's line rate; 0: instant
  talvoret::testing::TempDir dir_;
  fs::path catalogueDir_;
  platform::VirtualClock clock_{kSecond};
  platform::MemoryLine line_;
  platform::MemorySerialFactory factory_;
  std::unique_ptr<service::Service> peer_;
  Icons icons_;
  DesktopUi ui_{icons_};
  Desktop desktop_{ui_, icons_};
  NoDialogs dialogs_;
  std::unique_ptr<app::Application> app_;
  std::unique_ptr<Watchdog> watchdog_;
  MainWindow* window_ = nullptr;
  QTimer user_;
  std::deque<bool> answers_;
  std::vector<std::string> boxes_;
  std::vector<bool> connectedAtBox_;
};

TEST_F(MainWindowVisit, AWholeVisitThroughTheWidgets) {
  // Connect: the top folder is shown, the button says how to leave.
  Click(kConnect);
  ASSERT_TRUE(app_->Connected());
  EXPECT_TRUE(window_->isVisible());
  EXPECT_EQ(controls().GetText(kConnect), "Dé&connexion");
  EXPECT_FALSE(controls().Widget(kModem)->isEnabled());
  EXPECT_EQ(controls().ListText(kPathBox, 0), "CATALOGU");
  EXPECT_TRUE(window_->entries()->hasFocus() || !QApplication::focusWidget());

  // Open a folder by double click; the path box grows by one level.
  DoubleClick("JEUX");
  EXPECT_EQ(controls().ListText(kPathBox, 0), "JEUX");
  EXPECT_EQ(controls().ListCount(kPathBox), 2);
  Select("MORPION.ZIP");
  EXPECT_EQ(controls().GetText(kSizeText), "303");
  EXPECT_NE(controls().GetText(kTimeText), "-:--:--");
  EXPECT_NE(controls().GetText(kDateText), "--/--/--");
  // Its description is fetched on "&Descriptif".
  Click(kDescribe);
  EXPECT_NE(controls().GetText(kDescription).find("Morpion"), std::string::npos);
  Click(kAdd);
  EXPECT_EQ(controls().ListCount(kDownloadList), 1);

  // Back to the top folder through the path box, then sorted by size.
  ChooseInCombo(kPathBox, 1);
  EXPECT_EQ(controls().ListText(kPathBox, 0), "CATALOGU");
  ChooseInCombo(kSortBox, 1);
  EXPECT_EQ(Insides(*app_).settings().Tri, 1);
  DoubleClick("DOCUME~1");
  Select("GUIDE.TXT");
  Click(kAdd);
  EXPECT_EQ(controls().ListCount(kDownloadList), 2);
  const size_t guideSize = fs::file_size(catalogueDir_ / "Documents/guide.txt");
  EXPECT_EQ(controls().GetText(kTotalSize), std::to_string(303 + guideSize));

  // The list is received; each file lands byte for byte.
  Click(kReceiveList);
  EXPECT_EQ(ReadFile(dir_ / "RECU/MORPION.ZIP"), ReadFile(catalogueDir_ / "Jeux/morpion.zip"));
  EXPECT_EQ(ReadFile(dir_ / "RECU/GUIDE.TXT"), ReadFile(catalogueDir_ / "Documents/guide.txt"));
  EXPECT_TRUE(window_->isVisible());

  // "&Mettre à jour..." answered No does nothing; Yes completes the bank.
  const size_t entriesBefore = Insides(*app_).bank().EntryCount();
  answers_ = {false};
  Click(kUpdateBank);
  EXPECT_EQ(Insides(*app_).bank().EntryCount(), entriesBefore);
  answers_ = {true};
  boxes_.clear();
  Click(kUpdateBank);
  EXPECT_GT(Insides(*app_).bank().EntryCount(), entriesBefore);
  ASSERT_FALSE(boxes_.empty());
  EXPECT_EQ(boxes_.back(), "La mise à jour est terminée");
  EXPECT_TRUE(connectedAtBox_.back());

  // With MajDeco, completing a folder disconnects before its message.
  Insides(*app_).settings().MajDeco = 1;
  boxes_.clear();
  connectedAtBox_.clear();
  Click(kCompleteFolder);
  ASSERT_FALSE(boxes_.empty());
  EXPECT_EQ(boxes_.back(), "La mise à jour est terminée");
  EXPECT_FALSE(connectedAtBox_.back());
  EXPECT_EQ(controls().GetText(kConnect), "&Connexion...");
  EXPECT_TRUE(controls().Widget(kModem)->isEnabled());

  // Completing a folder while disconnected on a dead line connects, fails,
  // and says nothing of its own.
  Insides(*app_).settings().DeviceOverride = dir_ / "no-such-line";
  boxes_.clear();
  Click(kCompleteFolder);
  EXPECT_FALSE(app_->Connected());
  EXPECT_TRUE(window_->isVisible());
  for (const std::string& box : boxes_) EXPECT_NE(box, "La mise à jour est terminée");
  Insides(*app_).settings().DeviceOverride.clear();

  // Quit: the bank, the lists and the settings are saved.
  QTimer::singleShot(0, [this] { Click(kQuit); });
  QApplication::exec();
  EXPECT_EQ(desktop_.mainWindow(), nullptr);
  EXPECT_EQ(app_->Shutdown(), 0);
  EXPECT_TRUE(fs::exists(dir_ / "BANQUES/TALVORET.BNK"));
  EXPECT_NE(ReadFile(dir_ / "talvoret.ini").find("Tri=1"), std::string::npos);
  EXPECT_FALSE(watchdog_->fired);
}

TEST_F(MainWindowVisit, EntriesAreDrawnFromTheRowsAndQuitWaitsForACommand) {
  Click(kConnect);
  ASSERT_TRUE(app_->Connected());
  QListWidget* list = window_->entries();
  ASSERT_GT(list->count(), 0);
  // Rows of 13 pixels at the normal font size, growing with the font.
  const int height = list->sizeHintForRow(0);
  EXPECT_GE(height, kEntryHeight);
  QFont big = list->font();
  big.setPointSizeF(big.pointSizeF() * 2);
  list->setFont(big);
  EXPECT_GT(list->sizeHintForRow(0), height);
  // The entry's picture is not blank: icon and name are drawn on it.
  const QImage picture = list->viewport()->grab().toImage();
  std::set<QRgb> colours;
  for (int x = 0; x < std::min(100, picture.width()); ++x) {
    for (int y = 0; y < std::min(height, picture.height()); ++y)
      colours.insert(picture.pixel(x, y));
  }
  const bool drawn = colours.size() > 3;
  EXPECT_TRUE(drawn);

  // A close request while a command runs is refused: the program keeps
  // running until the command is over.
  bool closedDuring = false;
  QTimer::singleShot(0, [this, &closedDuring] {
    window_->close();
    closedDuring = desktop_.mainWindow() == nullptr;
  });
  Select("JEUX");
  Click(kCompleteFolder);
  EXPECT_FALSE(closedDuring);
  EXPECT_NE(desktop_.mainWindow(), nullptr);
}

// What a user with a mouse does: clicks on the rows where they are drawn, and
// on the buttons.
class MainWindowMouse : public MainWindowVisit {
 protected:
  QPoint RowCentre(const std::string& name) {
    const int row = Row(name);
    EXPECT_GE(row, 0) << name;
    QListWidget* list = window_->entries();
    return list->visualItemRect(list->item(std::max(row, 0))).center();
  }
  void ClickRow(const std::string& name) {
    QTest::mouseClick(window_->entries()->viewport(), Qt::LeftButton, {}, RowCentre(name));
  }
  void DoubleClickRow(const std::string& name) {
    QWidget* viewport = window_->entries()->viewport();
    const QPoint at = RowCentre(name);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
  }
  void ClickButton(int id) {
    auto* button = controls().As<QAbstractButton>(id);
    ASSERT_TRUE(button->isEnabled()) << id;
    QTest::mouseClick(button, Qt::LeftButton);
  }
};

TEST_F(MainWindowMouse, AClickOnARowSelectsItAndAjouterAddsIt) {
  ClickButton(kConnect);
  ASSERT_TRUE(app_->Connected());
  DoubleClickRow("JEUX");
  ASSERT_EQ(controls().ListText(kPathBox, 0), "JEUX");
  ClickRow("MORPION.ZIP");
  EXPECT_EQ(controls().GetText(kSizeText), "303");
  EXPECT_NE(controls().GetText(kTimeText), "-:--:--");
  EXPECT_NE(controls().GetText(kDateText), "--/--/--");
  EXPECT_TRUE(controls().Widget(kReceive)->isEnabled());
  EXPECT_TRUE(controls().Widget(kAdd)->isEnabled());
  ClickButton(kAdd);
  EXPECT_EQ(controls().ListCount(kDownloadList), 1);
  EXPECT_EQ(controls().ListText(kDownloadList, 0), "MORPION.ZIP");
  // The up row, clicked, is a folder row: nothing to add.
  ClickRow("..");
  EXPECT_EQ(controls().GetText(kSizeText), "-------");
  EXPECT_FALSE(controls().Widget(kAdd)->isEnabled());
}

// Return presses the button that has the keyboard focus, as a dialog does;
// elsewhere (on list 105) it presses the default button, "&Recevoir".
TEST_F(MainWindowMouse, ReturnPressesTheFocusedButtonElseTheDefaultOne) {
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
  ClickButton(kConnect);
  ASSERT_TRUE(app_->Connected());
  QListWidget* entries = window_->entries();
  entries->setFocus(Qt::TabFocusReason);
  Select("JEUX");
  QTest::keyClick(entries, Qt::Key_Return);
  ASSERT_EQ(controls().ListText(kPathBox, 0), "JEUX") << "Return on a folder opens it";
  Select("MORPION.ZIP");
  auto* add = controls().As<QPushButton>(kAdd);
  ASSERT_TRUE(add->isEnabled());
  add->setFocus(Qt::TabFocusReason);
  QTest::keyClick(add, Qt::Key_Return);
  EXPECT_EQ(controls().ListCount(kDownloadList), 1) << "the focused button was pressed";
  EXPECT_FALSE(fs::exists(dir_ / "RECU/MORPION.ZIP")) << "not the default one";
  entries->setFocus(Qt::TabFocusReason);
  Select("..");
  QTest::keyClick(entries, Qt::Key_Return);
  EXPECT_NE(controls().ListText(kPathBox, 0), "JEUX") << "the default button again";
}

TEST_F(MainWindowMouse, ADownloadTheDiskDidNotTakeIsAFailureAndNothingMore) {
  Insides(*app_).settings().AddGroup = 1;
  ClickButton(kConnect);
  ASSERT_TRUE(app_->Connected());
  // A directory stands where the file would be written: it cannot be made.
  fs::create_directories(dir_ / "RECU/MORPION.ZIP");
  Insides(*app_).settings().TlcMsg = 1;
  DoubleClickRow("JEUX");
  ClickRow("MORPION.ZIP");
  ClickButton(kAdd);
  boxes_.clear();
  // "&Non" to each "Souhaitez-vous interrompre le transfert?".
  ClickButton(kReceive);
  EXPECT_TRUE(fs::is_empty(dir_ / "RECU/MORPION.ZIP"));
  ASSERT_FALSE(boxes_.empty());
  EXPECT_EQ(boxes_.front(), "Impossible d'ouvrir le fichier en écriture");
  EXPECT_EQ(boxes_.back(),
            "Le téléchargement de MORPION.ZIP a échoué: le fichier n'a pas pu être écrit sur "
            "le disque");
  for (const std::string& box : boxes_) EXPECT_NE(box, "Le téléchargement est terminé");

  // The same in a list, beside a file that comes.
  DoubleClickRow("..");
  DoubleClickRow("DOCUME~1");
  ClickRow("GUIDE.TXT");
  ClickButton(kAdd);
  ASSERT_EQ(controls().ListCount(kDownloadList), 2);
  Insides(*app_).settings().LstMsg = 1;
  boxes_.clear();
  ClickButton(kReceiveList);
  ASSERT_FALSE(boxes_.empty());
  EXPECT_EQ(boxes_.back(),
            "Le téléchargement de la liste a échoué pour ces fichiers:\nMORPION.ZIP: le fichier "
            "n'a pas pu être écrit sur le disque");
  // The list itself shows each file's result after its name.
  auto* shown = controls().As<QListWidget>(kDownloadList);
  ASSERT_EQ(shown->count(), 2);
  EXPECT_EQ(shown->item(0)->text().toStdString(),
            "MORPION.ZIP — échec: le fichier n'a pas pu être écrit sur le disque");
  EXPECT_EQ(shown->item(1)->text().toStdString(), "GUIDE.TXT — reçu, vérifié");
  // A menu entry for the file that came, none for the one that did not.
  int entries = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir_ / "data")) {
    if (entry.path().extension() != ".desktop") continue;
    ++entries;
    EXPECT_EQ(ReadFile(entry.path()).find("MORPION"), std::string::npos) << entry.path();
  }
  EXPECT_GT(entries, 0);
}

// The service's line at 1200 bit/s both ways, as a Minitel line: bytes take
// their time to reach the far end.
class MainWindowAtLineSpeed : public MainWindowMouse {
 protected:
  MainWindowAtLineSpeed() { lineBps_ = 1200; }
};

TEST_F(MainWindowAtLineSpeed, TheServiceHearsTheClientLeaveOnDeconnexion) {
  ClickButton(kConnect);
  ASSERT_TRUE(app_->Connected());
  ClickButton(kConnect);
  EXPECT_FALSE(app_->Connected());
  EXPECT_TRUE(peer_->log().Contains("request: leave"));
}

TEST_F(MainWindowAtLineSpeed, TheServiceHearsTheClientLeaveOnQuitter) {
  ClickButton(kConnect);
  ASSERT_TRUE(app_->Connected());
  QTimer::singleShot(0, [this] { ClickButton(kQuit); });
  QApplication::exec();
  EXPECT_EQ(app_->Shutdown(), 0);
  EXPECT_TRUE(peer_->log().Contains("request: leave"));
}

// The far end hangs up in the middle of a file: the transfer ends at once,
// says so, and the window offers to call again with the port closed.
TEST_F(MainWindowAtLineSpeed, AHungUpLineEndsTheDownloadAtOnceAndTheConnection) {
  ClickButton(kConnect);
  ASSERT_TRUE(app_->Connected());
  DoubleClickRow("UTILIT~1");
  ClickRow("COMPTEUR.ZIP");
  int64_t hungUpAt = -1;
  ui_.onProgress = [this, &hungUpAt](ProgressWindow& window) {
    if (hungUpAt < 0 && window.controls().GetText(platform::progress::kReceived) != "-------") {
      line_.server().HangUp();
      hungUpAt = clock_.NowMicros();
    }
  };
  boxes_.clear();
  ClickButton(kReceive);
  ASSERT_GE(hungUpAt, 0);
  EXPECT_LT(clock_.NowMicros() - hungUpAt, 5 * kSecond) << "no waiting for a line that is gone";
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[0], "Le téléchargement de COMPTEUR.ZIP a échoué: la ligne a été coupée");
  EXPECT_EQ(boxes_[1], "La ligne a été coupée: la connexion avec le service est perdue.");
  EXPECT_FALSE(app_->Connected());
  EXPECT_FALSE(app_->LineOpen());
  EXPECT_EQ(controls().GetText(kConnect), "&Connexion...");
  EXPECT_TRUE(controls().Widget(kModem)->isEnabled());
  EXPECT_TRUE(window_->isVisible());
}

}  // namespace
}  // namespace talvoret::ui
