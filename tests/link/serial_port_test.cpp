// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/serial_port.h"

#include <gtest/gtest.h>

#include <pty.h>
#include <sys/resource.h>
#include <unistd.h>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/memory_serial.h"
#include "platform/real_serial.h"
#include "support/fake_ui.h"
#include "support/temp_dir.h"

namespace talvoret::link {
namespace {

using platform::Framing;
using platform::MemoryLine;
using platform::OpenRequest;
using platform::OpenResult;
using platform::TicksToMicros;

// Notes the tick at which each byte the program writes reaches the line.
class Recorder : public platform::VirtualActor {
 public:
  explicit Recorder(MemoryLine::End& programEnd) : end_(programEnd) {}
  void Run(int64_t now) override {
    for (; seen_ < end_.Written().size(); ++seen_) {
      bytes.push_back({platform::MicrosToTicks(now), static_cast<uint8_t>(end_.Written()[seen_])});
    }
  }
  int64_t NextWakeMicros() override { return INT64_MAX; }
  std::vector<std::pair<int32_t, uint8_t>> bytes;  // tick, byte

 private:
  MemoryLine::End& end_;
  size_t seen_ = 0;
};

// Writes bytes to the program at a chosen tick.
class TimedSender : public platform::VirtualActor {
 public:
  TimedSender(MemoryLine::End& farEnd, int32_t tick, std::string bytes)
      : end_(farEnd), at_(TicksToMicros(tick)), bytes_(std::move(bytes)) {}
  void Run(int64_t now) override {
    if (!done_ && now >= at_) {
      end_.Write(reinterpret_cast<const uint8_t*>(bytes_.data()), bytes_.size());
      done_ = true;
    }
  }
  int64_t NextWakeMicros() override { return done_ ? INT64_MAX : at_; }

