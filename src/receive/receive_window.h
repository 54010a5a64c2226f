// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The 16 numbered frame slots and the window of 8 that slides over them as
// frames are handed on in slot order. The window lives for the whole
// connection: numbering goes on from one transfer to the next.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace talvoret::receive {

inline constexpr int kSlotCount = 16;
inline constexpr int kWindowSize = 8;
inline constexpr int kSlotBufferSize = 2048;

// Slot lengths below 1.
inline constexpr int16_t kSlotAwaited = 0;
inline constexpr int16_t kSlotOutside = -1;  // dispatched, or not yet in the window

// Slot kinds besides the data channels 0-3.
inline constexpr int16_t kControlFrame = -1;
inline constexpr int16_t kIdentificationFrame = -2;

struct FrameSlot {
  int16_t length = kSlotOutside;
  int16_t kind = kControlFrame;
  // Set while a consumer works on the slot's bytes: a nested receive must
  // neither dispatch it again nor refill its buffer.
  bool underDispatch = false;
  uint8_t* buffer = nullptr;  // kSlotBufferSize bytes
};

class FrameWindow {
 public:
  // Slots 0-7 awaited, 8-15 outside, slot 0 next. The buffers are taken the
  // first time and reused by later connections.
  void Open();

  FrameSlot& slot(int s) { return slots_[static_cast<size_t>(s & (kSlotCount - 1))]; }
  const FrameSlot& slot(int s) const { return slots_[static_cast<size_t>(s & (kSlotCount - 1))]; }

  int nextSlot() const { return next_; }
  void setNextSlot(int s) { next_ = s & (kSlotCount - 1); }

  // True while one of the four slots of `group` is still awaited.
  bool GroupAwaiting(int group) const;

  // The slot leaves the window and the slot 8 places on enters it.
  void Release(int s);

 private:
  std::array<FrameSlot, kSlotCount> slots_{};
  std::vector<uint8_t> storage_;
  int next_ = 0;
};

}  // namespace talvoret::receive
