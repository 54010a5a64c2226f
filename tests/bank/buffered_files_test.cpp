// SPDX-License-Identifier: GPL-3.0-or-later
#include "bank/buffered_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <numeric>
#include <vector>

#include "bank/temp_dir.h"
#include "support/fake_ui.h"
#include "support/file_size_limit.h"

namespace talvoret::bank {
namespace {

using talvoret::testing::FakeUi;
using talvoret::testing::FileExists;
using talvoret::testing::ReadWholeFile;
using talvoret::testing::TempDir;
using talvoret::testing::WriteWholeFile;

// Exercises buffered writing and reading on real files in a temporary directory. Output goes
// through OpenOutputFile, WriteOutput and CloseOutputFile in that order, and the bytes on disk are
// compared with the blocks written and the pending count. An open that fails shows its message at
// once, while a write failure is kept, returned by later writes, and shown at completion, which is
// a close or the opening of another file. Input goes through OpenInputFile and ReadInput, which
// gives a byte count, 0 at the end of the file and -1 when no file is open.
constexpr char kOpenProblem[] = "Impossible d'ouvrir le fichier en écriture";
constexpr char kWriteProblem[] = "Un problème est survenu pendant l'écriture du fichier";

std::vector<uint8_t> Pattern(size_t n, uint8_t seed = 0) {
  std::vector<uint8_t> bytes(n);
  // The step of 7 is odd, so values repeat only after 256 bytes, and the seed shifts the whole
  // sequence. Seed 1 gives 1, 8, 15, so a lost, repeated or swapped block shows up in the
  // comparison.
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

long SizeOnDisk(const std::string& path) {
  std::error_code ec;
  auto n = std::filesystem::file_size(path, ec);
  // A missing file gives -1, which keeps it distinct from an empty one at 0.
  return ec ? -1 : static_cast<long>(n);
}

class BufferedFilesTest : public ::testing::Test {
 protected:
  FakeUi ui;
  BufferedFiles files{ui};
  TempDir dir;
};

// After each write: bytes on disk and bytes still pending.
struct WriteStep {
  int32_t length;
  // Compared only in the CloseAfterFlush cases, where the file is closed between writes; the other
  // cases check the content after the close.
  long onDisk;
  int32_t pending;
};

struct OutputCase {
  const char* name;
  int mode;
  std::vector<WriteStep> steps;
  long afterOpen;  // -1: no file
};

class OutputTable : public BufferedFilesTest, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(OutputTable, FlushesWhereTheBufferOverflows) {
  const OutputCase& c = GetParam();
  const std::string path = dir / "out.bin";
  // Three bytes already in the file tell the modes apart: StartEmpty drops them, while appending
  // keeps them in front of the new data.
  WriteWholeFile(path, {'o', 'l', 'd'});
  ASSERT_EQ(files.OpenOutputFile(path, c.mode), 0);
  EXPECT_EQ(SizeOnDisk(path), c.afterOpen);
  EXPECT_EQ(files.OutputHandleOpen(), (c.mode & CloseAfterFlush) == 0);
  std::vector<uint8_t> expected;
  if (c.afterOpen == 3) expected = {'o', 'l', 'd'};
  uint8_t seed = 1;
  for (const WriteStep& step : c.steps) {
    // Each step takes a new seed, so blocks written in the wrong order cannot match the expected
    // bytes.
    auto block = Pattern(static_cast<size_t>(step.length), seed++);
    expected.insert(expected.end(), block.begin(), block.end());
    EXPECT_EQ(files.WriteOutput(block.data(), step.length), 0);
    EXPECT_EQ(files.PendingCount(), step.pending) << "after writing " << step.length;
    if (c.mode & CloseAfterFlush) {
      EXPECT_FALSE(files.OutputHandleOpen());
      EXPECT_EQ(SizeOnDisk(path), step.onDisk);
    }
  }
  // The close writes what is still pending, so the whole content can be compared only after it.
  EXPECT_EQ(files.CloseOutputFile(), 0);
  EXPECT_EQ(ReadWholeFile(path), expected);
  EXPECT_TRUE(ui.messages.empty());
}

// In the CloseAfterFlush case the second 20000 would overflow the buffer, so the first 20000 join
// the 3 old bytes and make 20003. The block of 30001 then flushes the other 20000 and goes
// straight to the file: 20003 + 20000 + 30001 = 70004, with nothing pending.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutputTable,
    ::testing::Values(
        // 29999 + 1 fill the buffer exactly; one more byte flushes the 30000 first.
        OutputCase{"ExactlyFull", StartEmpty, {{29999, 0, 29999}, {1, 0, 30000}, {1, 0, 1}}, 0},
        // A block above the buffer's size flushes what is pending, then bypasses.
        OutputCase{"Bypass", StartEmpty, {{10, 0, 10}, {30001, 0, 0}, {5, 0, 5}}, 0},
        OutputCase{"Append", 0, {{100, 3, 100}}, 3},
        // The file is proved writable and closed; each flush reopens and grows it.
        OutputCase{"CloseAfterFlush",
                   CloseAfterFlush,
                   {{20000, 3, 20000}, {20000, 20003, 20000}, {30001, 70004, 0}},
                   3},
        // Proved, then deleted: the first flush creates it anew.
        OutputCase{
            "BothModes", StartEmpty | CloseAfterFlush, {{100, -1, 100}, {29950, 100, 29950}}, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BufferedFilesTest, CloseAfterFlushCreatesAMissingFileEmpty) {
  const std::string path = dir / "new.bin";
  ASSERT_EQ(files.OpenOutputFile(path, CloseAfterFlush), 0);
  EXPECT_EQ(SizeOnDisk(path), 0);
  EXPECT_FALSE(files.OutputHandleOpen());
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Every later flush has to open this file again, so its owner needs the read and write
  // permissions.
  EXPECT_EQ(st.st_mode & 0600, 0600u);
}

TEST_F(BufferedFilesTest, OpeningASecondFileCompletesTheFirst) {
  const std::string first = dir / "a", second = dir / "b";
  auto block = Pattern(500);
  ASSERT_EQ(files.OpenOutputFile(first, StartEmpty), 0);
  files.WriteOutput(block.data(), 500);
  ASSERT_EQ(files.OpenOutputFile(second, StartEmpty), 0);
  // The 500 bytes were still in the buffer; opening the second file must write them to the first,
  // not carry them over.
  EXPECT_EQ(ReadWholeFile(first), block);
  EXPECT_EQ(SizeOnDisk(second), 0);
  EXPECT_EQ(files.CloseOutputFile(), 0);
  EXPECT_EQ(SizeOnDisk(second), 0);
}

TEST_F(BufferedFilesTest, UnopenableFileShowsTheOpenMessageAndIgnoresWrites) {
  // A regular file stands where the path needs a directory, so the open fails whatever rights the
  // user running the test has.
  WriteWholeFile(dir / "plain", {1});
  const std::string path = dir / "plain/inside.bin";
  const int16_t result = files.OpenOutputFile(path, StartEmpty);
  EXPECT_LT(result, 0);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, kOpenProblem);
  EXPECT_EQ(ui.messages[0].caption, path);
  EXPECT_EQ(ui.messages[0].icon, platform::Icon::Exclamation);
  EXPECT_EQ(ui.messages[0].owner, platform::Owner::None);
  uint8_t byte = 1;
  // After a failed open, a write returns the same error code and buffers nothing.
  EXPECT_EQ(files.WriteOutput(&byte, 1), result);
  EXPECT_EQ(files.PendingCount(), 0);
}

// A link under the output's name, there at the open or planted between two
// flushes of a file reopened at each, to a file or to nothing: the open
// fails with its message and nothing is written where the link points.
TEST_F(BufferedFilesTest, AnOutputFileIsNeverWrittenThroughALink) {
  const std::string path = dir / "RECU.EXE";
  const std::string outside = dir / "outside";
  struct Case {
    const char* what;
    int mode;
    bool plantedAfterOpen;
  };
  const Case cases[] = {{"append", Append, false},
                        {"start empty", StartEmpty, false},
                        {"reopened at each flush", CloseAfterFlush, false},
                        {"planted between flushes", CloseAfterFlush, true}};
  // One byte more than the buffer holds, so WriteOutput must go to the file at once and does not
  // wait for the close.
  auto block = Pattern(kFileBufferSize + 1);
  for (const Case& c : cases) {
    for (const bool targetExists : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (targetExists ? ", to a file" : ", to nothing"));
      // remove deletes the link itself and not its target, so each round starts with neither name
      // present.
      std::filesystem::remove(path);
      std::filesystem::remove(outside);
      ui.messages.clear();
      if (targetExists) WriteWholeFile(outside, {7});
      auto plant = [&] { std::filesystem::create_symlink(outside, path); };
      if (!c.plantedAfterOpen) plant();
      const int16_t opened = files.OpenOutputFile(path, c.mode);
      if (c.plantedAfterOpen) {
        ASSERT_EQ(opened, 0);
        // The open left a real file under this name, and create_symlink fails on a name that
        // exists.
        std::filesystem::remove(path);
        plant();
      } else {
        EXPECT_LT(opened, 0);
      }
      files.WriteOutput(block.data(), static_cast<int32_t>(block.size()));
      EXPECT_LT(files.CloseOutputFile(), 0);
      ASSERT_FALSE(ui.messages.empty());
      EXPECT_EQ(ui.messages[0].text, c.plantedAfterOpen ? kWriteProblem : kOpenProblem);
      EXPECT_EQ(ui.messages[0].caption, path);
      // A dangling link must not cause its target to be created, and an existing target must
      // survive with its single byte.
      EXPECT_EQ(std::filesystem::exists(outside), targetExists);
      if (targetExists) {
        EXPECT_EQ(ReadWholeFile(outside), std::vector<uint8_t>{7});
      }
      // The link must still be there: the refusal neither deletes it nor replaces it with a
      // regular file.
      EXPECT_TRUE(std::filesystem::is_symlink(path));
    }
  }
}

TEST_F(BufferedFilesTest, FullDiskIsReportedOnceAtCompletion) {
  auto block = Pattern(30001);
  const std::string full = dir / "full.bin";
  const talvoret::testing::FileSizeLimit disk(50);
  ASSERT_EQ(files.OpenOutputFile(full, StartEmpty), 0);
  // The 100 bytes pass the limit of 50 but only reach the buffer, so no error can appear yet.
  EXPECT_EQ(files.WriteOutput(block.data(), 100), 0);
  // The large block first forces out the pending 100 bytes, and that flush fails. The handle is
  // closed and the error returned, but the message waits for the completion.
  EXPECT_EQ(files.WriteOutput(block.data(), 30001), -1);
  EXPECT_FALSE(files.OutputHandleOpen());
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(files.WriteOutput(block.data(), 10), -1);
  EXPECT_EQ(files.CloseOutputFile(), -1);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, kWriteProblem);
  EXPECT_EQ(ui.messages[0].caption, full);
  EXPECT_EQ(ui.messages[0].icon, platform::Icon::Exclamation);
  // A later completion (the end of another transfer) does not repeat it.
  EXPECT_EQ(files.CloseOutputFile(), -1);
  EXPECT_EQ(ui.messages.size(), 1u);
}

TEST_F(BufferedFilesTest, VanishedDirectoryKeepsWhatWasFlushed) {
  const std::string sub = dir / "sub";
  std::filesystem::create_directory(sub);
  const std::string path = sub + "/recv.bin";
  auto block = Pattern(30000);
  ASSERT_EQ(files.OpenOutputFile(path, CloseAfterFlush), 0);
  files.WriteOutput(block.data(), 30000);
  // The buffer is exactly full with 30000 bytes, so these 10 force it out and stay pending
  // themselves.
  files.WriteOutput(block.data(), 10);  // flushes the first 30000
  ASSERT_EQ(SizeOnDisk(path), 30000);
  std::filesystem::rename(sub, dir / "moved");
  EXPECT_EQ(files.WriteOutput(block.data(), 100), 0);    // still buffered
  // 10 + 100 bytes are pending and 29999 more would make 30109, above 30000, so the file must be
  // opened again at a path whose directory has been renamed.
  EXPECT_LT(files.WriteOutput(block.data(), 29999), 0);  // the flush cannot reopen
  EXPECT_LT(files.CloseOutputFile(), 0);
  EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{kWriteProblem});
  // The file keeps the 30000 bytes flushed before the rename; the pending ones never reach it.
  EXPECT_EQ(SizeOnDisk(dir / "moved/recv.bin"), 30000);
}

