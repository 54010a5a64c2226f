// SPDX-License-Identifier: GPL-3.0-or-later
#include "download/reception.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "bank/bank.h"
#include "download/safe_name.h"
#include "platform/files.h"
#include "platform/system_errors.h"

namespace talvoret::download {
namespace {

namespace fs = std::filesystem;

// Settles where received files go and under which names, and measures what is already there.
// LandingPath, UnpackedFolder and PrepareReceptionDirectory all start from ReceptionDirectory, so
// they agree on one directory text that ends with "/" and falls back to "./". PlanReception works
// on the rows alone, without touching the disk, while CompareLocalCopy reads the size of a path
// already chosen.
std::string ReceptionDirectory(const shell::Settings& settings) {
  std::string directory = settings.Rcvdir;
  if (directory.empty()) directory = "./";
  if (directory.back() != '/') directory += '/';
  return directory;
}

// The cast matters for bytes above 0x7F: toupper is undefined for negative values other than EOF.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A field filled to its full width may have no NUL, so the scan also stops at `most`.
std::string FieldText(const char* field, size_t most) {
  size_t n = 0;
  while (n < most && field[n] != '\0') ++n;
  return std::string(field, n);
}

}  // namespace

std::optional<std::string> LandingPath(const shell::Settings& settings, std::string_view fileName,
                                       std::string* error) {
  // ReceptionPath joins the two texts as they are, which is why the directory must already end
  // with "/".
  download::SafePath path = download::ReceptionPath(ReceptionDirectory(settings), fileName);
  if (!path.ok) {
    if (error != nullptr) *error = path.error;
    return std::nullopt;
  }
  return path.path;
}

std::optional<std::string> UnpackedFolder(const shell::Settings& settings,
                                          const bank::FolderRow& row) {
  const std::string ext = FieldText(row.ext.data(), row.ext.size());
  // rfind at position 0 is a prefix test, in either case of letters. The folder is the name
  // without its extension: SETUP.EXE gives SETUP/.
  if (!settings.Decomp || Upper(ext).rfind("EXE", 0) != 0) return std::nullopt;
  std::optional<std::string> dir =
      LandingPath(settings, FieldText(row.name.data(), row.name.size()));
  // A link there was refused by the unpacking: nothing was unpacked into it.
  if (!dir || !platform::IsDirectoryNotLink(*dir)) return std::nullopt;
  return *dir + "/";
}

bool PrepareReceptionDirectory(const shell::Settings& settings, std::string* error) {
  const std::string directory = ReceptionDirectory(settings);
  std::error_code ec;
  fs::create_directories(directory, ec);
  // A directory that already exists is no error for create_directories.
  if (ec || !fs::is_directory(directory)) {
    *error = "impossible de créer le répertoire de réception " + directory +
             (ec ? " (" + platform::SystemErrorText(ec.value()) + ")" : std::string());
    return false;
  }
  // Room for a file, whatever the permission bits say (root, read-only
  // mounts).
  std::string probe = directory + ".talvoret-XXXXXX";
  // mkstemp writes the unique name into `probe` itself, so no existing file is overwritten and the
  // unlink below gets the real name.
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) {
    *error = "impossible d'écrire dans le répertoire de réception " + directory + " (" +
             platform::SystemErrorText(errno) + ")";
    return false;
  }
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

std::vector<PlannedFile> PlanReception(const std::vector<bank::FolderRow>& rows) {
  std::vector<PlannedFile> plan;
  std::set<uint32_t> ids;
  std::set<std::string> taken;
  for (const bank::FolderRow& row : rows) {
    if (!ids.insert(row.id).second) continue;
    // All catalogue names are collected before any renaming, so an invented name cannot take that
    // of a later row. For A.TXT, A.TXT, A~1.TXT the second becomes A~2.TXT.
    taken.insert(Upper(bank::FormatFileName(row.name, row.ext)));
  }
  std::set<std::string> used;
  // The second pass skips repeated ids afresh, so the set must start empty again.
  ids.clear();
  for (const bank::FolderRow& row : rows) {
    if (!ids.insert(row.id).second) continue;
    std::string name = bank::FormatFileName(row.name, row.ext);
    // Names are compared in capitals: two that differ only in case collide.
    if (!used.insert(Upper(name)).second) {
      const std::string stem = FieldText(row.name.data(), row.name.size());
      const std::string ext = FieldText(row.ext.data(), row.ext.size());
      for (int n = 1;; ++n) {
        const std::string suffix = "~" + std::to_string(n);
        // The stem gives way to the suffix within 8 characters: REPORT12 becomes REPORT~1, and
        // REPOR~10 at n = 10.
        std::string candidate = stem.substr(0, 8 - std::min<size_t>(8, suffix.size())) + suffix;
        if (!ext.empty()) candidate += "." + ext;
        const std::string key = Upper(candidate);
        if (taken.count(key) == 0 && used.insert(key).second) {
          name = candidate;
          break;
        }
      }
    }
    plan.push_back({row, name});
  }
  return plan;
}

LocalCopy CompareLocalCopy(const std::string& path, int32_t serverSize, int64_t* localSize) {
  std::error_code ec;
  // A link is no copy of anything: the download job refuses it and says so.
  const uintmax_t size = fs::is_symlink(path, ec) ? 0 : fs::file_size(path, ec);
  *localSize = ec ? 0 : static_cast<int64_t>(size);
  // A missing file, an unreadable size and a link all arrive here as 0. Against a service size of
  // 1000, 400 is Partial and 1200 is Larger.
  if (*localSize == 0) return LocalCopy::None;
  if (*localSize < serverSize) return LocalCopy::Partial;
  return *localSize == serverSize ? LocalCopy::Complete : LocalCopy::Larger;
}

}  // namespace talvoret::download
