// Transfers through the whole client (serial port, receive loop, buffered
// file, download job) against the simulated service, in one run:
//  - 20 MiB over a pseudo-terminal on the 8-bit direct profile, at full
//    speed: the download inside the program, and the whole
//    `talvoret-cli get` command (start, connection, folders, download,
//    hang-up);
//  - beside them, lrzsz (sz | rz over the same kind of pseudo-terminal pair)
//    and a plain copy of the same bytes through a pseudo-terminal;
//  - the time a connection to the service takes (in the program, and the
//    whole `talvoret-cli connect`);
//  - goodput at the service's simulated line rates (1200/75 bit/s on the
//    7-bit profile, 9600/1200 on the 8-bit profile) against the ceiling of
//    the encoding, on the virtual clock.
// The summary at the end gives the medians and the ratios.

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

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace talvoret;

class QuietUi final : public platform::UserInteraction {
 public:
  platform::Answer ShowMessage(const platform::Message& m) override {
    return m.buttons == platform::Buttons::Ok ? platform::Answer::Ok : platform::Answer::Yes;
  }
  void Beep(unsigned) override {}
  void PumpMessages() override {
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

  std::function<void()> onPump;
  bool connection = false;
  int errors = 0;
};

class NoDialogs final : public shell::ShellDialogs, public link::ConnectionDialogs {
 public:
  int ModemSettings(int&) override { return -1; }
  int ServiceDirectory() override { return -1; }
  link::Equipment ChooseEquipment() override { return link::Equipment::Cancelled; }
  int MinitelSettings() override { return -1; }
};

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "talvoret-bench-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::shared_ptr<const service::Catalogue> OneFile(uint32_t size) {
  service::GeneratedShape shape;
  shape.seed = 3;
  shape.folders = 1;
  shape.files = 1;
  shape.minSize = size;
  shape.maxSize = size;
  return service::GenerateCatalogue(shape);
}

const service::CatalogueEntry* FileOf(const service::Catalogue& catalogue) {
  for (const auto& [id, entry] : catalogue.entries()) {
    if (entry.kind & service::kKindFile) return &entry;
  }
  return nullptr;
}

// The client's files for one service "B" reached on COM1.
void WriteClientFiles(const std::string& dir, int type, const std::string& device) {
  WriteFile(dir + "/talvoret.ini",
            "[Prefs]\nBnkdir=BANQUES/\nRcvdir=RECU/\nTlcBip=0\nTlcMsg=0\nDecomp=0\nAddGroup=0\n"
            "[Comm]\nType=" +
                std::to_string(type) + "\nPort=1\nCnx=" + (type == shell::DirectLink ? "1" : "0") +
                "\n[Ports]\nCOM1=" + device + "\n[Service]\nNom=B\n");
  WriteFile(dir + "/TALVORET.SRV", "B\r\n0\r\n3615\r\nT\r\nK\r\na\r\np\r\nTALVORET\r\n--\r\n");
}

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
  std::vector<uint32_t> chain;
  for (uint32_t id = file.parent; id != 0; id = catalogue.Find(id)->parent) chain.push_back(id);
  return {chain.rbegin(), chain.rend()};
}

// Connects, fetches the folders down to the file and downloads it; the
// seconds the download took on the application's clock, or -1.
double Download(app::Application& app, const service::Catalogue& catalogue,
                platform::Clock& clock) {
  app.Startup();
  if (app.ConnectSession() != app::Outcome::Done) return -1;
  const service::CatalogueEntry* file = FileOf(catalogue);
  for (uint32_t id : FolderChain(catalogue, *file)) Insides(app).bank().OpenFolder(id);
  bank::BankEntry* entry = Insides(app).bank().FindEntry(file->id);
  if (entry == nullptr) return -1;
  bank::FolderRow row;
  row.name = entry->name;
  row.ext = entry->ext;
  row.kind = entry->kind;
  row.id = entry->id;
  row.size = entry->size;
  const int64_t start = clock.NowMicros();
  const int16_t result = Insides(app).jobs().DownloadSelected(row);
  const int64_t end = clock.NowMicros();
  app.DisconnectSession();
  app.Shutdown();
  if (result != 0) return -1;
  std::error_code ec;
  if (fs::file_size(Insides(app).settings().Rcvdir + file->FileName(), ec) != file->size) return -1;
  return static_cast<double>(end - start) / 1e6;
}

constexpr uint32_t kBigFile = 20 * 1024 * 1024;

// Every iteration's figure, by what it measures; the summary takes medians.
using Figures = std::map<std::string, std::vector<double>>;

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One iteration of a 20 MiB transfer that took `seconds`, under `what`.
void RecordRate(benchmark::State& state, Figures* figures, const char* what, double seconds) {
  state.SetIterationTime(seconds);
  (*figures)[what].push_back(kBigFile / seconds / 1e6);
  state.counters["MB/s"] = kBigFile / seconds / 1e6;
}

