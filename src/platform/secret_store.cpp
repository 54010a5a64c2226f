// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/secret_store.h"

#include <errno.h>
#include <fcntl.h>
#include <sodium.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "platform/system_errors.h"

namespace talvoret::platform {

namespace {

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

// The secret is padded to a fixed size so that the stored form does not give
// its length away: one length byte, then the secret, then zeros.
constexpr size_t kPlainSize = 1 + SecretStore::kMaxSecret;
// 24 bytes of nonce, 16 of authentication tag and 40 of padded text make 80. That is 108 base64
// characters, so every protected form is 122 characters long with its 14-character prefix.
constexpr size_t kBoxSize = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + kPlainSize;
constexpr int kBase64Variant = sodium_base64_VARIANT_ORIGINAL;

// Clears a buffer on every way out of a scope. It does not own the memory, so declare it after the
// buffer: it is then destroyed first, while the buffer still exists.
class Wiped {
 public:
  Wiped(void* data, size_t size) : data_(data), size_(size) {}
  ~Wiped() { sodium_memzero(data_, size_); }
  Wiped(const Wiped&) = delete;
  Wiped& operator=(const Wiped&) = delete;

 private:
  void* data_;
  size_t size_;
};

// A read may return fewer bytes than asked, hence the loop. End of file before size bytes counts
// as a failure.
bool ReadAll(int fd, unsigned char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Missing and Bad are kept apart because Protect makes a new key only for Missing. Replacing a key
// that is merely unreadable would lose every secret stored under it.
enum class KeyRead { Ok, Missing, Bad };

KeyRead ReadKey(const std::string& path, Key* key, std::string* error) {
  int fd = OpenRegularFile(path, O_RDONLY | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) {
      *error = "pas de fichier de clé " + path;
      return KeyRead::Missing;
    }
    *error = "fichier de clé " + path + ": " + ErrorText(errno);
    return KeyRead::Bad;
  }
  struct stat st {};
  KeyRead result = KeyRead::Ok;
  // The checks use the open descriptor, not the path, so they apply to the very file that is read.
  // Mode 0600 passes; 0640 fails, since 0640 & 077 is 040.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = "le fichier de clé " + path + " n'est pas un fichier ordinaire";
    result = KeyRead::Bad;
  } else if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    // A key others could read or replace protects nothing.
    *error = "le fichier de clé " + path + " doit appartenir à l'utilisateur et n'être lisible que par lui";
    result = KeyRead::Bad;
  } else if (st.st_size != static_cast<off_t>(key->size()) ||
             !ReadAll(fd, key->data(), key->size())) {
    *error = "le fichier de clé " + path + " est endommagé";
    result = KeyRead::Bad;
  }
  ::close(fd);
  // A read that failed halfway may have left part of a key here.
  if (result != KeyRead::Ok) sodium_memzero(key->data(), key->size());
  return result;
}

// Makes the parents first by calling itself on the part before the last slash. For /a/b/c with
// only /a present, it makes /a/b, then /a/b/c. An empty name means the current directory.
bool MakeDirectories(const std::string& dir, std::string* error) {
  if (dir.empty()) return true;
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    *error = dir + ": " + SystemErrorText(ENOTDIR);
    return false;
  }
  size_t slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !MakeDirectories(dir.substr(0, slash), error))
    return false;
  // EEXIST is accepted because another process may have made the directory since the stat above.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = "création de " + dir + ": " + SystemErrorText(errno);
    return false;
  }
  return true;
}

// Writes a new key beside its final name and links it in place, so that two
// programs starting at once end up sharing whichever key was linked first.
bool CreateKey(const std::string& path, Key* key, std::string* error) {
  size_t slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash);
  if (!MakeDirectories(dir, error)) return false;
  // The temporary name is in the same directory because a hard link cannot cross file systems.
  std::string temp = path + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    *error = "création du fichier de clé " + path + ": " + SystemErrorText(errno);
    return false;
  }
  crypto_secretbox_keygen(key->data());
  // The data is synced before the link, so the final name never refers to a key that is still
  // being written.
  bool written =
      ::fchmod(fd, 0600) == 0 && WriteAll(fd, key->data(), key->size()) && ::fsync(fd) == 0;
  // close comes first in the expression so that it runs even when writing failed.
  written = (::close(fd) == 0) && written;
  if (!written) {
    *error = "écriture du fichier de clé " + path + " impossible";
    ::unlink(temp.c_str());
    sodium_memzero(key->data(), key->size());
    return false;
  }
  // Unlike rename, link fails with EEXIST instead of replacing a key that is already there.
  int linked = ::link(temp.c_str(), path.c_str());
  // Saved now because the unlink may change errno.
  int linkErrno = errno;
  ::unlink(temp.c_str());
  if (linked == 0) return true;
  sodium_memzero(key->data(), key->size());
  // Another program linked its key first: this one is dropped and the other is read, which is
  // complete because it was linked only after being written.
  if (linkErrno == EEXIST) return ReadKey(path, key, error) == KeyRead::Ok;
  *error = "création du fichier de clé " + path + ": " + SystemErrorText(linkErrno);
  return false;
}

}  // namespace

