// SPDX-License-Identifier: GPL-3.0-or-later
// talvoret-cli: the command-line front end. It builds the program's objects,
// runs the start-up sequence, one command, and the shutdown sequence.

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/data_directory.h"
#include "cli/client.h"
#include "cli/exit_status.h"
#include "platform/french_command_line.h"
#include "cli/terminal_ui.h"

namespace {

using talvoret::cli::kExitConfiguration;
using talvoret::cli::kExitFailure;
using talvoret::cli::kExitOk;
using talvoret::cli::kExitUsage;

// The signals arrive as a readable descriptor, polled by the message pump:
// Ctrl-C is the cancel button, a change of the terminal's size redraws the
// bar, and the others end the program keeping what was received.
int SignalDescriptor() {
  // signalfd only delivers signals that are blocked, so the mask comes first. Unblocked, SIGINT or
  // SIGTERM would end the process by default action before the descriptor could be read. With
  // SIGPIPE blocked, a write to a closed pipe fails with an error, which StandardOutputWritten can
  // then look into. Threads started later inherit this mask.
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGWINCH}) sigaddset(&set, signal);
  if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0) return -1;
  // Non-blocking, so a read with no signal pending returns at once instead of holding up the
  // caller; close-on-exec, so a program executed from here does not inherit the descriptor. A
  // failure gives -1, as above, which main tests for before closing.
  return signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

// Works on the text of the path: nothing has to exist and symbolic links are not resolved. In
// /srv/data, "../in/./x" becomes "/srv/in/x". When the current directory cannot be read, the path
// comes back unchanged. Callers test for an empty string first.
std::string Absolute(const std::string& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.lexically_normal().string();
}

// The parser writes into these fields by reference. Since exactly one command is accepted per run,
// ls and update can share folder. For the global options an empty string means "not given".
struct Arguments {
  std::string dataDirectory;
  std::string ini;
  std::string device;
  std::string service;
  bool quiet = false;
  bool verbose = false;
  bool json = false;

  std::string folder;
  std::string sort;
  bool online = false;
  std::string entry;
  std::vector<std::string> entries;
  bool resume = false;
  bool restart = false;
  bool noVerify = false;
  bool noUnpack = false;
  bool noMenu = false;
  std::string outputDirectory;
  std::string serviceName;
  talvoret::cli::ServiceChanges changes;
  // Held apart from changes because a plain string cannot tell an absent option from one given as
  // empty; main copies each into its optional only when the option was counted.
  std::string type, number, code, keyword, account;
};

// Shown under the general help and under the help of each command, so the exit statuses and global
// options appear in both.
const std::string kFooter =
    std::string("Options globales (avant ou après la commande):\n"
                "  -C DIR            répertoire de données (TALVORET.SRV, TALVORET.MOD, banques et\n"
                "                    réceptions relatives)\n"
                "  --ini FILE        fichier de réglages\n"
                "  --device DEVICE   périphérique série ou tcp:HÔTE:PORT pour cette exécution\n"
                "  --service NAME    service de l'annuaire pour cette exécution\n"
                "  -q, --quiet       pas d'affichage de progression ni des étapes de connexion\n"
                "  -v, --verbose     les événements de la ligne (erreurs de trame corrigées)\n"
                "  --json            sortie lisible par un programme\n"
                "  --version         version du programme\n"
                "\n") +
    talvoret::cli::kExitStatusTable +
    "\n"
    "Documentation: man talvoret-cli, et /usr/share/doc/talvoret/ (README, cli.md,\n"
    "settings.md) dans une installation.";

// The first word that is not an option or an option's value: the command.
std::optional<std::string> CommandWord(int argc, char** argv) {
  // The global options whose value is a separate word; a new one has to be added here too, or its
  // value would be taken for the command. With "-C /data ls", -C and /data are skipped and ls is
  // returned. The "--ini=FILE" form is a single word starting with a dash, so it needs no entry.
  static const std::set<std::string> withValue = {"-C", "--ini", "--device", "--service"};
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    // After "--" the next word counts as the command even when it starts with a dash.
    if (word == "--") return i + 1 < argc ? std::optional<std::string>(argv[i + 1]) : std::nullopt;
    if (withValue.count(word) != 0) {
      ++i;
      continue;
    }
    if (!word.empty() && word[0] == '-') continue;
    return word;
  }
  return std::nullopt;
}

