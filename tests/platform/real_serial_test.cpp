// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include "support/temp_dir.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/real_serial.h"
#include "platform/tcp_device.h"
#include "platform/termios_device.h"

namespace talvoret::platform {
namespace {

using testing::TempDir;

// The far end of a pseudo-terminal; the program opens the slave by name.
class Pty {
 public:
  // Only the name of the slave is kept. Its descriptor is closed at once, so the device under test
  // is the one that holds the line open. Failure aborts because gtest's fatal assertions cannot be
  // used in a constructor.
  Pty() {
    int slave = -1;
    char name[256];
    if (openpty(&master_, &slave, name, nullptr, nullptr) != 0) std::abort();
    close(slave);
    name_ = name;
  }
  ~Pty() { CloseMaster(); }
  // Closing the master hangs up the slave side. Resetting the descriptor lets the destructor run
  // after an explicit call without closing the same number twice.
  void CloseMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }
  int master() const { return master_; }
  const std::string& name() const { return name_; }
  // The assertion demands that one write takes all the bytes. It returns from this function only,
  // so the calling test goes on after a failure.
  void Send(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

 private:
  int master_ = -1;
  std::string name_;
};

OpenRequest Request(const std::string& device, int32_t speed, Framing framing) {
  OpenRequest request;
  request.device = device;
  request.speed = speed;
  request.framing = framing;
  return request;
}

// Reads until `count` bytes came or the line stays silent for a second.
std::string ReadUpTo(SerialDevice& device, size_t count) {
  std::string got;
  uint8_t buffer[3000];
  // The wait is in microseconds and starts anew for each block. A read takes up to 3000 bytes
  // whatever count says, so the result can be longer than asked, and shorter when the line falls
  // silent or is lost.
  while (got.size() < count && device.WaitForInput(1'000'000)) {
    const int n = device.Read(buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(n));
  }
  return got;
}

TEST(TermiosDevice, OpensAPseudoTerminalAtEverySpeedAndFraming) {
  const int32_t speeds[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600};
  TempDir locks;
  RealSerialFactory factory(locks.path());
  // One terminal serves all fourteen openings. Each result dies at the end of its pass, which
  // closes the device and gives its lock back before the next Open.
  Pty pty;
  for (Framing framing : {Framing::SevenEvenOne, Framing::EightNoneOne}) {
    for (int32_t speed : speeds) {
      SCOPED_TRACE(std::to_string(speed) +
                   (framing == Framing::SevenEvenOne ? " e,7,1" : " n,8,1"));
      OpenResult result = factory.Open(Request(pty.name(), speed, framing));
      ASSERT_EQ(result.status, OpenResult::Status::Ok) << result.reason;
      // The settings are read back from the kernel through the descriptor, which the SerialDevice
      // interface does not offer here.
      auto* device = dynamic_cast<TermiosDevice*>(result.device.get());
      ASSERT_NE(device, nullptr);
      termios tio{};
      ASSERT_EQ(tcgetattr(device->fd(), &tio), 0);
      EXPECT_EQ(cfgetospeed(&tio), SpeedConstant(speed));
      EXPECT_EQ(cfgetispeed(&tio), SpeedConstant(speed));
      // Canonical mode would hold input back until a line end, echo would send it back to the
      // peer, and ISIG would turn bytes such as 0x03 into signals.
      EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
      // With these on, 0x11 and 0x13 would be swallowed as flow control and a carriage return
      // would arrive as a line feed.
      EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL), 0u);
      EXPECT_EQ(tio.c_oflag & OPOST, 0u);
      EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);
      EXPECT_EQ(tio.c_cflag & CSTOPB, 0u);
      if (framing == Framing::EightNoneOne) {
        EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(tio.c_cflag & PARENB, 0u);
      } else {
        // A pty may keep 8 bits without parity; when it takes the setting,
        // it must be exactly e,7,1.
        const bool kept8N1 = (tio.c_cflag & CSIZE) == CS8 && (tio.c_cflag & PARENB) == 0;
        const bool took7E1 = (tio.c_cflag & CSIZE) == CS7 && (tio.c_cflag & PARENB) != 0 &&
                             (tio.c_cflag & PARODD) == 0;
        EXPECT_TRUE(kept8N1 || took7E1);
      }
    }
  }
}

