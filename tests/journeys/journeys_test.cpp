// SPDX-License-Identifier: GPL-3.0-or-later
// One table of user journeys, run through the command-line client and
// through the desktop program's main window (real widgets, offscreen),
// each against its own in-process simulated service on the virtual clock,
// serving the sample catalogue or one built by hand. A journey has one
// expectation: both front ends must meet it, so that a journey that behaves
// differently in the two fails.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "app/application.h"
#include "app/application_insides.h"
#include "app/no_dialogs.h"
#include "cli/client.h"
#include "cli/exit_status.h"
#include "cli/terminal_ui.h"
#include "platform/memory_serial.h"
#include "platform/utf8.h"
#include "service/catalogue.h"
#include "service/service.h"
#include "support/app_fakes.h"
#include "support/temp_dir.h"
#include "ui/desktop.h"
#include "ui/desktop_ui.h"
#include "ui/main_commands.h"
#include "ui/main_window.h"
#include "ui/progress_window.h"
#include "ui/widget_controls.h"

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

// A file of the catalogue: its folder and name as a user reads and types
// them (UTF-8), its name as the service sends it (code page 850, which is
// also its name on disk), and its bytes.
struct File {
  std::string folder;
  std::string name;
  std::string serviceName;
  std::string content;
};
File SampleFile(const char* folder, const char* name, const char* source) {
  return {folder, name, name, ReadFile(Catalogue() / source)};
}
const File kMorpion = SampleFile("JEUX", "MORPION.ZIP", "Jeux/morpion.zip");
const File kGuide = SampleFile("DOCUME~1", "GUIDE.TXT", "Documents/guide.txt");

// Long enough for many frames and several flushes to the disk: a cancel
// falls in its middle.
std::string LongContent() {
  std::string bytes(120'000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}
// Text in code page 850, long enough to be on the line for a few seconds.
std::string CafeContent() {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "Caf\x82 cr\x8Ame\n";
  return text;
}
// Folder "ÉTÉ" (0x90 0x54 0x90) and file "CAFé.TXT" (é: 0x82) in code page 850.
const File kCafe{"ÉTÉ", "CAFé.TXT", "CAF\x82.TXT", CafeContent()};
const File kLong{"ÉTÉ", "LONG.BIN", "LONG.BIN", LongContent()};

// What the sample tree cannot hold: names with bytes of the service's code
// page (a directory catalogue keeps only ASCII in its short names), and a
// file of many frames.
class HandBuiltCatalogue final : public service::Catalogue {
 public:
  HandBuiltCatalogue() {
    Add(1, 0, "TALVORET", "", service::kKindFolder, 1, {});
    Add(2, 1, "\x90T\x90", "", service::kKindFolder, 2, {});
    Add(3, 2, "CAF\x82", "TXT", service::kKindFile, 0, kCafe.content);
    Add(4, 2, "LONG", "BIN", service::kKindFile, 0, kLong.content);
    BuildIndex();
  }
  int64_t ReadContent(const service::CatalogueEntry& entry, uint64_t offset, uint8_t* buffer,
                      size_t count) const override {
    const std::string& bytes = contents_.at(entry.id);
    if (offset >= bytes.size()) return 0;
    const size_t n = std::min<size_t>(count, bytes.size() - offset);
    std::copy_n(bytes.data() + offset, n, buffer);
    return static_cast<int64_t>(n);
  }

 private:
  void Add(uint32_t id, uint32_t parent, std::string name, std::string ext, uint8_t kind,
           uint32_t children, std::string content) {
    service::CatalogueEntry e;
    e.id = id;
    e.parent = parent;
    e.name = std::move(name);
    e.ext = std::move(ext);
    e.kind = kind;
    e.size = kind == service::kKindFile ? static_cast<uint32_t>(content.size()) : children;
    e.date = kind == service::kKindFile ? 851990400 : 0;  // 1996-12-31
    e.stamp = 1;
    entries_[id] = e;
    contents_[id] = std::move(content);
  }
  std::map<uint32_t, std::string> contents_;
};

enum class Served { Samples, HandBuilt };

// What a user sees while a command runs, and what they do then: looked at
// every 20 ms of virtual time as it passes (a byte at a time on a slow line).
class Observer final : public platform::VirtualActor {
 public:
  explicit Observer(std::function<void()> look) : look_(std::move(look)) {}
  void Run(int64_t now) override {
    if (now < next_) return;
    next_ = now + 20'000;
    look_();
  }
  int64_t NextWakeMicros() override { return std::numeric_limits<int64_t>::max(); }

 private:
  std::function<void()> look_;
  int64_t next_ = 0;
};

std::string Joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) out += (out.empty() ? "" : " ") + word;
  return out;
}

