// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's objects, one of each, made and wired together: settings,
// clock, serial port, transfer protocol, catalogue, lists, connection,
// program groups and download jobs. Front ends build one Application, hand
// it their user interface and dialogs, and call its commands.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/door.h"
#include "app/failure.h"
#include "platform/environment.h"
#include "platform/menu_locations.h"

// Interfaces a front end implements or hands over; their definitions stay
// behind the door.
namespace talvoret::platform {
class Clock;
class DialogControls;
class SerialDeviceFactory;
class UserInteraction;
}  // namespace talvoret::platform
namespace talvoret::shell {
class ShellDialogs;
}  // namespace talvoret::shell
namespace talvoret::link {
class ConnectionDialogs;
}  // namespace talvoret::link
namespace talvoret::dialogs {
struct SettingsParts;
}  // namespace talvoret::dialogs

namespace talvoret::app {

// Called once at a program's start: a write past the file-size limit is a
// failed write, told as such.
void TreatFileSizeLimitAsWriteFailure();

// The desktop's windows that the start-up opens.
class DesktopWindows {
 public:
  virtual ~DesktopWindows() = default;
  // The about box (dialog 20), modeless, shown while the start-up waits.
  virtual void ShowAboutBox() = 0;
  virtual void CloseAboutBox() = 0;
  // The main window (dialog 1).
  virtual void CreateMainWindow() = 0;
};

class NoDialogs;

// What the front end supplies besides the user interface.
struct FrontEnd {
  platform::UserInteraction& ui;
  // Modem settings (dialog 2) and the service directory (dialog 7).
  shell::ShellDialogs& dialogs;
  // The first-run and "M&odem..." dialogs (8, 9, 2).
  link::ConnectionDialogs& connectionDialogs;
  // About box and main window; none for a front end without windows.
  DesktopWindows* desktop = nullptr;
  // Runs the first-run configuration when no link is configured; false: it
  // is not run (Type stays 0).
  bool configureAtFirstRun = true;
  // The controls of the main window (dialog 1) when they exist before the
  // application (else see AttachMainWindow); none: the application keeps
  // them in memory (a front end without that window).
  platform::DialogControls* mainWindow = nullptr;
};

struct Options {
  // What the program's entry read of its process (Environment::FromProcess);
  // the defaults below come from it.
  platform::Environment environment;
  // Holds TALVORET.SRV and TALVORET.MOD; relative directory settings resolve
  // against it. Empty: the working directory.
  std::string dataDirectory;
  // The settings file; empty: SettingsPath(environment).
  std::string settingsPath;
  // Null: the real ones.
  platform::Clock* clock = nullptr;
  platform::SerialDeviceFactory* devices = nullptr;
  // Empty: DefaultSecretKeyPath(environment).
  std::string secretKeyPath;
  // Program group locations; empty: MenuLocationsFor(environment).
  std::optional<platform::MenuLocations> menuLocations;
  // Wait of the about box; false for front ends that show none.
  bool waitForAboutBox = true;
};

// What a command did. Refused: another command was still running; a click
// served by the event processing of a long command is refused, never run
// inside it.
enum class Outcome {
  Done,
  Failed,    // not connected, or the call failed (the reason has been shown)
  Declined,  // the user answered no
  Refused,
};

// The identification of the terminal on the configured port.
enum class Identification {
  Identified,   // Type and model set
  Failed,       // the port did not open, or the setup was given up
  NoTerminal,   // no terminal answered
  Refused,
};

// Choosing the service whose bank is opened.
enum class ServiceChoice {
  Chosen,
  Cancelled,  // the service directory was closed without a choice
  Unknown,    // the service directory has no service of that name
  Refused,
};

class Application final {
 public:
  Application(FrontEnd frontEnd, Options options);
  // A front end without windows (the command-line client): no desktop, no
  // first-run configuration, and the start-up's service and modem choices
  // answered as app/no_dialogs.h tells.
  Application(platform::UserInteraction& ui, Options options);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Every command below waits inside itself for the line, the clock and the
  // user. While one runs, the others are refused: those returning a code
  // return Refused (nullopt, false, -1 for Shutdown), the others do nothing.

