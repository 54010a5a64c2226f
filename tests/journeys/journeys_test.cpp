// SPDX-License-Identifier: GPL-3.0-or-later
// One table of user journeys, run through the command-line client and
// through the desktop program's main window (real widgets, offscreen),
// each against its own in-process simulated service serving the sample
// catalogue on the virtual clock. A journey has one expectation: both front
// ends must meet it, so that a journey that behaves differently in the two
// fails.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/application_insides.h"
#include "app/no_dialogs.h"
#include "cli/client.h"
#include "cli/terminal_ui.h"
#include "platform/memory_serial.h"
#include "service/catalogue.h"
#include "service/service.h"
#include "support/app_fakes.h"
#include "support/temp_dir.h"
#include "ui/desktop.h"
#include "ui/desktop_ui.h"
#include "ui/main_commands.h"
#include "ui/main_window.h"

namespace talvoret {
namespace {

namespace fs = std::filesystem;
using namespace app::mainwindow;
using nlohmann::json;
constexpr int64_t kSecond = 1'000'000;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const fs::path& Catalogue() {
  static const fs::path dir = fs::path(TALVORET_TEST_SOURCE_DIR) / "samples/catalogue";
  return dir;
}

// A file of the catalogue: its folder and name as the catalogue shows them,
// and where the service reads it.
struct File {
  const char* folder;
  const char* name;
  const char* source;
  std::string Content() const { return ReadFile(Catalogue() / source); }
};
const File kMorpion{"JEUX", "MORPION.ZIP", "Jeux/morpion.zip"};
const File kGuide{"DOCUME~1", "GUIDE.TXT", "Documents/guide.txt"};

// The data directory, the settings and the service of one run.
class Rig {
 public:
  Rig() {
    std::ofstream(dir_ / "talvoret.ini")
        << "[Prefs]\nBnkdir=BANQUES/\nRcvdir=RECU/\nTlcBip=0\nTlcMsg=0\nLstMsg=0\nMajMsg=0\n"
           "Decomp=0\n[Comm]\nType=64\nPort=1\n[Service]\nNom=TEST\n";
    std::ofstream(dir_ / "TALVORET.SRV")
        << "TEST\r\n0\r\n3615\r\n-\r\nK\r\na\r\np\r\nTALVORET\r\n--\r\n";
    fs::create_directories(dir_ / "RECU");
    factory_.Attach("/dev/ttyS0", &line_.client());
    service::ServiceConfig config;
    config.equipment = service::EquipmentKind::DirectLink;
    config.accounts = {{"K", "a", "p"}};
    std::string error;
    config.catalogue =
        service::LoadDirectoryCatalogue(Catalogue().string(), dir_ / "service.state", &error);
    EXPECT_TRUE(config.catalogue) << error;
    peer_ = std::make_unique<service::Service>(config, line_.server());
    clock_.AddActor(peer_.get());
  }
  virtual ~Rig() {
    if (watchdog_) clock_.RemoveActor(watchdog_.get());
    clock_.RemoveActor(peer_.get());
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  fs::path Received(const File& file) const { return fs::path(dir_.path()) / "RECU" / file.name; }
  fs::path dir() const { return dir_.path(); }
  std::string ServiceLog() { return peer_->log().Text(); }
  virtual app::Application& application() = 0;

  // What each front end does, the way its user does it.
  virtual void Connect() = 0;
  virtual void Disconnect() = 0;
  // The names a folder of the top folder shows, its up row aside.
  virtual std::vector<std::string> Browse(const char* folder) = 0;
  virtual std::string Describe(const File& file) = 0;
  // One file, or several as a list; a partial copy is resumed.
  virtual void Receive(const std::vector<File>& files) = 0;
  virtual void UpdateBank() = 0;

 protected:
  app::Options Options() {
    return testing::OptionsIn(dir_.path(), dir_ / "talvoret.ini", clock_, factory_);
  }
  void Watch(app::Application& app) {
    watchdog_ = std::make_unique<testing::Watchdog>(app, 3600 * kSecond);
    clock_.AddActor(watchdog_.get());
  }

  testing::TempDir dir_;
  platform::VirtualClock clock_{kSecond};
  platform::MemoryLine line_;
  platform::MemorySerialFactory factory_;
  std::unique_ptr<service::Service> peer_;
  std::unique_ptr<testing::Watchdog> watchdog_;
};

// talvoret-cli's commands, with nobody at the terminal (questions take
// their default answer), --json output read back.
class CommandLine final : public Rig {
 public:
  CommandLine() {
    output_ = std::tmpfile();
    cli::TerminalOptions terminal;
    terminal.outputFd = fileno(output_);
    ui_ = std::make_unique<cli::TerminalUi>(terminal);
    app::Options options = Options();
    options.waitForAboutBox = false;
    app::FrontEnd frontEnd{*ui_, dialogs_, dialogs_, nullptr, false, {}};
    app_ = std::make_unique<app::Application>(frontEnd, options);
    dialogs_.application = app_.get();
    ui_->SetCancelButtons([this] { app_->CancelConnection(); },
                          [this] { app_->CancelTransfer(); });
    ui_->SetConnectionOver([this] { return !app_->LineOpen(); });
    Watch(*app_);
    app_->Startup();
    client_ = std::make_unique<cli::Client>(*app_, *ui_, true);
  }
  ~CommandLine() override {
    app_->Shutdown();
    std::fclose(output_);
  }
  app::Application& application() override { return *app_; }

