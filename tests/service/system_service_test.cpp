// SPDX-License-Identifier: GPL-3.0-or-later
// talvoret-service run as a system service: options from a configuration
// file, SIGHUP reading the configuration and the accounts again, and log
// lines with the journal's levels.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>

#include <fstream>
#include <sstream>

#include "platform/clock.h"
#include "service/service_harness.h"
#include "service/service_process.h"
#include "service/transport.h"

namespace talvoret::service::testing {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class SystemService : public ServiceProcess {
 protected:
  // The program on its pseudo-terminal, with `configuration` as its
  // configuration file; the slave's path.
  std::string StartWith(const std::string& configuration) {
    config_ = dir_ + "/talvoret-service.conf";
    std::ofstream(config_) << configuration;
    const std::string first = Start({"--config", config_});
    return first.rfind("PTY ", 0) == 0 ? first.substr(4) : "";
  }
  // Logs in on the direct link of the pseudo-terminal; "" when accepted,
  // else the refusal line.
  std::string LogIn(const std::string& slave, const std::string& account) {
    platform::RealClock clock;
    const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return "cannot open";
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
    // As the client opens its port: the flush tells the service a new session begins.
    ::tcflush(fd, TCIFLUSH);
    FdSerialDevice device(fd);
    ScriptClient client(clock, device, protocol::LinkProfile::Fast8Bit());
    // The page may have gone before the port was made raw: the greeting
    // follows anyway.
    if (client.WaitFor("\x0c", 3 * kSecond)) client.Send("MIRVO*TLV\x13\x41");
    if (!client.WaitFor("!TLV1!\r", 5 * kSecond)) return "no greeting";
    client.received().clear();
    client.Send(client.LoginMessage("MIRVO", account, "pw"));
    if (client.WaitFor("!TLV-OK!\r", 5 * kSecond)) return "";
    const std::string& got = client.received();
    const size_t at = got.find("!TLV-ERR!\r");
    return at == std::string::npos ? "no verdict" : got.substr(at + 10, got.find('\r', at + 10) - at - 10);
  }
  std::string config_;
};

TEST_F(SystemService, SighupReadsTheAccountsAgainForTheNextCalls) {
  if (!fs::exists(ProgramPath())) GTEST_SKIP() << "talvoret-service not built";
  stderrPath = dir_ + "/stderr";
  const std::string accounts = dir_ + "/accounts";
  std::ofstream(accounts) << "MIRVO:ami:pw\n";
  ::chmod(accounts.c_str(), 0600);
  const std::string log = dir_ + "/service.log";
  const std::string slave = StartWith("# the test's service\naccounts = " + accounts +
                                      "\nequipment = direct\ngenerate-folders = 1\nlog = " + log +
                                      "\n");
  ASSERT_FALSE(slave.empty());
  EXPECT_EQ(LogIn(slave, "ami"), "");
  EXPECT_EQ(LogIn(slave, "nouveau"), "Identifiant ou mot de passe incorrect");
  std::ofstream(accounts) << "MIRVO:ami:pw\nMIRVO:nouveau:pw\n";
  ASSERT_EQ(::kill(pid_, SIGHUP), 0);
  bool reloaded = false;
  for (int i = 0; i < 100 && !reloaded; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    reloaded = Slurp(dir_ + "/stderr").find("read again (2 accounts)") != std::string::npos;
  }
  EXPECT_TRUE(reloaded) << Slurp(dir_ + "/stderr");
  EXPECT_EQ(LogIn(slave, "nouveau"), "");
  EXPECT_NE(Slurp(log).find("login accepted: account nouveau"), std::string::npos);
}

TEST_F(SystemService, AMisspeltNameInTheConfigurationIsAnError) {
  if (!fs::exists(ProgramPath())) GTEST_SKIP() << "talvoret-service not built";
  stderrPath = dir_ + "/stderr";
  StartWith("equipement = direct\n");
  EXPECT_NE(Wait(10), 0);
  EXPECT_NE(Slurp(stderrPath).find("equipement"), std::string::npos) << Slurp(stderrPath);
}

TEST_F(SystemService, LinesForTheJournalCarryTheirLevel) {
  if (!fs::exists(ProgramPath())) GTEST_SKIP() << "talvoret-service not built";
  const std::string accounts = dir_ + "/accounts";
  std::ofstream(accounts) << "MIRVO:ami:pw\n";
  ::chmod(accounts.c_str(), 0644);  // warned about
  stderrPath = dir_ + "/stderr";
  std::ofstream(stderrPath).flush();
  struct stat st {};
  ASSERT_EQ(::stat(stderrPath.c_str(), &st), 0);
  environment.push_back("JOURNAL_STREAM=" + std::to_string(st.st_dev) + ":" +
                        std::to_string(st.st_ino));
  const std::string slave = StartWith("accounts = " + accounts +
                                      "\nequipment = direct\ngenerate-folders = 1\n");
  ASSERT_FALSE(slave.empty());
  EXPECT_EQ(LogIn(slave, "ami"), "");
  const std::string said = Slurp(stderrPath);
  EXPECT_NE(said.find("<4>talvoret-service: warning: " + accounts + " is readable by other users"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("\n<6>"), std::string::npos) << said;
  EXPECT_NE(said.find("login accepted"), std::string::npos) << said;
}

}  // namespace
}  // namespace talvoret::service::testing
