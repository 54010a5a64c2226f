// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// BLAKE2b (libsodium's generic hash) over bytes given piece by piece: the
// digests of the file verification.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace talvoret::platform {

class ContentHash {
 public:
  static constexpr size_t kBytes = 16;  // the shortest output the library offers
  using Digest = std::array<uint8_t, kBytes>;

  ContentHash();
  ~ContentHash();
  ContentHash(const ContentHash&) = delete;
  ContentHash& operator=(const ContentHash&) = delete;

  void Update(const uint8_t* bytes, size_t length);
  // The digest of everything given since construction or the last Finish;
  // the hash then starts again empty.
  Digest Finish();

  static Digest Of(const uint8_t* bytes, size_t length);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace talvoret::platform
