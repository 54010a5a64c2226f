// SPDX-License-Identifier: GPL-3.0-or-later
// Many callers at once: talvoret-service on loopback TCP with several
// scripted clients, each downloading and checking its files; the refusal of
// callers beyond --max-calls; a served folder changed between two calls;
// and, on the virtual clock, the refusal itself and the hang-up of a silent
// caller.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/clock.h"
#include "protocol/wire_codes.h"
#include "service/service_harness.h"
#include "service/service_process.h"
#include "service/transport.h"

namespace talvoret::service::testing {
namespace {

namespace fs = std::filesystem;

// The users of this catalogue check calls and refusals, not file contents, so the shape's default
// seed will do.
std::shared_ptr<const Catalogue> SmallCatalogue() {
  GeneratedShape shape;
  shape.folders = 1;
  shape.files = 4;
  return GenerateCatalogue(shape);
}

// --- on the virtual clock --------------------------------------------------

TEST(BusyService, RefusesEveryLoginWithTheBusyTextWithoutLookingAtTheAccounts) {
  // The right and the wrong password must get the same answer; a difference would show that the
  // account had been looked up.
  for (const char* password : {"s3cret", "wrong"}) {
    ServiceConfig config = MinitelConfigWith(SmallCatalogue());
    config.full = true;
    Rig rig(config);
    ScriptClient& c = *rig.client;
    // The steps are played one by one, because the call has to get as far as the login message
    // before it is refused.
    c.Send("\x13\x49");
    ASSERT_TRUE(c.WaitFor("\x0c"));
    c.Send("MIRVO*TLV\x13\x41");
    ASSERT_TRUE(c.WaitFor("!TLV1!\r"));
    c.Send(c.LoginMessage("MIRVO", "jdupont", password));
    // The marker and the configured text are awaited as one string, so nothing may come between
    // them.
    ASSERT_TRUE(c.WaitFor("!TLV-ERR!\r" + config.fullText + "\r")) << password;
    EXPECT_TRUE(rig.service->log().Contains("login refused: every line is busy"));
    EXPECT_EQ(rig.service->phase(), Phase::Refused);
  }
}

TEST(IdleCaller, IsHungUpAfterTheIdleTimeAndNotBefore) {
  ServiceConfig config = MinitelConfigWith(SmallCatalogue());
  config.timings.idleHangUpMicros = 60 * kSecond;
  Rig rig(config);
  ASSERT_TRUE(rig.client->MinitelLogin("MIRVO", "jdupont", "s3cret"));
  // A caller who speaks keeps the line.
  for (int i = 0; i < 3; ++i) {
    // Three waits of 50 s make 150 s, well beyond the 60 s limit, so the call survives only if
    // each byte sent restarts the count.
    rig.clock.Advance(50 * kSecond);
    EXPECT_FALSE(rig.service->hungUp());
    rig.client->Send("\x04");
  }
  // The last byte went out just before this, so the two steps look at 59 s and at 61 s of silence,
  // one on each side of the limit.
  rig.clock.Advance(59 * kSecond);
  EXPECT_FALSE(rig.service->hungUp());
  rig.clock.Advance(2 * kSecond);
  EXPECT_TRUE(rig.service->hungUp());
  EXPECT_EQ(rig.service->phase(), Phase::Idle);
  EXPECT_TRUE(rig.service->log().Contains("nothing from the caller for 60 s: hung up"));
  EXPECT_EQ(rig.service->callsEnded(), 1);
}

// --- the program -----------------------------------------------------------

int ConnectLoopback(int port) {
  // The socket stays blocking until it is connected and is switched afterwards. A non-blocking
  // connect could return at once with the connection still in progress, which would be taken for a
  // failure here. A failed connection gives -1.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, O_NONBLOCK);
  return fd;
}

// A direct-link caller up to its verdict: the line after "!TLV-ERR!", or ""
// when the login was accepted and the protocol started.
std::string Login(ScriptClient& client, const char* password = "secret") {
  // Each step that can time out returns a text of its own, so a test expecting "" shows how far
  // the login got.
  if (!client.WaitFor("\x0c", 10 * kSecond)) return "no page";
  client.Send("MIRVO*TLV\x13\x41");
  if (!client.WaitFor("!TLV1!\r", 10 * kSecond)) return "no greeting";
  client.Send(client.LoginMessage("MIRVO", "jdupont", password));
  // Drops the page and the greeting, so the searches below look only at what follows the login
  // message.
  client.received().clear();
  // At most a hundred waits of a tenth of a second, ten seconds in all. The result of each wait is
  // ignored, because a carriage return alone does not tell whether the verdict is complete.
  for (int i = 0; i < 100; ++i) {
    client.WaitFor("\r", kSecond / 10);
    const std::string& got = client.received();
    const size_t err = got.find("!TLV-ERR!\r");
    if (err != std::string::npos) {
      // The marker with its carriage return is 10 characters long. In "!TLV-ERR!\rbusy\r" the text
      // starts at 10 and the next return is at 14, which gives "busy". If that second return has
      // not arrived yet, the loop goes round again instead of returning half a line.
      const size_t end = got.find('\r', err + 10);
      if (end != std::string::npos) return got.substr(err + 10, end - err - 10);
    }
    // Acceptance is not the end: the service's protocol start must be awaited and answered here,
    // so that the caller can go straight on to Transfer.
    if (got.find("!TLV-OK!\r") != std::string::npos) {
      if (!client.WaitFor("S@@1#", 10 * kSecond)) return "no protocol start";
      client.Send("\x0eMC12\r");
      return "";
    }
  }
  return "no verdict";
}

class TcpService : public ServiceProcess {
 protected:
  int StartService(std::vector<std::string> extra) {
    const std::string accounts = dir_ + "/accounts";
    // The temporary stream closes at the end of the statement, so the account is on disk before
    // the program starts.
    std::ofstream(accounts) << "MIRVO:jdupont:secret\n";
    ::chmod(accounts.c_str(), 0600);
    log_ = dir_ + "/service.log";
    // Port 0 lets the system choose a free port, so the tests need no fixed one. The port chosen
    // is read from the program's first output line.
    std::vector<std::string> args = {"--accounts", accounts, "--equipment", "direct",
                                     "--tcp", "127.0.0.1:0", "--log", log_};
    args.insert(args.end(), extra.begin(), extra.end());
    const std::string first = Start(args);
    if (first.rfind("TCP 127.0.0.1:", 0) != 0) return -1;
    return std::atoi(first.substr(14).c_str());
  }
  // Reads the file anew at each call, since the running program keeps adding to it; the tests that
  // wait for a line depend on this.
  std::string Log() const {
    std::ifstream in(log_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string log_;
};

TEST_F(TcpService, EightCallersAtOnceEachReceiveTheirFilesWhole) {
  if (!fs::exists(ProgramPath())) GTEST_SKIP() << "talvoret-service not built";
  constexpr int kCallers = 8;
  // Sixteen files give each of the eight callers two of its own, and the limit of eight calls is
  // just enough for no one to be refused.
  const int port = StartService({"--generate-folders", "0", "--generate-files", "16",
                                 "--generate-min-size", "40000", "--generate-max-size", "90000",
                                 "--seed", "11", "--max-calls", "8"});
  ASSERT_GT(port, 0);
  std::atomic<int> filesChecked{0};
  // One slot for each thread, sized before any thread starts, so the threads write without a lock.
  // The main thread reads the slots after the joins.
  std::vector<std::string> failures(kCallers);
  std::vector<std::thread> callers;
  for (int n = 0; n < kCallers; ++n) {
    // The caller's number is captured by value because the loop goes on changing it. Everything
    // captured by reference outlives the threads, which are joined below.
    callers.emplace_back([&, n] {
      std::string& failure = failures[n];
      const int fd = ConnectLoopback(port);
      if (fd < 0) {
        failure = "no connection";
        return;
      }
      platform::RealClock clock;
      FdSerialDevice device(fd);
      ScriptClient client(clock, device, protocol::LinkProfile::Fast8Bit());
      if (const std::string why = Login(client); !why.empty()) {
        failure = "login: " + why;
        return;
      }
      const auto ident = client.Transfer(Request(protocol::RequestIdentification, {}), 255);
      const Identification id = ParseIdentification(ident.identification);
      const auto top = client.Transfer(Request(protocol::RequestFolderOrFile, {id.topId, 0}), 4);
      std::vector<DirEntry> files;
      for (const DirEntry& e : ParseDirectory(top.bytes))
        if (e.kind & kKindFile) files.push_back(e);
      // The indexes used below run up to 15, so a shorter listing has to stop here.
      if (files.size() != 16) {
        failure = "files listed: " + std::to_string(files.size());
        return;
      }
      // Each caller takes two files of its own, from different offsets.
      for (int k = 0; k < 2; ++k) {
        // Caller 3, for example, takes files 6 and 7: the first from its start, the second from
        // byte 1234. The files hold at least 40000 bytes, so e.size - from cannot wrap below zero.
        const DirEntry& e = files[static_cast<size_t>(2 * n + k)];
        const uint32_t from = k == 0 ? 0 : 1234;
        const auto got = client.Transfer(Request(protocol::RequestFolderOrFile, {e.id, from}), 0);
        if (got.endCode != 1 || got.bytes.size() != e.size - from) {
          failure = "file " + std::to_string(e.id) + " ended " + std::to_string(got.endCode) +
                    " with " + std::to_string(got.bytes.size()) + " bytes";
          return;
        }
        for (uint32_t i = 0; i < got.bytes.size(); ++i) {
          // Byte i of the answer lies at from + i in the file. The 11 must match the --seed given
          // to the program.
          if (static_cast<uint8_t>(got.bytes[i]) != GeneratedByte(11, e.id, from + i)) {
            failure = "file " + std::to_string(e.id) + " differs at " + std::to_string(from + i);
            return;
          }
        }
        // Counted only after every byte has been compared, so the total below stands for whole
        // files.
        ++filesChecked;
      }
      client.Send(Request(protocol::RequestLeave, {}) + "\r");
    });
  }
  for (std::thread& t : callers) t.join();
  for (int n = 0; n < kCallers; ++n) EXPECT_EQ(failures[n], "") << "caller " << n;
  EXPECT_EQ(filesChecked.load(), 2 * kCallers);
  const std::string logged = Log();
  // Every call had its own window: eight calls logged in at once.
  for (int n = 1; n <= kCallers; ++n)
    EXPECT_NE(logged.find("[" + std::to_string(n) + "] login accepted"), std::string::npos) << n;
  EXPECT_EQ(logged.find("busy"), std::string::npos) << logged;
}

TEST_F(TcpService, ACallerBeyondTheLimitGetsTheBusyTextAndALaterOneIsServed) {
  if (!fs::exists(ProgramPath())) GTEST_SKIP() << "talvoret-service not built";
  const int port = StartService({"--generate-folders", "1", "--max-calls", "2"});
  ASSERT_GT(port, 0);
  platform::RealClock clock;
  // The device is declared before the client that uses it, so it is destroyed after it. Callers
  // live on the heap, which keeps the device at one address when the pointer is handed on.
  struct Caller {
    explicit Caller(int fd) : device(fd) {}
    FdSerialDevice device;
    std::unique_ptr<ScriptClient> client;
  };
  auto call = [&]() {
    auto c = std::make_unique<Caller>(ConnectLoopback(port));
    c->client = std::make_unique<ScriptClient>(clock, c->device, protocol::LinkProfile::Fast8Bit());
    return c;
  };
  // The first two callers stay in scope and hold both lines while the third one tries.
  auto first = call();
  ASSERT_EQ(Login(*first->client), "");
  auto second = call();
  ASSERT_EQ(Login(*second->client), "");
  auto third = call();
  EXPECT_EQ(Login(*third->client), "Toutes les lignes sont occupees, rappelez plus tard");
  // One line frees: the next caller is served.
  ::shutdown(first->device.fd(), SHUT_RDWR);
  bool served = false;
  // The program notices the closed connection in its own time, so refused attempts are repeated,
  // with pauses of five seconds in all at most. Each attempt's caller is destroyed before the next
  // one dials.
  for (int attempt = 0; attempt < 50 && !served; ++attempt) {
    auto next = call();
    served = Login(*next->client).empty();
    if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(served) << Log();
  EXPECT_NE(Log().find("(every line busy: refused)"), std::string::npos);
}

TEST_F(TcpService, AFolderChangedWhileTheServiceRunsShowsAtTheNextCall) {
  if (!fs::exists(ProgramPath())) GTEST_SKIP() << "talvoret-service not built";
  const std::string served = dir_ + "/served";
  fs::create_directories(served + "/Docs");
  std::ofstream(served + "/Docs/a.txt") << "alpha";
  std::ofstream(served + "/Docs/b.txt") << "beta";
  const std::string state = dir_ + "/service.state";
  const int port = StartService({"--catalogue", served, "--state", state});
  ASSERT_GT(port, 0);
  platform::RealClock clock;
  // Keeps the parsed results of a call after its client and connection have gone out of scope.
  struct Seen {
    Identification id;
    std::vector<uint32_t> news;
    std::vector<DirEntry> changes;
  };
  // One call: the identification, then the news and the top folder's
  // changes since `since` (0: the whole folder).
  auto call = [&](uint32_t since) {
    Seen seen;
    const int fd = ConnectLoopback(port);
    FdSerialDevice device(fd);
    ScriptClient client(clock, device, protocol::LinkProfile::Fast8Bit());
    EXPECT_EQ(Login(client), "");
    const auto ident = client.Transfer(Request(protocol::RequestIdentification, {}), 255);
    seen.id = ParseIdentification(ident.identification);
    const auto news = client.Transfer(Request(protocol::RequestNews, {since}), 12);
    seen.news = ParseNews(news.bytes);
    const auto dir =
        client.Transfer(Request(protocol::RequestFolderOrFile, {seen.id.topId, since}), 4);
    seen.changes = ParseDirectory(dir.bytes);
    client.Send(Request(protocol::RequestLeave, {}) + "\r");
    return seen;
  };
  const Seen before = call(0);
  ASSERT_TRUE(before.id.ok);
  // Zero stands for not found. The folder is created as "Docs" but listed as "DOCS", so the search
  // uses capitals.
  uint32_t docs = 0;
  for (const DirEntry& e : before.changes)
    if (e.name == "DOCS") docs = e.id;
  ASSERT_NE(docs, 0u);
  // One file goes and another comes, so the number of files stays at two and cannot reveal the
  // change by itself.
  fs::remove(served + "/Docs/a.txt");
  std::ofstream(served + "/Docs/c.txt") << "gamma";
  // No restart: the next call sees the changes as news and new stamps.
  const Seen after = call(before.id.bankStamp);
  EXPECT_GT(after.id.bankStamp, before.id.bankStamp);
  EXPECT_GT(after.id.newsStamp, before.id.newsStamp);
  // The news names the changed folder once, not the files removed or added in it.
  EXPECT_EQ(after.news, std::vector<uint32_t>{docs});
  // The state file is replaced whole, never left half written.
  std::ifstream written(state);
  std::string header;
  std::getline(written, header);
  EXPECT_EQ(header, "talvoret-service-state 1");
}

TEST_F(TcpService, FailedLoginsAreCountedPerCallerAcrossCalls) {
  if (!fs::exists(ProgramPath())) GTEST_SKIP() << "talvoret-service not built";
  const int port = StartService({"--generate-folders", "1"});
  ASSERT_GT(port, 0);
  platform::RealClock clock;
  // Each attempt is a connection of its own, so the count in the log can reach 2 only if it
  // outlives the call.
  for (int attempt = 1; attempt <= 2; ++attempt) {
    FdSerialDevice device(ConnectLoopback(port));
    ScriptClient client(clock, device, protocol::LinkProfile::Fast8Bit());
    EXPECT_EQ(Login(client, "guess"), "Identifiant ou mot de passe incorrect");
  }
  // Each refusal came later than the one before.
  const std::string logged = Log();
  EXPECT_NE(logged.find("[1] login refused: account or password (failure 1 from this caller)"),
            std::string::npos)
      << logged;
  EXPECT_NE(logged.find("[2] login refused: account or password (failure 2 from this caller)"),
            std::string::npos)
      << logged;
  EXPECT_NE(logged.find("line 2: connected from 127.0.0.1"), std::string::npos);
  // A success forgets the failures.
  {
    FdSerialDevice device(ConnectLoopback(port));
    ScriptClient client(clock, device, protocol::LinkProfile::Fast8Bit());
    EXPECT_EQ(Login(client), "");
    ::shutdown(device.fd(), SHUT_RDWR);
  }
  // Waits up to a second for the third call to end, so that the next login starts after the
  // successful one is over.
  for (int i = 0; i < 50 && Log().find("line 3: ended") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  FdSerialDevice device(ConnectLoopback(port));
  ScriptClient client(clock, device, protocol::LinkProfile::Fast8Bit());
  EXPECT_EQ(Login(client, "guess"), "Identifiant ou mot de passe incorrect");
  // This is the fourth call, yet its failure is numbered 1 again; without the success in between
  // it would have been the third.
  EXPECT_NE(Log().find("[4] login refused: account or password (failure 1 from this caller)"),
            std::string::npos)
      << Log();
}

TEST(Listeners, OnlyANamedListenerReachesBeyondLoopback) {
  int port = 0;
  // Starts as true, so the check for false in the loop shows that Listen set it.
  bool outside = true;
  std::string error;
  // --tcp: loopback only.
  EXPECT_LT(ListenLoopback("0.0.0.0:0", &port, &error), 0);
  EXPECT_EQ(error, "not a loopback address: 0.0.0.0");
  EXPECT_LT(Listen("example.org:23", true, &port, &outside, &error), 0);
  // An IPv4 address, an IPv6 address, a name and a bare port must all stay on loopback.
  for (const char* where : {"127.0.0.1:0", "[::1]:0", "localhost:0", "0"}) {
    const int fd = Listen(where, true, &port, &outside, &error);
    // Only the IPv6 form may fail to open, since a machine can lack IPv6; the other forms have to
    // succeed.
    if (fd < 0 && std::string(where) == "[::1]:0") continue;  // no IPv6 here
    ASSERT_GE(fd, 0) << where << ": " << error;
    EXPECT_FALSE(outside) << where;
    EXPECT_GT(port, 0);
    ::close(fd);
  }
}

}  // namespace
}  // namespace talvoret::service::testing
