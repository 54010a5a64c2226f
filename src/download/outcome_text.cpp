// SPDX-License-Identifier: GPL-3.0-or-later
#include "download/outcome_text.h"

namespace talvoret::download {
namespace {

std::string WithReason(const std::string& what, const std::string& why) {
  return why.empty() ? what : what + ": " + why;
}

}  // namespace

std::string OutcomeText(const FileOutcome& outcome) {
  switch (outcome.result) {
    case FileResult::Received:
      return outcome.verified ? "reçu, vérifié" : "reçu, non vérifié";
    case FileResult::AlreadyComplete:
      // Taken on its size alone, which only happens without the check.
      return "déjà complet, non vérifié";
    case FileResult::Failed:
      // A list stopped before the file leaves it untried, with no reason.
      return outcome.failure.empty() ? "non reçu" : WithReason("échec", outcome.failure);
    case FileResult::NotWritten:
      return WithReason("échec", outcome.failure);
    case FileResult::LargerKept:
      return "laissé tel quel, plus grand que celui du service";
    case FileResult::Refused:
      return WithReason("refusé", outcome.failure);
    case FileResult::NotTried:
      break;
  }
  return "non reçu";
}

void RecordOutcomes(bank::DownloadList& list, const std::vector<FileOutcome>& outcomes) {
  for (bank::DownloadRow& row : list.rows()) {
    row.outcome.clear();
    for (const FileOutcome& outcome : outcomes) {
      if (outcome.row.id != row.id) continue;
      row.outcome = OutcomeText(outcome);
      row.verified = outcome.verified;
      row.failure = outcome.failure;
    }
  }
}

}  // namespace talvoret::download
