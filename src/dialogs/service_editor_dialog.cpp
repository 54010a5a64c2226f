// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/service_editor_dialog.h"

#include "config/modem_record.h"
#include "config/service_directory.h"
#include "dialogs/dialog_helpers.h"
#include "platform/secret_text.h"

namespace talvoret::dialogs {

using namespace service_editor;

namespace {

// Edits one service record through a dialog. Open fills the fields from the record; OK gathers
// them into a copy, checks it and only then writes it back, so a cancel or a refusal leaves the
// record as it was. The stored password is not put in its field: a mask stands in for it, and
// maskShown_ marks that the field has not been edited yet. At the first edit TypedOverMask
// separates what was typed from the mask, and an OK with the mask still in place keeps the stored
// password.
constexpr int kFieldLength = static_cast<int>(config::kRecordFieldLength);

}  // namespace

// Matches the text against the mask from the front, then from the back; what lies between is what
// was typed. "!!!a!!!!!" has a prefix of 3 and a suffix of 5, which leaves "a". "abc" shares
// nothing with the mask and is returned whole.
std::string TypedOverMask(std::string_view text) {
  const std::string_view mask = kPasswordMask;
  size_t prefix = 0;
  while (prefix < text.size() && prefix < mask.size() && text[prefix] == mask[prefix]) ++prefix;
  size_t suffix = 0;
  // The prefix is taken off both lengths so that no character is counted twice. For "!!!!!!!" the
  // prefix takes all 7 and the suffix must stay 0, or the length computed below would wrap around.
  while (suffix < text.size() - prefix && suffix < mask.size() - prefix &&
         text[text.size() - 1 - suffix] == mask[mask.size() - 1 - suffix]) {
    ++suffix;
  }
  // Most of the mask still there: the user typed into it or deleted from it.
  if (prefix + suffix + 1 >= mask.size()) {
    // One mask character may be missing, which covers a replaced one: "!!!x!!!!" gives 3 + 4 + 1 =
    // 8 and returns "x". With one character deleted, nothing is left and the result is empty.
    return std::string(text.substr(prefix, text.size() - prefix - suffix));
  }
  return std::string(text);
}

const DialogTemplate& SrvDlgProc::Template() const {
  using namespace layout;
  static const DialogTemplate kTemplate{
      6,
      "Définition d'un service",
      248,
      179,
      DialogOwner::None,
      {
          Label("Nom du service:", {8, 10, 70, 10}, kName),
          Edit(kName, {82, 8, 158, 12}, kFieldLength),
          Frame("Type de service:", {8, 26, 232, 48}),
          Radio(kMinitel, "Minitel (3615, 3625...)", {16, 36, 216, 11}, true),
          Radio(kMinitelPhoto, "Minitel Photo (3623...)", {16, 48, 216, 11}),
          Radio(kDirectAccess, "Accès Direct Haute Vitesse", {16, 60, 216, 11}),
          Label("Numéro d'appel:", {8, 84, 70, 10}, kNumber),
          Edit(kNumber, {82, 82, 158, 12}, kFieldLength),
          Label("Code de service:", {8, 98, 70, 10}, kServiceCode),
          Edit(kServiceCode, {82, 96, 158, 12}, kFieldLength),
          Label("Mot-clef:", {8, 112, 70, 10}, kKeyword),
          Edit(kKeyword, {82, 110, 158, 12}, kFieldLength),
          Label("Pseudo/Compte:", {8, 126, 70, 10}, kAccount),
          Edit(kAccount, {82, 124, 158, 12}, kFieldLength),
          Label("Mot de passe:", {8, 140, 70, 10}, kPassword),
          Edit(kPassword, {82, 138, 158, 12}, kFieldLength, {.masked = true}),
          Ok({56, 158, 58, 16}),
          Cancel({134, 158, 58, 16}),
      }};
  return kTemplate;
}

void SrvDlgProc::Open(platform::DialogControls& controls) {
  controls.SetText(kName, record_.name);
  // Needs the type values to run from 0 in the order of the buttons: type 1 gives id 103, Minitel
  // Photo.
  CheckRadioButton(controls, kMinitel, kDirectAccess, kMinitel + record_.type);
  controls.SetText(kNumber, record_.number);
  controls.SetText(kServiceCode, record_.serviceCode);
  controls.SetText(kKeyword, record_.keyword);
  controls.SetText(kAccount, record_.account);
  maskShown_ = !record_.password.empty();
  // The mask has a fixed length, so it does not show how long the password is. Without a stored
  // password the field starts empty.
  controls.SetText(kPassword, maskShown_ ? kPasswordMask : std::string_view());
}

std::optional<int> SrvDlgProc::Command(platform::DialogControls& controls, int id,
                                       platform::Notification notification) {
  if (id == kPassword && notification == platform::Notification::TextChanged && maskShown_) {
    // The mask is no part of a new password.
    maskShown_ = false;
    std::string typed = controls.GetText(kPassword);
    std::string password = TypedOverMask(typed);
    // maskShown_ is already false here, so a change notice raised by this call is not taken for
    // another first edit.
    controls.SetText(kPassword, password);
    // Both strings hold what was typed of the password in clear, so they are wiped before their
    // memory is released.
    platform::WipeString(typed);
    platform::WipeString(password);
    return std::nullopt;
  }
  if (id == kIdCancel) return -1;
  if (id != kIdOk) return std::nullopt;

  // All changes go to this copy; record_ is replaced only once every check has passed.
  config::ServiceRecord edited = record_;
  edited.name = TextOf(controls, kName, config::kRecordFieldLength);
  // A type none of the buttons shows stays as it was until one is pressed.
  if (controls.IsChecked(kMinitel)) {
    edited.type = config::ServiceMinitel;
  } else if (controls.IsChecked(kMinitelPhoto)) {
    edited.type = config::ServiceMinitelPhoto;
  } else if (controls.IsChecked(kDirectAccess)) {
    edited.type = config::ServiceDirectAccess;
  }
  edited.number = TextOf(controls, kNumber, config::kRecordFieldLength);
  edited.serviceCode = TextOf(controls, kServiceCode, config::kRecordFieldLength);
  edited.keyword = TextOf(controls, kKeyword, config::kRecordFieldLength);
  edited.account = TextOf(controls, kAccount, config::kRecordFieldLength);
  std::string password = TextOf(controls, kPassword, config::kRecordFieldLength);
  // The untouched mask keeps the stored password, while an emptied field clears it. With no
  // password stored, even the mask's text counts as typed and goes through the checks below.
  if (password != kPasswordMask || record_.password.empty()) edited.password = password;
  platform::WipeString(password);

  // A record without a name could not be chosen, and the directory file
  // would not keep it: refused here, with the name to type.
  if (edited.name.find_first_not_of(' ') == std::string::npos) {
    // An empty name and one made of spaces both end here. Without ui_ the refusal shows no
    // message, but the dialog still stays open.
    if (ui_ != nullptr) ShowWarning(*ui_, std::string(kEmptyServiceName));
    controls.SetFocus(kName);
    return std::nullopt;
  }
  // A login field that could never log in is refused in every editor.
  std::string refusal = config::LoginFieldProblem(edited);
  // The caller's check runs only when the login fields pass, so one reason is shown at a time.
  if (refusal.empty() && check_) refusal = check_(edited);
  if (!refusal.empty()) {
    if (ui_ != nullptr) ShowWarning(*ui_, refusal);
    return std::nullopt;
  }
  record_ = edited;
  return 0;
}

}  // namespace talvoret::dialogs
