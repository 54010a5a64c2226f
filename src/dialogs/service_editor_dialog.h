// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Dialog 6, SRVDLGPROC: the service editor, on an edit copy of a service
// record. 0 OK, -1 cancelled. A stored password never reaches the dialog:
// its field shows a mask that keeps the password unless the user replaces
// it.

#include <functional>
#include <string>
#include <string_view>

#include "config/service_record.h"
#include "dialogs/dialog_procedure.h"
#include "platform/user_interaction.h"

namespace talvoret::dialogs {

namespace service_editor {
inline constexpr int kName = 101;
inline constexpr std::string_view kEmptyServiceName =
    "Le service doit avoir un nom: tapez-le dans la case \"Nom du service\".";
inline constexpr int kMinitel = 102;
inline constexpr int kMinitelPhoto = 103;
inline constexpr int kDirectAccess = 104;
inline constexpr int kNumber = 105;
inline constexpr int kServiceCode = 106;
inline constexpr int kKeyword = 107;
inline constexpr int kAccount = 108;
inline constexpr int kPassword = 109;
}  // namespace service_editor

// What the password field holds in place of a stored password. Its
// characters are refused in a password, so it never is one.
inline constexpr std::string_view kPasswordMask = "!!!!!!!!";

// What the user's first edit of the mask leaves: typed into it (or one
// character of it deleted), only what was typed; typed over it, the text.
std::string TypedOverMask(std::string_view text);

// A reason to refuse the record as edited, or "" to accept it.
using ServiceCheck = std::function<std::string(const config::ServiceRecord& record)>;

class SrvDlgProc final : public DialogProcedure {
 public:
  // `check` and the message that refuses an OK are optional.
  SrvDlgProc(config::ServiceRecord& record, platform::UserInteraction* ui = nullptr,
             ServiceCheck check = {})
      : record_(record), ui_(ui), check_(std::move(check)) {}

  const DialogTemplate& Template() const override;
  void Open(platform::DialogControls& controls) override;
  std::optional<int> Command(platform::DialogControls& controls, int id,
                             platform::Notification notification) override;

 private:
  config::ServiceRecord& record_;
  platform::UserInteraction* ui_;
  ServiceCheck check_;
  bool maskShown_ = false;
};

}  // namespace talvoret::dialogs
