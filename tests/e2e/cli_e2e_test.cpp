// SPDX-License-Identifier: GPL-3.0-or-later
#include <nlohmann/json.hpp>

#include "cli/exit_status.h"
#include "e2e/e2e_fixture.h"

namespace talvoret::e2e {
namespace {

using nlohmann::json;

// Builds the text streamed after an assertion. GoogleTest evaluates what follows << when the check
// fails, so a failing run shows the client's status and both of its streams together.
std::string Explain(const CliResult& r) {
  return "status " + std::to_string(r.status) + "\nstdout:\n" + r.out + "\nstderr:\n" + r.err;
}

// Fixture for runs of the client against a simulated service. SetUp fills the catalogue and keeps
// the same bytes in members, so a test can compare a received file with its source. A test then
// starts the service with the link it wants, runs the client through Cli, and judges it by the
// exit status, the two output streams, the received files and the text of ServiceLog.
class CliEndToEnd : public EndToEnd {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    // A skip or a fatal failure in the base SetUp returns from that function alone, so control
    // comes back here. Without this test the lines below would go on with paths the base may not
    // have prepared.
    if (IsSkipped() || HasFatalFailure()) return;
    // 30000 bytes, long enough for the tests that cut this file at 12345, abort the call part way
    // or interrupt the transfer; small_ has 3000 for the slower links.
    doom_ = RandomBytes(30000, 1);
    readme_ = "Bienvenue sur le service de test.\n";
    WriteFile(catalogue_ + "/JEUX/DOOM.ZIP", doom_);
    // The description travels apart from the file: `info` on JEUX/DOOM.ZIP must give this text
    // back in its "description" field.
    WriteFile(catalogue_ + "/JEUX/DOOM.ZIP.desc", "Un jeu de tir.\n");
    WriteFile(catalogue_ + "/README.TXT", readme_);
    small_ = RandomBytes(3000, 2);
    WriteFile(catalogue_ + "/JEUX/SMALL.BIN", small_);
  }

