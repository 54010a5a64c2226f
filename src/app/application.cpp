// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/application.h"

#include <filesystem>
#include <utility>

#include "app/application_objects.h"
#include "app/catalogue_paths.h"
#include "app/main_window_ids.h"
#include "app/no_dialogs.h"
#include "dialogs/settings_dialogs.h"
#include "download/outcome_text.h"
#include "platform/display_text.h"
#include "platform/files.h"
#include "platform/profile_file.h"
#include "platform/real_serial.h"
#include "shell/normalize_directory.h"
#include "shell/settings_file.h"

namespace talvoret::app {
namespace {

// The switch returns from each case it knows and has no default. A value without a case, such as
// an enumerator added later, leaves the switch and is reported as Other, so give a new
// ConnectFailure its own case here if callers must tell it apart.
Failure FailureOf(link::ConnectFailure failure) {
  switch (failure) {
    case link::ConnectFailure::None:
      return Failure::None;
    case link::ConnectFailure::Configuration:
      return Failure::Configuration;
    case link::ConnectFailure::LineUnavailable:
      return Failure::LineUnavailable;
    case link::ConnectFailure::CallFailed:
      return Failure::CallFailed;
  }
  return Failure::Other;
}

constexpr unsigned kAsteriskBeep = 0x40;

// A null result means that the caller gave its own clock. Objects repeats the same null test when
// it binds clock_, so the owned pointer is dereferenced only when it was created here. Keep both
// tests in step.
std::unique_ptr<platform::Clock> MaybeClock(platform::Clock* given) {
  if (given != nullptr) return nullptr;
  return std::make_unique<platform::RealClock>();
}

// Paired with the choice of devices_ in Objects just as MaybeClock() is paired with clock_: null
// here exactly when the caller's factory is used.
std::unique_ptr<platform::SerialDeviceFactory> MaybeDevices(platform::SerialDeviceFactory* given) {
  if (given != nullptr) return nullptr;
  return std::make_unique<platform::RealSerialFactory>();
}

// An explicit directory wins. Otherwise the current directory is worked out from the environment
// given in the options.
std::string DataDirectory(const Options& options) {
  if (!options.dataDirectory.empty()) return options.dataDirectory;
  return shell::PathContext::From(options.environment).currentDirectory;
}

// The start-up's windows: the front end's, or none.
class StartupWindows final : public shell::ShellDesktop {
 public:
  // The pointer is borrowed and may be null, as it is for an Application built from a
  // UserInteraction alone. Each call then does nothing, so the start-up can run the same steps
  // with or without windows.
  explicit StartupWindows(DesktopWindows* windows) : windows_(windows) {}
  void ShowAboutBox() override {
    if (windows_ != nullptr) windows_->ShowAboutBox();
  }
  void CloseAboutBox() override {
    if (windows_ != nullptr) windows_->CloseAboutBox();
  }
  void CreateMainWindow() override {
    if (windows_ != nullptr) windows_->CreateMainWindow();
  }

