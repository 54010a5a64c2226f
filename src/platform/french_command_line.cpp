// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/french_command_line.h"

#include <memory>
#include <regex>

namespace talvoret::platform {
namespace {

// Turns the English error texts of CLI11 into French through an ordered table of whole-text
// patterns, and puts French labels on an application's help. SpeakFrench installs both on the app;
// when a failure is reported, its callback hands the error text to FrenchParserMessage, which
// takes the first row that matches and puts the captured groups into the French. The order of the
// rows matters: "A subcommand is required" has to stand before the general "(.+) is required",
// which would match it too.
struct Translation {
  const char* english;  // a whole error text (ECMAScript regex)
  const char* french;   // with $1, $2, ... for its groups
};

// The texts of CLI::Error and of its validators, most particular first.
constexpr Translation kTranslations[] = {
    {R"(A subcommand is required)", "une commande est requise"},
    {R"(Requires at least (\d+) subcommands)", "il faut au moins $1 commandes"},
    {R"(Requires at most (\d+) subcommands)", "il faut au plus $1 commandes"},
    {R"(The following arguments? (?:was|were) not expected: (.*))", "argument inattendu: $1"},
    {R"((.+): (.+) not in \{(.*)\})", "$1: $2 n'est pas une valeur permise ({$3})"},
    {R"((.+): Value (.+) not in range (.+) to (.+))", "$1: $2 n'est pas entre $3 et $4"},
    {R"((.+): (\d+) required (.+) missing)", "$1: il manque la valeur $3"},
    {R"(Expected exactly (\d+) arguments to (.+), got (\d+))",
     "$2 attend exactement $1 arguments, pas $3"},
    {R"(Expected at least (\d+) arguments to (.+), got (\d+))",
     "$2 attend au moins $1 arguments, pas $3"},
    {R"((.+): too many inputs for a flag)", "$1 ne prend pas de valeur"},
    {R"((.+): Should be true/false or a number)", "$1: la valeur doit être true, false ou un nombre"},
    {R"(The value (.+) is not an allowed value for (.+))", "$1 n'est pas une valeur permise pour $2"},
    {R"(Could not convert: (.+) = (.*))", "$1: valeur invalide: $2"},
    {R"((.+) excludes (.+))", "$1 et $2 s'excluent"},
    {R"((.+) requires (.+))", "$1 demande aussi $2"},
    {R"((.+) was not readable \(missing\?\))", "$1 n'a pas pu être lu (absent?)"},
    {R"((.+) not found)", "$1 introuvable"},
    {R"((.+) is required)", "$1 est obligatoire"},
};

}  // namespace

// The pattern must cover the whole text, so the replacement leaves no English around it: "--port
// is required" fits only the "is required" row, $1 is "--port", and the result is "--port est
// obligatoire".
std::string FrenchParserMessage(const std::string& text) {
  for (const Translation& t : kTranslations) {
    const std::regex pattern(t.english);
    if (std::regex_match(text, pattern)) return std::regex_replace(text, pattern, t.french);
  }
  return text;
}

void SpeakFrench(CLI::App& app) {
  auto formatter = std::make_shared<CLI::Formatter>();
  formatter->label("Usage", "Utilisation");
  formatter->label("OPTIONS", "OPTIONS");
  formatter->label("SUBCOMMAND", "COMMANDE");
  formatter->label("SUBCOMMANDS", "COMMANDES");
  formatter->label("Positionals", "Arguments");
  formatter->label("REQUIRED", "OBLIGATOIRE");
  formatter->label("Env", "Environnement");
  formatter->label("Needs", "Demande");
  formatter->label("Excludes", "Exclut");
  formatter->label("TEXT", "TEXTE");
  formatter->label("INT", "ENTIER");
  app.formatter(formatter);
  app.failure_message([](const CLI::App* failing, const CLI::Error& e) {
    std::string program;
    std::string root;
    for (const CLI::App* a = failing; a != nullptr; a = a->get_parent()) {
      // Walks from the failing command up to the top, putting each parent's name in front: "send"
      // under "tool" gives "send", then "tool send", so the --help hint names the subcommand that
      // failed.
      program = a->get_name() + (program.empty() ? "" : " " + program);
      // Overwritten at each level, so the topmost name remains to head the message.
      root = a->get_name();
    }
    return root + ": " + FrenchParserMessage(e.what()) + "\nPour en savoir plus: " + program +
           " --help\n";
  });
}

}  // namespace talvoret::platform
