// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The commands of talvoret-cli over the program's objects.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/application.h"
#include "cli/exit_status.h"
#include "cli/terminal_ui.h"

namespace talvoret::cli {

struct ServiceChanges {
  std::optional<std::string> type;  // minitel, photo, direct
  std::optional<std::string> number;
  std::optional<std::string> code;
  std::optional<std::string> keyword;
  std::optional<std::string> account;
  bool passwordFromStdin = false;
};

class Client {
 public:
  Client(app::Application& app, TerminalUi& ui, bool json) : app_(app), ui_(ui), json_(json) {}

  int Identify();
  int Connect();
  int List(const std::string& folder, std::optional<app::SortOrder> sort, bool online);
  int Info(const std::string& entry);
  int Get(const std::vector<std::string>& entries, app::ResumePolicy policy);
  int Update(const std::optional<std::string>& folder);
  int Services();
  int ServiceSet(const std::string& name, const ServiceChanges& changes);
  int Modems();

  // Ends the run at once with that status, keeping what was received.
  [[noreturn]] void StopNow(int status);

  // The line is configured; otherwise says how to configure it.
  bool LineConfigured();
  // A service is chosen; otherwise says how to choose one.
  bool ServiceChosen();

 private:
  bool EnsureConnected();
  void Finish();
  // The id of the entry a path or #ID names, connecting when the local bank
  // cannot tell; nothing (after a message) when there is none.
  std::optional<uint32_t> Find(const std::string& entry);
  // Says that a partial file was kept and how to go on with it.
  void ReportPartial(const std::string& path, const std::string& entry);
  void Error(const std::string& text);
  // Says on the error output when what the bank holds of a folder lacks
  // entries.
  void SayIfIncomplete(const app::EntryView& folder);
  // Error, kept as the class of the command's failure.
  void Fail(app::Failure failure, const std::string& text);
  void Note(app::Failure failure) { failure_ = app::Worse(failure_, failure); }
  // The exit status of the failures noted (1 when none says more).
  int FailureStatus() const {
    return ExitStatusOf(failure_ == app::Failure::None ? app::Failure::Other : failure_);
  }
  void Print(const std::string& text);
  // Print for text already made fit for the terminal piece by piece.
  void PrintTerminalText(const std::string& text);

  app::Application& app_;
  TerminalUi& ui_;
  bool json_;
  // The entries of the running `get`, for the message after a stop.
  std::vector<std::string> getEntries_;
  app::Failure failure_ = app::Failure::None;
};

}  // namespace talvoret::cli
