// SPDX-License-Identifier: GPL-3.0-or-later
// The bank against the simulated service's own catalogue and message
// writers: what one side writes, the other must read the same way.
#include <gtest/gtest.h>

#include "bank/bank_fixture.h"
#include "service/catalogue.h"
#include "service/messages.h"

namespace talvoret::bank {
namespace {

using talvoret::testing::BankTest;
using talvoret::testing::DecodeArgument;

// Runs the bank against a generated catalogue with no line between them. The port keeps the bank's
// last request, then answers the transfer that follows by writing catalogue data in the service's
// format and handing it straight to the bank's handlers. The request must come first, since the
// stored operation and arguments choose the reply. The fixture plugs the port in; the test
// identifies the bank, completes it, compares it with the catalogue, then compares again after a
// save and reload.
class ServicePort : public receive::TransferPort {
 public:
  ServicePort(Bank& bank, const service::Catalogue& catalogue)
      : bank_(bank), catalogue_(catalogue) {}

  void SendRequest(int operation, int, std::string_view argument) override {
    operation_ = operation;
    args_ = DecodeArgument(argument);
    ++requests;
  }

  // A request and a stream kind that do not go together deliver nothing and still count as
  // completed.
  int16_t ReceiveTransfer(std::string_view, int kind) override {
    if (operation_ == protocol::RequestFolderOrFile && kind == protocol::StreamDirectory) {
      std::string frame;
      for (const auto& item :
           catalogue_.DirectorySince(args_.at(0), static_cast<int32_t>(args_.at(1)))) {
        const std::string one = service::DirectoryEntryBytes(item, true);
        // Entries are kept whole: with 2000 bytes gathered and 100 more to add, the 2000 go first
        // and the 100 start a new frame.
        if (frame.size() + one.size() > 2048) Deliver(frame, &Bank::OnDirectoryEntries);
        frame += one;
      }
      Deliver(frame, &Bank::OnDirectoryEntries);
    } else if (operation_ == protocol::RequestDescription && kind == protocol::StreamDescription) {
      const service::CatalogueEntry* e = catalogue_.FindLive(args_.at(0));
      // Ends before any handler is called, so the bank gets no text for this id.
      if (e == nullptr) return receive::TransferAborted;
      // A description of 4500 bytes goes as 2000, 2000 and 500; an empty one completes without a
      // call.
      for (size_t p = 0; p < e->description.size(); p += 2000) {
        std::string chunk = e->description.substr(p, 2000);
        Deliver(chunk, &Bank::OnDescriptionText);
      }
    }
    return receive::TransferCompleted;
  }

  int requests = 0;

 private:
  // Empties the frame after the call so that the caller can go on filling it. The length is passed
  // in 16 bits, so a frame must stay below 65536 bytes.
  void Deliver(std::string& frame, void (Bank::*handler)(const uint8_t*, uint16_t)) {
    if (frame.empty()) return;
    (bank_.*handler)(reinterpret_cast<const uint8_t*>(frame.data()),
                     static_cast<uint16_t>(frame.size()));
    frame.clear();
  }

  Bank& bank_;
  const service::Catalogue& catalogue_;
  int operation_ = -1;
  std::vector<uint32_t> args_;
};

class SimulatedServiceTest : public BankTest {
 protected:
  void SetUp() override {
    service::GeneratedShape shape;
    shape.seed = 7;
    shape.folders = 6;
    shape.files = 60;
    catalogue = service::GenerateCatalogue(shape);
    ASSERT_NE(catalogue, nullptr);
    port = std::make_unique<ServicePort>(bank, *catalogue);
    bank.SetTransferPort(port.get());
    connected = true;
  }

  void ExpectSameAsCatalogue() {
    size_t live = 0;
    for (const auto& [id, e] : catalogue->entries()) {
      if (e.removed) continue;
      ++live;
      BankEntry* got = bank.FindEntry(id);
      ASSERT_NE(got, nullptr) << id;
      EXPECT_EQ(Name(id), e.FileName()) << id;
      // Only the low six bits are compared: 0x41 and 0x01 would pass as the same.
      EXPECT_EQ(got->kind & 0x3F, e.kind & 0x3F) << id;
      EXPECT_EQ(got->size, static_cast<int32_t>(e.size)) << id;
      EXPECT_EQ(got->parent->id, e.parent) << id;
      if (e.kind & service::kKindFile) {
        EXPECT_EQ(got->date, static_cast<int32_t>(e.date)) << id;
      }
      if (e.kind & service::kKindHasDescription) {
        EXPECT_EQ(got->description, e.description) << id;
      }
    }
    // The loop finds missing entries; the count finds ones the bank has in excess.
    EXPECT_EQ(bank.EntryCount(), live);
  }

  // Declared before the port, which refers to it, and so destroyed after it.
  std::unique_ptr<service::Catalogue> catalogue;
  std::unique_ptr<ServicePort> port;
};

TEST_F(SimulatedServiceTest, IdentifiesCompletesSavesAndLoads) {
  service::BankIdentity identity;
  identity.bankId = "SIMULATED";
  identity.fileName = "SIMUL";
  const std::string message = service::IdentificationMessage(identity, *catalogue);
  bank.OnBankIdentification(reinterpret_cast<const uint8_t*>(message.data()), message.size());
  EXPECT_EQ(bank.BankId, "SIMULATED");
  EXPECT_EQ(Name(0), "SIMUL.BNK");
  EXPECT_EQ(bank.TopFolderId, catalogue->topFolderId());
  EXPECT_EQ(bank.ServerBankStamp, catalogue->bankStamp());
  EXPECT_FALSE(bank.BankSaveDisabled);

  bank.CompleteBank(kCompleteSubtree);
  EXPECT_EQ(transfer.AbortFlag, 0);
  ExpectSameAsCatalogue();

  ASSERT_EQ(bank.SaveBank(), 0);
  // Emptied first, so that the next comparison rests on the saved file.
  bank.ClearBank();
  bank.OpenBank("SIMUL");
  EXPECT_EQ(bank.BankId, "SIMULATED");
  EXPECT_EQ(bank.BankStamp, catalogue->bankStamp());
  ExpectSameAsCatalogue();
  // Everything is current: a second completion asks nothing.
  const int asked = port->requests;
  bank.CompleteBank(kCompleteSubtree);
  EXPECT_EQ(port->requests, asked);
}

}  // namespace
}  // namespace talvoret::bank
