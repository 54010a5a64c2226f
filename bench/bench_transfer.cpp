// SPDX-License-Identifier: GPL-3.0-or-later
// Transfers through the whole client (serial port, receive loop, buffered
// file, download job) against the simulated service, in one run:
//  - 20 MiB over a pseudo-terminal on the 8-bit direct profile, at full
//    speed: the download inside the program, and the whole
//    `talvoret-cli get` command (start, connection, folders, download,
//    hang-up);
//  - the same `talvoret-cli get` from the talvoret-service program on its
//    own pseudo-terminal, as a user runs the two;
//  - beside them, lrzsz (sz | rz over the same kind of pseudo-terminal pair)
//    and a plain copy of the same bytes through a pseudo-terminal;
//  - the time a connection to the service takes (in the program, and the
//    whole `talvoret-cli connect`);
//  - goodput at the service's simulated line rates (1200/75 bit/s on the
//    7-bit profile, 9600/1200 on the 8-bit profile) against the ceiling of
//    the encoding, on the virtual clock;
//  - goodput of a small corpus (text, ZIP, executable, picture) on both
//    lines, fixed base-125 against the encoding chosen for each frame.
// The summary at the end gives the medians and the ratios.

#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/application_insides.h"
#include "platform/memory_serial.h"
#include "platform/real_serial.h"
#include "protocol/frame_encoder.h"
#include "service/catalogue.h"
#include "service/pty_server.h"
#include "service/service.h"
#include "service/transport.h"

// The client benchmarks build a catalogue, write the client's settings into a new temporary
// directory, and run the client either in this process as an app::Application or as a spawned
// talvoret-cli. Its peer is a forked service on a pseudo-terminal, the service program, or a
// Service object driven by a virtual clock. Figures is the state they share: main owns the map,
// each benchmark appends to it through a pointer, and PrintSummary reads it after the run. The
// string keys are the only tie between the two sides, so a key changed in a benchmark must be
// changed in PrintSummary as well.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace talvoret;

// A front end that answers at once, so that no run waits for a person. It keeps the state of the
// connection window because ConnectionWindowOpen has to report what the open and close calls did;
// the other window calls have nothing to show.
class QuietUi final : public platform::UserInteraction {
 public:
  platform::Answer ShowMessage(const platform::Message& m) override {
    // A message with just an Ok button gets Ok; whatever other buttons it has, the answer is Yes,
    // so questions are agreed to.
    return m.buttons == platform::Buttons::Ok ? platform::Answer::Ok : platform::Answer::Yes;
  }
  void Beep(unsigned) override {}
  void PumpMessages() override {
    // The hook is empty in the pseudo-terminal runs, and calling an empty std::function throws.
    if (onPump) onPump();
  }
  void ShowMainWindow(bool) override {}
  void OpenConnectionWindow() override { connection = true; }
  bool ConnectionWindowOpen() override { return connection; }
  void CloseConnectionWindow() override { connection = false; }
  void SetConnectionStatus(std::string_view) override {}
  void OpenProgressWindow() override {}
  void CloseProgressWindow() override {}
  void SetProgressTitle(std::string_view) override {}
  void SetProgressText(int, std::string_view) override {}
  void SetProgressSlider(int, int) override {}
  void ClearProgressErrors() override {}
  void AddProgressError(std::string_view) override { ++errors; }
  void SetProgressErrorTop(int) override {}

  // Runs each time the program pumps its messages, which gives a benchmark a way in while a call
  // such as DownloadSelected is still going on. VirtualClockDownload hangs its time limit here.
  std::function<void()> onPump;
  bool connection = false;
  int errors = 0;
};

// Each dialog returns at once and leaves its arguments alone, so the client must find what it
// needs in the files from WriteClientFiles. One object implements both interfaces, which is why it
// is passed twice when a FrontEnd is built.
class NoDialogs final : public shell::ShellDialogs, public link::ConnectionDialogs {
 public:
  int ModemSettings(int&) override { return -1; }
  int ServiceDirectory() override { return -1; }
  link::Equipment ChooseEquipment() override { return link::Equipment::Cancelled; }
  int MinitelSettings() override { return -1; }
};

