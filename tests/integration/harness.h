// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The client's real objects, wired as the program wires them, against the
// simulated service on one in-memory line and a virtual clock: serial port,
// connection, receive loop, transfer statistics, buffered files and bank,
// with a scripted user and a temporary directory for the bank and the
// received files.

#include <gtest/gtest.h>
#include <stdlib.h>
#include "support/temp_dir.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bank/bank.h"
#include "bank/bank_wiring.h"
#include "bank/buffered_files.h"
#include "config/modem_record.h"
#include "config/service_record.h"
#include "download/download_jobs.h"
#include "link/connection.h"
#include "link/serial_port.h"
#include "platform/clock.h"
#include "platform/memory_serial.h"
#include "protocol/link_profile.h"
#include "protocol/packed_int.h"
#include "receive/receive_loop.h"
#include "receive/transfer_stats.h"
#include "service/catalogue.h"
#include "service/config.h"
#include "service/in_process.h"
#include "shell/settings.h"
#include "support/fake_ui.h"

namespace talvoret::integration {

using testing::TempDir;

inline constexpr int64_t kSecond = 1'000'000;

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// What a generated file holds from `from` on, `count` bytes.
inline std::string GeneratedContent(uint64_t seed, uint32_t id, uint64_t from, uint64_t count) {
  std::string out(count, '\0');
  for (uint64_t i = 0; i < count; ++i)
    out[i] = static_cast<char>(service::GeneratedByte(seed, id, from + i));
  return out;
}

// One way of reaching the service: the client's settings and the service's
// equipment that go together.
struct LinkSetup {
  const char* name;
  int16_t type;         // Comm/Type
  int16_t serviceType;  // of the service record
  uint8_t cnx = 0;
  service::EquipmentKind equipment = service::EquipmentKind::MinitelTerminal;
  bool dialer = true;
  bool directAccess = false;
  bool photo = false;
};

inline const LinkSetup kMinitel7Bit{"Minitel7Bit1200", shell::MinitelAutoDial,
                                    config::ServiceMinitel};
inline const LinkSetup kPhoto8Bit{"Photo8Bit4800",
                                  shell::MinitelPhoto,
                                  config::ServiceMinitelPhoto,
                                  0,
                                  service::EquipmentKind::MinitelTerminal,
                                  true,
                                  false,
                                  true};
inline const LinkSetup kDirect8Bit{"Fast8BitDirect", shell::DirectLink, config::ServiceMinitel, 0,
                                   service::EquipmentKind::DirectLink};
// A direct link whose calls start and end with the Connexion/Fin key.
inline const LinkSetup kDirect8BitCnx{"Fast8BitDirectCnx", shell::DirectLink,
                                      config::ServiceMinitel, 1,
                                      service::EquipmentKind::DirectLink};

inline constexpr char kPassword[] = "pw-4711";

// The service side of a link setup, to complete with a catalogue.
inline service::ServiceConfig ServiceFor(const LinkSetup& link) {
  service::ServiceConfig config;
  config.equipment = link.equipment;
  config.minitel.hasDialer = link.dialer;
  config.minitel.manualCallDelayMicros = link.dialer ? -1 : 3 * kSecond;
  config.modem.directAccess = link.directAccess;
  config.modem.connectLines = {link.directAccess ? "CONNECT 19200" : "CONNECT 1200/75"};
  config.direct.waitForConnexionKey = link.cnx != 0;
  if (link.photo) config.profile = protocol::LinkProfile::Photo8Bit();
  config.serviceCode = "MIRVO";
  config.accounts = {{"TLC", "jdupont", kPassword}};
  return config;
}

class Client {
 public:
  explicit Client(const LinkSetup& link) {
    settings.Port = 1;
    settings.Type = link.type;
    settings.Cnx = link.cnx;
    settings.Modem = link.type == shell::HayesModem ? "Olitec" : "Minitel 2";
    settings.Bnkdir = dir / "bank/";
    settings.Rcvdir = dir / "recu/";
    std::filesystem::create_directories(settings.Bnkdir);
    std::filesystem::create_directories(settings.Rcvdir);
    record.name = "MIRVO";
    record.serviceCode = "MIRVO";
    record.keyword = "TLC";
    record.account = "jdupont";
    record.password = kPassword;
    record.type = link.serviceType;
    modem.name = "Olitec";
    modem.speed = 19200;

    // Give up rather than hang if an exchange stalls.
    ui.onPump = [this] {
      if (clock.NowMicros() > deadline) {
        transfer.ConnectCancelFlag = 1;
        transfer.CancelFlag = 1;
        timedOut = true;
      }
      if (extraPump) extraPump();
    };
  }
  ~Client() {
    if (port.IsOpen()) port.ClosePort();
    peer_.reset();
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // A new call answered by a new service (for instance after the served tree
  // changed); the previous one, if any, is gone.
  service::InProcessService& Serve(service::ServiceConfig config) {
    peer_.reset();
    sessionConfig = config;
    peer_ = std::make_unique<service::InProcessService>(std::move(config), clock);
    factory.Attach("/dev/ttyS0", &peer_->clientEnd());
    return *peer_;
  }
  service::Service& service() { return peer_->service(); }
  std::string Log() { return peer_ ? peer_->service().log().Text() : std::string(); }

  // ConnectSession: the call, the login, the protocol start, then the
  // opening exchange. 0, or -1 when the call failed.
  int Connect() {
    // As talvoret-service does on a pseudo-terminal: a new session for each
    // opening of the line once the previous one was closed.
    if (peer_ && peer_->service().lineClosed()) Serve(sessionConfig);
    deadline = clock.NowMicros() + connectAllowance;
    transfer.ConnectCancelFlag = 0;
    if (connection.ConnectToService() != 0) return -1;
    transfer.ConnectedFlag = 1;
    loop.OpenTransferWindow();
    bank.ServerOffersDigest = false;
    sessionResult = loop.StartSession();
    return 0;
  }

  void Disconnect() {
    loop.SendRequest(protocol::RequestLeave, 0, "");
    connection.HangUp();
    transfer.ConnectedFlag = 0;
    // What the client wrote before it closed, then the hang-up a real line
    // reports to the service.
    clock.Advance(3 * kSecond);
    if (peer_) peer_->service().LineDropped(clock.NowMicros());
  }

  // What DownloadFile does for one try: the file opened for appending, the
  // request with the offset, one transfer.
  int16_t Download(uint32_t id, const std::string& name, int32_t offset) {
    deadline = clock.NowMicros() + 3600 * kSecond;
    transfer.AbortFlag = 0;
    transfer.ResumeBase = offset;
    files.OpenOutputFile(Received(name), bank::CloseAfterFlush);
    loop.SendRequest(protocol::RequestFolderOrFile, 0,
                     protocol::BuildRequestArgument({id, static_cast<uint32_t>(offset)}));
    return loop.ReceiveTransfer(name, protocol::StreamFile);
  }

  std::string Received(const std::string& name) const { return settings.Rcvdir + name; }

  // Child ids of a folder in chain order.
  std::vector<uint32_t> Chain(uint32_t folder) {
    std::vector<uint32_t> ids;
    bank::BankEntry* f = bank.FindEntry(folder);
    for (bank::BankEntry* c = f ? f->firstChild : nullptr; c; c = c->nextSibling)
      ids.push_back(c->id);
    return ids;
  }

  TempDir dir;
  platform::VirtualClock clock;
  platform::MemorySerialFactory factory;
  talvoret::testing::FakeUi ui;
  shell::Settings settings;
  link::SerialPort port{factory, clock, ui, settings};
  protocol::LinkProfile profile = protocol::LinkProfile::Slow7Bit();
  platform::TransferState transfer;
  receive::TransferStats stats{ui, clock, settings, transfer};
  bank::BufferedFiles files{ui};
  bank::Bank bank{files, settings, transfer};
  receive::ReceiveLoop loop{port, profile, stats, files};
  struct NoList : bank::DownloadListClearer {
    void ClearList() override { ++clears; }
    int clears = 0;
  } clearer;
  bank::CatalogueWiring wiring{bank, loop, [this] { return transfer.ConnectedFlag != 0; }, &clearer};
  config::ServiceRecord record;
  config::ModemRecord modem;
  link::CurrentRecords current{&record, &modem};
  link::Connection connection{port, settings, current, profile, transfer};
  // The download jobs over these objects (DownloadFile: verification,
  // repairs and new calls after a server abort).
  struct JobsParts : download::SessionControl, download::EntryNames, download::PostProcessor {
    explicit JobsParts(Client& c) : client(c) {}
    bool Connected() override { return client.transfer.ConnectedFlag != 0; }
    int16_t ConnectSession() override {
      return client.Connect() == 0 && client.sessionResult == 0 ? 0 : -1;
    }
    void DisconnectSession() override { client.Disconnect(); }
    bool GetEntryName(uint32_t, std::array<char, 8>&, std::array<char, 3>&) override {
      return false;
    }
    int16_t PostProcessReceivedFile(const std::string&, std::string_view,
                                    std::string_view) override {
      return 0;
    }
    Client& client;
  } jobsParts{*this};
  download::DownloadJobs jobs{download::DownloadParts{
      ui, settings, loop, transfer, files,
      jobsParts, jobsParts, jobsParts, [](const std::string&) { return INT32_MAX; },
      [this] { return stats.errorCount(); },
      [this] { return transfer.ConnectedFlag != 0 && bank.ServerOffersDigest; }}};
  // The service of the next session.
  service::ServiceConfig sessionConfig;
  int16_t sessionResult = -1;
  int64_t deadline = INT64_MAX;
  // Virtual time a call may take, from the dialing on (what follows in it
  // included, for a job that runs inside the call).
  int64_t connectAllowance = 600 * kSecond;
  bool timedOut = false;
  // What the user does at a pump, besides the time limit.
  std::function<void()> extraPump;

 private:
  std::unique_ptr<service::InProcessService> peer_;
};

}  // namespace talvoret::integration
