// SPDX-License-Identifier: GPL-3.0-or-later
// The command-line client's terminal on a real pseudo-terminal: the progress
// line fits the width and follows its changes, is taken off before any other
// text, questions and secrets are read as a terminal user expects.

#include "cli/terminal_ui.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/utf8.h"

namespace talvoret::cli {
namespace {

class Terminal {
 public:
  explicit Terminal(unsigned short columns) {
    winsize size{};
    size.ws_col = columns;
    size.ws_row = 24;
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) std::abort();
  }
  ~Terminal() {
    close(master_);
    close(slave_);
  }
  void Resize(unsigned short columns) {
    winsize size{};
    size.ws_col = columns;
    size.ws_row = 24;
    ioctl(master_, TIOCSWINSZ, &size);
  }
  // What the program wrote so far.
  std::string Output() {
    std::string out;
    for (;;) {
      pollfd fd{master_, POLLIN, 0};
      if (poll(&fd, 1, 0) <= 0) return out;
      char buffer[4096];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) return out;
      out.append(buffer, static_cast<size_t>(n));
    }
  }
  int master() const { return master_; }
  int slave() const { return slave_; }

 private:
  int master_ = -1;
  int slave_ = -1;
};

// The widest line the terminal was asked to show, in columns: the cursor
// goes back to the start at \r and \n, and the erase sequence takes no room.
size_t WidestLine(const std::string& output) {
  size_t widest = 0;
  std::string current;
  for (size_t i = 0; i < output.size(); ++i) {
    const char c = output[i];
    if (c == '\r' || c == '\n') {
      current.clear();
      continue;
    }
    if (c == '\033' && output.compare(i, 3, "\033[K") == 0) {
      i += 2;
      continue;
    }
    current += c;
    widest = std::max(widest, platform::TerminalColumns(current));
  }
  return widest;
}

// SIGWINCH through a signalfd, as the program receives it.
class WindowChanges {
 public:
  WindowChanges() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGWINCH);
    sigprocmask(SIG_BLOCK, &set_, &old_);
    fd_ = signalfd(-1, &set_, SFD_NONBLOCK | SFD_CLOEXEC);
  }
  ~WindowChanges() {
    close(fd_);
    sigprocmask(SIG_SETMASK, &old_, nullptr);
  }
  int fd() const { return fd_; }

 private:
  sigset_t set_{}, old_{};
  int fd_ = -1;
};

void ShowTransfer(TerminalUi& ui, int files) {
  ui.OpenProgressWindow();
  for (int i = 0; i < files; ++i) {
    ui.SetProgressTitle("Réception de FICHIER" + std::to_string(i) + ".ZIP");
    ui.SetProgressText(platform::progress::kReceived, "123456");
    ui.SetProgressText(platform::progress::kRate, "1234 octets/s");
    ui.SetProgressText(platform::progress::kTimeLeft, "00:12:34");
    ui.SetProgressSlider(platform::progress::kOverallSlider, 500);
    ui.PumpMessages();
  }
}

TEST(TerminalUiTest, TheProgressLineFitsTheTerminalAndFollowsItsWidth) {
  for (unsigned short columns : {20, 40, 80}) {
    Terminal terminal(columns);
    WindowChanges changes;
    TerminalOptions options;
    options.outputFd = terminal.slave();
    options.interruptFd = changes.fd();
    options.progressBar = true;
    TerminalUi ui(options);
    ShowTransfer(ui, 5);
    const std::string drawn = terminal.Output();
    ASSERT_NE(drawn.find("FICHIER4"), std::string::npos) << drawn;
    // Room is left for the terminal's echo of Ctrl-C ("^C").
    EXPECT_LE(WidestLine(drawn) + 3, columns) << drawn;

    // Wider: the next line uses the room.
    terminal.Resize(200);
    raise(SIGWINCH);
    ui.PumpMessages();
    ui.SetProgressTitle("Réception de SUIVANT.ZIP");
    ui.PumpMessages();
    const std::string wider = terminal.Output();
    EXPECT_GT(WidestLine(wider), static_cast<size_t>(columns)) << wider;
    EXPECT_LT(WidestLine(wider), 200u);
  }
}

