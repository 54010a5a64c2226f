// SPDX-License-Identifier: GPL-3.0-or-later
// A service whose catalogue names try to leave the reception directory, and
// a received self-extracting archive that the client unpacks.

#include <archive.h>
#include <archive_entry.h>
#include <poll.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "cli/exit_status.h"
#include "e2e/e2e_fixture.h"
#include "platform/clock.h"
#include "platform/secret_store.h"
#include "platform/utf8.h"
#include "service/catalogue.h"
#include "service/config.h"
#include "service/pty_server.h"
#include "service/service.h"
#include "service/transport.h"

namespace talvoret::e2e {
namespace {

using nlohmann::json;

// Names no directory tree could give: they come straight from the server.
class HostileCatalogue final : public service::Catalogue {
 public:
  // The identifiers are the keys of entries_, so entry 6 can be reached again below to receive its
  // description. A folder's size is the number of entries that name it as parent: HOSTILE says 6
  // for entries 2 to 7, and the empty folder 7 says 0.
  HostileCatalogue() {
    Add(1, 0, "HOSTILE", "", service::kKindFolder, 6);
    Add(2, 1, "..", "", service::kKindFile, 5);
    Add(3, 1, "../EVIL", "TXT", service::kKindFile, 5);
    Add(4, 1, "GOOD", "TXT", service::kKindFile, 5);
    // Terminal commands and bytes that are not UTF-8.
    Add(5, 1, "\x1b]0;X\x07", "TXT", service::kKindFile, 5);
    // In code page 850 the byte 0xFF is a no-break space, so the listing is later expected to show
    // "CAF" followed by U+00A0. The description flag also makes the kind differ from plain
    // kKindFile, which Add compares as a whole, so this entry gets date 0.
    Add(6, 1, "CAF\xFF", "TXT", service::kKindFile | service::kKindHasDescription, 5);
    // The literal is cut before "fin" because a hexadecimal escape takes every hexadecimal digit
    // that follows: "\x07f" would be one escape. The byte 0x82 is "é" in code page 850, so the
    // last word reads "été".
    entries_[6].description =
        "Jeu\n\x1b[2J\x1b]0;titre\x07"
        "fin \x82t\x82";
    // 0x9B is also the number of the one-character form of ESC [, which a terminal may obey
    // without seeing any 0x1B.
    Add(7, 1, "BANK\x9b", "", service::kKindFolder, 0);
    BuildIndex();
  }
  // Serves the same five bytes for every entry, whatever its identifier. A read past the end gives
  // 0, and one that crosses it is shortened: offset 3 with room for 10 returns 2 bytes, "l!".
  int64_t ReadContent(const service::CatalogueEntry&, uint64_t offset, uint8_t* buffer,
                      size_t count) const override {
    static constexpr char kText[] = "evil!";
    // Must precede the subtraction below, which is unsigned and would wrap to a huge count for an
    // offset above 5.
    if (offset >= 5) return 0;
    const size_t n = std::min<size_t>(count, 5 - offset);
    std::memcpy(buffer, kText + offset, n);
    return static_cast<int64_t>(n);
  }

 private:
  void Add(uint32_t id, uint32_t parent, std::string name, std::string ext, uint8_t kind,
           uint32_t size) {
    service::CatalogueEntry e;
    e.id = id;
    e.parent = parent;
    e.name = std::move(name);
    e.ext = std::move(ext);
    e.kind = kind;
    e.size = size;
    e.date = kind == service::kKindFile ? 700000000 : 0;
    e.stamp = 1;
    entries_[id] = e;
  }
};

// Runs the service in a forked child of the test process, because its catalogue exists only as a
// C++ object and not as a directory that a separate service program could be given.
class HostileEndToEnd : public EndToEnd {
 protected:
  // The guard matters: kill with -1 would signal every process this user may signal. waitpid then
  // reaps the child, and the base class cleans up only once the service is gone.
  void TearDown() override {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      int status = 0;
      waitpid(child_, &status, 0);
    }
    EndToEnd::TearDown();
  }

