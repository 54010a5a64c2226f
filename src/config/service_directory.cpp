// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/service_directory.h"

#include <new>
#include <utility>
#include <vector>

#include "config/list_file.h"
#include "config/modem_list.h"

namespace talvoret::config {

namespace {

// Keeps service records in memory, newest at the head, and stores them in a text file with their
// passwords protected by the secret store. Loading opens each protected password; one that cannot
// be opened keeps its stored text in the Entry beside the record, and saving writes that text back
// as long as the record has no password. AddService, EditService and RecordBankName change the
// list and go through MarkModified, which makes the next save write and allows its failure to be
// reported again. A damaged file that could not be copied blocks saving for the rest of the run.
constexpr char kNotFound[] = "Fichier \"TALVORET.SRV\" non trouvé!";
constexpr char kCannotSave[] = "Impossible de sauver le fichier \"TALVORET.SRV\"!";
// A protected line longer than this is not one this program wrote.
constexpr size_t kMaxStoredPassword = 255;

std::string JoinNames(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) {
    if (!joined.empty()) joined += ", ";
    joined += "\"" + name + "\"";
  }
  return joined;
}

// A lone "-" on the line is the stored form of an empty field; longer text is cut to the record's
// field length.
bool ReadField(ListFileReader& reader, std::string* field) {
  std::string line;
  if (!reader.ReadLine(&line)) return false;
  *field = line == "-" ? std::string() : CutField(line, kRecordFieldLength);
  return true;
}

bool HasControl(std::string_view text) {
  for (char c : text) {
    // Without the cast, bytes from 0x80 up could be negative where char is signed, and accented
    // letters would count as control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

}  // namespace

// Checks keyword, account and password in that order and describes the first problem found, so a
// record with several shows them one at a time. Empty fields pass.
std::string LoginFieldProblem(const ServiceRecord& record) {
  const std::pair<const char*, std::string_view> fields[] = {
      {"Le mot-clé", record.keyword},
      {"Le compte", record.account},
      {"Le mot de passe", record.password},
  };
  for (const auto& [label, value] : fields) {
    if (value.find('!') != std::string_view::npos) {
      return std::string(label) +
             " ne peut pas contenir le caractère \"!\": la ligne de connexion sépare ses "
             "champs par ce caractère.";
    }
    if (HasControl(value)) {
      return std::string(label) + " ne peut pas contenir de caractère de contrôle.";
    }
  }
  return {};
}

// The cursor starts at the end, so NextService gives nullptr until FirstService is called.
// entries_ must stay declared before cursor_ for this initialiser.
ServiceDirectory::ServiceDirectory(platform::UserInteraction& ui,
                                   const platform::SecretStore& secrets, std::string dataDirectory)
    : ui_(ui), secrets_(secrets), directory_(std::move(dataDirectory)), cursor_(entries_.end()) {}

void ServiceDirectory::Warn(const std::string& text) {
  platform::Message message;
  message.text = text;
  message.caption = "Talvoret";
  message.icon = platform::Icon::Exclamation;
  ui_.ShowMessage(message);
}

void ServiceDirectory::LoadServiceDirectory() {
  if (loaded_) return;
  std::string content;
  std::string readName;
  ListFileNames names{directory_, std::string(kServiceFileName),
                      std::string(kServiceFileNameLower)};
  if (!ReadListFile(names, &content, &readName)) {
    const std::string unreadable = UnreadableListFile(names);
    if (!unreadable.empty()) {
      // There but unreadable: it is never replaced by what this run holds.
      damaged_ = keepFile_ = loaded_ = true;
      Warn("Le fichier \"" + unreadable + "\" n'a pas pu être lu; il ne sera pas modifié.");
      return;
    }
    // loaded_ stays false whether or not the warning is shown, so the next call looks for the file
    // again.
    if (!quietWhenMissing_) Warn(kNotFound);
    return;
  }
  fileName_ = readName;
  ListFileReader reader(content);
  bool clearPassword = false;
  std::vector<std::string> unreadable;
  bool cut = false;
  for (;;) {
    Entry entry;
    ServiceRecord& record = entry.record;
    std::string line;
    if (!reader.ReadLine(&line)) {
      // After a complete record the reader has passed all white space, so a failure there is the
      // true end. An empty line at the very start also fails, with text still left, and that
      // counts as damage.
      cut = !reader.AtEnd();
      break;
    }
    // Assumed cut from the first line of a record until its "--" is seen, so each break in between
    // reports the damage without setting anything.
    cut = true;
    record.name = CutField(line, kRecordFieldLength);
    int64_t type = 0;
    if (!reader.ReadNumber(INT16_MIN, INT16_MAX, &type)) break;
    record.type = static_cast<int16_t>(type);
    // ReadNumber stops right after the digits; the line end must be passed or the next ReadLine
    // would find an empty line.
    reader.SkipSpace();
    if (!ReadField(reader, &record.number) || !ReadField(reader, &record.serviceCode) ||
        !ReadField(reader, &record.keyword) || !ReadField(reader, &record.account)) {
      break;
    }
    std::string stored;
    // Read whole rather than through ReadField, which would cut the protected text to 39
    // characters and make it impossible to open.
    if (!reader.ReadLine(&stored)) break;
    if (!ReadField(reader, &record.bankName)) break;
    std::string marker;
    if (!reader.ReadLine(&marker) || marker != "--") break;
    cut = false;

    bool openFailed = false;
    if (stored == "-") {
      record.password.clear();
    } else if (platform::SecretStore::LooksProtected(stored)) {
      std::string error;  // not shown: the user can do nothing with it
      // A failure costs only the password: the service is still listed, with the path of the key
      // noted in the record.
      if (!secrets_.Open(stored, &record.password, &error)) {
        record.password.clear();
        record.unreadablePasswordKey = secrets_.keyPath();
        // A longer text is not kept, so the next save writes "-" in its place.
        if (stored.size() <= kMaxStoredPassword) entry.unreadablePassword = stored;
        openFailed = true;
      }
    } else {
      record.password = CutField(stored, kRecordFieldLength);
      // After the loop this flag replaces the modified mark left by AddService, so a load without
      // clear passwords leaves nothing to save.
      clearPassword = true;
    }
    if (AddService(record) == nullptr) continue;
    // AddService links the record at the head with an empty stored password, so the front entry is
    // this one and the protected text must be moved in after the call.
    entries_.front().unreadablePassword = std::move(entry.unreadablePassword);
    if (openFailed) unreadable.push_back(record.name);
  }
  // A password found in clear is protected at the next save.
  modified_ = clearPassword;
  cannotSaveTold_ = false;
  loaded_ = true;
  if (cut) {
    bool copied = false;
    damaged_ = true;
    Warn(KeepDamagedList(directory_, fileName_, content,
                         std::to_string(entries_.size()) + " service(s) lu(s)", &copied));
    // Without a copy, saving is refused from now on, though the records that were read remain
    // usable.
    keepFile_ = !copied;
  }
  if (!unreadable.empty()) {
    Warn(
        "Le mot de passe enregistré n'a pas pu être lu (clé absente ou fichier d'un autre "
        "utilisateur) "
        "pour : " +
        JoinNames(unreadable) + ". Saisissez-le à nouveau dans la définition du service.");
  }
}

void ServiceDirectory::WarnCannotSave() {
  // Said once for the same unsaved changes: a command that saves at once and
  // the program's end that saves again would otherwise say it twice.
  if (!cannotSaveTold_) Warn(kCannotSave);
  // MarkModified clears this, so a failure after a further change is announced again.
  cannotSaveTold_ = true;
}

bool ServiceDirectory::SaveServiceDirectory() {
  if (!modified_) return true;
  // Returns false with the changes still marked, so a caller can tell this from having nothing to
  // save.
  if (keepFile_) {
    WarnCannotSave();
    return false;
  }
  std::string out;
  std::vector<std::string> unprotected;
  auto field = [&](const std::string& text) {
    std::string line = ListLine(text);
    out += (line.empty() ? std::string("-") : line) + "\r\n";
  };
  for (const Entry& entry : entries_) {
    const ServiceRecord& record = entry.record;
    std::string name = ListLine(record.name);
    // An empty name line would make the reader take the type for the name, so such a record is
    // skipped whole.
    if (name.empty()) continue;
    out += name + "\r\n";
    // The lines follow the order in which LoadServiceDirectory reads them: type, number, service
    // code, keyword, account, password, bank name, marker. Both sides must change together.
    out += std::to_string(record.type) + "\r\n";
    field(record.number);
    field(record.serviceCode);
    field(record.keyword);
    field(record.account);
    std::string stored;
    if (!record.password.empty()) {
      std::string error;  // never holds the password
      const std::string_view password = record.password;
      // Cut through a view, at a character boundary, so no further string holding the clear
      // password is made here.
      if (!secrets_.Protect(password.substr(0, CutLength(password, kRecordFieldLength)), &stored,
                            &error)) {
        // The password line then becomes "-": the clear text never goes to the file, and the name
        // is collected for the warning after the write.
        stored.clear();
        unprotected.push_back(name);
      }
    } else {
      // With no password in the record, the text that could not be opened goes back unchanged. It
      // is empty for a service that had none, which gives "-".
      stored = entry.unreadablePassword;
    }
    out += (stored.empty() ? std::string("-") : stored) + "\r\n";
    field(record.bankName);
    out += "--\r\n";
  }
  std::string fileName = fileName_.empty() ? std::string(kServiceFileName) : fileName_;
  // The file holds accounts and protected passwords: the user's alone.
  if (!WriteListFile(directory_, fileName, out, 0600, true)) {
    WarnCannotSave();
    return false;
  }
  // Reached only once the file has been replaced; a failed write leaves the changes marked for
  // another try.
  modified_ = false;
  if (!unprotected.empty()) {
    Warn("Impossible de protéger le mot de passe pour : " + JoinNames(unprotected) +
         ". Il n'a pas été enregistré.");
    return false;
  }
  return true;
}

ServiceRecord* ServiceDirectory::AddService(const ServiceRecord& record) {
  try {
    // The new entry starts without a stored unreadable password. Earlier pointers to records stay
    // valid, but each position moves up by one.
    entries_.push_front(Entry{record, {}});
    MarkModified();
    return &entries_.front().record;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

ServiceRecord* ServiceDirectory::FirstService() {
  cursor_ = entries_.begin();
  return cursor_ == entries_.end() ? nullptr : &cursor_->record;
}

ServiceRecord* ServiceDirectory::NextService() {
  // Once the end is reached the cursor stays there; FirstService starts a new walk. Both use the
  // same cursor, so two walks cannot be interleaved.
  if (cursor_ == entries_.end()) return nullptr;
  ++cursor_;
  return cursor_ == entries_.end() ? nullptr : &cursor_->record;
}

std::vector<std::string> ServiceDirectory::Names() const {
  std::vector<std::string> names;
  for (const Entry& entry : entries_) names.push_back(entry.record.name);
  return names;
}

int ServiceDirectory::EditService(int position, ServiceEditor& editor) {
  Entry* target = nullptr;
  ServiceRecord copy;
  if (position != -1) {
    target = EntryAt(position);
    if (target == nullptr) return -1;
    const ServiceRecord& from = target->record;
    // Copied field by field so that the bank name and the unreadable password key stay out of the
    // editor's copy.
    copy.name = from.name;
    copy.type = from.type;
    copy.number = from.number;
    copy.serviceCode = from.serviceCode;
    copy.keyword = from.keyword;
    copy.account = from.account;
    copy.password = from.password;
  }
  if (editor.Edit(copy) < 0) return -1;
  // Built afresh from the editable fields only, so whatever else the editor may have set in its
  // copy is ignored.
  ServiceRecord edited;
  edited.name = CutField(copy.name, kRecordFieldLength);
  edited.type = copy.type;
  edited.number = CutField(copy.number, kRecordFieldLength);
  edited.serviceCode = CutField(copy.serviceCode, kRecordFieldLength);
  edited.keyword = CutField(copy.keyword, kRecordFieldLength);
  edited.account = CutField(copy.account, kRecordFieldLength);
  const std::string_view password = copy.password;
  edited.password = password.substr(0, CutLength(password, kRecordFieldLength));
  // Checked after the cuts, on the values that would be stored, and before the list is touched: a
  // refused edit changes nothing and returns -1 like a cancelled one.
  if (const std::string problem = LoginFieldProblem(edited); !problem.empty()) {
    Warn(problem);
    return -1;
  }
  if (target == nullptr) {
    edited.bankName.clear();
    AddService(edited);
    return 0;
  }
  // Carried over from the old record, since the assignment below replaces all of it.
  edited.bankName = target->record.bankName;
  // Without a new password the stored one stays, and so does its problem.
  if (edited.password.empty()) edited.unreadablePasswordKey = target->record.unreadablePasswordKey;
  // Only the record is replaced. The entry's unreadable password stays beside it and is written
  // again unless the new record has a password.
  target->record = edited;
  MarkModified();
  return 0;
}

// Compares the exact bytes from the head, so among equal names the most recently added one is
// found.
ServiceRecord* ServiceDirectory::FindService(std::string_view name) {
  for (Entry& entry : entries_) {
    if (entry.record.name == name) return &entry.record;
  }
  return nullptr;
}

ServiceDirectory::Entry* ServiceDirectory::EntryAt(int position) {
  if (position < 0) return nullptr;
  for (Entry& entry : entries_) {
    // Position 0 is the head; each entry passed lowers the count by one until it reaches zero.
    if (position-- == 0) return &entry;
  }
  return nullptr;
}

ServiceRecord* ServiceDirectory::ServiceAt(int position) {
  Entry* entry = EntryAt(position);
  return entry == nullptr ? nullptr : &entry->record;
}

bool ServiceDirectory::RecordBankName(std::string_view service, std::string_view bankName) {
  ServiceRecord* record = FindService(service);
  // A bank name already recorded is never overwritten, and an empty one is refused, so neither
  // marks the directory modified.
  if (record == nullptr || !record->bankName.empty() || bankName.empty()) return false;
  record->bankName = std::string(bankName);
  MarkModified();
  return true;
}

}  // namespace talvoret::config