// A 200 KB file on a Minitel line: an 80-column terminal shows the bar, the
// percentage, the amounts and the time left; narrower ones drop whole
// fields, the name, the percentage and the time left last.
TEST(TerminalUiTest, TheProgressLineDropsWholeFieldsAsTheTerminalNarrows) {
  TerminalOptions options;
  options.outputFd = -1;
  TerminalUi ui(options);
  ui.OpenProgressWindow();
  ui.SetProgressTitle("Réception de GROS.BIN");
  namespace ctl = platform::progress;
  ui.SetProgressText(ctl::kReceived, "90123");
  ui.SetProgressText(ctl::kRemaining, "114677");
  ui.SetProgressText(ctl::kRate, "110 cps");
  ui.SetProgressText(ctl::kTimeLeft, "0:17:22");
  ui.SetProgressSlider(ctl::kOverallSlider, 440);
  struct Case {
    int columns;
    const char* line;
  };
  const Case cases[] = {
      {117, "Réception de GROS.BIN [########............] 44% 90123/204800 o 110 cps reste 0:17:22"},
      {77, "GROS.BIN [########............] 44% 90123/204800 o 110 cps reste 0:17:22"},
      {60, "GROS.BIN 44% 90123/204800 o 110 cps reste 0:17:22"},
      {42, "GROS.BIN 44% 90123/204800 o reste 0:17:22"},
      // The amounts without the total, before the rate.
      {37, "GROS.BIN 44% 90123 o reste 0:17:22"},
      {30, "GROS.BIN 44% reste 0:17:22"},
      {12, "GROS.BIN 44%"},
      {5, "GROS."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ui.ProgressLine(c.columns), c.line) << c.columns;
  }
  // Frame errors, when there are some, come last.
  ui.AddProgressError("Trame 2");
  EXPECT_EQ(ui.ProgressLine(200),
            "Réception de GROS.BIN [########............] 44% 90123/204800 o 110 cps reste "
            "0:17:22 1 erreur corrigée");
}

TEST(TerminalUiTest, TheProgressLineIsMeasuredInColumns) {
  // Wide characters take two columns each: counted as one, the line would
  // run past the edge and wrap.
  for (unsigned short columns : {40, 60, 80}) {
    Terminal terminal(columns);
    TerminalOptions options;
    options.outputFd = terminal.slave();
    options.progressBar = true;
    TerminalUi ui(options);
    ui.OpenProgressWindow();
    ui.SetProgressTitle("R\xC3\xA9" "ception de \xE6\x96\x87\xE6\x9B\xB8\xE4\xB8\x80\xE8\xA6\xA7.ZIP");
    ui.SetProgressText(platform::progress::kReceived, "123456");
    ui.SetProgressText(platform::progress::kRate, "1234 octets/s");
    ui.SetProgressText(platform::progress::kTimeLeft, "00:12:34");
    ui.SetProgressSlider(platform::progress::kOverallSlider, 500);
    ui.PumpMessages();
    const std::string drawn = terminal.Output();
    ASSERT_NE(drawn.find("\xE6\x96\x87"), std::string::npos) << drawn;
    EXPECT_LT(WidestLine(drawn), columns) << drawn;
  }
}

TEST(TerminalUiTest, TheProgressLineIsTakenOffBeforeOtherTextAndAtTheEnd) {
  Terminal terminal(80);
  TerminalOptions options;
  options.outputFd = terminal.slave();
  options.progressBar = true;
  TerminalUi ui(options);
  ShowTransfer(ui, 1);
  terminal.Output();
  ui.SetConnectionStatus("Numérotation");
  std::string out = terminal.Output();
  ASSERT_EQ(out.rfind("\r\033[KConnexion: Numérotation", 0), 0u) << out;
  ui.CloseProgressWindow();
  out = terminal.Output();
  EXPECT_EQ(out, "\r\033[K");

  // Without a terminal nothing of it is drawn.
  Terminal other(80);
  options.outputFd = other.slave();
  options.progressBar = false;
  TerminalUi plain(options);
  ShowTransfer(plain, 3);
  plain.CloseProgressWindow();
  EXPECT_EQ(other.Output(), "");
}

// -q keeps the connection's steps to itself (the last one stays for the
// message of a failed call); -v shows each frame error as it comes.
TEST(TerminalUiTest, QuietAndVerboseChooseWhatOfTheLineIsShown) {
  struct Case {
    bool quiet, verbose;
    bool stepShown, errorShown;
  };
  for (const Case& c : {Case{false, false, true, false}, Case{true, false, false, false},
                        Case{false, true, true, true}}) {
    Terminal terminal(200);
    TerminalOptions options;
    options.outputFd = terminal.slave();
    options.quiet = c.quiet;
    options.verbose = c.verbose;
    TerminalUi ui(options);
    ui.OpenConnectionWindow();
    ui.SetConnectionStatus("Composition du 3615...");
    ui.CloseConnectionWindow();
    ui.OpenProgressWindow();
    ui.AddProgressError("Trame 3: somme de contrôle");
    ui.CloseProgressWindow();
    const std::string out = terminal.Output();
    EXPECT_EQ(out.find("Connexion: Composition du 3615...") != std::string::npos, c.stepShown)
        << out;
    EXPECT_EQ(out.find("Erreur de trame: Trame 3: somme de contrôle") != std::string::npos,
              c.errorShown)
        << out;
    EXPECT_EQ(ui.lastConnectionStatus(), "Composition du 3615...");
  }
}

