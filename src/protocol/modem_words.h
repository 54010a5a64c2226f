// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The result lines of a Hayes modem that the client reads while it dials
// and that the simulated modem answers with.

#include <array>
#include <string_view>

namespace talvoret::protocol {

// A call that did not get through.
inline constexpr std::array<std::string_view, 11> kModemFailureWords = {
    "ERROR",
    "NO DIALTONE",
    "NO ANSWER",
    "MODEM IN USE",
    "DIALING DISABLED",
    "FORBIDDEN NUMBER",
    "LISTED BLACK NUMBER",
    "BLACKLISTED NUMBER",
    "DELAYED CALL",
    "NO CARRIER",
    "BUSY",
};

// The beginnings of the lines that report a call being made.
inline constexpr std::array<std::string_view, 4> kModemReportPrefixes = {"CONNECT", "CARRIER",
                                                                         "PROTOCOL", "COMPRESSION"};

}  // namespace talvoret::protocol
