#include "cli/client.h"

#include <unistd.h>

#include <cctype>
#include <charconv>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>

#include "app/oem_text.h"
#include "download/safe_name.h"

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

// An identifier search fetches at most this many folders.
constexpr size_t kMaxFoldersSearched = 500;

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::vector<std::string> Split(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (c == '/') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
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

bank::FolderRow RowOf(const bank::BankEntry& entry) {
  bank::FolderRow row;
  row.name = entry.name;
  row.ext = entry.ext;
  row.kind = entry.kind;
  row.id = entry.id;
  row.size = entry.size;
  row.date = entry.date;
  return row;
}

json EntryJson(const bank::BankEntry& entry) {
  return json{
      {"id", entry.id},     {"name", OemToUtf8(bank::FormatFileName(entry.name, entry.ext))},
      {"kind", entry.kind}, {"folder", (entry.kind & bank::KindFolder) != 0},
      {"size", entry.size}, {"date", entry.date}};
}

}  // namespace

// Whatever a message quotes, no control character of it reaches the terminal.
void Client::Error(const std::string& text) {
  std::cerr << "talvoret-cli: " << app::ForTerminal(text, app::LineEnds::Keep) << "\n";
}

void Client::Print(const std::string& text) {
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
  if (app_.ConnectSession() != 0 || !app_.Connected()) {
    Error("la connexion au service a échoué");
    return false;
  }
  return true;
}

std::optional<uint32_t> Client::Resolve(const std::string& spec, bool online) {
  bank::Bank& bank = app_.bank();
  if (!spec.empty() && spec[0] == '#') {
    uint32_t id = 0;
    const char* first = spec.data() + 1;
    const char* last = spec.data() + spec.size();
    auto [end, error] = std::from_chars(first, last, id);
    if (error != std::errc() || end != last || first == last) return std::nullopt;
    if (bank.FindEntry(id) != nullptr) return id;
    if (!online) return std::nullopt;
    // Not in the bank yet: fetch folders, top first, until it shows up.
    std::vector<uint32_t> queue;
    if (bank.TopFolderId != 0) queue.push_back(bank.TopFolderId);
    for (size_t next = 0; next < queue.size() && next < kMaxFoldersSearched; ++next) {
      bank.OpenFolder(queue[next]);
      if (bank.FindEntry(id) != nullptr) return id;
      if (app_.stats().AbortFlag != 0) break;
      const bank::BankEntry* folder = bank.FindEntry(queue[next]);
      for (const bank::BankEntry* child = folder != nullptr ? folder->firstChild : nullptr;
           child != nullptr; child = child->nextSibling) {
        if ((child->kind & bank::KindFolder) != 0) queue.push_back(child->id);
      }
    }
    return std::nullopt;
  }
  const std::vector<std::string> parts = Split(spec);
  auto walk = [&](uint32_t start) -> std::optional<uint32_t> {
    uint32_t current = start;
    for (const std::string& part : parts) {
      bank::BankEntry* folder = bank.FindEntry(current);
      if (folder == nullptr || (current != 0 && (folder->kind & bank::KindFolder) == 0)) {
        return std::nullopt;
      }
      if (online && current != 0) {
        bank.OpenFolder(current);
        folder = bank.FindEntry(current);
        if (folder == nullptr) return std::nullopt;
      }
      const bank::BankEntry* found = nullptr;
      for (const bank::BankEntry* child = folder->firstChild; child != nullptr;
           child = child->nextSibling) {
        if (SameName(bank::FormatFileName(child->name, child->ext), part)) {
          found = child;
          break;
        }
      }
      if (found == nullptr) return std::nullopt;
      current = found->id;
    }
    return current;
  };
  std::optional<uint32_t> id = walk(0);
  if (id || parts.empty()) return id;
  // Paths may also start below the service's top folder (before a call the
  // bank only knows it as a folder of the root).
  if (bank.TopFolderId != 0) return walk(bank.TopFolderId);
  std::vector<uint32_t> tops;
  for (const bank::BankEntry* child = bank.Root().firstChild; child != nullptr;
       child = child->nextSibling) {
    if ((child->kind & bank::KindFolder) != 0) tops.push_back(child->id);
  }
  for (uint32_t top : tops) {
    if ((id = walk(top))) return id;
  }
  return std::nullopt;
}

