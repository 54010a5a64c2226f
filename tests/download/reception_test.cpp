// SPDX-License-Identifier: GPL-3.0-or-later
// Where the files of one request land: one name per file, whatever the
// catalogue's folders hold, and what the disk already has of each.

#include "download/reception.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "support/temp_dir.h"

namespace talvoret::download {
namespace {

// Covers the steps before a transfer: choosing a local name for each requested file, measuring
// what the disk already has of it, and preparing the directory it goes to. Row builds catalogue
// rows in their fixed-width form for PlanReception, which needs no disk. The other two tests work
// in a temporary directory with real files. Row ids decide what counts as one file: two rows with
// the same id are one, while equal names under different ids are two.
bank::FolderRow Row(uint32_t id, const char* name, const char* ext, int32_t size = 10) {
  bank::FolderRow row;
  // The name takes at most 8 bytes and the extension 3, copied without a terminator, so a full
  // field such as LONGNAME has no NUL after it.
  std::memcpy(row.name.data(), name, std::min<size_t>(8, std::strlen(name)));
  std::memcpy(row.ext.data(), ext, std::min<size_t>(3, std::strlen(ext)));
  row.kind = 0x02;
  row.id = id;
  row.size = size;
  return row;
}

struct PlanCase {
  const char* label;
  std::vector<bank::FolderRow> rows;
  std::vector<std::string> names;  // one per file received
};

TEST(ReceptionTest, EachFileOfARequestGetsItsOwnName) {
  // The number is the lowest one still free, and names in the whole request count as taken, later
  // rows too. The second X can't become X~1, which id 3 holds, so it gets X~2 while id 3 keeps its
  // own name. The stem is cut to fit 8 characters: LONGNAME becomes LONGNA~1.
  const PlanCase cases[] = {
      {"distinct names", {Row(1, "A", "BIN"), Row(2, "B", "BIN")}, {"A.BIN", "B.BIN"}},
      {"one entry asked twice", {Row(1, "A", "BIN"), Row(1, "A", "BIN")}, {"A.BIN"}},
      {"same name in two folders",
       {Row(1, "SMALL", "BIN"), Row(2, "SMALL", "BIN")},
       {"SMALL.BIN", "SMALL~1.BIN"}},
      {"names differing in case only",
       {Row(1, "a", "bin"), Row(2, "A", "BIN")},
       {"a.bin", "A~1.BIN"}},
      {"eight letters are cut for the number",
       {Row(1, "LONGNAME", "ZIP"), Row(2, "LONGNAME", "ZIP")},
       {"LONGNAME.ZIP", "LONGNA~1.ZIP"}},
      {"no extension", {Row(1, "README", ""), Row(2, "README", "")}, {"README", "README~1"}},
      {"a made name never takes a name the request holds",
       {Row(1, "X", "BIN"), Row(2, "X", "BIN"), Row(3, "X~1", "BIN")},
       {"X.BIN", "X~2.BIN", "X~1.BIN"}},
      {"three of one name",
       {Row(1, "F", "Z"), Row(2, "F", "Z"), Row(3, "F", "Z")},
       {"F.Z", "F~1.Z", "F~2.Z"}},
  };
  for (const PlanCase& c : cases) {
    std::vector<std::string> names;
    for (const PlannedFile& file : PlanReception(c.rows)) names.push_back(file.fileName);
    EXPECT_EQ(names, c.names) << c.label;
  }
}

TEST(ReceptionTest, TheLocalCopyIsComparedWithTheServersSize) {
  testing::TempDir dir;
  struct Case {
    int localBytes;  // -1: no file
    LocalCopy expected;
  };
  // The service's size is 10 in every case. An empty file counts as no copy, since there is
  // nothing to resume from.
  const Case cases[] = {{-1, LocalCopy::None},
                        {0, LocalCopy::None},
                        {4, LocalCopy::Partial},
                        {10, LocalCopy::Complete},
                        {11, LocalCopy::Larger}};
  for (const Case& c : cases) {
    const std::string path = dir / "F.BIN";
    // Clears the file of the case before; otherwise "no file" would find old bytes.
    std::filesystem::remove(path);
    if (c.localBytes >= 0)
      std::ofstream(path) << std::string(static_cast<size_t>(c.localBytes), 'x');
    // Starting from -1 shows that the size is written in each case, with 0 for a missing file.
    int64_t size = -1;
    EXPECT_EQ(CompareLocalCopy(path, 10, &size), c.expected) << c.localBytes;
    EXPECT_EQ(size, std::max(0, c.localBytes));
  }
  // A link to a file of the right size is not a complete copy: it is left
  // to the download, which refuses to write through it.
  const std::string path = dir / "F.BIN";
  std::filesystem::rename(path, dir / "elsewhere");
  std::filesystem::create_symlink(dir / "elsewhere", path);
  int64_t size = -1;
  // The renamed file held 11 bytes from the last case. Rewriting it with exactly 10 means that
  // only the link can keep it from being Complete.
  std::ofstream(dir / "elsewhere", std::ios::trunc) << std::string(10, 'x');
  EXPECT_EQ(CompareLocalCopy(path, 10, &size), LocalCopy::None);
  EXPECT_EQ(size, 0);
}

TEST(ReceptionTest, TheReceptionDirectoryIsMadeOrTheFailureNamesIt) {
  testing::TempDir dir;
  shell::Settings settings;
  // Neither "a" nor "b" exists yet, so missing parents have to be created too.
  settings.Rcvdir = dir / "a/b/";
  std::string error;
  EXPECT_TRUE(PrepareReceptionDirectory(settings, &error)) << error;
  EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b"));
  EXPECT_TRUE(std::filesystem::is_empty(dir / "a/b")) << "the probe is removed";
  EXPECT_EQ(LandingPath(settings, "X.BIN"), dir / "a/b/X.BIN");

  // A plain file stands where a parent directory is needed, so creation must fail.
  std::ofstream(dir / "file") << "x";
  settings.Rcvdir = dir / "file/sub/";
  EXPECT_FALSE(PrepareReceptionDirectory(settings, &error));
  EXPECT_NE(error.find(dir / "file/sub/"), std::string::npos) << error;
  // A name that can't be made into a path gives an empty result instead of a path.
  EXPECT_FALSE(LandingPath(settings, "..", &error));
}

}  // namespace
}  // namespace talvoret::download