  // Each command connects when it needs the line; `connect` itself calls,
  // shows the bank and leaves.
  void Connect() override {}
  void Disconnect() override { Run([&] { return client_->Connect(); }); }
  std::vector<std::string> Browse(const char* folder) override {
    std::vector<std::string> names;
    const std::string out = Run([&] { return client_->List(folder, std::nullopt, true); });
    for (const json& entry : json::parse(out)) names.push_back(entry["name"]);
    return names;
  }
  std::string Describe(const File& file) override {
    const std::string out =
        Run([&] { return client_->Info(std::string(file.folder) + "/" + file.name); });
    const json entry = json::parse(out);
    return entry["description"].is_string() ? entry["description"].get<std::string>() : "";
  }
  void Receive(const std::vector<File>& files) override {
    std::vector<std::string> entries;
    for (const File& file : files) entries.push_back(std::string(file.folder) + "/" + file.name);
    Run([&] { return client_->Get(entries, app::ResumePolicy::Ask); });
  }
  void UpdateBank() override { Run([&] { return client_->Update(std::nullopt); }); }

 private:
  // Standard output of one command.
  std::string Run(const std::function<int()>& command) {
    ::testing::internal::CaptureStdout();
    command();
    return ::testing::internal::GetCapturedStdout();
  }

  std::FILE* output_ = nullptr;
  std::unique_ptr<cli::TerminalUi> ui_;
  app::NoDialogs dialogs_;
  std::unique_ptr<app::Application> app_;
  std::unique_ptr<cli::Client> client_;
};

// The desktop program's main window, clicked by a user who answers every
// question "&Oui".
class Desktop final : public Rig {
 public:
  Desktop() {
    app_ = std::make_unique<app::Application>(
        app::FrontEnd{ui_, dialogs_, dialogs_, &desktop_, false, {}}, Options());
    ui_.onCancelConnection = [this] { app_->CancelConnection(); };
    ui_.onCancelTransfer = [this] { app_->CancelTransfer(); };
    desktop_.onMainWindowCreated = [this](ui::MainWindow& window) {
      app_->AttachMainWindow(window.controls());
      ui::ConnectMainWindowCommands(window, *app_, icons_);
    };
    Watch(*app_);
    QObject::connect(&user_, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        QAbstractButton* chosen = box->defaultButton();
        for (QAbstractButton* button : box->buttons()) {
          if (button->text() == QStringLiteral("&Oui")) chosen = button;
        }
        chosen->click();
      }
      ui::ConnectionWindow* connection = ui_.connectionWindow();
      if (connection != nullptr && !app_->LineOpen()) {
        connection->findChild<QAbstractButton*>(ui::ControlName(2))->click();
      }
    });
    user_.start(5);
    app_->Startup();
    window_ = desktop_.mainWindow();
  }
  ~Desktop() override { user_.stop(); }
  app::Application& application() override { return *app_; }

  void Connect() override {
    if (!app_->Connected()) Click(kConnect);
  }
  void Disconnect() override {
    if (app_->Connected()) Click(kConnect);
  }
  std::vector<std::string> Browse(const char* folder) override {
    Connect();
    Open(folder);
    std::vector<std::string> names;
    for (const std::string& name : Rows()) {
      if (name != "..") names.push_back(name);
    }
    return names;
  }
  std::string Describe(const File& file) override {
    Connect();
    Open(file.folder);
    Select(file.name);
    Click(kDescribe);
    return window_->controls().GetText(kDescription);
  }
  void Receive(const std::vector<File>& files) override {
    Connect();
    if (files.size() == 1) {
      Open(files[0].folder);
      Select(files[0].name);
      Click(kReceive);
      return;
    }
    for (const File& file : files) {
      Open(file.folder);
      Select(file.name);
      Click(kAdd);
    }
    Click(kReceiveList);
  }
  void UpdateBank() override { Click(kUpdateBank); }