 private:
  DesktopWindows* windows_;
};

}  // namespace

// The small interfaces of each subsystem, over the real objects.
class Application::Adapters final : public download::SessionControl,
                                    public app::BrowseSession,
                                    public download::EntryNames,
                                    public download::PostProcessor,
                                    public shell::ShellCatalogue,
                                    public shell::ShellLists,
                                    public shell::ShellConnection,
                                    public shell::ShellProgramGroups,
                                    public link::ConfigurationLists {
 public:
  // Runs while Objects is still being constructed, so it may read only frontEnd_. The other
  // members are reached through the stored reference, and only once the constructor of Objects has
  // finished with them.
  Adapters(Application& app, Objects& objects)
      : windows(objects.frontEnd_.desktop), app_(app), objects_(objects) {}

  // SessionControl and BrowseSession: the jobs and the browsing connect and
  // disconnect inside their command.
  bool Connected() override { return objects_.Connected(); }
  // Uses the private Connect(), because the public ConnectSession() would open a second
  // CommandScope inside the command that is already running.
  int16_t ConnectSession() override { return app_.Connect(); }
  void DisconnectSession() override { app_.Disconnect(); }

  // EntryNames
  bool GetEntryName(uint32_t id, std::array<char, 8>& name, std::array<char, 3>& ext) override {
    // The bank's call also gives the kind, for which this interface has no place, so it is
    // dropped. A zero return code from the bank becomes true.
    uint8_t kind = 0;
    return objects_.bank_.GetEntryName(id, name, ext, kind) == 0;
  }

  // PostProcessor
  int16_t PostProcessReceivedFile(const std::string& path, std::string_view name,
                                  std::string_view ext) override {
    download::PostProcessOptions options;
    options.ui = &objects_.frontEnd_.ui;
    return download::PostProcessReceivedFile(objects_.programs_, objects_.settings_, path, name, ext,
                                             options);
  }

  // ShellCatalogue
  void InitBank() override { objects_.bank_.InitBank(); }
  void OpenBank(const std::string& bankName) override { objects_.bank_.OpenBank(bankName); }
  int16_t SaveBank() override { return objects_.bank_.SaveBank(); }
  void ShowFolder(uint32_t id) override { objects_.browser_.ShowFolder(id); }

  // ShellLists and ConfigurationLists
  void LoadServiceDirectory() override { objects_.services_.LoadServiceDirectory(); }
  void LoadModemList() override { objects_.modems_.LoadModemList(); }
  int FindModem(const std::string& name) override { return objects_.modems_.FindModem(name); }
  // current_ is shared with connection_ and ConnectionSetup, so this choice is what the next call
  // uses. The pointer is borrowed from modems_.
  void SelectModem(int index) override { objects_.current_.modem = objects_.modems_.ModemAt(index); }
  const config::ModemRecord* ModemAt(int index) override { return objects_.modems_.ModemAt(index); }
  // Has a side effect beyond the lookup: current_.service is replaced even when the name is
  // unknown, and is then null. bankName is written only when the service is found, so callers must
  // test the result before using it.
  bool FindServiceBank(const std::string& name, std::string* bankName) override {
    const config::ServiceRecord* service = objects_.services_.FindService(name);
    objects_.current_.service = service;
    if (service == nullptr) return false;
    *bankName = service->bankName;
    return true;
  }
  void SaveModemList() override { objects_.modems_.SaveModemList(); }
  void SaveServiceDirectory() override { objects_.services_.SaveServiceDirectory(); }

  // ShellConnection
  int16_t ConfigureConnection() override {
    // A front end that does not want to be asked at its first run gets -1, and no ConnectionSetup
    // is made.
    if (!objects_.frontEnd_.configureAtFirstRun) return -1;
    // Inside the start-up, which is the running command.
    return app_.Configure();
  }

  // ShellProgramGroups
  void ConnectProgramManager() override { download::ConnectProgramManager(objects_.programs_); }
  void DisconnectProgramManager() override { download::DisconnectProgramManager(objects_.programs_); }

  StartupWindows windows;

 private:
  Application& app_;
  Objects& objects_;
};

// Members are built in the order the class declares them, not in the order written here. Several
// depend on it: clock_ and devices_ may dereference the owned objects, browser_ needs mainWindow_,
// and browser_, jobs_ and shell_ dereference adapters_. Keep the declarations in that order. The
// lambdas capture this and ask for the connection state when called, so they see the current
// state. Digest support counts only while connected, which keeps an ended call's answer from being
// used.
Application::Objects::Objects(Application& app, FrontEnd frontEnd, const Options& options)
    : frontEnd_(std::move(frontEnd)),
      dataDirectory_(DataDirectory(options)),
      homeDirectory_(shell::PathContext::From(options.environment).homeDirectory),
      ownClock_(MaybeClock(options.clock)),
      ownDevices_(MaybeDevices(options.devices)),
      clock_(options.clock != nullptr ? *options.clock : *ownClock_),
      devices_(options.devices != nullptr ? *options.devices : *ownDevices_),
      secrets_(options.secretKeyPath.empty() ? platform::DefaultSecretKeyPath(options.environment)
                                             : options.secretKeyPath),
      port_(devices_, clock_, frontEnd_.ui, settings_),
      profile_(protocol::LinkProfile::Slow7Bit()),
      stats_(frontEnd_.ui, clock_, settings_, transfer_),
      files_(frontEnd_.ui),
      bank_(files_, settings_, transfer_),
      loop_(port_, profile_, stats_, files_),
      modems_(frontEnd_.ui, dataDirectory_),
      services_(frontEnd_.ui, secrets_, dataDirectory_),
      connection_(port_, settings_, current_, profile_, transfer_),
      programs_(options.menuLocations ? options.menuLocations
                                      : platform::MenuLocationsFor(options.environment)),
      listClearing_(downloadList_),
      wiring_(bank_, loop_, [this] { return Connected(); }, &listClearing_),
      adapters_(std::make_unique<Adapters>(app, *this)),
      mainWindow_(frontEnd_.mainWindow != nullptr ? frontEnd_.mainWindow : &ownMainWindow_),
      browser_(app::BrowserParts{bank_, downloadList_, *mainWindow_, frontEnd_.ui, settings_,
                                  *adapters_}),
      jobs_(download::DownloadParts{frontEnd_.ui,
                                    settings_,
                                    loop_,
                                    transfer_,
                                    files_,
                                    *adapters_,
                                    *adapters_,
                                    *adapters_,
                                    {},
                                    [this] { return stats_.errorCount(); },
                                    [this] { return Connected() && bank_.ServerOffersDigest; }}),
      shell_(settings_,
             shell::ShellParts{
                 *adapters_, *adapters_, *adapters_, frontEnd_.dialogs, *adapters_,
                 adapters_->windows,
                 options.waitForAboutBox
                     ? std::function<void(int16_t)>([this](int16_t s) { port_.WaitSeconds(s); })
                     : std::function<void(int16_t)>()},
             options.settingsPath.empty() ? shell::SettingsPath(options.environment)
                                          : options.settingsPath,
             Paths()) {
}

// Defined here, after Adapters, because destroying the unique_ptr in adapters_ needs the complete
// type.
Application::Objects::~Objects() = default;

// Objects receives a reference to an Application whose objects_ is still null. The parts may store
// that reference, but must not call back through it until this constructor is done.
Application::Application(FrontEnd frontEnd, Options options)
    : objects_(std::make_unique<Objects>(*this, std::move(frontEnd), options)) {}

// Delegates with the NoDialogs object already made, so that the next constructor can take
// ownership of it before building a FrontEnd that refers to it.
Application::Application(platform::UserInteraction& ui, Options options)
    : Application(std::make_unique<NoDialogs>(), ui, std::move(options)) {}

// The FrontEnd holds references into *ownDialogs_, so ownDialogs_ must be declared before
// objects_: it is then built first and destroyed last. No windows are passed, and configuring at
// the first run is off.
Application::Application(std::unique_ptr<NoDialogs> dialogs, platform::UserInteraction& ui,
                         Options options)
    : ownDialogs_(std::move(dialogs)),
      objects_(std::make_unique<Objects>(
          *this, FrontEnd{ui, *ownDialogs_, *ownDialogs_, nullptr, false, nullptr}, options)) {
  // Set last, once objects_ exists. Until then NoDialogs sees a null application and
  // MinitelSettings() does nothing.
  ownDialogs_->application = this;
}

Application::~Application() = default;

void TreatFileSizeLimitAsWriteFailure() { platform::TreatFileSizeLimitAsWriteFailure(); }

void Application::ExpectNewServiceDirectory() { objects_->services_.ExpectMissingFile(); }

const std::vector<std::string>& Application::MenuEntriesAdded() const {
  return objects_->programs_.addedItems();
}

Failure Application::connectFailure() const { return objects_->connectFailure_; }

bool Application::Connected() const { return objects_->Connected(); }

const std::string& Application::DataDirectoryPath() const { return objects_->dataDirectory_; }

RowLook Application::MainWindowRow(int row) const { return objects_->browser_.RowIcon(row); }

bool Application::CommandRunning() const { return objects_->commandRunning_; }

// The scope covers the whole start-up, which is why the adapters it reaches call Configure()
// directly and open no scope of their own. A refused start-up returns without a message.
void Application::Startup() {
  CommandScope command(*this);
  if (command.refused()) return;
  objects_->shell_.Startup();
}

// Undoes the choices made for this run before the shell's shutdown, so that the settings it may
// write carry the values held before them. A refusal returns -1 before anything is changed, with a
// text in error when the caller gave one.
int Application::Shutdown(std::string* error, bool writeSettings) {
  CommandScope command(*this);
  if (command.refused()) {
    if (error != nullptr) {
      *error = "une autre commande est encore en cours: rien n'a été enregistré";
    }
    return -1;
  }
  // Each of these is set only if the matching ForRun method was called. An empty optional leaves
  // the setting alone, and with it a change made in the settings dialog.
  if (objects_->nomOfFile_) objects_->settings_.Nom = *objects_->nomOfFile_;
  if (objects_->rcvdirOfFile_) objects_->settings_.Rcvdir = *objects_->rcvdirOfFile_;
  if (objects_->verifierOfFile_) objects_->settings_.Verifier = *objects_->verifierOfFile_;
  if (objects_->decompOfFile_) objects_->settings_.Decomp = *objects_->decompOfFile_;
  if (objects_->addGroupOfFile_) objects_->settings_.AddGroup = *objects_->addGroupOfFile_;
  return objects_->shell_.Shutdown(error, writeSettings);
}

// Chooses a service for this run only. An unknown name still stays in Nom and leaves
// current_.service null, but no bank is opened. Shutdown() restores the earlier name in either
// case.
ServiceChoice Application::UseServiceForRun(const std::string& name) {
  // Only the first call keeps the old value. With Nom "A", calls for "B" and then "C" leave "A" in
  // nomOfFile_, and Shutdown() puts "A" back; without the test it would put back "B".
  if (!objects_->nomOfFile_) objects_->nomOfFile_ = objects_->settings_.Nom;
  objects_->settings_.Nom = name;
  std::string bankName;
  if (!objects_->adapters_->FindServiceBank(name, &bankName)) return ServiceChoice::Unknown;
  objects_->bank_.OpenBank(bankName);
  return ServiceChoice::Chosen;
}

void Application::VerifyDownloadsForRun(bool verify) {
  if (!objects_->verifierOfFile_) objects_->verifierOfFile_ = objects_->settings_.Verifier;
  objects_->settings_.Verifier = verify ? 1 : 0;
}

void Application::UseReceptionDirectoryForRun(std::string directory) {
  if (!objects_->rcvdirOfFile_) objects_->rcvdirOfFile_ = objects_->settings_.Rcvdir;
  // Makes the directory ready to have a file name appended: "/tmp/in" becomes "/tmp/in/", while
  // "/tmp/in/" stays as it is. An empty value stays empty, and must be tested first because back()
  // on an empty string is undefined.
  if (!directory.empty() && directory.back() != '/') directory += '/';
  objects_->settings_.Rcvdir = std::move(directory);
}

// The two switches are independent. Each keeps the earlier setting once, for Shutdown(), and then
// sets it to zero for the run.
void Application::SkipPostProcessingForRun(bool unpack, bool menu) {
  if (unpack) {
    if (!objects_->decompOfFile_) objects_->decompOfFile_ = objects_->settings_.Decomp;
    objects_->settings_.Decomp = 0;
  }
  if (menu) {
    if (!objects_->addGroupOfFile_) objects_->addGroupOfFile_ = objects_->settings_.AddGroup;
    objects_->settings_.AddGroup = 0;
    // An unpacked archive's programs go to the menu too: no group at all.
    objects_->programs_.Disconnect();
  }
}

// Takes no CommandScope, so it can end a transfer while the command that started it is still
// running. Returns the file being received, if there was one, so that the caller can tell the user
// what is left on disk.
std::optional<Application::PartialFile> Application::StopNow() {
  std::optional<PartialFile> partial;
  // Asked before the file is closed, because the open handle and the pending count describe a
  // reception in progress. The path is copied for the same reason.
  const bool receiving = objects_->files_.OutputHandleOpen() || objects_->files_.PendingCount() > 0;
  const std::string path = objects_->files_.OutputPath();
  objects_->files_.CloseOutputFile();
  // connection_ works over port_, so it hangs up while the port is still open.
  objects_->connection_.HangUp();
  objects_->port_.ClosePort();
  objects_->transfer_.ConnectedFlag = 0;
  std::error_code ec;
  if (receiving && !path.empty()) {
    // The error_code form does not throw. On failure its return value is the largest uintmax_t,
    // not a size, so ec is tested and 0 is reported instead.
    const uintmax_t size = std::filesystem::file_size(path, ec);
    partial = PartialFile{path, ec ? 0 : static_cast<int64_t>(size)};
  }
  return partial;
}

// Success needs two things: the setup must return 0 and a terminal must have answered. A setup
// that returns 0 without an answer gives NoTerminal, and is undone like a failure.
Identification Application::IdentifyTerminal() {
  CommandScope command(*this);
  if (command.refused()) return Identification::Refused;
  const shell::Settings before = objects_->settings_;
  link::ConnectionSetup setup(objects_->port_, objects_->settings_, objects_->frontEnd_.connectionDialogs, *objects_->adapters_, objects_->current_);
  Identification result = setup.ConfigureConnection() == 0 ? Identification::Identified
                                                           : Identification::Failed;
  if (result == Identification::Identified && !setup.terminalAnswered()) {
    result = Identification::NoTerminal;
  }
  // Only the four line settings are put back from the copy. Anything else that changed during the
  // setup stays as it is.
  if (result != Identification::Identified) {
    objects_->settings_.Type = before.Type;
    objects_->settings_.Modem = before.Modem;
    objects_->settings_.Port = before.Port;
    objects_->settings_.Prefix = before.Prefix;
  }
  return result;
}

// Reads the file into a separate Settings and copies just the port and prefix, so the other
// current settings, including those chosen for this run, are kept.
void Application::UsePortOfSettingsFile() {
  platform::ProfileFile file;
  file.Load(SettingsFilePath());
  shell::Settings fromFile;
  shell::ReadLineKeys(file, fromFile);
  objects_->settings_.Port = fromFile.Port;
  objects_->settings_.Prefix = fromFile.Prefix;
}

void Application::RecordBankOfService() {
  // A record made by the service editor has no bank name: the identification
  // names it, so that the next start opens that bank without a call.
  if (objects_->bank_.BankId.empty() || objects_->settings_.Nom.empty()) return;
  // The name the file was given, not the server's raw one: a later start
  // opens that same file.
  const std::string bankName = objects_->bank_.BankBaseName();
  // An empty name would replace the record's bank name with nothing, so it is not recorded.
  if (bankName.empty()) return;
  objects_->services_.RecordBankName(objects_->settings_.Nom, bankName);
  // The directory has just been changed, so the borrowed record pointer is looked up again.
  RefreshCurrentService();
}

// Loads the directory on first need, then looks up the service by the name in the settings. A name
// that no record carries gives false.
bool Application::ServiceChosen() {
  if (!objects_->services_.loaded()) objects_->services_.LoadServiceDirectory();
  RefreshCurrentService();
  return objects_->current_.service != nullptr;
}

// current_.service is a pointer borrowed from services_, and is null when no record has the name
// in Nom. Call this after anything that loads or edits the directory, or that changes Nom, and
// before a call is placed.
void Application::RefreshCurrentService() {
  objects_->current_.service = objects_->services_.FindService(objects_->settings_.Nom);
}

Outcome Application::ConfigureConnection() {
  CommandScope command(*this);
  if (command.refused()) return Outcome::Refused;
  return Configure() == 0 ? Outcome::Done : Outcome::Failed;
}

// The form without a CommandScope, shared by the public ConfigureConnection() and by the start-up,
// which already runs as a command. Returns 0 on success.
int16_t Application::Configure() {
  link::ConnectionSetup setup(objects_->port_, objects_->settings_, objects_->frontEnd_.connectionDialogs, *objects_->adapters_, objects_->current_);
  return static_cast<int16_t>(setup.ConfigureConnection());
}

namespace {

// Only kServiceNotChosen means that the user gave up. Any other result of the shell counts as a
// choice.
ServiceChoice ChoiceOf(int16_t shellResult) {
  return shellResult == shell::kServiceNotChosen ? ServiceChoice::Cancelled : ServiceChoice::Chosen;
}

}  // namespace

ServiceChoice Application::SelectService() {
  CommandScope command(*this);
  if (command.refused()) return ServiceChoice::Refused;
  return ChoiceOf(objects_->shell_.SelectService());
}

ServiceChoice Application::ChooseService() {
  CommandScope command(*this);
  if (command.refused()) return ServiceChoice::Refused;
  const ServiceChoice result = ChoiceOf(objects_->shell_.ChooseService());
  // Done after a cancelled choice too, so the window shows the root of whichever bank is now open.
  // Id 0 is the root folder.
  objects_->browser_.ShowFolder(0);
  return result;
}

// browser_ was given its controls when it was constructed, so changing mainWindow_ alone would not
// reach it. The new controls are attached first, then initialised, then filled. They are borrowed
// and must outlive their use here.
void Application::AttachMainWindow(platform::DialogControls& controls) {
  objects_->mainWindow_ = &controls;
  objects_->browser_.AttachControls(controls);
  objects_->browser_.InitWindow();
  objects_->browser_.FillFileList();
}

// The parts refer to this object's settings and lists, and their callbacks capture this, so they
// must not outlive the Application.
dialogs::SettingsParts Application::SettingsDialogParts() {
  return dialogs::SettingsParts{
      objects_->settings_,
      objects_->modems_,
      objects_->services_,
      [this](platform::DialogControls& controls, int id, int currentPort) {
        // The ports are listed when the dialog asks for them, not when the parts are made, so a
        // device plugged in between the two is seen.
        const link::SerialPort::PortChoice ports = objects_->port_.AvailablePorts(currentPort);
        dialogs::FillPortList(controls, id, ports.names, ports.selection);
      },
      [this](std::string& directory) { shell::NormalizeDirectory(directory, objects_->Paths()); },
      {}};
}

// Takes no CommandScope, since it is meant to act on a command that is already running. Connect()
// clears the flag before it dials, so a request counts only from that point on.
void Application::CancelConnection() {
  if (objects_->commandRunning_) objects_->transfer_.ConnectCancelFlag = 1;
}

void Application::CancelTransfer() {
  // Left set between commands, the flag would stop the next transfer at once.
  if (objects_->commandRunning_) objects_->transfer_.CancelFlag = 1;
}

Outcome Application::ConnectSession() {
  CommandScope command(*this);
  if (command.refused()) return Outcome::Refused;
  return Connect() == 0 ? Outcome::Done : Outcome::Failed;
}

// The form without a CommandScope, used by commands that connect on the way. It hides the main
// window and shows it again only on failure. After success the window stays hidden until
// CloseProgress(), so a command that calls this must end with that call.
int16_t Application::Connect() {
  platform::UserInteraction& ui = objects_->frontEnd_.ui;
  // An open connection window means that a call is already being placed, so a second one is turned
  // away before any state is touched.
  if (ui.ConnectionWindowOpen()) return -1;
  ui.ShowMainWindow(false);
  objects_->transfer_.ConnectCancelFlag = 0;
  ui.OpenConnectionWindow();
  ui.SetConnectionStatus("");
  // connection_ reads the service through current_, which must match the name in the settings
  // before dialling.
  RefreshCurrentService();
  const int result = objects_->connection_.ConnectToService();
  // Stored after success as well as after failure, so that connectFailure() speaks of the latest
  // attempt and not of an older one.
  objects_->connectFailure_ = FailureOf(objects_->connection_.lastFailure());
  // The window may already have been closed while the call was being placed.
  if (ui.ConnectionWindowOpen()) ui.CloseConnectionWindow();
  if (result != 0) {
    ui.ShowMainWindow(true);
    return -1;
  }
  objects_->transfer_.ConnectedFlag = 1;
  objects_->browser_.ShowConnection(true);
  objects_->loop_.OpenTransferWindow();
  // Learnt again from this call's identification.
  objects_->bank_.ServerOffersDigest = false;
  objects_->loop_.StartSession();
  // Must follow StartSession(): the bank's identity comes from the identification exchanged there,
  // and without it nothing is recorded.
  RecordBankOfService();
  return 0;
}

void Application::DisconnectSession() {
  CommandScope command(*this);
  if (command.refused()) return;
  Disconnect();
}

// The order matters: the leave request needs the line, so it goes out before the hang-up. Only
// then is the flag cleared and the window told. Commands call this form directly because they
// already hold a CommandScope.
void Application::Disconnect() {
  objects_->loop_.SendRequest(protocol::RequestLeave, 0, "");
  objects_->connection_.HangUp();
  objects_->transfer_.ConnectedFlag = 0;
  objects_->browser_.ShowConnection(false);
  objects_->browser_.ShowSelection();
}

void Application::NoticeLostLine() {
  // Connected() is tested first, so the port is asked only during a session. After Disconnect()
  // the flag is clear, and repeated calls do not repeat the message.
  if (!Connected() || !objects_->port_.LineLost()) return;
  // The port is closed (its lock goes with it) and the window shows how to
  // call again; the leave request has no line left to go on.
  Disconnect();
  objects_->frontEnd_.ui.ShowMessage({"La ligne a été coupée: la connexion avec le service est perdue.",
                            "Talvoret", platform::Icon::Exclamation, platform::Buttons::Ok,
                            platform::Owner::MainWindow});
}

// The counterpart of Connect(), which leaves the main window hidden after success. Commands that
// may connect or fetch call it on their way out, even when nothing was received.
void Application::CloseProgress() {
  objects_->frontEnd_.ui.CloseProgressWindow();
  objects_->frontEnd_.ui.ShowMainWindow(true);
}

// The common end of UpdateBank() and CompleteFolder(). The bank is saved even after an interrupted
// fetch, so that what arrived is kept. One message at most is shown here: an incomplete fetch
// comes before a failed save, and MajMsg governs only the message of success.
Outcome Application::EndOfUpdate() {
  platform::UserInteraction& ui = objects_->frontEnd_.ui;
  // Read first, because Disconnect() below sends another request through the loop and the flag
  // must still speak of the update.
  const bool fetched = objects_->transfer_.AbortFlag == 0;
  // The save shows its own failure (or it was said when the bank was read).
  const bool saved = objects_->bank_.SaveBank() == 0;
  if (objects_->settings_.MajBip) ui.Beep(kAsteriskBeep);
  if (objects_->settings_.MajDeco) Disconnect();
  if (!fetched) {
    ui.ShowMessage({"La mise à jour n'a pas pu être terminée: la banque garde ce qui a été reçu",
                    "Talvoret", platform::Icon::Exclamation, platform::Buttons::Ok,
                    platform::Owner::MainWindow});
  } else if (!saved) {
    ui.ShowMessage({"La mise à jour n'a pas pu être enregistrée dans la banque", "Talvoret",
                    platform::Icon::Exclamation, platform::Buttons::Ok,
                    platform::Owner::MainWindow});
  } else if (objects_->settings_.MajMsg) {
    ui.ShowMessage({"La mise à jour est terminée", "Talvoret", platform::Icon::Information,
                    platform::Buttons::Ok, platform::Owner::MainWindow});
  }
  objects_->browser_.RefreshRows();
  CloseProgress();
  // A completion cut short leaves the bank as far as it got.
  return fetched && saved ? Outcome::Done : Outcome::Failed;
}

Outcome Application::UpdateBank() {
  CommandScope command(*this);
  if (command.refused()) return Outcome::Refused;
  const platform::Answer answer = objects_->frontEnd_.ui.ShowMessage(
      {"Compléter la banque peut prendre beaucoup de temps. Voulez-vous effectuer cette "
       "opération maintenant?",
       "Talvoret", platform::Icon::Question, platform::Buttons::YesNo,
       platform::Owner::MainWindow});
  if (answer == platform::Answer::No) return Outcome::Declined;
  // The return value is not needed: Connected() is asked again just below. When the call fails,
  // Connect() has already shown the main window, so the early return leaves it visible.
  if (!Connected()) Connect();
  if (!Connected()) return Outcome::Failed;
  objects_->bank_.CompleteBank(bank::kCompleteSubtree);
  return EndOfUpdate();
}

// Completes one folder without asking for confirmation. It ends like a full update, so the
// settings for the beep, the message and the disconnection apply here too.
Outcome Application::CompleteFolder(uint32_t id) {
  CommandScope command(*this);
  if (command.refused()) return Outcome::Refused;
  if (!Connected()) Connect();
  if (!Connected()) return Outcome::Failed;
  objects_->bank_.CompleteFolderById(id);
  return EndOfUpdate();
}

namespace {

EntryView ViewOf(uint32_t id, const std::array<char, 8>& name, const std::array<char, 3>& ext,
                 uint8_t kind, uint32_t size, int32_t date) {
  EntryView view;
  view.id = id;
  // Most names are ASCII, the same text in UTF-8: a listing converts none.
  view.name = bank::FormatFileName(name, ext);
  if (!platform::IsAscii(view.name)) view.name = platform::OemToUtf8(view.name);
  view.kind = kind;
  view.folder = (kind & bank::KindFolder) != 0;
  view.hasDescription = (kind & bank::KindHasDescription) != 0;
  view.size = size;
  view.date = date;
  return view;
}

// What a folder's view says of the entries the bank holds of it.
void MarkHeld(EntryView& view, const bank::BankEntry& entry) {
  if ((entry.kind & bank::KindFolder) == 0) return;
  view.incomplete = entry.incomplete;
  view.heldEntries = 0;
  // Counted only where it is told: a complete folder of a million entries
  // is not walked again for nothing.
  if (!view.incomplete) return;
  for (const bank::BankEntry* c = entry.firstChild; c != nullptr; c = c->nextSibling) {
    ++view.heldEntries;
  }
}

// Ask breaks out of the switch to the final return, which also catches an unlisted value: in doubt
// the user is asked, and no file is resumed or restarted unasked.
download::ResumePolicy PolicyOf(ResumePolicy policy) {
  switch (policy) {
    case ResumePolicy::Resume:
      return download::ResumePolicy::Resume;
    case ResumePolicy::Restart:
      return download::ResumePolicy::Restart;
    case ResumePolicy::Ask:
      break;
  }
  return download::ResumePolicy::Ask;
}

// Like PolicyOf(), an unlisted value takes the neutral answer, here NotTried. A new result needs
// its own case, or callers will believe that the file was not attempted.
FileResult ResultOf(download::FileResult result) {
  switch (result) {
    case download::FileResult::Received:
      return FileResult::Received;
    case download::FileResult::AlreadyComplete:
      return FileResult::AlreadyComplete;
    case download::FileResult::Failed:
      return FileResult::Failed;
    case download::FileResult::NotWritten:
      return FileResult::NotWritten;
    case download::FileResult::LargerKept:
      return FileResult::LargerKept;
    case download::FileResult::Refused:
      return FileResult::Refused;
    case download::FileResult::NotTried:
      break;
  }
  return FileResult::NotTried;
}

// Keeps the order of the outcomes. The file name comes in the OEM character set and is converted
// to UTF-8, while the two paths are passed on unchanged.
std::vector<ReceivedFile> ReceivedFiles(const std::vector<download::FileOutcome>& outcomes) {
  std::vector<ReceivedFile> files;
  for (const download::FileOutcome& o : outcomes) {
    files.push_back({o.row.id, platform::OemToUtf8(o.fileName), o.path, o.shownPath, o.size,
                     ResultOf(o.result), o.unpackedFolder, o.verified});
  }
  return files;
}

}  // namespace

PathLookup Application::FindEntry(const std::string& path, bool online) {
  // Searching what the bank already holds needs no CommandScope, so it also works while a command
  // runs. The online search may fetch folders; it takes a scope and closes the progress window
  // afterwards. When refused, it returns a default PathLookup.
  if (!online) return FindEntryByPath(objects_->bank_, path, false, objects_->transfer_);
  CommandScope command(*this);
  if (command.refused()) return {};
  const PathLookup found = FindEntryByPath(objects_->bank_, path, true, objects_->transfer_);
  CloseProgress();
  return found;
}

std::optional<EntryView> Application::Entry(uint32_t id) {
  const bank::BankEntry* entry = objects_->bank_.FindEntry(id);
  if (entry == nullptr) return std::nullopt;
  EntryView view = ViewOf(entry->id, entry->name, entry->ext, entry->kind,
                          static_cast<uint32_t>(entry->size), entry->date);
  MarkIncomplete(view);
  return view;
}

// Completes a view that was made without the bank's entry, such as one from WindowRows(). An id
// the bank does not hold leaves the view as it was.
void Application::MarkIncomplete(EntryView& view) {
  if (const bank::BankEntry* entry = objects_->bank_.FindEntry(view.id)) MarkHeld(view, *entry);
}

// Collects copies of the views, so the result stays valid after the bank changes. An empty folder
// gives an empty vector; nullopt means a refused command, an unknown id or the id of a file.
std::optional<std::vector<EntryView>> Application::ListFolder(uint32_t id,
                                                              std::optional<SortOrder> order,
                                                              bool online, bool* cut) {
  std::vector<EntryView> views;
  if (!VisitFolder(id, order, online, [&](const EntryView& view) { views.push_back(view); }, cut)) {
    return std::nullopt;
  }
  return views;
}

// The visitor runs while this command is still held, and during a walk over the bank's own
// entries, so it must not change the bank. When the command is refused, cut is left unwritten.
bool Application::VisitFolder(uint32_t id, std::optional<SortOrder> order, bool online,
                              const std::function<void(const EntryView&)>& visit, bool* cut) {
  CommandScope command(*this);
  if (command.refused()) return false;
  if (cut != nullptr) *cut = false;
  bank::BankEntry* entry = objects_->bank_.FindEntry(id);
  // Id 0, the root, is accepted whatever its kind. Any other id must be that of a folder.
  if (entry == nullptr || (id != 0 && (entry->kind & bank::KindFolder) == 0)) return false;
  if (online) {
    objects_->bank_.OpenFolder(id);
    if (cut != nullptr) *cut = objects_->transfer_.AbortFlag != 0;
    // The fetch may have changed the bank's entries, so the pointer found before it is not used
    // again.
    entry = objects_->bank_.FindEntry(id);
    CloseProgress();
  }
  // The folder was valid when asked for but is gone after the fetch. That counts as a successful
  // visit with nothing in it.
  if (entry == nullptr) return true;
  // Without an explicit order, the one from the settings applies.
  const uint8_t sort = order ? static_cast<uint8_t>(*order) : objects_->settings_.Tri;
  for (const bank::BankEntry* child : SortedEntries(*entry, sort)) {
    EntryView view = ViewOf(child->id, child->name, child->ext, child->kind, child->size, child->date);
    MarkHeld(view, *child);
    visit(view);
  }
  return true;
}

// A refused call returns from inside the block, before CloseProgress(), so it does not close the
// progress window of the command that is running.
std::optional<std::string> Application::Describe(uint32_t id) {
  std::optional<std::string> description;
  {
    CommandScope command(*this);
    if (command.refused()) return std::nullopt;
    description = objects_->bank_.GetDescription(id);
  }
  CloseProgress();
  if (!description) return std::nullopt;
  return platform::OemToUtf8(*description);
}

// nullopt means that the command was refused; an empty vector means that nothing was received or
// tried.
std::optional<std::vector<ReceivedFile>> Application::ReceiveEntries(
    const std::vector<uint32_t>& ids, ResumePolicy policy, std::function<bool()> mayCall) {
  CommandScope command(*this);
  if (command.refused()) return std::nullopt;
  download::ReceiveRequest request;
  request.policy = PolicyOf(policy);
  request.mayCall = std::move(mayCall);
  std::vector<ReceivedFile> refused;
  for (uint32_t id : ids) {
    const bank::BankEntry* entry = objects_->bank_.FindEntry(id);
    // Ids that are unknown, zero or those of folders are dropped without a report. For the ids 0,
    // 5 and 9, where 5 is a folder and 9 a file, only 9 is requested, so the result can be shorter
    // than the list given.
    if (entry != nullptr && id != 0 && (entry->kind & bank::KindFolder) == 0) {
      request.rows.push_back(RowOf(*entry));
    }
  }
  std::vector<ReceivedFile> files = ReceivedFiles(objects_->jobs_.ReceiveFiles(request));
  CloseProgress();
  return files;
}

BankView Application::BankState() {
  BankView view;
  view.bankId = platform::OemToUtf8(objects_->bank_.BankId);
  view.fileName = platform::OemToUtf8(objects_->bank_.BankFileName());
  view.bankStamp = objects_->bank_.BankStamp;
  view.serverBankStamp = objects_->bank_.ServerBankStamp;
  view.serverNewsStamp = objects_->bank_.ServerNewsStamp;
  view.topFolderId = objects_->bank_.TopFolderId;
  view.startFolderId = objects_->bank_.StartFolderId;
  view.saveAllowed = !objects_->bank_.BankSaveDisabled;
  view.damaged = objects_->bank_.BankDamaged;
  return view;
}

// Walks the tree with its own stack instead of recursion, so deep nesting does not use up the call
// stack. Each item on the stack is the head of a chain of siblings. If the root holds a folder of
// two files and one more file, the first chain gives 1 folder and 1 file, the second adds 2 files,
// and the totals are 1 and 3. The root itself is not counted.
BankCounts Application::CountBank() {
  BankCounts view;
  std::vector<const bank::BankEntry*> pending = {objects_->bank_.Root().firstChild};
  while (!pending.empty()) {
    const bank::BankEntry* entry = pending.back();
    pending.pop_back();
    for (; entry != nullptr; entry = entry->nextSibling) {
      if ((entry->kind & bank::KindFolder) != 0) {
        ++view.folders;
        // Null for an empty folder, which is harmless: the inner loop ends at once when that item
        // is taken from the stack.
        pending.push_back(entry->firstChild);
      } else {
        ++view.files;
      }
      if (entry->description) ++view.descriptions;
    }
  }
  return view;
}

Application::LineView Application::Line() const {
  return LineView{objects_->settings_.Type != shell::NotConfigured, objects_->settings_.Type,
                  platform::LocalTextToUtf8(objects_->settings_.Modem)};
}

bool Application::LineOpen() const { return objects_->port_.IsOpen(); }

void Application::UseDeviceForRun(const std::string& device) { objects_->settings_.DeviceOverride = device; }

const std::string& Application::SettingsFilePath() const { return objects_->shell_.settingsPath(); }

namespace {

ServiceKind KindOf(int16_t type) {
  switch (type) {
    case config::ServiceMinitel:
      return ServiceKind::Minitel;
    case config::ServiceMinitelPhoto:
      return ServiceKind::MinitelPhoto;
    case config::ServiceDirectAccess:
      return ServiceKind::DirectAccess;
    default:
      return ServiceKind::Other;
  }
}

// The reverse of KindOf(), which folds every unlisted type into Other. Other cannot be turned back
// into one number, so the caller passes the type to keep: a record of an unlisted type edited with
// Other keeps its own.
int16_t TypeOf(ServiceKind kind, int16_t otherwise) {
  switch (kind) {
    case ServiceKind::Minitel:
      return config::ServiceMinitel;
    case ServiceKind::MinitelPhoto:
      return config::ServiceMinitelPhoto;
    case ServiceKind::DirectAccess:
      return config::ServiceDirectAccess;
    case ServiceKind::Other:
      break;
  }
  return otherwise;
}

// The changes of a command line as the service editor's edit.
class ChangesEditor final : public config::ServiceEditor {
 public:
  ChangesEditor(const std::string& name, const ServiceChanges& changes)
      : name_(name), changes_(changes) {}
  int Edit(config::ServiceRecord& record) override {
    record.name = name_;
    if (changes_.kind) record.type = TypeOf(*changes_.kind, record.type);
    if (changes_.number) record.number = *changes_.number;
    if (changes_.code) record.serviceCode = *changes_.code;
    if (changes_.keyword) record.keyword = *changes_.keyword;
    if (changes_.account) record.account = *changes_.account;
    if (changes_.password) record.password = *changes_.password;
    return 0;
  }

