// SPDX-License-Identifier: GPL-3.0-or-later
// The talvoret executable's command line: what it accepts and how it fails.

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

namespace {

// Runs the built executables as child processes and checks how they end and what they print.
// TALVORET_PROGRAM and TALVORET_INSTALL_PROGRAM are macros holding their paths. The first test
// forces Qt's offscreen platform; the second takes away the variables that name a platform or a
// display.
struct Case {
  QStringList arguments;
  int status;
  const char* output;  // expected in standard output or error
};

TEST(Program, CommandLine) {
  const QString program = QStringLiteral(TALVORET_PROGRAM);
  const Case cases[] = {
      {{QStringLiteral("--version")}, 0, "talvoret "},
      {{QStringLiteral("-C"), QStringLiteral("/nonexistent/talvoret")}, 2, "n'existe pas"},
      {{QStringLiteral("--bogus")}, 2, "bogus"},
      {{QStringLiteral("extra")}, 2, "extra"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(u' ').toStdString());
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(program, c.arguments);
    // False when the program did not start or is still running after 30 seconds; the exit status
    // and code below mean nothing then.
    ASSERT_TRUE(process.waitForFinished(30'000));
    // Tells a crash from an ordinary exit; the exit code is valid for the latter alone.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), c.status);
    // Both streams are joined, so a case need not say on which one its text appears.
    const QString output =
        QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    EXPECT_TRUE(output.contains(QString::fromUtf8(c.output))) << output.toStdString();
  }
}

// --help and --version need no display: with none at all (no X, no Wayland,
// no platform named) both programs answer and exit 0.
TEST(Program, HelpAndVersionWithoutADisplay) {
  struct Asked {
    const char* program;
    const char* argument;
    const char* output;
  };
  const Asked cases[] = {
      {TALVORET_PROGRAM, "--help", "--ini"},
      {TALVORET_PROGRAM, "--version", "talvoret "},
      {TALVORET_INSTALL_PROGRAM, "--help", "Installation de Talvoret"},
      {TALVORET_INSTALL_PROGRAM, "--version", "talvoret-install "},
  };
  for (const Asked& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.argument);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child inherits the environment of the test run, so these must be removed one by one. A
    // QApplication built with no usable platform aborts, which the NormalExit check would report.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
      environment.remove(QString::fromLatin1(name));
    }
    process.setProcessEnvironment(environment);
    process.start(QString::fromUtf8(c.program), {QString::fromLatin1(c.argument)});
    ASSERT_TRUE(process.waitForFinished(30'000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    // Standard output alone is read here: the answer to a question asked for is not an error
    // message.
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    EXPECT_TRUE(output.contains(QString::fromUtf8(c.output))) << output.toStdString();
  }
}

}  // namespace
