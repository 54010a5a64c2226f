// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/content_hash.h"

#include <sodium.h>

#include <cstdlib>

namespace talvoret::platform {

// Defined here to keep sodium.h out of the header.
struct ContentHash::State {
  crypto_generichash_state hash;
};

ContentHash::ContentHash() : state_(std::make_unique<State>()) {
  // Idempotent; fails only when the library cannot start at all.
  if (sodium_init() < 0) std::abort();
  crypto_generichash_init(&state_->hash, nullptr, 0, kBytes);
}

// Has to stand where State is complete: unique_ptr cannot delete an incomplete type.
ContentHash::~ContentHash() = default;

void ContentHash::Update(const uint8_t* bytes, size_t length) {
  // The check lets an empty piece come with a null pointer.
  if (length > 0) crypto_generichash_update(&state_->hash, bytes, length);
}

ContentHash::Digest ContentHash::Finish() {
  Digest digest{};
  crypto_generichash_final(&state_->hash, digest.data(), digest.size());
  // A finalised state takes no more input, so it is initialised again, without a key and with the
  // same output length.
  crypto_generichash_init(&state_->hash, nullptr, 0, kBytes);
  return digest;
}

ContentHash::Digest ContentHash::Of(const uint8_t* bytes, size_t length) {
  ContentHash hash;
  hash.Update(bytes, length);
  return hash.Finish();
}

}  // namespace talvoret::platform
