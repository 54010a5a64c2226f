// SPDX-License-Identifier: GPL-3.0-or-later
// News messages from the line.
#include <cstdint>
#include <vector>

#include "fuzz_bank_support.h"

// Passes the input as one news message to a seeded bank, whose tree must stay consistent and keep
// entry 3 a file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace talvoret;
  // The length is passed on as 16 bits, so 65536 would arrive as 0.
  if (size > 65535) return 0;
  fuzz::FuzzDirectory dir;
  fuzz::FuzzBank f(dir.path());
  fuzz::Seed(f.bank);
  std::vector<uint8_t> message(data, data + size);
  f.bank.OnNews(message.data(), static_cast<uint16_t>(message.size()));
  fuzz::CheckTree(f.bank);
  if ((f.bank.FindEntry(3)->kind & bank::KindFile) == 0) std::abort();
  return 0;
}
