// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a reception did with each file, in a few words: the download list
// shows it beside each file's name once the list has been received.

#include <string>
#include <vector>

#include "bank/browse_rows.h"
#include "download/download_jobs.h"

namespace talvoret::download {

// "reçu, vérifié", "reçu, non vérifié", "échec: WHY"...; UTF-8.
std::string OutcomeText(const FileOutcome& outcome);

// Each row of `list` takes the outcome of its file (a file listed twice is
// received once: both rows show it); a row no outcome names is cleared.
void RecordOutcomes(bank::DownloadList& list, const std::vector<FileOutcome>& outcomes);

}  // namespace talvoret::download