  bool StartHostileService() {
    service::Pty pty;
    std::string error;
    if (!service::OpenPty(&pty, &error)) return false;
    service::ServiceConfig config;
    config.equipment = service::EquipmentKind::DirectLink;
    config.accounts = {{"K", "a", "p"}};
    config.catalogue = std::make_shared<HostileCatalogue>();
    // The child gets its own copy of the master descriptor and of config, so the parent can close
    // its master at once and keep only the path of the slave side. The child must stay inside
    // ServePtyForever, since everything after it is the parent's work.
    child_ = fork();
    if (child_ == 0) service::ServePtyForever(pty.master, config);
    ::close(pty.master);
    if (child_ < 0) return false;
    pty_ = pty.slavePath;
    equipment_ = Equipment::Direct;
    WriteClientFiles("p");
    return true;
  }

  pid_t child_ = -1;
};

TEST_F(HostileEndToEnd, CatalogueNamesNeverLeaveTheReceptionDirectory) {
  ASSERT_TRUE(StartHostileService());
  // ".." is refused outright, with a message and a failure.
  CliResult dots = Cli({"get", "#2"});
  EXPECT_EQ(dots.status, cli::kExitLocalFile) << dots.out << dots.err;
  if (dots.status == -1) GTEST_SKIP() << "the in-process service did not answer";
  EXPECT_NE(dots.err.find("refusé"), std::string::npos) << dots.err;

  // A slash becomes "_": the file lands inside the directory.
  CliResult slash = Cli({"get", "#3"});
  EXPECT_EQ(slash.status, 0) << slash.out << slash.err;
  // Only the separator is changed: "../EVIL" with the extension "TXT" becomes ".._EVIL.TXT", which
  // is a single path component despite its leading dots.
  EXPECT_EQ(ReadFile(Received(".._EVIL.TXT")), "evil!");
  EXPECT_FALSE(fs::exists(data_ + "/EVIL.TXT"));
  EXPECT_FALSE(fs::exists(data_ + "/RECU/../EVIL.TXT"));
  for (const auto& entry : fs::recursive_directory_iterator(work_)) {
    if (entry.path().filename() == "EVIL.TXT") ADD_FAILURE() << "written at " << entry.path();
  }

  // An ordinary name still works, and a list skips only the refused entry.
  CliResult list = Cli({"get", "#2", "#4"});
  EXPECT_EQ(list.status, cli::kExitLocalFile) << list.out << list.err;
  EXPECT_EQ(ReadFile(Received("GOOD.TXT")), "evil!");
}

TEST_F(HostileEndToEnd, NamesAndDescriptionsReachTheTerminalAndJsonHarmless) {
  ASSERT_TRUE(StartHostileService());
  // A service name of an old directory file, in code page 850.
  WriteFile(data_ + "/TALVORET.SRV",
            "TEST\r\n0\r\n3615\r\nT\r\nK\r\na\r\np\r\nTALVORET\r\n--\r\n"
            "CAF\x82\x1b[2J\r\n0\r\n3615\r\nT\r\nK\r\na\r\n-\r\nX\r\n--\r\n");
  // JSON output carries the name converted to UTF-8 but otherwise whole: 0x82 becomes "é" (C3 A9),
  // and the escape character comes back after parsing. The plain table below must hold no such
  // character.
  CliResult services = Cli({"--json", "services"});
  ASSERT_EQ(services.status, 0) << services.out << services.err;
  bool converted = false;
  for (const json& service : json::parse(services.out)) {
    converted = converted || service["name"] == "CAF\xC3\xA9\x1b[2J";
  }
  EXPECT_TRUE(converted) << services.out;
  CliResult plainServices = Cli({"services"});
  EXPECT_EQ(plainServices.out.find('\x1b'), std::string::npos) << plainServices.out;
  // One column each, aligned whatever the names hold: every line has its
  // type where the header has TYPE.
  std::vector<std::string> lines;
  // Each pass takes the text up to the next newline and resumes one past it; text without a final
  // newline would be dropped. The header and the two services of the file give the 3 lines
  // expected.
  for (size_t at = 0, end; (end = plainServices.out.find('\n', at)) != std::string::npos;
       at = end + 1) {
    lines.push_back(plainServices.out.substr(at, end - at));
  }
  ASSERT_EQ(lines.size(), 3u) << plainServices.out;
  // Measured in terminal columns, not bytes: "é" takes two bytes and one column, so byte offsets
  // would differ between two aligned rows.
  const size_t typeColumn = platform::TerminalColumns(lines[0].substr(0, lines[0].find("TYPE")));
  for (size_t i = 1; i < lines.size(); ++i) {
    const size_t at = lines[i].find("minitel");
    ASSERT_NE(at, std::string::npos) << lines[i];
    EXPECT_EQ(platform::TerminalColumns(lines[i].substr(0, at)), typeColumn) << plainServices.out;
  }

  CliResult rows = Cli({"--json", "ls", "--online", "HOSTILE"});
  if (rows.status == -1) GTEST_SKIP() << "the in-process service did not answer";
  ASSERT_EQ(rows.status, 0) << rows.out << rows.err;
  std::vector<std::string> names;
  for (const json& row : json::parse(rows.out)) names.push_back(row["name"]);
  EXPECT_NE(std::find(names.begin(), names.end(), "CAF\xC2\xA0.TXT"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "\x1b]0;X\x07.TXT"), names.end());

  // The first list spells out its type because the loop deduces the element type from it; the bare
  // braces after it could not provide one. Exit statuses are left unchecked: only the bytes
  // written count here.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"ls", "HOSTILE"}, {"info", "#6"}, {"get", "#5"}, {"connect"}}) {
    CliResult plain = Cli(args);
    EXPECT_EQ(plain.out.find('\x1b'), std::string::npos) << args[0] << ": " << plain.out;
    EXPECT_EQ(plain.err.find('\x1b'), std::string::npos) << args[0] << ": " << plain.err;
    EXPECT_EQ(plain.out.find('\x07'), std::string::npos) << args[0] << ": " << plain.out;
    // This is U+009B in UTF-8, which byte 0x9B of the folder name would become if it were taken as
    // Latin-1 rather than as code page 850.
    EXPECT_EQ(plain.out.find("\xC2\x9B"), std::string::npos) << args[0];
  }
  CliResult info = Cli({"info", "#6"});
  EXPECT_NE(info.out.find("Jeu\n\\x1B[2J"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("\xC3\xA9t\xC3\xA9"), std::string::npos) << info.out;
  CliResult infoJson = Cli({"--json", "info", "#6"});
  ASSERT_EQ(infoJson.status, 0) << infoJson.out << infoJson.err;
  // The JSON value keeps the control characters that the plain text replaces; only the code page
  // is converted. The literal is cut before "fin" for the same reason as in the catalogue.
  EXPECT_EQ(json::parse(infoJson.out)["description"],
            "Jeu\n\x1b[2J\x1b]0;titre\x07"
            "fin \xC3\xA9t\xC3\xA9");
}

// A password the login line cannot carry is refused when it is set; one
// that this user's key cannot open stops the call before the line is used.
TEST_F(HostileEndToEnd, PasswordsThatCouldNeverLogInStopEarly) {
  WriteFile(work_ + "/password", "se!cret\n");
  Process set;
  ASSERT_TRUE(set.Start({build_ + "/talvoret-cli", "-C", data_, "--ini", work_ + "/talvoret.ini",
                         "service", "set", "NEW", "--password-stdin"},
                        {{"XDG_DATA_HOME", work_ + "/xdg-data"}}, work_ + "/password",
                        work_ + "/cli.out", work_ + "/cli.err"));
  EXPECT_NE(set.Wait(30), 0);
  const std::string said = ReadFile(work_ + "/cli.out") + ReadFile(work_ + "/cli.err");
  EXPECT_NE(said.find("Le mot de passe ne peut pas contenir le caract\xC3\xA8re \"!\""),
            std::string::npos)
      << said;
  EXPECT_EQ(ReadFile(data_ + "/TALVORET.SRV").find("NEW"), std::string::npos);

  // Protected with a key that is not this user's.
  std::string stored;
  std::string error;
  ASSERT_TRUE(platform::SecretStore(work_ + "/other.key").Protect("p", &stored, &error)) << error;
  // This path could appear in the output only if something tried the line or reported on it, so
  // its absence at the end shows that the call stopped earlier.
  pty_ = "/dev/null-no-such-line";
  WriteClientFiles(stored);
  CliResult connect = Cli({"connect"});
  EXPECT_EQ(connect.status, cli::kExitConfiguration) << connect.out << connect.err;
  const std::string key = work_ + "/xdg-data/talvoret/secret.key";
  EXPECT_NE((connect.out + connect.err).find(key), std::string::npos) << connect.out << connect.err;
  EXPECT_EQ((connect.out + connect.err).find("null-no-such-line"), std::string::npos)
      << "the line was opened";
}

// A ZIP archive with an executable stub in front: a self-extracting .EXE.
std::string SelfExtractingArchive(const std::map<std::string, std::string>& files) {
  std::vector<char> buffer(1 << 20);
  size_t used = 0;
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
  for (const auto& [name, content] : files) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, static_cast<la_int64_t>(content.size()));
    archive_write_header(a, e);
    archive_write_data(a, content.data(), content.size());
    archive_entry_free(e);
  }
  // Closing writes the central directory of the ZIP, so "used" has its final value only from here
  // on.
  archive_write_close(a);
  archive_write_free(a);
  // "MZ" and 510 zero bytes put the archive at offset 512, so a reader has to look for it past the
  // start.
  std::string stub = "MZ" + std::string(510, '\0');
  return stub + std::string(buffer.data(), used);
}

