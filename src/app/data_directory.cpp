// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/data_directory.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "config/modem_list.h"
#include "config/service_directory.h"
#include "platform/files.h"

namespace talvoret::app {
namespace {

// Works out which directory a program keeps its data in, and fills the user's own one from an
// installed copy. DataDirectoryFor turns the environment and the executable's path into candidate
// places, and ChooseDataDirectory takes the first that applies. That choice touches the disk only
// when it reaches the user's directory: it makes the directory, then calls SeedDataDirectory.
// Nothing is remembered between calls, and a directory or file that cannot be made is not
// reported: the choice falls back, or the file stays absent.
constexpr std::string_view kBankDirectory = "TALVORET.BNK";

// An empty directory gives the bare name, which stays relative; "/" and "x" give "/x", not "//x".
std::string Join(const std::string& directory, std::string_view name) {
  if (directory.empty() || directory.back() == '/') return directory + std::string(name);
  return directory + "/" + std::string(name);
}

// "/usr/bin/x" gives "/usr/bin", "/usr" gives "/", and a name without a slash gives "".
std::string ParentOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool HoldsLists(const std::string& directory) {
  for (std::string_view name : {config::kServiceFileName, config::kServiceFileNameLower,
                                config::kModemFileName, config::kModemFileNameLower}) {
    if (platform::RegularFileSize(Join(directory, name))) return true;
  }
  return false;
}

// Copies `from` to `to` unless `to` exists; a failure leaves `to` absent.
void CopyIfAbsent(const std::string& from, const std::string& to) {
  if (platform::RegularFileSize(to)) return;
  std::string content;
  if (platform::ReadWholeFile(from, &content) != platform::FileRead::Ok) return;
  platform::ReplaceOptions options;
  options.newFileMode = 0644;
  platform::ReplaceFile(to, content, options);
}

void MakeDirectories(const std::string& directory) {
  if (directory.empty() || platform::IsDirectory(directory)) return;
  // Parents come first; the recursion ends at the first ancestor that exists, or at "" for a
  // relative path. Failures are not returned, so ChooseDataDirectory checks the directory
  // afterwards.
  MakeDirectories(ParentOf(directory));
  platform::MakeDirectory(directory, 0700);
}

std::string Normal(const std::string& path) {
  if (path.empty()) return path;
  // Works on the text alone, so symbolic links are not followed: "/a/./b/../c/" becomes "/a/c/",
  // and the next line drops the last slash.
  std::string normal = std::filesystem::path(path).lexically_normal().string();
  if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

}  // namespace

std::string UserDataDirectory(const char* xdgDataHome, const std::string& home) {
  if (xdgDataHome != nullptr && xdgDataHome[0] == '/') return Join(xdgDataHome, "talvoret");
  if (!home.empty() && home.front() == '/') return Join(home, ".local/share/talvoret");
  return "";
}

std::string SharedDataDirectory(const std::string& executablePath) {
  const std::string bin = ParentOf(executablePath);
  if (bin.empty()) return "";
  // "/usr/bin/x" leads through "/usr/bin" and "/usr" to "/usr/share/talvoret".
  const std::string shared = Join(ParentOf(bin), "share/talvoret");
  return platform::IsDirectory(shared) ? shared : "";
}

std::string ChooseDataDirectory(const DataDirectoryPlaces& places) {
  if (!places.explicitDirectory.empty()) {
    if (places.explicitDirectory.front() == '/') return places.explicitDirectory;
    return Join(places.currentDirectory, places.explicitDirectory);
  }
  if (HoldsLists(places.currentDirectory) || places.userDirectory.empty()) {
    return places.currentDirectory;
  }
  MakeDirectories(places.userDirectory);
  if (!platform::IsDirectory(places.userDirectory)) return places.currentDirectory;
  if (!places.sharedDirectory.empty())
    SeedDataDirectory(places.userDirectory, places.sharedDirectory);
  return places.userDirectory;
}

void SeedDataDirectory(const std::string& directory, const std::string& shared) {
  for (std::string_view name : {config::kServiceFileName, config::kModemFileName}) {
    CopyIfAbsent(Join(shared, name), Join(directory, name));
  }
  const std::string sharedBanks = Join(shared, kBankDirectory);
  if (!platform::IsDirectory(sharedBanks)) return;
  const std::string banks = Join(directory, kBankDirectory);
  MakeDirectories(banks);
  std::error_code error;
  // With the error code, a directory that cannot be opened gives an end iterator instead of an
  // exception, and the loop copies nothing.
  for (const auto& entry : std::filesystem::directory_iterator(sharedBanks, error)) {
    const std::string name = entry.path().filename().string();
    CopyIfAbsent(Join(sharedBanks, name), Join(banks, name));
  }
}

std::string DataDirectoryFor(const platform::Environment& environment,
                             const std::string& explicitDirectory,
                             const std::string& executablePath) {
  std::string given;
  if (!explicitDirectory.empty()) {
    // Joined before Normal runs, so that "../x" given in "/home/u" folds to "/home/x".
    given = explicitDirectory.front() == '/' ? explicitDirectory
                                             : Join(environment.workingDirectory, explicitDirectory);
  }
  return ChooseDataDirectory(
      {Normal(given), environment.workingDirectory,
       environment.dataHome.empty() ? std::string() : Join(environment.dataHome, "talvoret"),
       SharedDataDirectory(executablePath)});
}

}  // namespace talvoret::app