 private:
  MemoryLine::End& end_;
  int64_t at_;
  std::string bytes_;
  bool done_ = false;
};

class SerialPortTest : public ::testing::Test {
 protected:
  SerialPortTest() {
    factory.Attach("/dev/ttyS0", &line.client());
    clock.AddActor(&recorder);
  }
  void Feed(const std::string& bytes) {
    line.server().Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  int32_t Tick() { return clock.TickCount(); }

  MemoryLine line;
  platform::MemorySerialFactory factory;
  // Starts inside a tick, where a careless wait would come out short.
  platform::VirtualClock clock{TicksToMicros(100) + 20'000};
  testing::FakeUi ui;
  shell::Settings settings;
  SerialPort port{factory, clock, ui, settings};
  Recorder recorder{line.client()};
};

TEST_F(SerialPortTest, OpenChoosesQueuesFramingAndPacingFromSpeedAndFlag) {
  struct Case {
    int16_t port;
    int32_t speed;
    bool sevenBit;
    const char* device;
    size_t inputQueue;
    Framing framing;
  };
  const Case cases[] = {
      {2, 1200, true, "/dev/ttyS1", 10000, Framing::SevenEvenOne},
      {2, 38400, false, "/dev/ttyS1", 30000, Framing::EightNoneOne},
      {1, 19200, false, "/dev/ttyS0", 10000, Framing::EightNoneOne},
      {1, 57600, false, "/dev/ttyS0", 30000, Framing::EightNoneOne},
      {5, 4800, false, "/dev/ttyUSB0", 10000, Framing::EightNoneOne},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    port.OpenPort(c.port, c.speed, c.sevenBit);
    const OpenRequest& request = factory.last();
    EXPECT_EQ(request.device, c.device);
    EXPECT_EQ(request.speed, c.speed);
    EXPECT_EQ(request.framing, c.framing);
    EXPECT_EQ(request.inputQueue, c.inputQueue);
    EXPECT_EQ(request.outputQueue, 4096u);
  }
}

TEST_F(SerialPortTest, PortNumbersMapToDevices) {
  const std::pair<int, const char*> defaults[] = {
      {1, "/dev/ttyS0"},
      {4, "/dev/ttyS3"},
      {5, "/dev/ttyUSB0"},
      {8, "/dev/ttyUSB3"},
      {9, "/dev/ttyACM0"},
      {0, "/dev/ttyACM1"},
      {10, ""},
      {-1, ""},
  };
  for (const auto& [number, device] : defaults) EXPECT_EQ(port.DeviceForPort(number), device);
  settings.PortDevices[3] = "tcp:127.0.0.1:2323";
  EXPECT_EQ(port.DeviceForPort(3), "tcp:127.0.0.1:2323");
  EXPECT_EQ(port.DeviceForPort(2), "/dev/ttyS1");
  settings.DeviceOverride = "/dev/pts/9";
  EXPECT_EQ(port.DeviceForPort(3), "/dev/pts/9");
  EXPECT_EQ(port.DeviceForPort(7), "/dev/pts/9");
}

// Answers every open with a chosen failure.
class FailingFactory final : public platform::SerialDeviceFactory {
 public:
  OpenResult::Status status = OpenResult::Status::OpenFailed;
  std::string reason;
  OpenResult Open(const OpenRequest&) override {
    OpenResult result;
    result.status = status;
    result.reason = reason;
    return result;
  }
};

TEST_F(SerialPortTest, FailuresShowTheirMessageWithTheHostsReason) {
  struct Case {
    OpenResult::Status status;
    const char* reason;
    const char* text;
  };
  const Case cases[] = {
      {OpenResult::Status::OpenFailed, "",
       "Impossible d'ouvrir le port série\nPériphérique /dev/ttyS0"},
      {OpenResult::Status::OpenFailed, "ligne déjà utilisée par le processus 42",
       "Impossible d'ouvrir le port série\nPériphérique /dev/ttyS0: ligne déjà utilisée par le "
       "processus 42"},
      {OpenResult::Status::OpenFailed, "accès refusé (l'utilisateur doit être du groupe dialout)",
       "Impossible d'ouvrir le port série\nPériphérique /dev/ttyS0: accès refusé (l'utilisateur "
       "doit être du groupe dialout)"},
      {OpenResult::Status::ConfigurationFailed, "",
       "Erreur de configuration du port série\nPériphérique /dev/ttyS0"},
      {OpenResult::Status::ConfigurationFailed, "vitesse non prise en charge: 1234 bit/s",
       "Erreur de configuration du port série\nPériphérique /dev/ttyS0: vitesse non prise en "
       "charge: 1234 bit/s"},
  };
  for (const Case& c : cases) {
    FailingFactory failing;
    failing.status = c.status;
    failing.reason = c.reason;
    testing::FakeUi failingUi;
    SerialPort failingPort(failing, clock, failingUi, settings);
    EXPECT_EQ(failingPort.OpenPort(1, 1200, true), -1);
    EXPECT_FALSE(failingPort.IsOpen());
    ASSERT_EQ(failingUi.messages.size(), 1u);
    const platform::Message& m = failingUi.messages[0];
    EXPECT_EQ(m.text, c.text);
    EXPECT_EQ(m.caption, "");
    EXPECT_EQ(m.icon, platform::Icon::Exclamation);
    EXPECT_EQ(m.owner, platform::Owner::None);
    EXPECT_EQ(m.buttons, platform::Buttons::Ok);
  }
  // A port with nothing behind it.
  EXPECT_EQ(port.OpenPort(3, 1200, true), -1);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text,
            "Impossible d'ouvrir le port série\nPériphérique /dev/ttyS2: périphérique absent");
}

TEST_F(SerialPortTest, WaitMillisecondsCountsWholeTicksFromTheCall) {
  const std::pair<int16_t, int32_t> cases[] = {
      {135, 2}, {1100, 20}, {4000, 72}, {1000, 18}, {54, 0}, {55, 1}, {0, 0}, {-200, 0},
  };
  for (const auto& [ms, ticks] : cases) {
    SCOPED_TRACE(ms);
    clock.Advance(12'345);  // somewhere inside a tick
    const int32_t start = Tick();
    port.WaitMilliseconds(ms);
    EXPECT_EQ(Tick(), start + ticks);
  }
}

TEST_F(SerialPortTest, WaitSecondsFormsTheMillisecondsInSixteenBits) {
  const std::pair<int16_t, int32_t> cases[] = {{4, 72}, {1, 18}, {32, 582}, {33, 0}, {66, 8}};
  for (const auto& [s, ticks] : cases) {
    SCOPED_TRACE(s);
    const int32_t start = Tick();
    port.WaitSeconds(s);
    EXPECT_EQ(Tick(), start + ticks);
  }
}

TEST_F(SerialPortTest, WaitingPumpsMessagesAndWakesOnlyAtTicks) {
  const long before = ui.pumps;
  port.WaitMilliseconds(1100);
  // One pump per tick waited: the wait sleeps between ticks.
  EXPECT_EQ(ui.pumps - before, 20);
}

TEST_F(SerialPortTest, ASilentLineTimesOutAtTheFiftyFifthTick) {
  ASSERT_EQ(port.OpenPort(1, 1200, true), 0);
  const int32_t start = Tick();
  EXPECT_EQ(port.ReceiveByte(), -1);
  EXPECT_EQ(Tick() - start, 55);

  TimedSender late(line.server(), Tick() + 54, "z");
  clock.AddActor(&late);
  const int32_t again = Tick();
  EXPECT_EQ(port.ReceiveByte(), 'z');
  EXPECT_EQ(Tick() - again, 54);
  clock.RemoveActor(&late);
}

// The ways a byte is taken: ReceiveByte, the decoder's NextByte (which
// takes buffered bytes without a call), and the two in turn.
struct TakeCase {
  const char* name;
  int (*take)(SerialPort&, int call);
};
const TakeCase kTakeCases[] = {
    {"ReceiveByte", [](SerialPort& p, int) { return p.ReceiveByte(); }},
    {"NextByte", [](SerialPort& p, int) { return p.NextByte(); }},
    {"in turn", [](SerialPort& p, int call) { return call % 3 ? p.NextByte() : p.ReceiveByte(); }},
};

TEST_F(SerialPortTest, ReceivingPumpsOnceEveryFiveHundredAndTwoCalls) {
  for (const TakeCase& c : kTakeCases) {
    SCOPED_TRACE(c.name);
    // The count runs over the whole program: a fresh port for each case.
    SerialPort fresh(factory, clock, ui, settings);
    ASSERT_EQ(fresh.OpenPort(1, 19200, false), 0);
    Feed(std::string(1100, 'a'));
    int call = 0;
    const long before = ui.pumps;
    for (int i = 0; i < 501; ++i) ASSERT_EQ(c.take(fresh, call++), 'a');
    EXPECT_EQ(ui.pumps - before, 0);
    EXPECT_EQ(c.take(fresh, call++), 'a');  // call 502
    EXPECT_EQ(ui.pumps - before, 1);
    for (int i = 0; i < 501; ++i) c.take(fresh, call++);
    EXPECT_EQ(ui.pumps - before, 1);
    c.take(fresh, call++);  // call 1004
    EXPECT_EQ(ui.pumps - before, 2);
    for (int i = 0; i < 96; ++i) c.take(fresh, call++);
  }
}

TEST_F(SerialPortTest, EveryWayOfTakingBytesKeepsTheirOrder) {
  ASSERT_EQ(port.OpenPort(1, 19200, false), 0);
  std::string bytes;
  for (int i = 0; i < 3000; ++i) bytes.push_back(static_cast<char>(i % 251));
  Feed(bytes);
  for (int i = 0; i < 3000; ++i) {
    SCOPED_TRACE(i);
    int got;
    switch (i % 4) {
      case 0:
        got = port.NextByte();
        break;
      case 1:
        got = port.ReceiveByte();
        break;
      case 2:
        ASSERT_EQ(port.ByteAvailable(), 1);
        got = port.ReadByte();
        break;
      default:
        got = port.NextByte();
        break;
    }
    ASSERT_EQ(got, i % 251);
  }
  EXPECT_EQ(port.ByteAvailable(), 0);
}

TEST_F(SerialPortTest, ASevenBitLinkDropsTheParityBit) {
  ASSERT_EQ(port.OpenPort(1, 1200, true), 0);
  Feed("\xC1\x81\x7F\xFF");
  EXPECT_EQ(port.ReceiveByte(), 0x41);
  EXPECT_EQ(port.ReceiveByte(), 0x01);
  EXPECT_EQ(port.ReceiveByte(), 0x7F);
  EXPECT_EQ(port.ReceiveByte(), 0x7F);

  ASSERT_EQ(port.OpenPort(1, 4800, false), 0);
  Feed("\xC1\xFF");
  EXPECT_EQ(port.ReceiveByte(), 0xC1);
  EXPECT_EQ(port.ReceiveByte(), 0xFF);
}

TEST_F(SerialPortTest, PacedSendingSpacesBytesTwoTicksApartInOrder) {
  ASSERT_EQ(port.OpenPort(1, 1200, true), 0);
  const int32_t start = Tick();
  port.SendString("ATZ");
  port.SendByte(0x0D);
  const uint8_t more[] = {0x13, 0x41};
  port.SendBytes(more, sizeof more);
  clock.RunActors();
  const std::vector<std::pair<int32_t, uint8_t>> expected = {
      {start, 'A'},      {start + 2, 'T'},  {start + 4, 'Z'},
      {start + 6, 0x0D}, {start + 8, 0x13}, {start + 10, 0x41},
  };
  EXPECT_EQ(recorder.bytes, expected);
  EXPECT_EQ(Tick(), start + 12);
}

TEST_F(SerialPortTest, UnpacedSendingWritesAtOnce) {
  ASSERT_EQ(port.OpenPort(1, 19200, false), 0);
  const int32_t start = Tick();
  port.SendString("ATDT3615\r");
  port.SendByte('x');
  EXPECT_EQ(Tick(), start);
  EXPECT_EQ(line.client().Written(), "ATDT3615\rx");
  // Beyond a 16-bit count nothing is lost.
  std::string big(70000, 'b');
  line.client().ClearWritten();
  port.SendBytes(reinterpret_cast<const uint8_t*>(big.data()), big.size());
  EXPECT_EQ(line.client().Written().size(), big.size());
}

TEST_F(SerialPortTest, AClosedPortNeitherSendsNorReceives) {
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.ByteAvailable(), 0);
  EXPECT_EQ(port.WriteRaw(reinterpret_cast<const uint8_t*>("x"), 1), -1);
  ASSERT_EQ(port.OpenPort(1, 1200, true), 0);
  EXPECT_TRUE(port.IsOpen());
  Feed("abc");
  EXPECT_EQ(port.ReadByte(), 'a');
  EXPECT_EQ(port.ClosePort(), 0);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.ByteAvailable(), 0) << "buffered bytes go with the port";
}

// Hands out a device that records the capacity of every read, and every
// write and read in the order they came (in a log that outlives it).
class CountingDevice final : public platform::SerialDevice {
 public:
  CountingDevice(size_t waiting, std::vector<std::string>& calls)
      : waiting_(waiting), calls_(calls) {}
  int Write(const uint8_t* data, size_t count) override {
    calls_.push_back("write " + std::string(reinterpret_cast<const char*>(data), count));
    return static_cast<int>(count);
  }
  int Read(uint8_t* data, size_t capacity) override {
    reads.push_back(capacity);
    calls_.push_back("read");
    const size_t n = std::min(capacity, waiting_);
    for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(sent_++);
    waiting_ -= n;
    return static_cast<int>(n);
  }
  bool HasInput() override { return waiting_ > 0; }
  bool WaitForInput(int64_t) override { return HasInput(); }
  std::vector<size_t> reads;