// The data directory, the settings and the service of one run.
class Rig {
 public:
  explicit Rig(Served served) {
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
    if (served == Served::HandBuilt) {
      config.catalogue = std::make_shared<HandBuiltCatalogue>();
      // Time passes while a file comes, as on a real line: a user can act
      // in the middle of it.
      config.rates.downstreamBps = 9600;
    } else {
      config.catalogue =
          service::LoadDirectoryCatalogue(Catalogue().string(), dir_ / "service.state", &error);
    }
    EXPECT_TRUE(config.catalogue) << error;
    peer_ = std::make_unique<service::Service>(config, line_.server());
    clock_.AddActor(peer_.get());
    clock_.AddActor(&observer_);
  }
  virtual ~Rig() {
    clock_.RemoveActor(&observer_);
    if (watchdog_) clock_.RemoveActor(watchdog_.get());
    clock_.RemoveActor(peer_.get());
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  // The reception file keeps the service's bytes as its name.
  fs::path Received(const File& file) const {
    return fs::path(dir_.path()) / "RECU" / file.serviceName;
  }
  fs::path dir() const { return dir_.path(); }
  std::string ServiceLog() { return peer_->log().Text(); }
  virtual app::Application& application() = 0;

  // What each front end does, the way its user does it.
  virtual void Connect() = 0;
  virtual void Disconnect() = 0;
  // The names a folder of the top folder shows, its up row aside.
  virtual std::vector<std::string> Browse(const std::string& folder) = 0;
  virtual std::string Describe(const File& file) = 0;
  // One file, or several as a list; a partial copy is resumed.
  virtual void Receive(const std::vector<File>& files) = 0;
  virtual void UpdateBank() = 0;
  // Cancels the next transfer, the way its user does, once the disk holds
  // `bytes` of `file`.
  void CancelOnceHeld(const File& file, int64_t bytes) { cancelAt_ = {Received(file), bytes}; }
  // How the last command ended, as its user was told: "told as a failure"
  // when `failure` was shown as one and nothing said it went well.
  virtual std::string Told(const std::string& failure) = 0;
  // Each place that showed a name of the catalogue during the run, and
  // what it showed last.
  virtual std::vector<std::pair<std::string, std::string>> NamesShown() = 0;

 protected:
  app::Options Options() {
    return testing::OptionsIn(dir_.path(), dir_ / "talvoret.ini", clock_, factory_);
  }
  void Watch(app::Application& app) {
    watchdog_ = std::make_unique<testing::Watchdog>(app, 3600 * kSecond);
    clock_.AddActor(watchdog_.get());
  }

  // What the user of this front end sees and does at each step.
  virtual void Look() = 0;
  virtual void PressCancel() = 0;
  // Before a front end goes: its shutdown still passes time.
  void StopLooking() { looking_ = false; }

  testing::TempDir dir_;
  platform::VirtualClock clock_{kSecond};
  platform::MemoryLine line_;
  platform::MemorySerialFactory factory_;
  std::unique_ptr<service::Service> peer_;
  std::unique_ptr<testing::Watchdog> watchdog_;

 private:
  void Step() {
    if (!looking_) return;
    Look();
    if (!cancelAt_) return;
    std::error_code ec;
    const auto held = fs::file_size(cancelAt_->first, ec);
    if (ec || static_cast<int64_t>(held) < cancelAt_->second) return;
    cancelAt_.reset();
    PressCancel();
  }

  bool looking_ = true;
  std::optional<std::pair<fs::path, int64_t>> cancelAt_;
  Observer observer_{[this] { Step(); }};
};

// talvoret-cli's commands, with nobody at the terminal (questions take
// their default answer), --json output read back.
class CommandLine final : public Rig {
 public:
  explicit CommandLine(Served served) : Rig(served) {
    output_ = std::tmpfile();
    EXPECT_EQ(::pipe2(interrupts_, O_CLOEXEC | O_NONBLOCK), 0);
    cli::TerminalOptions terminal;
    terminal.outputFd = fileno(output_);
    // Where Ctrl-C arrives, as the program's signalfd gives it.
    terminal.interruptFd = interrupts_[0];
    terminal.nowMicros = [this] { return clock_.NowMicros(); };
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
    StopLooking();
    app_->Shutdown();
    std::fclose(output_);
    ::close(interrupts_[0]);
    ::close(interrupts_[1]);
  }
  app::Application& application() override { return *app_; }

