// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shared pieces of the bank fuzz targets: a silent user, a bank in a private
// directory, a server that ends every transfer, and a tree consistency check.

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bank/bank.h"
#include "bank/buffered_files.h"
#include "fuzz_temp_dir.h"
#include "platform/silent_ui.h"
#include "shell/settings.h"

namespace talvoret::fuzz {

class EndingServer : public receive::TransferPort {
 public:
  void SendRequest(int, int, std::string_view) override {}
  int16_t ReceiveTransfer(std::string_view, int) override { return receive::TransferCompleted; }
};

struct FuzzBank {
  // `dir` holds the bank file of a target that saves or loads one.
  explicit FuzzBank(const std::string& dir = {}) {
    settings.Bnkdir = dir;
    bank.SetTransferPort(&server);
    bank.SetConnectedQuery([] { return true; });
  }
  platform::SilentUi ui;
  shell::Settings settings;
  bank::BufferedFiles files{ui};
  platform::TransferState transfer;
  bank::Bank bank{files, settings, transfer};
  EndingServer server;
};

// Every entry sits once in its parent's chain, and the id list ascends.
inline void CheckTree(bank::Bank& b) {
  size_t count = 0;
  uint32_t last = 0;
  for (bank::BankEntry* e = b.Root().next; e != nullptr; e = e->next) {
    if (e->id <= last) std::abort();
    last = e->id;
    ++count;
    if (e->parent == nullptr || b.FindEntry(e->id) != e) std::abort();
    size_t seen = 0;
    for (bank::BankEntry* c = e->parent->firstChild; c != nullptr; c = c->nextSibling) {
      if (c == e) ++seen;
    }
    if (seen != 1) std::abort();
  }
  if (count != b.EntryCount()) std::abort();
  if (b.CurrentFolder == nullptr || b.FindEntry(b.CurrentFolder->id) != b.CurrentFolder)
    std::abort();
}

// A small starting tree: folders 1 and 2 under the root, files beneath.
inline void Seed(bank::Bank& b) {
  b.PutEntry(1, "DIR", "", bank::KindFolder | bank::KindContentCurrent, 0, 0);
  b.PutEntry(2, "OTHER", "", bank::KindFolder, 0, 0);
  b.CurrentFolder = b.FindEntry(1);
  b.PutEntry(3, "FILE", "ZIP", bank::KindFile | bank::KindHasDescription, 10, 0);
  b.PutEntry(4, "SUB", "", bank::KindFolder, 0, 0);
  b.FindEntry(3)->description = "text";
}

}  // namespace talvoret::fuzz
