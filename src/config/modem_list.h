// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The modem list: the modem models of TALVORET.MOD, in name order.

#include <list>
#include <string>
#include <string_view>
#include <vector>

#include "config/modem_record.h"
#include "platform/user_interaction.h"

namespace talvoret::config {

// The modem editor (dialog 3, "Configuration du modem"), run on an edit copy:
// 0 confirmed, -1 cancelled.
class ModemEditor {
 public:
  virtual ~ModemEditor() = default;
  virtual int Edit(ModemRecord& record) = 0;
};

inline constexpr std::string_view kModemFileName = "TALVORET.MOD";
inline constexpr std::string_view kModemFileNameLower = "talvoret.mod";

class ModemList {
 public:
  // `dataDirectory` holds the file.
  explicit ModemList(platform::UserInteraction& ui, std::string dataDirectory = ".");
  ModemList(const ModemList&) = delete;
  ModemList& operator=(const ModemList&) = delete;

  // Reads the file once per run; a missing file is reported and tried again
  // at the next call.
  void LoadModemList();
  // Writes the whole list when it was modified; records without a name are
  // left out.
  void SaveModemList();
  // Links a copy of `record` in name order, after any equal names. The copy,
  // or nullptr when it could not be made.
  ModemRecord* InsertModem(const ModemRecord& record);

  ModemRecord* FirstModem();
  ModemRecord* NextModem();

  // The names in order, for a list box.
  std::vector<std::string> Names() const;

  // Edits the record at `position` (-1: a new one). 0 confirmed, -1 cancelled
  // or no such record.
  int EditModem(int position, ModemEditor& editor);

  // Position of the first record named exactly `name`, or -1.
  int FindModem(std::string_view name) const;
  // The record at `position`, or nullptr.
  ModemRecord* ModemAt(int position);
  size_t size() const { return records_.size(); }

  bool loaded() const { return loaded_; }
  bool modified() const { return modified_; }
  // The file was there but could not be read whole: what was read is kept,
  // and it is replaced only when a copy of it could be kept.
  bool damaged() const { return damaged_; }
  // The file name that was read, the one written back.
  const std::string& fileName() const { return fileName_; }

 private:
  void Warn(const std::string& text);

  platform::UserInteraction& ui_;
  std::string directory_;
  std::string fileName_;
  std::list<ModemRecord> records_;
  std::list<ModemRecord>::iterator cursor_;
  bool loaded_ = false;
  bool modified_ = false;
  bool damaged_ = false;
  // Damaged and not copied: never replaced.
  bool keepFile_ = false;
};

// Appends "^M" to an initialisation string that does not end with it (an
// empty string stays empty), keeping it within a field.
std::string WithCarriageReturn(std::string_view init);


}  // namespace talvoret::config
