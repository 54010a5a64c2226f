// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The state of the program's one connection and the transfer running on it:
// whether a call is up, the two windows' Annuler buttons, the end of a
// transfer cut short and the part of a resumed file already on disk. One
// object, owned by the application and handed explicitly to what makes the
// call (link::Connection), counts the transfer (receive::TransferStats),
// walks the catalogue (bank::Bank) and runs the jobs (download::DownloadJobs),
// so that every one of them reads and sets the same state.

#include <cstdint>

namespace talvoret::platform {

struct TransferState {
  // Set once a call to the service has succeeded, cleared at the hang-up.
  int16_t ConnectedFlag = 0;
  // The connection window's Annuler: the call being made gives up.
  int16_t ConnectCancelFlag = 0;
  // The progress window's Annuler, taken (and cleared) by the transfer's
  // progress, which then asks the user or interrupts.
  int16_t CancelFlag = 0;
  // A transfer was interrupted (by the user, a full disk or the error
  // limit): a catalogue walk or a list of files stops at the next step.
  int16_t AbortFlag = 0;
  // Bytes of a resumed file already on disk, counted in the progress.
  int32_t ResumeBase = 0;
};

}  // namespace talvoret::platform
