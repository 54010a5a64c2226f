// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <stdlib.h>

#include <memory>
#include <string_view>

#include "platform/files.h"

namespace talvoret::platform {
namespace {

// Large enough for the executable stubs in front of self-extracting
// archives: the format readers only search what one read-ahead holds.
constexpr size_t kReadBlock = size_t{1} << 20;

struct ReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};
using ReadHandle = std::unique_ptr<archive, ReadDeleter>;
using WriteHandle = std::unique_ptr<archive, WriteDeleter>;

// Switches this thread to a UTF-8 character type for the duration, so that
// libarchive converts DOS names to UTF-8 without touching the process-wide
// locale.
class Utf8Locale {
 public:
  Utf8Locale() {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
      locale_ = newlocale(LC_CTYPE_MASK, name, locale_t{});
      if (locale_ != locale_t{}) break;
    }
    if (locale_ != locale_t{}) previous_ = uselocale(locale_);
  }
  ~Utf8Locale() {
    if (locale_ == locale_t{}) return;
    uselocale(previous_);
    freelocale(locale_);
  }
  Utf8Locale(const Utf8Locale&) = delete;
  Utf8Locale& operator=(const Utf8Locale&) = delete;

 private:
  locale_t locale_{};
  locale_t previous_{};
};

std::string ErrorOf(archive* a, std::string_view what) {
  const char* text = archive_error_string(a);
  std::string message(what);
  if (text != nullptr && *text != '\0') {
    message += ": ";
    message += text;
  }
  return message;
}

// Formats met in DOS and Windows downloads, plus tar. No decompression
// filters: where a library is missing libarchive would start an outside
// program instead.
// `file` holds the archive's descriptor for as long as the reader lives.
ReadHandle OpenReader(const std::string& path, std::string& error, FileHandle& file) {
  if (!file.OpenForReading(path)) {
    error = "Archive illisible: " + ErrorText(errno);
    return nullptr;
  }
  ReadHandle reader(archive_read_new());
  if (!reader) {
    error = "libarchive indisponible";
    return reader;
  }
  archive* a = reader.get();
  archive_read_support_format_zip(a);
  archive_read_support_format_7zip(a);
  archive_read_support_format_rar(a);
  archive_read_support_format_rar5(a);
  archive_read_support_format_lha(a);
  archive_read_support_format_cab(a);
  archive_read_support_format_tar(a);
  // Names without their own Unicode marking are DOS code page 437.
  for (const char* option : {"zip:hdrcharset=CP437", "lha:hdrcharset=CP437", "rar:hdrcharset=CP437",
                             "cab:hdrcharset=CP437"}) {
    archive_read_set_options(a, option);
  }
  if (archive_read_open_fd(a, file.descriptor(), kReadBlock) != ARCHIVE_OK) {
    error = ErrorOf(a, "Archive illisible");
    reader.reset();
  }
  return reader;
}

// Anything but success or a mere warning (a name that did not convert)
// ends the archive; a retry is not offered by the readers we use.
bool Failed(int status) { return status != ARCHIVE_OK && status != ARCHIVE_WARN; }

enum class Check { Keep, Skip, Refuse };

// Makes the entry's name a clean relative path; refuses anything that could
// point outside the directory and every kind of link.
Check CheckEntry(archive_entry* entry, std::string& normalized, std::string& error) {
  const char* raw = archive_entry_pathname(entry);
  if (raw == nullptr) raw = archive_entry_pathname_utf8(entry);
  if (raw == nullptr || *raw == '\0') {
    error = "Entrée sans nom";
    return Check::Refuse;
  }
  const std::string name(raw);
  if (archive_entry_hardlink(entry) != nullptr) {
    error = "Lien refusé: " + name;
    return Check::Refuse;
  }
  const auto type = archive_entry_filetype(entry);
  if (type == AE_IFLNK || archive_entry_symlink(entry) != nullptr) {
    error = "Lien symbolique refusé: " + name;
    return Check::Refuse;
  }
  if (type != AE_IFREG && type != AE_IFDIR) {
    error = "Type d'entrée refusé: " + name;
    return Check::Refuse;
  }
  // DOS archivers wrote backslashes as separators.
  std::string path = name;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (path.front() == '/') {
    error = "Chemin absolu refusé: " + name;
    return Check::Refuse;
  }
  normalized.clear();
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string_view part(path.data() + start, end - start);
    if (part == "..") {
      error = "Chemin hors du répertoire refusé: " + name;
      return Check::Refuse;
    }
    if (!part.empty() && part != ".") {
      if (!normalized.empty()) normalized += '/';
      normalized += part;
    }
    start = end + 1;
  }
  if (normalized.empty()) return Check::Skip;
  return Check::Keep;
}

ExtractResult Fail(ExtractStatus status, std::string error) {
  ExtractResult result;
  result.status = status;
  result.error = std::move(error);
  return result;
}

ExtractResult TooLarge() {
  ExtractResult result = Fail(ExtractStatus::Failed, "Archive trop volumineuse");
  result.tooLarge = true;
  return result;
}

