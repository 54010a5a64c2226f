// SPDX-License-Identifier: GPL-3.0-or-later
// The file digest answer from outside: the input is an answer's body, closed
// with its true check digest so that the reading gets past the check. An
// answer read has a block size and one digest per block of its size, and
// writes back into bytes that read as the same answer.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_temp_dir.h"
#include "platform/content_hash.h"
#include "protocol/file_digest.h"

using namespace talvoret;
using fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  const protocol::BlockDigest check =
      protocol::ShortDigest(platform::ContentHash::Of(data, size));
  bytes.append(reinterpret_cast<const char*>(check.data()), check.size());
  const auto answer =
      protocol::DecodeDigestAnswer(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  if (!answer) return 0;
  Check(answer->blockSize > 0);
  Check(answer->blocks.size() ==
        (static_cast<uint64_t>(answer->size) + answer->blockSize - 1) / answer->blockSize);
  const std::string again = protocol::EncodeDigestAnswer(*answer);
  const auto back =
      protocol::DecodeDigestAnswer(reinterpret_cast<const uint8_t*>(again.data()), again.size());
  Check(back.has_value() && *back == *answer);
  return 0;
}
