// Transfers through the whole client (serial port, receive loop, buffered
// file, download job) against the simulated service:
//  - 20 MB over a pseudo-terminal on the 8-bit direct profile, at full speed,
//    beside lrzsz (sz | rz over the same kind of pseudo-terminal pair);
//  - goodput at the service's simulated line rates (1200/75 bit/s on the
//    7-bit profile, 9600/1200 on the 8-bit profile) against the ceiling of
//    the encoding, on the virtual clock.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "app/application.h"
#include "platform/memory_serial.h"
#include "platform/real_serial.h"
#include "protocol/frame_encoder.h"
#include "service/catalogue.h"
#include "service/pty_server.h"
#include "service/service.h"
#include "service/transport.h"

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
  WriteFile(dir + "/TALVORET.SRV", "B\r\n0\r\n3615\r\n-\r\nK\r\na\r\np\r\nTALVORET\r\n--\r\n");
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

// Connects, fetches the folders down to the file and downloads it; the
// seconds the download took on the application's clock, or -1.
double Download(app::Application& app, const service::Catalogue& catalogue,
                platform::Clock& clock) {
  app.Startup();
  if (app.ConnectSession() != 0) return -1;
  const service::CatalogueEntry* file = FileOf(catalogue);
  std::vector<uint32_t> chain;
  for (uint32_t id = file->parent; id != 0; id = catalogue.Find(id)->parent) chain.push_back(id);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) app.bank().OpenFolder(*it);
  bank::BankEntry* entry = app.bank().FindEntry(file->id);
  if (entry == nullptr) return -1;
  bank::FolderRow row;
  row.name = entry->name;
  row.ext = entry->ext;
  row.kind = entry->kind;
  row.id = entry->id;
  row.size = entry->size;
  const int64_t start = clock.NowMicros();
  const int16_t result = app.jobs().DownloadSelected(row);
  const int64_t end = clock.NowMicros();
  app.DisconnectSession();
  app.Shutdown();
  if (result != 0) return -1;
  std::error_code ec;
  if (fs::file_size(app.settings().Rcvdir + file->FileName(), ec) != file->size) return -1;
  return static_cast<double>(end - start) / 1e6;
}

constexpr uint32_t kBigFile = 20 * 1024 * 1024;

struct Figures {
  double talvoretSeconds = 0;
  double lrzszSeconds = 0;
};

void PtyDirect(benchmark::State& state, Figures* figures) {
  auto catalogue = OneFile(kBigFile);
  for (auto _ : state) {
    TempDir dir;
    service::Pty pty;
    std::string error;
    if (!service::OpenPty(&pty, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    service::ServiceConfig config;
    config.equipment = service::EquipmentKind::DirectLink;
    config.accounts = {{"K", "a", "p"}};
    config.catalogue = catalogue;
    const pid_t child = fork();
    if (child == 0) service::ServePtyForever(pty.master, config);
    ::close(pty.master);
    WriteClientFiles(dir.path(), shell::DirectLink, pty.slavePath);
    QuietUi ui;
    NoDialogs dialogs;
    platform::RealClock clock;
    platform::RealSerialFactory devices(dir.path());
    app::Options options = ClientOptions(dir.path());
    options.clock = &clock;
    options.devices = &devices;
    double seconds = -1;
    {
      app::Application app(app::FrontEnd{ui, dialogs, dialogs, nullptr, false, {}}, options);
      seconds = Download(app, *catalogue, clock);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    if (seconds <= 0) {
      state.SkipWithError("the download failed");
      return;
    }
    state.SetIterationTime(seconds);
    figures->talvoretSeconds = seconds;
    state.counters["MB/s"] = kBigFile / seconds / 1e6;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBigFile);
}

void RawMode(int fd) {
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  tcsetattr(fd, TCSANOW, &t);
}

void Lrzsz(benchmark::State& state, Figures* figures) {
  if (::access("/usr/bin/sz", X_OK) != 0 || ::access("/usr/bin/rz", X_OK) != 0) {
    state.SkipWithError("lrzsz is not installed");
    return;
  }
  for (auto _ : state) {
    TempDir dir;
    const std::string source = dir.path() + "/BIG.BIN";
    {
      std::mt19937 rng(3);
      std::string bytes(kBigFile, '\0');
      for (char& c : bytes) c = static_cast<char>(rng() & 0xFF);
      WriteFile(source, bytes);
    }
    fs::create_directories(dir.path() + "/in");
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
      state.SkipWithError("openpty failed");
      return;
    }
    RawMode(slave);
    RawMode(master);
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
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::error_code ec;
    if (fs::file_size(dir.path() + "/in/BIG.BIN", ec) != kBigFile) {
      state.SkipWithError("rz did not receive the whole file");
      return;
    }
    state.SetIterationTime(seconds);
    figures->lrzszSeconds = seconds;
    state.counters["MB/s"] = kBigFile / seconds / 1e6;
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

void Goodput(benchmark::State& state, LineCase c) {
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
        if (clock.NowMicros() > 3'600'000'000LL) app.flags().ConnectCancelFlag = 1;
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
  }
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  Figures figures;
  benchmark::RegisterBenchmark("PtyDirect8Bit/20MB", PtyDirect, &figures)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("LrzszPty/20MB", Lrzsz, &figures)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  for (const LineCase& c :
       {LineCase{"Goodput/Minitel7Bit/1200-75", service::EquipmentKind::MinitelTerminal,
                 shell::MinitelAutoDial, 1200, 75, 16 * 1024},
        LineCase{"Goodput/Direct8Bit/9600-1200", service::EquipmentKind::DirectLink,
                 shell::DirectLink, 9600, 1200, 96 * 1024}}) {
    benchmark::RegisterBenchmark(c.name, Goodput, c)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (figures.talvoretSeconds > 0 && figures.lrzszSeconds > 0) {
    std::printf("talvoret / lrzsz throughput ratio: %.2f\n",
                figures.lrzszSeconds / figures.talvoretSeconds);
  }
  return 0;
}
