// SPDX-License-Identifier: GPL-3.0-or-later
// Directory messages from the line, into a small tree.
#include <cstdint>
#include <vector>

#include "fuzz_bank_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace talvoret;
  if (size > 65535) return 0;
  fuzz::FuzzDirectory dir;
  fuzz::FuzzBank f(dir.path());
  fuzz::Seed(f.bank);
  std::vector<uint8_t> message(data, data + size);
  // Twice: once as new entries, once over what the first pass made.
  for (int pass = 0; pass < 2; ++pass) {
    f.bank.OnDirectoryEntries(message.data(), static_cast<uint16_t>(message.size()));
    fuzz::CheckTree(f.bank);
  }
  f.bank.CurrentFolder = &f.bank.Root();
  f.bank.OpenFolder(bank::kParentFolderId);
  f.bank.CompleteBank(bank::kCompleteSubtree);
  fuzz::CheckTree(f.bank);
  return 0;
}
