// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The bank and the receive loop handed to each other, as every program wires
// them (the application, the integration tests and the fuzz targets alike).

#include <functional>
#include <utility>

#include "bank/bank.h"
#include "bank/browse_rows.h"
#include "receive/receive_loop.h"

namespace talvoret::bank {

// The stamps the opening exchange of a connection reads and sets.
class BankSessionStamps final : public receive::SessionStamps {
 public:
  explicit BankSessionStamps(Bank& bank) : bank_(bank) {}
  int32_t BankStamp() const override { return bank_.BankStamp; }
  void SetBankStamp(int32_t stamp) override { bank_.BankStamp = stamp; }
  int32_t ServerNewsStamp() const override { return bank_.ServerNewsStamp; }
  int32_t ServerBankStamp() const override { return bank_.ServerBankStamp; }

 private:
  Bank& bank_;
};

class DownloadListClearing final : public DownloadListClearer {
 public:
  explicit DownloadListClearing(DownloadList& list) : list_(list) {}
  void ClearList() override { list_.ClearList(); }

 private:
  DownloadList& list_;
};

// The bank asks for its transfers through the loop; the loop hands the
// catalogue's streams and the session's stamps to the bank. `connected`
// (the connection's state) and `list` (cleared by a new bank) are optional.
class CatalogueWiring final {
 public:
  CatalogueWiring(Bank& bank, receive::ReceiveLoop& loop, std::function<bool()> connected = {},
                  DownloadListClearer* list = nullptr)
      : stamps_(bank) {
    bank.SetTransferPort(&loop);
    if (connected) bank.SetConnectedQuery(std::move(connected));
    if (list != nullptr) bank.SetDownloadList(list);
    loop.AttachCatalogue(&bank, &stamps_);
  }
  CatalogueWiring(const CatalogueWiring&) = delete;
  CatalogueWiring& operator=(const CatalogueWiring&) = delete;

 private:
  BankSessionStamps stamps_;
};

}  // namespace talvoret::bank
