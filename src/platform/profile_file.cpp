// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/profile_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/files.h"
#include "platform/utf8.h"

namespace talvoret::platform {
namespace {

// Keeps a profile as the list of its text lines, so comments, blank lines and lines that are not
// understood survive a load and a save. Parse splits the text and Reindex then marks which lines
// are headers and keys; lookups rest on those marks and take the first section and first key of a
// name, ignoring ASCII case. SetString edits the lines in memory and reindexes when it adds some,
// and only Save writes them to disk. MakeDirectories works apart from this, on paths alone.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The result is a view into the caller's text and lives no longer than it.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// ASCII only, whatever the locale: bytes of accented letters are compared exactly.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

std::string SystemError(const std::string& what, int error) {
  return what + ": " + ErrorText(error);
}

void SetError(std::string* out, std::string text) {
  if (out) *out = std::move(text);
}

}  // namespace

ProfileLoad ProfileFile::Load(const std::string& path, std::string* error) {
  // Emptied first, so a missing or unreadable file leaves an empty profile and not the lines of an
  // earlier load.
  Parse({});
  std::string text;
  int e = 0;
  const FileRead read = ReadWholeFile(path, &text, &e);
  if (read != FileRead::Ok) {
    SetError(error, SystemError(path, e));
    return read == FileRead::Missing ? ProfileLoad::Missing : ProfileLoad::Failed;
  }
  Parse(text);
  return ProfileLoad::Read;
}

void ProfileFile::Parse(std::string_view text) {
  lines_.clear();
  sections_.clear();
  crlf_ = false;
  bool endingSeen = false;
  bool lastTerminated = true;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    bool hasEnding = end != std::string_view::npos;
    bool crlf = hasEnding && !line.empty() && line.back() == '\r';
    if (crlf) line.remove_suffix(1);
    // The first line ending found decides the style of lines added later; lines already there keep
    // their own, even in a mixed file.
    if (hasEnding && !endingSeen) {
      crlf_ = crlf;
      endingSeen = true;
    }
    lines_.push_back(Line{std::string(line), crlf, -1, false, {}});
    lastTerminated = hasEnding;
    text = hasEnding ? text.substr(end + 1) : std::string_view{};
  }
  // An unterminated last line gets the file's ending when saved.
  if (!lines_.empty() && !lastTerminated) lines_.back().crlf = crlf_;
  Reindex();
}

// Must run after any change in the number of lines, since sections point at their header by line
// index. Lines before the first header get section -1, which FindKeyLine never searches.
void ProfileFile::Reindex() {
  sections_.clear();
  int current = -1;
  for (size_t i = 0; i < lines_.size(); ++i) {
    Line& line = lines_[i];
    line.isKey = false;
    line.key.clear();
    std::string_view body = Trim(line.text);
    if (!body.empty() && body.front() == '[') {
      std::string_view name = body.substr(1);
      // Without a closing bracket find gives npos and the whole rest is the name: "[Main" and
      // "[Main] text" both name "Main".
      name = name.substr(0, name.find(']'));
      sections_.push_back(Section{std::string(Trim(name)), i});
      current = static_cast<int>(sections_.size()) - 1;
      line.sectionIndex = current;
      continue;
    }
    line.sectionIndex = current;
    if (body.empty() || body.front() == ';') continue;
    size_t equals = body.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view key = Trim(body.substr(0, equals));
    if (key.empty()) continue;
    line.isKey = true;
    line.key = std::string(key);
  }
}

