// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Download jobs: one file, or every file of the download list, from the
// server into the reception directory. Before anything is sent each file's
// partial copy is resumed, started again or skipped and the free space is
// checked; a file the server breaks off on its own is resumed after a new
// call; the end-of-job actions and the post-processing follow.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bank/browse_rows.h"
#include "bank/buffered_files.h"
#include "download/file_verification.h"
#include "platform/transfer_state.h"
#include "platform/user_interaction.h"
#include "protocol/file_digest.h"
#include "receive/transfer_port.h"
#include "shell/settings.h"

namespace talvoret::download {

// The main window's connection commands.
class SessionControl {
 public:
  virtual ~SessionControl() = default;
  // ConnectedFlag.
  virtual bool Connected() = 0;
  // 0 connected, -1 otherwise (the reason has been shown).
  virtual int16_t ConnectSession() = 0;
  virtual void DisconnectSession() = 0;
};

// The catalogue's names of an entry, for the post-processing.
class EntryNames {
 public:
  virtual ~EntryNames() = default;
  // False when no entry has that id.
  virtual bool GetEntryName(uint32_t id, std::array<char, 8>& name, std::array<char, 3>& ext) = 0;
};

// Hands a received file to the unpacking and the program group.
class PostProcessor {
 public:
  virtual ~PostProcessor() = default;
  // `name`: up to 8 characters (a NUL ends it early); `ext`: up to 3.
  virtual int16_t PostProcessReceivedFile(const std::string& path, std::string_view name,
                                          std::string_view ext) = 0;
};

// PrepareResume results.
inline constexpr int32_t kResumeCancelled = -1;
inline constexpr int32_t kResumeDiskFull = -2;
// The catalogue name cannot be a file name in the reception directory.
inline constexpr int32_t kResumeNameRefused = -3;

// DownloadSelected results other than a DownloadFile result.
inline constexpr int16_t kJobSkipped = -1;  // cancelled, refused or no room
inline constexpr int16_t kJobNotConnected = -3;

inline constexpr unsigned kEndOfJobBeep = 0x40;

// What is done with a partial local copy, and with a local file larger than
// the service's (which is no part of it).
enum class ResumePolicy {
  Ask,      // the user is asked each time
  Resume,   // a partial copy is resumed; a larger file is left as it is
  Restart,  // both are received again from the start
};

enum class FileResult {
  Received,        // received whole
  AlreadyComplete, // the local copy already has the service's size: not asked for
  Failed,          // the transfer failed or was cancelled (a partial copy is kept)
  NotWritten,      // the transfer ended but the file on disk is not whole
  LargerKept,      // a local file larger than the service's was left as it is
  Refused,         // no file may be written under that name, or in that directory
  NotTried,        // no call was made (none possible, or not allowed)
};

// What a request did with one of its files.
struct FileOutcome {
  bank::FolderRow row;
  // The name it is received under: the catalogue's, or NAME~N.EXT when an
  // earlier file of the request has that name.
  std::string fileName;
  std::optional<std::string> path;  // where it lands; none when refused
  std::string shownPath;            // the same for messages, UTF-8
  int64_t size = 0;                 // bytes on disk afterwards
  FileResult result = FileResult::NotTried;
  // Received and checked against the service's file digests.
  bool verified = false;
  // Why it was not received (UTF-8), when that is known: a failed transfer,
  // a file not written whole, a reception directory that cannot be used.
  std::string failure;
  // The folder a received self-extracting archive was unpacked into.
  std::optional<std::string> unpackedFolder;
};

struct ReceiveRequest {
  // File rows of the catalogue; a file asked twice is received once.
  std::vector<bank::FolderRow> rows;
  ResumePolicy policy = ResumePolicy::Ask;
  // A list download even for one file ("Recevoir la liste": the list's
  // end-of-job actions and messages); otherwise one file is a single
  // download.
  bool asList = false;
  // Asked once before the call the files need; false: they are not tried.
  std::function<bool()> mayCall = {};
};

// Calls in a row that bring no new byte of a file the server breaks off,
// after which the file is given up.
inline constexpr int kFruitlessCallLimit = 3;
// The receive loop's error count at which a transfer stops.
inline constexpr int16_t kTransferErrorLimit = 16;
// Digest answers that fail their own check, in a row, after which the file
// cannot be verified.
inline constexpr int kDamagedAnswerLimit = 3;

struct DownloadParts {
  platform::UserInteraction& ui;
  const shell::Settings& settings;
  receive::TransferPort& port;
  // The program's transfer state: a job resets AbortFlag and ResumeBase.
  platform::TransferState& transfer;
  bank::BufferedFiles& files;
  SessionControl& session;
  EntryNames& names;
  PostProcessor& postProcessor;
  // Free bytes of the file system holding a directory, -1 when unknown;
  // FreeDiskSpace when empty.
  std::function<int64_t(const std::string&)> freeSpace;
  // The running transfer's error count, to tell why it stopped; empty:
  // unknown.
  std::function<int16_t()> errorCount = {};
  // Whether the connection's service answers file digest requests; empty:
  // it does not.
  std::function<bool()> digestOffered = {};
};

class DownloadJobs {
 public:
  explicit DownloadJobs(DownloadParts parts);

