// SPDX-License-Identifier: GPL-3.0-or-later
// The one road of a reception: what was planned in a front end before is
// planned here, so that every front end lands, names, resumes, refuses and
// tells the same way.

#include <filesystem>

#include "bank/bank.h"
#include "download/download_jobs.h"
#include "download/reception.h"
#include "platform/display_text.h"
#include "platform/files.h"

namespace talvoret::download {
namespace {

using platform::Answer;
using platform::Buttons;
using platform::Icon;
using platform::Owner;

// Turns the requested catalogue rows into files on disk and returns one outcome per planned file,
// in plan order. ReceiveFiles prepares the directory, settles each file that needs no transfer,
// downloads the rest, then measures the disk again before calling anything received. The outcomes
// vector is the state shared by these stages: `jobs` holds indexes into it, and the results,
// verified marks and failure texts have one slot per job. OutcomeOf fills in only the identity and
// the result; path and size are added as they become known.
FileOutcome OutcomeOf(const PlannedFile& file, FileResult result) {
  FileOutcome outcome;
  outcome.row = file.row;
  outcome.fileName = file.fileName;
  outcome.result = result;
  return outcome;
}

}  // namespace

// The box has a single OK button and nothing comes back, so callers record the refusal in the
// outcome themselves.
void DownloadJobs::Warn(const std::string& text) {
  parts_.ui.ShowMessage({text, "Talvoret", Icon::Exclamation, Buttons::Ok, Owner::MainWindow});
}

std::vector<FileOutcome> DownloadJobs::ReceiveFiles(const ReceiveRequest& request) {
  const std::vector<PlannedFile> plan = PlanReception(request.rows);
  std::vector<FileOutcome> outcomes;
  if (plan.empty()) return outcomes;
  const shell::Settings& settings = parts_.settings;
  std::string error;
  // Checked once, before any file is looked at: on failure one box is shown and every planned file
  // is Refused with the same error.
  if (!PrepareReceptionDirectory(settings, &error)) {
    Warn(error);
    for (const PlannedFile& file : plan) {
      outcomes.push_back(OutcomeOf(file, FileResult::Refused));
      outcomes.back().failure = error;
    }
    return outcomes;
  }

  // Each file's landing path, and what the disk already holds of it.
  std::vector<size_t> jobs;  // indexes of the outcomes to receive
  for (const PlannedFile& file : plan) {
    FileOutcome outcome = OutcomeOf(file, FileResult::NotTried);
    std::string path;
    // A name that would leave the directory, or a symbolic link there.
    if (!ReceptionFile(file.fileName, &path)) {
      // A refused file keeps an unset path and never enters `jobs`, so the last loop can
      // dereference the path of each job.
      outcome.result = FileResult::Refused;
      outcomes.push_back(outcome);
      continue;
    }
    outcome.path = path;
    outcome.shownPath = DisplayPath(path);
    const std::string catalogueName = bank::FormatFileName(file.row.name, file.row.ext);
    // The names differ when PlanReception renamed a duplicate: the second FOO.EXE of a request
    // arrives as FOO~1.EXE, and the user is told before the transfer.
    if (file.fileName != catalogueName) {
      parts_.ui.ShowMessage({platform::OemToUtf8(catalogueName) +
                                 " a le nom d'un autre fichier de la demande: il est reçu sous "
                                 "le nom " +
                                 platform::OemToUtf8(file.fileName),
                             "Talvoret", Icon::Information, Buttons::Ok, Owner::MainWindow});
    }
    int64_t local = 0;
    // In this switch `break` leads on to the download, while `continue` ends the work on this file
    // with its outcome already stored.
    switch (CompareLocalCopy(path, file.row.size, &local)) {
      case LocalCopy::Complete:
        // Its size alone does not make it the service's file: with the
        // verification on, it is checked against the service's digests
        // (and mended) as a copy resumed at its end.
        if (settings.Verifier != 0) break;
        parts_.ui.ShowMessage({outcome.shownPath + ": le fichier est déjà complet (" +
                                   std::to_string(local) +
                                   " octets), il n'est pas téléchargé à nouveau",
                               "Talvoret", Icon::Information, Buttons::Ok, Owner::MainWindow});
        outcome.size = local;
        outcome.result = FileResult::AlreadyComplete;
        outcomes.push_back(outcome);
        continue;
      case LocalCopy::Larger: {
        const std::string why = "le fichier local " + outcome.shownPath + " (" +
                                std::to_string(local) +
                                " octets) est plus grand que celui du service (" +
                                std::to_string(file.row.size) +
                                " octets): ce n'en est pas une partie";
        // Restart replaces without a question, Ask replaces only on a Yes, and any other policy
        // keeps the local file.
        bool replace = request.policy == ResumePolicy::Restart;
        if (request.policy == ResumePolicy::Ask) {
          replace = parts_.ui.ShowMessage({why + ". Le remplacer?", "Talvoret", Icon::Question,
                                           Buttons::YesNo, Owner::MainWindow, Answer::No}) ==
                    Answer::Yes;
        }
        if (!replace) {
          Warn(why + "; il est laissé tel quel");
          outcome.size = local;
          outcome.result = FileResult::LargerKept;
          outcomes.push_back(outcome);
          continue;
        }
        // The longer file cannot be resumed, so it is removed before the file is queued for
        // reception.
        platform::RemoveFile(path);
        break;
      }
      case LocalCopy::None:
      case LocalCopy::Partial:
        break;
    }
    // Taken before the push, the size is the index the outcome is about to get: with two outcomes
    // stored, the job is 2. Indexes stay valid when the vector grows, where pointers would not.
    jobs.push_back(outcomes.size());
    outcomes.push_back(outcome);
  }
  // mayCall is asked only when something is left to receive; if it says no, the queued files stay
  // NotTried.
  if (jobs.empty() || (request.mayCall && !request.mayCall())) return outcomes;

  // One file as a single download, several as a list download in one call.
  std::vector<int16_t> results(jobs.size(), kJobNotConnected);
  // A result still at kJobNotConnected at the end means the file was not attempted, and its
  // outcome stays NotTried.
  std::vector<bool> verified(jobs.size(), false);
  std::vector<std::string> failures(jobs.size());
  if (jobs.size() == 1 && !request.asList) {
    // The members verified_ and failure_ are read right after the call they belong to. A negative
    // result leaves the failure text empty.
    results[0] = DownloadSelected(outcomes[jobs[0]].row, {}, request.policy);
    verified[0] = verified_;
    if (results[0] >= 0 && results[0] != receive::TransferCompleted) failures[0] = failure_;
  } else {
    bank::DownloadList list;
    for (size_t index : jobs) {
      const FileOutcome& o = outcomes[index];
      list.Add(parts_.ui, o.row.id, o.fileName, o.row.size);
    }
    // If this returns false, each result keeps kJobNotConnected.
    if (DownloadWholeList(list, request.policy)) {
      for (size_t k = 0; k < jobs.size(); ++k) {
        // Stands until a list row with the same id replaces it. Rows are matched by id, which
        // PlanReception made unique, and not by position.
        results[k] = -1;
        for (const bank::DownloadRow& row : list.rows()) {
          if (row.id == outcomes[jobs[k]].row.id) {
            results[k] = row.result;
            verified[k] = row.verified;
            failures[k] = row.failure;
          }
        }
      }
    }
  }

  // What each file became on disk.
  for (size_t k = 0; k < jobs.size(); ++k) {
    FileOutcome& o = outcomes[jobs[k]];
    if (results[k] == kJobNotConnected) continue;
    // This also stores the size now on disk in the outcome, including that of a file whose
    // transfer failed.
    const LocalCopy copy = CompareLocalCopy(*o.path, o.row.size, &o.size);
    std::error_code ec;
    // CompareLocalCopy answers None for an empty file, so a file of 0 bytes at the service counts
    // as whole if it exists.
    const bool whole = copy == LocalCopy::Complete ||
                       (o.row.size == 0 && std::filesystem::exists(*o.path, ec));
    // A completed transfer counts only when the disk agrees: 4096 bytes on disk out of 5000 give
    // Partial, hence NotWritten.
    if (results[k] == receive::TransferCompleted && whole) {
      o.result = FileResult::Received;
      o.verified = verified[k];
      o.unpackedFolder = UnpackedFolder(settings, o.row);
    } else if (results[k] == receive::TransferCompleted) {
      Warn("le fichier reçu n'a pas pu être écrit entièrement: " + o.shownPath);
      o.result = FileResult::NotWritten;
      o.failure = "le fichier reçu n'a pas pu être écrit entièrement";
    } else {
      o.result = FileResult::Failed;
      o.failure = failures[k];
    }
  }
  return outcomes;
}

}  // namespace talvoret::download
