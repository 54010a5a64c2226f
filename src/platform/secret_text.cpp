// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/secret_text.h"

#include <sodium.h>

#include <cstring>
#include <new>
#include <utility>

namespace talvoret::platform {

// Keeps a text in one libsodium allocation that data_, size_ and capacity_ describe together.
// Copies and new texts go through Assign, moves hand the allocation over and leave the source
// empty, and Release resets all three fields, so calling it again does nothing.
SecretText::SecretText(std::string_view text) { Assign(text); }

SecretText::SecretText(SecretText&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

SecretText& SecretText::operator=(const SecretText& other) {
  if (this != &other) Assign(other.view());
  return *this;
}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

SecretText::~SecretText() { Release(); }

void SecretText::clear() {
  if (data_ != nullptr) sodium_memzero(data_, capacity_);
  size_ = 0;
}

void SecretText::Assign(std::string_view text) {
  if (text.empty()) {
    clear();
    return;
  }
  // Wiping first would destroy the source. With "abcdef" held, assigning its part "cde" moves
  // three bytes to the front and clears the rest; memmove allows the overlap.
  if (data_ != nullptr && text.data() >= data_ && text.data() < data_ + capacity_) {
    // A part of itself.
    std::memmove(data_, text.data(), text.size());
    sodium_memzero(data_ + text.size(), capacity_ - text.size());
    size_ = text.size();
    return;
  }
  if (text.size() > capacity_ || data_ == nullptr) {
    // sodium_init is idempotent and picks the page size the allocator uses.
    if (sodium_init() < 0) throw std::bad_alloc();
    // Allocated before the old block is released, so a failure throws with the old text intact.
    auto* fresh = static_cast<char*>(sodium_malloc(text.size()));
    if (fresh == nullptr) throw std::bad_alloc();
    Release();
    data_ = fresh;
    capacity_ = text.size();
  } else {
    sodium_memzero(data_, capacity_);
  }
  std::memcpy(data_, text.data(), text.size());
  size_ = text.size();
}

void SecretText::Release() {
  // sodium_free wipes before it unmaps.
  if (data_ != nullptr) sodium_free(data_);
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

void WipeString(std::string& text) {
  // Bytes of an earlier, longer value may remain beyond the current size.
  if (text.capacity() > 0) sodium_memzero(text.data(), text.capacity());
  text.clear();
}

}  // namespace talvoret::platform