TEST_F(BufferedFilesTest, FailureOfTheFirstFileIsShownWhenTheNextOpens) {
  auto block = Pattern(30001);
  const talvoret::testing::FileSizeLimit disk(50);
  ASSERT_EQ(files.OpenOutputFile(dir / "full.bin", StartEmpty), 0);
  // With nothing pending, a block above the buffer size goes straight to the file and meets the
  // limit at once.
  files.WriteOutput(block.data(), 30001);
  ASSERT_EQ(files.OpenOutputFile(dir / "next", StartEmpty), 0);
  EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{kWriteProblem});
  // The status belongs to the file now open, so the error of the first one must not carry over.
  EXPECT_EQ(files.OutputStatus(), 0);
}

TEST_F(BufferedFilesTest, LongPathsAreNotCut) {
  std::string deep = dir.path();
  // Six levels of a slash and 40 letters add 246 characters, while each single name stays within
  // the usual limits of file systems.
  for (int i = 0; i < 6; ++i) {
    deep += "/" + std::string(40, static_cast<char>('a' + i));
    std::filesystem::create_directory(deep);
  }
  const std::string path = deep + "/file.dat";
  ASSERT_GT(path.size(), 200u);
  auto block = Pattern(10);
  ASSERT_EQ(files.OpenOutputFile(path, CloseAfterFlush), 0);
  files.WriteOutput(block.data(), 10);
  EXPECT_EQ(files.CloseOutputFile(), 0);
  EXPECT_EQ(ReadWholeFile(path), block);
}

