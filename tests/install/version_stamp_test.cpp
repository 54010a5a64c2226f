// SPDX-License-Identifier: GPL-3.0-or-later
#include "install/version_stamp.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace talvoret::install {
namespace {

// One row of the comparison table. The test parses both strings and compares them in both
// directions, so a row with `equal` false also proves that the order is strict.
struct CompareCase {
  const char* older;
  const char* newer;  // equal to `older` when `equal`
  bool equal;
};

class VersionCompareTest : public ::testing::TestWithParam<CompareCase> {};

TEST_P(VersionCompareTest, OrdersNumberByNumber) {
  const auto a = Version::Parse(GetParam().older);
  const auto b = Version::Parse(GetParam().newer);
  ASSERT_TRUE(a && b);
  if (GetParam().equal) {
    EXPECT_TRUE(*a == *b);
    EXPECT_FALSE(*a < *b || *b < *a);
  } else {
    EXPECT_TRUE(*a < *b);
    EXPECT_FALSE(*b < *a);
  }
}

// The parts compare as numbers: 1.1.2 is below 1.1.10 because 2 < 10, though as text "10" sorts
// before "2". Missing trailing parts count as zero, so 1.2 equals 1.2.0.
INSTANTIATE_TEST_SUITE_P(Cases, VersionCompareTest,
                         ::testing::Values(CompareCase{"1.1.2", "1.1.10", false},
                                           CompareCase{"1.9", "1.10", false},
                                           CompareCase{"0.9.9", "1", false},
                                           CompareCase{"1.2", "1.2.0", true},
                                           CompareCase{"2.0.1", "2.0.1", true}));

TEST(VersionTest, RejectsWhatIsNotADottedVersion) {
  // The last string is all digits but exceeds 32 bits; it must be refused, not wrapped.
  for (const char* text : {"", ".", "1.", ".1", "1..2", "1.a", "v1", "1 2", "99999999999"}) {
    EXPECT_FALSE(Version::Parse(text)) << text;
  }
  EXPECT_EQ(Version::Parse("0.1.0")->ToString(), "0.1.0");
}

TEST(EmbeddedVersionTest, FindsTheFirstValidMarkerAmongBinaryBytes) {
  using namespace std::string_literals;
  // The `s` suffix keeps the embedded NULs in `bytes`. "\x7f" stands apart from "ELF" because the
  // hex escape would otherwise take in the E.
  struct Case {
    std::string bytes;
    std::optional<std::string> version;
  } cases[] = {
      {"\x7f"
       "ELF\0\0junk@(#)talvoret 1.4.2\0more"s,
       "1.4.2"},
      {"<svg><!-- @(#)talvoret 0.1.0 --></svg>"s, "0.1.0"},
      {"@(#)talvoret x.y\0@(#)talvoret 2.0\0"s, "2.0"},
      {"@(#)talvoret \0"s, std::nullopt},
      {"@(#)talvore 1.0"s, std::nullopt},
      {"no marker at all"s, std::nullopt},
      {"@(#)talvoret " + std::string(40, '1'), std::nullopt},
  };
  for (const Case& c : cases) {
    const auto found = FindEmbeddedVersion(c.bytes);
    // Stops on a mismatch, so `*c.version` below is never read while empty.
    ASSERT_EQ(found.has_value(), c.version.has_value()) << c.bytes;
    if (found) {
      EXPECT_EQ(found->ToString(), *c.version);
    }
  }
}

TEST(EmbeddedVersionTest, ReadsAFileAndNothingFromAMissingOne) {
  testing::TempDir dir;
  // The explicit length of 19 counts both NULs; without it the string would end at the first byte.
  // The temporary stream closes the file before it is read.
  std::ofstream(dir / "prog", std::ios::binary) << std::string("\0\1@(#)talvoret 3.1\0", 19);
  EXPECT_EQ(ReadEmbeddedVersion(dir / "prog")->ToString(), "3.1");
  EXPECT_FALSE(ReadEmbeddedVersion(dir / "missing"));
}

}  // namespace
}  // namespace talvoret::install
