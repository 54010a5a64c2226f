// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/choice_dialog.h"

namespace talvoret::dialogs {

// Describes the dialog that asks whether a Minitel or a modem is connected; the template is built
// on the first call and shared by later ones, and either button ends the dialog because Command
// returns its id.
const DialogTemplate& StdDlgProc::Template() const {
  using namespace layout;
  static const DialogTemplate kTemplate{
      8,
      "Talvoret",
      167,
      120,
      DialogOwner::None,
      {
          Label("Vous utilisez:", {10, 10, 147, 10}),
          Label("- un Minitel relié par un câble?", {16, 28, 141, 10}),
          WrappedLabel("- un modem compatible Minitel, interne ou externe, compatible Hayes?",
                       {16, 44, 141, 20}),
          Button(choice::kMinitel, "&Minitel", {20, 92, 56, 16}, true),
          Button(choice::kModem, "M&odem", {91, 92, 56, 16}),
      }};
  return kTemplate;
}

}  // namespace talvoret::dialogs
