// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/modem_list.h"

#include <new>

#include "config/list_file.h"

namespace talvoret::config {

namespace {

// Keeps modem records in memory sorted by name and moves them between a text file and an editor.
// Loading parses records until the text ends or one does not parse, and links each through
// InsertModem, which keeps the order. Positions handed out by Names and FindModem are the ones
// EditModem and ModemAt take, and they shift when a record is inserted before them. FirstModem and
// NextModem share a single cursor. Saving depends on the flags set by loading and editing: nothing
// is written without a change, nor over a file that could not be preserved.
constexpr char kNotFound[] = "Fichier \"TALVORET.MOD\" non trouvé!";
constexpr char kCannotSave[] = "Impossible de sauver le fichier \"TALVORET.MOD\"!";

// Plain unsigned byte order, shorter first on a common start.
bool Below(std::string_view a, std::string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    // Plain char may be signed; the casts make bytes from 0x80 up sort after ASCII instead of
    // before it.
    auto x = static_cast<unsigned char>(a[i]);
    auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

// A lone "-" stands for an empty field, because ReadLine refuses an empty line and white space
// between lines is passed over.
bool ReadField(ListFileReader& reader, std::string* field) {
  std::string line;
  if (!reader.ReadLine(&line)) return false;
  *field = line == "-" ? std::string() : CutField(line, kRecordFieldLength);
  return true;
}

bool ReadFlag(ListFileReader& reader, int16_t* flag) {
  int64_t value = 0;
  // The bounds are those of int16_t, so the cast below loses nothing.
  if (!reader.ReadNumber(INT16_MIN, INT16_MAX, &value)) return false;
  *flag = static_cast<int16_t>(value);
  return true;
}

// One record; false at the record that ends the reading.
bool ReadModem(ListFileReader& reader, ModemRecord* record) {
  std::string name;
  if (!reader.ReadLine(&name)) return false;
  record->name = CutField(name, kRecordFieldLength);
  int16_t* flags[] = {&record->dcd, &record->dtr, &record->rtsCts, &record->minitelCompatible,
                      &record->directAccess};
  for (size_t i = 0; i < 5; ++i) {
    // The comma must follow the digits directly, while ReadNumber accepts white space after it:
    // "0, 1" passes and "0 ,1" ends the reading.
    if (i > 0 && !reader.Expect(',')) return false;
    if (!ReadFlag(reader, flags[i])) return false;
  }
  // The last flag leaves the position on its line end, where ReadLine would see an empty line and
  // fail.
  reader.SkipSpace();
  // The flags just read decide which lines follow. SaveModemList writes under the same conditions,
  // and the two must change together or the next line is taken for the wrong field.
  if (record->minitelCompatible != 0 && !ReadField(reader, &record->initMinitel)) return false;
  if (record->directAccess != 0) {
    if (!ReadField(reader, &record->initDirect)) return false;
    int64_t speed = 0;
    if (!reader.ReadNumber(INT32_MIN, INT32_MAX, &speed)) return false;
    record->speed = static_cast<int32_t>(speed);
    reader.SkipSpace();
  }
  std::string marker;
  return reader.ReadLine(&marker) && marker == "--";
}

}  // namespace

std::string WithCarriageReturn(std::string_view init) {
  std::string text = CutField(init, kRecordFieldLength);
  if (text.empty()) return text;
  // The suffix is the two characters "^" and "M", not a carriage return byte. A string of 39
  // letters keeps 37 of them and gets the suffix, which makes 39 again.
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, "^M") == 0) return text;
  // A string too long for the suffix loses its end rather than its carriage
  // return, which the modem needs to take the command.
  text = CutField(text, kRecordFieldLength - 2);
  return text + "^M";
}


// The cursor starts at the end, so NextModem gives nullptr until FirstModem is called. This
// initialiser needs records_ to be declared before cursor_.
ModemList::ModemList(platform::UserInteraction& ui, std::string dataDirectory)
    : ui_(ui), directory_(std::move(dataDirectory)), cursor_(records_.end()) {}

void ModemList::Warn(const std::string& text) {
  platform::Message message;
  message.text = text;
  message.caption = "Talvoret";
  message.icon = platform::Icon::Exclamation;
  ui_.ShowMessage(message);
}

