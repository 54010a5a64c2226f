// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Texts of the call as the service logs and compares them.

#include <string>
#include <string_view>

namespace talvoret::service {

// Printable characters as they are, the others as <XX>.
std::string Printable(std::string_view text);
// Equal but for the case of ASCII letters.
bool EqualNoCase(std::string_view a, std::string_view b);

}  // namespace talvoret::service
