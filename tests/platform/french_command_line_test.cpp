// SPDX-License-Identifier: GPL-3.0-or-later
// The parser's own words in French: its error messages and its help.

#include "platform/french_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvoret::platform {
namespace {

// A parser shaped like talvoret-cli's: a required command, a positional,
// a choice and two options that exclude each other.
struct Parser {
  Parser() {
    // CLI11 passes the parent's formatter and error printer down to a subcommand when it is added,
    // so this call comes before both add_subcommand calls.
    SpeakFrench(app);
    app.require_subcommand(1);
    get = app.add_subcommand("get", "Télécharge");
    get->group("Commandes");
    get->add_option("ENTRY", entries, "Chemins")->required();
    auto* resume = get->add_flag("--resume", flag, "Reprend");
    // CLI11 records the exclusion on both options, so stating it once is enough. It needs the
    // pointer returned for --resume.
    get->add_flag("--restart", flag2, "Recommence")->excludes(resume);
    ls = app.add_subcommand("ls", "Liste");
    ls->group("Commandes");
    ls->add_option("--sort", sort, "Ordre")->check(CLI::IsMember({"name", "size", "date"}));
  }
  // What the parser prints for `args`, as talvoret-cli's main prints it.
  std::string Failure(std::vector<std::string> args) {
    // The first element stands for the program name, which parse skips. The others point into the
    // strings of args, which live until the function returns.
    std::vector<const char*> argv = {"talvoret-cli"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    try {
      app.parse(static_cast<int>(argv.size()), const_cast<char**>(argv.data()));
    } catch (const CLI::ParseError& e) {
      std::ostringstream out, err;
      // exit sorts its text by kind: errors go to err, while a request for help goes to out. Since
      // err alone is returned, a help request would give an empty string, just as a successful
      // parse does.
      app.exit(e, out, err);
      return err.str();
    }
    return "";
  }
  CLI::App app{"Talvoret", "talvoret-cli"};
  // Both pointers are borrowed: app owns its subcommands, so they are valid as long as this object
  // is.
  CLI::App* get;
  CLI::App* ls;
  std::vector<std::string> entries;
  bool flag = false, flag2 = false;
  std::string sort;
};

TEST(FrenchParserTest, ErrorsAreSaidInFrench) {
  struct Case {
    std::vector<std::string> args;
    const char* said;
  };
  const Case cases[] = {
      {{}, "talvoret-cli: une commande est requise\n"},
      {{"get"}, "talvoret-cli: ENTRY est obligatoire\n"},
      {{"ls", "--sort", "colour"},
       "talvoret-cli: --sort: colour n'est pas une valeur permise ({name,size,date})\n"},
      {{"get", "--resume", "--restart", "X"}, "talvoret-cli: --resume et --restart s'excluent\n"},
      {{"ls", "--sort"}, "talvoret-cli: --sort: il manque la valeur TEXT:{name,size,date}\n"},
      {{"ls", "extra"}, "talvoret-cli: argument inattendu: extra\n"},
  };
  for (const Case& c : cases) {
    Parser parser;
    const std::string err = parser.Failure(c.args);
    // With no line end in err, find gives npos, npos + 1 wraps to 0 and the compared text is
    // empty, so the case fails.
    EXPECT_EQ(err.substr(0, err.find('\n') + 1), c.said) << err;
    EXPECT_NE(err.find("Pour en savoir plus: talvoret-cli --help"), std::string::npos) << err;
  }
  EXPECT_EQ(FrenchParserMessage("something new"), "something new") << "unknown: as it is";
}

TEST(FrenchParserTest, TheHelpHeadersAreFrench) {
  Parser parser;
  const std::string top = parser.app.help();
  const std::string get = parser.get->help();
  for (const char* french : {"Utilisation:", "COMMANDE", "Commandes:"}) {
    EXPECT_NE(top.find(french), std::string::npos) << french << "\n" << top;
  }
  for (const char* french : {"Utilisation:", "Arguments:", "OBLIGATOIRE", "Exclut"}) {
    EXPECT_NE(get.find(french), std::string::npos) << french << "\n" << get;
  }
  // Looking for absence as well catches a header printed in both languages, which the searches
  // above would let through.
  for (const char* english : {"Usage", "Positionals", "REQUIRED", "SUBCOMMAND", "Subcommands",
                              "Excludes", "Run with"}) {
    EXPECT_EQ(top.find(english), std::string::npos) << english << "\n" << top;
    EXPECT_EQ(get.find(english), std::string::npos) << english << "\n" << get;
  }
}

}  // namespace
}  // namespace talvoret::platform