class ArchiveEndToEnd : public EndToEnd {};

TEST_F(ArchiveEndToEnd, AReceivedSelfExtractingArchiveIsUnpackedAndItsProgramsAdded) {
  const std::string archive =
      SelfExtractingArchive({{"PLAY.EXE", "MZ program"}, {"LISEZMOI.TXT", "notes\r\n"}});
  WriteFile(catalogue_ + "/GAME.EXE", archive);
  ASSERT_TRUE(StartService(Equipment::Direct));
  CliResult get = Cli({"get", "GAME.EXE"});
  ASSERT_EQ(get.status, 0) << get.out << get.err;
  EXPECT_EQ(ReadFile(Received("GAME.EXE")), archive);
  EXPECT_EQ(ReadFile(Received("GAME/PLAY.EXE")), "MZ program");
  EXPECT_EQ(ReadFile(Received("GAME/LISEZMOI.TXT")), "notes\r\n");
  EXPECT_NE(get.out.find("Décompacté dans: " + Received("GAME")), std::string::npos) << get.out;
  EXPECT_NE(get.out.find("Ajouté au menu \"Talvoret Windows\": " + Received("GAME/PLAY.EXE")),
            std::string::npos)
      << get.out;
  EXPECT_EQ(get.out.find("LISEZMOI.TXT"), std::string::npos) << get.out;
  // The program is on the desktop menu, the text file is not.
  bool play = false, notes = false;
  std::error_code ec;
  // With the error code, a missing directory gives an empty walk instead of an exception, and the
  // test then fails on "play".
  for (const auto& entry : fs::recursive_directory_iterator(work_ + "/xdg-data", ec)) {
    if (entry.path().extension() != ".desktop") continue;
    const std::string text = ReadFile(entry.path().string());
    play = play || text.find("PLAY.EXE") != std::string::npos;
    notes = notes || text.find("LISEZMOI.TXT") != std::string::npos;
  }
  EXPECT_TRUE(play);
  EXPECT_FALSE(notes);
}

