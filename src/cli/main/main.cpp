// talvoret-cli: the command-line front end. It builds the program's objects,
// runs the start-up sequence, one command, and the shutdown sequence.

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/application.h"
#include "cli/client.h"
#include "cli/terminal_ui.h"
#include "shell/normalize_directory.h"

namespace {

using talvoret::cli::kExitFailure;
using talvoret::cli::kExitOk;
using talvoret::cli::kExitUsage;

// No dialogs here: the start-up's service and modem choices are "cancelled",
// and an identification takes the Minitel branch with the configured port.
class CliDialogs final : public talvoret::shell::ShellDialogs,
                         public talvoret::link::ConnectionDialogs {
 public:
  int ModemSettings(int&) override { return -1; }
  int ServiceDirectory() override { return -1; }
  talvoret::link::Equipment ChooseEquipment() override {
    return talvoret::link::Equipment::Minitel;
  }
  int MinitelSettings() override { return 0; }
};

// Ctrl-C arrives as a readable descriptor, polled by the message pump.
int InterruptDescriptor() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0) return -1;
  return signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

std::string Absolute(const std::string& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.lexically_normal().string();
}

struct Arguments {
  std::string dataDirectory;
  std::string ini;
  std::string device;
  std::string service;
  bool quiet = false;
  bool json = false;

  std::string folder;
  std::string sort;
  bool online = false;
  std::string entry;
  std::vector<std::string> entries;
  bool resume = false;
  bool restart = false;
  std::string outputDirectory;
  std::string serviceName;
  talvoret::cli::ServiceChanges changes;
  std::string type, number, code, keyword, account;
};

}  // namespace

