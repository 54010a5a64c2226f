// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One buffered output file and one buffered input file sharing a single
// 30000-byte buffer: the bank file is written and read through it, and every
// received file is appended through it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/user_interaction.h"
#include "receive/file_sink.h"

namespace talvoret::bank {

inline constexpr int32_t kFileBufferSize = 30000;

// Where a bank file is read from: the buffered input file, or bytes in memory.
class BankInput {
 public:
  virtual ~BankInput() = default;
  // Bytes copied (short at the end), or -1 with nothing to read.
  virtual int32_t ReadInput(uint8_t* destination, int32_t length) = 0;
};

// Open modes of OpenOutputFile, a bit set.
enum OutputMode : int {
  Append = 0,           // append, the file kept open until it is completed
  StartEmpty = 1,       // create or truncate; otherwise append
  CloseAfterFlush = 2,  // reopen, append and close at every flush
  // Written under a temporary name and put in place of the file only when
  // closed after every write succeeded; the old file survives any failure.
  ReplaceWhole = 4,
};

class BufferedFiles : public receive::FileSink, public BankInput {
 public:
  explicit BufferedFiles(platform::UserInteraction& ui);
  ~BufferedFiles() override;
  BufferedFiles(const BufferedFiles&) = delete;
  BufferedFiles& operator=(const BufferedFiles&) = delete;

  // 0, or the negative failure of the open (the message has been shown).
  // `caption` titles the messages instead of the path (a file written under
  // a temporary name is reported under its real one).
  int16_t OpenOutputFile(std::string_view path, int mode, std::string_view caption = {});
  int16_t WriteOutput(const uint8_t* data, int32_t length) override;
  int16_t CloseOutputFile() override;

  void OpenInputFile(std::string_view path);
  // The errno of the last OpenInputFile that failed, 0 when it opened.
  int InputError() const { return inputError_; }
  // Bytes copied (short at the end of the file), or -1 with no input file.
  int32_t ReadInput(uint8_t* destination, int32_t length) override;
  // Not required by the reading side; frees the handle early.
  void CloseInputFile();

  // The write-problem message, for a failure after the file was completed
  // (renaming a finished file into place).
  void ReportWriteProblem(std::string_view caption);

  platform::UserInteraction& ui() { return ui_; }
  int16_t OutputStatus() const { return status_; }
  int32_t PendingCount() const { return pending_; }
  bool OutputHandleOpen() const { return output_.IsOpen() || replacement_ != nullptr; }
  const std::string& OutputPath() const { return outputPath_; }

 private:
  bool EnsureBuffer();
  void WriteDirect(const uint8_t* data, int32_t length);
  void CloseHandle();
  int16_t Complete();

  platform::UserInteraction& ui_;
  std::unique_ptr<uint8_t[]> buffer_;

  std::string outputPath_;
  std::string caption_;
  platform::FileHandle output_;
  std::unique_ptr<platform::FileReplacement> replacement_;
  int16_t status_ = 0;
  int32_t pending_ = 0;
  bool closeAfterFlush_ = false;
  // A file opened and not yet completed: its failure is still to be shown.
  bool active_ = false;

  platform::FileHandle input_;
  int inputError_ = 0;
  int32_t available_ = 0;
  int32_t readPosition_ = 0;
};

}  // namespace talvoret::bank