  // Each command connects when it needs the line; `connect` itself calls,
  // shows the bank and leaves.
  void Connect() override {}
  void Disconnect() override { Run([&] { return client_->Connect(); }); }
  std::vector<std::string> Browse(const std::string& folder) override {
    std::vector<std::string> names;
    const std::string out = Run([&] { return client_->List(folder, std::nullopt, true); });
    for (const json& entry : json::parse(out)) names.push_back(entry["name"]);
    listed_ = names;
    return names;
  }
  std::string Describe(const File& file) override {
    const std::string out = Run([&] { return client_->Info(file.folder + "/" + file.name); });
    const json entry = json::parse(out);
    return entry["description"].is_string() ? entry["description"].get<std::string>() : "";
  }
  void Receive(const std::vector<File>& files) override {
    std::vector<std::string> entries;
    for (const File& file : files) entries.push_back(file.folder + "/" + file.name);
    received_ = Run([&] { return client_->Get(entries, app::ResumePolicy::Ask); });
  }
  void UpdateBank() override { Run([&] { return client_->Update(std::nullopt); }); }

  // A failure: the exit status of a failed transfer, no file received in
  // the --json outcome, the failure among the messages of standard error.
  std::string Told(const std::string& failure) override {
    std::string received;
    for (const json& outcome : json::parse(received_)) {
      if (outcome["result"] != "failed") received += " " + outcome.dump();
    }
    const std::string messages = Messages();
    if (status_ == cli::kExitTransferFailed && received.empty() &&
        messages.find(failure) != std::string::npos && ui_->warnings() > 0) {
      return "told as a failure";
    }
    return "exit status " + std::to_string(status_) + ", outcome" + received + ", messages:\n" +
           messages;
  }
  std::vector<std::pair<std::string, std::string>> NamesShown() override {
    return {{"listing", Joined(listed_)}, {"progress line", progressLine_}};
  }

 private:
  // Standard output of one command.
  std::string Run(const std::function<int()>& command) {
    ::testing::internal::CaptureStdout();
    status_ = command();
    return ::testing::internal::GetCapturedStdout();
  }
  // What went to standard error: messages and the progress.
  std::string Messages() {
    std::fflush(output_);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::pread(fileno(output_), buffer, sizeof buffer,
                                 static_cast<off_t>(text.size()))) > 0;) {
      text.append(buffer, static_cast<size_t>(n));
    }
    return text;
  }
  void Look() override {
    const std::string line = ui_->ProgressLine(200);
    if (line.find("Réception de") != std::string::npos) progressLine_ = line;
  }
  // Ctrl-C, as the kernel reports it on the program's signalfd.
  void PressCancel() override {
    signalfd_siginfo record{};
    record.ssi_signo = SIGINT;
    EXPECT_EQ(::write(interrupts_[1], &record, sizeof record), static_cast<ssize_t>(sizeof record));
  }

  std::FILE* output_ = nullptr;
  int interrupts_[2] = {-1, -1};
  int status_ = 0;
  std::string received_ = "[]";
  std::vector<std::string> listed_;
  std::string progressLine_;
  std::unique_ptr<cli::TerminalUi> ui_;
  app::NoDialogs dialogs_;
  std::unique_ptr<app::Application> app_;
  std::unique_ptr<cli::Client> client_;
};

