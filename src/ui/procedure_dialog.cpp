// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/procedure_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QValidator>
#include <algorithm>
#include <map>

#include "ui/waiting_main_window.h"

namespace talvoret::ui {
namespace {

using dialogs::ControlKind;
using dialogs::ControlTemplate;

QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

DialogRect Units(const dialogs::Rect& rect) { return {rect.x, rect.y, rect.width, rect.height}; }

// Letters typed or pasted become capitals; text set by the dialog stays.
class CapitalsValidator final : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int&) const override {
    input = input.toUpper();
    return Acceptable;
  }
};

platform::Notification FromWidget(platform::Notification notification) {
  switch (notification) {
    case platform::Notification::SelectionChanged:
      return platform::Notification::SelectionChanged;
    case platform::Notification::DoubleClicked:
      return platform::Notification::DoubleClicked;
    case platform::Notification::TextChanged:
      return platform::Notification::TextChanged;
    case platform::Notification::Clicked:
      break;
  }
  return platform::Notification::Clicked;
}

QWidget* OwnerOf(const dialogs::DialogTemplate& t, DesktopUi& ui) {
  return t.owner == dialogs::DialogOwner::MainWindow ? ui.mainWindow() : nullptr;
}

}  // namespace

ProcedureDialog::ProcedureDialog(QWidget* owner, dialogs::DialogProcedure& procedure)
    : DialogWindow(owner, FromUtf8(procedure.Template().caption),
                   QSize(procedure.Template().width, procedure.Template().height)),
      procedure_(procedure) {
  setObjectName(QStringLiteral("dialog-%1").arg(procedure.Template().number));
  // Without owner the other windows stay usable; with one, it waits.
  setWindowModality(owner != nullptr ? Qt::WindowModal : Qt::NonModal);
  Build();
  controls().onCommand = [this](int id, platform::Notification notification) {
    Forward(id, FromWidget(notification));
  };
}

void ProcedureDialog::Build() {
  const dialogs::DialogTemplate& t = procedure_.Template();
  // A control is named after the label that leads to it.
  std::map<int, QString> labels;
  for (const ControlTemplate& c : t.controls) {
    if (c.buddy != dialogs::kNoId) labels[c.buddy] = FromUtf8(c.text);
  }
  std::vector<std::pair<QLabel*, int>> buddies;
  // Created in template order, which is the Tab order.
  for (const ControlTemplate& c : t.controls) {
    const QString text = FromUtf8(c.text);
    const DialogRect rect = Units(c.rect);
    const QString label = labels.count(c.id) != 0 ? labels[c.id] : QString();
    QWidget* focusable = nullptr;
    switch (c.kind) {
      case ControlKind::Label: {
        QLabel* widget = c.id == dialogs::kNoId ? AddLabel(text, rect)
                                                : AddStatic(c.id, text, rect, Qt::AlignLeft);
        widget->setWordWrap(c.multiLine);
        if (c.multiLine) widget->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        if (c.buddy != dialogs::kNoId) buddies.emplace_back(widget, c.buddy);
        break;
      }
      case ControlKind::Frame:
        if (text.isEmpty()) {
          AddFrame(rect);
        } else {
          AddGroup(text, rect);
        }
        break;
      case ControlKind::Button:
      case ControlKind::DefaultButton:
        focusable = AddButton(c.id, text, rect, c.kind == ControlKind::DefaultButton);
        break;
      case ControlKind::CheckBox:
        focusable = AddCheckBox(c.id, text, rect);
        break;
      case ControlKind::RadioButton:
        focusable = AddRadioButton(c.id, text, rect);
        break;
      case ControlKind::Edit: {
        QLineEdit* edit = AddEdit(c.id, rect, label);
        if (c.maxLength > 0) edit->setMaxLength(c.maxLength);
        if (c.masked) edit->setEchoMode(QLineEdit::Password);
        if (c.upperCase) edit->setValidator(new CapitalsValidator(edit));
        focusable = edit;
        break;
      }
      case ControlKind::ListBox:
        focusable = AddListBox(c.id, rect, label);
        break;
      case ControlKind::DropDownList:
        focusable = AddDropDownList(c.id, rect, label);
        break;
      case ControlKind::DropDownCombo:
        focusable = AddComboEdit(c.id, rect, label);
        break;
    }
    if (firstFocus_ == nullptr) firstFocus_ = focusable;
  }
  // A label's mnemonic moves the focus to its control.
  for (auto [widget, buddy] : buddies) widget->setBuddy(controls().Widget(buddy));
}

int ProcedureDialog::Run() {
  procedure_.Open(controls());
  show();
  activateWindow();
  if (firstFocus_ != nullptr) firstFocus_->setFocus(Qt::OtherFocusReason);
  if (!result_) {
    QEventLoop loop;
    loop_ = &loop;
    loop.exec();
    loop_ = nullptr;
  }
  hide();
  // Left without a result (the program is quitting): as the close box.
  return result_ ? *result_ : procedure_.Close();
}

void ProcedureDialog::Forward(int id, platform::Notification notification) {
  // An ended dialog waits only for its loop to return, a busy one for its
  // command: nothing reaches either.
  if (result_ || busy_) return;
  busy_ = true;
  std::optional<int> result = procedure_.Command(controls(), id, notification);
  busy_ = false;
  if (result) End(*result);
}

void ProcedureDialog::End(int result) {
  if (result_) return;
  result_ = result;
  hide();
  if (loop_ != nullptr) loop_->quit();
}

void ProcedureDialog::reject() { Forward(dialogs::kIdCancel, platform::Notification::Clicked); }

void ProcedureDialog::closeEvent(QCloseEvent* event) {
  event->accept();
  End(procedure_.Close());
}

int ProcedureDialogHost::RunModal(dialogs::DialogProcedure& procedure) {
  // The dialogs whose command opens this one wait for it.
  std::vector<ProcedureDialog*> waiting;
  for (ProcedureDialog* below : open_) {
    if (below->busy() && below->isEnabled()) {
      below->setEnabled(false);
      waiting.push_back(below);
    }
  }
  ProcedureDialog dialog(OwnerOf(procedure.Template(), ui_), procedure);
  open_.push_back(&dialog);
  if (onShown) {
    // Once the dialog is up and its loop runs.
    QTimer::singleShot(0, &dialog, [this, &dialog] {
      if (!dialog.ended()) onShown(dialog);
    });
  }
  // A dialog without owner holds the command that opened it: the main window
  // waits greyed, a click on it showing this dialog (or its editor).
  std::optional<WaitingMainWindow> mainWaits;
  if (dialog.parentWidget() == nullptr) {
    mainWaits.emplace(ui_.mainWindow(), [this]() -> QWidget* {
      return open_.empty() ? nullptr : open_.back();
    });
  }
  const int result = dialog.Run();
  mainWaits.reset();
  open_.erase(std::find(open_.begin(), open_.end(), &dialog));
  // Enabled again before their procedures go on with the result.
  for (ProcedureDialog* below : waiting) below->setEnabled(true);
  return result;
}

}  // namespace talvoret::ui
