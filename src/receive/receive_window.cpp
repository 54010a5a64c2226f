// SPDX-License-Identifier: GPL-3.0-or-later
#include "receive/receive_window.h"

namespace talvoret::receive {

void FrameWindow::Open() {
  if (storage_.empty()) {
    storage_.assign(static_cast<size_t>(kSlotCount) * kSlotBufferSize, 0);
    for (int s = 0; s < kSlotCount; ++s)
      slots_[static_cast<size_t>(s)].buffer =
          storage_.data() + static_cast<size_t>(s) * kSlotBufferSize;
  }
  for (int s = 0; s < kSlotCount; ++s) {
    FrameSlot& each = slots_[static_cast<size_t>(s)];
    each.length = s < kWindowSize ? kSlotAwaited : kSlotOutside;
    each.kind = kControlFrame;
    each.underDispatch = false;
  }
  next_ = 0;
}

bool FrameWindow::GroupAwaiting(int group) const {
  const int first = (group & 3) * 4;
  for (int s = first; s < first + 4; ++s)
    if (slot(s).length == kSlotAwaited) return true;
  return false;
}

void FrameWindow::Release(int s) {
  slot(s).length = kSlotOutside;
  // Only a slot outside the window can enter it; anything else would lose
  // a frame still waiting for dispatch.
  FrameSlot& entering = slot(s + kWindowSize);
  if (entering.length == kSlotOutside && !entering.underDispatch) entering.length = kSlotAwaited;
}

}  // namespace talvoret::receive
