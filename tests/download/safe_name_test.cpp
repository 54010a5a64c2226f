// SPDX-License-Identifier: GPL-3.0-or-later
#include "download/safe_name.h"

#include <gtest/gtest.h>

#include <string>

namespace talvoret::download {
namespace {

// Checks how a received name becomes a path under a given directory, as text only. ReceptionPath
// returns ok with a path, or not ok with an error text. Slashes, NULs and other control characters
// each become one underscore, while an empty name, "." and ".." are refused.
struct NameCase {
  std::string name;
  bool ok;
  std::string path;
};

class ReceptionPathTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ReceptionPathTest, KeepsNamesInsideTheDirectory) {
  const NameCase& c = GetParam();
  SafePath result = ReceptionPath("/recv/", c.name);
  EXPECT_EQ(result.ok, c.ok);
  // The path is compared only on success; a refusal has to explain itself instead.
  if (c.ok) {
    EXPECT_EQ(result.path, c.path);
  } else {
    EXPECT_FALSE(result.error.empty());
  }
}

// "../ETC" keeps its dots, which are harmless once the slash is gone. The NUL case needs an
// explicit length of 3, or the string would end after "A".
INSTANTIATE_TEST_SUITE_P(Names, ReceptionPathTest,
                         ::testing::Values(NameCase{"GAME.ZIP", true, "/recv/GAME.ZIP"},
                                           NameCase{"../ETC", true, "/recv/.._ETC"},
                                           NameCase{"/ABS", true, "/recv/_ABS"},
                                           NameCase{std::string("A\0B", 3), true, "/recv/A_B"},
                                           NameCase{"A\nB\x7f", true, "/recv/A_B_"},
                                           NameCase{"", false, ""}, NameCase{".", false, ""},
                                           NameCase{"..", false, ""}));

}  // namespace
}  // namespace talvoret::download
