// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A secret in clear (a password on its way to the login line) kept in
// memory that never reaches a core dump or swap: libsodium's guarded
// allocation (no-dump, locked where allowed, guard pages around it), wiped
// when cleared, replaced or destroyed.

#include <cstddef>
#include <string>
#include <string_view>

namespace talvoret::platform {

class SecretText {
 public:
  SecretText() = default;
  // Implicit, so that a record's password is set like any other field.
  SecretText(std::string_view text);  // NOLINT(google-explicit-constructor)
  SecretText(const char* text) : SecretText(std::string_view(text)) {}
  SecretText(const std::string& text) : SecretText(std::string_view(text)) {}
  SecretText(const SecretText& other) : SecretText(other.view()) {}
  SecretText(SecretText&& other) noexcept;
  SecretText& operator=(const SecretText& other);
  SecretText& operator=(SecretText&& other) noexcept;
  // Text assigned in place: the guarded memory is reused when it is large
  // enough, and what it held before is wiped.
  SecretText& operator=(std::string_view text) {
    Assign(text);
    return *this;
  }
  SecretText& operator=(const char* text) { return *this = std::string_view(text); }
  SecretText& operator=(const std::string& text) { return *this = std::string_view(text); }
  ~SecretText();

  std::string_view view() const { return {data_ == nullptr ? "" : data_, size_}; }
  operator std::string_view() const { return view(); }  // NOLINT
  const char* data() const { return view().data(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Wipes the text; the guarded memory stays for the next value.
  void clear();

  friend bool operator==(const SecretText& a, std::string_view b) { return a.view() == b; }

 private:
  void Assign(std::string_view text);
  void Release();

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Wipes a buffer that held a secret (a line read from the user), up to its
// capacity, before it goes back to the allocator.
void WipeString(std::string& text);

}  // namespace talvoret::platform
