// SPDX-License-Identifier: GPL-3.0-or-later
// talvoret-service on a real line (--line): a Hayes modem that answers
// calls, played by the test on the master of a pseudo-terminal whose slave
// is the service's device; the line locked the UUCP way, as the client
// locks its own.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/clock.h"
#include "platform/uucp_lock.h"
#include "protocol/wire_codes.h"
#include "service/service_harness.h"
#include "service/service_process.h"
#include "service/transport.h"

namespace talvoret::service::testing {
namespace {

namespace fs = std::filesystem;

class AnsweringModemLine : public ServiceProcess {
 protected:
  void SetUp() override {
    ServiceProcess::SetUp();
    std::string error;
    ASSERT_TRUE(OpenPty(&pty_, &error)) << error;
    lockDir_ = dir_ + "/lock";
    fs::create_directories(lockDir_);
  }
  void TearDown() override {
    ServiceProcess::TearDown();
    if (pty_.master >= 0) ::close(pty_.master);
  }
  std::string Log() const {
    std::ifstream in(dir_ + "/service.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  Pty pty_;
  std::string lockDir_;
};

TEST_F(AnsweringModemLine, AnswersARingServesTheCallAndWaitsForTheNext) {
  if (!fs::exists(ProgramPath())) GTEST_SKIP() << "talvoret-service not built";
  const std::string accounts = dir_ + "/accounts";
  std::ofstream(accounts) << "MIRVO:ami:pw\n";
  ::chmod(accounts.c_str(), 0600);
  const std::string first =
      Start({"--accounts", accounts, "--generate-folders", "1", "--line", pty_.slavePath,
             "--line-modem", "--lock-dir", lockDir_, "--service-code", "MIRVO", "--log",
             dir_ + "/service.log", "--idle-timeout", "2"});
  ASSERT_EQ(first, "LINE " + pty_.slavePath);
  // Locked as the client locks its port: it cannot take this line now.
  platform::UucpLock clientLock;
  std::string reason;
  EXPECT_FALSE(clientLock.Acquire(lockDir_, pty_.slavePath, reason));
  EXPECT_NE(reason.find(std::to_string(pid_)), std::string::npos) << reason;

  platform::RealClock clock;
  FdSerialDevice modem(pty_.master);
  ScriptClient line(clock, modem, protocol::LinkProfile::Slow7Bit());
  // The modem is initialised, then a call rings and is answered.
  ASSERT_TRUE(line.WaitFor("ATZ\r", 5 * kSecond)) << line.received();
  line.Send("\r\nOK\r\n");
  ASSERT_TRUE(line.WaitFor("ATE0V1Q0\r", 5 * kSecond));
  line.Send("\r\nOK\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  line.received().clear();
  line.Send("\r\nRING\r\n");
  ASSERT_TRUE(line.WaitFor("ATA\r", 5 * kSecond));
  line.Send("\r\nCONNECT 1200/75\r\n");
  // A Minitel service asks the terminal's identity through the modem.
  ASSERT_TRUE(line.WaitFor("\x1b\x39\x7b", 5 * kSecond));
  line.Send("\x01Su0\x04");
  ASSERT_TRUE(line.WaitFor("\x0c", 5 * kSecond));
  line.Send("MIRVO*TLV\x13\x41");
  ASSERT_TRUE(line.WaitFor("!TLV1!\r", 5 * kSecond));
  line.Send(line.LoginMessage("MIRVO", "ami", "pw"));
  ASSERT_TRUE(line.WaitFor("S@@1#", 5 * kSecond));
  line.Send("\x0eMC12\r");
  const auto ident = line.Transfer(Request(protocol::RequestIdentification, {}), 255);
  EXPECT_EQ(ident.endCode, 1);
  // The caller hangs up: the modem says so, and is made ready again.
  line.received().clear();
  line.Send("\r\nNO CARRIER\r\n");
  ASSERT_TRUE(line.WaitFor("ATZ\r", 5 * kSecond)) << Log();
  line.Send("\r\nOK\r\n");
  ASSERT_TRUE(line.WaitFor("ATE0V1Q0\r", 5 * kSecond));
  line.Send("\r\nOK\r\n");
  EXPECT_NE(Log().find("call ended: carrier lost"), std::string::npos) << Log();

  // A second caller stays silent: the service hangs up the modem itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  line.Send("\r\nRING\r\n");
  ASSERT_TRUE(line.WaitFor("ATA\r", 5 * kSecond));
  line.Send("\r\nCONNECT 1200\r\n");
  line.received().clear();
  ASSERT_TRUE(line.WaitFor("+++", 10 * kSecond)) << Log();
  ASSERT_TRUE(line.WaitFor("ATH\r", 5 * kSecond));
  line.Send("\r\nOK\r\n");
  ASSERT_TRUE(line.WaitFor("ATZ\r", 5 * kSecond));
  const std::string logged = Log();
  EXPECT_NE(logged.find("call placed: answered: CONNECT 1200/75"), std::string::npos) << logged;
  EXPECT_NE(logged.find("nothing from the caller for 2 s: hung up"), std::string::npos) << logged;
  modem.Release();
}

TEST_F(AnsweringModemLine, ADirectCableOffersThePageAgainAfterASilentCaller) {
  if (!fs::exists(ProgramPath())) GTEST_SKIP() << "talvoret-service not built";
  const std::string accounts = dir_ + "/accounts";
  std::ofstream(accounts) << "MIRVO:ami:pw\n";
  ::chmod(accounts.c_str(), 0600);
  ASSERT_EQ(Start({"--accounts", accounts, "--generate-folders", "1", "--line", pty_.slavePath,
                   "--lock-dir", lockDir_, "--line-speed", "19200", "--log",
                   dir_ + "/service.log", "--idle-timeout", "1"}),
            "LINE " + pty_.slavePath);
  platform::RealClock clock;
  FdSerialDevice cable(pty_.master);
  ScriptClient caller(clock, cable, protocol::LinkProfile::Fast8Bit());
  ASSERT_TRUE(caller.WaitFor("\x0c", 5 * kSecond));
  caller.received().clear();
  // Nothing from the caller: hung up, then the line is the next call.
  ASSERT_TRUE(caller.WaitFor("\x0c", 10 * kSecond)) << Log();
  EXPECT_NE(Log().find("nothing from the caller for 1 s: hung up"), std::string::npos) << Log();
  caller.Send("MIRVO*TLV\x13\x41");
  EXPECT_TRUE(caller.WaitFor("!TLV1!\r", 5 * kSecond));
  cable.Release();
}

TEST_F(AnsweringModemLine, ALineLockedByAnotherProgramIsRefused) {
  if (!fs::exists(ProgramPath())) GTEST_SKIP() << "talvoret-service not built";
  const std::string accounts = dir_ + "/accounts";
  std::ofstream(accounts) << "MIRVO:ami:pw\n";
  ::chmod(accounts.c_str(), 0600);
  platform::UucpLock held;
  std::string reason;
  ASSERT_TRUE(held.Acquire(lockDir_, pty_.slavePath, reason)) << reason;
  stderrPath = dir_ + "/stderr";
  Start({"--accounts", accounts, "--generate-folders", "1", "--line", pty_.slavePath,
         "--lock-dir", lockDir_});
  EXPECT_EQ(Wait(10), 1);
  std::ifstream in(stderrPath);
  std::stringstream said;
  said << in.rdbuf();
  // The reason names the holder.
  EXPECT_NE(said.str().find("cannot use the line " + pty_.slavePath + ": "), std::string::npos)
      << said.str();
  EXPECT_NE(said.str().find(std::to_string(::getpid())), std::string::npos) << said.str();
}

}  // namespace
}  // namespace talvoret::service::testing
