// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/application.h"

#include <filesystem>
#include <utility>

#include "app/catalogue_paths.h"
#include "app/main_window_ids.h"
#include "app/no_dialogs.h"
#include "platform/display_text.h"
#include "platform/profile_file.h"
#include "platform/real_serial.h"
#include "shell/settings_file.h"

namespace talvoret::app {
namespace {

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

std::unique_ptr<platform::Clock> MaybeClock(platform::Clock* given) {
  if (given != nullptr) return nullptr;
  return std::make_unique<platform::RealClock>();
}

std::unique_ptr<platform::SerialDeviceFactory> MaybeDevices(platform::SerialDeviceFactory* given) {
  if (given != nullptr) return nullptr;
  return std::make_unique<platform::RealSerialFactory>();
}

std::string DataDirectory(const Options& options) {
  if (!options.dataDirectory.empty()) return options.dataDirectory;
  return shell::PathContext::From(options.environment).currentDirectory;
}

// The start-up's windows: the front end's, or none.
class StartupWindows final : public shell::ShellDesktop {
 public:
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
  explicit Adapters(Application& app) : windows(app.frontEnd_.desktop), app_(app) {}

  // SessionControl and BrowseSession: the jobs and the browsing connect and
  // disconnect inside their command.
  bool Connected() override { return app_.Connected(); }
  int16_t ConnectSession() override { return app_.Connect(); }
  void DisconnectSession() override { app_.Disconnect(); }

  // EntryNames
  bool GetEntryName(uint32_t id, std::array<char, 8>& name, std::array<char, 3>& ext) override {
    uint8_t kind = 0;
    return app_.bank_.GetEntryName(id, name, ext, kind) == 0;
  }

  // PostProcessor
  int16_t PostProcessReceivedFile(const std::string& path, std::string_view name,
                                  std::string_view ext) override {
    download::PostProcessOptions options;
    options.ui = &app_.frontEnd_.ui;
    return download::PostProcessReceivedFile(app_.programs_, app_.settings_, path, name, ext,
                                             options);
  }

  // ShellCatalogue
  void InitBank() override { app_.bank_.InitBank(); }
  void OpenBank(const std::string& bankName) override { app_.bank_.OpenBank(bankName); }
  int16_t SaveBank() override { return app_.bank_.SaveBank(); }
  void ShowFolder(uint32_t id) override { app_.browser_.ShowFolder(id); }

  // ShellLists and ConfigurationLists
  void LoadServiceDirectory() override { app_.services_.LoadServiceDirectory(); }
  void LoadModemList() override { app_.modems_.LoadModemList(); }
  int FindModem(const std::string& name) override { return app_.modems_.FindModem(name); }
  void SelectModem(int index) override { app_.current_.modem = app_.modems_.ModemAt(index); }
  const config::ModemRecord* ModemAt(int index) override { return app_.modems_.ModemAt(index); }
  bool FindServiceBank(const std::string& name, std::string* bankName) override {
    const config::ServiceRecord* service = app_.services_.FindService(name);
    app_.current_.service = service;
    if (service == nullptr) return false;
    *bankName = service->bankName;
    return true;
  }
  void SaveModemList() override { app_.modems_.SaveModemList(); }
  void SaveServiceDirectory() override { app_.services_.SaveServiceDirectory(); }

  // ShellConnection
  int16_t ConfigureConnection() override {
    if (!app_.frontEnd_.configureAtFirstRun) return -1;
    // Inside the start-up, which is the running command.
    return app_.Configure();
  }

  // ShellProgramGroups
  void ConnectProgramManager() override { download::ConnectProgramManager(app_.programs_); }
  void DisconnectProgramManager() override { download::DisconnectProgramManager(app_.programs_); }

  StartupWindows windows;

