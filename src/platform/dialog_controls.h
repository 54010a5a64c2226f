// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Dialog logic is written against control ids, as the dialogs were designed;
// the Qt dialogs register their widgets under those ids, tests use
// MemoryControls.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace talvoret::platform {

// What the user did to a control, forwarded by the window to the logic
// written against its control ids.
enum class Notification {
  Clicked,           // buttons, check boxes, radio buttons; Enter and Escape
  SelectionChanged,  // notifying list boxes, combo boxes
  DoubleClicked,     // notifying list boxes
  TextChanged,       // edits, by the user's typing only
};

class DialogControls {
 public:
  virtual ~DialogControls() = default;
  virtual void SetText(int id, std::string_view text) = 0;
  virtual std::string GetText(int id) = 0;
  virtual void SetEnabled(int id, bool enabled) = 0;
  virtual void SetChecked(int id, bool checked) = 0;
  virtual bool IsChecked(int id) = 0;
  // List and combo boxes.
  virtual void ListReset(int id) = 0;
  virtual int ListAdd(int id, std::string_view text) = 0;
  virtual void ListInsert(int id, int index, std::string_view text) = 0;
  virtual void ListDelete(int id, int index) = 0;
  virtual int ListCount(int id) = 0;
  virtual std::string ListText(int id, int index) = 0;
  virtual void ListSelect(int id, int index) = 0;  // -1: no selection
  virtual int ListSelection(int id) = 0;           // -1: none
  // Draws an owner-drawn control again from the data behind it.
  virtual void Repaint(int id) { (void)id; }
  // Puts the keyboard focus on the control (after a refused entry).
  virtual void SetFocus(int) {}
};

// Controls held in memory: the command-line client's and the tests'.
class MemoryControls final : public DialogControls {
 public:
  struct Control {
    std::string text;
    bool enabled = true;
    bool checked = false;
    std::vector<std::string> items;
    int selection = -1;
    int repaints = 0;
  };

  void SetText(int id, std::string_view text) override { controls_[id].text = text; }
  std::string GetText(int id) override { return controls_[id].text; }
  void SetEnabled(int id, bool enabled) override { controls_[id].enabled = enabled; }
  void SetChecked(int id, bool checked) override { controls_[id].checked = checked; }
  bool IsChecked(int id) override { return controls_[id].checked; }
  void ListReset(int id) override {
    controls_[id].items.clear();
    controls_[id].selection = -1;
  }
  int ListAdd(int id, std::string_view text) override {
    auto& items = controls_[id].items;
    items.emplace_back(text);
    return static_cast<int>(items.size()) - 1;
  }
  void ListInsert(int id, int index, std::string_view text) override;
  void ListDelete(int id, int index) override;
  int ListCount(int id) override { return static_cast<int>(controls_[id].items.size()); }
  std::string ListText(int id, int index) override;
  void ListSelect(int id, int index) override;
  int ListSelection(int id) override { return controls_[id].selection; }
  void Repaint(int id) override { ++controls_[id].repaints; }
  void SetFocus(int id) override { focus_ = id; }

  const Control& Get(int id) { return controls_[id]; }
  // The control last given the focus, or -1.
  int focus() const { return focus_; }

 private:
  std::map<int, Control> controls_;
  int focus_ = -1;
};

}  // namespace talvoret::platform
