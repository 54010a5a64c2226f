// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Driving the desktop's settings dialogs in a test: each dialog is handed to
// a step when it is up, and message boxes are answered OK as they appear,
// their texts kept.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <deque>
#include <functional>
#include <vector>

#include "ui/procedure_dialog.h"

namespace talvoret::testing {

// Every message box that opens is read and closed with its default button.
class MessageBoxCloser {
 public:
  MessageBoxCloser() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !box->isVisible()) return;
      texts.push_back(box->text().toStdString());
      box->defaultButton() != nullptr ? box->defaultButton()->click() : box->accept();
    });
    timer_.start();
  }
  std::vector<std::string> texts;

 private:
  QTimer timer_;
};

// Hands each dialog that opens to the next step; a dialog with no step left
// fails the test and is closed.
class DialogSteps {
 public:
  using Step = std::function<void(ui::ProcedureDialog& dialog)>;

  explicit DialogSteps(ui::ProcedureDialogHost& host) {
    host.onShown = [this](ui::ProcedureDialog& dialog) {
      opened.push_back(dialog.objectName().toStdString());
      if (steps.empty()) {
        ADD_FAILURE() << "unscripted " << dialog.objectName().toStdString();
        dialog.close();
        return;
      }
      Step step = std::move(steps.front());
      steps.pop_front();
      step(dialog);
    };
  }

  std::deque<Step> steps;
  std::vector<std::string> opened;  // object names: "dialog-8"...
};

template <class W>
W* ControlOf(ui::DialogWindow& dialog, int id) {
  W* widget = dialog.controls().As<W>(id);
  EXPECT_NE(widget, nullptr) << "control " << id;
  return widget;
}

}  // namespace talvoret::testing
