#include "cli/client.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>

#include "app/oem_text.h"
#include "app/reception.h"

namespace talvoret::cli {
namespace {

using app::LocalTextToUtf8;
using app::OemToUtf8;
using app::ServiceTextForTerminal;
using nlohmann::json;

// Text of the local lists (names, numbers, init strings) for the terminal.
std::string LocalForTerminal(std::string_view text) {
  return app::ForTerminal(LocalTextToUtf8(text));
}

// Everything in it is UTF-8 already; a byte that is not still never throws.
std::string Dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string FormatDate(int32_t date) {
  if (date == 0) return "--/--/--";
  const time_t t = date;
  tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

// As printf's %-Ns (left) or %Ns (right): padded with spaces to `width`
// bytes, never cut.
void AppendPadded(std::string& out, const std::string& text, size_t width, bool right) {
  const size_t pad = text.size() < width ? width - text.size() : 0;
  if (right) out.append(pad, ' ');
  out += text;
  if (!right) out.append(pad, ' ');
}

// FormatDate of many dates in a row: every time zone changes its offset on
// a whole minute, so a date in the minute of the last one shows the same.
class DateTexts {
 public:
  const std::string& Of(int32_t date) {
    const int64_t minute = date >= 0 ? date / 60 : (static_cast<int64_t>(date) - 59) / 60;
    if (!valid_ || minute != minute_ || date == 0 || last_ == 0) {
      text_ = FormatDate(date);
      minute_ = minute;
      valid_ = true;
    }
    last_ = date;
    return text_;
  }

 private:
  bool valid_ = false;
  int64_t minute_ = 0;
  int32_t last_ = 0;
  std::string text_;
};

const char* ServiceTypeName(int16_t type) {
  switch (type) {
    case config::ServiceMinitel:
      return "minitel";
    case config::ServiceMinitelPhoto:
      return "photo";
    case config::ServiceDirectAccess:
      return "direct";
    default:
      return "?";
  }
}

json EntryJson(const bank::BankEntry& entry) {
  return json{
      {"id", entry.id},     {"name", OemToUtf8(bank::FormatFileName(entry.name, entry.ext))},
      {"kind", entry.kind}, {"folder", (entry.kind & bank::KindFolder) != 0},
      {"size", entry.size}, {"date", entry.date}};
}

bool IsFolder(const bank::BankEntry& entry) { return (entry.kind & bank::KindFolder) != 0; }

std::string Quoted(const std::string& text) {
  return text.find_first_of(" '\"$`\\") == std::string::npos ? text : "'" + text + "'";
}

// What a `get` did with each file, for --json and the exit status.
struct FileOutcome {
  std::string entry;
  std::optional<std::string> path;
  int64_t size = 0;
  std::string result;  // received, complete, failed, notFound
};

json OutcomeJson(const FileOutcome& o) {
  return json{{"entry", o.entry},
              {"path", o.path ? json(*o.path) : json(nullptr)},
              {"size", o.size},
              {"result", o.result}};
}

struct BankCounts {
  int folders = 0;
  int files = 0;
  int descriptions = 0;
};

BankCounts CountEntries(const bank::BankEntry& root) {
  BankCounts counts;
  std::vector<const bank::BankEntry*> pending = {root.firstChild};
  while (!pending.empty()) {
    const bank::BankEntry* entry = pending.back();
    pending.pop_back();
    for (; entry != nullptr; entry = entry->nextSibling) {
      if (IsFolder(*entry)) {
        ++counts.folders;
        pending.push_back(entry->firstChild);
      } else {
        ++counts.files;
      }
      if (entry->description) ++counts.descriptions;
    }
  }
  return counts;
}

}  // namespace

// Whatever a message quotes, no control character of it reaches the terminal.
void Client::Error(const std::string& text) {
  ui_.ClearProgressLine();
  std::cerr << "talvoret-cli: " << app::ForTerminal(text, app::LineEnds::Keep) << "\n"
            << std::flush;
}

void Client::Print(const std::string& text) {
  ui_.ClearProgressLine();
  std::cout << app::ForTerminal(text, app::LineEnds::Keep) << std::flush;
}

void Client::Finish() {
  app_.ui().CloseProgressWindow();
  app_.ui().ShowMainWindow(true);
}

bool Client::LineConfigured() {
  if (app_.settings().Type != shell::NotConfigured) return true;
  Error("aucune ligne n'est configurée (Comm/Type vaut 0 dans " + app_.settingsPath() +
        "). Indiquez-la dans ce fichier: [Comm] Type=16, 32 ou 48 pour un Minitel, 64 pour une "
        "liaison directe, 80 pour un modem Hayes, et Port=N (COMn, associé à un périphérique "
        "dans [Ports], par exemple COM1=/dev/ttyUSB0), ou lancez \"talvoret-cli identify\" "
        "avec un Minitel branché. Voir docs/cli.md.");
  return false;
}

bool Client::EnsureConnected() {
  if (app_.Connected()) return true;
  if (!LineConfigured()) return false;
  if (app_.ConnectSession() != app::Outcome::Done || !app_.Connected()) {
    Error("la connexion au service a échoué");
    return false;
  }
  return true;
}

std::optional<uint32_t> Client::Find(const std::string& entry) {
  bank::Bank& bank = app_.bank();
  const int16_t& abort = app_.stats().AbortFlag;
  app::PathLookup found = app::FindEntryByPath(bank, entry, app_.Connected(), abort);
  if (found.result == app::Lookup::Unknown && !app_.Connected()) {
    if (!EnsureConnected()) return std::nullopt;
    found = app::FindEntryByPath(bank, entry, true, abort);
  }
  if (found.result == app::Lookup::Found) return found.id;
  Error("entrée introuvable dans le catalogue: " + entry);
  return std::nullopt;
}

void Client::ReportPartial(const std::string& path, const std::string& entry) {
  int64_t size = 0;
  app::CompareLocalCopy(path, INT32_MAX, &size);
  if (size <= 0) return;
  Error("le fichier partiel " + path + " est conservé (" + std::to_string(size) +
        " octets); pour le reprendre: talvoret-cli get --resume " + Quoted(entry));
}

void Client::StopNow(int status) {
  std::cout.flush();
  std::optional<app::Application::PartialFile> partial = app_.StopNow();
  if (partial && partial->size > 0) {
    std::string entry = "ENTRÉE";
    if (getEntries_.size() == 1) entry = getEntries_[0];
    ReportPartial(partial->path, entry);
  }
  std::_Exit(status);
}

int Client::Identify() {
  const app::Identification result = app_.IdentifyTerminal();
  if (result != app::Identification::Identified) {
    Error(result == app::Identification::NoTerminal ? "aucun Minitel n'a répondu sur la ligne; les réglages ne sont pas "
                         "modifiés"
                       : "l'identification n'a pas pu se faire");
    return kExitFailure;
  }
  const shell::Settings& s = app_.settings();
  if (json_) {
    Print(Dump(json{{"model", LocalTextToUtf8(s.Modem)}, {"type", s.Type}}));
  } else {
    Print(LocalForTerminal(s.Modem) + " (Type=" + std::to_string(s.Type) + ")\n");
  }
  return kExitOk;
}

int Client::Connect() {
  if (!EnsureConnected()) {
    Finish();
    return kExitFailure;
  }
  bank::Bank& bank = app_.bank();
  Finish();
  if (json_) {
    Print(Dump(json{{"bankId", OemToUtf8(bank.BankId)},
                    {"bankStamp", bank.BankStamp},
                    {"serverBankStamp", bank.ServerBankStamp},
                    {"serverNewsStamp", bank.ServerNewsStamp},
                    {"topFolderId", bank.TopFolderId},
                    {"startFolderId", bank.StartFolderId},
                    {"saveAllowed", !bank.BankSaveDisabled}}));
  } else {
    Print("Banque " + ServiceTextForTerminal(bank.BankId) + " (" +
          ServiceTextForTerminal(bank.BankFileName()) + ")\n" + "  stamp local " +
          std::to_string(bank.BankStamp) + ", serveur " + std::to_string(bank.ServerBankStamp) +
          ", nouvelles " + std::to_string(bank.ServerNewsStamp) + "\n" + "  dossier de tête #" +
          std::to_string(bank.TopFolderId) + ", dossier de départ #" +
          std::to_string(bank.StartFolderId) + "\n" + "  sauvegarde " +
          (bank.BankSaveDisabled ? "interdite" : "permise") + "\n");
  }
  app_.DisconnectSession();
  Finish();
  return kExitOk;
}

int Client::List(const std::string& folder, std::optional<uint8_t> sort, bool online) {
  if (online && !EnsureConnected()) {
    Finish();
    return kExitFailure;
  }
  bank::Bank& bank = app_.bank();
  const app::PathLookup found =
      folder.empty() ? app::PathLookup{app::Lookup::Found, 0}
                     : app::FindEntryByPath(bank, folder, online, app_.stats().AbortFlag);
  if (found.result != app::Lookup::Found) {
    Error("dossier introuvable dans le catalogue: " + folder +
          (online ? "" : " (essayez --online)"));
    Finish();
    return kExitFailure;
  }
  const uint32_t id = found.id;
  bank::BankEntry* entry = bank.FindEntry(id);
  if (entry == nullptr || (id != 0 && !IsFolder(*entry))) {
    Error(folder + " n'est pas un dossier");
    Finish();
    return kExitFailure;
  }
  if (online) {
    bank.OpenFolder(id);
    entry = bank.FindEntry(id);
  }
  const std::vector<const bank::BankEntry*> rows =
      entry != nullptr ? app::SortedEntries(*entry, sort.value_or(app_.settings().Tri))
                       : std::vector<const bank::BankEntry*>();
  Finish();
  if (json_) {
    json array = json::array();
    for (const bank::BankEntry* row : rows) array.push_back(EntryJson(*row));
    Print(Dump(array));
  } else {
    // Printed a piece at a time: a folder of a million entries is tens of
    // megabytes of text, which need not all be held at once.
    constexpr size_t kPiece = 64 * 1024;
    std::string out;
    out.reserve(kPiece + 256);
    DateTexts dates;
    for (const bank::BankEntry* row : rows) {
      // "%c %-12s %10s  %-16s  #%u\n"
      const bool isFolder = (row->kind & bank::KindFolder) != 0;
      out += isFolder ? 'd' : '-';
      out += ' ';
      AppendPadded(out, ServiceTextForTerminal(bank::FormatFileName(row->name, row->ext)), 12,
                   false);
      out += ' ';
      AppendPadded(out, isFolder ? std::string("-") : std::to_string(row->size), 10, true);
      out += "  ";
      AppendPadded(out, isFolder ? std::string() : dates.Of(row->date), 16, false);
      out += "  #";
      out += std::to_string(row->id);
      out += '\n';
      if (out.size() >= kPiece) {
        Print(out);
        out.clear();
      }
    }
    if (!out.empty() || rows.empty()) Print(out);
  }
  // What a damaged bank file held is not the catalogue.
  return bank.BankDamaged ? kExitFailure : kExitOk;
}

int Client::Info(const std::string& name) {
  std::optional<uint32_t> id = Find(name);
  if (!id) {
    Finish();
    return kExitFailure;
  }
  bank::Bank& bank = app_.bank();
  std::optional<std::string> description = bank.GetDescription(*id);
  const bank::BankEntry* entry = bank.FindEntry(*id);
  if (!description && entry != nullptr && (entry->kind & bank::KindHasDescription) != 0 &&
      !app_.Connected() && EnsureConnected()) {
    description = bank.GetDescription(*id);
  }
  entry = bank.FindEntry(*id);
  Finish();
  if (entry == nullptr) {
    Error("entrée introuvable dans le catalogue: " + name);
    return kExitFailure;
  }
  std::optional<std::string> text;
  if (description) text = app::OemToUtf8(*description);
  if (json_) {
    json out = EntryJson(*entry);
    out["description"] = text ? json(*text) : json(nullptr);
    Print(Dump(out));
  } else {
    const bool isFolder = IsFolder(*entry);
    char kind[8];
    std::snprintf(kind, sizeof kind, "%02X", entry->kind);
    std::string out = ServiceTextForTerminal(bank::FormatFileName(entry->name, entry->ext)) +
                      " (#" + std::to_string(entry->id) + ")\n" + "  genre   " +
                      (isFolder ? "dossier" : "fichier") + " (0x" + kind + ")\n";
    if (!isFolder) {
      out += "  taille  " + std::to_string(entry->size) + " octets\n";
      out += "  date    " + FormatDate(entry->date) + "\n";
    }
    out += text ? "\n" + app::ForTerminal(*text, app::LineEnds::Keep) + "\n"
                : std::string("  (pas de descriptif)\n");
    Print(out);
  }
  return kExitOk;
}

int Client::Get(const std::vector<std::string>& entries) {
  bank::Bank& bank = app_.bank();
  const shell::Settings& settings = app_.settings();
  getEntries_ = entries;
  std::vector<FileOutcome> outcomes;
  std::vector<bank::FolderRow> rows;
  std::vector<std::string> entryOfRow;
  bool failed = false;
  for (const std::string& entry : entries) {
    std::optional<uint32_t> id = Find(entry);
    const bank::BankEntry* found = id ? bank.FindEntry(*id) : nullptr;
    if (id && (found == nullptr || IsFolder(*found) || *id == 0)) {
      Error(entry + " est un dossier, pas un fichier");
      found = nullptr;
    }
    if (found == nullptr) {
      outcomes.push_back({entry, std::nullopt, 0, "notFound"});
      failed = true;
      continue;
    }
    rows.push_back(app::RowOf(*found));
    entryOfRow.push_back(entry);
  }

  // Each file's landing path, and what the disk already holds of it.
  struct Job {
    app::PlannedFile file;
    std::string entry;
    std::string path;
  };
  std::vector<Job> jobs;
  std::string error;
  if (!rows.empty() && !app::PrepareReceptionDirectory(settings, &error)) {
    Error(error);
    for (size_t i = 0; i < rows.size(); ++i) outcomes.push_back({entryOfRow[i], {}, 0, "failed"});
    rows.clear();
    failed = true;
  }
  for (const app::PlannedFile& file : app::PlanReception(rows)) {
    size_t index = 0;
    while (rows[index].id != file.row.id) ++index;
    const std::string& entry = entryOfRow[index];
    std::optional<std::string> path = app::LandingPath(settings, file.fileName, &error);
    if (!path) {
      Error(error);
      outcomes.push_back({entry, std::nullopt, 0, "failed"});
      failed = true;
      continue;
    }
    if (file.fileName != bank::FormatFileName(file.row.name, file.row.ext)) {
      Error(entry + " a le nom d'un autre fichier de la demande: il est reçu sous le nom " +
            file.fileName);
    }
    int64_t local = 0;
    switch (app::CompareLocalCopy(*path, file.row.size, &local)) {
      case app::LocalCopy::Complete:
        Error(*path + ": le fichier est déjà complet (" + std::to_string(local) +
              " octets), il n'est pas téléchargé à nouveau");
        outcomes.push_back({entry, *path, local, "complete"});
        continue;
      case app::LocalCopy::Larger: {
        const std::string why = "le fichier local " + *path + " (" + std::to_string(local) +
                                " octets) est plus grand que celui du service (" +
                                std::to_string(file.row.size) +
                                " octets): ce n'en est pas une partie";
        bool replace = ui_.resumeAnswer() == platform::Answer::No;
        if (!replace && !ui_.resumeAnswer() && ui_.interactive()) {
          replace = app_.ui().ShowMessage({why + ". Le remplacer?", "Talvoret",
                                           platform::Icon::Question, platform::Buttons::YesNo,
                                           platform::Owner::MainWindow}) == platform::Answer::Yes;
          if (replace) ::unlink(path->c_str());
        }
        if (!replace) {
          Error(why + "; il est laissé tel quel (--restart le remplace)");
          outcomes.push_back({entry, *path, local, "failed"});
          failed = true;
          continue;
        }
        break;
      }
      case app::LocalCopy::None:
      case app::LocalCopy::Partial:
        break;
    }
    jobs.push_back({file, entry, *path});
  }

  if (!jobs.empty() && LineConfigured()) {
    std::vector<int16_t> results(jobs.size(), -1);
    if (jobs.size() == 1) {
      results[0] = app_.DownloadSelected(jobs[0].file.row).value_or(-1);
    } else {
      bank::DownloadList& list = app_.downloadList();
      list.ClearList();
      for (const Job& job : jobs) {
        list.Add(app_.ui(), job.file.row.id, job.file.fileName, job.file.row.size);
      }
      app_.DownloadWholeList();
      for (size_t i = 0; i < list.rows().size() && i < jobs.size(); ++i) {
        results[i] = list.rows()[i].result;
      }
    }
    // The progress line ends before anything goes to standard output.
    Finish();
    std::string out;
    for (size_t i = 0; i < jobs.size(); ++i) {
      const Job& job = jobs[i];
      int64_t size = 0;
      const app::LocalCopy copy = app::CompareLocalCopy(job.path, job.file.row.size, &size);
      if (results[i] == 0 && (copy == app::LocalCopy::Complete ||
                              (job.file.row.size == 0 && std::filesystem::exists(job.path)))) {
        outcomes.push_back({job.entry, job.path, size, "received"});
        out += "Reçu: " + job.path + "\n";
        if (std::optional<std::string> dir = app::UnpackedFolder(settings, job.file.row)) {
          out += "Décompressé dans: " + *dir + "\n";
        }
        continue;
      }
      failed = true;
      outcomes.push_back({job.entry, job.path, size, "failed"});
      if (results[i] == 0) {
        Error("le fichier reçu n'a pas pu être écrit entièrement: " + job.path);
      } else {
        ReportPartial(job.path, job.entry);
      }
    }
    if (!json_) Print(out);
  } else if (!jobs.empty()) {
    failed = true;
    for (const Job& job : jobs) outcomes.push_back({job.entry, job.path, 0, "failed"});
  }
  Finish();
  if (json_) {
    json array = json::array();
    for (const FileOutcome& o : outcomes) array.push_back(OutcomeJson(o));
    Print(Dump(array));
  }
  getEntries_.clear();
  return failed ? kExitFailure : kExitOk;
}

int Client::Update(const std::optional<std::string>& folder) {
  if (!LineConfigured()) return kExitFailure;
  const BankCounts before = CountEntries(app_.bank().Root());
  app::Outcome result = app::Outcome::Done;
  if (!folder) {
    result = app_.UpdateBank();
  } else {
    std::optional<uint32_t> id = Find(*folder);
    if (!id) {
      Finish();
      return kExitFailure;
    }
    result = app_.CompleteFolder(*id);
  }
  Finish();
  const bool ok = result == app::Outcome::Done && app_.stats().AbortFlag == 0;
  if (json_) {
    const BankCounts after = CountEntries(app_.bank().Root());
    Print(Dump(json{{"result", ok ? "completed" : "failed"},
                    {"folders", after.folders},
                    {"files", after.files},
                    {"descriptions", after.descriptions},
                    {"newEntries", after.folders + after.files - before.folders - before.files}}));
  }
  return ok ? kExitOk : kExitFailure;
}

int Client::Services() {
  config::ServiceDirectory& services = app_.services();
  // Start-up has read it (and said when it is missing) for a configured line.
  if (!services.loaded() && app_.settings().Type == shell::NotConfigured) {
    services.LoadServiceDirectory();
  }
  if (!services.loaded()) {
    Error("pas d'annuaire des services dans " + app_.dataDirectory() +
          "; créez-en un avec talvoret-cli service set NOM --type minitel --number N ...");
    return kExitFailure;
  }
  json array = json::array();
  std::string out;
  for (const config::ServiceRecord* s = services.FirstService(); s != nullptr;
       s = services.NextService()) {
    array.push_back(json{{"name", LocalTextToUtf8(s->name)},
                         {"type", ServiceTypeName(s->type)},
                         {"number", LocalTextToUtf8(s->number)},
                         {"code", LocalTextToUtf8(s->serviceCode)},
                         {"keyword", LocalTextToUtf8(s->keyword)},
                         {"account", LocalTextToUtf8(s->account)},
                         {"bankName", LocalTextToUtf8(s->bankName)},
                         {"password", !s->password.empty()},
                         {"current", s->name == app_.settings().Nom}});
    out += (s->name == app_.settings().Nom ? "* " : "  ") + LocalForTerminal(s->name) + "  " +
           ServiceTypeName(s->type) + "  " + LocalForTerminal(s->number) + "  code " +
           LocalForTerminal(s->serviceCode) + "  mot-clé " + LocalForTerminal(s->keyword) +
           "  compte " + LocalForTerminal(s->account) + "  banque " +
           LocalForTerminal(s->bankName) +
           (s->password.empty() ? "" : "  (mot de passe enregistré)") + "\n";
  }
  Print(json_ ? Dump(array) : out);
  return services.damaged() ? kExitFailure : kExitOk;
}

namespace {

class ChangesEditor final : public config::ServiceEditor {
 public:
  ChangesEditor(const std::string& name, const ServiceChanges& changes, app::SecretText password,
                bool setPassword)
      : name_(name), changes_(changes), password_(std::move(password)), setPassword_(setPassword) {}
  int Edit(config::ServiceRecord& record) override {
    record.name = name_;
    if (changes_.type) {
      if (*changes_.type == "minitel") record.type = config::ServiceMinitel;
      if (*changes_.type == "photo") record.type = config::ServiceMinitelPhoto;
      if (*changes_.type == "direct") record.type = config::ServiceDirectAccess;
    }
    if (changes_.number) record.number = *changes_.number;
    if (changes_.code) record.serviceCode = *changes_.code;
    if (changes_.keyword) record.keyword = *changes_.keyword;
    if (changes_.account) record.account = *changes_.account;
    if (setPassword_) record.password = password_;
    return 0;
  }

