// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Protects the passwords kept in the service directory with a secret key of
// the user's own (libsodium secretbox). The key is made on first use and kept
// in a file that only the user can read; losing it makes the stored
// passwords unreadable, never readable by someone else.

#include <string>
#include <string_view>

#include "platform/environment.h"
#include "platform/secret_text.h"

namespace talvoret::platform {

// talvoret/secret.key in the user's data directory ($XDG_DATA_HOME, or
// ~/.local/share); empty when the home directory is unknown.
std::string DefaultSecretKeyPath(const Environment& environment);

class SecretStore {
 public:
  // Every protected form begins with this; base64 never contains '$'.
  static constexpr std::string_view kPrefix = "$talvoret-pw1$";
  // Longest secret that can be protected (the password field).
  static constexpr size_t kMaxSecret = 39;

  explicit SecretStore(std::string keyPath);

  // A line of this shape is a protected form and never a clear password: a
  // clear password holds at most kMaxSecret characters, a protected form is
  // always longer.
  static bool LooksProtected(std::string_view line);

  // The protected form of `secret` (at most kMaxSecret bytes; longer is
  // refused), creating the key if there is none yet. False when that fails,
  // with the reason in `error` (never the secret).
  bool Protect(std::string_view secret, std::string* stored, std::string* error) const;

  // The secret back from its protected form. False when the form is damaged,
  // the key is missing or is not the one that protected it; `secret` is then
  // empty.
  bool Open(std::string_view stored, SecretText* secret, std::string* error) const;

  const std::string& keyPath() const { return keyPath_; }

 private:
  std::string keyPath_;
  bool ready_ = false;
};

}  // namespace talvoret::platform
