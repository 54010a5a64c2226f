// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the modem list and the service directory share: reading their text
// files field by field, and writing them whole through a temporary file.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace talvoret::config {

// Cuts a field read from a file or typed in an editor to `limit` characters
// as the field is stored: a UTF-8 character counts one and is never split, a
// byte that is not part of one (code-page text) counts one.
std::string CutField(std::string_view text, size_t limit);
// Where CutField cuts: `text` keeps its first CutLength bytes.
size_t CutLength(std::string_view text, size_t limit);

// A text field as it is written on its line: line ends become spaces and
// leading white space is dropped, since reading passes over it and would
// take the next field's line for this one.
std::string ListLine(std::string_view field);

// Reads a list file as the DOS text-mode reads of these files did: a line is
// everything up to its end (CR LF or LF), and after each line or number any
// white space is passed over, so empty lines between fields disappear.
class ListFileReader {
 public:
  explicit ListFileReader(std::string_view text) : text_(text) {}

  // The next line, whole; false when it has no character (end of the file or
  // an empty line).
  bool ReadLine(std::string* line);
  // A signed decimal after optional white space, in [min, max]; false when
  // there is none or it does not fit.
  bool ReadNumber(int64_t min, int64_t max, int64_t* value);
  // The character `c` right here.
  bool Expect(char c);
  void SkipSpace();
  // Nothing but white space is left.
  bool AtEnd() const;

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// One of the two list files: its upper-case name, tried first, and the
// lower-case name of older installations.
struct ListFileNames {
  std::string directory;
  std::string upper;
  std::string lower;
};

// Reads the file into `content`. `readName` gets the name that was found,
// the one to write back to. False when neither name can be read.
bool ReadListFile(const ListFileNames& names, std::string* content, std::string* readName);

// Writes `content` to a temporary file in the directory and renames it over
// `name`, so that the old file survives any failure. `mode` is used for a new
// file; an existing file keeps its permissions unless `forceMode`.
bool WriteListFile(const std::string& directory, const std::string& name, std::string_view content,
                   mode_t mode, bool forceMode);

// A list file that could not be read to its end: its exact bytes are kept
// as `name`.bak (readable by its owner only) before anything replaces it.
// The message that says so, with `read` (what was read, "2 services");
// `copied` false when no copy could be made: the file must then not be
// replaced.
std::string KeepDamagedList(const std::string& directory, const std::string& name,
                            std::string_view content, const std::string& read, bool* copied);

// The name under which a list file exists though it could not be read
// (ReadListFile failed); empty when there is none.
std::string UnreadableListFile(const ListFileNames& names);

}  // namespace talvoret::config
