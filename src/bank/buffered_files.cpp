// SPDX-License-Identifier: GPL-3.0-or-later
#include "bank/buffered_files.h"

#include <cerrno>
#include <cstring>
#include <new>

namespace talvoret::bank {
namespace {

constexpr mode_t kNewFileMode = 0644;
// A file written in place is never reached through a link: one planted under a
// received file's name would have the download write wherever it points.
constexpr platform::Links kInPlaceLinks = platform::Links::Refuse;

// The negative result of a failed open, never 0.
int16_t OpenFailure() {
  const int e = errno;
  return static_cast<int16_t>(e > 0 && e < 32768 ? -e : -1);
}

}  // namespace

BufferedFiles::BufferedFiles(platform::UserInteraction& ui) : ui_(ui) {}

// Nothing pending is shown at exit: the owner completes its files first (an
// unfinished replacement is abandoned, its target left as it was).
BufferedFiles::~BufferedFiles() = default;

bool BufferedFiles::EnsureBuffer() {
  if (!buffer_) buffer_.reset(new (std::nothrow) uint8_t[kFileBufferSize]);
  return buffer_ != nullptr;
}

void BufferedFiles::CloseHandle() {
  if (!output_.Close() && status_ == 0) status_ = -1;
}

void BufferedFiles::WriteDirect(const uint8_t* data, int32_t length) {
  if (length <= 0 || status_ != 0) return;
  if (replacement_) {
    if (!replacement_->Write(data, static_cast<size_t>(length))) status_ = -1;
    return;
  }
  if (!output_.IsOpen() && !output_.OpenForAppend(outputPath_, kNewFileMode, kInPlaceLinks)) {
    status_ = OpenFailure();
    return;
  }
  // A short write only stops at a real failure (full disk, I/O error).
  if (!output_.Write(data, static_cast<size_t>(length))) status_ = -1;
  if (closeAfterFlush_ || status_ != 0) CloseHandle();
}

int16_t BufferedFiles::Complete() {
  if (pending_ > 0) {
    WriteDirect(buffer_.get(), pending_);
    pending_ = 0;
  }
  CloseHandle();
  if (replacement_) {
    if (status_ != 0) {
      replacement_->Abandon();
    } else if (!replacement_->Commit()) {
      status_ = -1;
    }
    replacement_.reset();
  }
  if (active_ && status_ != 0) ReportWriteProblem(caption_);
  active_ = false;
  return status_;
}

void BufferedFiles::ReportWriteProblem(std::string_view caption) {
  ui_.ShowMessage({"Un problème est survenu pendant l'écriture du fichier", std::string(caption),
                   platform::Icon::Exclamation, platform::Buttons::Ok, platform::Owner::None});
}

int16_t BufferedFiles::OpenOutputFile(std::string_view path, int mode, std::string_view caption) {
  // The previous file is completed with its own status, so that its last
  // bytes land in it and its failure is shown.
  if (active_) Complete();
  status_ = 0;
  pending_ = 0;
  closeAfterFlush_ = false;
  outputPath_.assign(path);
  caption_.assign(caption.empty() ? path : caption);
  if (!EnsureBuffer()) {
    errno = ENOMEM;
    status_ = OpenFailure();
  } else if (mode & ReplaceWhole) {
    replacement_ = std::make_unique<platform::FileReplacement>();
    platform::ReplaceOptions options;
    options.newFileMode = kNewFileMode;
    if (!replacement_->Begin(outputPath_, options)) {
      errno = replacement_->error();
      replacement_.reset();
      status_ = OpenFailure();
    }
  } else {
    const bool opened = (mode & StartEmpty)
                            ? output_.OpenTruncated(outputPath_, kNewFileMode, kInPlaceLinks)
                            : output_.OpenForAppend(outputPath_, kNewFileMode, kInPlaceLinks);
    if (!opened) status_ = OpenFailure();
  }
  if (status_ != 0) {
    ui_.ShowMessage({"Impossible d'ouvrir le fichier en écriture", caption_,
                     platform::Icon::Exclamation, platform::Buttons::Ok, platform::Owner::None});
    return status_;
  }
  active_ = true;
  if (mode & CloseAfterFlush) {
    closeAfterFlush_ = true;
    CloseHandle();
    if (mode & StartEmpty) platform::RemoveFile(outputPath_);
  }
  return 0;
}

int16_t BufferedFiles::WriteOutput(const uint8_t* data, int32_t length) {
  if (length <= 0 || !buffer_) return status_;
  if (pending_ + length > kFileBufferSize) {
    WriteDirect(buffer_.get(), pending_);
    pending_ = 0;
  }
  if (length > kFileBufferSize) {
    WriteDirect(data, length);
  } else if (status_ == 0) {
    std::memcpy(buffer_.get() + pending_, data, static_cast<size_t>(length));
    pending_ += length;
  }
  return status_;
}

int16_t BufferedFiles::CloseOutputFile() { return Complete(); }

void BufferedFiles::OpenInputFile(std::string_view path) {
  // The buffer is shared: bytes still pending for the output go out first.
  if (pending_ > 0) {
    WriteDirect(buffer_.get(), pending_);
    pending_ = 0;
  }
  available_ = 0;
  readPosition_ = 0;
  CloseInputFile();
  inputError_ = 0;
  if (!EnsureBuffer()) {
    inputError_ = ENOMEM;
    return;
  }
  if (!input_.OpenForReading(std::string(path))) inputError_ = errno;
}

void BufferedFiles::CloseInputFile() {
  input_.Close();
  available_ = 0;
  readPosition_ = 0;
}

namespace {

// Reads until `length` bytes came, the end of the file or a failure; a failure
// counts as the end.
int32_t ReadFully(platform::FileHandle& file, uint8_t* destination, int32_t length) {
  const ssize_t n = file.Read(destination, static_cast<size_t>(length));
  return n > 0 ? static_cast<int32_t>(n) : 0;
}

}  // namespace

int32_t BufferedFiles::ReadInput(uint8_t* destination, int32_t length) {
  if (!input_.IsOpen()) return -1;
  if (length < 0) length = 0;
  if (length < available_) {
    std::memcpy(destination, buffer_.get() + readPosition_, static_cast<size_t>(length));
    readPosition_ += length;
    available_ -= length;
    return length;
  }
  int32_t result = 0;
  if (available_ > 0) {
    std::memcpy(destination, buffer_.get() + readPosition_, static_cast<size_t>(available_));
    result = available_;
    length -= available_;
    available_ = 0;
    readPosition_ = 0;
  }
  if (length > kFileBufferSize) {
    result += ReadFully(input_, destination + result, length);
    length = 0;
  }
  available_ = ReadFully(input_, buffer_.get(), kFileBufferSize);
  readPosition_ = 0;
  const int32_t n = length < available_ ? length : available_;
  if (n > 0) {
    std::memcpy(destination + result, buffer_.get(), static_cast<size_t>(n));
    readPosition_ = n;
    available_ -= n;
    result += n;
  }
  return result;
}

}  // namespace talvoret::bank