TEST(TerminalUiTest, MessagesNameWhatToDoHereNotAButton) {
  Terminal terminal(200);
  TerminalOptions options;
  options.outputFd = terminal.slave();
  TerminalUi ui(options);
  const char* texts[] = {
      "Aucun service n'est choisi! Annulez, puis choisissez un service.",
      "Le Minitel ne répond pas, il sera considéré comme un Minitel 1. Si ce n'est pas le cas, "
      "vérifiez les connexions, et cliquez sur \"Configuration Modem\".",
      "Aucun modem n'est choisi! Annulez, puis cliquez sur \"Configuration modem\".",
  };
  for (const char* text : texts) {
    ui.SetConnectionStatus(text);
    const std::string out = terminal.Output();
    EXPECT_EQ(out.find("liquez"), std::string::npos) << out;
    EXPECT_EQ(out.find("Annulez"), std::string::npos) << out;
  }
  ui.SetConnectionStatus(texts[0]);
  ui.SetConnectionStatus("");
  ui.OpenConnectionWindow();
  ui.SetConnectionStatus(texts[0]);
  const std::string out = terminal.Output();
  EXPECT_NE(out.find("Aucun service n'est choisi! Choisissez-en un avec --service NOM"),
            std::string::npos)
      << out;
}

TEST(TerminalUiTest, ASecretIsReadWithoutEchoAndTheTerminalRestored) {
  Terminal terminal(80);
  int prompt[2];
  ASSERT_EQ(pipe(prompt), 0);
  // Typed once echo is off, as a user types after the prompt.
  std::thread typist([&terminal] {
    for (;;) {
      termios now{};
      tcgetattr(terminal.slave(), &now);
      if ((now.c_lflag & ECHO) == 0) break;
      std::this_thread::yield();
    }
    const std::string typed = "s3cret\n";
    ASSERT_EQ(write(terminal.master(), typed.data(), typed.size()),
              static_cast<ssize_t>(typed.size()));
  });
  const std::optional<std::string> secret =
      ReadSecretLine(terminal.slave(), prompt[1], "Mot de passe: ");
  typist.join();
  EXPECT_EQ(secret, "s3cret");
  EXPECT_EQ(terminal.Output().find("s3cret"), std::string::npos);
  termios after{};
  tcgetattr(terminal.slave(), &after);
  EXPECT_NE(after.c_lflag & ECHO, 0u);
  char shown[64] = {};
  ASSERT_GT(read(prompt[0], shown, sizeof shown - 1), 0);
  EXPECT_STREQ(shown, "Mot de passe: ");
  close(prompt[0]);
  close(prompt[1]);

  // Not a terminal: the line as it is, without a prompt.
  int input[2];
  ASSERT_EQ(pipe(input), 0);
  ASSERT_EQ(write(input[1], "pw\r\nnext\n", 9), 9);
  close(input[1]);
  EXPECT_EQ(ReadSecretLine(input[0], -1, "Mot de passe: "), "pw");
  close(input[0]);
}

TEST(TerminalUiTest, ASignalGivesUpTheSecretPromptAndRestoresTheTerminal) {
  Terminal terminal(80);
  int signal[2];
  ASSERT_EQ(pipe(signal), 0);
  ASSERT_EQ(write(signal[1], "!", 1), 1);
  int prompt[2];
  ASSERT_EQ(pipe(prompt), 0);
  EXPECT_EQ(ReadSecretLine(terminal.slave(), prompt[1], "Mot de passe: ", signal[0]), std::nullopt);
  termios after{};
  tcgetattr(terminal.slave(), &after);
  EXPECT_NE(after.c_lflag & ECHO, 0u);
  // The signal stays for the program to act on.
  pollfd fd{signal[0], POLLIN, 0};
  EXPECT_EQ(poll(&fd, 1, 0), 1);
  for (int fd : {signal[0], signal[1], prompt[0], prompt[1]}) close(fd);
}

}  // namespace
}  // namespace talvoret::cli
