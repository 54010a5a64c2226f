// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/program_options.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstring>

namespace talvoret::ui {
namespace {

// Answers help and version requests early, then ends the process. A plain scan of the arguments
// decides whether a temporary core application and a parser are needed at all; an ordinary start
// returns before either is created.
bool AsksForInformation(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // What follows "--" is no option: "talvoret -- --help" starts normally.
    if (std::strcmp(arg, "--") == 0) return false;
    for (const char* option : {"-h", "--help", "-help", "--help-all", "-v", "--version"}) {
      if (std::strcmp(arg, option) == 0) return true;
    }
  }
  return false;
}

}  // namespace

void SetProgramIdentity(const ProgramIdentity& identity) {
  QCoreApplication::setApplicationName(identity.name);
  QCoreApplication::setApplicationVersion(identity.version);
}

void AnswerInformationOptions(int argc, char** argv, const ProgramIdentity& identity,
                              const std::function<void(QCommandLineParser&)>& options) {
  if (!AsksForInformation(argc, argv)) return;
  // A core application needs no display; the widgets' one comes after.
  QCoreApplication core(argc, argv);
  // Must precede showVersion, which prints this name and version.
  SetProgramIdentity(identity);
  QCommandLineParser parser;
  parser.setApplicationDescription(identity.description);
  parser.addHelpOption();
  parser.addVersionOption();
  if (options) options(parser);
  // Other mistakes on the line are the program's to report, after this.
  parser.parse(QCoreApplication::arguments());
  // showHelp and showVersion exit, so help wins over version when both are given.
  if (parser.isSet(QStringLiteral("help-all"))) parser.showHelp(0);
  if (parser.isSet(QStringLiteral("help"))) parser.showHelp(0);
  if (parser.isSet(QStringLiteral("version"))) parser.showVersion();
}

}  // namespace talvoret::ui
