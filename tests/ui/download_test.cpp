// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop program's objects against the in-process simulated service on
// the virtual clock: a download fills the progress window, read back by
// control id while it runs.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>

#include "app/application.h"
#include "app/application_insides.h"
#include "platform/memory_serial.h"
#include "service/catalogue.h"
#include "service/service.h"
#include "support/app_fakes.h"
#include "support/catalogue_rows.h"
#include "support/temp_dir.h"
#include "ui/desktop.h"
#include "ui/desktop_ui.h"

namespace talvoret::ui {
namespace {

using talvoret::testing::NoDialogs;
using talvoret::testing::Watchdog;

namespace ctl = platform::progress;
// Runs the whole program in one process: DesktopProgram writes the settings and directory files,
// joins the application to a simulated service over a memory line, and lets both advance on one
// virtual clock. The tests then call Startup, ConnectSession and a download in that order. Those
// calls block, so user actions and observations come from Qt timers and window hooks installed
// beforehand. This seed shapes the catalogue and also recomputes the expected file bytes, so both
// uses must share one value.
constexpr uint64_t kSeed = 11;
constexpr int64_t kSecond = 1'000'000;

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// A file that cannot be opened reads as an empty string, so callers notice it through their size
// or content checks.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the progress window showed, gathered at each change of its bar.
struct Shown {
  // Sets keep distinct texts only: a hundred refreshes showing the same amount count once, so a
  // size of two or more proves that the display changed.
  std::set<std::string> received, elapsed, rates, remaining, timeLeft, frameSlots, frameSizes;
  int overallMax = 0;
  int frameMax = 0;
  int errorLines = 0;
  std::string lastReceived;
};

// The desktop program's objects, as talvoret wires them, on the virtual
// clock with the simulated service on an in-memory line.
class DesktopProgram {
 public:
  // The password goes only into the directory file the program reads; the service's account keeps
  // "p". Passing anything else therefore produces a refused login.
  explicit DesktopProgram(double corruptRate, std::string password = "p") {
    WriteFile(dir / "talvoret.ini",
              "[Prefs]\nBnkdir=BANQUES/\nRcvdir=RECU/\nTlcBip=0\nTlcMsg=0\nDecomp=0\n"
              "[Comm]\nType=64\nPort=1\n[Service]\nNom=TEST\n");
    WriteFile(dir / "TALVORET.SRV",
              "TEST\r\n0\r\n3615\r\n-\r\nK\r\na\r\n" + password + "\r\nTALVORET\r\n--\r\n");
    // The settings above choose Port=1, the first serial port, which is ttyS0 in Linux naming.
    factory.Attach("/dev/ttyS0", &line.client());
    config.equipment = service::EquipmentKind::DirectLink;
    config.accounts = {{"K", "a", "p"}};
    service::GeneratedShape shape;
    shape.seed = kSeed;
    shape.folders = 1;
    shape.files = 3;
    shape.minSize = 6000;
    shape.maxSize = 9000;
    config.catalogue = service::GenerateCatalogue(shape);
    config.seed = kSeed;
    config.rates.downstreamBps = 19200;
    config.impairments.corruptRate = corruptRate;
    // The configuration must be complete before the service is built from it. It stays a member
    // because the tests later read its catalogue and refusal text.
    peer = std::make_unique<service::Service>(config, line.server());
    clock.AddActor(peer.get());

    const app::Options options =
        talvoret::testing::OptionsIn(dir.path(), dir / "talvoret.ini", clock, factory);
    app = std::make_unique<app::Application>(
        app::FrontEnd{ui, dialogs, dialogs, &desktop, false, {}}, options);
    ui.onCancelConnection = [this] { app->CancelConnection(); };
    ui.onCancelTransfer = [this] { app->CancelTransfer(); };
    // The watchdog compares this limit with the clock's reading, so it is an absolute virtual time
    // of 900 s covering startup, connection and transfer together, not a span granted to each.
    watchdog = std::make_unique<Watchdog>(*app, 900 * kSecond);
    clock.AddActor(watchdog.get());

    // No box may stay open: one that shows is noted and dismissed.
    QObject::connect(&closer, &QTimer::timeout, [this] {
      // A modal box would block the call under test. This timer runs on real time, and the
      // recorded text lets a test fail on a box it did not expect.
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        boxes.push_back(box->text().toStdString());
        box->reject();
      }
    });
    closer.start(20);
  }
  ~DesktopProgram() {
    // The clock is declared before the watchdog and the service and so outlives them; they are
    // taken off it here, before member destruction frees them.
    clock.RemoveActor(watchdog.get());
    clock.RemoveActor(peer.get());
  }

