// SPDX-License-Identifier: GPL-3.0-or-later
// A file on disk against a digest answer: how far it is the service's, and
// whether it is the service's file whole.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "download/file_verification.h"

namespace talvoret::download {
namespace {

// Compares files on disk with digest answers computed in memory from the same pseudo-random
// content. Each case writes its local bytes to one scratch path, then passes that path, a length
// and an answer to CompareWithDigests. The expected result has two parts: how many leading bytes
// match, and whether the file is the whole one. With 65536-byte blocks, 150000 bytes make two
// blocks of 131072 bytes together and a last part of 18928.
constexpr size_t kSize = 150'000;  // two whole blocks and a part

// The fixed seed gives the same bytes on every call, so a failing case can be repeated.
std::string Content() {
  std::mt19937_64 rng(30);
  std::string out(kSize, '\0');
  for (char& c : out) c = static_cast<char>(rng());
  return out;
}

protocol::DigestAnswer AnswerFor(const std::string& content, uint32_t prefix = 0) {
  protocol::ContentDigester digester(protocol::kMinDigestBlockSize, prefix);
  digester.Update(reinterpret_cast<const uint8_t*>(content.data()), content.size());
  return digester.Finish(7);
}

TEST(CompareWithDigests, TellsHowFarTheFileIsTheServicesAndWhetherItIsWhole) {
  const std::string content = Content();
  const protocol::DigestAnswer answer = AnswerFor(content);
  // Only the digest of the whole file is spoiled here. The block digests still agree, so the
  // expected count stays at 150000 while whole turns false.
  protocol::DigestAnswer wrongWhole = answer;
  wrongWhole.whole[0] ^= 1;
  std::string damaged = content;
  // Byte 70000 lies in block 1 (65536 to 131071), so only the 65536 bytes of block 0 still match.
  damaged[70'000] ^= 0x10;
  struct Case {
    const char* what;
    std::string local;
    int64_t length;
    protocol::DigestAnswer answer;
    int64_t matching;
    bool whole;
  };
  const Case cases[] = {
      {"the service's file", content, -1, answer, kSize, true},
      {"a byte changed in the second block", damaged, -1, answer, 65536, false},
      {"every block right, the whole digest not", content, -1, wrongWhole, kSize, false},
      {"a prefix of whole blocks", content.substr(0, 131072), 131072, answer, 131072, false},
      {"the first bytes of the service's file", content, 100'000, AnswerFor(content, 100'000),
       100'000, false},
      {"longer than the service's", content + "xyz", -1, answer, 131072, false},
  };
  // The process id keeps test processes running at the same time from writing over each other's
  // file.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("talvoret-verify-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "FILE.BIN").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(c.local.data(), static_cast<std::streamsize>(c.local.size()));
    }
    const std::optional<LocalMatch> match = CompareWithDigests(path, c.length, c.answer);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->matching, c.matching);
    EXPECT_EQ(match->whole, c.whole);
  }
  // A missing file gives no match object at all, which differs from a match of 0 bytes.
  EXPECT_FALSE(CompareWithDigests((dir / "NONE.BIN").string(), -1, answer));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace talvoret::download
