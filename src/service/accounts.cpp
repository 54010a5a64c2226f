// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/accounts.h"

#include <sodium.h>

#include <fstream>
#include <sstream>

#include "platform/files.h"
#include "service/text.h"

namespace talvoret::service {
namespace {

// Turns account lines into Account records, makes and checks password fields, and rewrites the
// field of one account. The parser and the rewriter cut lines with the same splitter, so they
// agree on what an account line is. Whether a field is a hash is told from its prefix alone: a
// hash is verified by libsodium, other text is compared as it stands.
struct AccountLine {
  std::string keyword, account, password;
};

// Splits "KEYWORD:account:password"; false when the line has not two colons.
bool SplitAccountLine(const std::string& line, AccountLine* out) {
  const size_t a = line.find(':');
  // A missing first colon passes npos on instead of searching from npos + 1. Later colons stay in
  // the password: "A:b:c:d" gives "c:d".
  const size_t b = a == std::string::npos ? a : line.find(':', a + 1);
  if (b == std::string::npos) return false;
  *out = {line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)};
  return true;
}

// sodium_init returns 1 when it has already run, so calling this before each use does no harm.
bool SodiumReady() { return sodium_init() >= 0; }

}  // namespace

bool ParseAccounts(std::istream& in, std::vector<Account>* accounts, std::string* error) {
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Empty and comment lines count too, so the number in the error is that of the file.
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    AccountLine parts;
    if (!SplitAccountLine(line, &parts)) {
      *error = "account line " + std::to_string(number) + ": expected KEYWORD:account:password";
      return false;
    }
    accounts->push_back({parts.keyword, parts.account, parts.password});
  }
  return true;
}

bool IsPasswordHash(std::string_view field) {
  return field.rfind("$argon2id$", 0) == 0 || field.rfind("$argon2i$", 0) == 0;
}

bool PasswordMatches(std::string_view field, std::string_view password) {
  if (IsPasswordHash(field)) {
    // STRBYTES includes the final zero, which the cleared array supplies after the copied field.
    if (!SodiumReady() || field.size() >= crypto_pwhash_STRBYTES) return false;
    char hash[crypto_pwhash_STRBYTES] = {};
    field.copy(hash, field.size());
    return crypto_pwhash_str_verify(hash, password.data(), password.size()) == 0;
  }
  // The sizes come first because sodium_memcmp reads field.size() bytes from both sides.
  return field.size() == password.size() &&
         sodium_memcmp(field.data(), password.data(), field.size()) == 0;
}

std::string HashPassword(std::string_view password) {
  if (!SodiumReady()) return "";
  char hash[crypto_pwhash_STRBYTES];
  // The salt is drawn anew each time: hashing one password twice gives two different fields.
  if (crypto_pwhash_str(hash, password.data(), password.size(),
                        crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    return "";
  return hash;
}

bool SetAccountPassword(const std::string& path, const std::string& keyword,
                        const std::string& account, const std::string& field,
                        std::string* error) {
  std::string text;
  {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened counts as empty, and a given keyword then starts it.
    if (in) {
      std::stringstream all;
      all << in.rdbuf();
      text = all.str();
    }
  }
  std::istringstream in(text);
  std::string out;
  std::string line;
  bool found = false;
  while (std::getline(in, line)) {
    std::string bare = line;
    if (!bare.empty() && bare.back() == '\r') bare.pop_back();
    AccountLine parts;
    // With no keyword, the first line of that account is taken.
    if (!found && !bare.empty() && bare[0] != '#' && SplitAccountLine(bare, &parts) &&
        parts.account == account && (keyword.empty() || EqualNoCase(parts.keyword, keyword))) {
      // The keyword keeps the spelling it has in the file.
      line = parts.keyword + ":" + account + ":" + field;
      found = true;
    }
    out += line + "\n";
  }
  if (!found) {
    if (keyword.empty()) {
      *error = "no account " + account + " in " + path + ": give its keyword with --keyword";
      return false;
    }
    out += keyword + ":" + account + ":" + field + "\n";
  }
  platform::ReplaceOptions options;
  options.newFileMode = 0600;
  options.forceMode = true;
  int failure = 0;
  if (!platform::ReplaceFile(path, out, options, &failure)) {
    *error = "cannot write " + platform::DescribeFileError(path, failure);
    return false;
  }
  return true;
}

}  // namespace talvoret::service
