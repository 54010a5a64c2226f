// SPDX-License-Identifier: GPL-3.0-or-later
// talvoret-service as a separate process on a real pseudo-terminal, driven
// by the scripted client.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/clock.h"
#include "protocol/wire_codes.h"
#include "service/service_harness.h"
#include "service/service_process.h"
#include "service/transport.h"

// Each test launches the service program, reads the first line it prints to learn where it
// listens, then plays the caller over that pseudo-terminal or TCP socket. A scripted client goes
// through login, identification and, where the test needs them, directory and file transfers. Exit
// statuses and log text are then compared with what the dialogue should have caused. The steps
// depend on each other: accounts are written before the start, login comes before any framed
// transfer, and the identification supplies the folder number for the first directory request.
extern char** environ;

namespace talvoret::service::testing {
namespace {

namespace fs = std::filesystem;

TEST_F(ServiceProcess, ServesAWholeCallOnAPseudoTerminal) {
  if (!fs::exists(ProgramPath())) GTEST_SKIP() << "talvoret-service not built";
  const std::string accounts = dir_ + "/accounts";
  // The comment line must be skipped. Only the first two colons separate fields, so the password
  // is "pa:ss".
  std::ofstream(accounts) << "# demo\nMIRVO:jdupont:pa:ss\n";
  ::chmod(accounts.c_str(), 0600);
  const std::string log = dir_ + "/service.log";
  const std::string link = dir_ + "/line";
  // Equal minimum and maximum sizes fix each file at 1500 bytes, and seed 5 makes the contents
  // predictable, which the byte comparison further down relies on.
  const std::string first =
      Start({"--accounts", accounts, "--generate-folders", "1", "--generate-files", "2",
             "--generate-min-size", "1500", "--generate-max-size", "1500", "--seed", "5",
             "--service-code", "MIRVO", "--once", "--log", log, "--pty-link", link});
  ASSERT_EQ(first.rfind("PTY /dev/", 0), 0u) << first;
  // "PTY " is four characters, so what remains is the device path.
  const std::string slave = first.substr(4);
  EXPECT_EQ(fs::read_symlink(link).string(), slave);

  // O_NOCTTY keeps this line from becoming the test's controlling terminal. O_NONBLOCK keeps a
  // read on an empty line from hanging the test.
  const int fd = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  // Raw mode is needed before any exchange: in the default mode the terminal would echo, translate
  // carriage returns and hold input until a line is complete.
  termios t{};
  ASSERT_EQ(::tcgetattr(fd, &t), 0);
  ::cfmakeraw(&t);
  ::tcsetattr(fd, TCSANOW, &t);
  platform::RealClock clock;
  FdSerialDevice device(fd);
  ScriptClient client(clock, device, protocol::LinkProfile::Slow7Bit());

  client.Send("\x1b\x39\x7b");
  // The literal is split because a C++ hex escape takes all the hex digits that follow: "\x01C"
  // would be read as one escape.
  ASSERT_TRUE(
      client.WaitFor("\x01"
                     "Cv1\x04",
                     5 * kSecond));
  // Password with a colon: the rest of the account line.
  ASSERT_TRUE(client.MinitelLogin("MIRVO", "jdupont", "pa:ss"));
  // No stream can have kind 255, since Transfer compares it with two header bits worth 0, 4, 8 or
  // 12. Only the identification is awaited.
  const auto ident = client.Transfer(Request(protocol::RequestIdentification, {}), 255);
  ASSERT_EQ(ident.endCode, 1);
  const Identification id = ParseIdentification(ident.identification);
  ASSERT_TRUE(id.ok);
  // Kind 4 is a directory stream; the file request below waits for kind 0.
  const auto top = client.Transfer(Request(protocol::RequestFolderOrFile, {id.topId, 0}), 4);
  ASSERT_EQ(top.endCode, 1);
  // Zero stands for "no file found yet". Where the generator puts the files depends on the seed,
  // so the top folder is searched first and its sub-folder next.
  uint32_t fileId = 0;
  for (const DirEntry& e : ParseDirectory(top.bytes))
    if (e.kind & kKindFile) fileId = e.id;
  if (fileId == 0) {
    // Both files went into the sub-folder.
    for (const DirEntry& e : ParseDirectory(top.bytes)) {
      const auto sub = client.Transfer(Request(protocol::RequestFolderOrFile, {e.id, 0}), 4);
      for (const DirEntry& f : ParseDirectory(sub.bytes))
        if (f.kind & kKindFile) fileId = f.id;
    }
  }
  ASSERT_NE(fileId, 0u);
  // Starting at byte 500 of 1500 must leave exactly 1000 bytes. The first one received is compared
  // with generated byte 500, not byte 0.
  const auto file = client.Transfer(Request(protocol::RequestFolderOrFile, {fileId, 500}), 0);
  ASSERT_EQ(file.endCode, 1);
  ASSERT_EQ(file.bytes.size(), 1000u);
  for (uint32_t i = 0; i < 1000; ++i)
    ASSERT_EQ(static_cast<uint8_t>(file.bytes[i]), GeneratedByte(5, fileId, 500 + i));
  // A local pseudo-terminal loses nothing, so not one frame error is acceptable.
  EXPECT_TRUE(client.errors.empty());

  client.Send(Request(protocol::RequestLeave, {}) + "\r");
  client.Send("\x13\x49\x13\x49\x1b\x39g\x1b\x39W");
  // The exit is awaited before the log is read, so that the closing summary is in it. It also
  // precedes the check that the link is gone.
  EXPECT_EQ(Wait(10), 0);
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  const std::string logged = text.str();
  EXPECT_NE(logged.find("call placed: dialled 3615"), std::string::npos) << logged;
  EXPECT_NE(logged.find("request: file " + std::to_string(fileId)), std::string::npos);
  EXPECT_NE(logged.find("from 500"), std::string::npos);
  EXPECT_NE(logged.find("request: leave"), std::string::npos);
  EXPECT_NE(logged.find("summary: call placed, logged in as jdupont"), std::string::npos);
  // The password must not reach the log, even though the account name does.
  EXPECT_EQ(logged.find("pa:ss"), std::string::npos);
  EXPECT_FALSE(fs::exists(link));
}

TEST_F(ServiceProcess, ServesADirectLinkOnLoopbackTcp) {
  if (!fs::exists(ProgramPath())) GTEST_SKIP() << "talvoret-service not built";
  const std::string accounts = dir_ + "/accounts";
  std::ofstream(accounts) << "MIRVO:jdupont:secret\n";
  ::chmod(accounts.c_str(), 0600);
  // Port 0 lets the system choose a free port, so parallel runs do not collide. The first output
  // line tells which one was chosen.
  const std::string first =
      Start({"--accounts", accounts, "--generate-folders", "2", "--equipment", "direct", "--tcp",
             "127.0.0.1:0", "--once", "--quiet", "--encoding", "mix"});
  ASSERT_EQ(first.rfind("TCP 127.0.0.1:", 0), 0u) << first;
  const int port = std::atoi(first.substr(14).c_str());
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The connection is made while the socket still blocks, so it is complete on return.
  // Non-blocking mode is set only afterwards, for the client's polling.
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::fcntl(fd, F_SETFL, O_NONBLOCK);
  platform::RealClock clock;
  FdSerialDevice device(fd);
  ScriptClient client(clock, device, protocol::LinkProfile::Fast8Bit());
  // On a direct link nothing is dialled: the page arrives without the caller sending anything
  // first.
  ASSERT_TRUE(client.WaitFor("\x0c", 5 * kSecond));
  client.Send("MIRVO*TLV\x13\x41");
  ASSERT_TRUE(client.WaitFor("!TLV1!\r", 5 * kSecond));
  client.Send(client.LoginMessage("MIRVO", "jdupont", "secret"));
  ASSERT_TRUE(client.WaitFor("S@@1#", 5 * kSecond));
  client.Send("\x0eMC12\r");
  const auto ident = client.Transfer(Request(protocol::RequestIdentification, {}), 255);
  ASSERT_EQ(ident.endCode, 1);
  const Identification id = ParseIdentification(ident.identification);
  const auto top = client.Transfer(Request(protocol::RequestFolderOrFile, {id.topId, 0}), 4);
  EXPECT_EQ(top.endCode, 1);
  EXPECT_FALSE(ParseDirectory(top.bytes).empty());
  ::shutdown(fd, SHUT_RDWR);
  // Shutting down the socket is the hang-up here. With --once, the service must then finish with
  // status 0.
  EXPECT_EQ(Wait(10), 0);
}

// The client opens the port as a serial port: raw, its input flushed.
int OpenAsTheClientDoes(const std::string& path) {
  // The flush that follows discards whatever arrived before the port was opened, so a caller of
  // this function cannot count on seeing the first page.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  termios t{};
  ::tcgetattr(fd, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(fd, TCSANOW, &t);
  ::tcflush(fd, TCIFLUSH);
  return fd;
}

TEST_F(ServiceProcess, ADirectLinkClosedAndOpenedAgainUnseenIsANewSession) {
  if (!fs::exists(ProgramPath())) GTEST_SKIP() << "talvoret-service not built";
  const std::string accounts = dir_ + "/accounts";
  std::ofstream(accounts) << "MIRVO:jdupont:secret\n";
  ::chmod(accounts.c_str(), 0600);
  const std::string log = dir_ + "/service.log";
  // There is no --once here: the same process has to outlive the first client and serve the
  // second.
  const std::string first = Start({"--accounts", accounts, "--generate-folders", "1", "--equipment",
                                   "direct", "--service-code", "MIRVO", "--log", log});
  ASSERT_EQ(first.rfind("PTY /dev/", 0), 0u) << first;
  const std::string slave = first.substr(4);
  platform::RealClock clock;
  // True only if the dialogue gets as far as a complete identification. Each wait has its own time
  // limit, so a stalled service fails the test instead of blocking it.
  auto login = [&](ScriptClient& client) {
    // The page may have gone before the port was flushed: the greeting follows anyway.
    if (client.WaitFor("\x0c", 3 * kSecond)) client.Send("MIRVO*TLV\x13\x41");
    if (!client.WaitFor("!TLV1!\r", 5 * kSecond)) return false;
    client.Send(client.LoginMessage("MIRVO", "jdupont", "secret"));
    if (!client.WaitFor("S@@1#", 5 * kSecond)) return false;
    client.Send("\x0eMC12\r");
    return client.Transfer(Request(protocol::RequestIdentification, {}), 255).endCode == 1;
  };
  {
    // The inner block bounds the life of the first device, whose end closes the port while the
    // service is stopped.
    const int fd = OpenAsTheClientDoes(slave);
    ASSERT_GE(fd, 0);
    FdSerialDevice device(fd);
    ScriptClient client(clock, device, protocol::LinkProfile::Fast8Bit());
    ASSERT_TRUE(login(client));
    client.Send(Request(protocol::RequestLeave, {}) + "\r");
    // Closed and opened again while the service cannot look: no hang-up shows.
    ASSERT_EQ(::kill(pid_, SIGSTOP), 0);
  }
  // The port is reopened before SIGCONT, so the service wakes to a line that is open again and has
  // to notice the new session by other means.
  const int fd = OpenAsTheClientDoes(slave);
  ASSERT_EQ(::kill(pid_, SIGCONT), 0);
  // Checked only after SIGCONT, so that a failed open does not leave the service stopped when the
  // test returns.
  ASSERT_GE(fd, 0);
  FdSerialDevice device(fd);
  ScriptClient client(clock, device, protocol::LinkProfile::Fast8Bit());
  ASSERT_TRUE(client.WaitFor("\x0c", 5 * kSecond)) << "no new session";
  // WaitFor searches everything received so far. Clearing it means the greeting must arrive after
  // this point.
  client.received().clear();
  client.Send("MIRVO*TLV\x13\x41");
  ASSERT_TRUE(client.WaitFor("!TLV1!\r", 5 * kSecond));
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  const std::string logged = text.str();
  EXPECT_EQ(logged.find("service code refused"), std::string::npos) << logged;
  size_t placed = 0;
  // Searching again from one character further on finds each later occurrence once. Two are
  // expected, one for each opening of the port.
  for (size_t at = logged.find("call placed: direct link"); at != std::string::npos;
       at = logged.find("call placed: direct link", at + 1))
    ++placed;
  EXPECT_EQ(placed, 2u) << logged;
}

TEST_F(ServiceProcess, RefusesToStartWithoutAccountsAndOnAnOutsideAddress) {
  if (!fs::exists(ProgramPath())) GTEST_SKIP() << "talvoret-service not built";
  Start({"--generate-folders", "1"});
  EXPECT_EQ(Wait(10), 2);
  const std::string accounts = dir_ + "/accounts";
  std::ofstream(accounts) << "MIRVO:a:b\n";
  Start({"--accounts", accounts, "--generate-folders", "1", "--tcp", "0.0.0.0:0"});
  EXPECT_EQ(Wait(10), 1);
}

}  // namespace
}  // namespace talvoret::service::testing
