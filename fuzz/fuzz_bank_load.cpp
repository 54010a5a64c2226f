// SPDX-License-Identifier: GPL-3.0-or-later
// Bank files: read into a tree that already holds an entry, walked, written
// and read again, all in memory.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_bank_support.h"

namespace {

using namespace talvoret;

// Round-trips a bank through memory. MemoryInput hands the fuzz bytes to the bank's reader,
// MemoryOutput collects what the bank writes, and a second MemoryInput reads that back into the
// cleared bank. The tree is checked after each read, and the entry count must not grow.
class MemoryInput final : public bank::BankInput {
 public:
  MemoryInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  int32_t ReadInput(uint8_t* destination, int32_t length) override {
    if (length < 0) length = 0;
    // Since at_ never passes size_, the subtraction cannot wrap; with 3 bytes left, a request for
    // 8 returns 3, then 0.
    const size_t n = std::min(static_cast<size_t>(length), size_ - at_);
    if (n > 0) std::memcpy(destination, data_ + at_, n);
    at_ += n;
    return static_cast<int32_t>(n);
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

class MemoryOutput final : public receive::FileSink {
 public:
  int16_t WriteOutput(const uint8_t* data, int32_t length) override {
    if (length > 0) bytes.insert(bytes.end(), data, data + length);
    return 0;
  }
  int16_t CloseOutputFile() override { return 0; }
  std::vector<uint8_t> bytes;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzBank f;
  f.bank.PutEntry(5, "KEPT", "", bank::KindFolder, 0, 0);
  MemoryInput input(data, size);
  f.bank.ReadBankFrom(input);
  fuzz::CheckTree(f.bank);
  f.bank.SetConnectedQuery([] { return false; });
  f.bank.CompleteBank(bank::kCompleteSubtree);
  MemoryOutput output;
  f.bank.WriteBankTo(output);
  // Taken before ClearBank, as the reread is measured against it.
  const size_t count = f.bank.EntryCount();
  f.bank.ClearBank();
  MemoryInput written(output.bytes.data(), output.bytes.size());
  f.bank.ReadBankFrom(written);
  fuzz::CheckTree(f.bank);
  // Fewer entries after the reread are accepted; only extra ones abort.
  if (f.bank.EntryCount() > count) std::abort();
  return 0;
}
