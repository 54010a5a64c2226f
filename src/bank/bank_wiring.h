#pragma once
// Adapters that hand the bank to the receive loop and the download list to
// the bank.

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

}  // namespace talvoret::bank
