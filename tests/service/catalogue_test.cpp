// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "service/catalogue.h"
#include "service/messages.h"

namespace talvoret::service {
namespace {

namespace fs = std::filesystem;

// Gives each test its own directory under /tmp, removed with its contents afterwards. The state
// file that Load() leaves in it lasts as long as the test, which lets a second Load() be compared
// with the first.
class TempTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp() replaces the X's in place, so the template has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/tlvcat.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override { fs::remove_all(root_); }
  // The fixed default time makes dates predictable and keeps a file unchanged between two loads
  // unless the test writes it again with another time or content.
  void Write(const std::string& rel, const std::string& content, time_t mtime = 800000000) {
    const fs::path p = fs::path(root_) / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    // The temporary stream above is closed at the end of its statement. Setting the times before
    // that would be undone by the write itself.
    timeval times[2] = {{mtime, 0}, {mtime, 0}};
    utimes(p.c_str(), times);
  }
  // The empty second argument selects the default state file in the root. A failure is reported
  // here but null is still returned, so a test that goes on to use the result should assert it
  // first.
  std::unique_ptr<Catalogue> Load() {
    std::string error;
    auto c = LoadDirectoryCatalogue(root_, "", &error);
    EXPECT_NE(c, nullptr) << error;
    return c;
  }
  // Searches by short name over all folders and passes over entries kept only as removals. The
  // pointer refers into the catalogue and is valid only while that catalogue lives.
  static const CatalogueEntry* ByName(const Catalogue& c, const std::string& fileName) {
    for (const auto& [id, e] : c.entries())
      if (e.FileName() == fileName && !e.removed) return &e;
    return nullptr;
  }
  std::string root_;
};

TEST_F(TempTree, EntriesHaveShortNamesSizesDatesAndDescriptions) {
  Write("Jeux/pacman.zip", std::string(1234, 'x'), 800000000);
  Write("Jeux/pacman.zip.desc", "Le célèbre jeu\r\nDeuxième ligne\n");
  Write("Jeux.desc", "Des jeux");
  Write("Utilitaires/a very long file name.text", "abc");
  Write("Utilitaires/a very long file name 2.text", "abcd");
  Write(".hidden", "no");
  fs::create_symlink("/etc/passwd", fs::path(root_) / "link");
  auto c = Load();
  ASSERT_NE(c, nullptr);
  const CatalogueEntry* jeux = ByName(*c, "JEUX");
  ASSERT_NE(jeux, nullptr);
  EXPECT_EQ(jeux->kind, kKindFolder | kKindHasDescription);
  EXPECT_EQ(jeux->parent, c->topFolderId());
  // The folder holds two files on disk, but the description file is not counted.
  EXPECT_EQ(jeux->size, 1u);
  const CatalogueEntry* zip = ByName(*c, "PACMAN.ZIP");
  ASSERT_NE(zip, nullptr);
  EXPECT_EQ(zip->size, 1234u);
  EXPECT_EQ(zip->date, 800000000u);
  EXPECT_EQ(zip->kind, kKindFile | kKindHasDescription);
  // The UTF-8 text becomes one byte per accented letter, 0x82 for é and 0x8A for è as in code page
  // 437; CR LF becomes a single newline and the last newline goes. The literal is split because
  // "\x8a" followed by "b" would be read as one longer hex escape.
  EXPECT_EQ(zip->description,
            "Le c\x82l\x8a"
            "bre jeu\nDeuxi\x8ame ligne");
  EXPECT_NE(ByName(*c, "AVERYL~1.TEX"), nullptr);
  EXPECT_NE(ByName(*c, "AVERYL~2.TEX"), nullptr);
  EXPECT_EQ(ByName(*c, "LINK"), nullptr);
  EXPECT_EQ(ByName(*c, "HIDDEN"), nullptr);
  for (const auto& [id, e] : c->entries()) EXPECT_NE(e.ext, "DES") << e.FileName();
  uint8_t buf[8];
  // The file called "... name 2.text" gets ~1, since a space sorts before a dot. It holds "abcd",
  // so reading from offset 1 gives the 3 bytes "bcd" although 8 were asked for.
  EXPECT_EQ(c->ReadContent(*ByName(*c, "AVERYL~1.TEX"), 1, buf, sizeof buf), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 3), "bcd");
}