// One iteration of a connection that took `seconds`, under `what`.
void RecordMilliseconds(benchmark::State& state, Figures* figures, const char* what,
                        double seconds) {
  state.SetIterationTime(seconds);
  (*figures)[what].push_back(seconds * 1e3);
}

// The simulated service on a fresh pseudo-terminal, in a child process.
class PtyService {
 public:
  explicit PtyService(std::shared_ptr<const service::Catalogue> catalogue) {
    std::string error;
    if (!service::OpenPty(&pty_, &error)) {
      error_ = error;
      return;
    }
    service::ServiceConfig config;
    config.equipment = service::EquipmentKind::DirectLink;
    config.accounts = {{"K", "a", "p"}};
    config.catalogue = std::move(catalogue);
    child_ = fork();
    if (child_ == 0) service::ServePtyForever(pty_.master, config);
    ::close(pty_.master);
  }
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
  const std::string program = (fs::read_symlink("/proc/self/exe").parent_path() / "talvoret-cli");
  std::vector<std::string> argv = {program, "-C", dir.path(), "--ini", dir.path() + "/talvoret.ini",
                                   "-q"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = {"XDG_CONFIG_HOME=" + dir.path() + "/config",
                                  "XDG_DATA_HOME=" + dir.path() + "/data"};
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("XDG_", 0) != 0 && entry.rfind("TALVORET_INI=", 0) != 0) env.push_back(entry);
  }
  std::vector<char*> argp, envp;
  for (std::string& a : argv) argp.push_back(a.data());
  argp.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, (dir.path() + "/cli.err").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The catalogue path of the file, from the top folder.
std::string CataloguePath(const service::Catalogue& catalogue) {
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
    const auto start = std::chrono::steady_clock::now();
    const int status = RunCli(dir, {"get", entry});
    const double seconds = SecondsSince(start);
    std::error_code ec;
    if (status != 0 ||
        fs::file_size(dir.path() + "/RECU/" + FileOf(*catalogue)->FileName(), ec) != kBigFile) {
      state.SkipWithError("talvoret-cli get failed");
      return;
    }
    RecordRate(state, figures, "cli get", seconds);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBigFile);
}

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

void RawMode(int fd) {
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  tcsetattr(fd, TCSANOW, &t);
}

// A pseudo-terminal pair raw on both sides; false, with the benchmark
// skipped, when there is none.
bool RawPty(benchmark::State& state, int* master, int* slave) {
  if (openpty(master, slave, nullptr, nullptr, nullptr) != 0) {
    state.SkipWithError("openpty failed");
    return false;
  }
  RawMode(*slave);
  RawMode(*master);
  return true;
}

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
      while (done < bytes.size()) {
        const ssize_t n = ::write(master, bytes.data() + done, bytes.size() - done);
        if (n <= 0) _exit(1);
        done += static_cast<size_t>(n);
      }
      // Until the reader has it all: closing the master would drop the rest.
      char c;
      while (::read(master, &c, 1) > 0) {
      }
      _exit(0);
    }
    const int out = ::open((dir.path() + "/COPY.BIN").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char> buffer(65536);
    size_t got = 0;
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
      if (chdir((dir.path() + "/in").c_str()) != 0) _exit(127);
      execl("/usr/bin/rz", "rz", "-q", "-b", "-y", static_cast<char*>(nullptr));
      _exit(127);
    }
    ::close(master);
    ::close(slave);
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

struct LineCase {
  const char* name;
  service::EquipmentKind equipment;
  int16_t type;
  int down;
  int up;
  uint32_t fileSize;
};

// Characters per second of the line times the data share of a full frame
// (short header, base 125, the profile's default length): the best any
// transfer on this line can do.
double Ceiling(const protocol::LinkProfile& profile, int downBps, int bitsPerCharacter) {
  std::mt19937 rng(5);
  std::string data(profile.DefaultFrameLength, '\0');
  for (char& c : data) c = static_cast<char>(rng() & 0xFF);
  const std::string frame =
      protocol::EncodeFrame(profile, 0x40, reinterpret_cast<const uint8_t*>(data.data()),
                            data.size(), {protocol::FrameEncoding::Base125, false});
  const double charsPerSecond = static_cast<double>(downBps) / bitsPerCharacter;
  return charsPerSecond * static_cast<double>(data.size()) / static_cast<double>(frame.size());
}

