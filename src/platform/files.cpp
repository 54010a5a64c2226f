// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "platform/system_errors.h"

namespace talvoret::platform {
namespace {

// "a/b" gives "a", "/b" gives "/", and a bare "b" gives ".", so the result can always be opened or
// joined with a name.
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The rename reaches the disk only with its directory. A failure here comes
// after the new file is in place, so it is not a failed replacement.
void SyncDirectory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// A program killed during a save leaves its temporary file behind. Those of
// this file's pattern that nobody has touched for a few minutes are removed;
// a younger one may belong to a save running in another program.
void RemoveStaleTemporaries(const std::string& target) {
  constexpr time_t kStaleSeconds = 10 * 60;
  const std::string directory = DirectoryOf(target);
  const std::string prefix = "." + BaseName(target) + ".";
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return;
  const time_t now = ::time(nullptr);
  while (const dirent* item = ::readdir(dir)) {
    const std::string name = item->d_name;
    // The name has to be the prefix and six more characters, as mkostemp fills them in. For
    // "list.ini" the prefix ".list.ini." has 10, so only names of 16 match.
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string path = directory + "/" + name;
    struct stat info {};
    // lstat, so that a symbolic link with a matching name is skipped and not judged by its target.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    // Another user's files stay. A modification time in the future gives a negative age, so that
    // file stays too.
    if (info.st_uid != ::geteuid() || now - info.st_mtime < kStaleSeconds) continue;
    ::unlink(path.c_str());
  }
  ::closedir(dir);
}

}  // namespace

// Opens first and checks the descriptor afterwards, so the file checked is the file opened, even
// if the path is changed in between. On failure returns -1 with errno set.
int OpenRegularFile(const std::string& path, int flags, mode_t mode) {
  int fd = -1;
  do {
    // O_NONBLOCK keeps the open of a FIFO from waiting for its other end; O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // A FIFO opened for writing with no reader, or a device with nothing
    // behind it.
    if (errno == ENXIO) errno = kNotRegularFile;
    return -1;
  }
  struct stat info {};
  int refusal = 0;
  if (::fstat(fd, &info) != 0) {
    refusal = errno;
  } else if (!S_ISREG(info.st_mode)) {
    refusal = S_ISDIR(info.st_mode) ? EISDIR : kNotRegularFile;
  }
  if (refusal == 0) {
    // Reads and writes of a regular file wait as they always do.
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) refusal = errno;
  }
  if (refusal != 0) {
    ::close(fd);
    // Set after close, which may change errno itself.
    errno = refusal;
    return -1;
  }
  return fd;
}

std::string ErrorText(int error) {
  // The two codes of our own are tested first; the system has no text of ours for them.
  if (error == kNotRegularFile) return "ce n'est pas un fichier ordinaire";
  if (error == kLinkedFile) return "le fichier a d'autres noms (liens physiques)";
  return SystemErrorText(error);
}

// By default SIGXFSZ ends the process. Ignored, it leaves write to fail with EFBIG, which the
// callers see as an ordinary write error.
void TreatFileSizeLimitAsWriteFailure() { ::signal(SIGXFSZ, SIG_IGN); }

