// SPDX-License-Identifier: GPL-3.0-or-later
// talvoret-cli as a user runs it: what each command reports, the exit status
// it ends with, and that nothing received or stored is lost on the way.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <nlohmann/json.hpp>

#include "cli/exit_status.h"
#include "e2e/e2e_fixture.h"
#include "platform/uucp_lock.h"
#include "support/file_size_limit.h"

namespace talvoret::e2e {
namespace {

using nlohmann::json;

// Lives in the unnamed namespace, so the function of the same name in cli_e2e_test.cpp does not
// clash with it at link time.
std::string Explain(const CliResult& r) {
  return "status " + std::to_string(r.status) + "\nstdout:\n" + r.out + "\nstderr:\n" + r.err;
}

// Case-sensitive search for a piece of text; an empty `what` is found in everything.
bool Has(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

// Fixture for the checks on results. Tests run the client with Cli, or with Run when they need
// their own standard input or output, and measure traffic as the difference between two readings
// of Calls or Requests, because the service's log keeps growing during a test.
class CliResults : public EndToEnd {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Two files named SMALL.BIN in different folders, of 1000 and 700 bytes and with different
    // content, so that a mix-up between them shows. BIG.BIN is large enough to be interrupted.
    small_ = RandomBytes(1000, 3);
    other_ = RandomBytes(700, 4);
    big_ = RandomBytes(30000, 5);
    WriteFile(catalogue_ + "/JEUX/SMALL.BIN", small_);
    WriteFile(catalogue_ + "/AUTRES/SMALL.BIN", other_);
    WriteFile(catalogue_ + "/JEUX/BIG.BIN", big_);
    WriteFile(catalogue_ + "/README.TXT", "Bienvenue.\n");
  }

  // A run with its own standard input and output.
  CliResult Run(const std::vector<std::string>& args, const std::string& in,
                const std::string& outPath) {
    // The global options come first and the command with its own options after them, the order in
    // which the caller's `args` are appended.
    std::vector<std::string> argv = {build_ + "/talvoret-cli", "-C", data_, "--ini",
                                     work_ + "/talvoret.ini"};
    argv.insert(argv.end(), args.begin(), args.end());
    Process cli;
    CliResult result;
    // If the program cannot be started, the default result goes back with no output read, so files
    // from an earlier run are not taken for this one's.
    if (!cli.Start(argv, {{"XDG_DATA_HOME", work_ + "/xdg-data"}}, in, outPath,
                   work_ + "/cli.err")) {
      return result;
    }
    result.status = cli.Wait(60);
    // Other destinations are not read back: /dev/full gives zero bytes without end when read, and
    // a pipe with no reader has nothing to return. For those `out` stays empty.
    if (outPath == work_ + "/cli.out") result.out = ReadFile(outPath);
    result.err = ReadFile(work_ + "/cli.err");
    return result;
  }

  // Counts the calls since the service started; compare two readings to learn what one command
  // did.
  size_t Calls() const { return Count(ServiceLog(), "call placed:"); }
  // The parentheses make the whole name match, so SMALL~1.BIN is not counted as SMALL.BIN. The
  // folder is not part of the pattern: files of one name in two folders are counted together.
  size_t Requests(const std::string& name) const {
    return Count(ServiceLog(), "(" + name + ") from ");
  }

  // The content of JEUX/SMALL.BIN, AUTRES/SMALL.BIN and JEUX/BIG.BIN, in that order.
  std::string small_, other_, big_;
};

TEST_F(CliResults, AReceptionDirectoryThatCannotBeWrittenFailsTheJob) {
  ASSERT_TRUE(StartService(Equipment::Direct));
  WriteFile(work_ + "/plain", "not a directory");
  // Three ways to fail that do not depend on permissions, so they hold for root too: a parent that
  // is a plain file, a directory that cannot be made under /proc, and /proc itself, which exists
  // but takes no new file.
  std::vector<std::string> unwritable = {work_ + "/plain/sub", "/proc/talvoret-e2e", "/proc"};
  for (const std::string& dir : unwritable) {
    CliResult get = Cli({"get", "-o", dir, "JEUX/SMALL.BIN"});
    EXPECT_EQ(get.status, cli::kExitLocalFile) << dir << "\n" << Explain(get);
    EXPECT_FALSE(Has(get.out, "Reçu")) << dir << "\n" << get.out;
    // The message must name the directory that was asked for, since that is what the user has to
    // change.
    EXPECT_TRUE(Has(get.err, dir)) << dir << "\n" << get.err;
  }
  // Nothing fell back to the parent or the configured directory.
  EXPECT_FALSE(fs::exists(work_ + "/SMALL.BIN"));
  EXPECT_FALSE(fs::exists(Received("SMALL.BIN")));
  // The directory is found unusable before the file is requested, so nothing is transferred only
  // to be thrown away.
  EXPECT_EQ(Requests("SMALL.BIN"), 0u);
}

TEST_F(CliResults, TwoFilesOfOneNameLandApartAndAnEntryAskedTwiceComesOnce) {
  ASSERT_TRUE(StartService(Equipment::Direct));
  // The third name is the first in lower case. It stands for the same entry and must not bring a
  // third copy.
  CliResult get = Cli({"get", "JEUX/SMALL.BIN", "AUTRES/SMALL.BIN", "jeux/small.bin"});
  ASSERT_EQ(get.status, 0) << Explain(get);
  EXPECT_EQ(ReadFile(Received("SMALL.BIN")), small_);
  // The second file of the same name gets "~1" before its extension instead of replacing the
  // first.
  EXPECT_EQ(ReadFile(Received("SMALL~1.BIN")), other_);
  // Two requests for three arguments: one for each folder's SMALL.BIN, as the count does not tell
  // the folders apart.
  EXPECT_EQ(Requests("SMALL.BIN"), 2u) << ServiceLog();
  EXPECT_TRUE(Has(get.out, "Reçu (vérifié): " + Received("SMALL~1.BIN"))) << get.out;
  EXPECT_TRUE(Has(get.err, "SMALL~1.BIN")) << get.err;
}

TEST_F(CliResults, ALocalFileAsLargeAsTheServersOrLargerIsNeverResumed) {
  ASSERT_TRUE(StartService(Equipment::Direct));
  struct Case {
    const char* label;
    std::string local;
    // Options placed between `get` and the entry; empty when the client must decide alone.
    std::vector<std::string> flags;
    int status;
    std::string after;  // the file then
    // Whether the service's log must gain a file request. A check of digests that receives nothing
    // leaves this false.
    bool requested;
    // Looked for in standard output and standard error joined together, because results and
    // refusals go to different streams.
    const char* said;
  };
  // 1000 bytes that match the service's file and 21 more. The good beginning must not tempt the
  // client to cut the file or accept it.
  const std::string larger = small_ + "tail of an older file";
  const Case cases[] = {
      // Its size alone does not make it the service's: checked against the
      // service's digests, without receiving it again.
      {"complete", small_, {}, 0, small_, false, "Reçu (vérifié)"},
      {"complete, --resume", small_, {"--resume"}, 0, small_, false, "Reçu (vérifié)"},
      {"complete, --no-verify", small_, {"--no-verify"}, 0, small_, false, "déjà complet"},
      // Of the service's size but not its bytes: mended from the first bad block.
      {"same size, other bytes", std::string(small_.size(), 'x'), {"--resume"}, 0, small_, true,
       "Reçu (vérifié)"},
      {"larger, --resume", larger, {"--resume"}, cli::kExitLocalFile, larger, false, "plus grand"},
      {"larger, nobody to ask", larger, {}, cli::kExitLocalFile, larger, false, "--restart"},
      {"larger, --restart", larger, {"--restart"}, 0, small_, true, "Reçu"},
  };
  for (const Case& c : cases) {
    // Planted anew for each case, because the case before may have mended or replaced the file.
    WriteFile(Received("SMALL.BIN"), c.local);
    const size_t before = Requests("SMALL.BIN");
    std::vector<std::string> args = {"get"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    args.push_back("JEUX/SMALL.BIN");
    CliResult get = Cli(args);
    EXPECT_EQ(get.status, c.status) << c.label << "\n" << Explain(get);
    // For the refused cases `after` is the local content itself: a file that is too large must
    // come through untouched unless --restart is given.
    EXPECT_EQ(ReadFile(Received("SMALL.BIN")), c.after) << c.label;
    // Compares two booleans, so it fails both when an expected request is missing and when an
    // unwanted one was made.
    EXPECT_EQ(Requests("SMALL.BIN") > before, c.requested) << c.label;
    EXPECT_TRUE(Has(get.out + get.err, c.said)) << c.label << "\n" << Explain(get);
  }
}

// Each class of failure has its own status, as the help's table says.
TEST_F(CliResults, EachClassOfFailureHasItsOwnExitStatus) {
  ASSERT_TRUE(StartService(Equipment::Direct));
  // A port on which nothing listens: the connection is refused at once.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so the port is 0 and the system picks a free one when the socket is bound.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Reads back the port that was picked. `length` goes in as the size of the buffer and comes out
  // as the size of the address, so it has to be set beforehand.
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  // The port is in network byte order in the structure; ntohs gives the number to write in the
  // device name.
  const std::string refused = "tcp:127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  close(listener);
  struct Case {
    const char* label;
    std::vector<std::string> args;
    int status;
    const char* said;
  };
  const Case cases[] = {
      {"missing device", {"--device", work_ + "/no-such-tty", "connect"},
       cli::kExitLineUnavailable, "no-such-tty"},
      {"refused TCP bridge", {"--device", refused, "connect"}, cli::kExitLineUnavailable,
       "127.0.0.1"},
      {"unknown service", {"--service", "NOPE", "connect"}, cli::kExitConfiguration, "NOPE"},
      {"unknown entry", {"info", "JEUX/NOTHERE.BIN"}, cli::kExitNotFound, "NOTHERE.BIN"},
      {"usage", {"get"}, cli::kExitUsage, "ENTRY"},
  };
  // Both the status and a telling word are checked, so that a case cannot pass by failing for some
  // other reason of the same class.
  for (const Case& c : cases) {
    CliResult r = Cli(c.args);
    EXPECT_EQ(r.status, c.status) << c.label << "\n" << Explain(r);
    EXPECT_TRUE(Has(r.err, c.said)) << c.label << "\n" << r.err;
  }

  // A line locked by another process that runs (this test).
  const std::string lock = platform::DefaultLockDirectory() + "/" +
                           platform::LockFileName(platform::RealDevicePath(pty_));
  // Ten characters for the number, a newline and the final zero make 12, which fits in 16.
  char pid[16];
  // The usual text form of a UUCP lock: the process number right-aligned in ten columns. It must
  // be a live process, here this test, or the lock could be taken for a stale one.
  std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(getpid()));
  WriteFile(lock, pid);
  CliResult locked = Cli({"connect"});
  // Removed as soon as the run is over, since the lock lies in the shared lock directory and would
  // block later users of the line.
  fs::remove(lock);
  EXPECT_EQ(locked.status, cli::kExitLineUnavailable) << Explain(locked);
}

TEST_F(CliResults, AFailedIdentificationChangesNoSetting) {
  // A direct link: nothing answers the terminal's identification.
  ASSERT_TRUE(StartService(Equipment::Direct));
  // The file is compared as a whole, so a changed type, port or order of lines would show.
  const std::string before = ReadFile(work_ + "/talvoret.ini");
  CliResult identify = Cli({"identify"});
  EXPECT_EQ(identify.status, cli::kExitLineUnavailable) << Explain(identify);
  EXPECT_EQ(ReadFile(work_ + "/talvoret.ini"), before);
  // The message must not tell a command-line user to click.
  EXPECT_FALSE(Has(identify.err, "cliquez")) << identify.err;
}

TEST_F(CliResults, AFirstRunIdentifiesOnThePortItNames) {
  ASSERT_TRUE(StartService(Equipment::Minitel, {"--minitel-identity", "Cu0"}));
  // Unlike the other identification test, no --device is passed: the pseudo-terminal is reached
  // through Port=3 and its COM3 entry, while Type=0 leaves the type still to be found.
  WriteFile(work_ + "/talvoret.ini", "[Comm]\nType=0\nPort=3\n[Ports]\nCOM3=" + pty_ + "\n");
  CliResult identify = Cli({"--json", "identify"});
  ASSERT_EQ(identify.status, 0) << Explain(identify);
  EXPECT_EQ(json::parse(identify.out)["type"], 16);
  const std::string ini = ReadFile(work_ + "/talvoret.ini");
  EXPECT_TRUE(Has(ini, "Type=16")) << ini;
  // Writing the type must leave the port as it was.
  EXPECT_TRUE(Has(ini, "Port=3")) << ini;
}

// README and docs/cli.md: a service made with the client, the bank completed
// once, then browsed offline and downloaded from.
TEST_F(CliResults, TheDocumentedSetUpFromAnEmptyDirectory) {
  ASSERT_TRUE(StartService(Equipment::Direct));
  // No service is on record at this point, although the settings written next already choose TEST.
  fs::remove(data_ + "/TALVORET.SRV");
  WriteFile(work_ + "/talvoret.ini",
            "[Comm]\nType=64\nPort=1\nCnx=1\n[Ports]\nCOM1=" + pty_ + "\n[Service]\nNom=TEST\n");
  WriteFile(work_ + "/password", "p\n");
  // Uses Run because the password is read from standard input. No bank name is given, which
  // matters for the check of "bankName" further down.
  CliResult set = Run({"service", "set", "TEST", "--type", "minitel", "--number", "3615", "--code",
                       "T", "--keyword", "K", "--account", "a", "--password-stdin"},
                      work_ + "/password", work_ + "/cli.out");
  ASSERT_EQ(set.status, 0) << Explain(set);
  EXPECT_FALSE(Has(set.err, "non trouvé")) << "creating the first service is normal\n"
                                           << set.err;
  CliResult update = Cli({"update"});
  ASSERT_EQ(update.status, 0) << Explain(update);

  // Taken after the update, which does dial; from here to the comparison the commands must answer
  // from the local bank.
  const size_t calls = Calls();
  CliResult ls = Cli({"--json", "ls", "SERVEUR/JEUX"});
  ASSERT_EQ(ls.status, 0) << Explain(ls);
  // SMALL.BIN and BIG.BIN, the two files that SetUp puts in JEUX.
  EXPECT_EQ(json::parse(ls.out).size(), 2u) << ls.out;
  CliResult info = Cli({"info", "JEUX/BIG.BIN"});
  EXPECT_EQ(info.status, 0) << Explain(info);
  EXPECT_EQ(Calls(), calls) << "offline commands dial no call";
  CliResult services = Cli({"--json", "services"});
  // The record was made without a bank name, so the name shown here was learnt from the service
  // during the update.
  EXPECT_EQ(json::parse(services.out)[0]["bankName"], "TALVORET") << services.out;

  CliResult get = Cli({"get", "JEUX/SMALL.BIN"});
  EXPECT_EQ(get.status, 0) << Explain(get);
  EXPECT_EQ(ReadFile(Received("SMALL.BIN")), small_);
}

TEST_F(CliResults, ADamagedServiceDirectoryIsSaidAndKeptAside) {
  ASSERT_TRUE(StartService(Equipment::Direct));
  // One content that is no record at all, and one that begins as a proper record and stops in the
  // middle.
  const std::string damaged[] = {
      RandomBytes(300, 9), "TEST\r\n0\r\n3615\r\nT\r\nK\r\na\r\np\r\nTALVORET\r\n--\r\nB\r\n0"};
  for (const std::string& content : damaged) {
    WriteFile(data_ + "/TALVORET.SRV", content);
    // Drops the copy of the round before, so that the one found below was made from this round's
    // content.
    fs::remove(data_ + "/TALVORET.SRV.bak");
    CliResult services = Cli({"services"});
    EXPECT_EQ(services.status, 1) << Explain(services);
    EXPECT_TRUE(Has(services.err, "TALVORET.SRV\" est endommagé")) << services.err;
    EXPECT_EQ(ReadFile(data_ + "/TALVORET.SRV.bak"), content);
    // This rewrites the directory file. The copy must still hold the damaged bytes afterwards, or
    // the rewrite would destroy the last trace of the user's records.
    CliResult set = Cli({"service", "set", "NEW", "--number", "1"});
    EXPECT_EQ(set.status, 0) << Explain(set);
    EXPECT_EQ(ReadFile(data_ + "/TALVORET.SRV.bak"), content) << "the copy survives the rewrite";
    EXPECT_TRUE(Has(ReadFile(data_ + "/TALVORET.SRV"), "NEW"));
  }
}

TEST_F(CliResults, ADamagedModemListIsSaidAndKeptAside) {
  // The record stops after its third line; a full one, as written in
  // JsonOutputIsValidForEveryByteValue, has further lines before the closing "--".
  const std::string cut = "MODEM TEST\r\n0,0,0,1,1\r\nATZ^M\r\n";
  WriteFile(data_ + "/TALVORET.MOD", cut);
  CliResult modems = Cli({"modems"});
  EXPECT_EQ(modems.status, 1) << Explain(modems);
  EXPECT_TRUE(Has(modems.err, "TALVORET.MOD\" est endommagé")) << modems.err;
  EXPECT_EQ(ReadFile(data_ + "/TALVORET.MOD.bak"), cut);
}

TEST_F(CliResults, ADamagedBankIsSaidAndKeptAside) {
  ASSERT_TRUE(StartService(Equipment::Direct));
  // The update creates the bank that is then damaged, so its failure makes the rest pointless.
  ASSERT_EQ(Cli({"update"}).status, 0);
  const std::string bank = data_ + "/BANQUES/TALVORET.BNK";
  const std::string whole = ReadFile(bank);
  // Makes sure that there is a real bank to cut, and that subtracting 7 from the unsigned size
  // cannot wrap around.
  ASSERT_GT(whole.size(), 100u);
  const std::string cut = whole.substr(0, whole.size() - 7);
  WriteFile(bank, cut);
  // A listing is enough to find the damage: the bank is read, reported and copied aside without a
  // new update.
  CliResult ls = Cli({"ls", "SERVEUR/JEUX"});
  EXPECT_EQ(ls.status, 1) << Explain(ls);
  EXPECT_TRUE(Has(ls.err, "TALVORET.BNK\" est endommagé")) << ls.err;
  EXPECT_EQ(ReadFile(bank + ".bak"), cut);
}

// Each signal that ends a transfer keeps what came, hangs up and releases
// the line, and says how to go on.
// How many times `needle` occurs in `text`.
size_t Occurrences(const std::string& text, const std::string& needle) {
  size_t count = 0;
  // Restarts one character after each match, so overlapping matches count: "aa" occurs twice in
  // "aaa". An empty needle matches at each position and at the end, which gives 3 for "ab", and
  // the loop then stops because find returns npos past the end.
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

TEST_F(CliResults, ASignalEndsATransferKeepingWhatCame) {
  struct Case {
    const char* label;
    int signal;
    // How many times the signal is sent. With 1 the test does not wait for a message in between.
    int presses;
    // The shell's convention of 128 plus the signal number, for example 128 + 15 = 143 for SIGTERM
    // and 128 + 2 = 130 for Ctrl-C.
    int status;
  };
  const Case cases[] = {
      {"SIGTERM", SIGTERM, 1, 128 + SIGTERM},
      {"SIGHUP", SIGHUP, 1, 128 + SIGHUP},
      {"SIGPIPE", SIGPIPE, 1, 128 + SIGPIPE},
      {"Ctrl-C three times", SIGINT, 3, 130},
  };
  // A slow line and short frames, so that the 30000 bytes are still on their way when the signal
  // comes.
  ASSERT_TRUE(StartService(Equipment::Direct, {"--rate", "9600", "--frame-length", "200"}));
  const std::string lock = platform::DefaultLockDirectory() + "/" +
                           platform::LockFileName(platform::RealDevicePath(pty_));
  for (const Case& c : cases) {
    // Without this the next case would find the partial file of the one before and resume it,
    // instead of starting a transfer of its own.
    fs::remove(Received("BIG.BIN"));
    const size_t before = Requests("BIG.BIN");
    Process cli;
    ASSERT_TRUE(StartCli(cli, {"get", "JEUX/BIG.BIN"}));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Requests("BIG.BIN") == before && std::chrono::steady_clock::now() < deadline) Nap();
    // Gives the transfer time to put some data on disk, since the partial file must not be empty
    // at the end.
    for (int i = 0; i < 100; ++i) Nap();
    // Shows that the lock exists during the call; without it, the check that it is gone afterwards
    // would prove nothing.
    EXPECT_TRUE(fs::exists(lock)) << c.label;
    for (int i = 0; i < c.presses; ++i) {
      cli.Signal(c.signal);
      if (c.presses == 1) break;
      // Apart, as keys are pressed: signals of one kind that wait together
      // are one, so the next press waits until the client has taken this one
      // (it says so on each press), however loaded the machine is.
      const auto taken = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      // `i` counts from 0, so after the first press the loop waits for one message and after the
      // third for three. It gives up after 5 seconds, and the checks below then report the
      // failure.
      while (Occurrences(ReadFile(work_ + "/cli.err"), "Interruption du transfert...") <=
                 static_cast<size_t>(i) &&
             std::chrono::steady_clock::now() < taken) {
        Nap();
      }
    }
    EXPECT_EQ(cli.Wait(30), c.status) << c.label;
    // Read after Wait, when the client has ended and its messages are complete.
    const std::string err = ReadFile(work_ + "/cli.err");
    const std::string partial = ReadFile(Received("BIG.BIN"));
    EXPECT_GT(partial.size(), 0u) << c.label << "\n" << err;
    EXPECT_LT(partial.size(), big_.size()) << c.label;
    EXPECT_EQ(partial, big_.substr(0, partial.size())) << c.label;
    // The number of bytes announced must be the size found on disk, so the client has to report
    // after its last write.
    EXPECT_TRUE(Has(err, std::to_string(partial.size()) + " octets")) << c.label << "\n" << err;
    // The advice repeats the entry as it was given, ready to be typed again.
    EXPECT_TRUE(Has(err, "get --resume JEUX/BIG.BIN")) << c.label << "\n" << err;
    // The line must be free again however the program was ended, or the next call would find it
    // locked.
    EXPECT_FALSE(fs::exists(lock)) << c.label;
    // The service sees the call end before the next case dials.
    for (int i = 0; i < 50; ++i) Nap();
  }
}

TEST_F(CliResults, AStandardOutputThatCannotBeWrittenIsAFailure) {
  ASSERT_TRUE(StartService(Equipment::Direct));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"services"}, {"--version"}, {"ls", "--json"}}) {
    // Writing to /dev/full fails with "no space left", although opening it succeeds. The failure
    // therefore shows up when the output is written or flushed, and the client has to check for it
    // there.
    CliResult r = Run(args, work_ + "/empty", "/dev/full");
    EXPECT_EQ(r.status, 1) << args[0] << "\n" << r.err;
  }
}

