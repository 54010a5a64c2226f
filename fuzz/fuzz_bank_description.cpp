// SPDX-License-Identifier: GPL-3.0-or-later
// Description chunks from the line: the first byte splits the input in two.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_bank_support.h"

// Feeds description text in two chunks to one seeded entry, first with no target set and then with
// entry 3 as target, and aborts if the stored text holds a NUL or outgrows its bound.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace talvoret;
  // At 65536 bytes the second chunk is at most 65535, so the uint16_t casts lose nothing.
  if (size == 0 || size > 65536) return 0;
  fuzz::FuzzDirectory dir;
  fuzz::FuzzBank f(dir.path());
  fuzz::Seed(f.bank);
  // Size 10 and first byte 23 give split 3: chunks of 3 and 6 bytes.
  const size_t split = data[0] % size;
  std::vector<uint8_t> first(data + 1, data + 1 + split);
  std::vector<uint8_t> second(data + 1 + split, data + size);
  f.bank.OnDescriptionText(first.data(), static_cast<uint16_t>(first.size()));  // no target
  f.bank.DescriptionTarget = f.bank.FindEntry(3);
  f.bank.OnDescriptionText(first.data(), static_cast<uint16_t>(first.size()));
  f.bank.OnDescriptionText(second.data(), static_cast<uint16_t>(second.size()));
  const std::string& text = *f.bank.FindEntry(3)->description;
  if (text.find('\0') != std::string::npos || text.size() > 4 + first.size() + second.size()) {
    std::abort();
  }
  return 0;
}