  // The path in the reception directory for a catalogue name; false (after
  // a message) when the name would not stay inside it, or when that path is
  // a symbolic link (it is never written through).
  bool ReceptionFile(std::string_view fileName, std::string* path);

  // 0 completed, 1 stopped by the client or the new call failed, 2 aborted
  // by the server after the client asked for it.
  // With the service's digests (Verifier on, and offered), the bytes on disk
  // before a resume and the whole file after it are checked: a bad block is
  // cut off and received again; a file that cannot be made to match fails.
  int16_t DownloadFile(uint32_t id, std::string_view fileName, int32_t offset);
  // Whether the file of the last DownloadFile was checked against the
  // service's digests and matched.
  bool LastFileVerified() const { return verified_; }
  // How many times its bytes were cut back to their last verified block.
  int LastFileRepairs() const { return repairs_; }

  // The offset to download from (0: from the start), or kResumeCancelled,
  // kResumeDiskFull. A policy other than Ask answers the question itself and
  // says so.
  int32_t PrepareResume(const std::string& path, uint32_t size,
                        ResumePolicy policy = ResumePolicy::Ask);

  // A file row of the catalogue: question, connection, download, end-of-job
  // actions and post-processing. The DownloadFile result, or kJobSkipped
  // (nothing done after the question or the refusal), kJobNotConnected.
  // A folder row opens through `openFolder` when connected or up to date.
  int16_t DownloadSelected(const bank::FolderRow& row,
                           const std::function<void(uint32_t)>& openFolder = {},
                           ResumePolicy policy = ResumePolicy::Ask);

  // Every file of the list: all questions first, then one connection. Each
  // row's result is set for the files that were tried. False when nothing was
  // tried (empty list, or no connection).
  bool DownloadWholeList(bank::DownloadList& list, ResumePolicy policy = ResumePolicy::Ask);

  // The one road of a reception, for every front end: the reception
  // directory made ready, one landing name per file, what the disk already
  // holds of each (a whole copy is not asked for again, a larger one is no
  // part of it), then one download or a list download in one call, and what
  // each file became on disk. One outcome per file, in the order asked.
  std::vector<FileOutcome> ReceiveFiles(const ReceiveRequest& request);

 private:
  std::string ReceptionDirectory() const;
  // A reception path for messages: the name in it, in the service's code
  // page, shown as UTF-8.
  std::string DisplayPath(const std::string& path) const;
  // The calls for one file into `path`, with the new calls after the
  // server broke it off.
  int16_t CallForFile(uint32_t id, std::string_view fileName, const std::string& path,
                      int32_t offset);
  // Why a transfer that ended with `result` failed.
  std::string StopReason(int16_t result) const;
  // Tells the user of a refused or failed file (an exclamation box).
  void Warn(const std::string& text);
  void PostProcess(const std::string& path, const std::array<char, 8>& name,
                   const std::array<char, 3>& ext);
  bool Verifying() const;
  // The service's digests of the file, asked with `prefix` (0: none): a
  // ReceiveTransfer result, with `answer` set when it is 0; a damaged
  // answer is asked again up to kDamagedAnswerLimit times.
  int16_t AskDigests(uint32_t id, std::string_view fileName, uint32_t prefix,
                     protocol::DigestAnswer* answer);
  // Cuts the file back to what matched; false (after setting failure_)
  // when it cannot be.
  bool CutBack(const std::string& path, int64_t length);
  // The file's first `length` bytes (-1: all) against `answer`; a whole
  // match marks the download verified. Nothing (after setting failure_)
  // when the file cannot be read back.
  std::optional<LocalMatch> CheckAgainstDigests(const std::string& path, int64_t length,
                                                const protocol::DigestAnswer& answer);

  DownloadParts parts_;
  std::string failure_;  // why the last DownloadFile failed
  bool verified_ = false;
  int repairs_ = 0;
};

}  // namespace talvoret::download