  // The start-up sequence up to the root folder.
  void Startup();
  // Hangs up, saves the bank and lists, writes the settings (unless
  // `writeSettings` is false: a run that changed none). Settings changed for
  // the run only are restored first. 0, or -1 when the settings file could
  // not be written (reason in `error`).
  int Shutdown(std::string* error = nullptr, bool writeSettings = true);

  // For this run only (the settings file keeps its own values): the service
  // of that name (Chosen, or Unknown when the directory has none), and the
  // reception directory, an absolute path.
  ServiceChoice UseServiceForRun(const std::string& name);
  void UseReceptionDirectoryForRun(std::string directory);
  // The run creates or changes a service: a missing service directory is
  // not reported (before Startup).
  void ExpectNewServiceDirectory();
  // Whether received files are checked against the service's digests, for
  // this run only (the Verifier setting otherwise).
  void VerifyDownloadsForRun(bool verify);
  // For this run only: no unpacking of received archives, no menu entries.
  void SkipPostProcessingForRun(bool unpack, bool menu);
  // The desktop menu entries this run added (the programs' paths).
  const std::vector<std::string>& MenuEntriesAdded() const;

  // Ends at once (a signal, Ctrl-C pressed again): what was received is
  // written to the partial file, the line is hung up and released. The path
  // and size of the partial file, when a file was being received.
  struct PartialFile {
    std::string path;
    int64_t size = 0;
  };
  std::optional<PartialFile> StopNow();

  // The connection commands of the main window. Done: connected.
  Outcome ConnectSession();
  // A service of the directory is chosen (settings or --service): without
  // one there is no bank to browse and nothing to call.
  bool ServiceChosen();
  // Why the last connection attempt failed (None after a success).
  Failure connectFailure() const;
  void DisconnectSession();
  bool Connected() const;

  // "&Mettre à jour...": asks first; Declined, or Failed when not connected.
  Outcome UpdateBank();
  // "Com&pléter le dossier" on a folder; Failed when not connected.
  Outcome CompleteFolder(uint32_t id);

  // The command-line road, each naming entries the way a user types them.
  // The entry a path from the root (or #ID) names; online: the folders on
  // the way are fetched when needed (a command: Unknown when refused).
  PathLookup FindEntry(const std::string& path, bool online);
  std::optional<EntryView> Entry(uint32_t id);
  // The entries of a folder in the browser's order (the settings' order
  // unless one is given); online: fetched first when not current. Nothing
  // when `id` is not a folder, or when refused. `cut` tells that the fetch
  // failed: the entries are what the bank holds.
  std::optional<std::vector<EntryView>> ListFolder(uint32_t id, std::optional<SortOrder> order,
                                                   bool online, bool* cut = nullptr);
  // The same entries handed to `visit` one at a time, none of them kept (a
  // folder may hold a million); false as ListFolder's nothing.
  bool VisitFolder(uint32_t id, std::optional<SortOrder> order, bool online,
                   const std::function<void(const EntryView&)>& visit, bool* cut = nullptr);
  // The description of an entry, UTF-8, fetched when connected.
  std::optional<std::string> Describe(uint32_t id);
  // The files `ids` name received into the reception directory, all the
  // front ends' one road: one outcome per file (an id asked twice is
  // received once); `mayCall` is asked before the call. Nothing: refused.
  std::optional<std::vector<ReceivedFile>> ReceiveEntries(const std::vector<uint32_t>& ids,
                                                          ResumePolicy policy,
                                                          std::function<bool()> mayCall = {});
  BankView BankState();
  BankCounts CountBank();
  // The line of the settings: whether one is configured, and its terminal
  // or modem's name (UTF-8) and Comm/Type.
  struct LineView {
    bool configured = false;
    int16_t type = 0;
    std::string model;
  };
  LineView Line() const;
  // Whether the serial line is open (a connection attempt has ended once it
  // is closed again).
  bool LineOpen() const;
  // The serial device for this run (--device), instead of the port's.
  void UseDeviceForRun(const std::string& device);
  const std::string& SettingsFilePath() const;
  const std::string& DataDirectoryPath() const;

