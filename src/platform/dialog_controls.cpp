// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dialog_controls.h"

namespace talvoret::platform {

void MemoryControls::ListInsert(int id, int index, std::string_view text) {
  auto& items = controls_[id].items;
  // An index out of range appends: with 3 items, both -1 and 7 become 3.
  if (index < 0 || index > static_cast<int>(items.size())) index = static_cast<int>(items.size());
  items.insert(items.begin() + index, std::string(text));
}

void MemoryControls::ListDelete(int id, int index) {
  auto& control = controls_[id];
  if (index < 0 || index >= static_cast<int>(control.items.size())) return;
  control.items.erase(control.items.begin() + index);
  // Keeps the selection from pointing past the end: with 3 items and the last selected (2), a
  // deletion leaves 2 items and the selection becomes -1.
  if (control.selection >= static_cast<int>(control.items.size())) control.selection = -1;
}

std::string MemoryControls::ListText(int id, int index) {
  const auto& items = controls_[id].items;
  if (index < 0 || index >= static_cast<int>(items.size())) return {};
  return items[index];
}

void MemoryControls::ListSelect(int id, int index) {
  auto& control = controls_[id];
  // An index that names no item clears the selection.
  control.selection = (index >= 0 && index < static_cast<int>(control.items.size())) ? index : -1;
}

}  // namespace talvoret::platform
