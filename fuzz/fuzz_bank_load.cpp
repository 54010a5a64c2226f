// Bank files from the disk: loaded, walked, saved and loaded again.
#include <cstdint>
#include <fstream>

#include "fuzz_bank_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace talvoret;
  fuzz::FuzzDirectory dir;
  fuzz::FuzzBank f(dir.path());
  {
    std::ofstream out(dir.path() + "FUZZ.BNK", std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  f.bank.PutEntry(5, "KEPT", "", bank::KindFolder, 0, 0);
  f.bank.OpenBank("OTHER");
  f.bank.OpenBank("FUZZ");
  fuzz::CheckTree(f.bank);
  f.bank.SetConnectedQuery([] { return false; });
  f.bank.CompleteBank(bank::kCompleteSubtree);
  f.bank.PutEntry(0, "COPY", "BNK", bank::KindFolder, 1, 0);
  if (f.bank.SaveBank() != 0) std::abort();
  const size_t count = f.bank.EntryCount();
  f.bank.ClearBank();
  f.bank.PutEntry(0, "COPY", "BNK", bank::KindFolder, 1, 0);
  f.bank.LoadBank();
  fuzz::CheckTree(f.bank);
  if (f.bank.EntryCount() > count) std::abort();
  return 0;
}
