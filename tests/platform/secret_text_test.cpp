// SPDX-License-Identifier: GPL-3.0-or-later
// A clear secret in memory: never in a core dump, wiped when it goes.

#include "platform/secret_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "support/memory_map.h"

namespace talvoret::platform {
namespace {

using testing::LeftOutOfCoreDumps;

TEST(SecretTextTest, HeldInMemoryThatCoreDumpsLeaveOut) {
  SecretText secret("hunter2");
  EXPECT_EQ(secret, "hunter2");
  EXPECT_TRUE(LeftOutOfCoreDumps(secret.data()));
  // An ordinary string is dumped: the check tells the two apart.
  const std::string plain(64, 'x');
  EXPECT_FALSE(LeftOutOfCoreDumps(plain.data()));

  SecretText copy = secret;
  EXPECT_NE(copy.data(), secret.data());
  EXPECT_TRUE(LeftOutOfCoreDumps(copy.data()));
  copy = std::string(100, 'y');  // longer: new guarded memory
  EXPECT_TRUE(LeftOutOfCoreDumps(copy.data()));
  EXPECT_EQ(copy.size(), 100u);
  EXPECT_EQ(secret, "hunter2");
}

TEST(SecretTextTest, ClearingWipesTheMemory) {
  SecretText secret("hunter2");
  const char* memory = secret.data();
  secret.clear();
  EXPECT_TRUE(secret.empty());
  for (int i = 0; i < 7; ++i) EXPECT_EQ(memory[i], '\0') << i;
  // A shorter value leaves nothing of the longer one behind.
  secret = "longer-secret";
  secret = "ab";
  EXPECT_EQ(std::string(secret.data(), 13), std::string("ab") + std::string(11, '\0'));
}

TEST(SecretTextTest, MovesAndPartsOfItself) {
  SecretText secret("abcdef");
  secret = secret.view().substr(2, 3);
  EXPECT_EQ(secret, "cde");
  SecretText moved = std::move(secret);
  EXPECT_EQ(moved, "cde");
  EXPECT_TRUE(secret.empty());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(SecretText(), "");
}

TEST(SecretTextTest, WipedStringKeepsNothing) {
  std::string line = "a line that held a password";
  const char* memory = line.data();
  const size_t size = line.size();
  WipeString(line);
  EXPECT_TRUE(line.empty());
  for (size_t i = 0; i < size; ++i) EXPECT_EQ(memory[i], '\0') << i;
}

}  // namespace
}  // namespace talvoret::platform
