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
#include "platform/french_command_line.h"
#include "service/catalogue.h"
#include "service/service.h"
#include "service/transport.h"

namespace svc = talvoret::service;

namespace {

// The state of a served tree belongs to the service, not to the tree: an
// installed catalogue under /usr/share is never written. One file per
// catalogue, named after its absolute path, under $XDG_STATE_HOME.
std::string DefaultStatePath(const std::string& catalogueDir) {
  std::error_code ec;
  std::string absolute = std::filesystem::absolute(catalogueDir, ec).lexically_normal().string();
  if (ec) absolute = catalogueDir;
  while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
  std::string name;
  for (char c : absolute) name += c == '/' ? '%' : c;
  const char* state = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  const std::string base = state != nullptr && state[0] == '/'
                               ? std::string(state)
                               : std::string(home != nullptr ? home : "") + "/.local/state";
  const std::string directory = base + "/talvoret";
  std::filesystem::create_directories(directory, ec);
  ::chmod(directory.c_str(), 0700);
  return directory + "/service" + name + ".state";
}

// "KEYWORD:account:password" per line; the password is the rest of the line.
bool ParseAccounts(std::istream& in, std::vector<svc::Account>* accounts, std::string* error) {
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const size_t a = line.find(':');
    const size_t b = a == std::string::npos ? a : line.find(':', a + 1);
    if (b == std::string::npos) {
      *error = "account line " + std::to_string(number) + ": expected KEYWORD:account:password";
      return false;
    }
    accounts->push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
  }
  return true;
}

struct Options {
  bool pty = false;
  std::string ptyLink;
  std::string tcp;
  bool once = false;
  std::string logFile;
  bool quiet = false;
  std::string accountsFile;
  std::string catalogueDir;
  std::string statePath;
  svc::DirectoryLayout layout;
  int generateFolders = -1;
  int generateFiles = 20;
  uint32_t generateMin = 0;
  uint32_t generateMax = 20000;
  std::string equipment = "minitel";
  std::string minitelIdentity;
  bool minitelSilent = false;
  bool minitelNoDialer = false;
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
  std::string encoding = "base125";
  int frameLength = 0;
  std::string profile;
  uint64_t seed = 1;
  double corrupt = 0, drop = 0, stray = 0, burst = 0;
  int burstLength = 16;
  int64_t silenceAfter = -1;
  int64_t silenceMs = 10000;
  int64_t abortAfter = -1;
  bool abortEveryTime = false;
  std::string rate;
};

bool BuildConfig(const Options& o, svc::ServiceConfig* c, std::string* error) {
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
  const double delay = o.manualCallDelay >= 0 ? o.manualCallDelay : o.minitelNoDialer ? 5.0 : -1.0;
  c->minitel.manualCallDelayMicros = delay < 0 ? -1 : static_cast<int64_t>(delay * 1e6);
  if (!o.modemLines.empty()) c->modem.connectLines = o.modemLines;
  c->modem.directAccess = o.modemDirectAccess;
  c->modem.askIdentification = !o.modemNoIdentification;
  c->direct.waitForConnexionKey = o.directWaitCnx;
  c->serviceCode = o.serviceCode;

  // Accounts: a file, or the environment; never the command line.
  if (!o.accountsFile.empty()) {
    std::ifstream in(o.accountsFile);
    if (!in) {
      *error = "cannot read " + o.accountsFile;
      return false;
    }
    struct stat st {};
    if (::stat(o.accountsFile.c_str(), &st) == 0 && (st.st_mode & 0077))
      std::cerr << "talvoret-service: warning: " << o.accountsFile
                << " is readable by other users\n";
    if (!ParseAccounts(in, &c->accounts, error)) return false;
  } else if (const char* env = std::getenv("TALVORET_SERVICE_ACCOUNTS")) {
    std::istringstream in(env);
    if (!ParseAccounts(in, &c->accounts, error)) return false;
  }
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
    shape.seed = o.seed;
    shape.folders = o.generateFolders;
    shape.files = o.generateFiles;
    shape.minSize = o.generateMin;
    shape.maxSize = std::max(o.generateMin, o.generateMax);
    c->catalogue = svc::GenerateCatalogue(shape);
  } else {
    const std::string dir = o.catalogueDir.empty() ? "." : o.catalogueDir;
    std::string why;
    std::shared_ptr<const svc::Catalogue> cat =
        svc::LoadDirectoryCatalogue(dir, o.statePath, &why, o.layout);
    if (!cat) {
      *error = why + (why.rfind("cannot", 0) == 0 ? " (give --state FILE for a read-only directory)"
                                                  : "");
      return false;
    }
    c->catalogue = cat;
  }

  c->identity.bankId = o.bankId;
  const size_t dot = o.bankFile.find('.');
  c->identity.fileName = o.bankFile.substr(0, dot);
  c->identity.fileExt = dot == std::string::npos ? "" : o.bankFile.substr(dot + 1);
  c->identity.allowKeep = !o.noKeep;
  c->identity.waitForEnd = o.waitForEnd;
  c->identity.offersDigest = !o.noDigest;

  if (o.encoding == "base125")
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
  c->encoding.frameLength = static_cast<uint16_t>(std::clamp(o.frameLength, 0, 2048));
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
  c->seed = o.seed;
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
  if (o.generateFolders >= 0) return;
  std::string error;
  std::shared_ptr<const svc::Catalogue> cat = svc::LoadDirectoryCatalogue(
      o.catalogueDir.empty() ? "." : o.catalogueDir, o.statePath, &error, o.layout);
  if (cat)
    config->catalogue = cat;
  else
    std::cerr << "talvoret-service: " << error << " (the previous catalogue stays)\n";
}

