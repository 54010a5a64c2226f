// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a desktop program answers from its command line alone: --help and
// --version are printed before any display is opened, so that they work on
// a text console and in scripts.

#include <QCommandLineParser>
#include <QString>
#include <functional>

namespace talvoret::ui {

struct ProgramIdentity {
  QString name;         // "talvoret"
  QString version;      // "1.2.3"
  QString description;  // the first line of --help
};

// Names and version on the application object, and no display name: the
// window system would append it to every caption.
void SetProgramIdentity(const ProgramIdentity& identity);

// With --help, -h, --help-all, --version or -v among the arguments, prints
// the answer and ends the process with status 0; otherwise returns. `options`
// adds the program's own options, so that --help lists them.
void AnswerInformationOptions(int argc, char** argv, const ProgramIdentity& identity,
                              const std::function<void(QCommandLineParser&)>& options);

}  // namespace talvoret::ui
