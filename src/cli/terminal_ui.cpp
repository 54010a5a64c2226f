// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/terminal_ui.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/display_text.h"
#include "platform/utf8.h"

namespace talvoret::cli {
namespace {

using platform::Answer;
using platform::Buttons;
using platform::Icon;

constexpr int64_t kRedrawMicros = 100'000;
// While data flows the pump comes every 500 bytes or so: the terminal and
// Ctrl-C are looked at a hundred times a second at most.
constexpr int64_t kPumpMicros = 10'000;
constexpr int kInterruptsToQuit = 3;

int64_t MonotonicMicros() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Trim(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  return text.substr(b, e - b);
}

// The program's texts that name a button of the desktop program, said the
// way this front end does it.
struct Rewording {
  const char* from;
  const char* to;
};
constexpr Rewording kRewordings[] = {
    {"vérifiez les connexions, et cliquez sur \"Configuration Modem\".",
     "vérifiez les connexions et le réglage [Comm] Type (talvoret-cli identify, docs/cli.md)."},
    {"Annulez, puis choisissez un service.",
     "Choisissez-en un avec --service NOM, ou par Nom=NOM dans la section [Service] des "
     "réglages (la liste: talvoret-cli services)."},
    {"Annulez, puis cliquez sur \"Configuration modem\".",
     "Indiquez-le par Modem=NOM dans la section [Comm] des réglages (la liste: talvoret-cli "
     "modems)."},
    {"Annulez, puis cliquez sur \"Configuration Modem\".",
     "Indiquez-le par Modem=NOM dans la section [Comm] des réglages (la liste: talvoret-cli "
     "modems)."},
};

std::string Reworded(std::string text) {
  for (const Rewording& r : kRewordings) {
    const size_t at = text.find(r.from);
    if (at != std::string::npos) text.replace(at, std::strlen(r.from), r.to);
  }
  return text;
}

}  // namespace

std::optional<std::string> ReadSecretLine(int inputFd, int promptFd, const std::string& prompt,
                                          int interruptFd) {
  termios saved{};
  const bool terminal = ::isatty(inputFd) && ::tcgetattr(inputFd, &saved) == 0;
  if (terminal) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    ::tcsetattr(inputFd, TCSAFLUSH, &quiet);
    if (::write(promptFd, prompt.data(), prompt.size()) < 0) {
      // The prompt is a courtesy; the line is read all the same.
    }
  }
  std::string line;
  bool interrupted = false;
  for (;;) {
    pollfd fds[2] = {{inputFd, POLLIN, 0}, {interruptFd, POLLIN, 0}};
    if (::poll(fds, interruptFd >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (interruptFd >= 0 && (fds[1].revents & POLLIN)) {
      interrupted = true;
      break;
    }
    char c = 0;
    const ssize_t n = ::read(inputFd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    line += c;
  }
  if (terminal) {
    ::tcsetattr(inputFd, TCSAFLUSH, &saved);
    if (interrupted && ::write(promptFd, "\n", 1) < 0) {
      // Only the look of the terminal.
    }
  }
  if (interrupted) {
    std::fill(line.begin(), line.end(), '\0');
    return std::nullopt;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

TerminalUi::TerminalUi(TerminalOptions options) : options_(std::move(options)) {
  if (options_.quiet) options_.progressBar = false;
  MeasureTerminal();
}

void TerminalUi::MeasureTerminal() {
  winsize size{};
  if (::ioctl(options_.outputFd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    columns_ = size.ws_col;
  }
}

void TerminalUi::Write(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(options_.outputFd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void TerminalUi::ClearBar() {
  if (!barShown_) return;
  Write("\r\033[K");
  barShown_ = false;
}

// Messages and statuses may quote what the service sent: no control
// character of theirs reaches the terminal.
void TerminalUi::Line(const std::string& text) {
  ClearBar();
  Write(platform::ForTerminal(Reworded(text), platform::LineEnds::Keep) + "\n");
  if (progressOpen_) DrawBar(true);
}

Answer TerminalUi::ShowMessage(const platform::Message& message) {
  const std::string caption = message.caption.empty() ? "Talvoret" : message.caption;
  if (message.icon == Icon::Exclamation) ++warnings_;
  if (message.buttons == Buttons::Ok) {
    Line(caption + ": " + message.text);
    return Answer::Ok;
  }
  if (options_.interactive) {
    if (std::optional<Answer> answer = Ask(message)) return *answer;
  }
  // Nobody to ask: the answer that loses nothing. A partial file is resumed,
  // never deleted; a command the user typed goes ahead; a file that is no
  // part of the service's is kept.
  const Answer answer = message.safeAnswer;
  Line(caption + ": " + message.text + (answer == Answer::No ? " Non" : " Oui") +
       " (réponse par défaut)");
  return answer;
}

std::optional<Answer> TerminalUi::Ask(const platform::Message& message) {
  const bool withCancel = message.buttons == Buttons::YesNoCancel;
  const std::string caption = message.caption.empty() ? "Talvoret" : message.caption;
  for (;;) {
    ClearBar();
    Write(platform::ForTerminal(caption + ": " + Reworded(message.text), platform::LineEnds::Keep) +
          (withCancel ? " [o]ui/[n]on/[a]nnuler " : " [o]ui/[n]on "));
    std::string reply;
    bool ended = false;
    while (!ended) {
      pollfd fds[2] = {{options_.inputFd, POLLIN, 0}, {options_.interruptFd, POLLIN, 0}};
      const nfds_t count = options_.interruptFd >= 0 ? 2 : 1;
      if (::poll(fds, count, -1) < 0) {
        if (errno == EINTR) continue;
        return std::nullopt;
      }
      if (count == 2 && (fds[1].revents & POLLIN)) {
        if (!CheckInterrupt()) continue;
        Write("\n");
        return withCancel ? Answer::Cancel : Answer::No;
      }
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        char c = 0;
        const ssize_t n = ::read(options_.inputFd, &c, 1);
        if (n <= 0) return std::nullopt;  // end of input: the default
        if (c == '\n') {
          ended = true;
        } else {
          reply += c;
        }
      }
    }
    const std::string word = Lower(Trim(reply));
    if (word == "o" || word == "oui" || word == "y" || word == "yes") return Answer::Yes;
    if (word == "n" || word == "non" || word == "no") return Answer::No;
    if (withCancel && (word == "a" || word == "annuler" || word == "c" || word == "cancel")) {
      return Answer::Cancel;
    }
  }
}

void TerminalUi::Beep(unsigned) {
  if (options_.progressBar) Write("\a");
}

bool TerminalUi::CheckInterrupt() {
  if (options_.interruptFd < 0) return false;
  bool interrupted = false;
  for (;;) {
    pollfd fd{options_.interruptFd, POLLIN, 0};
    if (::poll(&fd, 1, 0) <= 0 || !(fd.revents & POLLIN)) return interrupted;
    signalfd_siginfo record{};
    if (::read(options_.interruptFd, &record, sizeof record) != sizeof record) return interrupted;
    const int signal = static_cast<int>(record.ssi_signo);
    if (signal == SIGWINCH) {
      MeasureTerminal();
      if (barShown_) DrawBar(true);
      continue;
    }
    int ending = 0;
    if (signal == SIGINT) {
      interrupted = true;
      if (++interrupts_ >= kInterruptsToQuit) ending = 128 + SIGINT;
    } else {
      ending = 128 + signal;
    }
    if (ending != 0) {
      // A signal during the stop itself (a modem's hang-up waits and pumps)
      // ends at once.
      if (endingStatus_ != 0) std::_Exit(endingStatus_);
      endingStatus_ = ending;
      ClearBar();
      Write("Interrompu.\n");
      if (stopNow_) stopNow_(ending);
      std::_Exit(ending);
    }
  }
}

void TerminalUi::PumpMessages() {
  const int64_t now = NowMicros();
  if (now - lastPump_ < kPumpMicros) {
    if (progressOpen_) DrawBar(false);
    return;
  }
  lastPump_ = now;
  if (CheckInterrupt()) {
    if (connectionOpen_ && cancelConnection_) {
      Line("Annulation...");
      connectionCancelled_ = true;
      cancelConnection_();
    } else if (progressOpen_ && cancelTransfer_) {
      Line("Interruption du transfert...");
      cancelTransfer_();
    }
  }
  if (connectionOpen_ && cancelConnection_ && !connectionCancelled_ && connectionOver_ &&
      connectionOver_()) {
    connectionCancelled_ = true;
    cancelConnection_();
  }
  if (progressOpen_) DrawBar(false);
}

void TerminalUi::OpenConnectionWindow() {
  connectionOpen_ = true;
  connectionCancelled_ = false;
  lastStatus_.clear();
}

void TerminalUi::SetConnectionStatus(std::string_view text) {
  if (text.empty() || text == lastStatus_) return;
  lastStatus_ = std::string(text);
  if (!options_.quiet) Line("Connexion: " + lastStatus_);
}

void TerminalUi::OpenProgressWindow() {
  if (!progressOpen_) {
    progressOpen_ = true;
    errors_ = 0;
    overall_ = 0;
    texts_.clear();
  }
}

void TerminalUi::CloseProgressWindow() {
  if (!progressOpen_) return;
  ClearBar();
  progressOpen_ = false;
}

void TerminalUi::SetProgressTitle(std::string_view title) {
  if (title == title_) return;
  title_ = std::string(title);
  // Drawn at the next pump, once the texts that come with the title are
  // set: never the new title beside the amounts of the last stream.
  lastDraw_ = 0;
}

void TerminalUi::SetProgressText(int control, std::string_view text) {
  texts_[control] = std::string(text);
}

void TerminalUi::SetProgressSlider(int control, int perMille) {
  if (control == platform::progress::kOverallSlider) overall_ = perMille;
}

void TerminalUi::AddProgressError(std::string_view text) {
  ++errors_;
  if (options_.verbose) Line("Erreur de trame: " + std::string(text));
}

namespace {

bool AllDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                      [](char c) { return c >= '0' && c <= '9'; });
}

// One piece of the progress line; `rank` 0 is kept longest.
struct Field {
  std::string text;
  int rank;
  // A shorter form tried when the text does not fit; empty: none.
  std::string compact = {};
};

}  // namespace

std::string TerminalUi::ProgressLine(int columns) const {
  namespace ctl = platform::progress;
  auto text = [this](int control) {
    auto it = texts_.find(control);
    return it == texts_.end() ? std::string("-") : it->second;
  };
  const int percent = overall_ < 0 ? 0 : (overall_ > 1000 ? 100 : overall_ / 10);
  constexpr int kBarWidth = 20;
  const int filled = percent * kBarWidth / 100;
  const std::string bar = "[" + std::string(static_cast<size_t>(filled), '#') +
                          std::string(static_cast<size_t>(kBarWidth - filled), '.') + "]";
  const std::string received = text(ctl::kReceived);
  const std::string remaining = text(ctl::kRemaining);
  std::string amounts = received;
  if (AllDigits(received) && AllDigits(remaining)) {
    amounts += "/" + std::to_string(std::stoll(received) + std::stoll(remaining));
  }
  amounts += " o";

  const std::string title = platform::ForTerminal(title_);
  std::string name = title;
  constexpr std::string_view kReceiving = "Réception de ";
  const bool named = name.rfind(kReceiving, 0) == 0;
  if (named) name.erase(0, kReceiving.size());

  // In the order shown. The narrower the terminal, the more fields go,
  // whole, from the highest rank: the file's name, its percentage and the
  // time left stay longest.
  std::vector<Field> fields = {
      {named ? std::string(kReceiving) : std::string(), 6},
      {name, 0},
      {bar, 4},
      {std::to_string(percent) + "%", 1},
      {amounts, 3, received + " o"},
      {text(ctl::kRate), 5},
      {"reste " + text(ctl::kTimeLeft), 2},
      {errors_ > 0 ? std::to_string(errors_) + (errors_ > 1 ? " erreurs corrigées"
                                                            : " erreur corrigée")
                   : std::string(),
       7},
  };
  // Rank by rank, each field is taken when it still fits with those taken.
  std::vector<bool> taken(fields.size(), false);
  auto width = [&] {
    int total = 0;
    bool first = true;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (!taken[i] || fields[i].text.empty()) continue;
      // The prefix is glued to the name.
      const bool glued = i == 1 && taken[0] && !fields[0].text.empty();
      total += static_cast<int>(platform::TerminalColumns(fields[i].text)) + (first || glued ? 0 : 1);
      first = false;
    }
    return total;
  };
  for (int rank = 0; rank <= 7; ++rank) {
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].rank != rank || fields[i].text.empty()) continue;
      taken[i] = true;
      if (rank == 0 || width() <= columns) continue;
      taken[i] = false;
      if (fields[i].compact.empty()) continue;
      fields[i].text = fields[i].compact;
      taken[i] = true;
      taken[i] = width() <= columns;
    }
  }
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (!taken[i] || fields[i].text.empty()) continue;
    const bool glued = i == 1 && taken[0] && !fields[0].text.empty();
    if (!line.empty() && !glued) line += ' ';
    line += fields[i].text;
  }
  // Only the name, alone, may be cut.
  return platform::FitColumns(line, columns < 1 ? 1 : static_cast<size_t>(columns));
}

int64_t TerminalUi::NowMicros() const {
  return options_.nowMicros ? options_.nowMicros() : MonotonicMicros();
}

void TerminalUi::DrawBar(bool force) {
  if (!options_.progressBar || !progressOpen_) return;
  const int64_t now = NowMicros();
  if (!force && now - lastDraw_ < kRedrawMicros) return;
  lastDraw_ = now;
  // Measured at every draw too (a few a second): a change of width is
  // followed even while the pump is not looking at the signals.
  MeasureTerminal();
  // Three columns short of the width: a line that reaches the last column
  // wraps on some terminals, and \r then no longer returns to its start;
  // the terminal's echo of Ctrl-C ("^C") must fit too, or it wraps and
  // leaves a "^" behind the line that the question clears.
  Write("\r\033[K" + ProgressLine(columns_ > 3 ? columns_ - 3 : 1));
  barShown_ = true;
}

}  // namespace talvoret::cli