bool WriteAll(int fd, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t done = 0;
  // write may take only part of the data: of 100 bytes with 60 taken, the next turn offers the 40
  // from offset 60. An interrupted call is repeated.
  while (done < size) {
    const ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // No progress without an error would loop for ever, so it is reported as EIO.
    if (n == 0) {
      errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// `content` must not be null; `error` may be. A file that does not exist is told apart from one
// that cannot be read.
FileRead ReadWholeFile(const std::string& path, std::string* content, int* error) {
  content->clear();
  FileHandle file;
  // Also empties `content`, so the part read before an error is not handed out.
  auto fail = [&](int e) {
    if (error != nullptr) *error = e;
    content->clear();
    return e == ENOENT ? FileRead::Missing : FileRead::Failed;
  };
  if (!file.OpenForReading(path)) return fail(errno);
  char buffer[8192];
  for (;;) {
    const ssize_t n = file.Read(buffer, sizeof buffer);
    if (n < 0) return fail(errno);
    if (n == 0) break;
    content->append(buffer, static_cast<size_t>(n));
    if (static_cast<size_t>(n) < sizeof buffer) break;
  }
  if (error != nullptr) *error = 0;
  return FileRead::Ok;
}

// The descriptor held so far is closed before the other is taken. The source is left at -1, so
// that only one handle closes it; a move onto itself changes nothing.
FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

bool FileHandle::Open(const std::string& path, int flags, mode_t mode, Links links) {
  Close();
  // With Follow, O_TRUNC goes straight to open and links are not looked at.
  if (links == Links::Follow) {
    fd_ = OpenRegularFile(path, flags, mode);
    return fd_ >= 0;
  }
  // Another name of the file is a link as much as a symbolic one: it is
  // checked before the file is truncated.
  fd_ = OpenRegularFile(path, (flags & ~O_TRUNC) | O_NOFOLLOW, mode);
  if (fd_ < 0) return false;
  struct stat info {};
  int refusal = 0;
  // O_TRUNC was held back from open, so a file refused here keeps its content; ftruncate runs only
  // after the link count has passed.
  if (::fstat(fd_, &info) != 0) {
    refusal = errno;
  } else if (info.st_nlink > 1) {
    refusal = kLinkedFile;
  } else if ((flags & O_TRUNC) != 0 && ::ftruncate(fd_, 0) != 0) {
    refusal = errno;
  }
  if (refusal != 0) {
    // Closed before errno is set, since close may change it.
    Close();
    errno = refusal;
    return false;
  }
  return true;
}

bool FileHandle::OpenForAppend(const std::string& path, mode_t mode, Links links) {
  // O_APPEND puts each write at the file's current end, also when another program is appending to
  // it.
  return Open(path, O_WRONLY | O_CREAT | O_APPEND, mode, links);
}

bool FileHandle::OpenTruncated(const std::string& path, mode_t mode, Links links) {
  return Open(path, O_WRONLY | O_CREAT | O_TRUNC, mode, links);
}

// The mode is 0 because nothing is created without O_CREAT.
bool FileHandle::OpenForReading(const std::string& path) { return Open(path, O_RDONLY, 0); }

// Goes on after short reads until `size` bytes are there or the file ends; 0 means that the end
// was already reached.
ssize_t FileHandle::Read(void* destination, size_t size) {
  auto* bytes = static_cast<uint8_t*>(destination);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd_, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

bool FileHandle::Sync() { return ::fsync(fd_) == 0; }

bool FileHandle::SetMode(mode_t mode) { return ::fchmod(fd_, mode) == 0; }

bool FileHandle::Close() {
  if (fd_ < 0) return true;
  const int result = ::close(fd_);
  // Forgotten even when close fails: on Linux the number is free by then, and a second close could
  // hit a file opened since. Closing a closed handle succeeds.
  fd_ = -1;
  return result == 0;
}

// Keeps the first error; later ones, often its consequences, do not overwrite it. Returns false so
// that callers can return the call itself. Call it before anything else changes errno.
bool FileReplacement::Fail() {
  if (error_ == 0) error_ = errno != 0 ? errno : EIO;
  return false;
}

bool FileReplacement::Begin(const std::string& path, const ReplaceOptions& options) {
  // Drops an unfinished earlier replacement, so one object can serve several in turn.
  Abandon();
  error_ = 0;
  target_ = path;
  struct stat info {};
  // rename would put the new file in the link's place; resolving the link first replaces the file
  // it leads to and keeps the link.
  if (options.followLinks && ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (resolved) target_ = resolved.get();
  }
  mode_t mode = options.newFileMode;
  // When nothing exists at the target, this is skipped and newFileMode holds.
  if (::stat(target_.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) {
      errno = S_ISDIR(info.st_mode) ? EISDIR : kNotRegularFile;
      return Fail();
    }
    // An existing file's permissions carry over, so one with 0640 stays 0640; the mask drops the
    // set-user-ID, set-group-ID and sticky bits.
    if (!options.forceMode) mode = info.st_mode & 0777;
  }
  RemoveStaleTemporaries(target_);
  // Made in the target's own directory, because rename cannot cross file systems. The form has to
  // match what RemoveStaleTemporaries looks for.
  std::string pattern = DirectoryOf(target_) + "/." + BaseName(target_) + ".XXXXXX";
  // mkostemp writes the final name into its argument, hence a writable, null-terminated copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return Fail();
  temporary_ = name.data();
  file_ = FileHandle(fd);
  // mkostemp creates the file with 0600; the intended mode is set before any content is written.
  if (!file_.SetMode(mode)) {
    // Fail comes first, as the close and unlink in Abandon may change errno.
    Fail();
    Abandon();
    return false;
  }
  return true;
}

bool FileReplacement::Write(const void* data, size_t size) {
  // After a failed write, later ones are refused, so no file with a gap in it can be committed.
  if (error_ != 0 || !file_.IsOpen()) return false;
  if (!file_.Write(data, size)) return Fail();
  return true;
}

bool FileReplacement::Commit() {
  if (error_ != 0 || !file_.IsOpen()) {
    // Nothing is open: Begin did not succeed, or the replacement was already committed or
    // abandoned.
    if (error_ == 0) error_ = EBADF;
    Abandon();
    return false;
  }
  // The data reaches the disk before the name does, so that a crash leaves
  // either the old file or the whole new one.
  bool ok = file_.Sync();
  // Close stands first in the condition so that it runs even when the sync failed; its own error
  // counts as a failed write.
  ok = file_.Close() && ok;
  if (!ok || ::rename(temporary_.c_str(), target_.c_str()) != 0) {
    Fail();
    Abandon();
    return false;
  }
  // The temporary name is gone after the rename; cleared, it is not unlinked by a later Abandon.
  temporary_.clear();
  SyncDirectory(DirectoryOf(target_));
  return true;
}

// May be called repeatedly or with nothing begun. It leaves error_ as it is, so the reason for a
// failure can still be read.
void FileReplacement::Abandon() {
  file_.Close();
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
  }
}

bool ReplaceFile(const std::string& path, std::string_view content, const ReplaceOptions& options,
                 int* error) {
  FileReplacement replacement;
  // Each step runs only if the one before succeeded; the target changes only at the rename in
  // Commit.
  const bool ok =
      replacement.Begin(path, options) && replacement.Write(content) && replacement.Commit();
  if (error != nullptr) *error = replacement.error();
  return ok;
}

std::string DescribeFileError(const std::string& path, int error) {
  return path + ": " + ErrorText(error);
}

bool IsDirectory(const std::string& path) {
  struct stat info {};
  // stat follows links, so a link to a directory counts here, unlike in IsDirectoryNotLink.
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsSymbolicLink(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool IsDirectoryNotLink(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// For a symbolic link this removes the link, not its target.
bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

// rmdir takes only an empty directory.
bool RemoveDirectory(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

bool MakeDirectory(const std::string& path, mode_t mode) {
  // The process's umask applies to `mode`; an existing path is a failure (EEXIST).
  return ::mkdir(path.c_str(), mode) == 0;
}

std::optional<uint64_t> RegularFileSize(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(info.st_size);
}

std::optional<uint64_t> FreeBytes(const std::string& directory) {
  struct statvfs fs {};
  if (::statvfs(directory.c_str(), &fs) != 0) return std::nullopt;
  // f_bavail leaves out blocks reserved for the superuser and counts in units of f_frsize: 1000
  // blocks of 4096 give 4,096,000 bytes. Widened first, so that the product is computed in 64
  // bits.
  return static_cast<uint64_t>(fs.f_bavail) * static_cast<uint64_t>(fs.f_frsize);
}

bool CanCreateFileIn(const std::string& directoryWithSlash, const std::string& name) {
  const std::string probe = directoryWithSlash + name;
  // O_EXCL creates a new file or fails, so an existing one is neither opened nor removed by the
  // probe.
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd >= 0) {
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
  }
  // A name already present counts as one the directory can hold.
  return errno == EEXIST;
}

// Only ever shortens: with a length of 300, a file of 500 bytes is cut to 300 and one of 200 is
// left alone.
bool TruncateRegularFile(const std::string& path, uint64_t length) {
  FileHandle file(::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.IsOpen()) return false;
  struct stat info {};
  if (::fstat(file.descriptor(), &info) != 0) return false;
  if (!S_ISREG(info.st_mode)) {
    errno = EINVAL;
    return false;
  }
  // Past this check `length` is below the file's size, so the cast to off_t cannot overflow.
  if (static_cast<uint64_t>(info.st_size) <= length) return true;
  int result = 0;
  do {
    result = ::ftruncate(file.descriptor(), static_cast<off_t>(length));
  } while (result != 0 && errno == EINTR);
  return result == 0 && file.Close();
}

}  // namespace talvoret::platform