TEST_F(BufferedFilesTest, ReadWithoutAnInputFileGivesMinusOne) {
  uint8_t buffer[4];
  EXPECT_EQ(files.ReadInput(buffer, 4), -1);
  files.OpenInputFile(dir / "missing");
  EXPECT_EQ(files.ReadInput(buffer, 4), -1);
  WriteWholeFile(dir / "present", {1, 2});
  files.OpenInputFile(dir / "present");
  // A request for 4 bytes on a file of 2 returns the 2 that exist, not an error.
  EXPECT_EQ(files.ReadInput(buffer, 4), 2);
}

struct ReadCase {
  const char* name;
  size_t fileSize;
  std::vector<int32_t> requests;
  std::vector<int32_t> results;
};

class ReadTable : public BufferedFilesTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadTable, ServesTheFileInOrder) {
  const ReadCase& c = GetParam();
  const auto content = Pattern(c.fileSize, 3);
  WriteWholeFile(dir / "in", content);
  files.OpenInputFile(dir / "in");
  size_t offset = 0;
  for (size_t i = 0; i < c.requests.size(); ++i) {
    // The spare byte and the 0xEE filling show whether a read touches the byte just after the
    // count it returns, including when the request is fully served.
    std::vector<uint8_t> got(static_cast<size_t>(c.requests[i]) + 1, 0xEE);
    const int32_t n = files.ReadInput(got.data(), c.requests[i]);
    // The checks below use n as a length and an index, so a wrong count has to stop the test here.
    ASSERT_EQ(n, c.results[i]) << "request " << i;
    ASSERT_TRUE(std::equal(got.begin(), got.begin() + n, content.begin() + offset)) << i;
    EXPECT_EQ(got[static_cast<size_t>(n)], 0xEE);
    offset += static_cast<size_t>(n);
  }
}

// In LargeRequest the first three reads take 100 + 65000 + 10 = 65110 bytes, so the last finds
// 70000 - 65110 = 4890. In ExactlyAvailable the first two take 30000 and the third takes the
// remaining 10, after which 0 marks the end.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadTable,
    ::testing::Values(ReadCase{"TenBytesByFour", 10, {4, 4, 4, 4}, {4, 4, 2, 0}},
                      // Taking exactly what is available refills from the next byte.
                      ReadCase{"ExactlyAvailable", 30010, {5, 29995, 10, 1}, {5, 29995, 10, 0}},
                      // Served from the buffer first, then straight from the file.
                      ReadCase{
                          "LargeRequest", 70000, {100, 65000, 10, 10000}, {100, 65000, 10, 4890}},
                      ReadCase{"Empty", 0, {1}, {0}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talvoret::bank