int main(int argc, char** argv) {
  // The only reading of the process's environment; handed down from here.
  const talvoret::platform::Environment environment =
      talvoret::platform::Environment::FromProcess();
  Arguments a;
  CLI::App cli{"Talvoret: téléchargement de fichiers depuis un service Minitel", "talvoret-cli"};
  cli.require_subcommand(1);
  cli.add_option("-C", a.dataDirectory,
                 "Data directory (TALVORET.SRV, TALVORET.MOD, relative bank and reception "
                 "directories)");
  cli.add_option("--ini", a.ini,
                 "Settings file (default $TALVORET_INI, then "
                 "~/.config/talvoret/talvoret.ini)");
  cli.add_option("--device", a.device,
                 "Serial device or tcp:HOST:PORT for this run, instead of the port's mapping");
  cli.add_option("--service", a.service, "Service of the directory to use for this run");
  cli.add_flag("-q,--quiet", a.quiet, "No progress display");
  cli.add_flag("--json", a.json, "Machine-readable output");

  CLI::App* identify = cli.add_subcommand("identify", "Identify the Minitel on the port");
  CLI::App* connect = cli.add_subcommand("connect", "Connect, print the bank state, disconnect");
  CLI::App* ls = cli.add_subcommand("ls", "List a folder of the bank");
  ls->add_option("FOLDER", a.folder, "Path from the root, or #ID");
  ls->add_option("--sort", a.sort, "Sort order")->check(CLI::IsMember({"name", "size", "date"}));
  ls->add_flag("--online", a.online, "Connect and fetch the folder when needed");
  CLI::App* info = cli.add_subcommand("info", "Kind, size, date and description of an entry");
  info->add_option("ENTRY", a.entry, "Path from the root, or #ID")->required();
  CLI::App* get = cli.add_subcommand("get", "Download one file, or several as a list");
  get->add_option("ENTRY", a.entries, "Paths from the root, or #ID")->required();
  auto* resume = get->add_flag("--resume", a.resume, "Resume partial files without asking");
  auto* restart = get->add_flag("--restart", a.restart, "Start partial files again without asking");
  resume->excludes(restart);
  get->add_option("-o", a.outputDirectory, "Reception directory for this run");
  CLI::App* update = cli.add_subcommand("update", "Complete the whole bank, or one folder");
  update->add_option("FOLDER", a.folder, "Path from the root, or #ID");
  CLI::App* services = cli.add_subcommand("services", "List the service directory");
  CLI::App* service = cli.add_subcommand("service", "Edit the service directory");
  service->require_subcommand(1);
  CLI::App* set = service->add_subcommand("set", "Create or edit a service");
  set->add_option("NAME", a.serviceName, "Service name")->required();
  set->add_option("--type", a.type, "Service type")
      ->check(CLI::IsMember({"minitel", "photo", "direct"}));
  set->add_option("--number", a.number, "Number to dial");
  set->add_option("--code", a.code, "Code typed on the service's page");
  set->add_option("--keyword", a.keyword, "Login keyword");
  set->add_option("--account", a.account, "Account");
  set->add_flag("--password-stdin", a.changes.passwordFromStdin,
                "Read the password from standard input");
  CLI::App* modems = cli.add_subcommand("modems", "List the modem list");

  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = cli.exit(e);
    return code == 0 ? kExitOk : kExitUsage;
  }
  if (!set->count("--type")) a.type.clear();
  if (*set) {
    if (set->count("--type")) a.changes.type = a.type;
    if (set->count("--number")) a.changes.number = a.number;
    if (set->count("--code")) a.changes.code = a.code;
    if (set->count("--keyword")) a.changes.keyword = a.keyword;
    if (set->count("--account")) a.changes.account = a.account;
  }

  std::string dataDirectory = Absolute(a.dataDirectory.empty() ? "." : a.dataDirectory);
  std::error_code ec;
  if (!std::filesystem::is_directory(dataDirectory, ec)) {
    std::cerr << "talvoret-cli: le répertoire de données n'existe pas: " << dataDirectory << "\n";
    return kExitUsage;
  }

  talvoret::cli::TerminalOptions terminal;
  terminal.interruptFd = InterruptDescriptor();
  terminal.interactive =
      isatty(STDIN_FILENO) && isatty(STDERR_FILENO) && !a.changes.passwordFromStdin;
  terminal.progressBar = isatty(STDERR_FILENO);
  terminal.quiet = a.quiet;
  if (a.resume) terminal.resumeAnswer = talvoret::platform::Answer::Yes;
  if (a.restart) terminal.resumeAnswer = talvoret::platform::Answer::No;
  talvoret::cli::TerminalUi ui(terminal);

  CliDialogs dialogs;
  talvoret::app::FrontEnd frontEnd{ui, dialogs, dialogs, nullptr, false, {}};
  frontEnd.configureAtFirstRun = false;
  talvoret::app::Options options;
  options.environment = environment;
  options.dataDirectory = dataDirectory;
  options.settingsPath = a.ini.empty() ? std::string() : Absolute(a.ini);
  options.waitForAboutBox = false;
  talvoret::app::Application app(frontEnd, options);
  ui.SetCancelFlags(&app.flags().ConnectCancelFlag, &app.stats().CancelFlag);
  // A connection attempt has ended once its port is closed again.
  ui.SetConnectionOver([&app] { return !app.port().IsOpen(); });

  talvoret::shell::Settings& settings = app.settings();
  settings.DeviceOverride = a.device;
  app.Startup();

  // Overrides for this run only; the settings file keeps its own values.
  const std::string savedNom = settings.Nom;
  const std::string savedRcvdir = settings.Rcvdir;
  talvoret::cli::Client client(app, ui, a.json);
  int status = kExitOk;
  bool run = true;
  if (!a.service.empty()) {
    settings.Nom = a.service;
    if (app.SelectService() != 0) {
      std::cerr << "talvoret-cli: service inconnu dans l'annuaire: " << a.service << "\n";
      status = kExitFailure;
      run = false;
    }
  }
  if (run && !a.outputDirectory.empty()) {
    std::string directory = Absolute(a.outputDirectory);
    talvoret::shell::NormalizeDirectory(directory, talvoret::shell::PathContext::From(environment));
    settings.Rcvdir = directory;
  }

  if (run) {
    if (*identify) {
      status = client.Identify();
    } else if (*connect) {
      status = client.Connect();
    } else if (*ls) {
      std::optional<uint8_t> sort;
      if (a.sort == "name") sort = talvoret::bank::SortByName;
      if (a.sort == "size") sort = talvoret::bank::SortBySize;
      if (a.sort == "date") sort = talvoret::bank::SortByDate;
      status = client.List(a.folder, sort, a.online);
    } else if (*info) {
      status = client.Info(a.entry);
    } else if (*get) {
      status = client.Get(a.entries);
    } else if (*update) {
      status = client.Update(a.folder.empty() ? std::nullopt : std::optional(a.folder));
    } else if (*services) {
      status = client.Services();
    } else if (*set) {
      status = client.ServiceSet(a.serviceName, a.changes);
    } else if (*modems) {
      status = client.Modems();
    }
  }

  settings.Nom = savedNom;
  settings.Rcvdir = savedRcvdir;
  std::string error;
  if (app.Shutdown(&error) != 0) {
    std::cerr << "talvoret-cli: " << error << "\n";
    if (status == kExitOk) status = kExitFailure;
  }
  if (terminal.interruptFd >= 0) close(terminal.interruptFd);
  return status;
}
