#pragma once
// Descriptions come in the terminal's OEM code page; they become UTF-8 for
// display only. The front ends reach the text helpers of the platform
// through here: code pages, terminal-safe text and its width in columns,
// and wiping a typed secret.

#include <string>
#include <string_view>

#include "platform/display_text.h"
#include "platform/secret_text.h"

namespace talvoret::app {

// Code page 850 to UTF-8; a byte iconv cannot convert becomes U+FFFD.
std::string OemToUtf8(std::string_view oem);

using platform::FitColumns;
using platform::ForTerminal;
using platform::LineEnds;
using platform::LocalTextToUtf8;
using platform::SecretText;
using platform::TerminalColumns;
using platform::ServiceTextForTerminal;
using platform::WipeString;

}  // namespace talvoret::app