int ProfileFile::FindSection(std::string_view name) const {
  for (size_t i = 0; i < sections_.size(); ++i) {
    if (SameName(sections_[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

int ProfileFile::FindKeyLine(int section, std::string_view key) const {
  if (section < 0) return -1;
  for (size_t i = sections_[section].headerLine + 1; i < lines_.size(); ++i) {
    const Line& line = lines_[i];
    // A section's lines are contiguous, so the next header ends the search; a later section of the
    // same name is not looked at.
    if (line.sectionIndex != section) break;
    if (line.isKey && SameName(line.key, key)) return static_cast<int>(i);
  }
  return -1;
}

bool ProfileFile::Find(std::string_view section, std::string_view key, std::string* value) const {
  int line = FindKeyLine(FindSection(section), key);
  if (line < 0) return false;
  if (value) {
    // Only the first '=' separates: "a = b=c" gives "b=c".
    std::string_view text = lines_[line].text;
    *value = std::string(Trim(text.substr(text.find('=') + 1)));
  }
  return true;
}

// Reads leading digits only: "12abc" gives 12, "-5" and an empty value give 0. The default serves
// only a missing key.
uint16_t ProfileFile::GetInt(std::string_view section, std::string_view key,
                             uint16_t defaultValue) const {
  std::string value;
  if (!Find(section, key, &value)) return defaultValue;
  uint16_t result = 0;
  for (char c : value) {
    if (c < '0' || c > '9') break;
    // Wraps modulo 65536: "70000" gives 4464.
    result = static_cast<uint16_t>(result * 10u + static_cast<unsigned>(c - '0'));
  }
  return result;
}

std::string ProfileFile::GetString(std::string_view section, std::string_view key,
                                   std::string_view defaultValue, size_t bufferSize) const {
  std::string value;
  if (!Find(section, key, &value)) value = std::string(defaultValue);
  size_t nul = value.find('\0');
  if (nul != std::string::npos) value.resize(nul);
  // The size counts a terminating NUL, as for a C buffer: 8 leaves room for 7 bytes.
  size_t limit = bufferSize == 0 ? 0 : bufferSize - 1;
  // Never split a UTF-8 character (a code-page byte is one of its own).
  if (value.size() > limit) value.resize(Utf8CutBytes(value, limit));
  return value;
}

// In file order; of keys repeated under the same name the first is kept, the one Find would
// return.
std::vector<std::pair<std::string, std::string>> ProfileFile::Entries(
    std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> entries;
  int s = FindSection(section);
  if (s < 0) return entries;
  for (size_t i = sections_[s].headerLine + 1; i < lines_.size(); ++i) {
    const Line& line = lines_[i];
    if (line.sectionIndex != s) break;
    if (!line.isKey) continue;
    bool seen = false;
    for (const auto& entry : entries) seen = seen || SameName(entry.first, line.key);
    if (seen) continue;
    std::string_view text = line.text;
    entries.emplace_back(line.key, std::string(Trim(text.substr(text.find('=') + 1))));
  }
  return entries;
}

void ProfileFile::SetString(std::string_view section, std::string_view key,
                            std::string_view value) {
  // The length 3 is explicit because the literal holds a NUL. A value is cut at a line break,
  // which would otherwise become a separate line once saved and parsed again.
  size_t stop = value.find_first_of(std::string_view("\r\n\0", 3));
  if (stop != std::string_view::npos) value = value.substr(0, stop);

  int s = FindSection(section);
  int existing = FindKeyLine(s, key);
  if (existing >= 0) {
    Line& line = lines_[existing];
    // The key keeps the spelling of the file but loses the blanks around it: setting "port" to 2
    // turns "Port = 1" into "Port=2".
    line.text = line.key + "=" + std::string(value);
    return;  // the line's classification is unchanged
  }
  std::string text = std::string(key) + "=" + std::string(value);
  if (s >= 0) {
    // Starts at the header, so a section without keys gets the new one right below it; otherwise
    // it follows the last key, ahead of trailing blank lines and comments.
    size_t at = sections_[s].headerLine;
    for (size_t i = at + 1; i < lines_.size() && lines_[i].sectionIndex == s; ++i) {
      if (lines_[i].isKey) at = i;
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                  Line{text, crlf_, s, false, {}});
  } else {
    // A blank line sets the new section apart, unless the file is empty or already ends with one.
    if (!lines_.empty() && !Trim(lines_.back().text).empty())
      lines_.push_back(Line{"", crlf_, -1, false, {}});
    lines_.push_back(Line{"[" + std::string(section) + "]", crlf_, -1, false, {}});
    lines_.push_back(Line{text, crlf_, -1, false, {}});
  }
  Reindex();
}

std::string ProfileFile::Text() const {
  std::string text;
  for (const Line& line : lines_) {
    text += line.text;
    text += line.crlf ? "\r\n" : "\n";
  }
  return text;
}

bool ProfileFile::Save(const std::string& path, std::string* error) const {
  FileReplacement replacement;
  ReplaceOptions options;
  options.followLinks = true;
  // Stops at the first step that fails; the replacement still holds the target and errno for the
  // message below.
  if (replacement.Begin(path, options) && replacement.Write(Text()) && replacement.Commit()) {
    return true;
  }
  SetError(error, SystemError(replacement.target(), replacement.error()));
  return false;
}

bool MakeDirectories(const std::string& directory, std::string* error) {
  if (directory.empty()) return true;
  size_t position = 0;
  while (position != std::string::npos) {
    // Searching from position + 1 skips a leading slash: "/a/b" tries "/a", then "/a/b", where
    // npos ends the loop.
    position = directory.find('/', position + 1);
    std::string level = directory.substr(0, position);
    if (level.empty() || level == "/") continue;
    if (::mkdir(level.c_str(), 0700) == 0) continue;
    // Saved before stat can overwrite errno.
    int e = errno;
    struct stat info {};
    // stat follows links, so a link to a directory counts as an existing level.
    if (e == EEXIST && ::stat(level.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
    // A name taken by something other than a directory is told as ENOTDIR, clearer than EEXIST.
    // Levels already made stay.
    SetError(error, SystemError(level, e == EEXIST ? ENOTDIR : e));
    return false;
  }
  return true;
}

}  // namespace talvoret::platform
