// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Text from outside (the service, files the user or another program wrote)
// on its way to a terminal or to JSON: first UTF-8 from the service's code
// page, then nothing that a terminal would take as a command.

#include <string>
#include <string_view>

#include "platform/utf8.h"

namespace talvoret::platform {

// Code page 850 (the terminal's OEM set) to UTF-8; a byte that does not
// convert becomes U+FFFD. Never throws.
std::string OemToUtf8(std::string_view oem);
// True when every byte is below 0x80: the same text in code page 850 and
// in UTF-8.
bool IsAscii(std::string_view text);

// Local list files may be written by this program (UTF-8) or by an older
// one (code page 850): UTF-8 is kept, anything else is taken as code page
// 850.
std::string LocalTextToUtf8(std::string_view text);

enum class LineEnds {
  Escape,  // a one-line field: CR and LF are escaped too
  Keep,    // a description: CR, LF and tab stay
};

// UTF-8 as a terminal may show it: C0 controls (but tab, and CR/LF when
// kept), DEL and the C1 controls U+0080-U+009F are written as "\xHH" or
// "\u00HH", so that no escape sequence reaches the terminal. Ill-formed
// input is made valid first.
std::string ForTerminal(std::string_view utf8, LineEnds lineEnds = LineEnds::Escape);
// The same, appended to `out` (a long listing builds one piece of text).
void AppendForTerminal(std::string& out, std::string_view utf8,
                       LineEnds lineEnds = LineEnds::Escape);

// The service's text (code page 850) for a terminal.
inline std::string ServiceTextForTerminal(std::string_view oem,
                                          LineEnds lineEnds = LineEnds::Escape) {
  return ForTerminal(OemToUtf8(oem), lineEnds);
}

}  // namespace talvoret::platform
