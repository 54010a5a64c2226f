// SPDX-License-Identifier: GPL-3.0-or-later
// talvoret-service: the simulated Minitel service on a pseudo-terminal or a
// loopback TCP port, for trying the client by hand and for end-to-end tests.

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/clock.h"
#include "platform/termios_device.h"
#include "platform/uucp_lock.h"
#include "passwd.h"
#include "service/accounts.h"
#include "platform/french_command_line.h"
#include "service/catalogue.h"
#include "service/service.h"
#include "service/switchboard.h"
#include "service/transport.h"
#include "platform/files.h"

namespace svc = talvoret::service;

namespace {

// The state of a served tree belongs to the service, not to the tree: an
// installed catalogue under /usr/share is never written. One file per
// catalogue, named after its absolute path, under $XDG_STATE_HOME.
std::string DefaultStatePath(const std::string& catalogueDir) {
  // The same directory must give the same name each time, or a run would not find the state of the
  // one before. Made absolute and normalised, "." in /srv/cat becomes "/srv/cat/", and the loop
  // below takes off the final slash. Symbolic links are not followed, so a link and its target get
  // separate files.
  std::error_code ec;
  std::string absolute = std::filesystem::absolute(catalogueDir, ec).lexically_normal().string();
  if (ec) absolute = catalogueDir;
  while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
  std::string name;
  // A slash cannot stand in a file name: /srv/cat becomes %srv%cat, and the file
  // service%srv%cat.state.
  for (char c : absolute) name += c == '/' ? '%' : c;
  const char* state = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  // A relative XDG_STATE_HOME is passed over, as the XDG base directory specification asks, and
  // HOME is used instead.
  const std::string base = state != nullptr && state[0] == '/'
                               ? std::string(state)
                               : std::string(home != nullptr ? home : "") + "/.local/state";
  const std::string directory = base + "/talvoret";
  // With ec a failure does not throw, and the path is returned either way. The mode set next
  // leaves the directory to its owner, also when it existed before.
  std::filesystem::create_directories(directory, ec);
  ::chmod(directory.c_str(), 0700);
  return directory + "/service" + name + ".state";
}

// Standard error read by the journal: each line begins with its level, as
// sd-daemon(3) has it ("<3>" error, "<4>" warning, "<6>" information).
bool StderrIsJournal() {
  // systemd puts the device and inode of the journal stream in this variable, in the form
  // "8:12345". A child whose standard error was redirected still inherits it, so both numbers are
  // compared with descriptor 2.
  const char* stream = std::getenv("JOURNAL_STREAM");
  struct stat st {};
  unsigned long long device = 0, inode = 0;
  return stream != nullptr && std::sscanf(stream, "%llu:%llu", &device, &inode) == 2 &&
         ::fstat(2, &st) == 0 && st.st_dev == device && st.st_ino == inode;
}

std::string LevelMark(int level) {
  // Worked out on the first call and kept, so standard error is examined once and not for each
  // message.
  static const bool journal = StderrIsJournal();
  return journal ? "<" + std::to_string(level) + ">" : "";
}

// The three helpers below come through here, so the mark stands first on the line, where the
// journal looks for it.
void Say(int level, const std::string& text) {
  std::cerr << LevelMark(level) << "talvoret-service: " << text << std::endl;
}
void Error(const std::string& text) { Say(3, text); }
void Warn(const std::string& text) { Say(4, "warning: " + text); }
void Info(const std::string& text) { Say(6, text); }

// Raw values from the command line and the configuration file, with the defaults that hold when an
// option is absent. BuildConfig turns them into a ServiceConfig. In several fields -1 or an empty
// string means "not given", so that the default can depend on another option.
struct Options {
  bool pty = false;
  std::string ptyLink;
  std::string tcp;
  std::vector<std::string> listen;
  std::vector<std::string> lines;
  bool lineModem = false;
  int lineSpeed = 1200;
  std::string lineFraming;
  std::vector<std::string> modemInit;
  std::string lockDir;
  int maxCalls = 8;
  double idleTimeout = 300;
  bool once = false;
  std::string logFile;
  bool quiet = false;
  std::string accountsFile;
  std::string catalogueDir;
  std::string statePath;
  svc::DirectoryLayout layout;
  // 0 or more selects a generated catalogue; a negative number selects a served directory, and the
  // other generate fields then have no effect.
  int generateFolders = -1;
  int generateFiles = 20;
  uint32_t generateMin = 0;
  uint32_t generateMax = 20000;
  std::string equipment = "minitel";
  std::string minitelIdentity;
  bool minitelSilent = false;
  bool minitelNoDialer = false;
  // In seconds; negative means not given, and BuildConfig then chooses by whether the terminal has
  // a dialer.
  double manualCallDelay = -1;
  std::vector<std::string> modemLines;
  bool modemDirectAccess = false;
  bool modemNoIdentification = false;
  bool directWaitCnx = false;
  std::string serviceCode;
  std::string bankId = "TALVORET";
  std::string bankFile = "TALVORET.BNK";
  bool noKeep = false;
  bool waitForEnd = false;
  bool noDigest = false;
  std::string encoding = "cheapest";
  int frameLength = 0;
  std::string profile;
  uint64_t seed = 1;
  double corrupt = 0, drop = 0, stray = 0, burst = 0;
  int burstLength = 16;
  // Counted in transfer bytes; LineImpairer takes a negative number as no silence.
  int64_t silenceAfter = -1;
  int64_t silenceMs = 10000;
  int64_t abortAfter = -1;
  bool abortEveryTime = false;
  std::string rate;
  std::string passwdKeyword;
  std::string passwdAccount;
  // Set when the passwd subcommand was given; main then runs that command and ends without
  // serving.
  bool passwd = false;
};

// Fills *c from the options and stops at the first error, with its text in *error. *c may then be
// half filled, which is why the SIGHUP handler builds into a fresh object and copies it only on
// success. The accounts and the catalogue are read here too, so a call can fail because of the
// disk.
bool BuildConfig(const Options& o, svc::ServiceConfig* c, std::string* error) {
  // The parser admits only these three names, so the last branch is reached only if one is added
  // to its list and not here.
  if (o.equipment == "minitel")
    c->equipment = svc::EquipmentKind::MinitelTerminal;
  else if (o.equipment == "modem")
    c->equipment = svc::EquipmentKind::HayesModem;
  else if (o.equipment == "direct")
    c->equipment = svc::EquipmentKind::DirectLink;
  else {
    *error = "unknown equipment: " + o.equipment;
    return false;
  }
  // A terminal without dialer is a Minitel 1B by default, and its user
  // "dials" five seconds after the client starts waiting.
  c->minitel.identity = !o.minitelIdentity.empty() ? o.minitelIdentity
                        : o.minitelNoDialer        ? "Cu0"
                                                   : "Cv1";
  c->minitel.answersIdentification = !o.minitelSilent;
  c->minitel.hasDialer = !o.minitelNoDialer;
  // A given delay wins, 0 included. Without one, a terminal without dialer gets 5 seconds, stored
  // as 5,000,000 microseconds, and one with a dialer gets -1, which is passed on unscaled.
  const double delay = o.manualCallDelay >= 0 ? o.manualCallDelay : o.minitelNoDialer ? 5.0 : -1.0;
  c->minitel.manualCallDelayMicros = delay < 0 ? -1 : static_cast<int64_t>(delay * 1e6);
  // Without --modem-line the lines that ServiceConfig starts with stay in place; given lines
  // replace them all.
  if (!o.modemLines.empty()) c->modem.connectLines = o.modemLines;
  c->modem.directAccess = o.modemDirectAccess;
  c->modem.askIdentification = !o.modemNoIdentification;
  c->direct.waitForConnexionKey = o.directWaitCnx;
  c->serviceCode = o.serviceCode;

  // Accounts: a file, or the environment; never the command line.
  if (!o.accountsFile.empty()) {
    // Looked at before it is opened: a FIFO or a device would hold the program.
    struct stat st {};
    // If stat fails, st stays zeroed and this test is passed over; the open below then reports the
    // file.
    if (::stat(o.accountsFile.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      *error = o.accountsFile + " is not a regular file";
      return false;
    }
    std::ifstream in(o.accountsFile);
    if (!in) {
      *error = "cannot read " + o.accountsFile;
      return false;
    }
    // The mask covers the group's and the others' permission bits: 0640 gives a warning, 0600 does
    // not. The start goes on in both cases.
    if (st.st_mode & 0077) Warn(o.accountsFile + " is readable by other users");
    if (!svc::ParseAccounts(in, &c->accounts, error)) return false;
  } else if (const char* env = std::getenv("TALVORET_SERVICE_ACCOUNTS")) {
    // Read only when no --accounts file is named: the two sources are never joined.
    std::istringstream in(env);
    if (!svc::ParseAccounts(in, &c->accounts, error)) return false;
  }
  // CheckLogin can accept nobody from an empty list, so the start ends here, also when the source
  // was read without an error.
  if (c->accounts.empty()) {
    *error =
        "no account: give --accounts FILE or TALVORET_SERVICE_ACCOUNTS (KEYWORD:account:password "
        "per line)";
    return false;
  }

  if (o.generateFolders >= 0 && (!o.layout.top.empty() || !o.layout.start.empty())) {
    *error = "--top and --start name folders of a served directory, not of a generated catalogue";
    return false;
  }
  if (o.generateFolders >= 0) {
    svc::GeneratedShape shape;
    // The same number goes into c->seed further down, so one --seed fixes both the catalogue and
    // the draws made during calls.
    shape.seed = o.seed;
    shape.folders = o.generateFolders;
    shape.files = o.generateFiles;
    shape.minSize = o.generateMin;
    // Keeps the range from being inverted: --generate-min-size 50000 alone, against the default
    // maximum of 20000, makes both bounds 50000.
    shape.maxSize = std::max(o.generateMin, o.generateMax);
    c->catalogue = svc::GenerateCatalogue(shape);
  } else {
    const std::string dir = o.catalogueDir.empty() ? "." : o.catalogueDir;
    std::string why;
    std::shared_ptr<const svc::Catalogue> cat =
        svc::LoadDirectoryCatalogue(dir, o.statePath, &why, o.layout);
    // The hint about --state is added only to reasons that begin with "cannot"; rfind with
    // position 0 tests just the start of the text.
    if (!cat) {
      *error = why + (why.rfind("cannot", 0) == 0 ? " (give --state FILE for a read-only directory)"
                                                  : "");
      return false;
    }
    c->catalogue = cat;
  }

  c->identity.bankId = o.bankId;
  // Cut at the first dot: TALVORET.BNK gives TALVORET and BNK, and A.B.C gives A and B.C. Without
  // a dot, npos makes substr take the whole name, and the extension is empty.
  const size_t dot = o.bankFile.find('.');
  c->identity.fileName = o.bankFile.substr(0, dot);
  c->identity.fileExt = dot == std::string::npos ? "" : o.bankFile.substr(dot + 1);
  c->identity.allowKeep = !o.noKeep;
  c->identity.waitForEnd = o.waitForEnd;
  c->identity.offersDigest = !o.noDigest;

  if (o.encoding == "cheapest")
    c->encoding.choice = svc::EncodingChoice::Cheapest;
  else if (o.encoding == "base125")
    c->encoding.choice = svc::EncodingChoice::Base125;
  else if (o.encoding == "literal")
    c->encoding.choice = svc::EncodingChoice::Literal;
  else if (o.encoding == "group")
    c->encoding.choice = svc::EncodingChoice::Group;
  else if (o.encoding == "mix")
    c->encoding.choice = svc::EncodingChoice::Mix;
  else {
    *error = "unknown encoding: " + o.encoding;
    return false;
  }
  // Clamped before the cast, since 70000 would wrap to 4464 in 16 bits and -1 to 65535.
  c->encoding.frameLength = static_cast<uint16_t>(std::clamp(o.frameLength, 0, 2048));
  // The parser does not check this name, so a misspelt one is caught here. An empty one sets
  // nothing and leaves the profile as ServiceConfig has it.
  if (o.profile == "slow")
    c->profile = talvoret::protocol::LinkProfile::Slow7Bit();
  else if (o.profile == "photo")
    c->profile = talvoret::protocol::LinkProfile::Photo8Bit();
  else if (o.profile == "fast")
    c->profile = talvoret::protocol::LinkProfile::Fast8Bit();
  else if (!o.profile.empty()) {
    *error = "unknown profile: " + o.profile;
    return false;
  }
  // Commands given with --modem-init replace the whole default list; they are not added to it.
  if (!o.modemInit.empty()) c->answering.init = o.modemInit;
  c->seed = o.seed;
  // Multiplied as a double before the cast, so fractions count: 0.5 seconds becomes 500,000
  // microseconds.
  c->timings.idleHangUpMicros = static_cast<int64_t>(o.idleTimeout * 1e6);
  // A refused login waits a second, two after a second failure from the same caller, and so on.
  c->timings.refusalDelayMicros = 1'000'000;
  // Probabilities per byte, passed on as given; LineImpairer takes zero or less as switched off.
  c->impairments.corruptRate = o.corrupt;
  c->impairments.dropRate = o.drop;
  c->impairments.strayRate = o.stray;
  c->impairments.burstRate = o.burst;
  c->impairments.burstLength = o.burstLength;
  c->impairments.silenceAfterBytes = o.silenceAfter;
  c->impairments.silenceMicros = o.silenceMs * 1000;
  c->impairments.abortFileAfterBytes = o.abortAfter;
  c->impairments.abortEveryTime = o.abortEveryTime;
  if (!o.rate.empty()) {
    // "1200/75" gives 1200 down and 75 up; "1200" alone gives 1200 both ways. LinePacer paces only
    // a rate above 0, so 0 is accepted as an unpaced line and only negative numbers are refused.
    const size_t slash = o.rate.find('/');
    c->rates.downstreamBps = std::atoi(o.rate.substr(0, slash).c_str());
    c->rates.upstreamBps = slash == std::string::npos ? c->rates.downstreamBps
                                                      : std::atoi(o.rate.substr(slash + 1).c_str());
    if (c->rates.downstreamBps < 0 || c->rates.upstreamBps < 0) {
      *error = "bad rate: " + o.rate;
      return false;
    }
  }
  return true;
}

// A served directory is read again for every session, so that changes made
// while the program runs show in the stamps and the news of the next call.
void Refresh(const Options& o, svc::ServiceConfig* config) {
  // A generated catalogue depends on the options alone, so there is nothing on disk to read again.
  if (o.generateFolders >= 0) return;
  std::string error;
  std::shared_ptr<const svc::Catalogue> cat = svc::LoadDirectoryCatalogue(
      o.catalogueDir.empty() ? "." : o.catalogueDir, o.statePath, &error, o.layout);
  // Only a catalogue that loaded replaces the one in config, so a directory that cannot be read
  // for a moment does not leave the next call without one.
  if (cat)
    config->catalogue = cat;
  else
    Warn(error + " (the previous catalogue stays)");
}

}  // namespace

// The command line, and the configuration file it names, as options.
// Returns -1 when the program goes on, else its exit status (after --help,
// --version or an error, said on the way).
int ParseOptions(int argc, char** argv, Options* options) {
  CLI::App app{"Service Minitel de téléchargement simulé, pour le client Talvoret",
               "talvoret-service"};
  talvoret::platform::SpeakFrench(app);
  app.set_help_flag("-h,--help", "Affiche cette aide");
  app.set_version_flag("--version", std::string("talvoret-service ") + TALVORET_VERSION,
                       "Affiche la version du programme");
  // The options below are bound to the fields of this object, and parse writes straight into them.
  // A field whose option is absent keeps what it held, so the caller must pass a new Options to
  // get the defaults.
  Options& o = *options;
  // A misspelt name in the file is an error, not an option silently left out.
  app.allow_config_extras(CLI::config_extras_mode::error);
  // The file is read during parse, and an option given on the command line wins over the same one
  // in the file.
  app.set_config("--config", "",
                 "lit les options dans FILE: une ligne « nom = valeur » par option longue (relu "
                 "sur SIGHUP)");
  app.add_flag("--pty", o.pty, "sert sur un nouveau pseudo-terminal (par défaut)");
  app.add_option("--pty-link", o.ptyLink, "fait aussi de PATH un lien symbolique vers le pseudo-terminal");
  app.add_option("--tcp", o.tcp,
                 "écoute sur HÔTE:PORT (adresse locale) au lieu d'un pseudo-terminal");
  app.add_option("--listen", o.listen,
                 "écoute sur ADRESSE:PORT (répétable; PORT seul: adresse locale); une autre "
                 "adresse laisse appeler d'autres machines");
  app.add_option("--line", o.lines,
                 "sert aussi la ligne série DEVICE (répétable): un câble direct, ou avec "
                 "--line-modem un modem Hayes qui répond aux appels");
  app.add_flag("--line-modem", o.lineModem, "les lignes --line portent un modem qui répond");
  app.add_option("--line-speed", o.lineSpeed, "vitesse des lignes --line en bit/s (par défaut 1200)");
  // Left empty when not given, so that main can choose the framing from the kind of line.
  app.add_option("--line-framing", o.lineFraming,
                 "7e1 ou 8n1 (par défaut: 7e1 avec un modem pour un service Minitel, sinon 8n1)")
      ->check(CLI::IsMember({"7e1", "8n1"}));
  app.add_option("--modem-init", o.modemInit,
                 "commande envoyée au modem au départ et après chaque appel (répétable; par "
                 "défaut ATZ, ATE0V1Q0)");
  app.add_option("--lock-dir", o.lockDir, "répertoire des verrous UUCP des lignes (par défaut /run/lock)");
  app.add_option("--max-calls", o.maxCalls,
                 "appels servis à la fois (par défaut 8); les suivants sont refusés")
      ->check(CLI::Range(1, 1024));
  app.add_option("--idle-timeout", o.idleTimeout,
                 "secondes sans un octet de l'appelant avant de raccrocher (par défaut 300; 0: "
                 "jamais)")
      ->check(CLI::NonNegativeNumber);
  app.add_flag("--once", o.once, "s'arrête à la fin du premier appel");
  app.add_option("--log", o.logFile, "écrit le journal dans FILE au lieu de la sortie d'erreur");
  app.add_flag("--quiet", o.quiet, "pas de journal");
  app.add_option("--accounts", o.accountsFile, "fichier des comptes: MOTCLÉ:compte:motdepasse par ligne");
  app.add_option("--catalogue", o.catalogueDir,
                 "répertoire servi (par défaut: le répertoire courant)");
  app.add_option("--state", o.statePath,
                 "fichier d'état (par défaut: $XDG_STATE_HOME/talvoret/service%CHEMIN%DU%DIR.state)");
  app.add_option("--top", o.layout.top,
                 "sert DIR comme racine du catalogue, son dossier NAME comme dossier de tête");
  app.add_option("--start", o.layout.start,
                 "le dossier montré après le dossier de tête, par son chemin dans DIR");
  app.add_option("--generate-folders", o.generateFolders,
                 "sert un catalogue engendré de N dossiers");
  app.add_option("--generate-files", o.generateFiles, "fichiers du catalogue engendré");
  app.add_option("--generate-min-size", o.generateMin, "plus petit fichier engendré");
  app.add_option("--generate-max-size", o.generateMax, "plus grand fichier engendré");
  app.add_option("--equipment", o.equipment, "minitel, modem ou direct")
      ->check(CLI::IsMember({"minitel", "modem", "direct"}));
  app.add_option(
      "--minitel-identity", o.minitelIdentity,
      "fabricant, modèle et version répondus à ENQROM (par défaut Cv1, ou Cu0 sans numéroteur)");
  app.add_flag("--minitel-silent", o.minitelSilent, "le Minitel ne répond pas à ENQROM");
  app.add_flag("--minitel-no-dialer", o.minitelNoDialer, "le Minitel ne sait pas composer");
  app.add_option(
      "--manual-call-delay", o.manualCallDelay,
      "sans numéroteur: secondes avant le début de l'appel (5 par défaut; Connexion/Fin le commence aussi)");
  app.add_option("--modem-line", o.modemLines,
                 "ligne répondue à ATD (répétable), par exemple \"CONNECT 2400\" ou BUSY");
  app.add_flag("--modem-direct-access", o.modemDirectAccess,
               "service d'accès direct par le modem (8 bits)");
  app.add_flag("--modem-no-identification", o.modemNoIdentification,
               "le service ne demande pas l'identité du Minitel");
  app.add_flag("--direct-wait-cnx", o.directWaitCnx,
               "liaison directe: l'appel commence sur Connexion/Fin");
  app.add_option("--service-code", o.serviceCode, "code attendu sur la page (par défaut: n'importe lequel)");
  app.add_option("--bank-id", o.bankId, "identité de la banque (12 caractères au plus)");
  app.add_option("--bank-file", o.bankFile, "nom du fichier banque du client, NOM.EXT");
  app.add_flag("--no-keep", o.noKeep, "interdit au client de garder la banque sur disque");
  app.add_flag("--no-digest", o.noDigest,
               "n'annonce ni ne donne les empreintes des fichiers (un service du protocole seul)");
  app.add_flag("--wait-for-end", o.waitForEnd,
               "l'identification demande au client d'attendre une fin de transfert");
  app.add_option("--encoding", o.encoding,
                 "cheapest (par trame, celui qui met le moins de caractères sur la ligne; par "
                 "défaut), base125, literal, group ou mix")
      ->check(CLI::IsMember({"cheapest", "base125", "literal", "group", "mix"}));
  app.add_option("--frame-length", o.frameLength, "octets de données par trame (par défaut: ceux du profil)");
  app.add_option("--profile", o.profile, "slow, photo ou fast (par défaut: selon l'équipement)");
  app.add_option("--seed", o.seed, "graine du catalogue engendré, du mélange et des perturbations");
  app.add_option("--corrupt", o.corrupt, "probabilité qu'un octet soit abîmé");
  app.add_option("--drop", o.drop, "probabilité qu'un octet soit perdu");
  app.add_option("--stray", o.stray, "probabilité d'un 0x04 parasite avant un octet");
  app.add_option("--burst", o.burst, "probabilité qu'une rafale d'octets abîmés commence");
  app.add_option("--burst-length", o.burstLength, "octets d'une rafale");
  app.add_option("--silence-after", o.silenceAfter, "la ligne se tait une fois après N octets");
  app.add_option("--silence-ms", o.silenceMs, "durée de ce silence");
  app.add_option("--abort-after", o.abortAfter, "interrompt un flux de fichier après N octets");
  app.add_flag("--abort-every-time", o.abortEveryTime,
               "interrompt chaque flux de fichier, pas seulement le premier");
  app.add_option("--rate", o.rate, "débit de la ligne en bit/s, DESC ou DESC/MONT (par exemple 1200/75)");
  CLI::App* passwd = app.add_subcommand(
      "passwd", "écrit le mot de passe de ACCOUNT, haché, dans le fichier --accounts (lu sans écho)");
  // Lets the subcommand hand options it does not know to the main command, so that --accounts FILE
  // may also stand after "passwd ACCOUNT".
  passwd->fallthrough();
  // Required only when the subcommand is used; a normal start needs no ACCOUNT.
  passwd->add_option("ACCOUNT", o.passwdAccount, "le compte")->required();
  passwd->add_option("--keyword", o.passwdKeyword,
                     "le mot clé du compte (pour un nouveau compte)");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 throws for --help and --version as well. exit prints the text and returns 0 for those
    // and another status for an error; main ends on both, as neither is negative.
    return app.exit(e);
  }
  o.passwd = passwd->parsed();
  // Needed only when a directory is served. DefaultStatePath creates directories, which the passwd
  // command and a generated catalogue have no use for.
  if (!o.passwd && o.statePath.empty() && o.generateFolders < 0)
    o.statePath = DefaultStatePath(o.catalogueDir.empty() ? "." : o.catalogueDir);
  return -1;
}