  // The last file of the catalogue.
  const service::CatalogueEntry* LastFile() const {
    const service::CatalogueEntry* file = nullptr;
    for (const auto& [id, entry] : config.catalogue->entries()) {
      // The kind is tested as a bit mask, and the loop goes on after a match so that the last file
      // wins. The result stays null when the catalogue holds folders only, and otherwise points
      // into the catalogue held by the configuration.
      if ((entry.kind & service::kKindFile) != 0) file = &entry;
    }
    return file;
  }

  talvoret::testing::TempDir dir;
  platform::VirtualClock clock{kSecond};
  platform::MemoryLine line;
  platform::MemorySerialFactory factory;
  service::ServiceConfig config;
  std::unique_ptr<service::Service> peer;
  Icons icons;
  DesktopUi ui{icons};
  Desktop desktop{ui, icons};
  NoDialogs dialogs;
  std::unique_ptr<app::Application> app;
  std::unique_ptr<Watchdog> watchdog;
  QTimer closer;
  std::vector<std::string> boxes;
};

TEST(DesktopProgram, StartsWithTheAboutBoxAndQuitsThroughTheMainWindow) {
  DesktopProgram program(0);
  bool aboutShown = false;
  int64_t aboutAt = 0;
  // Startup shows and destroys the box before it returns, so its visibility and start time can
  // only be caught in this hook.
  program.desktop.onAboutBoxShown = [&](AboutBox& box) {
    aboutShown = box.isVisible();
    aboutAt = program.clock.NowMicros();
  };
  program.app->Startup();
  EXPECT_TRUE(aboutShown);
  EXPECT_EQ(program.desktop.aboutBox(), nullptr) << "destroyed after its four seconds";
  ASSERT_NE(program.desktop.mainWindow(), nullptr);
  // Virtual microseconds: the bound is 3.9 s, leaving 0.1 s of slack under the four seconds.
  EXPECT_GE(program.clock.NowMicros() - aboutAt, 3'900'000);
  EXPECT_TRUE(program.desktop.mainWindow()->isVisible());

  // The message loop runs until "&Quitter".
  QTimer::singleShot(0, [&program] {
    // The click is queued, so it arrives once exec is running. If it failed to quit, exec would
    // not return, and the watchdog would not help since it only cancels connections and transfers.
    program.desktop.mainWindow()->controls().As<QAbstractButton>(122)->click();
  });
  QApplication::exec();
  EXPECT_EQ(program.desktop.mainWindow(), nullptr);
  EXPECT_EQ(program.app->Shutdown(), 0);
  EXPECT_NE(ReadFile(program.dir / "talvoret.ini").find("Type=64"), std::string::npos);
  EXPECT_TRUE(program.boxes.empty());
}

TEST(DesktopProgram, ARefusedLoginStaysInTheConnectionWindowUntilCancelled) {
  DesktopProgram program(0, "wrong");
  program.app->Startup();
  // The user reads the reason, then presses Annuler.
  std::string shown;
  QTimer reader;
  QObject::connect(&reader, &QTimer::timeout, [&] {
    ConnectionWindow* window = program.ui.connectionWindow();
    // An open port means the call is still in progress. Once it is closed with the window still
    // up, the refusal text is final and can be read before the click.
    if (window == nullptr || Insides(*program.app).port().IsOpen()) return;
    shown = window->controls().GetText(kConnectionStatus);
    window->findChild<QAbstractButton*>(ControlName(2))->click();
  });
  // Must start before ConnectSession, which does not return until the window is dismissed.
  reader.start(10);
  EXPECT_EQ(program.app->ConnectSession(), app::Outcome::Failed);
  EXPECT_EQ(shown, program.config.refusalText);
  // Shows that the button ended the wait, not the time limit.
  EXPECT_FALSE(program.watchdog->fired);
  EXPECT_FALSE(program.ui.ConnectionWindowOpen());
  EXPECT_TRUE(program.desktop.mainWindow()->isVisible());
  EXPECT_FALSE(program.app->Connected());
}

// One line quality to test; the name becomes the suffix of the test's name, so it must be a valid,
// unique identifier part.
struct Case {
  const char* name;
  double corruptRate;
  bool errorsExpected;
};

class DesktopDownload : public ::testing::TestWithParam<Case> {};

TEST_P(DesktopDownload, FillsTheProgressWindow) {
  DesktopProgram program(GetParam().corruptRate);
  app::Application& app = *program.app;
  DesktopUi& ui = program.ui;
  app.Startup();
  ASSERT_EQ(app.ConnectSession(), app::Outcome::Done);
  const service::CatalogueEntry* file = program.LastFile();
  ASSERT_NE(file, nullptr);
  const bank::FolderRow row =
      talvoret::testing::FetchedFileRow(app, *program.config.catalogue, *file);
  // FetchedFileRow returns a default row when the entry was not found, and this stops the test
  // before such a row is downloaded.
  ASSERT_EQ(row.id, file->id);

  Shown shown;
  ui.onProgress = [&shown](ProgressWindow& window) {
    WidgetControls& c = window.controls();
    // Until the bar moves, the controls may not yet hold values of this transfer, and collecting
    // them would upset the format checks below.
    if (window.slider(ctl::kOverallSlider)->position() == 0) return;  // not begun
    shown.received.insert(c.GetText(ctl::kReceived));
    shown.lastReceived = c.GetText(ctl::kReceived);
    shown.elapsed.insert(c.GetText(ctl::kElapsed));
    shown.rates.insert(c.GetText(ctl::kRate));
    shown.remaining.insert(c.GetText(ctl::kRemaining));
    shown.timeLeft.insert(c.GetText(ctl::kTimeLeft));
    shown.frameSlots.insert(c.GetText(ctl::kFrameSlot));
    shown.frameSizes.insert(c.GetText(ctl::kFrameLength));
    shown.overallMax =
        std::max<int>(shown.overallMax, window.slider(ctl::kOverallSlider)->position());
    shown.frameMax = std::max<int>(shown.frameMax, window.slider(ctl::kFrameSlider)->position());
    shown.errorLines = std::max(shown.errorLines, c.ListCount(ctl::kErrorList));
  };
  // Returns after the transfer has ended; the hook above fills the record meanwhile.
  EXPECT_EQ(Insides(app).DownloadSelected(row), 0);
  EXPECT_FALSE(program.watchdog->fired);
  for (const std::string& box : program.boxes) ADD_FAILURE() << "box: " << box;
  EXPECT_FALSE(program.desktop.mainWindow()->isVisible()) << "until the command closes it";

  // The two parts are joined without a separator, so the directory setting has to end in a slash,
  // as RECU/ does.
  const std::string received = ReadFile(Insides(app).settings().Rcvdir + file->FileName());
  ASSERT_EQ(received.size(), file->size);
  // The size was asserted first, so each index is valid for both sides. The cast matters where
  // char is signed: byte 0xF0 would otherwise compare as -16 instead of 240. The damaged line must
  // deliver the same bytes as the clean one.
  for (size_t i = 0; i < received.size(); ++i) {
    ASSERT_EQ(static_cast<uint8_t>(received[i]), service::GeneratedByte(kSeed, file->id, i));
  }

  EXPECT_EQ(shown.lastReceived, std::to_string(file->size));
  EXPECT_GE(shown.received.size(), 2u) << "the amount grows during the transfer";
  // The bar counts in thousandths, so 1000 is a full bar.
  EXPECT_EQ(shown.overallMax, 1000);
  EXPECT_GT(shown.frameMax, 0);
  // Accepts "0:00:05" but not "0:5": minutes and seconds need two digits each.
  const QRegularExpression duration(QStringLiteral("^\\d+:\\d\\d:\\d\\d$"));
  for (const std::string& text : shown.elapsed) {
    EXPECT_TRUE(duration.match(QString::fromStdString(text)).hasMatch()) << text;
  }
  EXPECT_TRUE(shown.remaining.count("0")) << "nothing left at the end";
  // Rejects blanks and a leading minus sign, so a negative rate or length, or a dash in place of a
  // number, fails.
  for (const auto* texts : {&shown.rates, &shown.frameSlots, &shown.frameSizes}) {
    EXPECT_FALSE(texts->empty());
    for (const std::string& text : *texts) EXPECT_FALSE(text.empty() || text[0] == '-') << text;
  }
  if (GetParam().errorsExpected) {
    EXPECT_GT(shown.errorLines, 0) << "corrected errors are listed";
  } else {
    EXPECT_EQ(shown.errorLines, 0);
  }
  // Closing the progress window is what brings the main window back, hence the opposite visibility
  // check before it.
  ui.CloseProgressWindow();
  EXPECT_TRUE(program.desktop.mainWindow()->isVisible());
  app.DisconnectSession();
  EXPECT_EQ(app.Shutdown(), 0);
}

// The generator yields names such as Lines/DesktopDownload.FillsTheProgressWindow/Clean instead of
// numbered cases.
INSTANTIATE_TEST_SUITE_P(Lines, DesktopDownload,
                         ::testing::Values(Case{"Clean", 0, false}, Case{"Damaged", 0.0005, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talvoret::ui