// Runs one service over `fd` until the peer goes (or, with --once, the call
// ends, or a signal). Returns true when the program should stop.
bool Serve(const svc::ServiceConfig& config, int fd, bool isPty, bool once, int signals,
           const std::function<void(const svc::LogEvent&)>& sink, int* callsEnded) {
  talvoret::platform::RealClock clock;
  svc::FdSerialDevice device(fd, isPty);
  svc::Service service(config, device);
  // The program writes its log and never reads it back.
  service.log().SetKeep(false);
  if (sink) service.log().SetSink(sink);
  bool stop = false;
  for (;;) {
    service.Run(clock.NowMicros());
    if (service.lineClosed()) break;
    if (device.reopened()) {
      // Closed and opened again between two polls: as after a hang-up, the
      // next opening is a new session.
      service.LineDropped(clock.NowMicros());
      break;
    }
    if (once && service.callsEnded() > 0) {
      stop = true;
      break;
    }
    const int64_t wait =
        std::clamp<int64_t>(service.NextWakeMicros() - clock.NowMicros(), 0, 200'000);
    // Output the line did not take goes on as soon as it can.
    const short events = static_cast<short>(POLLIN | (service.outputBlocked() ? POLLOUT : 0));
    pollfd p[2] = {{fd, events, 0}, {signals, POLLIN, 0}};
    ::poll(p, 2, static_cast<int>((wait + 999) / 1000));
    if (p[1].revents & POLLIN) {
      signalfd_siginfo info;
      (void)!::read(signals, &info, sizeof info);
      stop = true;
      service.LineDropped(clock.NowMicros());
      break;
    }
    if (isPty && (p[0].revents & POLLHUP)) {
      service.Run(clock.NowMicros());  // what the client wrote before it closed
      service.LineDropped(clock.NowMicros());
      break;
    }
  }
  *callsEnded += service.callsEnded();
  if (isPty) device.Release();  // the pseudo-terminal lives on for the next client
  return stop;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Service Minitel de téléchargement simulé, pour le client Talvoret",
               "talvoret-service"};
  talvoret::platform::SpeakFrench(app);
  app.set_help_flag("-h,--help", "Affiche cette aide");
  app.set_version_flag("--version", std::string("talvoret-service ") + TALVORET_VERSION,
                       "Affiche la version du programme");
  Options o;
  app.add_flag("--pty", o.pty, "sert sur un nouveau pseudo-terminal (par défaut)");
  app.add_option("--pty-link", o.ptyLink, "fait aussi de PATH un lien symbolique vers le pseudo-terminal");
  app.add_option("--tcp", o.tcp,
                 "écoute sur HÔTE:PORT (adresse locale) au lieu d'un pseudo-terminal");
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
               "neither offer nor answer file digests (a service of the protocol alone)");
  app.add_flag("--wait-for-end", o.waitForEnd,
               "l'identification demande au client d'attendre une fin de transfert");
  app.add_option("--encoding", o.encoding, "base125, literal, group ou mix")
      ->check(CLI::IsMember({"base125", "literal", "group", "mix"}));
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
  CLI11_PARSE(app, argc, argv);
  if (o.statePath.empty() && o.generateFolders < 0) {
    o.statePath = DefaultStatePath(o.catalogueDir.empty() ? "." : o.catalogueDir);
  }

  svc::ServiceConfig config;
  std::string error;
  if (!BuildConfig(o, &config, &error)) {
    std::cerr << "talvoret-service: " << error << "\n";
    return 2;
  }

  std::unique_ptr<std::ofstream> logFile;
  if (!o.logFile.empty()) {
    logFile = std::make_unique<std::ofstream>(o.logFile, std::ios::app);
    if (!*logFile) {
      std::cerr << "talvoret-service: cannot write " << o.logFile << "\n";
      return 2;
    }
  }
  std::ostream& logOut = logFile ? *logFile : std::cerr;
  // --quiet: no sink, so that no line is even made.
  std::function<void(const svc::LogEvent&)> sink;
  if (!o.quiet) {
    sink = [&](const svc::LogEvent& e) { logOut << svc::ServiceLog::Format(e) << std::endl; };
  }

  ::signal(SIGPIPE, SIG_IGN);
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGINT);
  sigaddset(&mask, SIGTERM);
  sigprocmask(SIG_BLOCK, &mask, nullptr);
  const int signals = ::signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK);

  int calls = 0;
  if (!o.tcp.empty()) {
    int port = 0;
    const int listener = svc::ListenLoopback(o.tcp, &port, &error);
    if (listener < 0) {
      std::cerr << "talvoret-service: " << error << "\n";
      return 1;
    }
    const std::string host = o.tcp.substr(0, o.tcp.rfind(':'));
    std::cout << "TCP "
              << (host.empty() || o.tcp.find(':') == std::string::npos ? "127.0.0.1" : host) << ":"
              << port << std::endl;
    for (;;) {
      pollfd p[2] = {{listener, POLLIN, 0}, {signals, POLLIN, 0}};
      ::poll(p, 2, -1);
      if (p[1].revents & POLLIN) break;
      const int fd = svc::AcceptConnection(listener);
      if (fd < 0) continue;
      Refresh(o, &config);
      if (Serve(config, fd, false, o.once, signals, sink, &calls) || o.once) break;
    }
    ::close(listener);
  } else {
    svc::Pty pty;
    if (!svc::OpenPty(&pty, &error)) {
      std::cerr << "talvoret-service: " << error << "\n";
      return 1;
    }
    if (!svc::SetPtyPacketMode(pty.master))
      std::cerr << "talvoret-service: no packet mode on the pseudo-terminal: a fast reopening may "
                   "go unnoticed\n";
    if (!o.ptyLink.empty()) {
      ::unlink(o.ptyLink.c_str());
      if (::symlink(pty.slavePath.c_str(), o.ptyLink.c_str()) != 0) {
        std::cerr << "talvoret-service: cannot create the link " << o.ptyLink << "\n";
        return 1;
      }
    }
    std::cout << "PTY " << pty.slavePath << std::endl;
    for (;;) {
      // Wait for a client to open the slave.
      pollfd p[2] = {{pty.master, POLLIN, 0}, {signals, POLLIN, 0}};
      ::poll(p, 2, 100);
      if (p[1].revents & POLLIN) break;
      if (!svc::PtyPeerPresent(pty.master)) {
        // A master without a slave polls as hung up at once: look again
        // soon, so that a client's call is answered without delay.
        if (p[0].revents & POLLHUP) ::usleep(2'000);
        continue;
      }
      Refresh(o, &config);
      if (Serve(config, pty.master, true, o.once, signals, sink, &calls)) break;
      if (o.once && calls > 0) break;
    }
    ::close(pty.master);
    if (!o.ptyLink.empty()) ::unlink(o.ptyLink.c_str());
  }
  return 0;
}
