// SPDX-License-Identifier: GPL-3.0-or-later
// Text from outside through the code-page conversion and the terminal
// escaping: the results are always valid UTF-8, the terminal form holds no
// control character but tab (and line ends when kept), a second pass
// changes nothing, and JSON output of the result never throws.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "fuzz_temp_dir.h"
#include "platform/display_text.h"

namespace {

using namespace talvoret;
using fuzz::Check;

void CheckTerminalSafe(const std::string& text, platform::LineEnds lineEnds) {
  Check(platform::IsValidUtf8(text));
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const bool lineEnd = byte == '\r' || byte == '\n';
    if (byte < 0x20 || byte == 0x7F) {
      Check(byte == '\t' || (lineEnd && lineEnds == platform::LineEnds::Keep));
    }
    // U+0080-U+009F are C2 80 to C2 9F.
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      Check(next < 0x80 || next > 0x9F);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string utf8 = platform::OemToUtf8(input);
  Check(platform::IsValidUtf8(utf8));
  const std::string local = platform::LocalTextToUtf8(input);
  Check(platform::IsValidUtf8(local));
  if (platform::IsValidUtf8(input)) Check(local == input);
  const std::string repaired = platform::ValidUtf8(input);
  Check(platform::IsValidUtf8(repaired));
  Check(platform::ValidUtf8(repaired) == repaired);

  for (platform::LineEnds ends : {platform::LineEnds::Escape, platform::LineEnds::Keep}) {
    const std::string shown = platform::ForTerminal(input, ends);
    CheckTerminalSafe(shown, ends);
    Check(platform::ForTerminal(shown, ends) == shown);
    CheckTerminalSafe(platform::ServiceTextForTerminal(input, ends), ends);
  }
  (void)nlohmann::json{{"name", utf8}, {"local", local}}.dump();
  return 0;
}