TEST_F(TempTree, IdentifiersAndStampsStayUntilTheTreeChanges) {
  Write("A/one.txt", "1");
  Write("A/two.txt", "22");
  Write("B/three.txt", "333");
  Write("B/Sub/four.txt", "4444");
  auto first = Load();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->bankStamp(), 1);
  EXPECT_EQ(first->newsStamp(), 1);
  // Identifiers are kept as numbers because the later catalogues are separate objects, in which
  // the same entry has another address.
  const uint32_t a = ByName(*first, "A")->id, one = ByName(*first, "ONE.TXT")->id,
                 two = ByName(*first, "TWO.TXT")->id, b = ByName(*first, "B")->id,
                 sub = ByName(*first, "SUB")->id, four = ByName(*first, "FOUR.TXT")->id;

  auto same = Load();
  EXPECT_EQ(same->bankStamp(), 1);
  EXPECT_EQ(ByName(*same, "TWO.TXT")->id, two);
  EXPECT_TRUE(same->NewsSince(1).empty());

  Write("A/two.txt", "twenty-two", 800000100);    // changed
  Write("A/five.txt", "5");                       // new
  Write("A/one.txt.desc", "Un");                  // description only
  fs::remove_all(fs::path(root_) / "B" / "Sub");  // a folder and its file removed
  auto next = Load();
  ASSERT_NE(next, nullptr);
  // All the changes found by one load share one step of the stamp: four edits take it from 1 to 2,
  // not to 5.
  EXPECT_EQ(next->bankStamp(), 2);
  EXPECT_EQ(next->newsStamp(), 2);
  EXPECT_EQ(ByName(*next, "ONE.TXT")->id, one);
  EXPECT_EQ(ByName(*next, "TWO.TXT")->id, two);
  const uint32_t five = ByName(*next, "FIVE.TXT")->id;
  // A new entry gets a number above those already given, even though FOUR.TXT has just gone: a
  // removed identifier is not handed out again.
  EXPECT_GT(five, four);
  EXPECT_EQ(next->NewsSince(1), (std::vector<uint32_t>{a, b}));  // SUB itself is gone

  // Since 0: the whole folder, full entries only.
  auto all = next->DirectorySince(a, 0);
  // ONE.TXT, TWO.TXT and FIVE.TXT; the new description file adds no entry of its own.
  EXPECT_EQ(all.size(), 3u);
  for (const auto& item : all) EXPECT_EQ(item.form, DirectoryItem::Form::Full);
  // Since 1: the changed and new entries whole, the description change short.
  auto changes = next->DirectorySince(a, 1);
  ASSERT_EQ(changes.size(), 3u);
  for (const auto& item : changes) {
    if (item.entry->id == one) {
      EXPECT_EQ(item.form, DirectoryItem::Form::Short);
      EXPECT_EQ(item.kind, kKindFile | kKindHasDescription);
    } else {
      EXPECT_TRUE(item.entry->id == two || item.entry->id == five);
      EXPECT_EQ(item.form, DirectoryItem::Form::Full);
    }
  }
  // Removals: the folder's contents before the folder.
  auto removed = next->DirectorySince(b, 1);
  ASSERT_EQ(removed.size(), 2u);
  // FOUR.TXT was in SUB and not directly in B. As SUB is gone too, its removal is reported with B,
  // the nearest folder that is left.
  EXPECT_EQ(removed[0].entry->id, four);
  EXPECT_EQ(removed[1].entry->id, sub);
  EXPECT_EQ(removed[1].kind, kKindRemoved);
  EXPECT_TRUE(next->DirectorySince(b, 2).empty());

  // The next run sees nothing new; the removals are still answered.
  auto again = Load();
  EXPECT_EQ(again->bankStamp(), 2);
  EXPECT_EQ(again->DirectorySince(b, 1).size(), 2u);
  EXPECT_EQ(ByName(*again, "FIVE.TXT")->id, five);
}

TEST_F(TempTree, ALinkPutInTheTreeAfterTheScanLeadsNowhere) {
  Write("Docs/note.txt", "inside");
  char outside[] = "/tmp/tlvout.XXXXXX";
  ASSERT_NE(mkdtemp(outside), nullptr);
  std::ofstream(std::string(outside) + "/note.txt") << "outside";
  auto c = Load();
  const CatalogueEntry* note = ByName(*c, "NOTE.TXT");
  ASSERT_NE(note, nullptr);
  uint8_t buf[16];
  // This first read shows that the path works before the swap, so the -1 below can only come from
  // the link.
  EXPECT_EQ(c->ReadContent(*note, 0, buf, sizeof buf), 6);
  fs::remove_all(fs::path(root_) / "Docs");
  // The link takes the place of a folder on the way to the file, not of the file itself, and a
  // note.txt does exist behind it. Checking only the last part of the path would therefore return
  // the outside text.
  fs::create_directory_symlink(outside, fs::path(root_) / "Docs");
  EXPECT_EQ(c->ReadContent(*note, 0, buf, sizeof buf), -1);
  fs::remove_all(outside);
}

