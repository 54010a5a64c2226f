// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A bank with its buffered files in a temporary bank directory, a scripted
// server, and a switch for the connection.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bank/bank.h"
#include "bank/catalogue_builder.h"
#include "bank/temp_dir.h"
#include "shell/settings.h"
#include "support/fake_ui.h"

namespace talvoret::testing {

class CountingClearer : public bank::DownloadListClearer {
 public:
  void ClearList() override { ++clears; }
  int clears = 0;
};

class BankTest : public ::testing::Test {
 protected:
  BankTest() {
    settings.Bnkdir = dir.path() + "/";
    bank.SetTransferPort(&server);
    bank.SetConnectedQuery([this] { return connected; });
    bank.SetDownloadList(&clearer);
  }

  std::string Path(const std::string& name) const { return dir / name; }

  // Child ids of a folder in chain order.
  std::vector<uint32_t> Chain(uint32_t folder) {
    std::vector<uint32_t> ids;
    bank::BankEntry* f = bank.FindEntry(folder);
    for (bank::BankEntry* c = f ? f->firstChild : nullptr; c; c = c->nextSibling)
      ids.push_back(c->id);
    return ids;
  }

  // Every id in id-list order, root first.
  std::vector<uint32_t> IdList() {
    std::vector<uint32_t> ids;
    for (bank::BankEntry* e = &bank.Root(); e; e = e->next) ids.push_back(e->id);
    return ids;
  }

  std::string Name(uint32_t id) { return bank.EntryFileName(id); }

  // Puts an entry under `folder`, leaving the current folder as it was.
  void PutUnder(uint32_t folder, uint32_t id, std::string_view name, std::string_view ext,
                uint8_t kind, int32_t size = 0, int32_t date = 0) {
    bank::BankEntry* saved = bank.CurrentFolder;
    bank.CurrentFolder = bank.FindEntry(folder);
    bank.PutEntry(id, name, ext, kind, size, date);
    bank.CurrentFolder = saved;
  }

  TempDir dir;
  FakeUi ui;
  shell::Settings settings;
  bank::BufferedFiles files{ui};
  platform::TransferState transfer;
  bank::Bank bank{files, settings, transfer};
  FakeServer server{bank};
  CountingClearer clearer;
  bool connected = false;
};

}  // namespace talvoret::testing
