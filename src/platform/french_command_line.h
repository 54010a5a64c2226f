// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command-line parser (CLI11) speaking French: its help headers and the
// messages of its errors, as the programs speak (talvoret-cli,
// talvoret-service).

#include <CLI/CLI.hpp>
#include <string>

namespace talvoret::platform {

// The French of one of the parser's English error texts (e.what()); a text
// it does not know is returned as it is.
std::string FrenchParserMessage(const std::string& text);

// The labels of the help (usage, positionals, REQUIRED, ...) and the
// failure message of `app`; its subcommands made after this inherit both.
void SpeakFrench(CLI::App& app);

}  // namespace talvoret::platform
