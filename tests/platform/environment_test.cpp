// SPDX-License-Identifier: GPL-3.0-or-later
// The per-user directories as the base-directory rules derive them from the
// variables a program starts with.

#include "platform/environment.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace talvoret::platform {
namespace {

// Feeds Environment::FromVariables one set of variables at a time and compares the five paths it
// returns with a table row. The lookup it passes in reads the row's map rather than the process
// environment, so a row controls exactly which names exist. The working directory and the
// account's home are passed as plain arguments; the latter counts when HOME is missing, as in the
// fourth row.
TEST(EnvironmentTest, DerivesTheUsersDirectories) {
  struct Case {
    const char* label;
    std::map<std::string, std::string> variables;
    std::string accountHome;
    std::string home, configHome, dataHome, settingsFile;
  };
  // A trailing slash is dropped, so "/home/u/" yields "/home/u", yet "/" stays "/" and gives
  // "/.config" without a doubled slash.
  const Case cases[] = {
      {"defaults under HOME",
       {{"HOME", "/home/u/"}},
       "/account",
       "/home/u",
       "/home/u/.config",
       "/home/u/.local/share",
       ""},
      {"absolute base directories",
       {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/c/"}, {"XDG_DATA_HOME", "/d"}},
       "",
       "/home/u",
       "/c",
       "/d",
       ""},
      {"relative ones are ignored",
       {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "c"}, {"XDG_DATA_HOME", ""}},
       "",
       "/home/u",
       "/home/u/.config",
       "/home/u/.local/share",
       ""},
      {"no HOME: the account's",
       {{"TALVORET_INI", "/etc/t.ini"}},
       "/account",
       "/account",
       "/account/.config",
       "/account/.local/share",
       "/etc/t.ini"},
      {"a relative HOME is no home", {{"HOME", "u"}}, "", "", "", "", ""},
      {"the root as home", {{"HOME", "/"}}, "", "/", "/.config", "/.local/share", ""},
  };
  for (const Case& c : cases) {
    const Environment environment = Environment::FromVariables(
        [&c](const char* name) -> const char* {
          // A name missing from the map must come back as nullptr, not as "", so that unset and
          // empty stay distinct inputs. The third row relies on this: XDG_DATA_HOME is set but
          // empty, and the default under HOME still applies.
          auto found = c.variables.find(name);
          return found == c.variables.end() ? nullptr : found->second.c_str();
        },
        "/work", c.accountHome);
    EXPECT_EQ(environment.workingDirectory, "/work") << c.label;
    EXPECT_EQ(environment.home, c.home) << c.label;
    EXPECT_EQ(environment.configHome, c.configHome) << c.label;
    EXPECT_EQ(environment.dataHome, c.dataHome) << c.label;
    EXPECT_EQ(environment.settingsFile, c.settingsFile) << c.label;
  }
}

}  // namespace
}  // namespace talvoret::platform