std::string DefaultSecretKeyPath(const Environment& environment) {
  if (environment.dataHome.empty()) return {};
  return environment.dataHome + "/talvoret/secret.key";
}

SecretStore::SecretStore(std::string keyPath) : keyPath_(std::move(keyPath)) {
  // Idempotent; it picks the implementations and seeds the random generator.
  ready_ = sodium_init() >= 0;
}

// Looks at length and prefix only; Open finds out whether the rest decodes.
bool SecretStore::LooksProtected(std::string_view line) {
  return line.size() > kMaxSecret && line.substr(0, kPrefix.size()) == kPrefix;
}

bool SecretStore::Protect(std::string_view secret, std::string* stored, std::string* error) const {
  stored->clear();
  if (!ready_) {
    *error = "cryptography library unavailable";
    return false;
  }
  if (secret.size() > kMaxSecret) {
    *error = "secret too long";
    return false;
  }
  if (keyPath_.empty()) {
    *error = "no place for the key file";
    return false;
  }
  Key key{};
  Wiped wipeKey(key.data(), key.size());
  // Only a missing key file leads to a new key; any other problem stops here and leaves stored
  // empty.
  KeyRead read = ReadKey(keyPath_, &key, error);
  if (read == KeyRead::Bad) return false;
  if (read == KeyRead::Missing && !CreateKey(keyPath_, &key, error)) return false;

  std::array<unsigned char, kPlainSize> plain{};
  Wiped wipePlain(plain.data(), plain.size());
  // The length fits in one byte because it is at most 39. For "abc" the buffer holds 3, the three
  // letters and 36 zeros from the initialisation.
  plain[0] = static_cast<unsigned char>(secret.size());
  std::memcpy(plain.data() + 1, secret.data(), secret.size());

  std::array<unsigned char, kBoxSize> box{};
  unsigned char* nonce = box.data();
  // A nonce must not repeat under one key. It is drawn anew each time and stored in front of the
  // box, because Open needs it; the same secret therefore gives a different form each time.
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  if (crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES, plain.data(), plain.size(),
                            nonce, key.data()) != 0) {
    *error = "encryption failed";
    return false;
  }
  // The encoded length includes the terminating NUL, which the append below relies on.
  std::vector<char> text(sodium_base64_ENCODED_LEN(kBoxSize, kBase64Variant));
  sodium_bin2base64(text.data(), text.size(), box.data(), box.size(), kBase64Variant);
  stored->assign(kPrefix);
  stored->append(text.data());
  error->clear();
  return true;
}

bool SecretStore::Open(std::string_view stored, SecretText* secret, std::string* error) const {
  secret->clear();
  if (!ready_) {
    *error = "cryptography library unavailable";
    return false;
  }
  if (!LooksProtected(stored)) {
    *error = "pas une forme protégée";
    return false;
  }
  std::string_view text = stored.substr(kPrefix.size());
  std::array<unsigned char, kBoxSize> box{};
  size_t length = 0;
  const char* end = nullptr;
  // The whole text has to decode, with nothing left over, to exactly 80 bytes; a shortened or
  // extended form stops here.
  if (sodium_base642bin(box.data(), box.size(), text.data(), text.size(), nullptr, &length, &end,
                        kBase64Variant) != 0 ||
      end != text.data() + text.size() || length != kBoxSize) {
    *error = "forme protégée endommagée";
    return false;
  }
  if (keyPath_.empty()) {
    *error = "no place for the key file";
    return false;
  }
  Key key{};
  Wiped wipeKey(key.data(), key.size());
  // A missing key is an error here, not a reason to make one: a new key could not open an existing
  // form.
  if (ReadKey(keyPath_, &key, error) != KeyRead::Ok) return false;

  std::array<unsigned char, kPlainSize> plain{};
  Wiped wipePlain(plain.data(), plain.size());
  if (crypto_secretbox_open_easy(plain.data(), box.data() + crypto_secretbox_NONCEBYTES,
                                 kBoxSize - crypto_secretbox_NONCEBYTES, box.data(),
                                 key.data()) != 0) {
    *error = "protégé par une autre clé";
    return false;
  }
  // Keeps the view below inside the 40-byte buffer: one length byte and at most 39 of text.
  if (plain[0] > kMaxSecret) {
    *error = "forme protégée endommagée";
    return false;
  }
  *secret = std::string_view(reinterpret_cast<const char*>(plain.data() + 1), plain[0]);
  error->clear();
  return true;
}

}  // namespace talvoret::platform