int main(int argc, char** argv) {
  talvoret::platform::TreatFileSizeLimitAsWriteFailure();
  Options o;
  if (const int status = ParseOptions(argc, argv, &o); status >= 0) return status;
  // Runs before BuildConfig, which would refuse a file without accounts and load a catalogue that
  // a password change does not need.
  if (o.passwd) return SetPasswordCommand(o.accountsFile, o.passwdKeyword, o.passwdAccount);

  svc::ServiceConfig config;
  std::string error;
  // Status 2 stands for a configuration or log file that cannot be used, status 1 further down for
  // a port, line or pseudo-terminal that cannot be opened.
  if (!BuildConfig(o, &config, &error)) {
    Error(error);
    return 2;
  }

  std::unique_ptr<std::ofstream> logFile;
  if (!o.logFile.empty()) {
    // Opened for appending, so a restart keeps the lines of earlier runs.
    logFile = std::make_unique<std::ofstream>(o.logFile, std::ios::app);
    if (!*logFile) {
      Error("cannot write " + o.logFile);
      return 2;
    }
  }
  std::ostream& logOut = logFile ? *logFile : std::cerr;
  // --quiet: no sink, so that no line is even made.
  std::function<void(const svc::LogEvent&)> sink;
  if (!o.quiet) {
    // The level mark is for standard error alone; in a log file it would be stray text in front of
    // the time.
    const std::string mark = logFile ? "" : LevelMark(6);
    // Holds a reference to logOut. logFile is declared before switchboard and so is destroyed
    // after it, which keeps the stream alive for as long as switchboard can log.
    sink = [&logOut, mark](const svc::LogEvent& e) {
      logOut << mark << svc::ServiceLog::Format(e) << std::endl;
    };
  }

  ::signal(SIGPIPE, SIG_IGN);
  // Blocked signals no longer end the program by their default action but wait to be read from the
  // descriptor. They reach the callback of Run in the normal flow of the program, where it may
  // allocate, read files and log, which a signal handler may not.
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGINT);
  sigaddset(&mask, SIGTERM);
  sigaddset(&mask, SIGHUP);
  sigprocmask(SIG_BLOCK, &mask, nullptr);
  const int signals = ::signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK);

  svc::Switchboard::Options board;
  board.maxCalls = o.maxCalls;
  board.once = o.once;
  svc::Switchboard switchboard(
      board,
      [&o, &config] {
        // o and config are captured by reference, so a session that begins after a SIGHUP sees the
        // new values. The configuration is returned as a copy, so a later reload does not change
        // one already handed out.
        Refresh(o, &config);
        return config;
      },
      sink);

  std::vector<std::string> listen = o.listen;
  // Put in front, so that index 0 is the --tcp address whenever there is one; outsideAllowed below
  // depends on that place.
  if (!o.tcp.empty()) listen.insert(listen.begin(), o.tcp);
  for (size_t i = 0; i < listen.size(); ++i) {
    const std::string& where = listen[i];
    // --tcp is loopback only; --listen takes any address, named on purpose.
    const bool outsideAllowed = o.tcp.empty() || i > 0;
    int port = 0;
    bool outside = false;
    const int listener = svc::Listen(where, outsideAllowed, &port, &outside, &error);
    if (listener < 0) {
      Error(error);
      return 1;
    }
    switchboard.AddListener(listener);
    // The last colon separates the port, so those inside an address stay with it: "[::1]:5000"
    // gives "[::1]". A port alone leaves the host empty, and it is then shown as 127.0.0.1.
    const size_t colon = where.rfind(':');
    std::string host = colon == std::string::npos ? "" : where.substr(0, colon);
    if (host.empty() || host == "localhost") host = "127.0.0.1";
    if (outside) {
      Warn("listening on " + host + ":" + std::to_string(port) +
           ", which other machines can reach: every caller who knows an account can download "
           "the whole catalogue, and logins travel in clear on the line");
      // Counts the passwords that IsPasswordHash does not recognise, so that the second warning
      // comes only when there is something to change.
      const auto clear = std::count_if(config.accounts.begin(), config.accounts.end(),
                                       [](const svc::Account& a) { return !svc::IsPasswordHash(a.password); });
      if (clear > 0)
        Warn(std::to_string(clear) +
             " account(s) have their password in clear in the accounts file: set them with "
             "'talvoret-service passwd ACCOUNT'");
    }
    // Written to standard output, apart from the log, and flushed by endl, so that a script
    // reading through a pipe learns the port at once.
    std::cout << "TCP " << host << ":" << port << std::endl;
  }

  // Real lines, locked as the client locks them.
  const std::string lockDir = o.lockDir.empty() ? talvoret::platform::DefaultLockDirectory() : o.lockDir;
  for (const std::string& device : o.lines) {
    talvoret::platform::OpenRequest request;
    request.device = device;
    request.speed = o.lineSpeed;
    // A given framing wins. Otherwise a modem without direct access gets 7e1, and a modem with it
    // or a direct cable gets 8n1.
    const bool sevenBits = o.lineFraming.empty() ? o.lineModem && !o.modemDirectAccess
                                                 : o.lineFraming == "7e1";
    request.framing = sevenBits ? talvoret::platform::Framing::SevenEvenOne
                                : talvoret::platform::Framing::EightNoneOne;
    talvoret::platform::OpenResult opened = talvoret::platform::OpenTermios(request, lockDir);
    // One line that cannot be opened ends the program, even if others were opened before it.
    if (opened.status != talvoret::platform::OpenResult::Status::Ok) {
      Error("cannot use the line " + device + (opened.reason.empty() ? "" : ": " + opened.reason));
      return 1;
    }
    // Must come before the next statement, which moves opened.device away. The cast is not checked
    // at run time: it relies on OpenTermios returning an FdDevice.
    const int fd = static_cast<talvoret::platform::FdDevice&>(*opened.device).fd();
    switchboard.AddLine(std::move(opened.device), fd, device,
                        o.lineModem ? svc::EquipmentKind::AnsweringModem
                                    : svc::EquipmentKind::DirectLink);
    std::cout << "LINE " << device << std::endl;
  }

  svc::Pty pty;
  // Served by default when neither a port nor a line is named; --pty adds it to those that are.
  const bool servePty = (listen.empty() && o.lines.empty()) || o.pty;
  if (servePty) {
    if (!svc::OpenPty(&pty, &error)) {
      Error(error);
      return 1;
    }
    // Failure is only worth a warning, and the pseudo-terminal is served all the same.
    if (!svc::SetPtyPacketMode(pty.master))
      Warn("no packet mode on the pseudo-terminal: a fast reopening may go unnoticed");
    // symlink fails when the name already exists, so a link left by an earlier run is removed
    // first.
    if (!o.ptyLink.empty()) {
      ::unlink(o.ptyLink.c_str());
      if (::symlink(pty.slavePath.c_str(), o.ptyLink.c_str()) != 0) {
        Error("cannot create the link " + o.ptyLink);
        return 1;
      }
    }
    switchboard.AddPty(pty.master);
    std::cout << "PTY " << pty.slavePath << std::endl;
  }
  // SIGHUP: the configuration and the accounts are read again, for the calls
  // that begin from then on; the listeners and lines stay as they are.
  switchboard.Run(signals, [&](int signal) {
    // SIGINT and SIGTERM answer true, which ends the service. SIGHUP answers false on both of its
    // paths, so a mistake in the file does not stop a running service.
    if (signal != SIGHUP) return true;
    // Starts from the defaults, so an option taken out of the file returns to its default and does
    // not keep its old value.
    Options again;
    svc::ServiceConfig fresh;
    std::string why;
    // BuildConfig is not run on options that failed to parse. In that case why stays empty, since
    // ParseOptions has already printed the reason.
    if (ParseOptions(argc, argv, &again) >= 0 || !BuildConfig(again, &fresh, &why)) {
      Warn("SIGHUP: the configuration could not be read again" + (why.empty() ? "" : ": " + why) +
           "; the previous one stays");
      return false;
    }
    // Replaced together, and only once both steps have succeeded: Refresh loads the catalogue that
    // o names into config, so the two must agree. maxCalls and once were copied into board at the
    // start and do not change here.
    o = again;
    config = fresh;
    Info("SIGHUP: configuration and accounts read again (" +
         std::to_string(config.accounts.size()) + " accounts)");
    return false;
  });
  // main opened the master itself, so it closes it, after Run has returned and no longer uses it.
  if (servePty) {
    ::close(pty.master);
    if (!o.ptyLink.empty()) ::unlink(o.ptyLink.c_str());
  }
  return 0;
}