// Works on a bare termios structure because a pseudo-terminal may not keep seven bits with parity,
// as the test above allows for.
TEST(TermiosDevice, ConfiguresARealLineForSevenBitsEvenParity) {
  termios tio{};
  ASSERT_TRUE(ConfigureTermios(tio, 1200, Framing::SevenEvenOne));
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS7));
  EXPECT_NE(tio.c_cflag & PARENB, 0u);
  EXPECT_EQ(tio.c_cflag & (PARODD | CSTOPB | CRTSCTS), 0u);
  // CLOCAL ignores the modem control lines, so a missing carrier does not block the line, and
  // CREAD turns the receiver on.
  EXPECT_NE(tio.c_cflag & CLOCAL, 0u);
  EXPECT_NE(tio.c_cflag & CREAD, 0u);
  EXPECT_EQ(tio.c_iflag & ISTRIP, 0u);
  // With both at zero a read returns at once, giving 0 bytes when nothing is waiting.
  EXPECT_EQ(tio.c_cc[VMIN], 0);
  EXPECT_EQ(tio.c_cc[VTIME], 0);
  // termios has no constant for 1234 bit/s, so the speed is refused and not rounded to a near one.
  EXPECT_FALSE(ConfigureTermios(tio, 1234, Framing::EightNoneOne));
}

TEST(TermiosDevice, CarriesBytesBothWaysAndBeyondFourKilobytes) {
  TempDir locks;
  RealSerialFactory factory(locks.path());
  Pty pty;
  OpenResult result = factory.Open(Request(pty.name(), 1200, Framing::SevenEvenOne));
  ASSERT_EQ(result.status, OpenResult::Status::Ok) << result.reason;
  SerialDevice& device = *result.device;
  EXPECT_FALSE(device.HasInput());
  EXPECT_FALSE(device.WaitForInput(0));

  std::string big;
  // The pattern repeats every 251 bytes, a prime that divides neither 3000 nor 4096, so a lost or
  // repeated block shifts it and shows in the comparison. The values 0 to 250 also include the
  // control bytes that a terminal in its usual mode would act on.
  for (int i = 0; i < 9000; ++i) big.push_back(static_cast<char>(i % 251));
  pty.Send(big);
  EXPECT_EQ(ReadUpTo(device, big.size()), big);
  EXPECT_FALSE(device.HasInput());

  // Output processing could turn the 0x0A into 0x0D 0x0A and return seven bytes for six. The 0xFF
  // shows that the eighth bit gets through.
  const uint8_t out[] = {0x1B, 0x39, 0x7B, 0x0D, 0x0A, 0xFF};
  ASSERT_EQ(device.Write(out, sizeof out), 6);
  char back[16];
  const ssize_t n = read(pty.master(), back, sizeof back);
  // A failed read gives -1, which would become a huge length as size_t; clamped to 0 it gives an
  // empty string and a plain mismatch.
  EXPECT_EQ(std::string(back, static_cast<size_t>(std::max<ssize_t>(n, 0))),
            std::string(reinterpret_cast<const char*>(out), sizeof out));
}

TEST(TermiosDevice, AnEmptyLineIsNotAHungUpOne) {
  TempDir locks;
  RealSerialFactory factory(locks.path());
  Pty pty;
  OpenResult result = factory.Open(Request(pty.name(), 9600, Framing::EightNoneOne));
  ASSERT_EQ(result.status, OpenResult::Status::Ok) << result.reason;
  // hungUp belongs to FdDevice and not to the general interface, hence the cast. A device of
  // another type would throw here.
  auto& device = dynamic_cast<FdDevice&>(*result.device);
  uint8_t buffer[16];
  // A raw tty with nothing waiting reads 0 bytes: that is no hang-up.
  EXPECT_EQ(device.Read(buffer, sizeof buffer), 0);
  EXPECT_FALSE(device.HasInput());
  EXPECT_FALSE(device.WaitForInput(0));
  EXPECT_FALSE(device.hungUp());
  EXPECT_FALSE(device.LineLost());
  pty.Send("xyz");
  ASSERT_TRUE(device.WaitForInput(10'000'000));
  EXPECT_EQ(device.Read(buffer, sizeof buffer), 3);
  EXPECT_FALSE(device.hungUp());
}

