// SPDX-License-Identifier: GPL-3.0-or-later
#include "bank/browse_rows.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/fake_ui.h"

namespace talvoret::bank {
namespace {

// Checks the order of rows in a folder listing and the limits of the download list. Row builds
// fixed-width entries, SortRows or CompareRows orders them, and Names turns the result back into
// text that can be compared. The download list test stands apart and uses a fake interface that
// records the message shown when the list is full.
FolderRow Row(const char* name, const char* ext, uint8_t kind, int32_t size, int32_t date) {
  FolderRow row;
  std::memcpy(row.name.data(), name, std::min<size_t>(std::strlen(name), 8));
  std::memcpy(row.ext.data(), ext, std::min<size_t>(std::strlen(ext), 3));
  row.kind = kind;
  row.size = size;
  row.date = date;
  return row;
}

std::vector<std::string> Names(const std::vector<FolderRow>& rows) {
  std::vector<std::string> names;
  for (const auto& r : rows) {
    // A name of 8 characters or an extension of 3 fills its array with no terminator, so the
    // length must be bounded by the field width.
    std::string n(r.name.data(), strnlen(r.name.data(), 8));
    if (r.ext[0]) n += "." + std::string(r.ext.data(), strnlen(r.ext.data(), 3));
    names.push_back(n);
  }
  return names;
}

struct SortCase {
  uint8_t order;
  std::vector<std::string> expected;
};

class SortRowsTest : public ::testing::TestWithParam<SortCase> {};

TEST_P(SortRowsTest, FoldersFirstThenTheChosenKey) {
  // The two ALPHA files tie at size 100 and at date 30, so under those keys the extension decides,
  // TXT before ZIP, although ZIP comes first in the input.
  std::vector<FolderRow> rows = {
      Row("ZETA", "TXT", 0x02, 300, 10),  Row("ALPHA", "ZIP", 0x02, 100, 30),
      Row("BETA", "", 0x01, 0, 0),        FolderRow::UpRow(),
      Row("ALPHA", "TXT", 0x02, 100, 30), Row("MID", "EXE", 0x02, 200, 20),
  };
  SortRows(rows, GetParam().order);
  EXPECT_EQ(Names(rows), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, SortRowsTest,
    ::testing::Values(
        SortCase{SortByName, {"..", "BETA", "ALPHA.TXT", "ALPHA.ZIP", "MID.EXE", "ZETA.TXT"}},
        SortCase{SortBySize, {"..", "BETA", "ALPHA.TXT", "ALPHA.ZIP", "MID.EXE", "ZETA.TXT"}},
        SortCase{SortByDate, {"..", "BETA", "ALPHA.TXT", "ALPHA.ZIP", "MID.EXE", "ZETA.TXT"}}));

TEST(CompareRows, SizeAndDateDecideBeforeNames) {
  const FolderRow small = Row("ZZZ", "", 0x02, 1, 5);
  const FolderRow large = Row("AAA", "", 0x02, 9, 1);
  EXPECT_LT(CompareRows(small, large, SortBySize), 0);
  EXPECT_LT(CompareRows(small, large, SortByDate), 0);  // newer first
  EXPECT_GT(CompareRows(small, large, SortByName), 0);
}

TEST(CompareRows, NamesCompareAsUnsignedBytes) {
  EXPECT_LT(CompareRows(Row("B", "", 2, 0, 0), Row("a", "", 2, 0, 0), SortByName), 0);
  // 0xE9 is 233 as an unsigned byte and sorts after Z, which is 90; as a signed char it would be
  // -23 and come first.
  EXPECT_LT(CompareRows(Row("Z", "", 2, 0, 0), Row("\xE9", "", 2, 0, 0), SortByName), 0);
}

TEST(DownloadList, HoldsAHundredRowsAndCountsSizes) {
  testing::FakeUi ui;
  DownloadList list;
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(list.Add(ui, 7, "A.ZIP", 10));
  EXPECT_EQ(list.totalSize(), 1000);
  // The hundred rows of 10 bring the total to 1000; one more is refused with a message and adds no
  // row.
  EXPECT_FALSE(list.Add(ui, 8, "B.ZIP", 10));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "Plus de place dans la liste!");
  EXPECT_EQ(ui.messages[0].caption, "Talvoret");
  EXPECT_EQ(list.rows().size(), 100u);
  EXPECT_EQ(list.rows()[0].result, -1);
  list.ClearList();
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.totalSize(), 0);
}

}  // namespace
}  // namespace talvoret::bank