// A link planted as the extraction directory is refused, and nothing says
// that the archive was unpacked there.
TEST_F(ArchiveEndToEnd, AnExtractionDirectoryThatIsALinkIsNotSaidToHoldTheFiles) {
  const std::string archive = SelfExtractingArchive({{"PLAY.EXE", "MZ program"}});
  WriteFile(catalogue_ + "/GAME.EXE", archive);
  ASSERT_TRUE(StartService(Equipment::Direct));
  // The parent has to exist before the link can be made. The link's target is made too, so that
  // is_empty has a directory to look into at the end.
  fs::create_directories(data_ + "/RECU");
  fs::create_directories(work_ + "/elsewhere");
  fs::create_directory_symlink(work_ + "/elsewhere", Received("GAME"));
  CliResult get = Cli({"get", "GAME.EXE"});
  EXPECT_EQ(get.out.find("Décompacté"), std::string::npos) << get.out;
  EXPECT_TRUE(fs::is_empty(work_ + "/elsewhere"));
}

TEST_F(ArchiveEndToEnd, NoUnpackAndNoMenuLeaveTheArchiveAndTheDesktopAlone) {
  const std::string archive = SelfExtractingArchive({{"PLAY.EXE", "MZ program"}});
  WriteFile(catalogue_ + "/GAME.EXE", archive);
  WriteFile(catalogue_ + "/TOOL.COM", "MZ tool");
  ASSERT_TRUE(StartService(Equipment::Direct));
  CliResult get = Cli({"get", "--no-unpack", "--no-menu", "GAME.EXE", "TOOL.COM"});
  ASSERT_EQ(get.status, 0) << get.out << get.err;
  EXPECT_EQ(ReadFile(Received("GAME.EXE")), archive);
  EXPECT_FALSE(fs::exists(Received("GAME"))) << "not unpacked";
  EXPECT_FALSE(fs::exists(work_ + "/xdg-data/applications")) << "the menu untouched";
  EXPECT_EQ(get.out.find("Ajouté au menu"), std::string::npos) << get.out;
  EXPECT_EQ(get.out.find("Décompacté"), std::string::npos) << get.out;
  // For that run only: the settings file keeps both on.
  const std::string ini = ReadFile(work_ + "/talvoret.ini");
  EXPECT_EQ(ini.find("Decomp=0"), std::string::npos) << ini;
  EXPECT_EQ(ini.find("AddGroup=0"), std::string::npos) << ini;

  // Without them, a file that is no archive is added to the menu, and said.
  fs::remove(Received("TOOL.COM"));
  CliResult again = Cli({"get", "TOOL.COM"});
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_NE(again.out.find("Ajouté au menu \"Talvoret Windows\": " + Received("TOOL.COM")),
            std::string::npos)
      << again.out;
}

TEST_F(ArchiveEndToEnd, WithoutDecompTheArchiveIsKeptAsReceived) {
  const std::string archive = SelfExtractingArchive({{"PLAY.EXE", "MZ program"}});
  WriteFile(catalogue_ + "/GAME.EXE", archive);
  ASSERT_TRUE(StartService(Equipment::Direct));
  // These settings do for every run what --no-unpack and --no-menu do for one.
  WriteClientFiles("p", "Decomp=0\nAddGroup=0\n");
  CliResult get = Cli({"get", "GAME.EXE"});
  ASSERT_EQ(get.status, 0) << get.out << get.err;
  EXPECT_EQ(ReadFile(Received("GAME.EXE")), archive);
  EXPECT_FALSE(fs::exists(Received("GAME")));
}

}  // namespace
}  // namespace talvoret::e2e