TEST(TermiosDevice, AHungUpLineGoesSilent) {
  TempDir locks;
  RealSerialFactory factory(locks.path());
  Pty pty;
  OpenResult result = factory.Open(Request(pty.name(), 9600, Framing::EightNoneOne));
  ASSERT_EQ(result.status, OpenResult::Status::Ok) << result.reason;
  SerialDevice& device = *result.device;
  // Proves that the line works first, so the silence below can come only from the hang-up.
  pty.Send("ab");
  EXPECT_EQ(ReadUpTo(device, 2), "ab");
  EXPECT_FALSE(device.LineLost());
  pty.CloseMaster();
  EXPECT_FALSE(device.HasInput());
  uint8_t buffer[4];
  // A lost line reads -1, where an empty one reads 0 in the test above.
  EXPECT_EQ(device.Read(buffer, sizeof buffer), -1);
  EXPECT_FALSE(device.HasInput());
  EXPECT_FALSE(device.WaitForInput(1000));
  // Told apart from a silent line, for good.
  EXPECT_TRUE(device.LineLost());
}

TEST(TermiosDevice, TakesTheLockAndGivesItBackAtClose) {
  TempDir locks;
  RealSerialFactory factory(locks.path());
  Pty pty;
  const std::string lockFile = locks.path() + "/" + LockFileName(pty.name());
  {
    OpenResult result = factory.Open(Request(pty.name(), 1200, Framing::SevenEvenOne));
    ASSERT_EQ(result.status, OpenResult::Status::Ok) << result.reason;
    EXPECT_TRUE(std::filesystem::exists(lockFile));
  }
  EXPECT_FALSE(std::filesystem::exists(lockFile));
}

TEST(TermiosDevice, RefusesALineLockedByAnotherProgram) {
  TempDir locks;
  RealSerialFactory factory(locks.path());
  Pty pty;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The child stands for the other program. It blocks on the pipe until the last write end is
  // closed, so the parent decides when it ends.
  const pid_t holder = fork();
  if (holder == 0) {
    // The child inherits its own copy of the write end. If it stayed open, the read below would
    // never see the end of the pipe.
    close(fds[1]);
    char c;
    while (read(fds[0], &c, 1) > 0) {
    }
    // _exit skips the exit handlers and stream buffers copied from the test program, which would
    // otherwise run or be written twice.
    _exit(0);
  }
  close(fds[0]);
  const std::string lockFile = locks.path() + "/" + LockFileName(pty.name());
  char text[16];
  // The lock holds the process id padded to ten columns and a line end, eleven bytes in all.
  std::snprintf(text, sizeof text, "%10d\n", holder);
  std::ofstream(lockFile) << text;

  // By its own name and through a link of another name: one line, one lock.
  TempDir links;
  std::filesystem::create_symlink(pty.name(), links / "line");
  OpenResult result;
  for (const std::string& path : {pty.name(), links / "line"}) {
    SCOPED_TRACE(path);
    result = factory.Open(Request(path, 1200, Framing::SevenEvenOne));
    EXPECT_EQ(result.status, OpenResult::Status::OpenFailed);
    EXPECT_EQ(result.reason, "ligne déjà utilisée par le processus " + std::to_string(holder));
    EXPECT_EQ(result.device, nullptr);
  }
  EXPECT_TRUE(std::filesystem::exists(lockFile));
  // The lock is named after the link's target, so no file appears under the link's own name.
  EXPECT_FALSE(std::filesystem::exists(locks / "LCK..line"));

  close(fds[1]);
  // The child has to be reaped before the next Open: an ended but unreaped process still has its
  // id, and the lock would look held.
  waitpid(holder, nullptr, 0);
  result = factory.Open(Request(pty.name(), 1200, Framing::SevenEvenOne));
  EXPECT_EQ(result.status, OpenResult::Status::Ok) << "a stale lock is taken over";
}