 private:
  void Click(int id) { window_->controls().As<QAbstractButton>(id)->click(); }
  std::vector<std::string> Rows() {
    std::vector<std::string> names;
    QListWidget* list = window_->entries();
    for (int i = 0; i < list->count(); ++i) {
      QString text = list->item(i)->text().simplified();
      text.remove(QLatin1Char(' '));
      names.push_back(text.toStdString());
    }
    return names;
  }
  void Select(const std::string& name) {
    const std::vector<std::string> rows = Rows();
    for (size_t i = 0; i < rows.size(); ++i) {
      if (rows[i] == name) window_->entries()->setCurrentRow(static_cast<int>(i));
    }
  }
  // A folder of the top folder: back to the top, then a double click on it.
  void Open(const char* folder) {
    app_->ShowFolderInWindow(app_->BankState().topFolderId);
    Select(folder);
    QListWidget* list = window_->entries();
    if (list->currentItem() != nullptr) emit list->itemDoubleClicked(list->currentItem());
  }

  ui::Icons icons_;
  ui::DesktopUi ui_{icons_};
  ui::Desktop desktop_{ui_, icons_};
  testing::NoDialogs dialogs_;
  std::unique_ptr<app::Application> app_;
  ui::MainWindow* window_ = nullptr;
  QTimer user_;
};

// A journey: what the user does, and what is then observed, as text.
struct Journey {
  const char* name;
  std::function<std::string(Rig&)> run;
  std::string expected;
};

std::string Joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) out += (out.empty() ? "" : " ") + word;
  return out;
}

// What the reception directory holds of each file: whole, a part, nothing.
std::string Landed(Rig& rig, const std::vector<File>& files) {
  std::vector<std::string> states;
  for (const File& file : files) {
    const fs::path path = rig.Received(file);
    std::error_code ec;
    const std::string state = !fs::exists(path, ec)                  ? "absent"
                              : ReadFile(path) == file.Content() ? "whole"
                                                                   : "partial";
    states.push_back(std::string(file.name) + ":" + state);
  }
  return Joined(states);
}

const Journey kJourneys[] = {
    {"ConnectAndBrowse", [](Rig& rig) { return Joined(rig.Browse("JEUX")); }, "MORPION.ZIP"},
    {"Describe",
     [](Rig& rig) {
       rig.Connect();
       return rig.Describe(kMorpion).find("Morpion") != std::string::npos ? "described"
                                                                          : "no description";
     },
     "described"},
    {"AddTwoFilesAndReceiveTheList",
     [](Rig& rig) {
       rig.Receive({kMorpion, kGuide});
       return Landed(rig, {kMorpion, kGuide});
     },
     "MORPION.ZIP:whole GUIDE.TXT:whole"},
    {"ResumeAPartialFile",
     [](Rig& rig) {
       std::ofstream(rig.Received(kMorpion), std::ios::binary) << kMorpion.Content().substr(0, 100);
       rig.Receive({kMorpion});
       const bool resumed = rig.ServiceLog().find("offset 100") != std::string::npos ||
                            rig.ServiceLog().find("from 100") != std::string::npos;
       return Landed(rig, {kMorpion}) + (resumed ? " resumed" : "");
     },
     "MORPION.ZIP:whole resumed"},
    {"RefuseASymbolicLinkAsTheReceptionName",
     [](Rig& rig) {
       const fs::path target = rig.dir() / "elsewhere";
       std::ofstream(target) << "kept";
       fs::create_symlink(target, rig.Received(kMorpion));
       rig.Connect();
       rig.Receive({kMorpion});
       return std::string(fs::is_symlink(rig.Received(kMorpion)) ? "link kept" : "link gone") +
              ", target " + ReadFile(target);
     },
     "link kept, target kept"},
    {"UpdateTheBank",
     [](Rig& rig) {
       rig.Connect();
       const size_t before = Insides(rig.application()).bank().EntryCount();
       rig.UpdateBank();
       return Insides(rig.application()).bank().EntryCount() > before ? "completed"
                                                                        : "unchanged";
     },
     "completed"},
    {"DisconnectSendsTheLeaveRequest",
     [](Rig& rig) {
       rig.Connect();
       rig.Disconnect();
       return rig.ServiceLog().find("request: leave") != std::string::npos ? "left"
                                                                            : "hung up only";
     },
     "left"},
};

class Journeys : public ::testing::TestWithParam<Journey> {};

TEST_P(Journeys, TakeTheSameRoadInBothFrontEnds) {
  const Journey& journey = GetParam();
  {
    CommandLine cli;
    EXPECT_EQ(journey.run(cli), journey.expected) << "talvoret-cli\n" << cli.ServiceLog();
  }
  {
    Desktop desktop;
    EXPECT_EQ(journey.run(desktop), journey.expected) << "talvoret\n" << desktop.ServiceLog();
  }
}

INSTANTIATE_TEST_SUITE_P(, Journeys, ::testing::ValuesIn(kJourneys),
                         [](const ::testing::TestParamInfo<Journey>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace talvoret
