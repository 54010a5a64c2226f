// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/secret_store.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "config_fixture.h"

namespace talvoret::platform {
namespace {

using testing::ModeOf;
using testing::ReadText;
using testing::TempDir;
using testing::WriteText;

// Checks that a secret turned into its stored form by one store can be opened again with the same
// key file, and that it fails cleanly otherwise. The key file is made by the first Protect, not by
// the constructor or by Open, so the tests that need a key protect something first. Failures are
// reported by a false result, an emptied output and an error text.
class SecretStoreTest : public ::testing::Test {
 protected:
  std::string KeyPath() const { return home / "share/talvoret/secret.key"; }
  std::string Protect(const SecretStore& store, const std::string& secret) {
    std::string stored;
    std::string error;
    // A check that does not stop the test, because GoogleTest's stopping assertions cannot be used
    // in a function that returns a value.
    EXPECT_TRUE(store.Protect(secret, &stored, &error)) << error;
    // An error text must not repeat the secret. An empty secret would be found at position 0 of
    // any text, so a byte not expected there is searched for instead.
    EXPECT_EQ(error.find(secret.empty() ? std::string("\x01") : secret), std::string::npos);
    return stored;
  }
  TempDir home;
};

TEST_F(SecretStoreTest, FirstUseMakesAKeyForTheUserAlone) {
  SecretStore store(KeyPath());
  EXPECT_FALSE(testing::FileExists(KeyPath()));
  Protect(store, "pw");
  EXPECT_EQ(ModeOf(KeyPath()), 0600u);
  EXPECT_EQ(ModeOf(home / "share/talvoret"), 0700u);
  EXPECT_EQ(testing::DirectoryNames(home / "share/talvoret"),
            std::vector<std::string>{"secret.key"});
}

TEST_F(SecretStoreTest, RoundTripsEverySecretLength) {
  SecretStore store(KeyPath());
  std::optional<size_t> length;
  for (size_t n = 0; n <= SecretStore::kMaxSecret; ++n) {
    std::string secret(n, static_cast<char>('a' + n % 26));
    std::string stored = Protect(store, secret);
    // One shape whatever the length: it gives nothing away, and it can never
    // be taken for a clear password, "-" or an empty line.
    if (!length) length = stored.size();
    EXPECT_EQ(stored.size(), *length);
    EXPECT_TRUE(SecretStore::LooksProtected(stored));
    EXPECT_EQ(stored.find('\n'), std::string::npos);
    // One or two letters can turn up in the stored form by chance, so shorter secrets are not
    // searched for.
    if (n >= 3) {
      EXPECT_EQ(stored.find(secret), std::string::npos);
    }
    platform::SecretText back;
    std::string error;
    ASSERT_TRUE(store.Open(stored, &back, &error)) << error;
    EXPECT_EQ(back, secret);
  }
  EXPECT_GT(*length, SecretStore::kMaxSecret);
}

TEST_F(SecretStoreTest, SameSecretNeverStoredTheSameWay) {
  SecretStore store(KeyPath());
  // Equal stored forms would tell a reader of the file that two secrets are the same.
  EXPECT_NE(Protect(store, "same"), Protect(store, "same"));
}

TEST_F(SecretStoreTest, TooLongSecretRefused) {
  SecretStore store(KeyPath());
  // Filled beforehand, so that the check below shows the refusal empties the output.
  std::string stored = "x";
  std::string error;
  EXPECT_FALSE(store.Protect(std::string(40, 'p'), &stored, &error));
  EXPECT_TRUE(stored.empty());
}

TEST_F(SecretStoreTest, SecondStoreSharesTheKey) {
  SecretStore first(KeyPath());
  std::string stored = Protect(first, "shared");
  std::string key = ReadText(KeyPath());
  SecretStore second(KeyPath());
  Protect(second, "other");
  EXPECT_EQ(ReadText(KeyPath()), key);
  platform::SecretText back;
  std::string error;
  EXPECT_TRUE(second.Open(stored, &back, &error));
  EXPECT_EQ(back, "shared");
}

TEST_F(SecretStoreTest, AlteredFormDoesNotOpen) {
  SecretStore store(KeyPath());
  std::string stored = Protect(store, "m0tdepasse");
  for (size_t at : {SecretStore::kPrefix.size(), stored.size() / 2, stored.size() - 3}) {
    std::string altered = stored;
    // An A becomes B and anything else becomes A, so the character does change at each of the
    // three places.
    altered[at] = altered[at] == 'A' ? 'B' : 'A';
    platform::SecretText back = "garbage";
    std::string error;
    EXPECT_FALSE(store.Open(altered, &back, &error)) << at;
    EXPECT_TRUE(back.empty());
  }
  platform::SecretText back;
  std::string error;
  EXPECT_FALSE(store.Open(stored.substr(0, stored.size() - 4), &back, &error));
  EXPECT_FALSE(store.Open("plain", &back, &error));
}

TEST_F(SecretStoreTest, KeyOthersCanReadIsRefusedNotReplaced) {
  SecretStore store(KeyPath());
  std::string stored = Protect(store, "m0tdepasse");
  ASSERT_EQ(::chmod(KeyPath().c_str(), 0644), 0);
  platform::SecretText back;
  std::string again;
  std::string error;
  EXPECT_FALSE(store.Open(stored, &back, &error));
  EXPECT_FALSE(store.Protect("new", &again, &error));
  EXPECT_NE(error.find(KeyPath()), std::string::npos);
}

TEST_F(SecretStoreTest, DamagedKeyIsNeverOverwritten) {
  SecretStore store(KeyPath());
  Protect(store, "m0tdepasse");
  // A new key in place of the damaged one would make the forms protected with the old key
  // impossible to open for good.
  WriteText(KeyPath(), "short");
  std::string stored;
  std::string error;
  EXPECT_FALSE(store.Protect("new", &stored, &error));
  EXPECT_EQ(ReadText(KeyPath()), "short");
}

TEST_F(SecretStoreTest, MissingKeyIsNotMadeForReading) {
  // The stored form comes from a store with its own key, so it is well formed while the key of the
  // store under test does not exist yet.
  SecretStore maker(home / "other.key");
  std::string stored = Protect(maker, "m0tdepasse");
  SecretStore store(KeyPath());
  platform::SecretText back;
  std::string error;
  EXPECT_FALSE(store.Open(stored, &back, &error));
  EXPECT_FALSE(testing::FileExists(KeyPath()));
}

TEST(SecretKeyPathTest, LivesInTheUsersDataDirectory) {
  platform::Environment environment;
  environment.dataHome = "/data/ann";
  EXPECT_EQ(DefaultSecretKeyPath(environment), "/data/ann/talvoret/secret.key");
  // Without a home nothing gives a place.
  EXPECT_EQ(DefaultSecretKeyPath(platform::Environment{}), "");
}

}  // namespace
}  // namespace talvoret::platform