// The reverse of the case above: both links are called "line", and a lock named after the link
// would make the two terminals collide.
TEST(TermiosDevice, LinksOfOneNameToTwoLinesTakeTwoLocks) {
  TempDir locks, first, second;
  RealSerialFactory factory(locks.path());
  Pty a, b;
  std::filesystem::create_symlink(a.name(), first / "line");
  std::filesystem::create_symlink(b.name(), second / "line");
  OpenResult viaFirst = factory.Open(Request(first / "line", 9600, Framing::EightNoneOne));
  ASSERT_EQ(viaFirst.status, OpenResult::Status::Ok) << viaFirst.reason;
  OpenResult viaSecond = factory.Open(Request(second / "line", 9600, Framing::EightNoneOne));
  ASSERT_EQ(viaSecond.status, OpenResult::Status::Ok) << viaSecond.reason;
  const std::string lockOfA = locks / LockFileName(a.name());
  const std::string lockOfB = locks / LockFileName(b.name());
  EXPECT_TRUE(std::filesystem::exists(lockOfA));
  EXPECT_TRUE(std::filesystem::exists(lockOfB));
  // Closing one line leaves the other one locked.
  viaFirst.device.reset();
  EXPECT_FALSE(std::filesystem::exists(lockOfA));
  EXPECT_TRUE(std::filesystem::exists(lockOfB));
  viaSecond.device.reset();
  EXPECT_FALSE(std::filesystem::exists(lockOfB));
}

TEST(TermiosDevice, ExplainsWhyALineCannotBeUsed) {
  TempDir locks;
  RealSerialFactory factory(locks.path());
  // An ordinary file can be opened but has no terminal settings, so it fails at configuration and
  // not at opening.
  const std::string plain = locks.path() + "/plain";
  std::ofstream(plain) << "x";
  struct Case {
    std::string device;
    int32_t speed;
    OpenResult::Status status;
    std::string reason;
  };
  Pty pty;
  // The status separates a device that could not be opened from one that was opened but could not
  // be set up. The unsupported speed uses a real terminal, so nothing but the speed can be the
  // cause.
  const Case cases[] = {
      {locks.path() + "/ttyNone", 1200, OpenResult::Status::OpenFailed, "périphérique absent"},
      {plain, 1200, OpenResult::Status::ConfigurationFailed, "ce n'est pas un périphérique série"},
      {pty.name(), 1234, OpenResult::Status::ConfigurationFailed, "vitesse non prise en charge: 1234 bit/s"},
      {"", 1200, OpenResult::Status::OpenFailed, "aucun périphérique configuré pour ce port"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    OpenResult result = factory.Open(Request(c.device, c.speed, Framing::EightNoneOne));
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.reason, c.reason);
    EXPECT_EQ(result.device, nullptr);
  }
  // A failed configuration gives the lock back.
  EXPECT_FALSE(std::filesystem::exists(locks.path() + "/" + LockFileName(pty.name())));
}

