// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/preferences_dialog.h"

#include <iterator>

#include "config/modem_list.h"
#include "dialogs/dialog_helpers.h"

namespace talvoret::dialogs {

using namespace preferences;

namespace {

// Check boxes 101 to 111, in id order.
constexpr uint8_t shell::Settings::*kFlags[] = {
    &shell::Settings::TlcBip, &shell::Settings::TlcMsg,   &shell::Settings::TlcDeco,
    &shell::Settings::LstBip, &shell::Settings::LstMsg,   &shell::Settings::LstDeco,
    &shell::Settings::MajBip, &shell::Settings::MajMsg,   &shell::Settings::MajDeco,
    &shell::Settings::Decomp, &shell::Settings::AddGroup,
};

// Limit given to TextOf when the rate is read back. The longest entry of kRates, "250 cps (2400
// MNP/V42)", has 22 characters, so a chosen entry fits whole.
constexpr size_t kRateTextLength = 39;

}  // namespace

// The template is built on the first call and kept in a function static, so the reference returned
// stays valid and later calls cost nothing.
const DialogTemplate& PrefDlgProc::Template() const {
  using namespace layout;
  // Each end-of-action group reads Bip, Déconnexion, Message from the left.
  auto actions = [](std::string_view title, int bip, int y) {
    // The ids follow kFlags (Bip, Msg, Deco) while the screen order differs, hence bip + 2 before
    // bip + 1: the first group shows 101, 103, 102 from left to right.
    return std::vector<ControlTemplate>{
        Frame(title, {6, y, 198, 26}),
        CheckBox(bip, "Bip", {14, y + 11, 50, 11}),
        CheckBox(bip + 2, "Déconnexion", {68, y + 11, 64, 11}),
        CheckBox(bip + 1, "Message", {138, y + 11, 60, 11}),
    };
  };
  static const DialogTemplate kTemplate = [&] {
    DialogTemplate t{11, "Talvoret - Préférences", 210, 246, DialogOwner::MainWindow, {}};
    // The base ids step by 3, so the three groups take 101 to 109 without a gap and 110 and 111
    // follow below. Open and Confirm count on this unbroken run.
    for (auto group : {actions("En fin de téléchargement simple:", 101, 4),
                       actions("En fin de téléchargement de liste:", 104, 32),
                       actions("En fin de mise à jour:", 107, 60)}) {
      t.controls.insert(t.controls.end(), group.begin(), group.end());
    }
    // The same limit as Confirm uses when it reads the directories, so a path that fits the field
    // is not cut on OK.
    const int dirLength = static_cast<int>(shell::kDirectoryBuffer) - 1;
    const EditStyle scrolling{.autoScroll = true};
    t.controls.insert(
        t.controls.end(),
        {
            Frame("A la réception:", {6, 88, 198, 40}),
            CheckBox(110, "Décompactage", {14, 99, 60, 11}),
            CheckBox(kAddGroup, "Ajout au groupe Talvoret Windows", {78, 99, 122, 11}),
            // Our own extension: the service's file digests, when it offers them.
            CheckBox(kVerifier, "Vérification des fichiers reçus", {14, 113, 184, 11}),
            Frame("Répertoires:", {6, 130, 198, 40}),
            Label("Banques:", {14, 142, 40, 10}, kBnkdir),
            Edit(kBnkdir, {56, 140, 142, 12}, dirLength, scrolling),
            Label("Réception:", {14, 156, 40, 10}, kRcvdir),
            Edit(kRcvdir, {56, 154, 142, 12}, dirLength, scrolling),
            Frame("Calcul des débits et temps de transfert", {6, 172, 198, 46}),
            Label("Unité:", {14, 186, 30, 10}, kUnit),
            List(kUnit, ControlKind::DropDownList, {46, 184, 120, 12}),
            Label("Débit:", {14, 202, 30, 10}, kDebit),
            List(kDebit, ControlKind::DropDownCombo, {46, 200, 120, 12}),
            Ok({40, 224, 58, 16}),
            Cancel({112, 224, 58, 16}),
        });
    return t;
  }();
  return kTemplate;
}

// Copies the settings into the controls and changes none of them; Confirm is the way back.
void PrefDlgProc::Open(platform::DialogControls& controls) {
  for (size_t i = 0; i < std::size(kFlags); ++i) {
    // The position in kFlags gives the id: index 0 is 101 (TlcBip), index 10 is 111 (AddGroup).
    // Reordering the table without the ids would tie boxes to the wrong settings.
    controls.SetChecked(kTlcBip + static_cast<int>(i), settings_.*kFlags[i] != 0);
  }
  controls.SetChecked(kVerifier, settings_.Verifier != 0);
  controls.SetText(kBnkdir, settings_.Bnkdir);
  controls.SetText(kRcvdir, settings_.Rcvdir);
  controls.ListReset(kUnit);
  // Added in table order because the list index itself is stored as Unit: index 2 is "Ko/seconde".
  for (const char* unit : kRateUnits) controls.ListAdd(kUnit, unit);
  // A unit outside the list shows no selection.
  controls.ListSelect(kUnit, settings_.Unit);
  controls.ListReset(kDebit);
  for (const char* rate : kRates) controls.ListAdd(kDebit, rate);
  // The space added to the number in the search below keeps a rate of 100 from matching "1000 cps
  // (9600)".
  const std::string debit = std::to_string(settings_.Debit);
  controls.SetText(kDebit, debit);
  // A rate of an entry shows the entry; any other stays as the number.
  int entry = SelectListEntry(controls, kDebit, debit + " ", -1);
  // A rate of 85 becomes "85 cps (Minitel 1)"; 90 has no entry and stays "90".
  if (entry >= 0) controls.SetText(kDebit, controls.ListText(kDebit, entry));
}

// No value keeps the dialog open; a value closes it with that result. Cancel needs no undo, since
// the settings are written only in Confirm.
std::optional<int> PrefDlgProc::Command(platform::DialogControls& controls, int id,
                                        platform::Notification notification) {
  switch (id) {
    case kIdOk:
      return Confirm(controls);
    case kIdCancel:
      return -1;
    case kDebit:
      // Choosing an entry puts its text in the field.
      if (notification == platform::Notification::SelectionChanged) {
        // A negative index means that nothing is selected; the text already in the field is then
        // left alone.
        int selected = controls.ListSelection(kDebit);
        if (selected >= 0) controls.SetText(kDebit, controls.ListText(kDebit, selected));
      }
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

std::optional<int> PrefDlgProc::Confirm(platform::DialogControls& controls) {
  // The rate divides every time estimate: refuse it before anything changes.
  std::optional<int64_t> debit = LeadingNumber(TextOf(controls, kDebit, kRateTextLength));
  // Only the number at the start counts, so the text of an entry is accepted as it stands: "1000
  // cps (9600)" gives 1000. On a refusal the dialog stays open with the settings untouched.
  if (!debit || *debit <= 0) {
    ShowWarning(ui_, kBadRate);
    controls.SetFocus(kDebit);
    return std::nullopt;
  }
  for (size_t i = 0; i < std::size(kFlags); ++i) {
    settings_.*kFlags[i] = controls.IsChecked(kTlcBip + static_cast<int>(i)) ? 1 : 0;
  }
  settings_.Verifier = controls.IsChecked(kVerifier) ? 1 : 0;
  settings_.Bnkdir = TextOf(controls, kBnkdir, shell::kDirectoryBuffer - 1);
  // The function edits the string in place. It may be empty, as in the settings tour, and calling
  // an empty std::function would throw.
  if (normalizeDirectory_) normalizeDirectory_(settings_.Bnkdir);
  settings_.Rcvdir = TextOf(controls, kRcvdir, shell::kDirectoryBuffer - 1);
  if (normalizeDirectory_) normalizeDirectory_(settings_.Rcvdir);
  // No unit chosen (a unit outside the list was read): the first unit.
  int unit = controls.ListSelection(kUnit);
  // Without the test, -1 would be stored in the unsigned byte as 255, again a unit outside the
  // list.
  settings_.Unit = static_cast<uint8_t>(unit >= 0 ? unit : 0);
  settings_.Debit = static_cast<int32_t>(*debit);
  return 0;
}

}  // namespace talvoret::dialogs