// A reader that went away (ls | head -1) ends the program as SIGPIPE ends a
// tool, without a message; a full disk is still a failure that is said.
TEST_F(CliResults, AClosedPipeEndsSilentlyAsSigpipeDoes) {
  ASSERT_TRUE(StartService(Equipment::Direct));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"services"}, {"ls", "--json"}, {"--help"}}) {
    // ends[0] is the reading side and ends[1] the writing side.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);  // nobody reads
    // /dev/fd/N names an open descriptor by its number, which lets a pipe be passed where Run
    // expects a path.
    CliResult r = Run(args, work_ + "/empty", "/dev/fd/" + std::to_string(ends[1]));
    // Closed after the run and not before: the path given above is valid only while this
    // descriptor is open.
    close(ends[1]);
    // 128 + 13 = 141, the status a shell shows for a tool ended by SIGPIPE.
    EXPECT_EQ(r.status, 128 + SIGPIPE) << args[0] << "\n" << r.err;
    EXPECT_EQ(r.err, "") << args[0];
  }
}

// Serving the installed catalogue writes nothing under it: without --state
// the service keeps its state under $XDG_STATE_HOME.
TEST_F(CliResults, TheServicesStateIsKeptOutOfTheCatalogue) {
  WriteFile(catalogue_ + "/README.TXT", "hello\r\n");
  WriteFile(work_ + "/accounts", "K:a:p\n");
  fs::permissions(work_ + "/accounts", fs::perms::owner_read | fs::perms::owner_write);
  Process service;
  // Started directly instead of through StartService, so that the options are exactly these, with
  // no --state among them, and XDG_STATE_HOME leads into the test's directory.
  ASSERT_TRUE(service.Start({build_ + "/talvoret-service", "--pty", "--accounts",
                             work_ + "/accounts", "--catalogue", catalogue_, "--quiet"},
                            {{"XDG_STATE_HOME", work_ + "/state"}}, work_ + "/empty",
                            work_ + "/state.out", work_ + "/state.err"));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The "PTY " line tells that the service is up. The wait ends after 10 seconds, and the check
  // below then shows the service's own errors.
  while (!Has(ReadFile(work_ + "/state.out"), "PTY ") &&
         std::chrono::steady_clock::now() < deadline) {
    Nap();
  }
  // Stopped before the checks, so the state file is looked for once the service has been told to
  // end.
  service.Terminate();
  EXPECT_TRUE(Has(ReadFile(work_ + "/state.out"), "PTY ")) << ReadFile(work_ + "/state.err");
  EXPECT_FALSE(fs::exists(catalogue_ + "/.talvoret-service.state"));
  std::string name;
  // The state file's name carries the path of the catalogue with "/" turned into "%", so different
  // catalogues do not share a state. For /tmp/t/cat it is service%tmp%t%cat.state.
  // lexically_normal first removes doubled slashes and dots.
  for (char c : fs::path(catalogue_).lexically_normal().string()) name += c == '/' ? '%' : c;
  EXPECT_TRUE(fs::exists(work_ + "/state/talvoret/service" + name + ".state"))
      << work_ + "/state/talvoret/service" + name + ".state";
}