TEST(TcpDevice, ParsesDeviceNames) {
  struct Case {
    const char* name;
    bool ok;
    const char* host;
    const char* port;
  };
  // Brackets keep the colons of an IPv6 address apart from the one before the port, and are
  // dropped from the host. An empty host, an empty port, a port with a letter and one beyond 65535
  // are all refused.
  const Case cases[] = {
      {"tcp:127.0.0.1:2323", true, "127.0.0.1", "2323"},
      {"tcp:localhost:23", true, "localhost", "23"},
      {"tcp:[::1]:2323", true, "::1", "2323"},
      {"tcp:host", false, "", ""},
      {"tcp::23", false, "", ""},
      {"tcp:host:", false, "", ""},
      {"tcp:host:2x", false, "", ""},
      {"tcp:host:123456", false, "", ""},
      {"/dev/ttyS0", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string host, port;
    EXPECT_EQ(ParseTcpDevice(c.name, host, port), c.ok);
    // What host and port hold after a refusal is left open.
    if (c.ok) {
      EXPECT_EQ(host, c.host);
      EXPECT_EQ(port, c.port);
    }
  }
}

// A loopback listener on a port of the system's choosing.
class Listener {
 public:
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
    socklen_t length = sizeof address;
    // The address was bound with port 0, which lets the system pick a free one; it is read back
    // here in network byte order.
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Once the socket listens, the kernel completes connections by itself, so one thread can call
    // Open first and Accept afterwards.
    listen(fd_, 1);
  }
  ~Listener() {
    if (fd_ >= 0) close(fd_);
  }
  int Accept() { return accept(fd_, nullptr, nullptr); }
  // Setting the descriptor to -1 keeps the destructor from closing the number again after the
  // system may have given it to something else.
  void Close() {
    close(fd_);
    fd_ = -1;
  }
  std::string Device() const { return "tcp:127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(TcpDevice, TalksToALoopbackPeer) {
  Listener listener;
  RealSerialFactory factory;
  OpenResult result = factory.Open(Request(listener.Device(), 1200, Framing::SevenEvenOne));
  ASSERT_EQ(result.status, OpenResult::Status::Ok) << result.reason;
  SerialDevice& device = *result.device;
  const int peer = listener.Accept();
  ASSERT_GE(peer, 0);

  EXPECT_FALSE(device.HasInput());
  EXPECT_FALSE(device.LineLost());
  // Two bytes and five letters make seven. The 0xC1 has its eighth bit set and must arrive
  // unchanged although the request says seven bits.
  ASSERT_EQ(write(peer, "\x0c\xc1hello", 7), 7);
  EXPECT_EQ(ReadUpTo(device, 7), std::string("\x0c\xc1hello", 7));

  const uint8_t out[] = {'A', 'T', 'Z', 0x0D};
  EXPECT_EQ(device.Write(out, sizeof out), 4);
  char back[8];
  EXPECT_EQ(read(peer, back, sizeof back), 4);

  close(peer);
  uint8_t byte = 0;
  int n = 0;
  // The close may take a moment to arrive. A read of 0 means nothing has come yet, so the loop
  // tries up to 100 times with waits of at most 10 ms, about one second in all.
  for (int i = 0; i < 100 && (n = device.Read(&byte, 1)) == 0; ++i) device.WaitForInput(10'000);
  EXPECT_EQ(n, -1);
  EXPECT_TRUE(device.LineLost()) << "a closed connection is a lost line";
  EXPECT_FALSE(device.HasInput());
  // The first write after a close may still be accepted or may fail, so any result up to 4 will
  // do. What counts is that SIGPIPE does not end the process.
  EXPECT_EQ(device.Write(out, sizeof out) <= 4, true) << "a write to a closed peer must not kill";
}

TEST(TcpDevice, ReportsARefusedConnection) {
  Listener listener;
  // The name is taken while the port is known; once the listener is closed, nobody answers there
  // and the system refuses the connection.
  const std::string device = listener.Device();
  listener.Close();
  RealSerialFactory factory;
  OpenResult result = factory.Open(Request(device, 1200, Framing::SevenEvenOne));
  EXPECT_EQ(result.status, OpenResult::Status::OpenFailed);
  EXPECT_EQ(result.reason, "connexion refusée");
  EXPECT_EQ(result.device, nullptr);
  result = factory.Open(Request("tcp:nohost", 1200, Framing::SevenEvenOne));
  EXPECT_EQ(result.status, OpenResult::Status::OpenFailed);
  EXPECT_EQ(result.reason, "n'est pas de la forme tcp:HÔTE:PORT");
}

}  // namespace
}  // namespace talvoret::platform
