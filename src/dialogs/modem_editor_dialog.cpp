// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/modem_editor_dialog.h"

#include <string>

#include "config/modem_list.h"
#include "dialogs/dialog_helpers.h"

namespace talvoret::dialogs {

using namespace modem_editor;

namespace {

// Edits one modem record through record_, a reference to the caller's object. Open copies the
// record into the controls, and OK reads every field back; until then record_ is not touched, so
// Cancel leaves it as it was. The two compatibility check boxes enable or grey the controls that
// depend on them, on opening and again at each click. This length limits typing in the edit
// controls, and OK cuts the texts to the same config::kRecordFieldLength.
constexpr int kFieldLength = static_cast<int>(config::kRecordFieldLength);

// The initialisation string follows its check box; so do the speed list and
// the labels.
void FollowMinitel(platform::DialogControls& controls) {
  bool off = !controls.IsChecked(kMinitelCompatible);
  SetControlDisabled(controls, kInitMinitel, off);
  SetControlDisabled(controls, kInitMinitelLabel, off);
}

// DCD, DTR and RTS/CTS are not in this list: they stay enabled whatever the check box says.
void FollowDirect(platform::DialogControls& controls) {
  bool off = !controls.IsChecked(kDirectAccess);
  for (int id : {kInitDirect, kSpeed, kInitDirectLabel, kSpeedLabel}) {
    SetControlDisabled(controls, id, off);
  }
}

// The record keeps its flags as numbers: Open shows any non-zero value as checked, and this stores
// it back as 1.
int16_t Flag(platform::DialogControls& controls, int id) { return controls.IsChecked(id) ? 1 : 0; }

}  // namespace

const DialogTemplate& CnfDlgProc::Template() const {
  using namespace layout;
  const EditStyle capitals{.upperCase = true};
  // Three labels have ids of their own, unlike the name label, because FollowMinitel and
  // FollowDirect must reach them to grey them with their fields.
  static const DialogTemplate kTemplate{
      3,
      "Configuration du modem",
      252,
      198,
      DialogOwner::None,
      {
          Label("&Nom du modem:", {8, 10, 60, 10}, kName),
          Edit(kName, {70, 8, 174, 12}, kFieldLength),
          CheckBox(kMinitelCompatible, "Compatible &Minitel (V23)", {8, 30, 236, 12}),
          Label("Chaîne d'initialisation:", {20, 48, 90, 10}, kInitMinitel, kInitMinitelLabel),
          Edit(kInitMinitel, {112, 46, 132, 12}, kFieldLength, capitals),
          CheckBox(kDirectAccess, "Compatible Accès &Direct Modem (V22, V22bis, V32, V32bis)",
                   {8, 68, 236, 12}),
          Label("Chaîne d'&initialisation:", {20, 86, 90, 10}, kInitDirect, kInitDirectLabel),
          Edit(kInitDirect, {112, 84, 132, 12}, kFieldLength, capitals),
          Label("Dé&bit:", {20, 104, 40, 10}, kSpeed, kSpeedLabel),
          List(kSpeed, ControlKind::ListBox, {112, 102, 60, 62}, true),
          CheckBox(kDcd, "D&CD", {190, 104, 54, 12}),
          CheckBox(kDtr, "D&TR", {190, 120, 54, 12}),
          CheckBox(kRtsCts, "&RTS/CTS", {190, 136, 54, 12}),
          Ok({60, 174, 58, 16}),
          Cancel({134, 174, 58, 16}),
      }};
  return kTemplate;
}

void CnfDlgProc::Open(platform::DialogControls& controls) {
  controls.SetText(kName, record_.name);
  controls.SetChecked(kMinitelCompatible, record_.minitelCompatible != 0);
  controls.SetText(kInitMinitel, record_.initMinitel);
  controls.SetChecked(kDirectAccess, record_.directAccess != 0);
  controls.SetText(kInitDirect, record_.initDirect);
  controls.ListReset(kSpeed);
  for (const char* speed : kModemSpeeds) controls.ListAdd(kSpeed, speed);
  // Starting after -1 tries the first entry first. A speed that begins no entry, such as 300,
  // leaves nothing selected, and OK then keeps it in the record.
  SelectListEntry(controls, kSpeed, std::to_string(record_.speed), -1);
  controls.SetChecked(kDcd, record_.dcd != 0);
  controls.SetChecked(kDtr, record_.dtr != 0);
  controls.SetChecked(kRtsCts, record_.rtsCts != 0);
  // These read the check boxes, not the record, so they must come after the SetChecked calls
  // above.
  FollowMinitel(controls);
  FollowDirect(controls);
}

std::optional<int> CnfDlgProc::Command(platform::DialogControls& controls, int id, platform::Notification) {
  switch (id) {
    case kMinitelCompatible:
      // Only the enabled state changes; the text stays in the field, so clearing the box and
      // checking it again loses nothing.
      FollowMinitel(controls);
      return std::nullopt;
    case kDirectAccess:
      FollowDirect(controls);
      return std::nullopt;
    case kIdOk: {
      record_.name = TextOf(controls, kName, config::kRecordFieldLength);
      record_.minitelCompatible = Flag(controls, kMinitelCompatible);
      // A greyed field keeps its text.
      record_.initMinitel = TextOf(controls, kInitMinitel, config::kRecordFieldLength);
      record_.directAccess = Flag(controls, kDirectAccess);
      record_.initDirect = TextOf(controls, kInitDirect, config::kRecordFieldLength);
      // No speed selected: the record's speed stays.
      int selected = controls.ListSelection(kSpeed);
      if (selected >= 0) {
        if (auto speed = LeadingNumber(controls.ListText(kSpeed, selected))) {
          // The cast loses nothing, since LeadingNumber returns only values that fit 32 bits:
          // "57600" gives 57600.
          record_.speed = static_cast<int32_t>(*speed);
        }
      }
      record_.dcd = Flag(controls, kDcd);
      record_.dtr = Flag(controls, kDtr);
      record_.rtsCts = Flag(controls, kRtsCts);
      return 0;
    }
    case kIdCancel:
      return -1;
    // The speed list reports its selection changes, which need no action because OK reads the
    // selection itself.
    default:
      return std::nullopt;
  }
}

}  // namespace talvoret::dialogs