 private:
  const std::string& name_;
  const ServiceChanges& changes_;
};

}  // namespace

ServiceDirectoryView Application::Services() {
  // The start-up has read it (and said when it is missing) for a configured
  // line.
  if (!objects_->services_.loaded() && objects_->settings_.Type == shell::NotConfigured) {
    objects_->services_.LoadServiceDirectory();
  }
  ServiceDirectoryView view;
  view.loaded = objects_->services_.loaded();
  view.damaged = objects_->services_.damaged();
  if (!view.loaded) return view;
  // NextService() takes no position, so services_ itself keeps the place in the walk. Do not start
  // another walk from inside this loop.
  for (const config::ServiceRecord* s = objects_->services_.FirstService(); s != nullptr;
       s = objects_->services_.NextService()) {
    using platform::LocalTextToUtf8;
    // The view tells only whether a password is set and does not carry it. The current service is
    // found by comparing the stored names, before their conversion to UTF-8.
    view.services.push_back({LocalTextToUtf8(s->name), KindOf(s->type),
                             LocalTextToUtf8(s->number), LocalTextToUtf8(s->serviceCode),
                             LocalTextToUtf8(s->keyword), LocalTextToUtf8(s->account),
                             LocalTextToUtf8(s->bankName), !s->password.empty(),
                             s->name == objects_->settings_.Nom});
  }
  return view;
}

// Creates or changes a service and saves at once. The directory is loaded first, so the position
// found belongs to its present contents.
ServiceEdit Application::SetService(const std::string& name, const ServiceChanges& changes) {
  objects_->services_.LoadServiceDirectory();
  // -1 asks EditService() for a new record. With services A, B and C, the name B stops at index 1
  // and gives Modified, while D runs to the end, stays at -1 and gives Created.
  int position = -1;
  int index = 0;
  for (const config::ServiceRecord* s = objects_->services_.FirstService(); s != nullptr;
       s = objects_->services_.NextService(), ++index) {
    if (s->name == name) {
      position = index;
      break;
    }
  }
  ChangesEditor editor(name, changes);
  if (objects_->services_.EditService(position, editor) != 0) return ServiceEdit::Failed;
  // The edit may have changed the current service or created the one named in the settings, so the
  // borrowed pointer is looked up again, before the save can fail.
  RefreshCurrentService();
  // Saved now, so that a file or a password that cannot be kept fails the
  // command instead of following its success.
  if (!objects_->services_.SaveServiceDirectory()) return ServiceEdit::Failed;
  return position < 0 ? ServiceEdit::Created : ServiceEdit::Modified;
}

// Reads the list again on each call. As in Services(), the current modem is found by its stored
// name, before conversion to UTF-8.
ModemListView Application::Modems() {
  objects_->modems_.LoadModemList();
  ModemListView view;
  view.damaged = objects_->modems_.damaged();
  for (const config::ModemRecord* m = objects_->modems_.FirstModem(); m != nullptr; m = objects_->modems_.NextModem()) {
    using platform::LocalTextToUtf8;
    view.modems.push_back({LocalTextToUtf8(m->name), m->speed, m->minitelCompatible != 0,
                           m->directAccess != 0, LocalTextToUtf8(m->initMinitel),
                           LocalTextToUtf8(m->initDirect), m->name == objects_->settings_.Modem});
  }
  return view;
}

std::vector<EntryView> Application::WindowRows() const {
  // Row ids are handed out unchanged, so the front end's constant for the up row must equal the
  // bank's. A difference stops the build here.
  static_assert(kUpRow == bank::kUpRowId);
  std::vector<EntryView> rows;
  for (int i = 0; i < objects_->browser_.rowCount(); ++i) {
    const bank::FolderRow& row = objects_->browser_.row(i);
    // Made from the window's row alone, so the fields on what the bank holds of a folder are not
    // filled in; MarkIncomplete() does that.
    rows.push_back(ViewOf(row.id, row.name, row.ext, row.kind, row.size, row.date));
  }
  return rows;
}

void Application::ShowFolderInWindow(uint32_t id) {
  CommandScope command(*this);
  if (command.refused()) return;
  objects_->browser_.ShowFolder(id);
  CloseProgress();
}

bool Application::SaveBank() {
  CommandScope command(*this);
  if (command.refused()) return false;
  return objects_->bank_.SaveBank() == 0;
}

// One command for both directions: it ends an open session or starts a new one. CloseProgress()
// runs on both paths and after a failed call, and brings back the main window hidden by Connect().
void Application::ConnectCommand() {
  CommandScope command(*this);
  if (command.refused()) return;
  if (Connected()) {
    Disconnect();
  } else if (Connect() == 0) {
    objects_->browser_.ShowFolder(objects_->bank_.TopFolderId);
    // The top folder is shown first. The start folder then replaces it, if the bank names one; 0
    // means that it does not.
    if (objects_->bank_.StartFolderId != 0) objects_->browser_.ShowFolder(objects_->bank_.StartFolderId);
  }
  CloseProgress();
}

// nullopt means that the command was refused. Having no selection gives kJobSkipped, as does a
// file that ends in any way other than Received, including one that was already complete.
std::optional<int16_t> Application::ReceiveSelected() {
  CommandScope command(*this);
  if (command.refused()) return std::nullopt;
  int16_t result = download::kJobSkipped;
  if (const bank::FolderRow* row = objects_->browser_.TakeSelection()) {
    // A copy: opening a folder row lists new rows over it.
    const bank::FolderRow selected = *row;
    if ((selected.kind & bank::KindFolder) != 0) {
      // The job decides what to do with a folder row, and uses the callback to open it in the
      // window.
      result = objects_->jobs_.DownloadSelected(selected, [this](uint32_t id) { objects_->browser_.ShowFolder(id); });
    } else {
      download::ReceiveRequest request;
      request.rows = {selected};
      const std::vector<download::FileOutcome> outcomes = objects_->jobs_.ReceiveFiles(request);
      if (!outcomes.empty() && outcomes[0].result == download::FileResult::Received) {
        result = receive::TransferCompleted;
      }
    }
  }
  CloseProgress();
  return result;
}

// Receives the whole download list as one request. Returns false when the command was refused or
// no file was attempted.
bool Application::ReceiveList() {
  CommandScope command(*this);
  if (command.refused()) return false;
  download::ReceiveRequest request;
  request.asList = true;
  for (const bank::DownloadRow& row : objects_->downloadList_.rows()) {
    // Rows whose entry the bank no longer holds are left out of the request, though they stay in
    // the download list.
    if (const bank::BankEntry* entry = objects_->bank_.FindEntry(row.id)) {
      request.rows.push_back(RowOf(*entry));
    }
  }
  bool tried = false;
  const std::vector<download::FileOutcome> outcomes = objects_->jobs_.ReceiveFiles(request);
  for (const download::FileOutcome& outcome : outcomes) {
    if (outcome.result != download::FileResult::NotTried) tried = true;
  }
  // Each file's result beside its name, besides the end message.
  if (tried) {
    download::RecordOutcomes(objects_->downloadList_, outcomes);
    objects_->browser_.ShowList();
  }
  CloseProgress();
  return tried;
}

void Application::DescribeSelected() {
  CommandScope command(*this);
  if (command.refused()) return;
  objects_->browser_.FetchSelectedDescription();
  CloseProgress();
}

void Application::AddSelected() {
  CommandScope command(*this);
  if (command.refused()) return;
  objects_->browser_.AddToList();
  objects_->browser_.ShowList();
}

void Application::ClearDownloadList() {
  CommandScope command(*this);
  if (command.refused()) return;
  objects_->browser_.ClearList();
  objects_->browser_.ShowList();
}

Outcome Application::CompleteDisplayedFolder() {
  // Opens no scope here, because CompleteFolder() opens its own and a second one would be nested
  // in the first.
  return CompleteFolder(objects_->browser_.DisplayedFolderId);
}

void Application::SelectionChanged() {
  CommandScope command(*this);
  if (!command.refused()) objects_->browser_.SelectionChanged();
}

void Application::PathSelected() {
  CommandScope command(*this);
  if (command.refused()) return;
  objects_->browser_.PathSelected();
  // A folder fetched on the way showed the progress window.
  CloseProgress();
}

void Application::SortOrderSelected() {
  CommandScope command(*this);
  if (!command.refused()) objects_->browser_.SortBoxChanged();
}

// Without a dialog to ask, the port and prefix come from the settings file, and 0 is returned as
// the result. application is null until the Application's constructor has finished.
int NoDialogs::MinitelSettings() {
  if (application != nullptr) application->UsePortOfSettingsFile();
  return 0;
}

}  // namespace talvoret::app
