#include "bank/buffered_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace talvoret::bank {
namespace {

constexpr mode_t kNewFileMode = 0644;

// The negative result of a failed open, never 0.
int16_t OpenFailure() {
  const int e = errno;
  return static_cast<int16_t>(e > 0 && e < 32768 ? -e : -1);
}

int OpenForAppend(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, kNewFileMode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

BufferedFiles::BufferedFiles(platform::UserInteraction& ui) : ui_(ui) {}

BufferedFiles::~BufferedFiles() {
  // Nothing pending is shown at exit: the owner completes its files first.
  if (outputFd_ >= 0) ::close(outputFd_);
  if (inputFd_ >= 0) ::close(inputFd_);
}

bool BufferedFiles::EnsureBuffer() {
  if (!buffer_) buffer_.reset(new (std::nothrow) uint8_t[kFileBufferSize]);
  return buffer_ != nullptr;
}

void BufferedFiles::CloseHandle() {
  if (outputFd_ >= 0) {
    ::close(outputFd_);
    outputFd_ = -1;
  }
}

void BufferedFiles::WriteDirect(const uint8_t* data, int32_t length) {
  if (length <= 0 || status_ != 0) return;
  if (outputFd_ < 0) {
    outputFd_ = OpenForAppend(outputPath_);
    if (outputFd_ < 0) {
      status_ = OpenFailure();
      return;
    }
  }
  // A short write only stops at a real failure (full disk, I/O error).
  size_t done = 0;
  const auto total = static_cast<size_t>(length);
  while (done < total) {
    const ssize_t n = ::write(outputFd_, data + done, total - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      status_ = -1;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (closeAfterFlush_ || status_ != 0) CloseHandle();
}

int16_t BufferedFiles::Complete() {
  if (pending_ > 0) {
    WriteDirect(buffer_.get(), pending_);
    pending_ = 0;
  }
  CloseHandle();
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
  } else {
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | ((mode & StartEmpty) ? O_TRUNC : O_APPEND);
    do {
      outputFd_ = ::open(outputPath_.c_str(), flags, kNewFileMode);
    } while (outputFd_ < 0 && errno == EINTR);
    if (outputFd_ < 0) status_ = OpenFailure();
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
    if (mode & StartEmpty) ::unlink(outputPath_.c_str());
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
  if (!EnsureBuffer()) return;
  const std::string name(path);
  do {
    inputFd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  } while (inputFd_ < 0 && errno == EINTR);
}

void BufferedFiles::CloseInputFile() {
  if (inputFd_ >= 0) {
    ::close(inputFd_);
    inputFd_ = -1;
  }
  available_ = 0;
  readPosition_ = 0;
}

namespace {

// Reads until `length` bytes came, the end of the file or a failure; a failure
// counts as the end.
int32_t ReadFully(int fd, uint8_t* destination, int32_t length) {
  int32_t done = 0;
  while (done < length) {
    const ssize_t n = ::read(fd, destination + done, static_cast<size_t>(length - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<int32_t>(n);
  }
  return done;
}

}  // namespace

int32_t BufferedFiles::ReadInput(uint8_t* destination, int32_t length) {
  if (inputFd_ < 0) return -1;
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
    result += ReadFully(inputFd_, destination + result, length);
    length = 0;
  }
  available_ = ReadFully(inputFd_, buffer_.get(), kFileBufferSize);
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