void ModemList::LoadModemList() {
  if (loaded_) return;
  std::string content;
  std::string readName;
  ListFileNames names{directory_, std::string(kModemFileName), std::string(kModemFileNameLower)};
  if (!ReadListFile(names, &content, &readName)) {
    const std::string unreadable = UnreadableListFile(names);
    if (!unreadable.empty()) {
      // There but unreadable: it is never replaced by what this run holds.
      damaged_ = keepFile_ = loaded_ = true;
      Warn("Le fichier \"" + unreadable + "\" n'a pas pu être lu; il ne sera pas modifié.");
      return;
    }
    Warn(kNotFound);
    // loaded_ stays false here, which is what lets a later call try again.
    return;
  }
  fileName_ = readName;
  ListFileReader reader(content);
  bool cut = false;
  for (;;) {
    ModemRecord record{};
    // Absent fields read as empty, not as a new record's values.
    record.minitelCompatible = record.directAccess = 0;
    record.initMinitel.clear();
    record.initDirect.clear();
    record.speed = 0;
    // Only here, between two records, is the end of the text a normal end; inside ReadModem it
    // makes the record fail.
    if (reader.AtEnd()) break;
    if (!ReadModem(reader, &record)) {
      // The records before this one stay in the list; the partly filled one is dropped.
      cut = true;
      break;
    }
    InsertModem(record);
  }
  // InsertModem marks the list modified for each record it links. Without this reset, loading
  // alone would cause the file to be rewritten.
  modified_ = false;
  loaded_ = true;
  if (cut) {
    bool copied = false;
    damaged_ = true;
    Warn(KeepDamagedList(directory_, fileName_, content,
                         std::to_string(records_.size()) + " modem(s) lu(s)", &copied));
    keepFile_ = !copied;
  }
}

void ModemList::SaveModemList() {
  if (!modified_) return;
  // The changes stay in memory and the user is told, since the file on disk is the sole copy of
  // what could not be read.
  if (keepFile_) {
    Warn(kCannotSave);
    return;
  }
  std::string out;
  for (const ModemRecord& record : records_) {
    std::string name = ListLine(record.name);
    if (name.empty()) continue;
    out += name + "\r\n";
    // A record with default values gives "0,0,0,1,1", then its two initialisation strings, its
    // speed "19200" and the closing "--".
    out += std::to_string(record.dcd) + "," + std::to_string(record.dtr) + "," +
           std::to_string(record.rtsCts) + "," + std::to_string(record.minitelCompatible) + "," +
           std::to_string(record.directAccess) + "\r\n";
    auto field = [&](const std::string& text) {
      std::string line = ListLine(text);
      out += (line.empty() ? std::string("-") : line) + "\r\n";
    };
    if (record.minitelCompatible != 0) field(record.initMinitel);
    if (record.directAccess != 0) {
      field(record.initDirect);
      out += std::to_string(record.speed) + "\r\n";
    }
    out += "--\r\n";
  }
  std::string name = fileName_.empty() ? std::string(kModemFileName) : fileName_;
  if (!WriteListFile(directory_, name, out, 0644, false)) Warn(kCannotSave);
}

ModemRecord* ModemList::InsertModem(const ModemRecord& record) {
  try {
    auto place = records_.begin();
    // An empty list, or a name below the first one, keeps the place at the front.
    if (!records_.empty() && !Below(record.name, records_.front().name)) {
      // After the last record whose name is lower or equal.
      auto after = records_.begin();
      // Stops at the first greater name. Inserting B into A, B, B, D leaves after on the second B,
      // so the new record goes just before D.
      for (auto it = records_.begin(); it != records_.end(); ++it) {
        if (!Below(record.name, it->name))
          after = it;
        else
          break;
      }
      place = std::next(after);
    }
    auto inserted = records_.insert(place, record);
    modified_ = true;
    // List nodes do not move, so the pointer stays valid while other records are inserted.
    return &*inserted;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

ModemRecord* ModemList::FirstModem() {
  cursor_ = records_.begin();
  return cursor_ == records_.end() ? nullptr : &*cursor_;
}

ModemRecord* ModemList::NextModem() {
  // Keeps the cursor from being moved past the end; once a walk is over, further calls keep giving
  // nullptr.
  if (cursor_ == records_.end()) return nullptr;
  ++cursor_;
  return cursor_ == records_.end() ? nullptr : &*cursor_;
}

std::vector<std::string> ModemList::Names() const {
  std::vector<std::string> names;
  for (const ModemRecord& record : records_) names.push_back(record.name);
  return names;
}

int ModemList::EditModem(int position, ModemEditor& editor) {
  ModemRecord* target = nullptr;
  ModemRecord copy;
  if (position != -1) {
    target = ModemAt(position);
    if (target == nullptr) return -1;
    copy = *target;
  }
  // The editor changes only the copy, so a cancelled dialog leaves the list and its modified flag
  // as they were.
  if (editor.Edit(copy) < 0) return -1;
  copy.name = CutField(copy.name, kRecordFieldLength);
  copy.initMinitel = WithCarriageReturn(copy.initMinitel);
  copy.initDirect = WithCarriageReturn(copy.initDirect);
  if (target == nullptr) {
    InsertModem(copy);
  } else {
    // In place even when renamed: the order is mended at the next start.
    *target = copy;
    modified_ = true;
  }
  return 0;
}

int ModemList::FindModem(std::string_view name) const {
  int index = 0;
  for (const ModemRecord& record : records_) {
    if (record.name == name) return index;
    ++index;
  }
  return -1;
}

ModemRecord* ModemList::ModemAt(int position) {
  if (position < 0) return nullptr;
  for (ModemRecord& record : records_) {
    // Counts down to the record: position 2 is compared as 2, 1, 0 and gives the third. A position
    // past the last record falls out of the loop.
    if (position-- == 0) return &record;
  }
  return nullptr;
}

}  // namespace talvoret::config