void Goodput(benchmark::State& state, LineCase c, Figures* figures) {
  auto catalogue = OneFile(c.fileSize);
  for (auto _ : state) {
    TempDir dir;
    platform::MemoryLine line;
    platform::MemorySerialFactory devices;
    devices.Attach("/dev/ttyS0", &line.client());
    platform::VirtualClock clock(1'000'000);
    service::ServiceConfig config;
    config.equipment = c.equipment;
    config.accounts = {{"K", "a", "p"}};
    config.catalogue = catalogue;
    config.rates.downstreamBps = c.down;
    config.rates.upstreamBps = c.up;
    service::Service peer(config, line.server());
    clock.AddActor(&peer);
    WriteClientFiles(dir.path(), c.type, "/dev/ttyS0");
    QuietUi ui;
    NoDialogs dialogs;
    app::Options options = ClientOptions(dir.path());
    options.clock = &clock;
    options.devices = &devices;
    double seconds = -1;
    {
      app::Application app(app::FrontEnd{ui, dialogs, dialogs, nullptr, false, {}}, options);
      ui.onPump = [&] {
        if (clock.NowMicros() > 3'600'000'000LL) Insides(app).flags().ConnectCancelFlag = 1;
      };
      seconds = Download(app, *catalogue, clock);
    }
    clock.RemoveActor(&peer);
    if (seconds <= 0) {
      state.SkipWithError("the download failed");
      return;
    }
    const double goodput = c.fileSize / seconds;
    const double ceiling =
        Ceiling(service::ProfileFor(config), c.down, config.rates.bitsPerCharacter);
    state.SetIterationTime(seconds);
    state.counters["goodput_B/s"] = goodput;
    state.counters["ceiling_B/s"] = ceiling;
    state.counters["percent"] = 100.0 * goodput / ceiling;
    (*figures)[c.name].push_back(100.0 * goodput / ceiling);
  }
}

// Takes "--rounds=N" out of the arguments: how many times the 20 MiB
// transfers run, one after the other, so that each round sees the machine
// in the same state.
int TakeRounds(int& argc, char** argv) {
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
  auto median = [&](const char* what) {
    auto it = figures.find(what);
    return it == figures.end() ? 0.0 : Median(it->second);
  };
  auto ratio = [&](const char* a, const char* b) {
    return median(b) > 0 ? median(a) / median(b) : 0.0;
  };
  const auto rounds = figures.count("lrzsz") ? figures.at("lrzsz").size() : 0;
  std::printf("\nMedians (%zu rounds of the 20 MiB transfers):\n", rounds);
  std::printf("  talvoret download     %8.1f MB/s\n", median("download"));
  std::printf("  talvoret-cli get      %8.1f MB/s (the whole command)\n", median("cli get"));
  std::printf("  lrzsz                 %8.1f MB/s\n", median("lrzsz"));
  std::printf("  plain copy            %8.1f MB/s\n", median("plain copy"));
  std::printf("  download / lrzsz      %8.2f\n", ratio("download", "lrzsz"));
  std::printf("  download / plain copy %8.2f\n", ratio("download", "plain copy"));
  std::printf("  cli get / lrzsz       %8.2f\n", ratio("cli get", "lrzsz"));
  std::printf("  cli get / plain copy  %8.2f\n", ratio("cli get", "plain copy"));
  std::printf("  connect               %8.1f ms (in the program)\n", median("connect"));
  std::printf("  talvoret-cli connect  %8.1f ms (the whole command)\n", median("cli connect"));
  for (const char* name : {"Goodput/Minitel7Bit/1200-75", "Goodput/Direct8Bit/9600-1200"})
    std::printf("  %-28s %6.2f %% of the ceiling\n", name, median(name));
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  Figures figures;
  const int rounds = TakeRounds(argc, argv);
  auto once = [](benchmark::internal::Benchmark* b) {
    b->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
  };
  for (int round = 1; round <= rounds; ++round) {
    const std::string suffix = "/20MiB/round:" + std::to_string(round);
    once(benchmark::RegisterBenchmark(("Download/Pty8Bit" + suffix).c_str(), PtyDirect, &figures));
    once(benchmark::RegisterBenchmark(("CliGet/Pty8Bit" + suffix).c_str(), CliGet, &figures));
    once(benchmark::RegisterBenchmark(("Lrzsz/Pty" + suffix).c_str(), Lrzsz, &figures));
    once(benchmark::RegisterBenchmark(("PlainCopy/Pty" + suffix).c_str(), PlainCopy, &figures));
  }
  benchmark::RegisterBenchmark("Connect/Pty8Bit", Connect, &figures)
      ->UseManualTime()
      ->Iterations(5)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("CliConnect/Pty8Bit", CliConnect, &figures)
      ->UseManualTime()
      ->Iterations(5)
      ->Unit(benchmark::kMillisecond);
  for (const LineCase& c :
       {LineCase{"Goodput/Minitel7Bit/1200-75", service::EquipmentKind::MinitelTerminal,
                 shell::MinitelAutoDial, 1200, 75, 16 * 1024},
        LineCase{"Goodput/Direct8Bit/9600-1200", service::EquipmentKind::DirectLink,
                 shell::DirectLink, 9600, 1200, 96 * 1024}}) {
    once(benchmark::RegisterBenchmark(
        c.name, [c, &figures](benchmark::State& state) { Goodput(state, c, &figures); }));
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSummary(figures);
  return 0;
}
