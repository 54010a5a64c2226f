// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Making the call to the service and ending it: the connection kind, the
// dialing by the user, the Minitel or a Hayes modem, the service code, the
// login exchange, the wait for the protocol start, and the hang-up.

#include <cstdint>
#include <string>
#include <string_view>

#include "config/service_record.h"
#include "link/connection_dialogs.h"
#include "link/serial_port.h"
#include "platform/transfer_state.h"
#include "protocol/link_profile.h"
#include "shell/settings.h"

namespace talvoret::link {

enum class DialAction { None, MinitelDial, DirectLinkKey, ModemMinitel, ModemDirect };

// The kinds of call: Comm/Type plus the type of the service called.
constexpr int KindNumber(int type, int serviceType) { return type + serviceType; }
enum ConnectionKindNumber : int {
  KindManualDial = KindNumber(shell::MinitelManualDial, config::ServiceMinitel),
  KindMinitelDial = KindNumber(shell::MinitelAutoDial, config::ServiceMinitel),
  KindPhotoMinitel = KindNumber(shell::MinitelPhoto, config::ServiceMinitel),
  KindPhotoService = KindNumber(shell::MinitelPhoto, config::ServiceMinitelPhoto),
  KindDirectLink = KindNumber(shell::DirectLink, config::ServiceMinitel),
  KindModemMinitel = KindNumber(shell::HayesModem, config::ServiceMinitel),
  KindModemDirect = KindNumber(shell::HayesModem, config::ServiceDirectAccess),
};

// DialAndLogin results.
enum DialResult : int {
  DialAccepted = 0,
  DialFailed = -1,           // the reason is in the connection window
  DialPortUnavailable = -2,  // the port did not open (already reported)
};

// Why the last ConnectToService failed.
enum class ConnectFailure {
  None,
  Configuration,    // nothing to call with: no type, service, modem or password key
  LineUnavailable,  // the port did not open
  CallFailed,       // the call, the login or the protocol start failed, or was cancelled
};

// One callable connection kind: Type + the service's type.
struct ConnectionKind {
  int kind;
  int32_t speed;  // 0: the modem's own speed
  bool sevenBitEven;
  protocol::LinkProfile profile;
  DialAction action;
};

// The kind's row, or null when that combination cannot be called.
const ConnectionKind* FindConnectionKind(int kind);

// Line buffers of the dialing loop and the connection report.
inline constexpr size_t kModemLineLimit = 120;
inline constexpr size_t kGreetingLineLimit = 10;
inline constexpr size_t kRefusalLineLimit = 100;
inline constexpr size_t kConnectionReportSize = 200;  // with the terminating zero

class Connection {
 public:
  Connection(SerialPort& port, shell::Settings& settings, const CurrentRecords& current,
             protocol::LinkProfile& profile, platform::TransferState& transfer)
      : port_(port), settings_(settings), current_(current), profile_(profile), transfer_(transfer) {}

  // 0: connected and synchronised, the port left open for the protocol;
  // -1: failed or cancelled, the port closed.
  int ConnectToService();
  // A DialResult.
  int DialAndLogin();
  // DialAndLogin's refusal before any call: the line is not set up for it.
  int NotCallable(std::string_view reason);
  void HangUp();
  // Caret notation: "^M" is a carriage return, followed by a one-second pause.
  void SendModemString(std::string_view text);

  // What the connection window shows of the modem's connection lines.
  const std::string& connectionReport() const { return report_; }
  ConnectFailure lastFailure() const { return failure_; }

 private:
  // The call's progress: the service's page, its greeting, the answer to
  // the login, and the text of a refusal.
  enum class WaitState {
    AwaitingServicePage,
    AwaitingGreeting,
    AwaitingLoginAnswer,
    ReadingRefusal
  };
  int WaitForService(const ConnectionKind& kind);
  // ConnectToService without the failure's class.
  int ConnectAndSynchronise();
  int WaitForProtocolStart();
  void SendLogin();
  void Status(std::string_view text);

  SerialPort& port_;
  shell::Settings& settings_;
  const CurrentRecords& current_;
  protocol::LinkProfile& profile_;
  // The connection window's Annuler (ConnectCancelFlag) gives the call up.
  platform::TransferState& transfer_;
  std::string report_;
  ConnectFailure failure_ = ConnectFailure::None;
};

}  // namespace talvoret::link