TEST_F(TempTree, AnOpenedFileIsReadToTheEndEvenIfItGoesMeanwhile) {
  Write("Docs/note.txt", "inside the tree");
  auto c = Load();
  const CatalogueEntry* note = ByName(*c, "NOTE.TXT");
  ASSERT_NE(note, nullptr);
  std::unique_ptr<ContentReader> reader = c->OpenContent(*note);
  ASSERT_NE(reader, nullptr);
  uint8_t buf[16] = {};
  EXPECT_EQ(reader->Read(0, buf, 6), 6);
  fs::remove(fs::path(root_) / "Docs/note.txt");
  // The text is 15 bytes long, so offset 7 leaves 8 of the 16 asked for. The reader still gets
  // them because an open file keeps its contents after its name is removed.
  EXPECT_EQ(reader->Read(7, buf, sizeof buf), 8);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 8), "the tree");
  // A new opening finds nothing.
  EXPECT_EQ(c->OpenContent(*note), nullptr);
  EXPECT_EQ(c->ReadContent(*note, 0, buf, sizeof buf), -1);
}

TEST_F(TempTree, AStateFileBeingWrittenByAnotherServiceIsWaitedForNotShared) {
  Write("a.txt", "alpha");
  const std::string state = root_ + "/.talvoret-service.state";
  // This load creates the lock file, which the open() below expects to find since it does not pass
  // O_CREAT.
  ASSERT_NE(Load(), nullptr);
  const int fd = ::open((state + ".lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // flock() locks belong to the open file and not to the process, so this one stands in the way of
  // the loader even though both run in the same test program. Closing the descriptor releases it.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  std::string error;
  EXPECT_EQ(LoadDirectoryCatalogue(root_, "", &error), nullptr);
  EXPECT_EQ(error, state + " is being written by another service");
  ::close(fd);
  EXPECT_NE(Load(), nullptr);
}

TEST_F(TempTree, UnwritableStateFileIsAnError) {
  Write("plain", "x");
  std::string error;
  // "plain" is a regular file, so no path can exist below it. Unlike a directory without write
  // permission, this fails for root as well.
  EXPECT_EQ(LoadDirectoryCatalogue(root_, root_ + "/plain/state", &error), nullptr);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(LoadDirectoryCatalogue(root_ + "/missing", "", &error), nullptr);
}

// A directory served as the root: several folders and a file at its top
// level, one folder of them the top folder.
class RootTree : public TempTree {
 protected:
  void SetUp() override {
    // Has to come first: Write() needs the directory that the base class creates.
    TempTree::SetUp();
    Write("Jeux/pacman.zip", "zip");
    Write("Utils/Outils/grep.exe", "exe");
    Write("Utils.desc", "Des outils");
    Write("lisezmoi.txt", "bienvenue");
  }
  std::unique_ptr<Catalogue> LoadRoot(const DirectoryLayout& layout, std::string* error,
                                      const std::string& state = "") {
    return LoadDirectoryCatalogue(root_, state, error, layout);
  }
  // Sorted, so that the comparisons do not depend on the order in which the catalogue lists a
  // folder.
  static std::vector<std::string> Names(const std::vector<const CatalogueEntry*>& entries) {
    std::vector<std::string> names;
    for (const CatalogueEntry* e : entries) names.push_back(e->FileName());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(RootTree, TheRootHoldsTheTopLevelAndTheTopFolderIsOneOfIt) {
  // The top folder may be given by its name on disk, by its short name or with a slash at the end.
  for (const char* top : {"Jeux", "JEUX", "Jeux/"}) {
    std::string error;
    // to_string() turns the character into its number, so "Jeux" and "Jeux/" share .state-101
    // while "JEUX" uses .state-69. The leading dot keeps these files out of the three names
    // expected below.
    auto c = LoadRoot({top, "Utils/Outils"}, &error, root_ + "/.state-" + std::to_string(top[1]));
    ASSERT_NE(c, nullptr) << error;
    EXPECT_TRUE(c->servesRoot());
    EXPECT_EQ(Names(c->Children(0)), (std::vector<std::string>{"JEUX", "LISEZMOI.TXT", "UTILS"}));
    EXPECT_EQ(c->DirectorySince(0, 0).size(), 3u);
    EXPECT_EQ(c->topFolderId(), ByName(*c, "JEUX")->id) << top;
    EXPECT_EQ(c->startFolderId(), ByName(*c, "OUTILS")->id);
    EXPECT_EQ(ByName(*c, "UTILS")->kind, kKindFolder | kKindHasDescription);
    EXPECT_EQ(ByName(*c, "UTILS")->parent, 0u);
  }
}

TEST_F(RootTree, UnknownFoldersAndAStateOfTheOtherLayoutAreRefused) {
  struct Case {
    DirectoryLayout layout;
    const char* why;
  };
  // A name that exists but is a file is refused just like a missing one, and the start folder is
  // checked with or without a top folder.
  for (const Case& c :
       {Case{{"Nope", ""}, "no folder Nope"}, Case{{"lisezmoi.txt", ""}, "no folder lisezmoi.txt"},
        Case{{"Jeux", "Utils/Rien"}, "no folder Utils/Rien"},
        Case{{"", "Rien"}, "no folder Rien"}}) {
    std::string error;
    EXPECT_EQ(LoadRoot(c.layout, &error), nullptr) << c.why;
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
  }
  const std::string state = root_ + "/.shared-state";
  std::string error;
  // Writes the state with the root served as the top folder. The next call finds that state while
  // asking for the other layout, and must refuse it instead of reusing its identifiers.
  ASSERT_NE(LoadRoot({}, &error, state), nullptr) << error;
  EXPECT_EQ(LoadRoot({"Jeux", ""}, &error, state), nullptr);
  EXPECT_NE(error.find("give another --state"), std::string::npos) << error;
}

TEST_F(RootTree, ANewEntryOfTheRootIsNewsOfFolderZero) {
  std::string error;
  const std::string state = root_ + "/.state";
  auto before = LoadRoot({"Jeux", ""}, &error, state);
  ASSERT_NE(before, nullptr) << error;
  const uint32_t top = before->topFolderId();
  Write("nouveau.txt", "x");
  auto after = LoadRoot({"Jeux", ""}, &error, state);
  ASSERT_NE(after, nullptr) << error;
  EXPECT_EQ(after->topFolderId(), top);
  // Identifier 0 stands for the root, the only folder whose contents changed.
  EXPECT_EQ(after->NewsSince(before->bankStamp()), (std::vector<uint32_t>{0}));
  const std::vector<DirectoryItem> changes = after->DirectorySince(0, before->bankStamp());
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].entry->FileName(), "NOUVEAU.TXT");

  // Served as the top folder, the root holds it alone: never news.
  auto plain = Load();
  Write("Jeux/encore.zip", "x");
  Write("autre.txt", "x");
  auto plainAfter = Load();
  // This uses the default state file, apart from the one above. Even with autre.txt added at the
  // top level, the change has to be reported under another folder than 0.
  for (uint32_t id : plainAfter->NewsSince(plain->bankStamp())) EXPECT_NE(id, 0u);
}

TEST(ShortNames, FollowTheEightThreeRules) {
  struct Case {
    const char* name;
    bool folder;
    std::vector<std::string> taken;
    const char* base;
    const char* ext;
  };
  // Spaces, accented letters and inner dots are dropped, and the extension is what follows the
  // last dot. Whenever something is lost, or the name is taken, the base is cut to six characters
  // and numbered: "notes.markdown" becomes NOTES~1 because its extension was cut, though "notes"
  // would fit. A name with nothing usable left falls back to FICHIE.
  const Case cases[] = {
      {"readme.txt", false, {}, "README", "TXT"},
      {"README.TXT", false, {"README.TXT"}, "README~1", "TXT"},
      {"Programmes", true, {}, "PROGRA~1", ""},
      {"archive.tar.gz", false, {}, "ARCHIV~1", "GZ"},
      {"notes.markdown", false, {}, "NOTES~1", "MAR"},
      {"été 93.doc", false, {}, "T93~1", "DOC"},
      {"...", false, {}, "FICHIE~1", ""},
  };
  for (const Case& c : cases) {
    auto [b, e] = ShortName(c.name, c.folder, c.taken);
    EXPECT_EQ(b, c.base) << c.name;
    EXPECT_EQ(e, c.ext) << c.name;
    EXPECT_LE(b.size(), 8u);
    EXPECT_LE(e.size(), 3u);
  }
}

TEST(GeneratedCatalogue, IsTheSameForTheSameSeedAndServesItsBytes) {
  GeneratedShape shape;
  shape.seed = 42;
  shape.folders = 10;
  shape.files = 200;
  shape.minSize = 100;
  shape.maxSize = 5000;
  auto a = GenerateCatalogue(shape), b = GenerateCatalogue(shape);
  // 10 folders and 200 files, plus one entry that the shape does not count.
  ASSERT_EQ(a->size(), 211u);
  uint32_t files = 0;
  for (const auto& [id, e] : a->entries()) {
    const CatalogueEntry* other = b->Find(id);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->FileName(), e.FileName());
    EXPECT_EQ(other->size, e.size);
    if (e.kind & kKindFile) {
      ++files;
      EXPECT_GE(e.size, 100u);
      EXPECT_LE(e.size, 5000u);
      uint8_t buf[16];
      // Asks for 16 bytes where 4 are left, so the read has to stop at the end of the file. The
      // minimum size of 100 keeps the subtraction from going below zero.
      ASSERT_EQ(a->ReadContent(e, e.size - 4, buf, sizeof buf), 4);
      for (int i = 0; i < 4; ++i) EXPECT_EQ(buf[i], GeneratedByte(42, id, e.size - 4 + i));
    }
  }
  EXPECT_EQ(files, 200u);
}

TEST(GeneratedCatalogue, ServesItsBytesFromAnyOffsetAndForAnyCount) {
  GeneratedShape shape;
  shape.seed = 9;
  shape.folders = 1;
  shape.files = 1;
  // Equal limits fix the size at 100, which the expected counts below rely on.
  shape.minSize = shape.maxSize = 100;
  auto catalogue = GenerateCatalogue(shape);
  const CatalogueEntry* file = nullptr;
  for (const auto& [id, e] : catalogue->entries())
    if (e.kind & kKindFile) file = &e;
  ASSERT_NE(file, nullptr);
  std::unique_ptr<ContentReader> reader = catalogue->OpenContent(*file);
  ASSERT_NE(reader, nullptr);
  struct Case {
    uint64_t offset;
    size_t count;
    int64_t got;
  };
  // At offset 93 only 100 - 93 = 7 of the 20 bytes remain. Reading exactly at the end gives 0, not
  // the -1 of a failure.
  const Case cases[] = {{0, 1, 1},   {0, 8, 8},   {1, 7, 7},  {7, 2, 2},
                        {5, 30, 30}, {93, 20, 7}, {100, 4, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.count));
    uint8_t direct[32] = {}, held[32] = {};
    ASSERT_EQ(catalogue->ReadContent(*file, c.offset, direct, c.count), c.got);
    // The same reader serves all the cases in turn, so an earlier read must leave nothing behind
    // that alters a later one.
    ASSERT_EQ(reader->Read(c.offset, held, c.count), c.got);
    for (int64_t i = 0; i < c.got; ++i) {
      EXPECT_EQ(direct[i], GeneratedByte(9, file->id, c.offset + static_cast<uint64_t>(i)));
      EXPECT_EQ(held[i], direct[i]);
    }
  }
}