// --ini names a file that can be written where it is.
bool CheckSettingsPath(const std::string& path) {
  namespace fs = std::filesystem;
  // With an error code the tests below return false instead of throwing. A file that does not
  // exist yet passes; only its directory has to be there.
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    std::cerr << "talvoret-cli: --ini nomme un répertoire, pas un fichier: " << path << "\n";
    return false;
  }
  // A bare file name has an empty parent, meaning the current directory, and is accepted.
  const fs::path parent = fs::path(path).parent_path();
  if (!parent.empty() && !fs::is_directory(parent, ec)) {
    std::cerr << "talvoret-cli: le répertoire du fichier de réglages n'existe pas: "
              << parent.string() << "\n";
    return false;
  }
  return true;
}

// Standard output was written whole (a full disk, a closed pipe).
enum class Output { Written, ClosedPipe, Failed };
Output StandardOutputWritten() {
  // The C++ stream is flushed before stdout because it may hand its text to the C buffer, which
  // must then be emptied in turn.
  std::cout.flush();
  // The stream's error state persists, so a write that failed much earlier in the run is still
  // seen here.
  bool ok = static_cast<bool>(std::cout);
  if (std::fflush(stdout) != 0) ok = false;
  // A reader that went away (ls | head -1) is no failure of ours: the
  // program ends as a tool killed by SIGPIPE does, without a word.
  bool closedPipe = false;
  if (!ok) {
    // On a pipe whose reading end is closed, poll reports POLLERR at once, hence the zero timeout.
    // A full disk concerns a regular file, fails the S_ISFIFO test and ends as Failed. This has to
    // happen before the descriptor is closed below.
    struct stat status {};
    pollfd out{STDOUT_FILENO, POLLOUT, 0};
    closedPipe = ::fstat(STDOUT_FILENO, &status) == 0 && S_ISFIFO(status.st_mode) &&
                 ::poll(&out, 1, 0) == 1 && (out.revents & POLLERR) != 0;
  }
  // Some file systems report a failed write only at close. EBADF means standard output was not
  // open at all, which is not counted as a failure by itself. Nothing may be printed there after
  // this call.
  if (::close(STDOUT_FILENO) != 0 && errno != EBADF) ok = false;
  if (ok) return Output::Written;
  return closedPipe ? Output::ClosedPipe : Output::Failed;
}

}  // namespace

