// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Files on disk: reading a file whole, open handles for appending and
// reading, the few queries the subsystems make of the file system, and the
// one way a file is replaced whole (bank, lists, settings, menu entries).

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talvoret::platform {

enum class FileRead { Ok, Missing, Failed };

// The errno of a path that exists but is not a regular file (a FIFO, a
// device, a socket): nothing of ours reads or writes through one. Outside the
// system's errno values; ErrorText names it.
inline constexpr int kNotRegularFile = 0x7001;

// Opens a file of ours without ever waiting on it: the open cannot block (a
// FIFO with no writer, a device), and anything but a regular file is refused
// with kNotRegularFile (EISDIR for a directory). Every opener of a file by
// its path goes through here. The descriptor, or -1 with errno set.
int OpenRegularFile(const std::string& path, int flags, mode_t mode = 0);

// The errno of a file refused for writing in place because it has other
// names (hard links): appending to it would grow every one of them.
inline constexpr int kLinkedFile = 0x7002;

// The reason of an errno in French (SystemErrorText), ours included.
std::string ErrorText(int error);

// A write beyond the process's file-size limit fails with EFBIG, told as any
// failed write, instead of killing the program: called once at each
// program's start.
void TreatFileSizeLimitAsWriteFailure();

// The whole content of a regular file. `error` gets the errno of a failure
// (a directory fails with EISDIR, a FIFO or device with kNotRegularFile).
FileRead ReadWholeFile(const std::string& path, std::string* content, int* error = nullptr);

// Writes every byte, resuming after signals; false at a real failure (full
// disk, I/O error) with errno set.
bool WriteAll(int fd, const void* data, size_t size);

// Whether opening a path may go through a symbolic link at its end.
enum class Links { Follow, Refuse };

// An open file, closed with its owner.
class FileHandle {
 public:
  FileHandle() = default;
  // Takes ownership of an open descriptor.
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle() { Close(); }
  FileHandle(FileHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  // Created with `mode` when missing; appending keeps what the file holds.
  // False with errno set; a link refused fails with ELOOP, whether it points
  // at a file or at nothing, and nothing is created through it; refusing
  // links also refuses a file with other names (kLinkedFile), before any
  // truncation. Only regular files open (OpenRegularFile).
  bool OpenForAppend(const std::string& path, mode_t mode, Links links = Links::Follow);
  bool OpenTruncated(const std::string& path, mode_t mode, Links links = Links::Follow);
  bool OpenForReading(const std::string& path);

  bool IsOpen() const { return fd_ >= 0; }
  // For a library that reads an open file; the handle keeps owning it.
  int descriptor() const { return fd_; }
  bool Write(const void* data, size_t size) { return WriteAll(fd_, data, size); }
  // Reads until `size` bytes came, the end of the file or a failure: the
  // bytes read, or -1 when the failure came first.
  ssize_t Read(void* destination, size_t size);
  // Flushes the written bytes to the disk.
  bool Sync();
  bool SetMode(mode_t mode);
  // False when the close reports a failure of an earlier write.
  bool Close();

 private:
  bool Open(const std::string& path, int flags, mode_t mode, Links links = Links::Follow);
  int fd_ = -1;
};

struct ReplaceOptions {
  // Permissions of a file that did not exist (an existing one keeps its own).
  mode_t newFileMode = 0600;
  // A symbolic link is followed and its target replaced; otherwise the link
  // itself is replaced by the new file.
  bool followLinks = false;
  // The existing file's permissions give way to newFileMode.
  bool forceMode = false;
};

// A file written whole: the bytes go to a temporary file in the target's
// directory, which is flushed to the disk, renamed over the target, and the
// rename flushed with the directory. Until Commit succeeds, the old file is
// untouched, whatever fails; an abandoned replacement leaves nothing behind.
class FileReplacement {
 public:
  FileReplacement() = default;
  ~FileReplacement() { Abandon(); }
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Creates the temporary file; false when it cannot be made or the target
  // exists and is not a regular file.
  bool Begin(const std::string& path, const ReplaceOptions& options = {});
  // The first failure sticks: later writes do nothing and Commit fails.
  bool Write(const void* data, size_t size);
  bool Write(std::string_view text) { return Write(text.data(), text.size()); }
  bool Commit();
  // Removes the temporary file; the target stays as it was.
  void Abandon();

  bool active() const { return file_.IsOpen() || !temporary_.empty(); }
  // The errno of the first failure, 0 while none.
  int error() const { return error_; }
  // The file replaced (a link's target when links are followed).
  const std::string& target() const { return target_; }

 private:
  bool Fail();

  FileHandle file_;
  std::string target_;
  std::string temporary_;
  int error_ = 0;
};

// Replaces the file with `content` through a FileReplacement. `error` gets
// the errno of a failure.
bool ReplaceFile(const std::string& path, std::string_view content,
                 const ReplaceOptions& options = {}, int* error = nullptr);

// "path: reason" for an errno.
std::string DescribeFileError(const std::string& path, int error);

bool IsDirectory(const std::string& path);
// The path itself is a symbolic link (dangling or not).
bool IsSymbolicLink(const std::string& path);
// A directory itself, not a symbolic link to one.
bool IsDirectoryNotLink(const std::string& path);
bool RemoveFile(const std::string& path);
// Only an empty directory.
bool RemoveDirectory(const std::string& path);
// False unless the directory was made (it may exist already: check errno).
bool MakeDirectory(const std::string& path, mode_t mode = 0777);
// The size of a regular file; nullopt for anything else or a failure.
std::optional<uint64_t> RegularFileSize(const std::string& path);
// Bytes an unprivileged user may still write on the file system holding the
// directory; nullopt when unknown.
std::optional<uint64_t> FreeBytes(const std::string& directory);
// Whether a file can be made in the directory: a scratch file `name` is made
// exclusively and removed, so a user's file of that name is never touched
// (finding one still proves that the directory exists).
bool CanCreateFileIn(const std::string& directoryWithSlash, const std::string& name);
// Cuts a regular file to `length` bytes (a longer length changes nothing);
// never through a symbolic link, never waiting on a FIFO or device. False
// with errno set.
bool TruncateRegularFile(const std::string& path, uint64_t length);

}  // namespace talvoret::platform
