#pragma once
// Making the call to the service and ending it: the connection kind, the
// dialing by the user, the Minitel or a Hayes modem, the service code, the
// login exchange, the wait for the protocol start, and the hang-up.

#include <cstdint>
#include <string>
#include <string_view>

#include "link/connection_dialogs.h"
#include "link/serial_port.h"
#include "protocol/link_profile.h"
#include "shell/settings.h"

namespace talvoret::link {

// Shared between the commands, the waiting code and the connection window:
// the window's Annuler button only sets ConnectCancelFlag.
struct ConnectionFlags {
  int16_t ConnectedFlag = 0;
  int16_t ConnectCancelFlag = 0;
};

enum class DialAction { None, MinitelDial, DirectLinkKey, ModemMinitel, ModemDirect };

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
             protocol::LinkProfile& profile, ConnectionFlags& flags)
      : port_(port), settings_(settings), current_(current), profile_(profile), flags_(flags) {}

  // 0: connected and synchronised, the port left open for the protocol;
  // -1: failed or cancelled, the port closed.
  int ConnectToService();
  // 0: the service accepted the login; -1: failed, the reason in the
  // connection window; -2: the port did not open (already reported).
  int DialAndLogin();
  void HangUp();
  // Caret notation: "^M" is a carriage return, followed by a one-second pause.
  void SendModemString(std::string_view text);

  // What the connection window shows of the modem's connection lines.
  const std::string& connectionReport() const { return report_; }

 private:
  enum class State { A, B, C, D };
  int WaitForService(const ConnectionKind& kind);
  int WaitForProtocolStart();
  void SendLogin();
  void Status(std::string_view text);

  SerialPort& port_;
  shell::Settings& settings_;
  const CurrentRecords& current_;
  protocol::LinkProfile& profile_;
  ConnectionFlags& flags_;
  std::string report_;
};

}  // namespace talvoret::link
