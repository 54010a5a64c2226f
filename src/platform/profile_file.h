// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An INI file read and written the way the Windows private-profile calls did:
// section and key names compare without regard to ASCII case, the first
// matching section and the first matching key win, and writing a key changes
// that one line only. Lines the program does not know (comments, other keys,
// other sections, stray text) are kept byte for byte.
//
// Reading rules:
//   - a line "[name]" starts a section; text after "]" is ignored;
//   - a line "key=value" is a key; spaces and tabs around the key and the
//     value are not part of them;
//   - a line starting with ';' is a comment; any other line is ignored;
//   - an integer read takes the leading decimal digits of the value. A sign
//     is not a digit, so "-5" reads as 0, as on the original platform. The
//     result is 16 bits wide (taken modulo 65536), like the platform's call.
//     An empty or non-numeric value reads as 0; the default comes back only
//     when the key (or the file) is missing;
//   - a string read returns at most bufferSize - 1 bytes, stops at a NUL
//     byte, and never splits a UTF-8 sequence.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvoret::platform {

enum class ProfileLoad {
  Read,     // the file was read
  Missing,  // no such file: reads give the defaults
  Failed,   // the file exists but cannot be read
};

class ProfileFile {
 public:
  ProfileFile() = default;

  // Replaces the contents with the file at `path`. On Missing or Failed the
  // contents are empty; `error` (may be null) gets the system's reason.
  ProfileLoad Load(const std::string& path, std::string* error = nullptr);
  // Replaces the contents with `text`.
  void Parse(std::string_view text);

  // The value of a key as written in the file (trimmed), or false.
  bool Find(std::string_view section, std::string_view key, std::string* value) const;
  // 16-bit unsigned integer read (see the rules above).
  uint16_t GetInt(std::string_view section, std::string_view key, uint16_t defaultValue) const;
  std::string GetString(std::string_view section, std::string_view key,
                        std::string_view defaultValue, size_t bufferSize) const;
  // Every key of the first matching section, in file order, first
  // occurrence of each name only.
  std::vector<std::pair<std::string, std::string>> Entries(std::string_view section) const;

  // Sets a key. An existing key keeps its place (and its spelling); a new key
  // goes after the last key of its section; a new section goes at the end.
  // A value stops at its first CR, LF or NUL so that it stays on one line.
  void SetString(std::string_view section, std::string_view key, std::string_view value);

  // The file's text as it would be saved.
  std::string Text() const;
  // Writes the text to a temporary file in the same directory and renames it
  // over `path` (following a symbolic link to its target). The old file's
  // permissions are kept; a new file is readable by its owner only. Returns
  // false, with the reason in `error`, when nothing was replaced.
  bool Save(const std::string& path, std::string* error = nullptr) const;

 private:
  struct Line {
    std::string text;  // without the line ending
    bool crlf;         // ended by CR LF rather than LF
    int sectionIndex;  // index into sections_ of the section it is in, -1 before any
    bool isKey;
    std::string key;  // trimmed, when isKey
  };
  struct Section {
    std::string name;
    size_t headerLine;
  };

  int FindSection(std::string_view name) const;
  int FindKeyLine(int section, std::string_view key) const;
  void Reindex();

  std::vector<Line> lines_;
  std::vector<Section> sections_;
  bool crlf_ = false;  // the ending of new lines: the file's first
};

// Creates `directory` and its missing parents (mode 0700). False with the
// reason when a level cannot be made.
bool MakeDirectories(const std::string& directory, std::string* error = nullptr);

}  // namespace talvoret::platform