 private:
  std::string name_;
  const ServiceChanges& changes_;
  app::SecretText password_;
  bool setPassword_;
};

}  // namespace

int Client::ServiceSet(const std::string& name, const ServiceChanges& changes) {
  if (name.empty()) {
    Error("un service doit avoir un nom");
    return kExitUsage;
  }
  app::SecretText password;
  if (changes.passwordFromStdin) {
    std::optional<std::string> line = ui_.ReadSecret("Mot de passe: ");
    if (!line) {
      Error("saisie du mot de passe interrompue: le service n'est pas modifié");
      return kExitFailure;
    }
    password = std::string_view(*line);
    app::WipeString(*line);
  }
  config::ServiceDirectory& services = app_.services();
  services.LoadServiceDirectory();
  int position = -1;
  int index = 0;
  for (const config::ServiceRecord* s = services.FirstService(); s != nullptr;
       s = services.NextService(), ++index) {
    if (s->name == name) {
      position = index;
      break;
    }
  }
  ChangesEditor editor(name, changes, password, changes.passwordFromStdin);
  if (services.EditService(position, editor) != 0) {
    Error("le service n'a pas pu être enregistré");
    return kExitFailure;
  }
  Print(std::string(position < 0 ? "Service créé: " : "Service modifié: ") +
        LocalForTerminal(name) + "\n");
  return kExitOk;
}

int Client::Modems() {
  config::ModemList& modems = app_.modems();
  modems.LoadModemList();
  json array = json::array();
  std::string out;
  for (const config::ModemRecord* m = modems.FirstModem(); m != nullptr; m = modems.NextModem()) {
    array.push_back(json{{"name", LocalTextToUtf8(m->name)},
                         {"speed", m->speed},
                         {"minitelCompatible", m->minitelCompatible != 0},
                         {"directAccess", m->directAccess != 0},
                         {"initMinitel", LocalTextToUtf8(m->initMinitel)},
                         {"initDirect", LocalTextToUtf8(m->initDirect)},
                         {"current", m->name == app_.settings().Modem}});
    out += (m->name == app_.settings().Modem ? "* " : "  ") + LocalForTerminal(m->name) + "  " +
           std::to_string(m->speed) + " bit/s" + (m->minitelCompatible ? "  minitel" : "") +
           (m->directAccess ? "  accès direct" : "") + "  init " +
           LocalForTerminal(m->initMinitel) + " / " + LocalForTerminal(m->initDirect) + "\n";
  }
  Print(json_ ? Dump(array) : out);
  return modems.damaged() ? kExitFailure : kExitOk;
}

}  // namespace talvoret::cli
