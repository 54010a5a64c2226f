// SPDX-License-Identifier: GPL-3.0-or-later
#include "download/postprocess.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/archive.h"
#include "platform/files.h"

namespace talvoret::download {
namespace {

namespace fs = std::filesystem;

// Turns a received file into entries of the program group, unpacking it first when it is an EXE
// and Decomp is on. Unpacking goes into a directory of the reception directory named after the
// catalogue entry; the programs found there, or failing any the other files, are then sent to
// ProgramManager as text commands. Other files go straight to the group when AddGroup is set.
// ProgramManager passes commands on only between Connect and Disconnect, so it must be connected
// before post-processing starts, or unpacking still works but nothing is added.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// DOS names know no case.
bool IsExeExtension(std::string_view extension) {
  return extension.size() >= 3 && Upper(extension[0]) == 'E' && Upper(extension[1]) == 'X' &&
         Upper(extension[2]) == 'E';
}

bool HasExeSuffix(const std::string& fileName) {
  // More than four characters are required, so a bare ".EXE" is no program while "A.EXE" is.
  return fileName.size() > 4 && fileName[fileName.size() - 4] == '.' &&
         IsExeExtension(std::string_view(fileName).substr(fileName.size() - 3));
}

// The catalogue name, at most 8 characters, made unable to leave the
// reception directory. Empty when nothing usable is left.
std::string DirectoryName(std::string_view name) {
  // find gives npos when there is no NUL, so the smallest of the three wins: "GAME" padded with
  // NULs to 8 ends at 4, a 12-character name at 8.
  const size_t end = std::min(name.find('\0'), std::min<size_t>(name.size(), 8));
  std::string out;
  for (char c : name.substr(0, end)) {
    const auto byte = static_cast<unsigned char>(c);
    // Separators become '_', so "../X" gives ".._X", a single path component. Bytes from 0x80 up
    // are kept.
    out += (byte < 0x20 || byte == 0x7F || c == '/' || c == '\\') ? '_' : c;
  }
  // These two hold no separator to replace, yet would name the reception directory itself or its
  // parent.
  if (out == "." || out == "..") out.clear();
  return out;
}

std::string ReceptionDirectory(const shell::Settings& settings) {
  std::error_code ec;
  std::string directory = settings.Rcvdir.empty() ? std::string("./") : settings.Rcvdir;
  // Normally absolute since start-up; a relative one would change meaning
  // once the extraction directory is current.
  if (directory.front() != '/') {
    fs::path absolute = fs::absolute(directory, ec);
    if (!ec) directory = absolute.string();
  }
  // Callers append a name directly, so the path must end in a slash.
  if (directory.back() != '/') directory += '/';
  return directory;
}

// Ordinary files of the directory, sorted by name: the file system's own
// order differs from one run to the next.
std::vector<std::string> OrdinaryFiles(const std::string& directory) {
  std::vector<std::string> files;
  std::error_code ec;
  // The error_code forms keep a failed listing from throwing: the loop ends and the names gathered
  // so far are returned.
  for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string fileName = it->path().filename().string();
    if (fileName.empty() || fileName.front() == '.') continue;  // hidden
    std::error_code typeError;
    // is_regular_file follows links, so a link to an ordinary file needs the second test to be
    // left out.
    if (!it->is_regular_file(typeError) || it->is_symlink(typeError)) continue;
    files.push_back(fileName);
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The parser trims these around an unquoted argument.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Besides outer blanks, the characters that delimit commands and arguments force quoting: a bare
// "a,b" would read as two arguments.
bool NeedsQuotes(const std::string& path) {
  if (path.empty() || IsSpace(path.front()) || IsSpace(path.back())) return true;
  return path.find_first_of(",\"()[]") != std::string::npos;
}

void Report(const PostProcessOptions& options, const std::string& text, platform::Icon icon) {
  if (options.ui == nullptr) return;
  platform::Message message;
  message.text = text;
  message.caption = "Talvoret";
  message.icon = icon;
  options.ui->ShowMessage(message);
}

}  // namespace

ProgramManager::ProgramManager(std::optional<platform::MenuLocations> locations)
    : locations_(std::move(locations)) {}

ProgramManager::ProgramManager(Executor executor) : custom_(std::move(executor)) {}

void ProgramManager::Connect() {
  if (custom_) {
    connected_ = true;
  } else if (locations_) {
    groups_.emplace(*locations_);
    connected_ = true;
  }
}

void ProgramManager::Disconnect() {
  // Only the built-in groups are dropped; custom_ and locations_ stay, so Connect can be called
  // again.
  groups_.reset();
  connected_ = false;
}

bool ProgramManager::Execute(std::string_view command) {
  if (!connected_) return false;
  // Without custom_, connected_ is true only once Connect has filled groups_, so the dereference
  // always has a value.
  return custom_ ? custom_(command) : groups_->Execute(command);
}

void ConnectProgramManager(ProgramManager& manager) { manager.Connect(); }

void DisconnectProgramManager(ProgramManager& manager) { manager.Disconnect(); }

std::string GroupCommandText(const std::string& path) {
  std::string item = path;
  if (NeedsQuotes(path)) {
    item = "\"";
    for (char c : path) {
      // A quote inside the quoted path is doubled: a"b is sent as "a""b".
      if (c == '"') item += '"';
      item += c;
    }
    item += '"';
  }
  return std::string("[CreateGroup(\"") + kGroupName + "\")][AddItem(" + item + ")]";
}

void AddGroupItem(ProgramManager& manager, const std::string& path) {
  std::string command = GroupCommandText(path);
  // The NUL counts in the string's length, so the executor receives it as the last character of
  // the view.
  command += '\0';
  if (manager.Execute(command)) manager.NoteAdded(path);
}

// Returns -1 when unpacking was due but could not be done, 0 otherwise, even if the group refused
// an item. AddGroup is not consulted after an unpacking.
int16_t PostProcessReceivedFile(ProgramManager& manager, const shell::Settings& settings,
                                const std::string& path, std::string_view name,
                                std::string_view extension, const PostProcessOptions& options) {
  if (settings.Decomp && IsExeExtension(extension)) {
    const std::string reception = ReceptionDirectory(settings);
    const std::string directoryName = DirectoryName(name);
    if (directoryName.empty()) return -1;
    const std::string directory = reception + directoryName;
    // Named in the messages as a whole path.
    std::error_code ec;
    const std::string archive =
        path.empty() || path.front() == '/' ? path : fs::absolute(path, ec).string();
    const bool created = platform::MakeDirectory(directory, 0755);
    // An existing directory is accepted, so a file received again unpacks into the same place.
    // errno must be read before any other call can change it.
    if (!created && errno != EEXIST) return -1;
    if (!platform::IsDirectoryNotLink(directory)) {
      // A link put there would take the files wherever it points.
      Report(options,
             "L'archive " + archive + " n'est pas décompressée: " + directory +
                 " n'est pas un répertoire (lien symbolique ou fichier).",
             platform::Icon::Exclamation);
      return -1;
    }
    platform::ExtractLimits limits;
    const std::optional<uint64_t> free =
        options.freeSpace ? options.freeSpace(directory) : platform::FreeBytes(directory);
    // Unknown free space leaves the default limit. The flag also picks the message below: a full
    // disk or an oversized archive.
    const bool diskLimits = free && *free < limits.maxTotalBytes;
    if (diskLimits) limits.maxTotalBytes = *free;
    const platform::ExtractResult unpacked = platform::ExtractArchive(archive, directory, limits);
    if (!unpacked.ok()) {
      // Leave no empty directory behind for a file that was no archive.
      if (created) platform::RemoveDirectory(directory);
      if (unpacked.tooLarge) {
        Report(options,
               diskLimits
                   ? "Pas assez de place sur le disque pour décompresser l'archive " + archive + "."
                   : "L'archive " + archive + " est trop volumineuse pour être décompressée.",
               platform::Icon::Exclamation);
      }
      return -1;
    }

    // The directory is listed, not the extraction's result, so files already there count too;
    // subdirectories are not entered.
    const std::vector<std::string> files = OrdinaryFiles(directory);
    std::vector<std::string> programs;
    std::copy_if(files.begin(), files.end(), std::back_inserter(programs), HasExeSuffix);
    // With SETUP.EXE and README.TXT only SETUP.EXE is added; with no program at all, every file
    // is.
    const std::vector<std::string>& items = programs.empty() ? files : programs;
    const size_t added = std::min(items.size(), options.maxGroupItems);
    for (size_t i = 0; i < added; ++i) AddGroupItem(manager, directory + "/" + items[i]);
    if (added < items.size()) {
      Report(options,
             "L'archive " + archive + " a donné " + std::to_string(items.size()) +
                 " fichiers à ajouter au groupe \"" + kGroupName + "\": les " +
                 std::to_string(added) + " premiers y sont, les " +
                 std::to_string(items.size() - added) + " autres restent seulement dans " +
                 directory + ".",
             platform::Icon::Information);
    }
    return 0;
  }
  if (settings.AddGroup) AddGroupItem(manager, path);
  return 0;
}

}  // namespace talvoret::download