  std::string small_;
  std::string doom_;
  std::string readme_;
};

TEST_F(CliEndToEnd, ConnectsAndListsTheCatalogue) {
  ASSERT_TRUE(StartService(Equipment::Direct));
  CliResult connect = Cli({"--json", "connect"});
  ASSERT_EQ(connect.status, 0) << Explain(connect);
  const json state = json::parse(connect.out);
  EXPECT_EQ(state["bankId"], "TALVORET");
  EXPECT_EQ(state["topFolderId"], 1);
  EXPECT_TRUE(state["saveAllowed"].get<bool>());
  // Their values are not compared here; the check is that the keys are present in the state that
  // `connect` prints.
  for (const char* key : {"bankStamp", "serverBankStamp", "serverNewsStamp", "startFolderId"}) {
    EXPECT_TRUE(state.contains(key)) << key;
  }

  CliResult top = Cli({"--json", "ls", "--online", "SERVEUR"});
  ASSERT_EQ(top.status, 0) << Explain(top);
  const json rows = json::parse(top.out);
  // Fatal on purpose: the lines below index rows[0] and rows[1], which must exist. The two rows
  // are the JEUX directory and README.TXT, the entries SetUp puts at the top.
  ASSERT_EQ(rows.size(), 2u) << top.out;
  // Folders first.
  EXPECT_EQ(rows[0]["name"], "JEUX");
  EXPECT_TRUE(rows[0]["folder"].get<bool>());
  EXPECT_EQ(rows[1]["name"], "README.TXT");
  EXPECT_EQ(rows[1]["size"], readme_.size());
  EXPECT_FALSE(rows[1]["folder"].get<bool>());

  // The folder is now in the local bank: listed without a call.
  const size_t calls = Count(ServiceLog(), "call placed:");
  // The folder is asked for as "jeux" although the catalogue has "JEUX": the lookup must ignore
  // case as well as stay off the line.
  CliResult offline = Cli({"--json", "ls", "SERVEUR/jeux"});
  ASSERT_EQ(offline.status, 0) << Explain(offline);
  EXPECT_EQ(Count(ServiceLog(), "call placed:"), calls);

  CliResult info = Cli({"--json", "info", "JEUX/DOOM.ZIP"});
  ASSERT_EQ(info.status, 0) << Explain(info);
  const json entry = json::parse(info.out);
  EXPECT_EQ(entry["size"], doom_.size());
  ASSERT_TRUE(entry["description"].is_string()) << info.out;
  // rfind with position 0 can match at the start alone, so this tests a prefix: what follows the
  // sentence, such as the line end written in SetUp, is left free.
  EXPECT_EQ(entry["description"].get<std::string>().rfind("Un jeu de tir.", 0), 0u) << info.out;
}

// WithParamInterface adds a parameter to the existing fixture, so the same catalogue and helpers
// serve a test that is repeated over several kinds of link.
class EquipmentEndToEnd : public CliEndToEnd, public ::testing::WithParamInterface<Equipment> {};

// A small file: on the 7-bit links every byte the client sends is paced.
TEST_P(EquipmentEndToEnd, DownloadsAFileByteForByte) {
  ASSERT_TRUE(StartService(GetParam()));
  CliResult get = Cli({"get", "JEUX/SMALL.BIN"});
  ASSERT_EQ(get.status, 0) << Explain(get) << "\nservice log:\n" << ServiceLog();
  EXPECT_EQ(ReadFile(Received("SMALL.BIN")), small_);
  // The result line goes to standard output with the full path, while the progress message checked
  // next goes to standard error. Scripts that read one stream must not find the other's text in
  // it.
  EXPECT_NE(get.out.find("Reçu (vérifié): " + Received("SMALL.BIN")), std::string::npos)
      << get.out;
  EXPECT_NE(get.err.find("SMALL.BIN: Le téléchargement est terminé (fichier vérifié)"),
            std::string::npos);
  // One digest request for the file: none would mean that "vérifié" was said without asking, and
  // two that the check was repeated.
  EXPECT_EQ(Count(ServiceLog(), "request: file digest of"), 1u) << ServiceLog();
}

// The last argument turns the parameter into the test's name suffix. GoogleTest accepts letters,
// digits and underscores there, and the names must differ from each other.
INSTANTIATE_TEST_SUITE_P(Modes, EquipmentEndToEnd,
                         ::testing::Values(Equipment::Direct, Equipment::Minitel, Equipment::Modem),
                         [](const auto& info) { return EquipmentName(info.param); });

// Either end without the file digests, as a peer that follows the protocol
// alone: the download goes on as before, said "non vérifié".
struct PlainPeer {
  // Becomes the suffix of the test name, so it must keep to letters, digits and underscores.
  const char* name;
  // Added to the service's command line by StartService; empty when it is the client that does
  // without digests.
  std::vector<std::string> serviceOptions;
  // Placed between `get` and the entry name, in both runs of the test.
  std::vector<std::string> cliOptions;
};

class PlainPeerEndToEnd : public CliEndToEnd, public ::testing::WithParamInterface<PlainPeer> {};

// Downloads the same file twice from a peer pair without verification, first with --json and then
// in plain text, because the two forms word the missing verification differently: "verified" false
// in one, "(non vérifié)" after the path in the other.
TEST_P(PlainPeerEndToEnd, DownloadsUnchangedAndSaysTheFileIsNotVerified) {
  const PlainPeer& peer = GetParam();
  ASSERT_TRUE(StartService(Equipment::Direct, peer.serviceOptions));
  std::vector<std::string> args = {"--json", "get"};
  args.insert(args.end(), peer.cliOptions.begin(), peer.cliOptions.end());
  args.push_back("JEUX/DOOM.ZIP");
  CliResult get = Cli(args);
  ASSERT_EQ(get.status, 0) << Explain(get);
  EXPECT_EQ(ReadFile(Received("DOOM.ZIP")), doom_);
  // at(0) throws on an empty array, which fails the test, where operator[] on a missing element of
  // a const array would be undefined.
  const json outcome = json::parse(get.out).at(0);
  EXPECT_EQ(outcome["result"], "received");
  EXPECT_FALSE(outcome["verified"].get<bool>());
  EXPECT_NE(get.err.find("Le téléchargement est terminé (fichier non vérifié)"), std::string::npos)
      << get.err;
  // Neither count can be negative, so a sum of zero means that both are zero: the client sent no
  // digest request that the service understood, and no operation that it logged as unknown.
  EXPECT_EQ(Count(ServiceLog(), "request: file digest of") +
                Count(ServiceLog(), "request: unknown operation 28"),
            0u)
      << ServiceLog();
  // No time lost on it: one file request, nothing repeated.
  EXPECT_EQ(Count(ServiceLog(), "request: file "), 1u) << ServiceLog();

  // The second run needs an absent file. With a complete one in place, `get --no-verify` says
  // "déjà complet" instead of receiving it, as the table of local files in
  // cli_results_e2e_test.cpp shows, and the "Reçu" line below would not appear.
  std::filesystem::remove(Received("DOOM.ZIP"));
  std::vector<std::string> again = {"get"};
  again.insert(again.end(), peer.cliOptions.begin(), peer.cliOptions.end());
  again.push_back("JEUX/DOOM.ZIP");
  CliResult plain = Cli(again);
  ASSERT_EQ(plain.status, 0) << Explain(plain);
  EXPECT_NE(plain.out.find("Reçu: " + Received("DOOM.ZIP") + " (non vérifié)"), std::string::npos)
      << plain.out;
}

INSTANTIATE_TEST_SUITE_P(
    Peers, PlainPeerEndToEnd,
    ::testing::Values(PlainPeer{"service_without_digests", {"--no-digest"}, {}},
                      PlainPeer{"client_without_verification", {}, {"--no-verify"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Checks `update` by its effect: afterwards an entry's description can be read while the number of
// calls in the service's log stays the same.
TEST_F(CliEndToEnd, UpdateBringsTheWholeCatalogueIntoTheLocalBank) {
  ASSERT_TRUE(StartService(Equipment::Direct));
  CliResult update = Cli({"update"});
  ASSERT_EQ(update.status, 0) << Explain(update) << ServiceLog();
  EXPECT_NE(update.err.find("La mise à jour est terminée"), std::string::npos) << update.err;
  // Everything is now held: folders and descriptions without a call.
  const size_t calls = Count(ServiceLog(), "call placed:");
  CliResult info = Cli({"--json", "info", "JEUX/DOOM.ZIP"});
  ASSERT_EQ(info.status, 0) << Explain(info);
  EXPECT_TRUE(json::parse(info.out)["description"].is_string()) << info.out;
  EXPECT_EQ(Count(ServiceLog(), "call placed:"), calls);
}

// Two entries from different folders given to one `get`. Both files must match byte for byte, and
// the closing message must be the one for a list, not the one for a single file.
TEST_F(CliEndToEnd, DownloadsAListInOneCall) {
  ASSERT_TRUE(StartService(Equipment::Direct));
  CliResult get = Cli({"get", "JEUX/DOOM.ZIP", "README.TXT"});
  ASSERT_EQ(get.status, 0) << Explain(get);
  EXPECT_EQ(ReadFile(Received("DOOM.ZIP")), doom_);
  EXPECT_EQ(ReadFile(Received("README.TXT")), readme_);
  EXPECT_NE(get.err.find("Le téléchargement de la liste est terminé"), std::string::npos);
}

TEST_F(CliEndToEnd, ResumesAPartialFileFromItsSize) {
  ASSERT_TRUE(StartService(Equipment::Direct));
  // A true prefix of the file, so that the final comparison holds only if the missing 17655 bytes
  // are appended at the right place.
  WriteFile(Received("DOOM.ZIP"), doom_.substr(0, 12345));
  CliResult get = Cli({"get", "--resume", "JEUX/DOOM.ZIP"});
  ASSERT_EQ(get.status, 0) << Explain(get);
  EXPECT_EQ(ReadFile(Received("DOOM.ZIP")), doom_);
  // The offset in the service's log proves that the client asked from the partial file's size.
  // Comparing the content alone would also pass after a full download from 0.
  EXPECT_NE(ServiceLog().find("(DOOM.ZIP) from 12345"), std::string::npos) << ServiceLog();
}

TEST_F(CliEndToEnd, WithoutATerminalAPartialFileIsResumedNotDeleted) {
  ASSERT_TRUE(StartService(Equipment::Direct));
  WriteFile(Received("DOOM.ZIP"), doom_.substr(0, 1000));
  // Neither --resume nor --restart is given, so the client has to decide. The question still
  // appears on standard error, and with nobody to answer it the choice that keeps the 1000 bytes
  // is taken.
  CliResult get = Cli({"get", "JEUX/DOOM.ZIP"});
  ASSERT_EQ(get.status, 0) << Explain(get);
  EXPECT_NE(get.err.find("Reprendre le téléchargement?"), std::string::npos) << get.err;
  EXPECT_NE(ServiceLog().find("(DOOM.ZIP) from 1000"), std::string::npos);
  EXPECT_EQ(ReadFile(Received("DOOM.ZIP")), doom_);
}

TEST_F(CliEndToEnd, RestartDeletesThePartialFile) {
  ASSERT_TRUE(StartService(Equipment::Direct));
  // Filler that is no prefix of doom_, so keeping it and adding the rest would give a wrong file;
  // the request must start from 0.
  WriteFile(Received("DOOM.ZIP"), std::string(500, 'x'));
  CliResult get = Cli({"get", "--restart", "JEUX/DOOM.ZIP"});
  ASSERT_EQ(get.status, 0) << Explain(get);
  EXPECT_NE(ServiceLog().find("(DOOM.ZIP) from 0"), std::string::npos);
  EXPECT_EQ(ReadFile(Received("DOOM.ZIP")), doom_);
}

// The automatic hang-up and new call, on a direct link (Connexion/Fin key)
// and through a modem to a direct-access service (8 bits, no pacing).
struct AbortCase {
  // Suffix of the test name, under the same rule on characters as in PlainPeer.
  const char* name;
  Equipment equipment;
  // Copied into the fixture's serviceType_ before the service is started; the table uses 0 for the
  // direct line and 2 for the modem line.
  int serviceType;
  // Extra options put after --abort-after, so that both cases share the same abort.
  std::vector<std::string> serviceArgs;
};

class ServerAbortEndToEnd : public CliEndToEnd, public ::testing::WithParamInterface<AbortCase> {};

// The client is run once. The service breaks the first call before the file is whole, and the
// client has to hang up, dial again and finish by itself, all within that single `get`.
TEST_P(ServerAbortEndToEnd, IsFollowedByANewCallThatCompletesTheFile) {
  const AbortCase& c = GetParam();
  serviceType_ = c.serviceType;
  // The test counts on this limit being reached before the 30000 bytes of DOOM.ZIP are through, so
  // that a partial file exists when the call is aborted.
  std::vector<std::string> args = {"--abort-after", "10000"};
  args.insert(args.end(), c.serviceArgs.begin(), c.serviceArgs.end());
  ASSERT_TRUE(StartService(c.equipment, args));
  // The new call follows the hang-up at once.
  CliResult get = Cli({"get", "JEUX/DOOM.ZIP"}, 20);
  ASSERT_EQ(get.status, 0) << Explain(get) << "\n" << ServiceLog();
  EXPECT_EQ(ReadFile(Received("DOOM.ZIP")), doom_);
  // One copy for the searches that follow: ServiceLog is read afresh at each call, and a position
  // found in one reading should be used on that same text.
  const std::string log = ServiceLog();
  EXPECT_NE(log.find("(DOOM.ZIP) from 0"), std::string::npos);
  // The second request starts where the partial file ended, in a new call.
  const size_t from = log.rfind("(DOOM.ZIP) from ");
  ASSERT_NE(from, std::string::npos);
  EXPECT_NE(log.substr(from, 20), "(DOOM.ZIP) from 0\n");
  // At least two, not exactly two: the number of new calls is left open as long as there was one.
  EXPECT_GE(Count(log, "call placed:"), 2u);
}

INSTANTIATE_TEST_SUITE_P(Lines, ServerAbortEndToEnd,
                         ::testing::Values(AbortCase{"direct", Equipment::Direct, 0, {}},
                                           AbortCase{"modem_direct_access",
                                                     Equipment::Modem,
                                                     2,
                                                     {"--modem-direct-access", "--modem-line",
                                                      "CONNECT 19200"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Corrupted, dropped and stray bytes together on one line, with a seed so that the service's
// random draws can be repeated. The file must still be exact.
TEST_F(CliEndToEnd, ANoisyLineStillDeliversTheExactFile) {
  ASSERT_TRUE(StartService(Equipment::Direct, {"--corrupt", "0.00005", "--drop", "0.00005",
                                               "--stray", "0.00005", "--seed", "11"}));
  CliResult get = Cli({"get", "JEUX/DOOM.ZIP"});
  ASSERT_EQ(get.status, 0) << Explain(get);
  EXPECT_EQ(ReadFile(Received("DOOM.ZIP")), doom_);
  // An exact file alone proves little if the line was clean, so the log must also mention an
  // impairment.
  EXPECT_NE(ServiceLog().find("impairment"), std::string::npos);
}

TEST_F(CliEndToEnd, AWrongPasswordIsRefusedWithTheStatusOfAFailedCall) {
  ASSERT_TRUE(StartService(Equipment::Direct));
  // Rewrites the client's side after the service has started, so the two no longer agree on the
  // password.
  WriteClientFiles("wrong");
  CliResult connect = Cli({"connect"});
  EXPECT_EQ(connect.status, cli::kExitCallFailed) << Explain(connect);
  EXPECT_NE(ServiceLog().find("login refused"), std::string::npos);
  // The same refusal reached through `get`: the status is that of a failed call, not of a failed
  // transfer, and no empty file is left under the received name.
  CliResult get = Cli({"get", "README.TXT"});
  EXPECT_EQ(get.status, cli::kExitCallFailed) << Explain(get);
  EXPECT_FALSE(fs::exists(Received("README.TXT")));
}

TEST_F(CliEndToEnd, UsageErrorsAndUnknownEntries) {
  ASSERT_TRUE(StartService(Equipment::Direct));
  EXPECT_EQ(Cli({"frobnicate"}).status, 2);
  // A known command with a value outside the permitted ones gives the same status 2 as an unknown
  // command.
  EXPECT_EQ(Cli({"ls", "--sort", "colour"}).status, 2);
  CliResult missing = Cli({"get", "JEUX/NOTHERE.ZIP"});
  EXPECT_EQ(missing.status, cli::kExitNotFound) << Explain(missing);
  EXPECT_NE(missing.err.find("NOTHERE.ZIP"), std::string::npos);
}

TEST_F(CliEndToEnd, AnUnconfiguredLineIsRefusedWithHowToConfigureIt) {
  ASSERT_TRUE(StartService(Equipment::Direct));
  // Replaces the settings with a line type of 0 and no [Ports] section. The message must name
  // both, since a user needs the two to configure the line.
  WriteFile(work_ + "/talvoret.ini", "[Comm]\nType=0\n");
  CliResult connect = Cli({"connect"});
  EXPECT_EQ(connect.status, cli::kExitConfiguration);
  EXPECT_NE(connect.err.find("Type"), std::string::npos) << connect.err;
  EXPECT_NE(connect.err.find("[Ports]"), std::string::npos) << connect.err;
}

// Runs without a service, as editing records dials no call. The password comes on standard input,
// which is why the client is started through Process with a file as its input.
TEST_F(CliEndToEnd, ServiceRecordsAreEditedWithThePasswordFromStandardInput) {
  WriteFile(work_ + "/talvoret.ini", "[Comm]\nType=64\n");
  // Starts from no records, so that the list read at the end holds exactly the one made here.
  fs::remove(data_ + "/TALVORET.SRV");
  WriteFile(work_ + "/password", "s3cret\n");
  std::vector<std::string> argv = {build_ + "/talvoret-cli",
                                   "-C",
                                   data_,
                                   "--ini",
                                   work_ + "/talvoret.ini",
                                   "service",
                                   "set",
                                   "NEW",
                                   "--type",
                                   "direct",
                                   "--number",
                                   "0102030405",
                                   "--keyword",
                                   "KW",
                                   "--password-stdin"};
  Process cli;
  // XDG_DATA_HOME points into the test's directory because protecting the password needs a key
  // kept there; the user's own data directory stays out of it.
  ASSERT_TRUE(cli.Start(argv, {{"XDG_DATA_HOME", work_ + "/xdg-data"}}, work_ + "/password",
                        work_ + "/cli.out", work_ + "/cli.err"));
  ASSERT_EQ(cli.Wait(30), 0) << ReadFile(work_ + "/cli.err");
  const std::string stored = ReadFile(data_ + "/TALVORET.SRV");
  EXPECT_NE(stored.find("0102030405"), std::string::npos);
  EXPECT_EQ(stored.find("s3cret"), std::string::npos) << "the password is stored protected";

  CliResult list = Cli({"--json", "services"});
  ASSERT_EQ(list.status, 0) << Explain(list);
  const json services = json::parse(list.out);
  ASSERT_EQ(services.size(), 1u);
  EXPECT_EQ(services[0]["name"], "NEW");
  EXPECT_EQ(services[0]["type"], "direct");
  EXPECT_EQ(services[0]["keyword"], "KW");
  // The listing tells that a password exists as a boolean, and the next check makes sure that its
  // text is nowhere in the output.
  EXPECT_TRUE(services[0]["password"].get<bool>());
  EXPECT_EQ(list.out.find("s3cret"), std::string::npos);
}

TEST_F(CliEndToEnd, CtrlCStopsATransferAndKeepsWhatCame) {
  // 9600 bit/s: the 30000 bytes take half a minute, long enough to interrupt;
  // short frames, so that few are in flight when the abort is asked.
  ASSERT_TRUE(StartService(Equipment::Direct, {"--rate", "9600", "--frame-length", "200"}));
  Process cli;
  ASSERT_TRUE(StartCli(cli, {"get", "JEUX/DOOM.ZIP"}));
  // The signal must not arrive before the request. The wait ends at the request or after 20
  // seconds, so a client that never asks fails the checks below instead of hanging the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ServiceLog().find("(DOOM.ZIP) from 0") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    Nap();
  }
  // Into the file stream, past its opening frame (a cancel while still
  // waiting for the stream just stops).
  for (int i = 0; i < 100; ++i) Nap();
  cli.Signal(SIGINT);
  const int status = cli.Wait(30);
  const std::string err = ReadFile(work_ + "/cli.err");
  EXPECT_EQ(status, cli::kExitTransferFailed) << err;
  // Without a terminal the interruption question is answered yes.
  EXPECT_NE(err.find("Interruption utilisateur"), std::string::npos) << err;
  EXPECT_NE(ServiceLog().find("abort"), std::string::npos);
  const std::string partial = ReadFile(Received("DOOM.ZIP"));
  // Strictly smaller, which shows that the transfer was really cut; the next line shows that what
  // was kept is the beginning of the file, with no damaged tail.
  EXPECT_LT(partial.size(), doom_.size());
  EXPECT_EQ(partial, doom_.substr(0, partial.size()));
}

TEST_F(CliEndToEnd, IdentifyFindsTheMinitelAndKeepsItsType) {
  // Maker 'C', model 'u': a Minitel 1B by Telic.
  ASSERT_TRUE(StartService(Equipment::Minitel, {"--minitel-identity", "Cu0"}));
  WriteFile(work_ + "/talvoret.ini", "[Comm]\nType=0\n");
  // The settings just written name no port, so the device is given on the command line. The type
  // found must reach both the JSON and the settings file.
  CliResult identify = Cli({"--device", pty_, "--json", "identify"});
  ASSERT_EQ(identify.status, 0) << Explain(identify);
  const json result = json::parse(identify.out);
  EXPECT_EQ(result["model"], "Minitel 1B Telic");
  EXPECT_EQ(result["type"], 16);
  EXPECT_NE(ReadFile(work_ + "/talvoret.ini").find("Type=16"), std::string::npos);
}

}  // namespace
}  // namespace talvoret::e2e