int main(int argc, char** argv) {
  talvoret::app::TreatFileSizeLimitAsWriteFailure();
  // The only reading of the process's environment; handed down from here.
  const talvoret::platform::Environment environment =
      talvoret::platform::Environment::FromProcess();
  // Declared before cli, which keeps references to these fields and fills them during parse.
  Arguments a;
  CLI::App cli{"Talvoret: téléchargement de fichiers depuis un service Minitel", "talvoret-cli"};
  talvoret::platform::SpeakFrench(cli);
  // Exactly one command, so the chain of tests that picks the client call below has at most one
  // match.
  cli.require_subcommand(1);
  // Global options may follow the command (talvoret-cli ls --json).
  cli.fallthrough();
  cli.footer(kFooter);
  cli.set_help_flag("-h,--help", "Affiche cette aide");
  cli.set_version_flag("--version", std::string("talvoret-cli ") + TALVORET_VERSION,
                       "Affiche la version du programme");
  cli.add_option("-C", a.dataDirectory,
                 "Répertoire de données (TALVORET.SRV, TALVORET.MOD, répertoires relatifs des "
                 "banques et des réceptions)")
      ->type_name("DIR");
  cli.add_option("--ini", a.ini,
                 "Fichier de réglages (par défaut $TALVORET_INI, puis "
                 "~/.config/talvoret/talvoret.ini)")
      ->type_name("FILE");
  cli.add_option(
         "--device", a.device,
         "Périphérique série ou tcp:HÔTE:PORT pour cette exécution, au lieu de celui du port")
      ->type_name("DEVICE");
  cli.add_option("--service", a.service, "Service de l'annuaire pour cette exécution")
      ->type_name("NAME");
  cli.add_flag("-q,--quiet", a.quiet,
               "Pas d'affichage de progression ni des étapes de la connexion");
  // The exclusion looks --quiet up by name, so that option has to be added before this one. Giving
  // both is a usage error.
  cli.add_flag("-v,--verbose", a.verbose,
               "Affiche les événements de la ligne (chaque erreur de trame corrigée)")
      ->excludes("--quiet");
  cli.add_flag("--json", a.json, "Sortie lisible par un programme (JSON)");

  std::vector<CLI::App*> commands;
  // A subcommand copies its parent's fallthrough setting when it is created, so that setting has
  // to be made on cli before the first call here.
  auto command = [&](CLI::App* parent, const char* name, const char* help) {
    CLI::App* sub = parent->add_subcommand(name, help);
    sub->footer(kFooter);
    sub->group("Commandes");
    commands.push_back(sub);
    return sub;
  };
  CLI::App* identify = command(&cli, "identify", "Identifie le Minitel branché sur le port");
  CLI::App* connect =
      command(&cli, "connect", "Se connecte, affiche l'état de la banque, se déconnecte");
  CLI::App* ls = command(&cli, "ls", "Liste un dossier de la banque");
  ls->add_option("FOLDER", a.folder, "Chemin depuis la racine, ou #ID")->type_name("FOLDER");
  // The check lets through only these three words, so their translation to a SortOrder further
  // down needs no error branch.
  ls->add_option("--sort", a.sort, "Ordre de tri")
      ->check(CLI::IsMember({"name", "size", "date"}))
      ->type_name("ORDER");
  ls->add_flag("--online", a.online, "Se connecte et charge le dossier au besoin");
  CLI::App* info = command(&cli, "info", "Genre, taille, date et descriptif d'une entrée");
  info->add_option("ENTRY", a.entry, "Chemin depuis la racine, ou #ID")
      ->required()
      ->type_name("ENTRY");
  CLI::App* get = command(&cli, "get", "Télécharge un fichier, ou plusieurs en une liste");
  // A vector target accepts several entries, and required() asks for at least one, so Get does not
  // receive an empty list from here.
  get->add_option("ENTRY", a.entries, "Chemins depuis la racine, ou #ID")
      ->required()
      ->type_name("ENTRY");
  auto* resume = get->add_flag("--resume", a.resume, "Reprend les fichiers partiels sans demander");
  auto* restart =
      get->add_flag("--restart", a.restart, "Recommence les fichiers partiels sans demander");
  // The exclusion works both ways, so at most one of the two flags is set when the resume policy
  // is chosen.
  resume->excludes(restart);
  get->add_flag("--no-verify", a.noVerify,
                "Ne vérifie pas les fichiers reçus avec les empreintes du service");
  get->add_flag("--no-unpack", a.noUnpack,
                "Ne décompacte pas les archives reçues (réglage Decomp) pour cette exécution");
  get->add_flag("--no-menu", a.noMenu,
                "N'ajoute rien au menu du bureau (réglage AddGroup) pour cette exécution");
  get->add_option("-o", a.outputDirectory, "Répertoire de réception pour cette exécution")
      ->type_name("DIR");
  CLI::App* update = command(&cli, "update", "Complète toute la banque, ou un dossier");
  update->add_option("FOLDER", a.folder, "Chemin depuis la racine, ou #ID")->type_name("FOLDER");
  CLI::App* services = command(&cli, "services", "Liste l'annuaire des services");
  CLI::App* service = command(&cli, "service", "Modifie l'annuaire des services");
  // "service" alone does nothing and is refused; the code below therefore tests set, not service.
  service->require_subcommand(1);
  CLI::App* set = command(service, "set", "Crée ou modifie un service");
  set->add_option("NAME", a.serviceName, "Nom du service")->required()->type_name("NAME");
  set->add_option("--type", a.type,
                  "Comment le service s'appelle: minitel par un Minitel, une liaison directe "
                  "(Type=64) ou un modem compatible V23; photo par un Minitel Photo (Type=48); "
                  "direct (accès direct) par un modem Hayes qui le permet (Type=80)")
      ->check(CLI::IsMember({"minitel", "photo", "direct"}))
      ->type_name("TYPE");
  set->add_option("--number", a.number, "Numéro à composer")->type_name("NUMBER");
  set->add_option("--code", a.code, "Code tapé sur la page du service")->type_name("CODE");
  set->add_option("--keyword", a.keyword, "Mot-clé de connexion")->type_name("KEYWORD");
  set->add_option("--account", a.account, "Compte")->type_name("ACCOUNT");
  // Goes straight into changes, since for a flag "absent" and "false" mean the same. It also makes
  // the run non-interactive further down, because standard input then carries the password.
  set->add_flag("--password-stdin", a.changes.passwordFromStdin,
                "Lit le mot de passe sur l'entrée standard (demandé sans écho sur un terminal)");
  CLI::App* modems = command(&cli, "modems", "Liste les modems");

  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // The parser's own error may not name the mistyped command, so the word is looked for again in
    // the raw arguments.
    const std::optional<std::string> word = CommandWord(argc, argv);
    std::string known;
    bool isCommand = false;
    // An empty filter returns all the subcommands defined, not just those found on the command
    // line.
    for (CLI::App* sub : cli.get_subcommands({})) {
      known += " " + sub->get_name();
      if (word && sub->check_name(*word)) isCommand = true;
    }
    // --help and --version also arrive as a ParseError, with exit code 0, and must not be turned
    // into an error. When the word is a known command, the fault lies in its options and the
    // parser's message is kept.
    if (e.get_exit_code() != 0 && word && !isCommand) {
      std::cerr << "talvoret-cli: commande inconnue: " << *word << " (commandes:" << known
                << "; talvoret-cli --help)\n";
      return kExitUsage;
    }
    // Prints the help, the version or the error. The library's own non-zero codes are not passed
    // on: a usage error gives kExitUsage.
    const int code = cli.exit(e);
    if (code == 0) {
      // Help text can be cut short like any other output: with its reader gone from the pipe, the
      // status is 128 + 13 = 141.
      const Output written = StandardOutputWritten();
      if (written == Output::Written) return kExitOk;
      if (written == Output::ClosedPipe) return talvoret::cli::kExitSignalBase + SIGPIPE;
      std::cerr << "talvoret-cli: écriture impossible sur la sortie standard\n";
      return kExitFailure;
    }
    return kExitUsage;
  }
  // Only options actually given are copied, so an empty value typed by the user stays distinct
  // from an option left out, which remains nullopt.
  if (*set) {
    if (set->count("--type")) a.changes.type = a.type;
    if (set->count("--number")) a.changes.number = a.number;
    if (set->count("--code")) a.changes.code = a.code;
    if (set->count("--keyword")) a.changes.keyword = a.keyword;
    if (set->count("--account")) a.changes.account = a.account;
  }

  // -C, or the current directory when it holds the lists, or the user's data
  // directory (seeded from an installation's share/talvoret/).
  std::error_code exeError;
  // A link that cannot be read gives an empty string instead of an exception.
  const std::string executable = std::filesystem::read_symlink("/proc/self/exe", exeError).string();
  const std::string dataDirectory =
      talvoret::app::DataDirectoryFor(environment, a.dataDirectory, executable);
  std::error_code ec;
  // Startup has not run yet, so this return and the next need no Shutdown.
  if (!std::filesystem::is_directory(dataDirectory, ec)) {
    std::cerr << "talvoret-cli: le répertoire de données n'existe pas: " << dataDirectory << "\n";
    return kExitUsage;
  }
  if (!a.ini.empty() && !CheckSettingsPath(Absolute(a.ini))) return kExitUsage;

  talvoret::cli::TerminalOptions terminal;
  // Taken before the Application is built, so that threads it may start have these signals blocked
  // too. Up to this point Ctrl-C has its default effect.
  terminal.interruptFd = SignalDescriptor();
  // Asking needs a terminal on both standard input and the error output. Standard output is not
  // tested, so redirecting a listing to a file changes neither this nor the progress bar.
  terminal.interactive =
      isatty(STDIN_FILENO) && isatty(STDERR_FILENO) && !a.changes.passwordFromStdin;
  terminal.progressBar = isatty(STDERR_FILENO);
  terminal.quiet = a.quiet;
  terminal.verbose = a.verbose;
  talvoret::cli::TerminalUi ui(terminal);

  talvoret::app::Options options;
  options.environment = environment;
  options.dataDirectory = dataDirectory;
  options.settingsPath = a.ini.empty() ? std::string() : Absolute(a.ini);
  options.waitForAboutBox = false;
  // The ui exists first because the application is built on it. The callbacks set below hold app
  // by reference, so they must not be called once app is destroyed.
  talvoret::app::Application app(ui, options);
  // Ctrl-C is the cancel button of the connection and progress windows.
  ui.SetCancelButtons([&app] { app.CancelConnection(); }, [&app] { app.CancelTransfer(); });
  // A connection attempt has ended once its port is closed again.
  ui.SetConnectionOver([&app] { return !app.LineOpen(); });

  // Passed even when empty, that is, without --device. Like the call for a new service directory,
  // it comes before Startup.
  app.UseDeviceForRun(a.device);
  // Creating the first service is how a directory begins: nothing to say.
  if (*set) app.ExpectNewServiceDirectory();
  app.Startup();

  talvoret::cli::Client client(app, ui, a.json);
  // StopNow does not return, so on that path the Shutdown and the output check at the end of main
  // are not reached.
  ui.SetStopNow([&client](int status) { client.StopNow(status); });
  int status = kExitOk;
  // Startup has run by now, so an unknown service clears this flag instead of returning, and the
  // run still goes through Shutdown.
  bool run = true;
  if (!a.service.empty() && app.UseServiceForRun(a.service) != talvoret::app::ServiceChoice::Chosen) {
    std::cerr << "talvoret-cli: service inconnu dans l'annuaire: " << a.service
              << " (la liste: talvoret-cli services)\n";
    status = kExitConfiguration;
    run = false;
  }
  if (run && !a.outputDirectory.empty()) {
    app.UseReceptionDirectoryForRun(Absolute(a.outputDirectory));
  }
  if (run && a.noVerify) app.VerifyDownloadsForRun(false);
  if (run && (a.noUnpack || a.noMenu)) app.SkipPostProcessingForRun(a.noUnpack, a.noMenu);

  // The commands that may change a setting; the others leave the file as
  // it is.
  bool writesSettings = false;
  if (run) {
    if (*identify) {
      status = client.Identify();
      // Only a successful identification may write the settings, while connect, get and update
      // allow it whatever their status.
      writesSettings = status == kExitOk;
    } else if (*connect) {
      status = client.Connect();
      writesSettings = true;
    } else if (*ls) {
      // Left empty without --sort, which tells List that no order was asked for.
      std::optional<talvoret::app::SortOrder> sort;
      if (a.sort == "name") sort = talvoret::app::SortOrder::ByName;
      if (a.sort == "size") sort = talvoret::app::SortOrder::BySize;
      if (a.sort == "date") sort = talvoret::app::SortOrder::ByDate;
      status = client.List(a.folder, sort, a.online);
    } else if (*info) {
      status = client.Info(a.entry);
    } else if (*get) {
      talvoret::app::ResumePolicy policy = talvoret::app::ResumePolicy::Ask;
      if (a.resume) policy = talvoret::app::ResumePolicy::Resume;
      if (a.restart) policy = talvoret::app::ResumePolicy::Restart;
      status = client.Get(a.entries, policy);
      writesSettings = true;
    } else if (*update) {
      // An empty folder becomes nullopt, the form for the whole bank; List takes the empty string
      // as it is.
      status = client.Update(a.folder.empty() ? std::nullopt : std::optional(a.folder));
      writesSettings = true;
    } else if (*services) {
      status = client.Services();
    } else if (*set) {
      status = client.ServiceSet(a.serviceName, a.changes);
    } else if (*modems) {
      status = client.Modems();
    }
  }

  std::string error;
  // A failed shutdown is reported but does not hide the command's own status: a get that ended
  // with 7 still exits with 7, and only a 0 becomes 1.
  if (app.Shutdown(&error, writesSettings) != 0) {
    std::cerr << "talvoret-cli: " << error << "\n";
    if (status == kExitOk) status = kExitFailure;
  }
  // Checked after Shutdown so that anything printed up to then is covered.
  const Output written = StandardOutputWritten();
  // "ls | head -1" ends with 141 and no message; a command that had already failed, say with 6,
  // keeps its 6.
  if (written == Output::ClosedPipe && status == kExitOk) {
    status = talvoret::cli::kExitSignalBase + SIGPIPE;
  } else if (written == Output::Failed) {
    std::cerr << "talvoret-cli: écriture impossible sur la sortie standard\n";
    if (status == kExitOk) status = kExitFailure;
  }
  if (terminal.interruptFd >= 0) close(terminal.interruptFd);
  return status;
}
