// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Dialog 3, CNFDLGPROC: the modem editor, on an edit copy of a modem record.
// 0 OK, -1 cancelled.

#include "config/modem_record.h"
#include "dialogs/dialog_procedure.h"

namespace talvoret::dialogs {

namespace modem_editor {
inline constexpr int kName = 101;
inline constexpr int kMinitelCompatible = 102;
inline constexpr int kInitMinitel = 103;
inline constexpr int kDirectAccess = 104;
inline constexpr int kInitDirect = 105;
inline constexpr int kSpeed = 106;
inline constexpr int kDcd = 107;
inline constexpr int kDtr = 108;
inline constexpr int kRtsCts = 109;
inline constexpr int kInitMinitelLabel = 300;
inline constexpr int kInitDirectLabel = 301;
inline constexpr int kSpeedLabel = 302;
}  // namespace modem_editor

// The entries of the speed list, in increasing order.
inline constexpr const char* kModemSpeeds[] = {"1200",  "2400",  "4800", "9600",
                                               "19200", "38400", "57600"};

class CnfDlgProc final : public DialogProcedure {
 public:
  explicit CnfDlgProc(config::ModemRecord& record) : record_(record) {}

  const DialogTemplate& Template() const override;
  void Open(platform::DialogControls& controls) override;
  std::optional<int> Command(platform::DialogControls& controls, int id,
                             platform::Notification notification) override;

 private:
  config::ModemRecord& record_;
};

}  // namespace talvoret::dialogs