 private:
  size_t waiting_;
  std::vector<std::string>& calls_;
  unsigned sent_ = 0;
};

class CountingFactory final : public platform::SerialDeviceFactory {
 public:
  CountingDevice* device = nullptr;
  std::vector<std::string> calls;
  OpenResult Open(const OpenRequest&) override {
    auto owned = std::make_unique<CountingDevice>(25000, calls);
    device = owned.get();
    OpenResult result;
    result.status = OpenResult::Status::Ok;
    result.device = std::move(owned);
    return result;
  }
};

TEST_F(SerialPortTest, InputComesInChunksOfTheBufferSize) {
  CountingFactory counting;
  SerialPort big(counting, clock, ui, settings);
  ASSERT_EQ(big.OpenPort(1, 57600, false), 0);
  for (unsigned i = 0; i < 25000; ++i) ASSERT_EQ(big.ReceiveByte(), static_cast<int>(i & 0xFF));
  EXPECT_EQ(counting.device->reads, (std::vector<size_t>{10240, 10240, 10240}));
  EXPECT_EQ(big.ByteAvailable(), 0);
}

// Sends made while input is buffered are held back and go out in one write,
// in order, at the first of: a send on an empty buffer, the port going to
// the device for input, a wait, a raw write, a close.
TEST_F(SerialPortTest, SendsHeldWhileInputIsBufferedGoOutBeforeTheLineIsAskedOrWaitedOn) {
  // Four of the first read's bytes are taken before each case goes on.
  static constexpr int kLeft = static_cast<int>(kReceiveBufferSize) - 4;
  struct Case {
    const char* name;
    void (*next)(SerialPort&);
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"the buffer runs dry",
       [](SerialPort& p) {
         for (int i = 0; i < kLeft; ++i) p.NextByte();
         p.ReceiveByte();
       },
       {"write 0\r1\r", "read"}},
      {"a send on an empty buffer",
       [](SerialPort& p) {
         for (int i = 0; i < kLeft; ++i) p.ReceiveByte();
         p.SendString("2\r");
       },
       {"write 0\r1\r2\r"}},
      {"a look for input on an empty buffer",
       [](SerialPort& p) {
         for (int i = 0; i < kLeft; ++i) p.ReadByte();
         p.ByteAvailable();
       },
       {"write 0\r1\r"}},
      {"a wait", [](SerialPort& p) { p.WaitMilliseconds(135); }, {"write 0\r1\r"}},
      {"a wait for the line", [](SerialPort& p) { p.WaitForLine(); }, {"write 0\r1\r"}},
      {"a raw write",
       [](SerialPort& p) { p.WriteRaw(reinterpret_cast<const uint8_t*>("x"), 1); },
       {"write 0\r1\r", "write x"}},
      {"a close", [](SerialPort& p) { p.ClosePort(); }, {"write 0\r1\r"}},
      {"a flush", [](SerialPort& p) { p.FlushOutput(); }, {"write 0\r1\r"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingFactory counting;
    SerialPort fast(counting, clock, ui, settings);
    ASSERT_EQ(fast.OpenPort(1, 57600, false), 0);
    ASSERT_EQ(fast.ReceiveByte(), 0);
    fast.SendString("0\r");
    fast.SendByte('1');
    fast.SendByte('\r');
    // Taking buffered bytes, in any way, leaves them held.
    EXPECT_EQ(fast.NextByte(), 1);
    EXPECT_EQ(fast.ReceiveByte(), 2);
    EXPECT_EQ(fast.ByteAvailable(), 1);
    EXPECT_EQ(fast.ReadByte(), 3);
    ASSERT_EQ(counting.calls, std::vector<std::string>{"read"});
    counting.calls.clear();
    c.next(fast);
    EXPECT_EQ(counting.calls, c.calls);
  }
}

// Before a hang-up on a line that goes through a modem or a terminal (which
// the port cannot see the end of), the port waits for its writes' time at
// the line's speed, then a moment for the far end to pass them on.
TEST_F(SerialPortTest, DrainingLeavesAMomentForTheFarEndsModem) {
  ASSERT_EQ(port.OpenPort(1, 9600, false), 0);
  const std::string request(96, 'x');  // 100 ms at 9600 bit/s
  port.SendString(request);
  const int64_t start = clock.NowMicros();
  port.DrainOutput();
  const int64_t waited = clock.NowMicros() - start;
  EXPECT_GE(waited, 100'000 + 150'000);
  EXPECT_LT(waited, 100'000 + 150'000 + 2 * TicksToMicros(1));
}

// Nothing waits in the output buffer while the port waits for the line:
// the held acknowledgement reaches the line at the tick the wait starts.
TEST_F(SerialPortTest, NothingIsHeldWhileTheLineWaitsForInput) {
  ASSERT_EQ(port.OpenPort(1, 9600, false), 0);
  Feed("ab");
  const int32_t start = Tick();
  EXPECT_EQ(port.ReceiveByte(), 'a');
  port.SendString("0\r");
  EXPECT_EQ(line.client().Written(), "") << "held while 'b' waits to be delivered";
  EXPECT_EQ(port.ReceiveByte(), 'b');
  EXPECT_EQ(port.ReceiveByte(), -1);
  EXPECT_EQ(Tick() - start, 55);
  const std::vector<std::pair<int32_t, uint8_t>> expected = {{start, '0'}, {start, 0x0D}};
  EXPECT_EQ(recorder.bytes, expected);
}

TEST_F(SerialPortTest, ListPortsSelectsTheCurrentPortOrTheFirst) {
  MemoryLine com3;
  factory.Attach("/dev/ttyS2", &com3.client());
  struct Case {
    int current;
    int selection;
  };
  const Case cases[] = {{3, 1}, {1, 0}, {5, 0}, {-1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current);
    const SerialPort::PortChoice choice = port.AvailablePorts(c.current);
    EXPECT_EQ(choice.names, (std::vector<std::string>{"COM1", "COM3"}));
    EXPECT_EQ(choice.selection, c.selection);
    EXPECT_EQ(factory.last().inputQueue, 1u);
    EXPECT_EQ(factory.last().outputQueue, 1u);
  }
  EXPECT_FALSE(port.IsOpen());
  EXPECT_TRUE(ui.messages.empty()) << "probing shows nothing";

  platform::MemorySerialFactory none;
  SerialPort empty(none, clock, ui, settings);
  const SerialPort::PortChoice choice = empty.AvailablePorts(3);
  EXPECT_TRUE(choice.names.empty());
  EXPECT_EQ(choice.selection, -1);
  EXPECT_EQ(none.opens(), 10);
}

// The port on a real pseudo-terminal and the real clock, with its locks in
// a directory of its own.
class SerialPortOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    int slave = -1;
    char name[256];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    close(slave);
    settings.DeviceOverride = name;
  }
  void TearDown() override {
    if (master >= 0) close(master);
  }

