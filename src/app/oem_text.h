#pragma once
// Descriptions come in the terminal's OEM code page; they become UTF-8 for
// display only.

#include <string>
#include <string_view>

namespace talvoret::app {

// Code page 850 to UTF-8; a byte iconv cannot convert becomes U+FFFD.
std::string OemToUtf8(std::string_view oem);

}  // namespace talvoret::app
