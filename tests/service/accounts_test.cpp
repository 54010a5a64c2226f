// SPDX-License-Identifier: GPL-3.0-or-later
// Accounts fit for others: password hashes beside clear-text passwords, the
// passwd command that writes them, and refusals that slow a guesser down.

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "service/accounts.h"
#include "service/service_harness.h"
#include "service/service_process.h"

namespace talvoret::service::testing {
namespace {

namespace fs = std::filesystem;

// A hash as `passwd` writes it, with the smallest limits: quick to check.
std::string QuickHash(const std::string& password) {
  // sodium_init() gives 0 the first time, 1 when the library is already set up and -1 on failure,
  // so calling this helper from several tests passes.
  EXPECT_GE(sodium_init(), 0);
  char hash[crypto_pwhash_STRBYTES];
  EXPECT_EQ(crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_MIN,
                              crypto_pwhash_MEMLIMIT_MIN),
            0);
  // crypto_pwhash_str() leaves a NUL-terminated string in the array, so the conversion to
  // std::string ends with the hash and takes none of the unused bytes after it.
  return hash;
}

TEST(Accounts, PasswordsMatchInClearOrHashed) {
  const std::string hash = QuickHash("s3cret");
  struct Case {
    std::string field;
    const char* typed;
    bool matches;
  };
  // Clear text must match exactly, case included, and an empty field accepts an empty entry.
  // Typing the stored hash itself must fail, so a hashed field may not be compared as plain text.
  // A field that begins like a hash but cannot be verified matches nothing typed here.
  const Case cases[] = {
      {"s3cret", "s3cret", true},      {"s3cret", "s3cre", false},   {"s3cret", "S3CRET", false},
      {"", "", true},                  {hash, "s3cret", true},       {hash, "wrong", false},
      {hash, hash.c_str(), false},     {"$argon2id$broken", "x", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PasswordMatches(c.field, c.typed), c.matches) << c.field << " / " << c.typed;
  EXPECT_TRUE(IsPasswordHash(hash));
  EXPECT_TRUE(IsPasswordHash(HashPassword("x")));
  EXPECT_FALSE(IsPasswordHash("s3cret"));
}

TEST(Accounts, SettingAPasswordKeepsEveryOtherLine) {
  char tmpl[] = "/tmp/tlvacc.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string path = std::string(tmpl) + "/accounts";
  // Alice's password holds a colon: what follows the second colon of a line is all password, so
  // "old:pw" must be replaced whole, without ":pw" left behind the new hash.
  std::ofstream(path) << "# friends\nMIRVO:alice:old:pw\nMIRVO:bob:pw\n";
  std::string error;
  // With an empty keyword the account is found by its name alone, which works for alice because
  // she has a line. Carol has none, so her keyword is needed to add one; dave has neither a line
  // nor a keyword and is refused.
  ASSERT_TRUE(SetAccountPassword(path, "", "alice", "HASH", &error)) << error;
  ASSERT_TRUE(SetAccountPassword(path, "TLC", "carol", "HASH2", &error)) << error;
  EXPECT_FALSE(SetAccountPassword(path, "", "dave", "HASH3", &error));
  EXPECT_NE(error.find("give its keyword"), std::string::npos);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  // Comparing the whole text also shows that the refused call for dave wrote nothing.
  EXPECT_EQ(text.str(), "# friends\nMIRVO:alice:HASH\nMIRVO:bob:pw\nTLC:carol:HASH2\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  fs::remove_all(tmpl);
}

std::shared_ptr<const Catalogue> SmallCatalogue() {
  GeneratedShape shape;
  shape.folders = 1;
  shape.files = 2;
  return GenerateCatalogue(shape);
}

// Up to the login message; true when the verdict is the acceptance.
void SendLogin(Rig& rig, const char* password) {
  ScriptClient& c = *rig.client;
  c.Send("\x13\x49");
  // A failed ASSERT leaves this helper only; the calling test goes on and then fails in its own
  // checks.
  ASSERT_TRUE(c.WaitFor("\x0c"));
  c.Send("MIRVO*TLV\x13\x41");
  ASSERT_TRUE(c.WaitFor("!TLV1!\r"));
  // Drops the page and the greeting, so that later waits can match only the answer to the login.
  c.received().clear();
  c.Send(c.LoginMessage("MIRVO", "jdupont", password));
}

TEST(HashedAccount, AcceptsItsPasswordOnly) {
  ServiceConfig config = MinitelConfigWith(SmallCatalogue());
  config.accounts = {{"MIRVO", "jdupont", QuickHash("s3cret")}};
  {
    // The block ends this service before the second one starts from the same configuration.
    Rig rig(config);
    ASSERT_TRUE(rig.client->MinitelLogin("MIRVO", "jdupont", "s3cret"));
  }
  Rig rig(config);
  SendLogin(rig, "guess");
  EXPECT_TRUE(rig.client->WaitFor("!TLV-ERR!\rIdentifiant ou mot de passe incorrect\r"));
  EXPECT_EQ(rig.service->log().Text().find("$argon2"), std::string::npos);
}

TEST(FailedLogin, IsRefusedLaterAtEachFailureOfTheCaller) {
  struct Case {
    int earlier;
    int64_t delay;
  };
  // The delay doubles with each earlier failure up to a ceiling: 1 s x 2^0 = 1 s and 1 s x 2^2 = 4
  // s, whereas 2^9 would give 512 s and is held at 32 s.
  for (const Case c : {Case{0, kSecond}, Case{2, 4 * kSecond}, Case{9, 32 * kSecond}}) {
    ServiceConfig config = MinitelConfigWith(SmallCatalogue());
    config.timings.refusalDelayMicros = kSecond;
    config.earlierLoginFailures = c.earlier;
    Rig rig(config);
    SendLogin(rig, "guess");
    // Nothing before the delay, the refusal right after it.
    EXPECT_FALSE(rig.client->WaitFor("!TLV-ERR!", c.delay - kSecond / 10)) << c.earlier;
    EXPECT_TRUE(rig.client->WaitFor("!TLV-ERR!\rIdentifiant ou mot de passe incorrect\r",
                                    kSecond / 5))
        << c.earlier;
    EXPECT_TRUE(rig.service->log().Contains(
        "(failure " + std::to_string(c.earlier + 1) + " from this caller)"));
    // Earlier failures count towards the delay and the logged number, not towards this counter:
    // with 9 earlier ones the log says 10 and the counter 1.
    EXPECT_EQ(rig.service->loginFailures(), 1);
  }
}

TEST_F(ServiceProcess, PasswdWritesAHashThatTheServiceAccepts) {
  if (!fs::exists(ProgramPath())) GTEST_SKIP() << "talvoret-service not built";
  const std::string accounts = dir_ + "/accounts";
  std::ofstream(accounts) << "MIRVO:jdupont:old\n";
  stdinPath = dir_ + "/typed";
  // The password has a space in it and the newline only ends it: the check against "n3w pass"
  // below fails if either is handled otherwise.
  std::ofstream(stdinPath) << "n3w pass\n";
  const std::string said = Start({"passwd", "--accounts", accounts, "jdupont"});
  EXPECT_EQ(Wait(30), 0);
  EXPECT_EQ(said, "Password of jdupont set in " + accounts + " (hashed)");
  std::vector<Account> read;
  std::string error;
  std::ifstream in(accounts);
  ASSERT_TRUE(ParseAccounts(in, &read, &error));
  ASSERT_EQ(read.size(), 1u);
  EXPECT_TRUE(IsPasswordHash(read[0].password));
  EXPECT_TRUE(PasswordMatches(read[0].password, "n3w pass"));
  EXPECT_FALSE(PasswordMatches(read[0].password, "old"));
}

}  // namespace
}  // namespace talvoret::service::testing
