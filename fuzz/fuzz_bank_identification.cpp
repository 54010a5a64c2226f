// SPDX-License-Identifier: GPL-3.0-or-later
// Identification messages from the line, against a bank with a file on disk.
#include <cstdint>
#include <vector>

#include "fuzz_bank_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace talvoret;
  fuzz::FuzzDirectory dir;
  fuzz::FuzzBank f(dir.path());
  f.bank.PutEntry(0, "SEED", "BNK", bank::KindFolder, 1, 0);
  f.bank.BankId = "SEED-ID";
  fuzz::Seed(f.bank);
  // An exact copy, so that reading past the end is caught.
  std::vector<uint8_t> message(data, data + size);
  f.bank.OnBankIdentification(message.data(), message.size());
  fuzz::CheckTree(f.bank);
  if (f.bank.BankId.size() > 12) std::abort();
  f.bank.OnBankIdentification(message.data(), message.size());
  fuzz::CheckTree(f.bank);
  return 0;
}
