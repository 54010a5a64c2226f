// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/list_file.h"

#include <filesystem>

#include "platform/files.h"
#include "platform/utf8.h"

namespace talvoret::config {

namespace {

// Turns the bytes of a list file into fields and puts new content back whole. ListFileReader moves
// one position forward through a text held elsewhere, so that text must outlive the reader.
// ReadListFile picks which of two names to read, and when it fails UnreadableListFile tells a file
// that is there from one that is not. KeepDamagedList saves the exact bytes beside the original
// through WriteListFile, and its result decides whether the caller may still replace the file.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string PathOf(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

}  // namespace

std::string CutField(std::string_view text, size_t limit) {
  return std::string(text.substr(0, CutLength(text, limit)));
}

size_t CutLength(std::string_view text, size_t limit) {
  return platform::Utf8PrefixBytes(text, limit);
}

std::string ListLine(std::string_view field) {
  std::string line(field);
  // A CR LF inside a field becomes two spaces. With the leading white space dropped afterwards,
  // "\nAB\nC" is written as "AB C". A field of white space alone comes out empty.
  for (char& c : line) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  size_t start = 0;
  while (start < line.size() && IsSpace(line[start])) ++start;
  return line.substr(start);
}

void ListFileReader::SkipSpace() {
  while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
}

bool ListFileReader::AtEnd() const {
  for (size_t i = pos_; i < text_.size(); ++i) {
    if (!IsSpace(text_[i])) return false;
  }
  return true;
}

// From the start of "AB\r\n\r\nCD" this yields "AB" and leaves the position on "C". An empty line
// found right at the position gives false and does not move it, so a caller standing on a line end
// must call SkipSpace first.
bool ListFileReader::ReadLine(std::string* line) {
  size_t end = text_.find('\n', pos_);
  if (end == std::string_view::npos) end = text_.size();
  std::string_view found = text_.substr(pos_, end - pos_);
  if (!found.empty() && found.back() == '\r') found.remove_suffix(1);
  if (found.empty()) return false;
  line->assign(found);
  pos_ = end;
  SkipSpace();
  return true;
}

bool ListFileReader::ReadNumber(int64_t min, int64_t max, int64_t* value) {
  SkipSpace();
  size_t p = pos_;
  bool negative = false;
  if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) {
    negative = text_[p] == '-';
    ++p;
  }
  size_t digits = p;
  int64_t magnitude = 0;
  while (p < text_.size() && text_[p] >= '0' && text_[p] <= '9') {
    // Tested before the multiplication, so the magnitude stays near 10 * 2^40 at most and cannot
    // overflow 64 bits.
    if (magnitude > (INT64_C(1) << 40)) return false;  // far beyond any field
    magnitude = magnitude * 10 + (text_[p] - '0');
    ++p;
  }
  if (p == digits) return false;
  int64_t result = negative ? -magnitude : magnitude;
  if (result < min || result > max) return false;
  *value = result;
  // The position passes the digits only on success; after a refusal just the leading white space
  // has been consumed.
  pos_ = p;
  return true;
}

bool ListFileReader::Expect(char c) {
  if (pos_ >= text_.size() || text_[pos_] != c) return false;
  ++pos_;
  return true;
}

bool ReadListFile(const ListFileNames& names, std::string* content, std::string* readName) {
  const platform::FileRead result =
      platform::ReadWholeFile(PathOf(names.directory, names.upper), content);
  if (result == platform::FileRead::Ok) {
    *readName = names.upper;
    return true;
  }
  // The lower-case name is tried only when the upper-case file is missing. Any other failure stops
  // here, so an older file is not read in place of one that exists but cannot be read.
  if (result == platform::FileRead::Missing &&
      platform::ReadWholeFile(PathOf(names.directory, names.lower), content) ==
          platform::FileRead::Ok) {
    *readName = names.lower;
    return true;
  }
  content->clear();
  return false;
}

bool WriteListFile(const std::string& directory, const std::string& name, std::string_view content,
                   mode_t mode, bool forceMode) {
  platform::ReplaceOptions options;
  options.newFileMode = mode;
  options.forceMode = forceMode;
  return platform::ReplaceFile(PathOf(directory, name), content, options);
}

std::string KeepDamagedList(const std::string& directory, const std::string& name,
                            std::string_view content, const std::string& read, bool* copied) {
  const std::string copy = name + ".bak";
  *copied = WriteListFile(directory, copy, content, 0600, true);
  return "Le fichier \"" + name + "\" est endommagé: " + read + ", le reste est ignoré. " +
         (*copied ? "Une copie du fichier est gardée dans \"" + copy + "\"."
                  : std::string("Aucune copie n'a pu en être faite: il ne sera pas modifié."));
}

std::string UnreadableListFile(const ListFileNames& names) {
  for (const std::string& name : {names.upper, names.lower}) {
    std::error_code ec;
    // The error code overload does not throw; a name whose state cannot be determined counts as
    // absent.
    if (std::filesystem::exists(PathOf(names.directory, name), ec)) return name;
  }
  return {};
}

}  // namespace talvoret::config