 private:
  Application& app_;
};

Application::Application(FrontEnd frontEnd, Options options)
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
      stats_(frontEnd_.ui, clock_, settings_),
      files_(frontEnd_.ui),
      bank_(files_, settings_, stats_.AbortFlag),
      loop_(port_, profile_, stats_, files_),
      modems_(frontEnd_.ui, dataDirectory_),
      services_(frontEnd_.ui, secrets_, dataDirectory_),
      connection_(port_, settings_, current_, profile_, flags_),
      programs_(options.menuLocations ? options.menuLocations
                                      : platform::MenuLocationsFor(options.environment)),
      listClearing_(downloadList_),
      wiring_(bank_, loop_, [this] { return Connected(); }, &listClearing_),
      adapters_(std::make_unique<Adapters>(*this)),
      mainWindow_(frontEnd_.mainWindow != nullptr ? frontEnd_.mainWindow : &ownMainWindow_),
      browser_(app::BrowserParts{bank_, downloadList_, *mainWindow_, frontEnd_.ui, settings_,
                                  *adapters_}),
      jobs_(download::DownloadParts{frontEnd_.ui,
                                    settings_,
                                    loop_,
                                    download::TransferFlags{stats_.AbortFlag, stats_.ResumeBase},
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

Application::~Application() = default;

// Marks a command as running for its lifetime; `refused` when another one
// already runs.
class Application::CommandScope {
 public:
  explicit CommandScope(Application& app) : app_(app), refused_(app.commandRunning_) {
    app_.commandRunning_ = true;
  }
  ~CommandScope() {
    if (refused_) return;
    app_.NoticeLostLine();
    app_.commandRunning_ = false;
  }
  CommandScope(const CommandScope&) = delete;
  CommandScope& operator=(const CommandScope&) = delete;
  bool refused() const { return refused_; }

 private:
  Application& app_;
  const bool refused_;
};

void Application::Startup() {
  CommandScope command(*this);
  if (command.refused()) return;
  shell_.Startup();
}

int Application::Shutdown(std::string* error, bool writeSettings) {
  CommandScope command(*this);
  if (command.refused()) {
    if (error != nullptr) *error = "another command is still running";
    return -1;
  }
  if (nomOfFile_) settings_.Nom = *nomOfFile_;
  if (rcvdirOfFile_) settings_.Rcvdir = *rcvdirOfFile_;
  if (verifierOfFile_) settings_.Verifier = *verifierOfFile_;
  if (decompOfFile_) settings_.Decomp = *decompOfFile_;
  if (addGroupOfFile_) settings_.AddGroup = *addGroupOfFile_;
  return shell_.Shutdown(error, writeSettings);
}

ServiceChoice Application::UseServiceForRun(const std::string& name) {
  if (!nomOfFile_) nomOfFile_ = settings_.Nom;
  settings_.Nom = name;
  std::string bankName;
  if (!adapters_->FindServiceBank(name, &bankName)) return ServiceChoice::Unknown;
  bank_.OpenBank(bankName);
  return ServiceChoice::Chosen;
}

void Application::VerifyDownloadsForRun(bool verify) {
  if (!verifierOfFile_) verifierOfFile_ = settings_.Verifier;
  settings_.Verifier = verify ? 1 : 0;
}

void Application::UseReceptionDirectoryForRun(std::string directory) {
  if (!rcvdirOfFile_) rcvdirOfFile_ = settings_.Rcvdir;
  if (!directory.empty() && directory.back() != '/') directory += '/';
  settings_.Rcvdir = std::move(directory);
}

void Application::SkipPostProcessingForRun(bool unpack, bool menu) {
  if (unpack) {
    if (!decompOfFile_) decompOfFile_ = settings_.Decomp;
    settings_.Decomp = 0;
  }
  if (menu) {
    if (!addGroupOfFile_) addGroupOfFile_ = settings_.AddGroup;
    settings_.AddGroup = 0;
    // An unpacked archive's programs go to the menu too: no group at all.
    programs_.Disconnect();
  }
}

std::optional<Application::PartialFile> Application::StopNow() {
  std::optional<PartialFile> partial;
  const bool receiving = files_.OutputHandleOpen() || files_.PendingCount() > 0;
  const std::string path = files_.OutputPath();
  files_.CloseOutputFile();
  connection_.HangUp();
  port_.ClosePort();
  flags_.ConnectedFlag = 0;
  std::error_code ec;
  if (receiving && !path.empty()) {
    const uintmax_t size = std::filesystem::file_size(path, ec);
    partial = PartialFile{path, ec ? 0 : static_cast<int64_t>(size)};
  }
  return partial;
}

Identification Application::IdentifyTerminal() {
  CommandScope command(*this);
  if (command.refused()) return Identification::Refused;
  const shell::Settings before = settings_;
  link::ConnectionSetup setup(port_, settings_, frontEnd_.connectionDialogs, *adapters_, current_);
  Identification result = setup.ConfigureConnection() == 0 ? Identification::Identified
                                                           : Identification::Failed;
  if (result == Identification::Identified && !setup.terminalAnswered()) {
    result = Identification::NoTerminal;
  }
  if (result != Identification::Identified) {
    settings_.Type = before.Type;
    settings_.Modem = before.Modem;
    settings_.Port = before.Port;
    settings_.Prefix = before.Prefix;
  }
  return result;
}

void Application::UsePortOfSettingsFile() {
  platform::ProfileFile file;
  file.Load(SettingsFilePath());
  shell::Settings fromFile;
  shell::ReadLineKeys(file, fromFile);
  settings_.Port = fromFile.Port;
  settings_.Prefix = fromFile.Prefix;
}

void Application::RecordBankOfService() {
  // A record made by the service editor has no bank name: the identification
  // names it, so that the next start opens that bank without a call.
  if (bank_.BankId.empty() || settings_.Nom.empty()) return;
  // The name the file was given, not the server's raw one: a later start
  // opens that same file.
  const std::string bankName = bank_.BankBaseName();
  if (bankName.empty()) return;
  services_.RecordBankName(settings_.Nom, bankName);
  RefreshCurrentService();
}

bool Application::ServiceChosen() {
  if (!services_.loaded()) services_.LoadServiceDirectory();
  RefreshCurrentService();
  return current_.service != nullptr;
}

void Application::RefreshCurrentService() {
  current_.service = services_.FindService(settings_.Nom);
}

Outcome Application::ConfigureConnection() {
  CommandScope command(*this);
  if (command.refused()) return Outcome::Refused;
  return Configure() == 0 ? Outcome::Done : Outcome::Failed;
}

int16_t Application::Configure() {
  link::ConnectionSetup setup(port_, settings_, frontEnd_.connectionDialogs, *adapters_, current_);
  return static_cast<int16_t>(setup.ConfigureConnection());
}

namespace {

ServiceChoice ChoiceOf(int16_t shellResult) {
  return shellResult == shell::kServiceNotChosen ? ServiceChoice::Cancelled : ServiceChoice::Chosen;
}

}  // namespace

ServiceChoice Application::SelectService() {
  CommandScope command(*this);
  if (command.refused()) return ServiceChoice::Refused;
  return ChoiceOf(shell_.SelectService());
}

ServiceChoice Application::ChooseService() {
  CommandScope command(*this);
  if (command.refused()) return ServiceChoice::Refused;
  const ServiceChoice result = ChoiceOf(shell_.ChooseService());
  browser_.ShowFolder(0);
  return result;
}

void Application::AttachMainWindow(platform::DialogControls& controls) {
  mainWindow_ = &controls;
  browser_.AttachControls(controls);
  browser_.InitWindow();
  browser_.FillFileList();
}

shell::PathContext Application::Paths() const {
  return shell::PathContext{dataDirectory_, homeDirectory_};
}

dialogs::SettingsParts Application::SettingsDialogParts() {
  return dialogs::SettingsParts{
      settings_,
      modems_,
      services_,
      [this](platform::DialogControls& controls, int id, int currentPort) {
        const link::SerialPort::PortChoice ports = port_.AvailablePorts(currentPort);
        dialogs::FillPortList(controls, id, ports.names, ports.selection);
      },
      [this](std::string& directory) { shell::NormalizeDirectory(directory, Paths()); },
      {}};
}

void Application::CancelConnection() {
  if (commandRunning_) flags_.ConnectCancelFlag = 1;
}

void Application::CancelTransfer() {
  // Left set between commands, the flag would stop the next transfer at once.
  if (commandRunning_) stats_.CancelFlag = 1;
}

Outcome Application::ConnectSession() {
  CommandScope command(*this);
  if (command.refused()) return Outcome::Refused;
  return Connect() == 0 ? Outcome::Done : Outcome::Failed;
}

int16_t Application::Connect() {
  platform::UserInteraction& ui = frontEnd_.ui;
  if (ui.ConnectionWindowOpen()) return -1;
  ui.ShowMainWindow(false);
  flags_.ConnectCancelFlag = 0;
  ui.OpenConnectionWindow();
  ui.SetConnectionStatus("");
  RefreshCurrentService();
  const int result = connection_.ConnectToService();
  connectFailure_ = FailureOf(connection_.lastFailure());
  if (ui.ConnectionWindowOpen()) ui.CloseConnectionWindow();
  if (result != 0) {
    ui.ShowMainWindow(true);
    return -1;
  }
  flags_.ConnectedFlag = 1;
  browser_.ShowConnection(true);
  loop_.OpenTransferWindow();
  // Learnt again from this call's identification.
  bank_.ServerOffersDigest = false;
  loop_.StartSession();
  RecordBankOfService();
  return 0;
}

void Application::DisconnectSession() {
  CommandScope command(*this);
  if (command.refused()) return;
  Disconnect();
}

void Application::Disconnect() {
  loop_.SendRequest(protocol::RequestLeave, 0, "");
  connection_.HangUp();
  flags_.ConnectedFlag = 0;
  browser_.ShowConnection(false);
  browser_.ShowSelection();
}

void Application::NoticeLostLine() {
  if (!Connected() || !port_.LineLost()) return;
  // The port is closed (its lock goes with it) and the window shows how to
  // call again; the leave request has no line left to go on.
  Disconnect();
  frontEnd_.ui.ShowMessage({"La ligne a été coupée: la connexion avec le service est perdue.",
                            "Talvoret", platform::Icon::Exclamation, platform::Buttons::Ok,
                            platform::Owner::MainWindow});
}

void Application::CloseProgress() {
  frontEnd_.ui.CloseProgressWindow();
  frontEnd_.ui.ShowMainWindow(true);
}

Outcome Application::EndOfUpdate() {
  platform::UserInteraction& ui = frontEnd_.ui;
  const bool fetched = stats_.AbortFlag == 0;
  // The save shows its own failure (or it was said when the bank was read).
  const bool saved = bank_.SaveBank() == 0;
  if (settings_.MajBip) ui.Beep(kAsteriskBeep);
  if (settings_.MajDeco) Disconnect();
  if (!fetched) {
    ui.ShowMessage({"La mise à jour n'a pas pu être terminée: la banque garde ce qui a été reçu",
                    "Talvoret", platform::Icon::Exclamation, platform::Buttons::Ok,
                    platform::Owner::MainWindow});
  } else if (!saved) {
    ui.ShowMessage({"La mise à jour n'a pas pu être enregistrée dans la banque", "Talvoret",
                    platform::Icon::Exclamation, platform::Buttons::Ok,
                    platform::Owner::MainWindow});
  } else if (settings_.MajMsg) {
    ui.ShowMessage({"La mise à jour est terminée", "Talvoret", platform::Icon::Information,
                    platform::Buttons::Ok, platform::Owner::MainWindow});
  }
  browser_.RefreshRows();
  CloseProgress();
  // A completion cut short leaves the bank as far as it got.
  return fetched && saved ? Outcome::Done : Outcome::Failed;
}

Outcome Application::UpdateBank() {
  CommandScope command(*this);
  if (command.refused()) return Outcome::Refused;
  const platform::Answer answer = frontEnd_.ui.ShowMessage(
      {"Compléter la banque peut prendre beaucoup de temps. Voulez-vous effectuer cette "
       "opération maintenant?",
       "Talvoret", platform::Icon::Question, platform::Buttons::YesNo,
       platform::Owner::MainWindow});
  if (answer == platform::Answer::No) return Outcome::Declined;
  if (!Connected()) Connect();
  if (!Connected()) return Outcome::Failed;
  bank_.CompleteBank(bank::kCompleteSubtree);
  return EndOfUpdate();
}

Outcome Application::CompleteFolder(uint32_t id) {
  CommandScope command(*this);
  if (command.refused()) return Outcome::Refused;
  if (!Connected()) Connect();
  if (!Connected()) return Outcome::Failed;
  bank_.CompleteFolderById(id);
  return EndOfUpdate();
}

std::optional<uint32_t> Application::OpenFolder(uint32_t id) {
  CommandScope command(*this);
  if (command.refused()) return std::nullopt;
  return bank_.OpenFolder(id);
}

std::optional<std::string> Application::GetDescription(uint32_t id) {
  CommandScope command(*this);
  if (command.refused()) return std::nullopt;
  return bank_.GetDescription(id);
}

std::optional<int16_t> Application::DownloadSelected(
    const bank::FolderRow& row, const std::function<void(uint32_t)>& openFolder) {
  CommandScope command(*this);
  if (command.refused()) return std::nullopt;
  return jobs_.DownloadSelected(row, openFolder);
}

bool Application::DownloadWholeList() {
  CommandScope command(*this);
  if (command.refused()) return false;
  return jobs_.DownloadWholeList(downloadList_);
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
  for (const bank::BankEntry* c = entry.firstChild; c != nullptr; c = c->nextSibling) {
    ++view.heldEntries;
  }
}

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
  if (!online) return FindEntryByPath(bank_, path, false, stats_.AbortFlag);
  CommandScope command(*this);
  if (command.refused()) return {};
  const PathLookup found = FindEntryByPath(bank_, path, true, stats_.AbortFlag);
  CloseProgress();
  return found;
}

std::optional<EntryView> Application::Entry(uint32_t id) {
  const bank::BankEntry* entry = bank_.FindEntry(id);
  if (entry == nullptr) return std::nullopt;
  EntryView view = ViewOf(entry->id, entry->name, entry->ext, entry->kind,
                          static_cast<uint32_t>(entry->size), entry->date);
  MarkIncomplete(view);
  return view;
}

void Application::MarkIncomplete(EntryView& view) {
  if (const bank::BankEntry* entry = bank_.FindEntry(view.id)) MarkHeld(view, *entry);
}

std::optional<std::vector<EntryView>> Application::ListFolder(uint32_t id,
                                                              std::optional<SortOrder> order,
                                                              bool online, bool* cut) {
  std::vector<EntryView> views;
  if (!VisitFolder(id, order, online, [&](const EntryView& view) { views.push_back(view); }, cut)) {
    return std::nullopt;
  }
  return views;
}

bool Application::VisitFolder(uint32_t id, std::optional<SortOrder> order, bool online,
                              const std::function<void(const EntryView&)>& visit, bool* cut) {
  CommandScope command(*this);
  if (command.refused()) return false;
  if (cut != nullptr) *cut = false;
  bank::BankEntry* entry = bank_.FindEntry(id);
  if (entry == nullptr || (id != 0 && (entry->kind & bank::KindFolder) == 0)) return false;
  if (online) {
    bank_.OpenFolder(id);
    if (cut != nullptr) *cut = stats_.AbortFlag != 0;
    entry = bank_.FindEntry(id);
    CloseProgress();
  }
  if (entry == nullptr) return true;
  const uint8_t sort = order ? static_cast<uint8_t>(*order) : settings_.Tri;
  for (const bank::BankEntry* child : SortedEntries(*entry, sort)) {
    EntryView view = ViewOf(child->id, child->name, child->ext, child->kind, child->size, child->date);
    MarkHeld(view, *child);
    visit(view);
  }
  return true;
}

std::optional<std::string> Application::Describe(uint32_t id) {
  std::optional<std::string> description = GetDescription(id);
  CloseProgress();
  if (!description) return std::nullopt;
  return platform::OemToUtf8(*description);
}

std::optional<std::vector<ReceivedFile>> Application::ReceiveEntries(
    const std::vector<uint32_t>& ids, ResumePolicy policy, std::function<bool()> mayCall) {
  CommandScope command(*this);
  if (command.refused()) return std::nullopt;
  download::ReceiveRequest request;
  request.policy = PolicyOf(policy);
  request.mayCall = std::move(mayCall);
  std::vector<ReceivedFile> refused;
  for (uint32_t id : ids) {
    const bank::BankEntry* entry = bank_.FindEntry(id);
    if (entry != nullptr && id != 0 && (entry->kind & bank::KindFolder) == 0) {
      request.rows.push_back(RowOf(*entry));
    }
  }
  std::vector<ReceivedFile> files = ReceivedFiles(jobs_.ReceiveFiles(request));
  CloseProgress();
  return files;
}

BankView Application::BankState() {
  BankView view;
  view.bankId = platform::OemToUtf8(bank_.BankId);
  view.fileName = platform::OemToUtf8(bank_.BankFileName());
  view.bankStamp = bank_.BankStamp;
  view.serverBankStamp = bank_.ServerBankStamp;
  view.serverNewsStamp = bank_.ServerNewsStamp;
  view.topFolderId = bank_.TopFolderId;
  view.startFolderId = bank_.StartFolderId;
  view.saveAllowed = !bank_.BankSaveDisabled;
  view.damaged = bank_.BankDamaged;
  std::vector<const bank::BankEntry*> pending = {bank_.Root().firstChild};
  while (!pending.empty()) {
    const bank::BankEntry* entry = pending.back();
    pending.pop_back();
    for (; entry != nullptr; entry = entry->nextSibling) {
      if ((entry->kind & bank::KindFolder) != 0) {
        ++view.folders;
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
  return LineView{settings_.Type != shell::NotConfigured, settings_.Type,
                  platform::LocalTextToUtf8(settings_.Modem)};
}

bool Application::LineOpen() const { return port_.IsOpen(); }

void Application::UseDeviceForRun(const std::string& device) { settings_.DeviceOverride = device; }

const std::string& Application::SettingsFilePath() const { return shell_.settingsPath(); }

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
  if (!services_.loaded() && settings_.Type == shell::NotConfigured) {
    services_.LoadServiceDirectory();
  }
  ServiceDirectoryView view;
  view.loaded = services_.loaded();
  view.damaged = services_.damaged();
  if (!view.loaded) return view;
  for (const config::ServiceRecord* s = services_.FirstService(); s != nullptr;
       s = services_.NextService()) {
    using platform::LocalTextToUtf8;
    view.services.push_back({LocalTextToUtf8(s->name), KindOf(s->type),
                             LocalTextToUtf8(s->number), LocalTextToUtf8(s->serviceCode),
                             LocalTextToUtf8(s->keyword), LocalTextToUtf8(s->account),
                             LocalTextToUtf8(s->bankName), !s->password.empty(),
                             s->name == settings_.Nom});
  }
  return view;
}

ServiceEdit Application::SetService(const std::string& name, const ServiceChanges& changes) {
  services_.LoadServiceDirectory();
  int position = -1;
  int index = 0;
  for (const config::ServiceRecord* s = services_.FirstService(); s != nullptr;
       s = services_.NextService(), ++index) {
    if (s->name == name) {
      position = index;
      break;
    }
  }
  ChangesEditor editor(name, changes);
  if (services_.EditService(position, editor) != 0) return ServiceEdit::Failed;
  RefreshCurrentService();
  // Saved now, so that a file or a password that cannot be kept fails the
  // command instead of following its success.
  if (!services_.SaveServiceDirectory()) return ServiceEdit::Failed;
  return position < 0 ? ServiceEdit::Created : ServiceEdit::Modified;
}

ModemListView Application::Modems() {
  modems_.LoadModemList();
  ModemListView view;
  view.damaged = modems_.damaged();
  for (const config::ModemRecord* m = modems_.FirstModem(); m != nullptr; m = modems_.NextModem()) {
    using platform::LocalTextToUtf8;
    view.modems.push_back({LocalTextToUtf8(m->name), m->speed, m->minitelCompatible != 0,
                           m->directAccess != 0, LocalTextToUtf8(m->initMinitel),
                           LocalTextToUtf8(m->initDirect), m->name == settings_.Modem});
  }
  return view;
}

std::vector<EntryView> Application::WindowRows() const {
  static_assert(kUpRow == bank::kUpRowId);
  std::vector<EntryView> rows;
  for (int i = 0; i < browser_.rowCount(); ++i) {
    const bank::FolderRow& row = browser_.row(i);
    rows.push_back(ViewOf(row.id, row.name, row.ext, row.kind, row.size, row.date));
  }
  return rows;
}

void Application::ShowFolderInWindow(uint32_t id) {
  CommandScope command(*this);
  if (command.refused()) return;
  browser_.ShowFolder(id);
  CloseProgress();
}

bool Application::SaveBank() {
  CommandScope command(*this);
  if (command.refused()) return false;
  return bank_.SaveBank() == 0;
}

void Application::ConnectCommand() {
  CommandScope command(*this);
  if (command.refused()) return;
  if (Connected()) {
    Disconnect();
  } else if (Connect() == 0) {
    browser_.ShowFolder(bank_.TopFolderId);
    if (bank_.StartFolderId != 0) browser_.ShowFolder(bank_.StartFolderId);
  }
  CloseProgress();
}

std::optional<int16_t> Application::ReceiveSelected() {
  CommandScope command(*this);
  if (command.refused()) return std::nullopt;
  int16_t result = download::kJobSkipped;
  if (const bank::FolderRow* row = browser_.TakeSelection()) {
    // A copy: opening a folder row lists new rows over it.
    const bank::FolderRow selected = *row;
    if ((selected.kind & bank::KindFolder) != 0) {
      result = jobs_.DownloadSelected(selected, [this](uint32_t id) { browser_.ShowFolder(id); });
    } else {
      download::ReceiveRequest request;
      request.rows = {selected};
      const std::vector<download::FileOutcome> outcomes = jobs_.ReceiveFiles(request);
      if (!outcomes.empty() && outcomes[0].result == download::FileResult::Received) {
        result = receive::TransferCompleted;
      }
    }
  }
  CloseProgress();
  return result;
}

bool Application::ReceiveList() {
  CommandScope command(*this);
  if (command.refused()) return false;
  download::ReceiveRequest request;
  request.asList = true;
  for (const bank::DownloadRow& row : downloadList_.rows()) {
    if (const bank::BankEntry* entry = bank_.FindEntry(row.id)) {
      request.rows.push_back(RowOf(*entry));
    }
  }
  bool tried = false;
  for (const download::FileOutcome& outcome : jobs_.ReceiveFiles(request)) {
    if (outcome.result != download::FileResult::NotTried) tried = true;
  }
  CloseProgress();
  return tried;
}

void Application::DescribeSelected() {
  CommandScope command(*this);
  if (command.refused()) return;
  browser_.FetchSelectedDescription();
  CloseProgress();
}

void Application::AddSelected() {
  CommandScope command(*this);
  if (command.refused()) return;
  browser_.AddToList();
  browser_.ShowList();
}

void Application::ClearDownloadList() {
  CommandScope command(*this);
  if (command.refused()) return;
  browser_.ClearList();
  browser_.ShowList();
}

Outcome Application::CompleteDisplayedFolder() {
  return CompleteFolder(browser_.DisplayedFolderId);
}

void Application::SelectionChanged() {
  CommandScope command(*this);
  if (!command.refused()) browser_.SelectionChanged();
}

void Application::PathSelected() {
  CommandScope command(*this);
  if (command.refused()) return;
  browser_.PathSelected();
  // A folder fetched on the way showed the progress window.
  CloseProgress();
}

void Application::SortOrderSelected() {
  CommandScope command(*this);
  if (!command.refused()) browser_.SortBoxChanged();
}

int NoDialogs::MinitelSettings() {
  if (application != nullptr) application->UsePortOfSettingsFile();
  return 0;
}

}  // namespace talvoret::app
