// SPDX-License-Identifier: GPL-3.0-or-later
// A folder's entries in the browser's order, as rows and as the entries
// themselves (what a listing of a big folder holds), whatever order the
// folder's chain has.

#include "app/catalogue_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "bank/bank_fixture.h"

namespace talvoret::app {
namespace {

class FolderOrderTest : public talvoret::testing::BankTest {
 protected:
  // Puts `count` entries under folder 1 in the given order of their numbers:
  // every seventh a folder, sizes and dates that repeat, names all different.
  void Fill(std::vector<uint32_t> numbers) {
    bank.PutEntry(1, "DIR", "", bank::KindFolder, 0, 0);
    bank.CurrentFolder = bank.FindEntry(1);
    for (uint32_t n : numbers) {
      char name[9];
      std::snprintf(name, sizeof name, "N%05u", n);
      const uint8_t kind = n % 7 == 0 ? bank::KindFolder : bank::KindFile;
      bank.PutEntry(100 + n, name, n % 2 ? "ZIP" : "TXT", kind, static_cast<int32_t>(n % 13),
                    static_cast<int32_t>(1000 + n % 5));
    }
  }
};

TEST_F(FolderOrderTest, EntriesComeInTheOrderOfTheRowsForEveryChainAndSort) {
  std::vector<uint32_t> ascending(500);
  for (uint32_t i = 0; i < ascending.size(); ++i) ascending[i] = i;
  std::vector<uint32_t> descending(ascending.rbegin(), ascending.rend());
  std::vector<uint32_t> shuffled = ascending;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(9));
  for (const auto& numbers : {ascending, descending, shuffled}) {
    bank.ClearBank();
    Fill(numbers);
    const bank::BankEntry& folder = *bank.FindEntry(1);
    for (uint8_t order : {bank::SortByName, bank::SortBySize, bank::SortByDate}) {
      std::vector<uint32_t> fromRows, fromEntries;
      for (const bank::FolderRow& row : FolderRows(folder, order)) fromRows.push_back(row.id);
      for (const bank::BankEntry* e : SortedEntries(folder, order)) fromEntries.push_back(e->id);
      EXPECT_EQ(fromEntries, fromRows) << "sort " << int(order);
      EXPECT_EQ(fromEntries.size(), numbers.size());
    }
  }
}

}  // namespace
}  // namespace talvoret::app
