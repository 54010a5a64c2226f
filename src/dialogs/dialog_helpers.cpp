// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/dialog_helpers.h"

#include <limits>

#include "config/list_file.h"

namespace talvoret::dialogs {
namespace {

// Fills, searches and reads dialog controls for the dialog procedures, keeping no state between
// calls. FillListBox loads a list and leaves the selection to SelectListEntry, which compares
// prefixes through the two local functions, while FillPortList is given the index to select. On
// the way back SelectedPort passes the selected text to PortOfEntry and falls back on the caller's
// value.
unsigned char Lower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

// An empty prefix matches any text. Only A to Z are folded, so accented letters must match byte
// for byte.
bool BeginsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (prefix.size() > text.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (Lower(static_cast<unsigned char>(text[i])) != Lower(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

}  // namespace

int SelectListEntry(platform::DialogControls& dialog, int control, std::string_view prefix,
                    int startAfter) {
  int count = dialog.ListCount(control);
  for (int step = 1; step <= count; ++step) {
    // The remainder wraps the search round: with 3 entries, startAfter 0 tries 1, 2, 0 and
    // startAfter -1 tries 0, 1, 2. An empty list never enters the loop, so count is not zero here.
    int index = (startAfter + step + count) % count;
    if (BeginsWithIgnoringCase(dialog.ListText(control, index), prefix)) {
      dialog.ListSelect(control, index);
      return index;
    }
  }
  dialog.ListSelect(control, -1);
  return -1;
}

void FillListBox(platform::DialogControls& dialog, int control,
                 const std::vector<std::string>& names, std::string_view chosenName) {
  dialog.ListReset(control);
  for (const std::string& name : names) dialog.ListAdd(control, name);
  SelectListEntry(dialog, control, chosenName);
}

void FillPortList(platform::DialogControls& dialog, int control,
                  const std::vector<std::string>& names, int selection) {
  dialog.ListReset(control);
  for (const std::string& name : names) dialog.ListAdd(control, name);
  dialog.ListSelect(control, selection);
}

void CheckRadioButton(platform::DialogControls& controls, int first, int last, int check) {
  for (int id = first; id <= last; ++id) controls.SetChecked(id, id == check);
}

void SetControlDisabled(platform::DialogControls& controls, int id, bool disabled) {
  controls.SetEnabled(id, !disabled);
}

std::string TextOf(platform::DialogControls& controls, int id, size_t limit) {
  return config::CutField(controls.GetText(id), limit);
}

std::optional<int64_t> LeadingNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  // A digit must follow the sign directly: "-5" gives -5, "- 5" gives nothing.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
  int64_t value = 0;
  // One more than the largest 32-bit value, so that -2147483648 is accepted; the check after the
  // sign is applied refuses +2147483648. Stopping at this limit also keeps a long run of digits
  // from overflowing value.
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > kLimit) return std::nullopt;
  }
  value = negative ? -value : value;
  if (value > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return value;
}

std::optional<int16_t> PortOfEntry(std::string_view entry) {
  if (entry.size() < 4 || entry.substr(0, 3) != "COM") return std::nullopt;
  int value = 0;
  for (size_t i = 3; i < entry.size(); ++i) {
    // Index 5 is the last one allowed, which means three digits at most: COM12 gives 12, COM1234
    // and "COM3:" give nothing. The largest result, 999, fits int16_t.
    if (entry[i] < '0' || entry[i] > '9' || i > 5) return std::nullopt;
    value = value * 10 + (entry[i] - '0');
  }
  return static_cast<int16_t>(value);
}

int16_t SelectedPort(platform::DialogControls& controls, int id, int16_t previous) {
  int selected = controls.ListSelection(id);
  if (selected < 0) return previous;
  return PortOfEntry(controls.ListText(id, selected)).value_or(previous);
}

void ShowWarning(platform::UserInteraction& ui, std::string_view text) {
  platform::Message message;
  message.text = text;
  message.caption = "Talvoret";
  message.icon = platform::Icon::Exclamation;
  ui.ShowMessage(message);
}

}  // namespace talvoret::dialogs
