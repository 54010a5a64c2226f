// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The service directory: the services of TALVORET.SRV with the user's access
// data, the newest first.

#include <list>
#include <string>
#include <string_view>
#include <vector>

#include "config/service_record.h"
#include "platform/secret_store.h"
#include "platform/user_interaction.h"

namespace talvoret::config {

// The service editor (dialog 6, "Définition d'un service"), run on an edit
// copy: 0 confirmed, -1 cancelled.
class ServiceEditor {
 public:
  virtual ~ServiceEditor() = default;
  virtual int Edit(ServiceRecord& record) = 0;
};

inline constexpr std::string_view kServiceFileName = "TALVORET.SRV";
inline constexpr std::string_view kServiceFileNameLower = "talvoret.srv";

// Why the record's login fields could never log in, or empty: the login
// line separates keyword, account and password with "!" and ends at a
// carriage return. Every editor (dialog or command line) checks through
// here.
std::string LoginFieldProblem(const ServiceRecord& record);

class ServiceDirectory {
 public:
  // `secrets` protects the passwords on disk; `dataDirectory` holds the file.
  ServiceDirectory(platform::UserInteraction& ui, const platform::SecretStore& secrets,
                   std::string dataDirectory = ".");
  ServiceDirectory(const ServiceDirectory&) = delete;
  ServiceDirectory& operator=(const ServiceDirectory&) = delete;

  // Reads the file once per run; a missing file is reported and tried again
  // at the next call. A password found in clear makes the directory modified,
  // so that the next save protects it.
  void LoadServiceDirectory();
  // A missing file is no news: the run is about to create the first service.
  void ExpectMissingFile() { quietWhenMissing_ = true; }
  // Writes the whole directory when it was modified; records without a name
  // are left out. False when the file could not be written, or a password
  // could not be protected and was left out (each said by a warning).
  bool SaveServiceDirectory();
  // Links a copy of `record` at the head. The copy, or nullptr when it could
  // not be made.
  ServiceRecord* AddService(const ServiceRecord& record);

  ServiceRecord* FirstService();
  ServiceRecord* NextService();

  // The names in order, for a list box.
  std::vector<std::string> Names() const;

  // Edits the record at `position` (-1: a new one). 0 confirmed, -1 cancelled,
  // refused (LoginFieldProblem, shown in a message box) or no such record.
  // The bank name is never edited.
  int EditService(int position, ServiceEditor& editor);

  // Gives the first record named exactly `service` that bank name when it
  // has none; the directory is then modified. False when nothing changed.
  bool RecordBankName(std::string_view service, std::string_view bankName);

  // The first record named exactly `name`, or nullptr.
  ServiceRecord* FindService(std::string_view name);
  // The record at `position`, or nullptr.
  ServiceRecord* ServiceAt(int position);
  size_t size() const { return entries_.size(); }

  bool loaded() const { return loaded_; }
  // The file was there but could not be read whole: what was read is kept,
  // and it is replaced only when a copy of it could be kept.
  bool damaged() const { return damaged_; }
  bool modified() const { return modified_; }
  const std::string& fileName() const { return fileName_; }

 private:
  struct Entry {
    ServiceRecord record;
    // A protected password this user's key cannot open (a lost key, another
    // user's file): written back as it was while no new password is given,
    // so that restoring the key brings it back.
    std::string unreadablePassword;
  };

  void Warn(const std::string& text);
  Entry* EntryAt(int position);

  platform::UserInteraction& ui_;
  const platform::SecretStore& secrets_;
  std::string directory_;
  std::string fileName_;
  std::list<Entry> entries_;
  std::list<Entry>::iterator cursor_;
  bool loaded_ = false;
  bool quietWhenMissing_ = false;
  void MarkModified() {
    modified_ = true;
    cannotSaveTold_ = false;
  }
  void WarnCannotSave();

  bool modified_ = false;
  bool cannotSaveTold_ = false;
  bool damaged_ = false;
  // Damaged and not copied: never replaced.
  bool keepFile_ = false;
};

}  // namespace talvoret::config