TEST(Messages, DirectoryEntriesCarryTheirHeaderBits) {
  CatalogueEntry e;
  e.id = 1000;
  e.name = "AB";
  e.ext = "Z";
  e.kind = kKindFile;
  e.size = 16;
  e.date = 0;
  EXPECT_EQ(DirectoryEntryBytes({DirectoryItem::Form::Full, &e, e.kind}, true),
            std::string("\x38\x7e\x45"
                        "ABZ\x02\x30\x41",
                        9));
  // With the longest name and extension and a date other than zero, the third byte goes from 0x45
  // to 0x7F. The identifier is unchanged, so that byte stays at index 2.
  e.name = "ABCDEFGH";
  e.ext = "ZIP";
  e.date = 1;
  EXPECT_EQ(
      static_cast<uint8_t>(DirectoryEntryBytes({DirectoryItem::Form::Full, &e, e.kind}, true)[2]),
      0x7F);
  // The short form carries the kind of the item, not that of the entry, and no name, size or date.
  // The length is given because the text holds a zero byte, at which a plain literal would end.
  EXPECT_EQ(DirectoryEntryBytes({DirectoryItem::Form::Short, &e, kKindRemoved}, true),
            std::string("\x38\x7e\x00\x08", 4));
}

}  // namespace
}  // namespace talvoret::service
