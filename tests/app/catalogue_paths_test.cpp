// SPDX-License-Identifier: GPL-3.0-or-later
// A folder's entries in the browser's order, as rows and as the entries
// themselves (what a listing of a big folder holds), whatever order the
// folder's chain has; entries found by the names a user types.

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

class CataloguePathTest : public talvoret::testing::BankTest {};

// Names hold bytes of the service's code page; the front ends show them in
// UTF-8, and that is what a user types back.
TEST_F(CataloguePathTest, NamesEntriesByWhatTheFrontEndsShow) {
  PutUnder(0, 1, "\x90T\x90", "", bank::KindFolder);  // ÉTÉ
  PutUnder(1, 2, "CAF\x82", "TXT", bank::KindFile);   // CAFé.TXT
  struct Case {
    const char* typed;
    bool found;
  };
  for (const Case& c : {Case{"ÉTÉ/CAFé.TXT", true}, Case{"/ÉTÉ/caf\xC3\xA9.txt", true},
                        Case{"\x90T\x90/CAF\x82.TXT", true}, Case{"ÉTÉ/CAFE.TXT", false},
                        Case{"ETE/CAFé.TXT", false}, Case{"ÉTÉ/CAF\xEF\xBF\xBD.TXT", false}}) {
    const PathLookup found = FindEntryByPath(bank, c.typed, false, transfer);
    EXPECT_EQ(found.result == Lookup::Found, c.found) << c.typed;
    if (c.found) {
      EXPECT_EQ(found.id, 2u) << c.typed;
    }
  }
}

}  // namespace
}  // namespace talvoret::app
