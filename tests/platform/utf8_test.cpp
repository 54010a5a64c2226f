// SPDX-License-Identifier: GPL-3.0-or-later
// The one UTF-8 reader: characters, cuts that never split one, and the
// columns a terminal gives a text.

#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace talvoret::platform {
namespace {

TEST(Utf8Decode, TakesWellFormedSequencesAndStrayBytesOneByOne) {
  struct Case {
    std::string text;
    char32_t code;
    size_t length;
  };
  const Case cases[] = {
      {"A", U'A', 1},
      {"\xC3\xA9", U'\u00E9', 2},
      {"\xE6\x97\xA5", U'\u65E5', 3},
      {"\xF0\x9F\x98\x80", U'\U0001F600', 4},
      {"\x82t", kNotUtf8, 1},      // code page 850 "é"
      {"\xC3", kNotUtf8, 1},       // cut at the end
      {"\xE0\x80\xAF", kNotUtf8, 1},  // overlong
      {"\xED\xA0\x80", kNotUtf8, 1},  // surrogate
      {"\xF4\x90\x80\x80", kNotUtf8, 1},
  };
  for (const Case& c : cases) {
    const Utf8Char got = DecodeUtf8(c.text, 0);
    EXPECT_EQ(got.code, c.code) << testing::PrintToString(c.text);
    EXPECT_EQ(got.length, c.length) << testing::PrintToString(c.text);
  }
}

TEST(Utf8Cut, CountsCharactersAndNeverSplitsOne) {
  const std::string mixed = "\xC3\xA9t\x82\xE6\x97\xA5!";  // é t (cp850 é) 日 !
  EXPECT_EQ(Utf8PrefixBytes(mixed, 0), 0u);
  EXPECT_EQ(Utf8PrefixBytes(mixed, 1), 2u);
  EXPECT_EQ(Utf8PrefixBytes(mixed, 3), 4u) << "a stray byte is one character";
  EXPECT_EQ(Utf8PrefixBytes(mixed, 4), 7u);
  EXPECT_EQ(Utf8PrefixBytes(mixed, 99), mixed.size());

  EXPECT_EQ(Utf8CutBytes(mixed, 1), 0u);
  EXPECT_EQ(Utf8CutBytes(mixed, 2), 2u);
  EXPECT_EQ(Utf8CutBytes(mixed, 4), 4u);
  EXPECT_EQ(Utf8CutBytes(mixed, 6), 4u) << "the wide character would be split";
  EXPECT_EQ(Utf8CutBytes(mixed, 99), mixed.size());
  // Code-page text is bytes, each its own character.
  EXPECT_EQ(Utf8CutBytes("ab\x82\x82\x82", 4), 4u);
}

TEST(Utf8Columns, FollowTheTerminalsWidths) {
  struct Case {
    std::string text;
    size_t columns;
  };
  const Case cases[] = {
      {"", 0},
      {"JEUX.ZIP", 8},
      {"\xC3\xA9t\xC3\xA9", 3},                   // été
      {"\xE6\x97\xA5\xE6\x9C\xAC", 4},            // 日本: wide
      {"e\xCC\x81", 1},                           // e and a combining acute
      {"\xF0\x9F\x98\x80", 2},                    // emoji
      {"a\x82z", 3},                              // a stray byte shows as one
      {"a\x01z", 2},                              // a control takes no room
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TerminalColumns(c.text), c.columns) << testing::PrintToString(c.text);
  }
}

TEST(Utf8Columns, FittingKeepsWholeCharactersAndTheirMarks) {
  const std::string wide = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";  // 日本語
  EXPECT_EQ(FitColumns(wide, 5), "\xE6\x97\xA5\xE6\x9C\xAC");
  EXPECT_EQ(FitColumns(wide, 6), wide);
  EXPECT_EQ(FitColumns(wide, 1), "");
  EXPECT_EQ(FitColumns("ae\xCC\x81z", 2), "ae\xCC\x81") << "the mark stays with its letter";
  EXPECT_EQ(FitColumns("abc", 0), "");
  EXPECT_EQ(FitColumns("abc", 10), "abc");
}

}  // namespace
}  // namespace talvoret::platform