TEST_F(CliResults, ConventionsOfTheCommandLine) {
  ASSERT_TRUE(StartService(Equipment::Direct));
  for (const std::string program : {"talvoret-cli", "talvoret-service"}) {
    Process p;
    ASSERT_TRUE(p.Start({build_ + "/" + program, "--version"}, {}, work_ + "/empty",
                        work_ + "/v.out", work_ + "/v.err"));
    EXPECT_EQ(p.Wait(10), 0) << program;
    // TALVORET_VERSION has to be a string literal: the compiler joins it with the " " before it,
    // and the sum is then added to the program's name.
    EXPECT_TRUE(Has(ReadFile(work_ + "/v.out"), program + " " TALVORET_VERSION)) << program;
  }
  // The simulated service speaks French too, its parser's words included.
  {
    Process p;
    ASSERT_TRUE(p.Start({build_ + "/talvoret-service", "--help"}, {}, work_ + "/empty",
                        work_ + "/h.out", work_ + "/h.err"));
    EXPECT_EQ(p.Wait(10), 0);
    const std::string help = ReadFile(work_ + "/h.out");
    for (const char* french : {"Utilisation: talvoret-service", "Affiche cette aide",
                               "sert sur un nouveau pseudo-terminal"}) {
      EXPECT_TRUE(Has(help, french)) << french << "\n" << help;
    }
    // A remaining English heading would come from the option parser's own texts, which must be
    // replaced as well.
    EXPECT_FALSE(Has(help, "Usage")) << help;
    Process bad;
    ASSERT_TRUE(bad.Start({build_ + "/talvoret-service", "--equipment", "foo"}, {},
                          work_ + "/empty", work_ + "/b.out", work_ + "/b.err"));
    EXPECT_NE(bad.Wait(10), 0);
    EXPECT_TRUE(Has(ReadFile(work_ + "/b.err"), "n'est pas une valeur permise"))
        << ReadFile(work_ + "/b.err");
  }
  CliResult unknown = Cli({"frobnicate"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_TRUE(Has(unknown.err, "commande inconnue: frobnicate")) << unknown.err;

  // --json is accepted after the command too; most other runs give it before.
  CliResult after = Cli({"services", "--json"});
  EXPECT_EQ(after.status, 0) << Explain(after);
  EXPECT_TRUE(json::parse(after.out).is_array());

  // --type says which line each type of service needs: "direct" is not
  // the direct link.
  CliResult setHelp = Cli({"service", "set", "--help"});
  for (const char* text : {"liaison directe (Type=64)", "Minitel Photo (Type=48)",
                           "modem Hayes qui le permet (Type=80)"}) {
    EXPECT_TRUE(Has(setHelp.out, text)) << text << "\n" << setHelp.out;
  }
  CliResult help = Cli({"get", "--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* text : {"-o DIR", "--ini FILE", "--json", "Codes de sortie", "man talvoret-cli"}) {
    EXPECT_TRUE(Has(help.out, text)) << text << "\n" << help.out;
  }

  // A directory in place of the settings file, then a file in a directory that does not exist.
  // Both are usage errors, and the missing directory must not be created on the way.
  for (const std::string& ini : {work_, work_ + "/nowhere/talvoret.ini"}) {
    Process p;
    ASSERT_TRUE(p.Start({build_ + "/talvoret-cli", "-C", data_, "--ini", ini, "ls"}, {},
                        work_ + "/empty", work_ + "/i.out", work_ + "/i.err"));
    EXPECT_EQ(p.Wait(10), 2) << ini;
    EXPECT_FALSE(fs::exists(work_ + "/nowhere"));
  }
}

TEST_F(CliResults, ReadOnlyCommandsLeaveTheSettingsFileAlone) {
  ASSERT_TRUE(StartService(Equipment::Direct));
  // Done before the snapshot, because an update is not one of the read-only commands and may touch
  // the settings.
  ASSERT_EQ(Cli({"update"}).status, 0);
  const std::string before = ReadFile(work_ + "/talvoret.ini");
  for (const std::vector<std::string>& args : {std::vector<std::string>{"ls"},
                                               {"ls", "SERVEUR"},
                                               {"info", "README.TXT"},
                                               {"services"},
                                               {"modems"},
                                               {"--help"},
                                               {"ls", "--help"}}) {
    // The result is ignored on purpose: whatever the command answers, the file must keep its
    // content.
    Cli(args);
    EXPECT_EQ(ReadFile(work_ + "/talvoret.ini"), before) << args[0];
  }
  // A first run writes its directories as the defaults are: relative.
  fs::remove(work_ + "/talvoret.ini");
  // Run for its side effect, the creation of a settings file; whether the call succeeds does not
  // matter here.
  Cli({"connect"});
  const std::string written = ReadFile(work_ + "/talvoret.ini");
  EXPECT_TRUE(Has(written, "Bnkdir=TALVORET.BNK/\n")) << written;
  EXPECT_TRUE(Has(written, "Rcvdir=RECU/\n")) << written;
  // The data directory given with -C must not be written into the file, or the settings would stop
  // working when the directory is moved.
  EXPECT_FALSE(Has(written, data_)) << written;
}

TEST_F(CliResults, MessagesSayWhatToDoHere) {
  ASSERT_TRUE(StartService(Equipment::Direct));
  const std::string ini = ReadFile(work_ + "/talvoret.ini");
  // Keeps what stands before [Service], so the line is configured but no service is chosen. This
  // relies on the section being present: otherwise find returns npos and substr would keep the
  // whole file.
  WriteFile(work_ + "/talvoret.ini", ini.substr(0, ini.find("[Service]")));
  CliResult connect = Cli({"connect"});
  EXPECT_EQ(connect.status, cli::kExitConfiguration);
  EXPECT_TRUE(Has(connect.err, "Aucun service n'est choisi!")) << connect.err;
  EXPECT_TRUE(Has(connect.err, "--service")) << connect.err;
  // The advice must fit the command line: it names the --service option and does not ask for a
  // dialog to be cancelled.
  EXPECT_FALSE(Has(connect.err, "Annulez")) << connect.err;

  fs::remove(data_ + "/TALVORET.SRV");
  CliResult services = Cli({"services"});
  EXPECT_EQ(services.status, cli::kExitConfiguration) << Explain(services);
  // Exactly once: the missing file is named, but not by two messages for the same fault.
  EXPECT_EQ(Count(services.err, "TALVORET.SRV"), 1u) << services.err;
}

// A bank cut short, wherever the cut falls, is told as incomplete and made
// whole again by the next update: the folders it lost are fetched again.
TEST_F(CliResults, AnUpdateMendsABankCutAnywhere) {
  ASSERT_TRUE(StartService(Equipment::Direct));
  CliResult first = Cli({"--json", "update"});
  ASSERT_EQ(first.status, 0) << Explain(first);
  // The counts of an undamaged update serve as the reference for each repaired bank.
  const json full = json::parse(first.out);
  const std::string bank = data_ + "/BANQUES/TALVORET.BNK";
  const std::string whole = ReadFile(bank);
  // With more than 200 bytes the cuts at 50, at 100 and at half the size all really shorten the
  // file.
  ASSERT_GT(whole.size(), 200u);
  for (const size_t cut : {size_t{50}, size_t{100}, whole.size() / 2}) {
    // Cut from the original each time and not from the bank the last round repaired, so the rounds
    // do not depend on each other.
    WriteFile(bank, whole.substr(0, cut));
    fs::remove(bank + ".bak");
    // Looked at for the shortest cut, where the root folder itself is incomplete and a plain `ls`
    // has to say so.
    if (cut == 50) {
      CliResult ls = Cli({"ls"});
      EXPECT_TRUE(Has(ls.err, "racine est incomplet")) << Explain(ls);
    }
    CliResult update = Cli({"--json", "update"});
    EXPECT_EQ(update.status, 0) << cut << "\n" << Explain(update);
    const json counts = json::parse(update.out);
    EXPECT_EQ(counts["result"], "completed") << cut;
    // Equal counts show that the lost folders were fetched again, and that those which survived
    // were not left out of the total.
    EXPECT_EQ(counts["folders"], full["folders"]) << cut << "\n" << update.out;
    EXPECT_EQ(counts["files"], full["files"]) << cut << "\n" << update.out;
    CliResult ls = Cli({"--json", "ls", "SERVEUR/JEUX"});
    EXPECT_EQ(ls.status, 0) << cut << "\n" << Explain(ls);
    EXPECT_EQ(json::parse(ls.out).size(), 2u) << cut << "\n" << ls.out;
    EXPECT_FALSE(Has(ls.err, "incomplet")) << cut << "\n" << ls.err;
  }
}

// Whatever bytes a name, a description or a local record holds, --json
// output is JSON (a strict parser reads it) and carries no byte a terminal
// would act on: no control, no DEL, no C1 control.
TEST_F(CliResults, JsonOutputIsValidForEveryByteValue) {
  // The byte values 1 to 255 without CR and LF, 253 in all. Those two end a line in the record
  // files written below and would split a field.
  std::string every;
  for (int b = 1; b < 256; ++b) {
    if (b != '\r' && b != '\n') every += static_cast<char>(b);
  }
  // As UTF-8 for the service's files: DEL and the C1 controls among them.
  std::string utf8;
  for (int b = 1; b < 0x80; ++b) utf8 += static_cast<char>(b);
  for (int c = 0x80; c < 0x100; ++c) {
    // The two-byte form of UTF-8: the upper bits go after 0xC0 and the lower six after 0x80. For
    // example 0x85 becomes C2 85 and 0xE9 becomes C3 A9.
    utf8 += static_cast<char>(0xC0 | (c >> 6));
    utf8 += static_cast<char>(0x80 | (c & 0x3F));
  }
  // Well-formed UTF-8 followed by raw bytes that are not, so the description tests both the
  // decoding and its treatment of invalid sequences.
  WriteFile(catalogue_ + "/JEUX/SMALL.BIN.desc", utf8 + every);
  // A hexadecimal escape takes as many hex digits as follow it; here the backslash and the dot end
  // the two escapes.
  WriteFile(catalogue_ + "/JEUX/A\x7F\x1B.BIN", "x");
  ASSERT_TRUE(StartService(Equipment::Direct));
  // The first 39 characters of `every` are the bytes 1 to 41 without CR and LF, so the control
  // characters are in the short field as well; the long field takes the full set.
  WriteFile(data_ + "/TALVORET.SRV",
            "TEST\r\n0\r\n3615\r\nT\r\nK\r\na\r\np\r\nTALVORET\r\n--\r\n" + every.substr(0, 39) +
                "\r\n0\r\n" + every + "\r\n-\r\n-\r\n-\r\n-\r\n-\r\n--\r\n");
  WriteFile(data_ + "/TALVORET.MOD",
            every.substr(0, 39) + "\r\n0,0,0,1,1\r\n" + every + "\r\n" + every + "\r\n19200\r\n--\r\n");
  const std::vector<std::vector<std::string>> commands = {
      {"--json", "update"},       {"--json", "ls", "SERVEUR/JEUX"},
      {"--json", "info", "JEUX/SMALL.BIN"}, {"--json", "services"},
      {"--json", "modems"},       {"--json", "connect"},
      {"--json", "get", "JEUX/SMALL.BIN"},
  };
  for (const std::vector<std::string>& command : commands) {
    CliResult r = Cli(command);
    // command[0] is "--json", so the name that tells the cases apart is the second word.
    const std::string what = command[1];
    // accept tells whether the text parses without throwing, and it refuses invalid UTF-8 as well
    // as unescaped control characters.
    EXPECT_TRUE(json::accept(r.out)) << what << "\n" << Explain(r);
    for (size_t i = 0; i < r.out.size(); ++i) {
      const auto c = static_cast<unsigned char>(r.out[i]);
      // In UTF-8 the C1 controls U+0080 to U+009F are C2 followed by 80 to 9F. C2 alone is not
      // enough, as C2 A0 and above are printable or spacing characters, and the length test keeps
      // the look-ahead inside the text.
      const bool c1 = c == 0xC2 && i + 1 < r.out.size() &&
                      static_cast<unsigned char>(r.out[i + 1]) >= 0x80 &&
                      static_cast<unsigned char>(r.out[i + 1]) <= 0x9F;
      // Newline is the one control allowed, as it separates lines of the output; a tab must be
      // escaped like the others.
      if ((c < 0x20 && c != '\n') || c == 0x7F || c1) {
        ADD_FAILURE() << what << ": byte " << static_cast<int>(c) << " at " << i;
        // One report for each command is enough, since a single fault in the escaping would repeat
        // through the whole output.
        break;
      }
    }
  }
  // What the escapes carry is the text itself.
  CliResult info = Cli({"--json", "info", "JEUX/SMALL.BIN"});
  const std::string description = json::parse(info.out)["description"];
  // DEL was banned from the raw output above, but parsing must bring it back: it has to be
  // escaped, not dropped.
  EXPECT_NE(description.find("\x7F"), std::string::npos);
}

// Under a file-size limit a download meets a failed write, said as one, and
// keeps what reached the disk: the program is not killed by SIGXFSZ.
TEST_F(CliResults, AFileSizeLimitIsAWriteFailureThatKeepsThePartial) {
  ASSERT_TRUE(StartService(Equipment::Direct));
  // The bank is completed before the limit applies, so the write that fails is the one to the
  // received file.
  ASSERT_EQ(Cli({"update"}).status, 0);
  CliResult get;
  {
    // The limit is tied to this block, around the client's run. `get` is declared outside so that
    // the result outlives it.
    const talvoret::testing::FileSizeLimit limit(20000, false);
    get = Cli({"get", "JEUX/BIG.BIN"});
  }
  EXPECT_NE(get.status, 0) << Explain(get);
  EXPECT_NE(get.status, 128 + SIGXFSZ) << Explain(get);
  EXPECT_TRUE(Has(get.err, "Un problème est survenu pendant l'écriture du fichier")) << get.err;
  EXPECT_FALSE(Has(get.out, "Reçu")) << get.out;
  // Fatal, because file_size throws when the file is missing.
  ASSERT_TRUE(fs::exists(Received("BIG.BIN")));
  // The limit is reached exactly: of the 30000 bytes the first 20000 are kept, including the part
  // of the last write that still fitted.
  EXPECT_EQ(fs::file_size(Received("BIG.BIN")), 20000u);
  EXPECT_EQ(ReadFile(Received("BIG.BIN")), big_.substr(0, 20000));
}

// A second name of another file planted under the received file's name is
// never appended through.
TEST_F(CliResults, AResumeNeverAppendsThroughAHardLink) {
  ASSERT_TRUE(StartService(Equipment::Direct));
  ASSERT_EQ(Cli({"update"}).status, 0);
  // Nothing has been received yet in this test, so the directory is made here for the link to be
  // placed in it.
  fs::create_directories(data_ + "/RECU");
  const std::string other = work_ + "/other";
  // Half of the real file, so by size and content it looks like a partial download that could well
  // be resumed.
  WriteFile(other, small_.substr(0, 500));
  // Both names now lead to the same data: a byte appended to SMALL.BIN would appear in the other
  // file too.
  fs::create_hard_link(other, Received("SMALL.BIN"));
  CliResult get = Cli({"get", "--resume", "JEUX/SMALL.BIN"});
  EXPECT_NE(get.status, 0) << Explain(get);
  EXPECT_EQ(ReadFile(other), small_.substr(0, 500));
}

// "Service créé" only for a service that reached its file with its password.
TEST_F(CliResults, AServiceThatCannotBeKeptIsAFailure) {
  WriteFile(work_ + "/password", "secret\n");
  const std::vector<std::string> set = {"service", "set",      "NEW", "--number",
                                        "3615",    "--password-stdin"};
  // The key cannot be made: the password could not be protected.
  WriteFile(work_ + "/xdg-data", "not a directory");
  // A plain file stands where the data directory should be, so the key cannot be stored. The
  // service must be refused rather than kept with its password unprotected.
  CliResult unprotected = Run(set, work_ + "/password", work_ + "/cli.out");
  EXPECT_NE(unprotected.status, 0) << Explain(unprotected);
  EXPECT_FALSE(Has(unprotected.out, "Service créé")) << unprotected.out;
  EXPECT_TRUE(Has(unprotected.err, "Impossible de protéger le mot de passe")) << unprotected.err;
  // Lets the key be made again, so the second run gets past the password and fails at saving the
  // record.
  fs::remove(work_ + "/xdg-data");
  // The directory's file cannot be written.
  fs::remove(data_ + "/TALVORET.SRV");
  // A directory under the file's name stops the write even for root, which removing a permission
  // would not.
  fs::create_directory(data_ + "/TALVORET.SRV");
  CliResult unsaved = Run(set, work_ + "/password", work_ + "/cli.out");
  EXPECT_NE(unsaved.status, 0) << Explain(unsaved);
  EXPECT_FALSE(Has(unsaved.out, "Service créé")) << unsaved.out;
}

TEST_F(CliResults, TheHostsErrorsAreToldInFrench) {
  ASSERT_TRUE(StartService(Equipment::Direct));
  const std::string missing = work_ + "/ttyNone";
  CliResult absent = Cli({"--device", missing, "connect"});
  EXPECT_NE(absent.status, 0) << Explain(absent);
  // The message carries the device's path as it was given, followed by the reason in French; the
  // next check makes sure that the system's English wording is not added to it.
  EXPECT_TRUE(Has(absent.err, "Périphérique " + missing + ": périphérique absent")) << absent.err;
  EXPECT_FALSE(Has(absent.err, "no such")) << absent.err;

  // A TCP bridge that nobody listens on (port 1 of the loopback).
  CliResult refused = Cli({"--device", "tcp:127.0.0.1:1", "connect"});
  EXPECT_NE(refused.status, 0) << Explain(refused);
  EXPECT_TRUE(Has(refused.err, "connexion refusée")) << refused.err;
  EXPECT_FALSE(Has(refused.err, "Connection refused")) << refused.err;
}

TEST_F(CliResults, GetAndUpdatePrintJson) {
  ASSERT_TRUE(StartService(Equipment::Direct));
  CliResult update = Cli({"--json", "update"});
  ASSERT_EQ(update.status, 0) << Explain(update);
  const json counts = json::parse(update.out);
  // The two SMALL.BIN, BIG.BIN and README.TXT.
  EXPECT_EQ(counts["files"], 4);
  // JEUX, AUTRES and the top folder that holds them.
  EXPECT_EQ(counts["folders"], 3);
  CliResult get = Cli({"get", "--json", "JEUX/SMALL.BIN", "README.TXT"});
  ASSERT_EQ(get.status, 0) << Explain(get);
  const json files = json::parse(get.out);
  // Fatal because the elements are indexed next. They follow the order of the arguments.
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0]["path"], Received("SMALL.BIN"));
  EXPECT_EQ(files[0]["size"], small_.size());
  EXPECT_EQ(files[0]["result"], "received");

  // In the order given, whatever the order of the work: an unknown entry
  // between two, a complete one first.
  CliResult mixed = Cli({"get", "--json", "README.TXT", "JEUX/NOTHERE.BIN", "JEUX/SMALL.BIN"});
  const json outcomes = json::parse(mixed.out);
  ASSERT_EQ(outcomes.size(), 3u) << mixed.out;
  EXPECT_EQ(outcomes[0]["entry"], "README.TXT");
  EXPECT_EQ(outcomes[1]["entry"], "JEUX/NOTHERE.BIN");
  // An entry that does not exist keeps its place in the array with a result of its own, so a
  // script can match the outcomes to its arguments by position.
  EXPECT_EQ(outcomes[1]["result"], "notFound");
  EXPECT_EQ(outcomes[2]["entry"], "JEUX/SMALL.BIN");
}

TEST_F(CliResults, UnknownEntries) {
  ASSERT_TRUE(StartService(Equipment::Direct));
  ASSERT_EQ(Cli({"update"}).status, 0);
  // Every folder is current: the bank knows the service has no such file.
  const size_t calls = Calls();
  CliResult missing = Cli({"info", "JEUX/NOTHERE.BIN"});
  EXPECT_EQ(missing.status, cli::kExitNotFound);
  EXPECT_EQ(Calls(), calls) << "no call for an entry the bank rules out";
  // One unknown entry of a list: the others still come.
  CliResult get = Cli({"get", "JEUX/SMALL.BIN", "JEUX/NOTHERE.BIN", "README.TXT"});
  // The status reports the missing entry even though the rest of the list was received; a caller
  // has to look at the outcomes to know which files came.
  EXPECT_EQ(get.status, cli::kExitNotFound) << Explain(get);
  EXPECT_TRUE(Has(get.err, "NOTHERE.BIN")) << get.err;
  EXPECT_EQ(ReadFile(Received("SMALL.BIN")), small_);
  EXPECT_TRUE(fs::exists(Received("README.TXT")));
}

}  // namespace
}  // namespace talvoret::e2e