// First pass: headers only, so that nothing is written from an archive that
// is refused.
ExtractResult Inspect(const std::string& archivePath, const ExtractLimits& limits) {
  std::string error;
  FileHandle file;
  ReadHandle reader = OpenReader(archivePath, error, file);
  if (!reader) return Fail(ExtractStatus::NotAnArchive, error);
  archive* a = reader.get();
  uint32_t count = 0;
  uint64_t announced = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(a, &entry);
    if (status == ARCHIVE_EOF) break;
    if (Failed(status)) {
      return Fail(count == 0 ? ExtractStatus::NotAnArchive : ExtractStatus::Failed,
                  ErrorOf(a, "Archive illisible"));
    }
    if (++count > limits.maxEntries) return Fail(ExtractStatus::Failed, "Trop d'entrées");
    std::string normalized;
    if (CheckEntry(entry, normalized, error) == Check::Refuse) {
      return Fail(ExtractStatus::Refused, error);
    }
    // Announced sizes let most oversized archives stop before any write.
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0) {
      announced += static_cast<uint64_t>(archive_entry_size(entry));
      if (announced > limits.maxTotalBytes) return TooLarge();
    }
    if (Failed(archive_read_data_skip(a))) {
      return Fail(ExtractStatus::Failed, ErrorOf(a, "Archive illisible"));
    }
  }
  ExtractResult result;
  result.status = ExtractStatus::Ok;
  return result;
}

// `written` collects every file begun, for removal when the archive fails.
// `base` is the canonical extraction directory: every entry is written by a
// path under it (the entries were checked to stay inside).
ExtractResult Extract(const std::string& archivePath, const std::string& base,
                      const ExtractLimits& limits, std::vector<std::string>& written) {
  std::string error;
  FileHandle file;
  ReadHandle reader = OpenReader(archivePath, error, file);
  if (!reader) return Fail(ExtractStatus::NotAnArchive, error);
  WriteHandle writer(archive_write_disk_new());
  if (!writer) return Fail(ExtractStatus::Failed, "libarchive indisponible");
  archive* a = reader.get();
  archive* disk = writer.get();
  // The names are made absolute under `base`, so the check against absolute
  // names is CheckEntry's, on the archive's own names; a link met on the way
  // (placed there meanwhile) still stops the write.
  archive_write_disk_set_options(disk, ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                           ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                           ARCHIVE_EXTRACT_UNLINK | ARCHIVE_EXTRACT_TIME);

  ExtractResult result;
  uint64_t total = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(a, &entry);
    if (status == ARCHIVE_EOF) break;
    if (Failed(status)) return Fail(ExtractStatus::Failed, ErrorOf(a, "Archive illisible"));
    std::string normalized;
    const Check check = CheckEntry(entry, normalized, error);
    if (check == Check::Refuse) return Fail(ExtractStatus::Refused, error);
    if (check == Check::Skip) continue;
    const std::string destination = base + "/" + normalized;
    archive_entry_copy_pathname(entry, destination.c_str());
    const bool directory = archive_entry_filetype(entry) == AE_IFDIR;
    // Whatever the archive says, files stay readable and writable by us and
    // never get set-id bits.
    const bool executable = (archive_entry_perm(entry) & 0111) != 0;
    archive_entry_set_perm(entry, directory || executable ? 0755 : 0644);

    if (!directory) written.push_back(destination);
    if (Failed(archive_write_header(disk, entry))) {
      return Fail(ExtractStatus::Failed, ErrorOf(disk, "Écriture impossible: " + normalized));
    }
    if (!directory) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      for (;;) {
        const int read = archive_read_data_block(a, &block, &size, &offset);
        if (read == ARCHIVE_EOF) break;
        // A warning here is a damaged entry, such as a bad checksum.
        if (read != ARCHIVE_OK) {
          return Fail(ExtractStatus::Failed, ErrorOf(a, "Archive illisible: " + normalized));
        }
        total += size;
        if (total > limits.maxTotalBytes) {
          return TooLarge();
        }
        if (Failed(archive_write_data_block(disk, block, size, offset))) {
          return Fail(ExtractStatus::Failed, ErrorOf(disk, "Écriture impossible: " + normalized));
        }
      }
      result.entries.push_back(normalized);
    }
    if (Failed(archive_write_finish_entry(disk))) {
      return Fail(ExtractStatus::Failed, ErrorOf(disk, "Écriture impossible: " + normalized));
    }
  }
  if (Failed(archive_write_close(disk))) {
    return Fail(ExtractStatus::Failed, ErrorOf(disk, "Écriture impossible"));
  }
  result.status = ExtractStatus::Ok;
  return result;
}

}  // namespace

ExtractResult ExtractArchive(const std::string& archivePath, const std::string& directory,
                             const ExtractLimits& limits) {
  // Resolved once, so that the links above the directory are not taken for
  // links inside the archive.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(directory.c_str(), nullptr),
                                                       &std::free);
  if (!resolved || !IsDirectory(resolved.get())) {
    return Fail(ExtractStatus::Failed, "Écriture impossible: " + directory);
  }
  const std::string base = resolved.get();
  Utf8Locale utf8;
  ExtractResult inspected = Inspect(archivePath, limits);
  if (!inspected.ok()) return inspected;
  std::vector<std::string> written;
  ExtractResult result = Extract(archivePath, base == "/" ? "" : base, limits, written);
  if (!result.ok()) {
    // No half-unpacked archive is left to be taken for a complete one.
    for (const std::string& path : written) RemoveFile(path);
  }
  return result;
}

}  // namespace talvoret::platform
