// SPDX-License-Identifier: GPL-3.0-or-later
// Text from outside on its way to a terminal or JSON: code page 850 to
// UTF-8, ill-formed UTF-8 repaired, and no control character left that a
// terminal would obey.

#include "platform/display_text.h"

#include <gtest/gtest.h>

#include <string>

namespace talvoret::platform {
namespace {

const std::string kFffd(kReplacement);

struct Case {
  const char* what;
  std::string in;
  std::string out;
};

class OemToUtf8Test : public ::testing::TestWithParam<Case> {};

TEST_P(OemToUtf8Test, Converts) {
  const std::string out = OemToUtf8(GetParam().in);
  EXPECT_EQ(out, GetParam().out);
  EXPECT_TRUE(IsValidUtf8(out));
}

INSTANTIATE_TEST_SUITE_P(CodePage850, OemToUtf8Test,
                         ::testing::Values(Case{"ascii", "JEUX.ZIP", "JEUX.ZIP"},
                                           Case{"accents", "\x82t\x82", "\xC3\xA9t\xC3\xA9"},
                                           Case{"high byte", "A\xFF", "A\xC2\xA0"},
                                           Case{"box drawing", "\xC9\xCD",
                                                "\xE2\x95\x94\xE2\x95\x90"}),
                         [](const auto& info) {
                           std::string name = info.param.what;
                           for (char& c : name)
                             c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

TEST(Utf8Test, ValidityFollowsTheStandard) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"plain", true},
      {"\xC3\xA9", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xFF", false},
      {"\x82", false},              // lone continuation
      {"\xC3", false},              // cut short
      {"\xC0\xAF", false},          // overlong "/"
      {"\xE0\x80\xAF", false},      // overlong "/"
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"ok\xE2\x82", false},        // cut at the end
  };
  for (const auto& [text, valid] : cases) {
    EXPECT_EQ(IsValidUtf8(text), valid) << testing::PrintToString(text);
    const std::string repaired = ValidUtf8(text);
    EXPECT_TRUE(IsValidUtf8(repaired)) << testing::PrintToString(text);
    if (valid) {
      EXPECT_EQ(repaired, text);
    }
  }
  EXPECT_EQ(ValidUtf8("a\xFF"
                      "b"),
            "a" + kFffd + "b");
}

TEST(Utf8Test, LocalTextIsKeptWhenUtf8AndConvertedOtherwise) {
  EXPECT_EQ(LocalTextToUtf8("Caf\xC3\xA9"), "Caf\xC3\xA9");
  // A directory written by a DOS program: 0x82 is "é" in code page 850.
  EXPECT_EQ(LocalTextToUtf8("Caf\x82"), "Caf\xC3\xA9");
}

TEST(ForTerminalTest, NoControlCharacterReachesTheTerminal) {
  const Case cases[] = {
      {"title change", "\x1b]0;pwned\x07", "\\x1B]0;pwned\\x07"},
      {"clear screen", "\x1b[2J", "\\x1B[2J"},
      {"delete", "a\x7f", "a\\x7F"},
      {"C1 CSI",
       "a\xC2\x9B"
       "2J",
       "a\\u009B2J"},
      {"tab stays", "a\tb", "a\tb"},
      {"line ends in a field", "a\r\nb", "a\\x0D\\x0Ab"},
      {"invalid", "a\xFF", "a" + kFffd},
      {"accents stay", "\xC3\xA9", "\xC3\xA9"},
  };
  for (const Case& c : cases) EXPECT_EQ(ForTerminal(c.in), c.out) << c.what;
  EXPECT_EQ(ForTerminal("l1\r\nl2\x1b[2J", LineEnds::Keep), "l1\r\nl2\\x1B[2J");
}

TEST(ForTerminalTest, ServiceTextIsConvertedBeforeItIsEscaped) {
  // 0x9B is "ø" in code page 850, not a C1 control once converted.
  EXPECT_EQ(ServiceTextForTerminal("\x9B\x1b[2J"), "\xC3\xB8\\x1B[2J");
}

}  // namespace
}  // namespace talvoret::platform