std::optional<uint32_t> Client::ResolveAnyhow(const std::string& spec) {
  if (std::optional<uint32_t> id = Resolve(spec, app_.Connected())) return id;
  if (app_.Connected()) {
    Error("entrée introuvable dans le catalogue: " + spec);
    return std::nullopt;
  }
  if (!EnsureConnected()) return std::nullopt;
  if (std::optional<uint32_t> id = Resolve(spec, true)) return id;
  Error("entrée introuvable dans le catalogue: " + spec);
  return std::nullopt;
}

int Client::Identify() {
  if (app_.ConfigureConnection() != 0) {
    Error("l'identification n'a pas pu se faire");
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
  std::optional<uint32_t> id =
      folder.empty() ? std::optional<uint32_t>(0) : Resolve(folder, online);
  bank::Bank& bank = app_.bank();
  if (!id) {
    Error("dossier introuvable dans le catalogue: " + folder +
          (online ? "" : " (essayez --online)"));
    Finish();
    return kExitFailure;
  }
  bank::BankEntry* entry = bank.FindEntry(*id);
  if (entry == nullptr || (*id != 0 && (entry->kind & bank::KindFolder) == 0)) {
    Error(folder + " n'est pas un dossier");
    Finish();
    return kExitFailure;
  }
  if (online && *id != 0) {
    bank.OpenFolder(*id);
    entry = bank.FindEntry(*id);
  }
  std::vector<bank::FolderRow> rows;
  for (const bank::BankEntry* child = entry != nullptr ? entry->firstChild : nullptr;
       child != nullptr; child = child->nextSibling) {
    rows.push_back(RowOf(*child));
  }
  bank::SortRows(rows, sort.value_or(app_.settings().Tri));
  if (json_) {
    json array = json::array();
    for (const bank::FolderRow& row : rows) {
      if (const bank::BankEntry* e = bank.FindEntry(row.id)) array.push_back(EntryJson(*e));
    }
    Print(Dump(array));
  } else {
    std::string out;
    for (const bank::FolderRow& row : rows) {
      const bool isFolder = (row.kind & bank::KindFolder) != 0;
      char line[160];
      std::snprintf(line, sizeof line, "%c %-12s %10s  %-16s  #%u\n", isFolder ? 'd' : '-',
                    ServiceTextForTerminal(bank::FormatFileName(row.name, row.ext)).c_str(),
                    isFolder ? "-" : std::to_string(row.size).c_str(),
                    isFolder ? "" : FormatDate(row.date).c_str(), row.id);
      out += line;
    }
    Print(out);
  }
  Finish();
  return kExitOk;
}

int Client::Info(const std::string& spec) {
  std::optional<uint32_t> id = ResolveAnyhow(spec);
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
  if (entry == nullptr) {
    Error("entrée introuvable dans le catalogue: " + spec);
    Finish();
    return kExitFailure;
  }
  std::optional<std::string> text;
  if (description) text = app::OemToUtf8(*description);
  if (json_) {
    json out = EntryJson(*entry);
    out["description"] = text ? json(*text) : json(nullptr);
    Print(Dump(out));
  } else {
    const bool isFolder = (entry->kind & bank::KindFolder) != 0;
    std::string out = ServiceTextForTerminal(bank::FormatFileName(entry->name, entry->ext)) +
                      " (#" + std::to_string(entry->id) + ")\n" + "  genre   " +
                      (isFolder ? "dossier" : "fichier") + " (0x" +
                      [&] {
                        char hex[8];
                        std::snprintf(hex, sizeof hex, "%02X", entry->kind);
                        return std::string(hex);
                      }() +
                      ")\n";
    if (!isFolder) {
      out += "  taille  " + std::to_string(entry->size) + " octets\n";
      out += "  date    " + FormatDate(entry->date) + "\n";
    }
    out += text ? "\n" + app::ForTerminal(*text, app::LineEnds::Keep) + "\n"
                : std::string("  (pas de descriptif)\n");
    Print(out);
  }
  Finish();
  return kExitOk;
}

int Client::Get(const std::vector<std::string>& specs) {
  bank::Bank& bank = app_.bank();
  std::vector<bank::FolderRow> rows;
  for (const std::string& spec : specs) {
    std::optional<uint32_t> id = ResolveAnyhow(spec);
    if (!id) {
      Finish();
      return kExitFailure;
    }
    const bank::BankEntry* entry = bank.FindEntry(*id);
    if (entry == nullptr || (entry->kind & bank::KindFolder) != 0 || *id == 0) {
      Error(spec + " est un dossier, pas un fichier");
      Finish();
      return kExitFailure;
    }
    rows.push_back(RowOf(*entry));
  }
  if (!LineConfigured()) return kExitFailure;

  auto landed = [this](const bank::FolderRow& row) {
    const std::string name = bank::FormatFileName(row.name, row.ext);
    download::SafePath path = download::ReceptionPath(app_.settings().Rcvdir, name);
    if (!path.ok) return;
    Print("Reçu: " + path.path + "\n");
    const std::string ext =
        bank::FormatFileName(std::string_view(row.ext.data(), row.ext.size()), "");
    const std::string stem =
        bank::FormatFileName(std::string_view(row.name.data(), row.name.size()), "");
    if (app_.settings().Decomp && ext.rfind("EXE", 0) == 0) {
      download::SafePath dir = download::ReceptionPath(app_.settings().Rcvdir, stem);
      std::error_code ec;
      if (dir.ok && std::filesystem::is_directory(dir.path, ec)) {
        Print("Décompressé dans: " + dir.path + "/\n");
      }
    }
  };

  int status = kExitOk;
  if (rows.size() == 1) {
    const int16_t result = app_.jobs().DownloadSelected(rows[0]);
    // The progress line ends before anything goes to standard output.
    Finish();
    if (result == 0) {
      landed(rows[0]);
    } else {
      status = kExitFailure;
    }
  } else {
    bank::DownloadList& list = app_.downloadList();
    list.ClearList();
    for (const bank::FolderRow& row : rows) {
      list.Add(app_.ui(), row.id, bank::FormatFileName(row.name, row.ext), row.size);
    }
    if (!app_.jobs().DownloadWholeList(list)) status = kExitFailure;
    Finish();
    for (size_t i = 0; i < list.rows().size() && i < rows.size(); ++i) {
      if (list.rows()[i].result == 0) {
        landed(rows[i]);
      } else {
        status = kExitFailure;
      }
    }
  }
  Finish();
  return status;
}

int Client::Update(const std::optional<std::string>& folder) {
  if (!LineConfigured()) return kExitFailure;
  int16_t result = 0;
  if (!folder) {
    result = app_.UpdateBank();
  } else {
    std::optional<uint32_t> id = ResolveAnyhow(*folder);
    if (!id) {
      Finish();
      return kExitFailure;
    }
    result = app_.CompleteFolder(*id);
  }
  Finish();
  if (result != 0) return kExitFailure;
  return app_.stats().AbortFlag != 0 ? kExitFailure : kExitOk;
}

int Client::Services() {
  config::ServiceDirectory& services = app_.services();
  services.LoadServiceDirectory();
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
  return kExitOk;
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
    std::string line;
    std::getline(std::cin, line);
    std::string_view typed = line;
    while (!typed.empty() && (typed.back() == '\r' || typed.back() == '\n')) {
      typed.remove_suffix(1);
    }
    password = typed;
    app::WipeString(line);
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
  return kExitOk;
}

}  // namespace talvoret::cli