// The desktop program's main window, clicked by a user who answers every
// question "&Oui".
class Desktop final : public Rig {
 public:
  explicit Desktop(Served served) : Rig(served) {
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
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box != nullptr && box->isVisible()) {
        boxes_.push_back(
            {box->icon(), box->windowTitle().toStdString() + ": " + box->text().toStdString()});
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
  ~Desktop() override {
    StopLooking();
    user_.stop();
  }
  app::Application& application() override { return *app_; }

  void Connect() override {
    if (!app_->Connected()) Click(kConnect);
  }
  void Disconnect() override {
    if (app_->Connected()) Click(kConnect);
  }
  std::vector<std::string> Browse(const std::string& folder) override {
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

  // A failure: a warning box with the failure, no box that says it ended.
  std::string Told(const std::string& failure) override {
    bool warned = false;
    std::string ended;
    std::string shown;
    for (const auto& [icon, text] : boxes_) {
      shown += text + "\n";
      if (icon == QMessageBox::Warning && text.find(failure) != std::string::npos) warned = true;
      if (icon == QMessageBox::Information && text.find("terminé") != std::string::npos) {
        ended = text;
      }
    }
    if (warned && ended.empty()) return "told as a failure";
    return "boxes:\n" + shown;
  }
  std::vector<std::pair<std::string, std::string>> NamesShown() override {
    return {{"list 105", Joined(Rows())},
            {"path box 102", window_->controls().GetText(kPathBox)},
            {"progress title", progressTitle_}};
  }

 private:
  void Look() override {
    const ui::ProgressWindow* progress = ui_.progressWindow();
    if (progress != nullptr && progress->windowTitle().startsWith(QStringLiteral("Réception de"))) {
      progressTitle_ = progress->windowTitle().toStdString();
    }
  }
  // A click on the progress window's "Annuler".
  void PressCancel() override {
    ui::ProgressWindow* progress = ui_.progressWindow();
    ASSERT_NE(progress, nullptr);
    auto* cancel = progress->findChild<QAbstractButton*>(ui::ControlName(ui::kCancelButton));
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
  }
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
  void Open(const std::string& folder) {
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
  std::vector<std::pair<QMessageBox::Icon, std::string>> boxes_;
  std::string progressTitle_;
};

// A journey: what the user does, and what is then observed, as text.
struct Journey {
  const char* name;
  std::function<std::string(Rig&)> run;
  std::string expected;
  Served served = Served::Samples;
};

// What the reception directory holds of each file: whole, a part of it
// (its beginning), something else, nothing.
std::string Landed(Rig& rig, const std::vector<File>& files) {
  std::vector<std::string> states;
  for (const File& file : files) {
    const fs::path path = rig.Received(file);
    std::error_code ec;
    const std::string held = fs::exists(path, ec) ? ReadFile(path) : std::string();
    const std::string state = !fs::exists(path, ec)                             ? "absent"
                              : held == file.content                            ? "whole"
                              : file.content.compare(0, held.size(), held) == 0 ? "partial"
                                                                                : "damaged";
    states.push_back(file.name + ":" + state);
  }
  return Joined(states);
}

// Each place that shows a name shows it in UTF-8 (no byte of the code page,
// no replacement character).
std::string InUtf8(Rig& rig, const std::vector<std::string>& names) {
  std::string wrong;
  for (const auto& [place, text] : rig.NamesShown()) {
    bool named = false;
    for (const std::string& name : names) named = named || text.find(name) != std::string::npos;
    if (!named || !platform::IsValidUtf8(text) || text.find("\uFFFD") != std::string::npos) {
      wrong += (wrong.empty() ? "" : ", ") + place + " shows \"" + text + "\"";
    }
  }
  return wrong.empty() ? "shown in UTF-8" : wrong;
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
       std::ofstream(rig.Received(kMorpion), std::ios::binary) << kMorpion.content.substr(0, 100);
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
    {"CancelATransfer",
     [](Rig& rig) {
       // After the first flush to the disk, with most of the file to come.
       rig.CancelOnceHeld(kLong, 1);
       rig.Receive({kLong});
       return rig.Told("Le téléchargement de LONG.BIN a échoué: le transfert a été interrompu") +
              ", " + Landed(rig, {kLong}) + ", " +
              (rig.application().MenuEntriesAdded().empty() ? "menu unchanged"
                                                            : "added to the menu");
     },
     "told as a failure, LONG.BIN:partial, menu unchanged", Served::HandBuilt},
    {"NamesWithCodePageBytes",
     [](Rig& rig) {
       const std::string listed = Joined(rig.Browse(kCafe.folder));
       rig.Receive({kCafe});
       return listed + ", " + InUtf8(rig, {kCafe.folder, kCafe.name}) + ", " + Landed(rig, {kCafe});
     },
     "CAFé.TXT LONG.BIN, shown in UTF-8, CAFé.TXT:whole", Served::HandBuilt},
};

class Journeys : public ::testing::TestWithParam<Journey> {};

TEST_P(Journeys, TakeTheSameRoadInBothFrontEnds) {
  const Journey& journey = GetParam();
  {
    CommandLine cli(journey.served);
    EXPECT_EQ(journey.run(cli), journey.expected) << "talvoret-cli\n" << cli.ServiceLog();
  }
  {
    Desktop desktop(journey.served);
    EXPECT_EQ(journey.run(desktop), journey.expected) << "talvoret\n" << desktop.ServiceLog();
  }
}

INSTANTIATE_TEST_SUITE_P(, Journeys, ::testing::ValuesIn(kJourneys),
                         [](const ::testing::TestParamInfo<Journey>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace talvoret