  int master = -1;
  testing::TempDir locks;
  platform::RealSerialFactory devices{locks.path()};
  platform::RealClock clock;
  testing::FakeUi ui;
  shell::Settings settings;
};

TEST_F(SerialPortOnPty, SevenBitLinkOverAPseudoTerminal) {
  {
    SerialPort port(devices, clock, ui, settings);
    ASSERT_EQ(port.OpenPort(1, 1200, true), 0) << (ui.messages.empty() ? "" : ui.messages[0].text);
    ASSERT_EQ(write(master, "\xC1\x0D", 2), 2);
    EXPECT_EQ(port.ReceiveByte(), 0x41);
    EXPECT_EQ(port.ReceiveByte(), 0x0D);
    port.SendByte('Z');
    char back = 0;
    EXPECT_EQ(read(master, &back, 1), 1);
    EXPECT_EQ(back, 'Z');
    EXPECT_FALSE(std::filesystem::is_empty(locks.path()));
  }
  EXPECT_TRUE(std::filesystem::is_empty(locks.path())) << "the lock goes with the port";
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Waiting on a silent line sleeps its 3 s; one whose far end has gone gives
// up at once, without spinning either.
TEST_F(SerialPortOnPty, WaitingDoesNotSpin) {
  SerialPort port(devices, clock, ui, settings);
  ASSERT_EQ(port.OpenPort(1, 1200, true), 0);
  for (const char* what : {"silent", "hung up"}) {
    SCOPED_TRACE(what);
    if (std::string(what) == "hung up") {
      close(master);
      master = -1;
    }
    const double cpu = CpuSeconds();
    const int32_t start = port.TickCount();
    EXPECT_EQ(port.ReceiveByte(), -1);
    if (master >= 0) {
      EXPECT_GE(port.TickCount() - start, 55);
    } else {
      EXPECT_TRUE(port.LineLost());
      for (int i = 0; i < 20; ++i) EXPECT_EQ(port.ReceiveByte(), -1);
      EXPECT_LT(port.TickCount() - start, 55);
    }
    EXPECT_LT(CpuSeconds() - cpu, 0.3) << "3 s of waiting";
  }
  port.ClosePort();
}

// Before a hang-up the port waits for what it wrote to leave. On a line
// faster than its nominal speed (here a pseudo-terminal whose far end has
// read everything), the host's empty output queue is believed over the sum
// of the writes' times at 1200 bit/s, which would be 20 s. The program at
// the other end of a pseudo-terminal holds what was written: no moment is
// left for a far end's modem (DrainingLeavesAMomentForTheFarEndsModem).
TEST_F(SerialPortOnPty, DrainingBelievesTheHostsEmptyOutputQueue) {
  platform::VirtualClock virtualClock;
  SerialPort port(devices, virtualClock, ui, settings);
  ASSERT_EQ(port.OpenPort(1, 1200, false), 0);
  const std::vector<uint8_t> block(2400, 'x');
  ASSERT_EQ(port.WriteRaw(block.data(), static_cast<uint16_t>(block.size())), 2400);
  std::vector<uint8_t> back(4096);
  size_t got = 0;
  while (got < block.size()) {
    const ssize_t n = read(master, back.data(), back.size());
    ASSERT_GT(n, 0);
    got += static_cast<size_t>(n);
  }
  const int64_t start = virtualClock.NowMicros();
  port.DrainOutput();
  EXPECT_EQ(virtualClock.NowMicros() - start, 0) << "the far end is a program";
  port.ClosePort();
}

}  // namespace
}  // namespace talvoret::link
