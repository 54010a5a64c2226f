// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A dialog as its resource described it: number, caption, size and controls
// in dialog units, the controls in Tab order. The hosts build their widgets
// from it and register them under the control ids.

#include <string_view>
#include <vector>

namespace talvoret::dialogs {

// Ids of the standard buttons; Escape sends kIdCancel.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
// Labels and frames that the code never reaches.
inline constexpr int kNoId = -1;

enum class ControlKind {
  Label,
  Frame,  // a group box, its text as title
  Button,
  DefaultButton,
  CheckBox,
  RadioButton,
  Edit,
  ListBox,
  DropDownList,   // a combo box whose text is one of its entries
  DropDownCombo,  // a combo box whose text can also be typed
};

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct ControlTemplate {
  int id = kNoId;
  ControlKind kind = ControlKind::Label;
  std::string_view text;  // "&" marks the mnemonic
  Rect rect;
  // A label's mnemonic moves the focus to this control.
  int buddy = kNoId;
  // Radio buttons: the first of a group.
  bool groupStart = false;
  // List boxes: selection changes and double clicks reach the procedure.
  bool notify = false;
  // Edits.
  int maxLength = 0;  // 0: unlimited
  bool masked = false;
  bool upperCase = false;  // letters forced to capitals as typed
  bool autoScroll = false;
  // Labels: the text wraps on several lines.
  bool multiLine = false;
};

// Builders for the templates, one per kind of control.
namespace layout {

inline ControlTemplate Label(std::string_view text, Rect rect, int buddy = kNoId, int id = kNoId) {
  ControlTemplate control;
  control.id = id;
  control.text = text;
  control.rect = rect;
  control.buddy = buddy;
  return control;
}

inline ControlTemplate WrappedLabel(std::string_view text, Rect rect) {
  ControlTemplate control = Label(text, rect);
  control.multiLine = true;
  return control;
}

inline ControlTemplate Frame(std::string_view text, Rect rect) {
  ControlTemplate control = Label(text, rect);
  control.kind = ControlKind::Frame;
  return control;
}

inline ControlTemplate Button(int id, std::string_view text, Rect rect, bool isDefault = false) {
  ControlTemplate control = Label(text, rect, kNoId, id);
  control.kind = isDefault ? ControlKind::DefaultButton : ControlKind::Button;
  return control;
}

inline ControlTemplate CheckBox(int id, std::string_view text, Rect rect) {
  ControlTemplate control = Label(text, rect, kNoId, id);
  control.kind = ControlKind::CheckBox;
  return control;
}

inline ControlTemplate Radio(int id, std::string_view text, Rect rect, bool groupStart = false) {
  ControlTemplate control = Label(text, rect, kNoId, id);
  control.kind = ControlKind::RadioButton;
  control.groupStart = groupStart;
  return control;
}

struct EditStyle {
  bool masked = false;
  bool upperCase = false;
  bool autoScroll = false;
};

inline ControlTemplate Edit(int id, Rect rect, int maxLength, EditStyle style = {}) {
  ControlTemplate control = Label({}, rect, kNoId, id);
  control.kind = ControlKind::Edit;
  control.maxLength = maxLength;
  control.masked = style.masked;
  control.upperCase = style.upperCase;
  control.autoScroll = style.autoScroll;
  return control;
}

inline ControlTemplate List(int id, ControlKind kind, Rect rect, bool notify = false) {
  ControlTemplate control = Label({}, rect, kNoId, id);
  control.kind = kind;
  control.notify = notify;
  return control;
}

// The two standard buttons.
inline ControlTemplate Ok(Rect rect) { return Button(kIdOk, "OK", rect, true); }
inline ControlTemplate Cancel(Rect rect) { return Button(kIdCancel, "Annuler", rect); }

}  // namespace layout

enum class DialogOwner { None, MainWindow };

struct DialogTemplate {
  int number = 0;
  std::string_view caption;
  int width = 0;
  int height = 0;
  // Without an owner the main window stays usable while the dialog is open.
  DialogOwner owner = DialogOwner::None;
  std::vector<ControlTemplate> controls;

  const ControlTemplate* Find(int id) const {
    for (const ControlTemplate& control : controls) {
      if (control.id == id) return &control;
    }
    return nullptr;
  }
};

}  // namespace talvoret::dialogs