  // The service directory (read first when the start-up has not), and a
  // service created or changed by name.
  ServiceDirectoryView Services();
  ServiceEdit SetService(const std::string& name, const ServiceChanges& changes);
  ModemListView Modems();
  // "&Sauvegarder": the bank to its file. False when it could not be saved.
  bool SaveBank();
  // The rows of the main window's list 105 (an up row has kUpRow's id),
  // and a folder shown there as a double click on it shows it.
  static constexpr uint32_t kUpRow = 0xFFFFFFFF;
  std::vector<EntryView> WindowRows() const;
  void ShowFolderInWindow(uint32_t id);
  // What the window draws for row `row` of the main window's list 105.
  RowLook MainWindowRow(int row) const;

  // The main window's commands (dialog 1), each as its control does; the
  // window draws list 105 from MainWindowRow.
  // "&Connexion" / "Dé&connexion" (101): connects and shows the top folder,
  // then the start folder; or disconnects.
  void ConnectCommand();
  // "&Recevoir" (106) and a double click in list 105: opens a folder row,
  // downloads a file row. The job's result, or download::kJobSkipped;
  // nullopt: refused.
  std::optional<int16_t> ReceiveSelected();
  // "Recevoir la &liste" (110). False when nothing was tried.
  bool ReceiveList();
  // "&Descriptif" (103).
  void DescribeSelected();
  // "&Ajouter" (100) and "&Vider la liste" (111).
  void AddSelected();
  void ClearDownloadList();
  // "Com&pléter le dossier" (140) on the folder shown.
  Outcome CompleteDisplayedFolder();
  // Notifications: a selection in list 105, in the path box 102 (which may
  // fetch the folder it leads to), in the sort box 141.
  void SelectionChanged();
  void PathSelected();
  void SortOrderSelected();

  // The identification and configuration of the line ("M&odem...").
  Outcome ConfigureConnection();
  // The identification of the terminal on the configured port, for a front
  // end without the dialogs. A failure changes no setting.
  Identification IdentifyTerminal();
  // The port and prefix of the settings file, for a first run (which has
  // not read them) that identifies the terminal without the port dialog.
  void UsePortOfSettingsFile();

  // Opens the bank of the service named Nom, or lets the user choose one.
  ServiceChoice SelectService();
  // "S&ervice..." (151): the service directory, then the chosen service's
  // bank, then the root of the catalogue.
  ServiceChoice ChooseService();
  // The main window's controls once the window exists (it is made during
  // Startup): the browsing and the commands draw into them from then on.
  void AttachMainWindow(platform::DialogControls& controls);

  // What the settings dialogs read and change: the settings, the two lists,
  // the serial port's list of ports and the directory normalisation of the
  // start-up.
  dialogs::SettingsParts SettingsDialogParts();

  // Whether one of the commands above is running.
  bool CommandRunning() const;
  // The connection window's Annuler: the call being made gives up.
  void CancelConnection();
  // The progress window's Annuler: the running transfer is interrupted (the
  // user is asked first once a file stream has begun).
  void CancelTransfer();


 private:
  // The objects behind the door (app/application_objects.h), lent to the
  // tests and the benchmarks alone (app/application_insides.h).
  struct Objects;
  friend class ApplicationInsides;
  explicit Application(std::unique_ptr<NoDialogs> dialogs, platform::UserInteraction& ui,
                       Options options);
  class Adapters;
  class CommandScope;
  int16_t Connect();
  void Disconnect();
  // After a command: a line whose far end hung up ends the connection.
  void NoticeLostLine();
  int16_t Configure();
  // The end of an update or a completion: the bank is saved at once, so that
  // a bank that cannot be written is told now, and "La mise à jour est
  // terminée" is said only when every fetch and the save went through.
  // Done, or Failed with the reason shown.
  Outcome EndOfUpdate();
  // Sets what a folder's view says of the entries the bank holds of it.
  void MarkIncomplete(EntryView& view);
  void RefreshCurrentService();
  void CloseProgress();
  void RecordBankOfService();

  // The dialogs of a front end without windows; before the objects, which
  // use them.
  std::unique_ptr<NoDialogs> ownDialogs_;
  std::unique_ptr<Objects> objects_;
};

}  // namespace talvoret::app