// Holds the files of one run and removes them with the directory. Declare it before the service
// and the client that use it: locals are destroyed in reverse order, so the directory then goes
// last.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the six X in place, so the pattern has to be a writable string. The pointer
    // it returns is that same buffer, and the assignment to path_ copies it before the pattern
    // goes out of scope.
    std::string pattern = (fs::temp_directory_path() / "talvoret-bench-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    // With an error code the removal reports a failure there instead of throwing, which a
    // destructor must not do.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Binary mode keeps the bytes as given, including the line ends written out as CR LF. The stream
// closes on return, so a program spawned next finds the whole content.
void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// Equal minimum and maximum sizes make the size exact. CliGetServiceProgram passes this same shape
// and seed to the service program as arguments, and both must generate the same names, so change
// the two together.
std::shared_ptr<const service::Catalogue> OneFile(uint32_t size) {
  service::GeneratedShape shape;
  shape.seed = 3;
  shape.folders = 1;
  shape.files = 1;
  shape.minSize = size;
  shape.maxSize = size;
  return service::GenerateCatalogue(shape);
}

// The kind is a set of bits, hence the mask rather than a comparison. The first file in the order
// of entries() is taken, and null means there is none. Callers use the result without a test, so
// the catalogues given to them must hold a file.
const service::CatalogueEntry* FileOf(const service::Catalogue& catalogue) {
  for (const auto& [id, entry] : catalogue.entries()) {
    if (entry.kind & service::kKindFile) return &entry;
  }
  return nullptr;
}

// The client's files for one service "B" reached on COM1.
void WriteClientFiles(const std::string& dir, int type, const std::string& device) {
  // Cnx follows from the type: 1 for a direct link, 0 for the others. Port 1 is tied to the given
  // device by the COM1 line, and Nom has to match the first line of TALVORET.SRV.
  WriteFile(dir + "/talvoret.ini",
            "[Prefs]\nBnkdir=BANQUES/\nRcvdir=RECU/\nTlcBip=0\nTlcMsg=0\nDecomp=0\nAddGroup=0\n"
            "[Comm]\nType=" +
                std::to_string(type) + "\nPort=1\nCnx=" + (type == shell::DirectLink ? "1" : "0") +
                "\n[Ports]\nCOM1=" + device + "\n[Service]\nNom=B\n");
  // K, a and p are also the account that PtyService, VirtualClockDownload and the accounts file of
  // CliGetServiceProgram set up on the service's side. A change here has to be made in those three
  // places.
  WriteFile(dir + "/TALVORET.SRV", "B\r\n0\r\n3615\r\nT\r\nK\r\na\r\np\r\nTALVORET\r\n--\r\n");
}

// Settings, key and menu locations all point into the run's own directory, so the user's own are
// neither read nor changed. The clock and the devices are left to the caller, who must set them
// before building the Application.
app::Options ClientOptions(const std::string& dir) {
  app::Options options;
  options.dataDirectory = dir;
  options.settingsPath = dir + "/talvoret.ini";
  options.secretKeyPath = dir + "/secret.key";
  options.menuLocations = platform::MenuLocations{dir + "/config", dir + "/data"};
  options.waitForAboutBox = false;
  return options;
}

// The folders from the top down to the file.
std::vector<uint32_t> FolderChain(const service::Catalogue& catalogue,
                                  const service::CatalogueEntry& file) {
  // Climbs the parent links until id 0, the top, which is left out, and then reverses the list. A
  // file in folder 5 inside folder 2 gives {5, 2} on the way up and {2, 5} as the result; a file
  // directly under the top gives an empty list. Each parent must be in the catalogue, as the
  // result of Find is used at once.
  std::vector<uint32_t> chain;
  for (uint32_t id = file.parent; id != 0; id = catalogue.Find(id)->parent) chain.push_back(id);
  return {chain.rbegin(), chain.rend()};
}

// Connects, fetches the folders down to the file and downloads it; the
// seconds the download took on the application's clock, or -1.
double Download(app::Application& app, const service::Catalogue& catalogue,
                platform::Clock& clock) {
  // Startup, the connection and the folder lists come before the first clock reading, so that the
  // figure holds the file's transfer and nothing else.
  app.Startup();
  if (app.ConnectSession() != app::Outcome::Done) return -1;
  const service::CatalogueEntry* file = FileOf(catalogue);
  // Parents are opened before their children. The FindEntry that follows tells whether the lists
  // that came over the line really brought the file's entry into the client's bank.
  for (uint32_t id : FolderChain(catalogue, *file)) Insides(app).bank().OpenFolder(id);
  bank::BankEntry* entry = Insides(app).bank().FindEntry(file->id);
  if (entry == nullptr) return -1;
  // The row is filled from the client's bank, that is from what the client received, not from the
  // service's catalogue.
  bank::FolderRow row;
  row.name = entry->name;
  row.ext = entry->ext;
  row.kind = entry->kind;
  row.id = entry->id;
  row.size = entry->size;
  const int64_t start = clock.NowMicros();
  const int16_t result = Insides(app).jobs().DownloadSelected(row);
  const int64_t end = clock.NowMicros();
  // The session is closed before the result is looked at, so a failed download hangs up and shuts
  // down too. The end time was read earlier, which keeps the hang-up out of the figure.
  app.DisconnectSession();
  app.Shutdown();
  if (result != 0) return -1;
  std::error_code ec;
  // A zero result is not enough: the received file must also have the catalogue's size. On an
  // error file_size returns the largest value of its type, so a missing file ends up as -1 as
  // well. The content is not compared.
  if (fs::file_size(Insides(app).settings().Rcvdir + file->FileName(), ec) != file->size) return -1;
  return static_cast<double>(end - start) / 1e6;
}

// 20,971,520 bytes. The size checks after each transfer compare with this same constant.
constexpr uint32_t kBigFile = 20 * 1024 * 1024;

// Every iteration's figure, by what it measures; the summary takes medians.
using Figures = std::map<std::string, std::vector<double>>;

// The vector is taken by value, so sorting leaves the caller's figures in the order they were
// measured. {3, 1, 2} gives 2, {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5, and no values give 0.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The steady clock does not jump when the system time is set, so a difference cannot come out
// negative.
double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One iteration of a 20 MiB transfer that took `seconds`, under `what`.
void RecordRate(benchmark::State& state, Figures* figures, const char* what, double seconds) {
  // The time is handed over by hand because the loop bodies also make directories, start services
  // and clean up, none of which should count. The library takes it when the benchmark is
  // registered with UseManualTime. Rates are in decimal megabytes: 4 seconds give 20,971,520 / 4 /
  // 1e6 = 5.24 MB/s. The seconds must be above zero, as they are divided by.
  state.SetIterationTime(seconds);
  (*figures)[what].push_back(kBigFile / seconds / 1e6);
  state.counters["MB/s"] = kBigFile / seconds / 1e6;
}

// One iteration of a connection that took `seconds`, under `what`.
void RecordMilliseconds(benchmark::State& state, Figures* figures, const char* what,
                        double seconds) {
  // The library gets seconds and the summary milliseconds: 0.25 goes into the map as 250.
  state.SetIterationTime(seconds);
  (*figures)[what].push_back(seconds * 1e3);
}

// The simulated service on a fresh pseudo-terminal, in a child process.
class PtyService {
 public:
  // The pseudo-terminal is opened before the fork, so the parent knows the slave's path at once
  // and need not wait for word from the child. After the fork the parent closes its master; the
  // child then holds it alone, and the line goes down when the child does.
  explicit PtyService(std::shared_ptr<const service::Catalogue> catalogue) {
    std::string error;
    if (!service::OpenPty(&pty_, &error)) {
      error_ = error;
      return;
    }
    service::ServiceConfig config;
    // Must agree with the shell::DirectLink type that the benchmarks on this service write into
    // the client's settings.
    config.equipment = service::EquipmentKind::DirectLink;
    config.accounts = {{"K", "a", "p"}};
    config.catalogue = std::move(catalogue);
    child_ = fork();
    // The child has to stay in this call. Were it to come back, it would go on from here as a
    // second copy of the whole benchmark program.
    if (child_ == 0) service::ServePtyForever(pty_.master, config);
    ::close(pty_.master);
  }
  // child_ is still -1 when there was no pseudo-terminal or the fork failed, and the test matters:
  // kill with -1 would signal every process the user may signal. The child serves without end, so
  // it is killed, and waitpid then collects it so that the rounds leave no zombies.
  ~PtyService() {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
  }
  // False, with the benchmark skipped, when the pseudo-terminal failed.
  bool Ready(benchmark::State& state) const {
    if (error_.empty()) return true;
    state.SkipWithError(error_.c_str());
    return false;
  }
  const std::string& slavePath() const { return pty_.slavePath; }

 private:
  service::Pty pty_;
  pid_t child_ = -1;
  std::string error_;
};

// The program in this process, with a quiet front end, on a real line.
struct InProcessClient {
  // The options hold the addresses of this object's own clock and devices, so it must not be
  // copied or moved, and it must outlive the Application built from it. The settings files are
  // written here so that they are in place before Startup.
  explicit InProcessClient(const TempDir& dir, const std::string& device)
      : devices(dir.path()), options(ClientOptions(dir.path())) {
    WriteClientFiles(dir.path(), shell::DirectLink, device);
    options.clock = &clock;
    options.devices = &devices;
  }
  QuietUi ui;
  NoDialogs dialogs;
  platform::RealClock clock;
  platform::RealSerialFactory devices;
  app::Options options;
};

void PtyDirect(benchmark::State& state, Figures* figures) {
  auto catalogue = OneFile(kBigFile);
  // Directory, service and client are new in each iteration, so nothing received earlier can
  // shorten a later download.
  for (auto _ : state) {
    TempDir dir;
    PtyService peer(catalogue);
    if (!peer.Ready(state)) return;
    InProcessClient client(dir, peer.slavePath());
    double seconds = -1;
    {
      app::Application app(
          app::FrontEnd{client.ui, client.dialogs, client.dialogs, nullptr, false, {}},
          client.options);
      seconds = Download(app, *catalogue, client.clock);
    }
    // -1 means failure; zero is refused too because RecordRate divides by the time.
    if (seconds <= 0) {
      state.SkipWithError("the download failed");
      return;
    }
    RecordRate(state, figures, "download", seconds);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBigFile);
}

// Runs the command-line client beside this benchmark; its exit status, or -1.
int RunCli(const TempDir& dir, const std::vector<std::string>& args) {
  // The client is looked for beside the running benchmark's own binary, so the current directory
  // does not matter but the two must be built into the same place.
  const std::string program = (fs::read_symlink("/proc/self/exe").parent_path() / "talvoret-cli");
  std::vector<std::string> argv = {program, "-C", dir.path(), "--ini", dir.path() + "/talvoret.ini",
                                   "-q"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = {"XDG_CONFIG_HOME=" + dir.path() + "/config",
                                  "XDG_DATA_HOME=" + dir.path() + "/data"};
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // rfind from position 0 is a test for a prefix. Inherited XDG_ variables and TALVORET_INI are
    // dropped, leaving just the two XDG settings made above, so that the user's own configuration
    // cannot steer the run. The rest of the environment is passed on.
    if (entry.rfind("XDG_", 0) != 0 && entry.rfind("TALVORET_INI=", 0) != 0) env.push_back(entry);
  }
  // posix_spawn wants arrays of pointers ended by a null. They point into the strings of argv and
  // env, so neither vector may change between here and the call.
  std::vector<char*> argp, envp;
  for (std::string& a : argv) argp.push_back(a.data());
  argp.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // Error output goes into the run's temporary directory and disappears with it; keep the
  // directory when a failed command has to be looked into.
  posix_spawn_file_actions_addopen(&actions, 2, (dir.path() + "/cli.err").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself rather than setting errno.
  if (rc != 0) return -1;
  int status = 0;
  // A client killed by a signal has no exit status and counts as -1, like one that could not be
  // started, so callers need just one test for non-zero.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The catalogue path of the file, from the top folder.
std::string CataloguePath(const service::Catalogue& catalogue) {
  // A file B.ZIP in folder A gives A/B.ZIP, the form in which `get` takes its argument.
  const service::CatalogueEntry* file = FileOf(catalogue);
  std::string path;
  for (uint32_t id : FolderChain(catalogue, *file)) path += catalogue.Find(id)->FileName() + "/";
  return path + file->FileName();
}

void CliGet(benchmark::State& state, Figures* figures) {
  auto catalogue = OneFile(kBigFile);
  const std::string entry = CataloguePath(*catalogue);
  for (auto _ : state) {
    TempDir dir;
    PtyService peer(catalogue);
    if (!peer.Ready(state)) return;
    WriteClientFiles(dir.path(), shell::DirectLink, peer.slavePath());
    // The clock runs from just before the spawn until the client has exited, so program start and
    // hang-up count, while writing the settings does not.
    const auto start = std::chrono::steady_clock::now();
    const int status = RunCli(dir, {"get", entry});
    const double seconds = SecondsSince(start);
    std::error_code ec;
    // RECU is the Rcvdir from WriteClientFiles, found under the directory given with -C. The exit
    // status and the size must both be right before a rate is recorded.
    if (status != 0 ||
        fs::file_size(dir.path() + "/RECU/" + FileOf(*catalogue)->FileName(), ec) != kBigFile) {
      state.SkipWithError("talvoret-cli get failed");
      return;
    }
    RecordRate(state, figures, "cli get", seconds);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBigFile);
}

// Starts a program beside this benchmark with its output thrown away.
pid_t Spawn(const std::vector<std::string>& args, const std::string& errors) {
  // Copied because posix_spawn takes pointers to writable characters. In contrast to RunCli, this
  // returns without waiting and passes the environment on unchanged; the caller has to stop the
  // process and collect it with waitpid.
  std::vector<std::string> argv = args;
  std::vector<char*> argp;
  for (std::string& a : argv) argp.push_back(a.data());
  argp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// As a user runs it: the talvoret-service program on a pseudo-terminal of
// its own, and `talvoret-cli get` reaching it there, two processes.
void CliGetServiceProgram(benchmark::State& state, Figures* figures) {
  // This catalogue is not served. It supplies the path to ask for and the name to check, while the
  // service program generates its own.
  auto catalogue = OneFile(kBigFile);
  const std::string entry = CataloguePath(*catalogue);
  const fs::path programs = fs::read_symlink("/proc/self/exe").parent_path();
  for (auto _ : state) {
    TempDir dir;
    WriteFile(dir.path() + "/accounts", "K:a:p\n");
    const std::string link = dir.path() + "/line";
    const std::string size = std::to_string(kBigFile);
    // One folder, one file, equal minimum and maximum sizes and seed 3 repeat the shape in
    // OneFile. If they differed, the client would ask for a path that this service does not have.
    const pid_t service =
        Spawn({(programs / "talvoret-service").string(), "--pty-link", link, "--quiet",
               "--equipment", "direct", "--accounts", dir.path() + "/accounts",
               "--generate-folders", "1", "--generate-files", "1", "--generate-min-size", size,
               "--generate-max-size", size, "--seed", "3"},
              dir.path() + "/service.err");
    if (service < 0) {
      state.SkipWithError("talvoret-service did not start");
      return;
    }
    // The link appears once the pseudo-terminal is open.
    for (int i = 0; i < 500 && ::access(link.c_str(), F_OK) != 0; ++i) ::usleep(10'000);
    // The wait above gives up after 500 steps of 10 ms, about 5 seconds. The run then goes on
    // regardless, and the check of the exit status and the size decides.
    WriteClientFiles(dir.path(), shell::DirectLink, link);
    const auto start = std::chrono::steady_clock::now();
    const int status = RunCli(dir, {"get", entry});
    const double seconds = SecondsSince(start);
    // The service is stopped and collected before the checks, so that the early return on failure
    // leaves no process behind.
    kill(service, SIGTERM);
    waitpid(service, nullptr, 0);
    std::error_code ec;
    if (status != 0 ||
        fs::file_size(dir.path() + "/RECU/" + FileOf(*catalogue)->FileName(), ec) != kBigFile) {
      state.SkipWithError("talvoret-cli get from talvoret-service failed");
      return;
    }
    RecordRate(state, figures, "cli get, service program", seconds);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBigFile);
}

// ConnectSession alone is timed, with Startup before the clock starts. Disconnection and shutdown
// follow even when the connection failed, since the result is tested after them. The 1000-byte
// file is not downloaded; it just gives the service something to list.
void Connect(benchmark::State& state, Figures* figures) {
  auto catalogue = OneFile(1000);
  for (auto _ : state) {
    TempDir dir;
    PtyService peer(catalogue);
    if (!peer.Ready(state)) return;
    InProcessClient client(dir, peer.slavePath());
    app::Application app(
        app::FrontEnd{client.ui, client.dialogs, client.dialogs, nullptr, false, {}},
        client.options);
    app.Startup();
    const auto start = std::chrono::steady_clock::now();
    const app::Outcome result = app.ConnectSession();
    const double seconds = SecondsSince(start);
    app.DisconnectSession();
    app.Shutdown();
    if (result != app::Outcome::Done) {
      state.SkipWithError("the connection failed");
      return;
    }
    RecordMilliseconds(state, figures, "connect", seconds);
  }
}

// The same connection measured from outside: the time also holds the start of the process and
// whatever the command does until it exits, so it is to be read beside the "connect" figure.
void CliConnect(benchmark::State& state, Figures* figures) {
  auto catalogue = OneFile(1000);
  for (auto _ : state) {
    TempDir dir;
    PtyService peer(catalogue);
    if (!peer.Ready(state)) return;
    WriteClientFiles(dir.path(), shell::DirectLink, peer.slavePath());
    const auto start = std::chrono::steady_clock::now();
    const int status = RunCli(dir, {"connect"});
    const double seconds = SecondsSince(start);
    if (status != 0) {
      state.SkipWithError("talvoret-cli connect failed");
      return;
    }
    RecordMilliseconds(state, figures, "cli connect", seconds);
  }
}

// Raw mode turns off echo, line editing, signal characters and the translation of line ends.
// Without it the terminal would alter or swallow some of the random bytes: 0x03, for one, would be
// taken as an interrupt.
void RawMode(int fd) {
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  tcsetattr(fd, TCSANOW, &t);
}

// A pseudo-terminal pair raw on both sides; false, with the benchmark
// skipped, when there is none.
bool RawPty(benchmark::State& state, int* master, int* slave) {
  // On success the caller owns both descriptors and has to close them.
  if (openpty(master, slave, nullptr, nullptr, nullptr) != 0) {
    state.SkipWithError("openpty failed");
    return false;
  }
  RawMode(*slave);
  RawMode(*master);
  return true;
}

// The fixed seed gives the same bytes in each round, and gives lrzsz and the plain copy identical
// data, so their figures can be compared.
std::string RandomBytes(size_t size) {
  std::mt19937 rng(3);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(rng() & 0xFF);
  return bytes;
}

// The same bytes written into a pty master by one process and read from
// its slave into a file by another: what the line itself carries.
void PlainCopy(benchmark::State& state, Figures* figures) {
  const std::string bytes = RandomBytes(kBigFile);
  for (auto _ : state) {
    TempDir dir;
    int master = -1, slave = -1;
    if (!RawPty(state, &master, &slave)) return;
    const auto start = std::chrono::steady_clock::now();
    const pid_t writer = fork();
    if (writer == 0) {
      ::close(slave);
      size_t done = 0;
      // A pseudo-terminal takes in a limited amount at a time, so write may accept less than it
      // was offered; the loop carries on from what was taken.
      while (done < bytes.size()) {
        const ssize_t n = ::write(master, bytes.data() + done, bytes.size() - done);
        if (n <= 0) _exit(1);
        done += static_cast<size_t>(n);
      }
      // Until the reader has it all: closing the master would drop the rest.
      char c;
      // Nothing is written on the slave side, so this read blocks until the parent closes the line
      // or kills the process.
      while (::read(master, &c, 1) > 0) {
      }
      // _exit skips the exit handlers and the flushing of output buffers inherited through fork,
      // which could otherwise print parts of the parent's report twice.
      _exit(0);
    }
    const int out = ::open((dir.path() + "/COPY.BIN").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char> buffer(65536);
    size_t got = 0;
    // The reader counts bytes instead of waiting for an end of file, which would not come while
    // the writer holds the master open. A failed read or a short write ends the loop early, and
    // the count then shows it.
    while (got < bytes.size()) {
      const ssize_t n = ::read(slave, buffer.data(), buffer.size());
      if (n <= 0) break;
      if (::write(out, buffer.data(), static_cast<size_t>(n)) != n) break;
      got += static_cast<size_t>(n);
    }
    ::close(out);
    const double seconds = SecondsSince(start);
    ::close(slave);
    ::close(master);
    // The writer may already have ended when the line was closed. Until waitpid collects it the
    // process id stays its own, so the signal cannot reach another process.
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    if (got != bytes.size()) {
      state.SkipWithError("the copy came short");
      return;
    }
    RecordRate(state, figures, "plain copy", seconds);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBigFile);
}

void Lrzsz(benchmark::State& state, Figures* figures) {
  // Both programs are needed. Without them nothing goes into the map, and PrintSummary leaves out
  // the lines that compare with lrzsz.
  if (::access("/usr/bin/sz", X_OK) != 0 || ::access("/usr/bin/rz", X_OK) != 0) {
    state.SkipWithError("lrzsz is not installed");
    return;
  }
  const std::string bytes = RandomBytes(kBigFile);
  for (auto _ : state) {
    TempDir dir;
    const std::string source = dir.path() + "/BIG.BIN";
    WriteFile(source, bytes);
    fs::create_directories(dir.path() + "/in");
    int master = -1, slave = -1;
    if (!RawPty(state, &master, &slave)) return;
    const auto start = std::chrono::steady_clock::now();
    const pid_t sender = fork();
    if (sender == 0) {
      // sz talks its protocol over standard input and output, so both become the master side; the
      // receiver does the same with the slave. Each child closes the other side's descriptor, so
      // that it does not hold its peer's end open.
      dup2(master, 0);
      dup2(master, 1);
      ::close(slave);
      const int null = ::open("/dev/null", O_WRONLY);
      dup2(null, 2);
      execl("/usr/bin/sz", "sz", "-q", "-b", source.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    const pid_t receiver = fork();
    if (receiver == 0) {
      dup2(slave, 0);
      dup2(slave, 1);
      ::close(master);
      const int null = ::open("/dev/null", O_WRONLY);
      dup2(null, 2);
      // rz stores the file in its current directory under the name that was sent. The separate
      // directory keeps it from overwriting the source, which is also called BIG.BIN.
      if (chdir((dir.path() + "/in").c_str()) != 0) _exit(127);
      execl("/usr/bin/rz", "rz", "-q", "-b", "-y", static_cast<char*>(nullptr));
      _exit(127);
    }
    ::close(master);
    ::close(slave);
    // The parent has closed both ends by now. If one program dies, the last descriptor of its side
    // closes and the other sees a hang-up instead of waiting without end. The two statuses are not
    // looked at; the size of the received file decides.
    int s1 = 0, s2 = 0;
    waitpid(sender, &s1, 0);
    waitpid(receiver, &s2, 0);
    const double seconds = SecondsSince(start);
    std::error_code ec;
    if (fs::file_size(dir.path() + "/in/BIG.BIN", ec) != kBigFile) {
      state.SkipWithError("rz did not receive the whole file");
      return;
    }
    RecordRate(state, figures, "lrzsz", seconds);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBigFile);
}

// One simulated line. The name is at once the benchmark's name, the key in Figures and the string
// that PrintSummary looks up. equipment sets the service's end and type the client's, so the two
// must describe the same link; down and up are bit/s as seen from the client.
struct LineCase {
  const char* name;
  service::EquipmentKind equipment;
  int16_t type;
  int down;
  int up;
  uint32_t fileSize;
};

// The data share of a full frame of random bytes, as the generated files
// hold (short header, the profile's default length) in the encoding the
// service chooses for it.
double PayloadShare(const protocol::LinkProfile& profile) {
  // The fixed seed makes the share the same on each call for a given profile. A frame of 2400
  // characters carrying 2048 bytes would give 2048 / 2400 = 0.853: marker, header and escapes all
  // count against it.
  std::mt19937 rng(5);
  std::string data(profile.DefaultFrameLength, '\0');
  for (char& c : data) c = static_cast<char>(rng() & 0xFF);
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  const protocol::FrameEncoding encoding =
      protocol::CheapestEncoding(profile, bytes, data.size());
  const std::string frame =
      protocol::EncodeFrame(profile, 0x40, bytes, data.size(), {encoding, false});
  return static_cast<double>(data.size()) / static_cast<double>(frame.size());
}

// Characters per second of the line times that share: the best any transfer
// of such bytes on this line can do.
double Ceiling(const protocol::LinkProfile& profile, int downBps, int bitsPerCharacter) {
  // 1200 bit/s at 10 bits a character are 120 characters a second; with a share of 0.85 the
  // ceiling is 102 bytes a second.
  const double charsPerSecond = static_cast<double>(downBps) / bitsPerCharacter;
  return charsPerSecond * PayloadShare(profile);
}

// One download of the catalogue's file through the program, against the
// service of `config` on a memory line and the virtual clock: its seconds,
// or -1 when it failed (given up after an hour of virtual time).
double VirtualClockDownload(service::ServiceConfig config, int16_t type) {
  TempDir dir;
  platform::MemoryLine line;
  platform::MemorySerialFactory devices;
  // The path is just the name under which the factory finds the client's end of the memory line,
  // and it must be the one written into the settings below. No real port is opened.
  devices.Attach("/dev/ttyS0", &line.client());
  platform::VirtualClock clock(1'000'000);
  config.accounts = {{"K", "a", "p"}};
  service::Service peer(config, line.server());
  // The clock keeps the service's address, so RemoveActor below has to come before the service is
  // destroyed. As an actor of the same clock, the service moves on in step with the client, and
  // the seconds measured do not depend on the machine's speed.
  clock.AddActor(&peer);
  WriteClientFiles(dir.path(), type, "/dev/ttyS0");
  QuietUi ui;
  NoDialogs dialogs;
  app::Options options = ClientOptions(dir.path());
  options.clock = &clock;
  options.devices = &devices;
  double seconds = -1;
  {
    // The block ends the application while the service is still an actor of the clock, so whatever
    // shutting down does on the line still has its peer.
    app::Application app(app::FrontEnd{ui, dialogs, dialogs, nullptr, false, {}}, options);
    ui.onPump = [&] {
      // 3,600,000,000 microseconds are one hour, read from the clock itself and not counted from
      // the start of the download. Past it the cancel flag is set again at each pump, which makes
      // a stalled run end. The hook refers to app, so it must not be called after this block.
      if (clock.NowMicros() > 3'600'000'000LL) Insides(app).transfer().ConnectCancelFlag = 1;
    };
    seconds = Download(app, *config.catalogue, clock);
  }
  clock.RemoveActor(&peer);
  return seconds;
}

void Goodput(benchmark::State& state, LineCase c, Figures* figures) {
  auto catalogue = OneFile(c.fileSize);
  for (auto _ : state) {
    service::ServiceConfig config;
    config.equipment = c.equipment;
    config.catalogue = catalogue;
    config.rates.downstreamBps = c.down;
    config.rates.upstreamBps = c.up;
    const double seconds = VirtualClockDownload(config, c.type);
    if (seconds <= 0) {
      state.SkipWithError("the download failed");
      return;
    }
    const double goodput = c.fileSize / seconds;
    // The profile is derived from the same configuration that the service ran with, so the ceiling
    // follows the equipment. 98,304 bytes in 120 s are 819.2 B/s; against a ceiling of 900 that is
    // 91.0 percent.
    const double ceiling =
        Ceiling(service::ProfileFor(config), c.down, config.rates.bitsPerCharacter);
    // These are seconds of the virtual clock, so the time in the report is what the line would
    // need, not how long the benchmark ran. The map gets the percentage, not the rate.
    state.SetIterationTime(seconds);
    state.counters["goodput_B/s"] = goodput;
    state.counters["ceiling_B/s"] = ceiling;
    state.counters["percent"] = 100.0 * goodput / ceiling;
    (*figures)[c.name].push_back(100.0 * goodput / ceiling);
  }
}


// ---------------------------------------------------------------------------
// Goodput of the files people download, fixed base-125 against the choice
// made for each frame, on the virtual clock: a French text in the DOS code
// page, a ZIP, a DOS executable and an uncompressed picture.

std::string FrenchText(size_t size) {
  // A program's notice as such files are written; its sentences come again
  // in another order until the file has its size.
  static const char* const kSentences[] = {
      "Ce programme vous permet de consulter le catalogue du serveur et de recevoir les "
      "fichiers qui vous int\u00e9ressent.",
      "Avant la premi\u00e8re connexion, v\u00e9rifiez que votre modem est bien reli\u00e9 au "
      "port s\u00e9rie choisi dans la configuration.",
      "La liste des fichiers est mise \u00e0 jour \u00e0 chaque appel : seules les "
      "nouveaut\u00e9s sont transmises, ce qui r\u00e9duit la dur\u00e9e de la communication.",
      "Pour reprendre un transfert interrompu, il suffit de demander le m\u00eame fichier : "
      "la partie d\u00e9j\u00e0 re\u00e7ue est conserv\u00e9e.",
      "Les archives compress\u00e9es peuvent \u00eatre d\u00e9compact\u00e9es "
      "automatiquement dans le r\u00e9pertoire de r\u00e9ception.",
      "En cas de probl\u00e8me, notez le message affich\u00e9 et contactez le service "
      "technique par courrier ou par t\u00e9l\u00e9phone.",
      "La vitesse de transmission d\u00e9pend du type de liaison : un Minitel re\u00e7oit "
      "environ cent caract\u00e8res par seconde.",
      "Vous pouvez interrompre la r\u00e9ception \u00e0 tout moment en appuyant sur le "
      "bouton Annuler de la fen\u00eatre de progression.",
      "Chaque fichier est accompagn\u00e9 d'une description qui pr\u00e9cise son contenu, sa "
      "taille et la date de sa derni\u00e8re modification.",
      "Le programme d'installation copie les fichiers sur votre disque dur et cr\u00e9e un "
      "groupe dans le Gestionnaire de programmes.",
      "Merci d'utiliser ce service ; nous esp\u00e9rons qu'il vous donnera enti\u00e8re "
      "satisfaction.",
      "Les nouvelles versions sont annonc\u00e9es sur la page d'accueil du serveur, avec la "
      "liste des corrections apport\u00e9es."};
  // A fixed seed, so that the text is the same in each run and for both encoding choices.
  std::mt19937 rng(11);
  std::string text;
  size_t column = 0;
  while (text.size() < size) {
    std::string sentence = kSentences[rng() % std::size(kSentences)];
    size_t start = 0;
    while (start < sentence.size()) {
      size_t end = sentence.find(' ', start);
      if (end == std::string::npos) end = sentence.size();
      const std::string word = sentence.substr(start, end - start);
      // The count includes the space after each word. At column 66 a word of 6 makes 66 + 6 + 1 =
      // 73, over 72, and starts a new line. Lengths are still those of UTF-8, where an accented
      // letter counts as two.
      if (column + word.size() + 1 > 72) {
        text += "\r\n";
        column = 0;
      }
      text += word + " ";
      column += word.size() + 1;
      // After the last word end is the sentence's length, so start lands beyond it and the loop
      // stops.
      start = end + 1;
    }
    if (rng() % 4 == 0) {
      text += "\r\n\r\n";
      column = 0;
    }
  }
  // Each accented letter shrinks from two UTF-8 bytes to one byte of the code page, so the length
  // changes here and the resize has to come afterwards.
  text = service::Utf8ToCp850(text);
  text.resize(size);
  return text;
}

// An 8-bit picture: a grey palette and smooth shapes.
std::string Picture(int width, int height) {
  // The rows are written without padding, while a BMP row must fill a multiple of 4 bytes, so the
  // width has to be a multiple of 4. The callers use 128 and 160.
  std::string bmp;
  // BMP numbers are stored low byte first: put32(1078), which is 0x0436, appends 36 04 00 00.
  auto put16 = [&](uint32_t v) { bmp += static_cast<char>(v), bmp += static_cast<char>(v >> 8); };
  auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
  const uint32_t pixels = static_cast<uint32_t>(width * height);
  bmp += "BM";
  // Two headers of 14 and 40 bytes make the 54, and 256 palette entries of 4 bytes the 1024, so
  // the pixels start at 1078. A picture of 128 by 96 has 12,288 pixels and takes 13,366 bytes.
  put32(54 + 1024 + pixels), put32(0), put32(54 + 1024);
  put32(40), put32(static_cast<uint32_t>(width)), put32(static_cast<uint32_t>(height));
  put16(1), put16(8), put32(0), put32(pixels), put32(2835), put32(2835), put32(256), put32(0);
  // The braces build a string of exactly four characters, zeros included; appending a C string
  // would stop at the first zero.
  for (int i = 0; i < 256; ++i) bmp += std::string{char(i), char(i), char(i), 0};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int dx = x - width / 2, dy = y - height / 3;
      // The disc has a quarter of the width as its radius: for 128 the limit is 128 * 128 / 16 =
      // 1024, or 32 squared, around the point (64, 32) when the height is 96. Inside it the grey
      // is raised by 90, and the mask below wraps sums above 255.
      const int disc = dx * dx + dy * dy < width * width / 16 ? 90 : 0;
      bmp += static_cast<char>((x * 255 / width + y / 3 + disc) & 0xFF);
    }
  }
  return bmp;
}

// A 16-bit DOS program: an MZ header, code made of the common instructions
// with their small operands, then messages and zeroed tables.
std::string DosExecutable(size_t size) {
  // The program is not meant to run; what counts is a mix of bytes like that of real code, since
  // the choice of encoding depends on it. The fixed seed keeps the mix the same.
  std::mt19937 rng(13);
  std::string exe = "MZ";
  auto byte = [&](unsigned v) { exe += static_cast<char>(v & 0xFF); };
  for (unsigned v : {0x90u, 0x01u, 0x20u, 0x00u, 0x03u, 0x00u, 0x20u, 0x00u, 0x11u, 0x00u,
                     0xFFu, 0xFFu, 0x2Au, 0x01u, 0x00u, 0x08u, 0x00u, 0x00u, 0x00u, 0x00u,
                     0x00u, 0x00u, 0x1Eu, 0x00u, 0x00u, 0x00u})
    byte(v);
  while (exe.size() < 512) byte(0);
  // Code fills up to two thirds, messages up to five sixths and zeros the rest. For 16,384 bytes
  // the limits are 10,922 and 13,653, each passed by a few bytes at most because whole
  // instructions and messages are added. The size must be well above 768, or the 512 bytes of
  // header leave no room for code.
  const size_t codeEnd = size * 2 / 3;
  // Zero for one draw in three, otherwise a number below 64, so that low values are frequent.
  auto small = [&] { return rng() % 3 == 0 ? 0u : rng() % 64; };
  while (exe.size() < codeEnd) {
    // The commas keep the bytes of an instruction in order. Case 7 writes a negative offset in
    // two's complement: 0x100 - 2 = 0xFE stands for -2, and the largest step gives 0xF0, -16.
    switch (rng() % 14) {
      case 0: byte(0x55), byte(0x8B), byte(0xEC); break;                       // push bp; mov bp,sp
      case 1: byte(0x83), byte(0xEC), byte(small()); break;                    // sub sp,n
      case 2: byte(0xB8), byte(small()), byte(0); break;                       // mov ax,n
      case 3: byte(0xE8), byte(rng()), byte(rng() % 2 ? 0x00 : 0xFF); break;   // call
      case 4: byte(0x50 + rng() % 8); break;                                   // push reg
      case 5: byte(0x58 + rng() % 8); break;                                   // pop reg
      case 6: byte(0x74 + rng() % 2), byte(rng() % 32); break;                 // je/jne
      case 7: byte(0x8B), byte(0x46), byte(0x100 - 2 * (1 + rng() % 8)); break; // mov ax,[bp-n]
      case 8: byte(0x89), byte(0x46), byte(4 + 2 * (rng() % 6)); break;        // mov [bp+n],ax
      case 9: byte(0xFF), byte(0x76), byte(4 + 2 * (rng() % 6)); break;        // push [bp+n]
      case 10: byte(0xB4), byte(small()), byte(0xCD), byte(0x21); break;       // mov ah,n; int 21h
      case 11: byte(0x33), byte(0xC0); break;                                  // xor ax,ax
      case 12: byte(0xA1), byte(rng()), byte(rng() % 4); break;                // mov ax,[n]
      default: byte(0x5D), byte(0xC3); break;                                  // pop bp; ret
    }
  }
  static const char* const kMessages[] = {"Fichier introuvable$", "Erreur de lecture$",
                                          "Memoire insuffisante$", "Appuyez sur une touche$"};
  while (exe.size() < size * 5 / 6) exe += kMessages[rng() % 4];
  exe.resize(size, '\0');
  return exe;
}

// A ZIP of a text and a picture, deflated: bytes that look random.
std::string Zip(const std::string& text, const std::string& picture) {
  // The archive is written straight into this buffer, which cannot grow, so it must hold the whole
  // result. The extra 4096 bytes leave room for the headers and the directory should the data
  // hardly shrink.
  std::vector<char> buffer(text.size() + picture.size() + 4096);
  size_t used = 0;
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
  for (const auto& [name, data] : {std::pair<const char*, const std::string*>{"LISEZMOI.TXT", &text},
                                   {"IMAGE.BMP", &picture}}) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name);
    // ZIP entries get their size and type before the header is written, and the header must come
    // before the data.
    archive_entry_set_size(e, static_cast<la_int64_t>(data->size()));
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_write_header(a, e);
    archive_write_data(a, data->data(), data->size());
    archive_entry_free(e);
  }
  // Closing writes the archive's directory at the end, so `used` is complete from here on; the
  // string is therefore built after it.
  archive_write_close(a);
  archive_write_free(a);
  return std::string(buffer.data(), used);
}

struct CorpusFile {
  const char* name;  // 8.3, as served
  std::string bytes;
};

// The archive is made from a longer text and a larger picture than the ones served alone, so that
// enough is left of it after compression. The generators use fixed seeds, which makes each call
// return the same files.
std::vector<CorpusFile> Corpus() {
  const std::string text = FrenchText(16 * 1024);
  const std::string picture = Picture(128, 96);
  return {{"LISEZMOI.TXT", text},
          {"ARCHIVE.ZIP", Zip(FrenchText(64 * 1024), Picture(160, 120))},
          {"JEU.EXE", DosExecutable(16 * 1024)},
          {"IMAGE.BMP", picture}};
}

// Like LineCase, equipment and type are the two ends of one link and must match. The name becomes
// part of the key in Figures and is printed in the summary.
struct CorpusLine {
  const char* name;
  service::EquipmentKind equipment;
  int16_t type;
  int down;
  int up;
};

// One download of `file` on the virtual clock: bytes per second, or -1.
double CorpusGoodput(const CorpusFile& file, const CorpusLine& l,
                     service::EncodingChoice choice) {
  TempDir dir;
  const std::string served = dir.path() + "/served";
  fs::create_directories(served + "/CORPUS");
  // Just one file is put into the served directory, because the download fetches the first file
  // that FileOf finds in the catalogue.
  WriteFile(served + "/CORPUS/" + file.name, file.bytes);
  std::string error;
  std::shared_ptr<const service::Catalogue> catalogue =
      service::LoadDirectoryCatalogue(served, dir.path() + "/state", &error);
  if (!catalogue) return -1;
  service::ServiceConfig config;
  config.equipment = l.equipment;
  config.catalogue = catalogue;
  config.rates.downstreamBps = l.down;
  config.rates.upstreamBps = l.up;
  config.encoding.choice = choice;
  const double seconds = VirtualClockDownload(config, l.type);
  // Counts the file's own bytes, not the characters on the line, so a cheaper encoding shows as a
  // higher figure.
  return seconds > 0 ? static_cast<double>(file.bytes.size()) / seconds : -1;
}

void CorpusGoodputs(benchmark::State& state, Figures* figures) {
  const std::vector<CorpusFile> corpus = Corpus();
  const CorpusLine lines[] = {
      {"Minitel 1200/75", service::EquipmentKind::MinitelTerminal, shell::MinitelAutoDial, 1200,
       75},
      {"direct 9600", service::EquipmentKind::DirectLink, shell::DirectLink, 9600, 1200}};
  for (auto _ : state) {
    for (const CorpusLine& l : lines) {
      for (const CorpusFile& f : corpus) {
        // File, line and rates are the same for the two downloads, so the gain comes from the
        // encoding alone. Two lines, four files and two choices make 16 downloads.
        const double fixed = CorpusGoodput(f, l, service::EncodingChoice::Base125);
        const double chosen = CorpusGoodput(f, l, service::EncodingChoice::Cheapest);
        if (fixed <= 0 || chosen <= 0) {
          state.SkipWithError("a corpus download failed");
          return;
        }
        // The two keys differ in their prefix alone. PrintSummary cuts off the first and puts the
        // second in its place to find the partner, so both have to be pushed together.
        const std::string key = std::string(l.name) + " " + f.name;
        (*figures)["corpus base125 " + key].push_back(fixed);
        (*figures)["corpus chosen " + key].push_back(chosen);
      }
    }
  }
}

// Takes "--rounds=N" out of the arguments: how many times the 20 MiB
// transfers run, one after the other, so that each round sees the machine
// in the same state.
int TakeRounds(int& argc, char** argv) {
  // Removing the argument shifts the later ones down: {prog, --rounds=5, x} becomes {prog, x} with
  // argc 2, which is why argc is a reference. The first match alone is taken. atoi gives 0 for
  // text that is no number, and the maximum turns that into one round.
  int rounds = 3;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rounds=", 9) != 0) continue;
    rounds = std::max(1, std::atoi(argv[i] + 9));
    for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
    --argc;
    break;
  }
  return rounds;
}

void PrintSummary(const Figures& figures) {
  // Only what ran is printed: a filtered run leaves the others out rather
  // than showing them as zero.
  auto has = [&](const char* what) { return figures.count(what) != 0; };
  // A figure that was not measured gives 0, which the test of the ceiling further down relies on.
  auto median = [&](const char* what) {
    auto it = figures.find(what);
    return it == figures.end() ? 0.0 : Median(it->second);
  };
  auto figure = [&](const char* label, const char* what, const char* unit) {
    if (has(what)) std::printf("  %-24s %8.1f %s\n", label, median(what), unit);
  };
  auto ratio = [&](const char* label, const char* a, const char* b, int width = 24) {
    // Nothing is printed unless both sides ran, and the last test keeps the division from meeting
    // zero.
    if (has(a) && has(b) && median(b) > 0) {
      std::printf("  %-*s %8.2f\n", width, label, median(a) / median(b));
    }
  };
  const auto rounds = figures.count("lrzsz") ? figures.at("lrzsz").size() : 0;
  std::printf("\nMedians (%zu rounds of the 20 MiB transfers):\n", rounds);
  figure("talvoret download", "download", "MB/s");
  figure("talvoret-cli get", "cli get", "MB/s (the whole command)");
  figure("lrzsz", "lrzsz", "MB/s");
  figure("plain copy", "plain copy", "MB/s");
  ratio("download / lrzsz", "download", "lrzsz");
  ratio("download / plain copy", "download", "plain copy");
  ratio("cli get / lrzsz", "cli get", "lrzsz");
  ratio("cli get / plain copy", "cli get", "plain copy");
  figure("cli get, service program", "cli get, service program",
         "MB/s (two processes, as a user runs them)");
  figure("connect", "connect", "ms (in the program)");
  figure("talvoret-cli connect", "cli connect", "ms (the whole command)");
  for (const char* name : {"Goodput/Minitel7Bit/1200-75", "Goodput/Direct8Bit/9600-1200"}) {
    if (has(name)) std::printf("  %-28s %6.2f %% of the ceiling\n", name, median(name));
  }
  // The ceiling of the fast link: the plain copy times the data share of
  // the frames the service sends there.
  const double share = PayloadShare(protocol::LinkProfile::Fast8Bit());
  // With 100 MB/s copied and a share of 0.85 the ceiling is 85 MB/s. If the plain copy did not run
  // this is 0, and the lines that divide by it are skipped.
  const double ceiling = median("plain copy") * share;
  if (ceiling > 0) {
    std::printf("  protocol ceiling on the pty %6.1f MB/s (plain copy x %.3f)\n", ceiling, share);
    auto ofCeiling = [&](const char* label, const char* what) {
      if (has(what)) std::printf("  %-34s %8.2f\n", label, median(what) / ceiling);
    };
    ofCeiling("download / ceiling", "download");
    ofCeiling("cli get / ceiling", "cli get");
    ratio("cli get, service program / lrzsz", "cli get, service program", "lrzsz", 34);
    ofCeiling("cli get, service program / ceiling", "cli get, service program");
  }
  std::printf("\nGoodput on the virtual clock, B/s: fixed base-125, chosen per frame, gain\n");
  // The map is sorted by key, so the files of one line come out next to each other, in
  // alphabetical order.
  for (const auto& [what, values] : figures) {
    if (what.rfind("corpus base125 ", 0) != 0) continue;
    // 15 is the length of "corpus base125 " with its final space; change the two together. Medians
    // of 100 and 112 print as a gain of +12.0 %.
    const std::string key = what.substr(15);
    const double fixed = Median(values);
    const double chosen = median(("corpus chosen " + key).c_str());
    std::printf("  %-30s %8.1f %8.1f  %+6.1f %%\n", key.c_str(), fixed, chosen,
                100.0 * (chosen / fixed - 1));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Writing to a pipe whose reader has gone then returns an error instead of ending the program
  // and losing the figures gathered so far. Children started later inherit the setting.
  signal(SIGPIPE, SIG_IGN);
  // The registered benchmarks keep this address, so the map has to live until
  // RunSpecifiedBenchmarks has returned.
  Figures figures;
  const int rounds = TakeRounds(argc, argv);
  auto once = [](benchmark::internal::Benchmark* b) {
    b->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
  };
  // Each round is registered as five benchmarks of one iteration. Their names carry the round but
  // their keys in Figures do not, so the medians run across the rounds.
  for (int round = 1; round <= rounds; ++round) {
    const std::string suffix = "/20MiB/round:" + std::to_string(round);
    once(benchmark::RegisterBenchmark(("Download/Pty8Bit" + suffix).c_str(), PtyDirect, &figures));
    once(benchmark::RegisterBenchmark(("CliGet/Pty8Bit" + suffix).c_str(), CliGet, &figures));
    once(benchmark::RegisterBenchmark(("CliGet/ServiceProgram" + suffix).c_str(),
                                      CliGetServiceProgram, &figures));
    once(benchmark::RegisterBenchmark(("Lrzsz/Pty" + suffix).c_str(), Lrzsz, &figures));
    once(benchmark::RegisterBenchmark(("PlainCopy/Pty" + suffix).c_str(), PlainCopy, &figures));
  }
  // A connection is short, so its five figures come from the iterations of a single benchmark and
  // do not depend on --rounds.
  benchmark::RegisterBenchmark("Connect/Pty8Bit", Connect, &figures)
      ->UseManualTime()
      ->Iterations(5)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("CliConnect/Pty8Bit", CliConnect, &figures)
      ->UseManualTime()
      ->Iterations(5)
      ->Unit(benchmark::kMillisecond);
  once(benchmark::RegisterBenchmark("Goodput/Corpus", CorpusGoodputs, &figures));
  for (const LineCase& c :
       {LineCase{"Goodput/Minitel7Bit/1200-75", service::EquipmentKind::MinitelTerminal,
                 shell::MinitelAutoDial, 1200, 75, 16 * 1024},
        LineCase{"Goodput/Direct8Bit/9600-1200", service::EquipmentKind::DirectLink,
                 shell::DirectLink, 9600, 1200, 96 * 1024}}) {
    // The case is captured by copy because the list it comes from is gone when the benchmark runs;
    // the map lives on in main and is captured by reference.
    once(benchmark::RegisterBenchmark(
        c.name, [c, &figures](benchmark::State& state) { Goodput(state, c, &figures); }));
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSummary(figures);
  return 0;
}
