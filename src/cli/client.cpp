// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/client.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>

#include "platform/display_text.h"
#include "platform/secret_text.h"
#include "platform/utf8.h"

namespace talvoret::cli {
namespace {

using platform::LocalTextToUtf8;
using platform::ForTerminal;
using nlohmann::json;

// Text of the local lists (names, numbers, init strings) for the terminal.
std::string LocalForTerminal(std::string_view text) {
  return platform::ForTerminal(LocalTextToUtf8(text));
}

// Everything in it is UTF-8 already; a byte that is not still never throws.
// The library escapes the controls below 0x20 only; DEL and the C1 controls
// (U+0080 to U+009F) are escaped here, so that the text is JSON that a
// terminal shows as it is, never a byte it would act on.
std::string Dump(const json& value) {
  // Indent -1 keeps the JSON on one line, and the false leaves accented letters as UTF-8. A C1
  // control therefore still stands in raw as two bytes, 0xC2 and then 0x80 to 0x9F, for the loop
  // to find.
  const std::string raw = value.dump(-1, ' ', false, json::error_handler_t::replace);
  std::string out;
  out.reserve(raw.size() + 1);
  char escape[8];
  for (size_t i = 0; i < raw.size(); ++i) {
    const auto c = static_cast<unsigned char>(raw[i]);
    const bool c1 = c == 0xC2 && i + 1 < raw.size() &&
                    static_cast<unsigned char>(raw[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(raw[i + 1]) <= 0x9F;
    if (c == 0x7F) {
      out += "\\u007f";
    } else if (c1) {
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(raw[++i]));
      out += escape;
    } else {
      out += raw[i];
    }
  }
  return out + "\n";
}

// Zero stands for no date and gets a placeholder; other values are seconds since 1970, shown in
// the local time zone.
std::string FormatDate(int32_t date) {
  if (date == 0) return "--/--/--";
  const time_t t = date;
  tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

// FormatDate of many dates in a row: every time zone changes its offset on
// a whole minute, so a date in the minute of the last one shows the same.
class DateTexts {
 public:
  // The reference is to text_, which the next call may overwrite: use it before asking for another
  // date.
  const std::string& Of(int32_t date) {
    // Division truncates toward zero, so negative dates are shifted first to round down: -1 and
    // -60 both give minute -1, and -61 gives -2. Widening to 64 bits keeps the subtraction from
    // overflowing near the lowest int32_t.
    const int64_t minute = date >= 0 ? date / 60 : (static_cast<int64_t>(date) - 59) / 60;
    // Zero shares minute 0 with the dates 1 to 59 but has a text of its own. Both tests are
    // needed: one for reaching zero, one for leaving it, as in 0 followed by 30.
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

// Printable ASCII only: shown as it is.
bool Plain(std::string_view text) {
  // Subtracting 0x20 and narrowing to a byte turns two bounds into one: 0x7E gives 0x5E and
  // passes, 0x7F gives 0x5F and fails, 0x1F wraps to 0xFF and fails. Bytes from 0x80 up fail too,
  // and an empty text passes.
  bool plain = true;
  // 0x20 to 0x7E, without a branch per byte.
  for (char c : text) plain &= static_cast<uint8_t>(c - 0x20) < 0x5F;
  return plain;
}

// One line of `ls`, as "%c %-12s %10s  %-16s  #%u\n" would write it. A
// listing has a line per entry, so the line is put together in place and
// appended once.
void AppendListLine(std::string& out, const app::EntryView& row, DateTexts& dates) {
  // The widest line: a name of 12 characters of up to 3 bytes, the widest
  // numbers and the date texts, which are all shorter than 32.
  char line[128];
  // The bytes from line up to at are those not yet in out. Whatever is appended to out directly
  // must be preceded by flushing them and setting at back to line, or the parts come out in the
  // wrong order.
  char* at = line;
  const auto put = [&at](std::string_view text) {
    if (text.empty()) return;  // an empty view may have no data at all
    std::memcpy(at, text.data(), text.size());
    at += text.size();
  };
  // A text already as wide as its column gets no padding and pushes the rest of the line to the
  // right, as printf widths do.
  const auto pad = [&at](size_t used, size_t width) {
    if (used < width) {
      std::memset(at, ' ', width - used);
      at += width - used;
    }
  };
  *at++ = row.folder ? 'd' : '-';
  *at++ = ' ';
  // The limit keeps the line within its 128 bytes: 2 for the mark, 36 for the name, 1 space, 16
  // for the size, 2 spaces, 31 for the date, 3 for the number sign, 16 for the id and 1 for the
  // line end make 108.
  if (row.name.size() <= 36 && Plain(row.name)) {
    put(row.name);
    pad(row.name.size(), 12);
  } else {
    // Escapes make it longer: it goes straight to the piece.
    out.append(line, static_cast<size_t>(at - line));
    // The mark and its space are in out now; without this reset the append at the end would write
    // them a second time.
    at = line;
    // How much out grows gives the length of the name once escaped, counted in bytes as %-12s
    // would.
    const size_t before = out.size();
    platform::AppendForTerminal(out, row.name);
    const size_t length = out.size() - before;
    if (length < 12) out.append(12 - length, ' ');
  }
  *at++ = ' ';
  char number[16];
  // A folder shows a dash in the size column and blanks for the date, so the ids still line up
  // with those of files.
  if (row.folder) {
    pad(1, 10);
    *at++ = '-';
  } else {
    // to_chars writes no terminating NUL; the returned pointer is the only mark of where the
    // digits end.
    const char* end = std::to_chars(number, number + sizeof number, row.size).ptr;
    pad(static_cast<size_t>(end - number), 10);
    put({number, static_cast<size_t>(end - number)});
  }
  put("  ");
  // For a file this is a view into the text held by dates, valid here because it is copied before
  // the next row asks for its date.
  const std::string_view date = row.folder ? std::string_view() : dates.Of(row.date);
  if (date.size() < 32) {
    put(date);
    pad(date.size(), 16);
  } else {
    out.append(line, static_cast<size_t>(at - line));
    at = line;
    out.append(date);
  }
  put("  #");
  put({number, static_cast<size_t>(std::to_chars(number, number + sizeof number, row.id).ptr - number)});
  *at++ = '\n';
  out.append(line, static_cast<size_t>(at - line));
}

// These words go into the JSON and the table of Services, and ServiceSet accepts the first three
// back as types. With no default case, a compiler that checks enum switches can point out a new
// kind.
const char* ServiceTypeName(app::ServiceKind kind) {
  switch (kind) {
    case app::ServiceKind::Minitel:
      return "minitel";
    case app::ServiceKind::MinitelPhoto:
      return "photo";
    case app::ServiceKind::DirectAccess:
      return "direct";
    case app::ServiceKind::Other:
      break;
  }
  return "?";
}

json EntryJson(const app::EntryView& entry) {
  json out{{"id", entry.id},     {"name", entry.name},     {"kind", entry.kind},
           {"folder", entry.folder}, {"size", entry.size}, {"date", entry.date}};
  // Only folders have this key; a reader of the JSON must expect it to be absent for files.
  if (entry.folder) out["incomplete"] = entry.incomplete;
  return out;
}

std::string Quoted(const std::string& text) {
  return text.find_first_of(" '\"$`\\") == std::string::npos ? text : "'" + text + "'";
}

// What a `get` did with each file, for --json and the exit status.
struct FileOutcome {
  // The text exactly as given on the command line: Get searches for it among its arguments to
  // restore their order.
  std::string entry;
  std::optional<std::string> path;
  int64_t size = 0;
  std::string result;  // received, complete, failed, notFound
  bool verified = false;  // checked against the service's file digests
};

// A missing path is written as null, so every object has the same five keys.
json OutcomeJson(const FileOutcome& o) {
  return json{{"entry", o.entry},
              {"path", o.path ? json(*o.path) : json(nullptr)},
              {"size", o.size},
              {"result", o.result},
              {"verified", o.verified}};
}

// Rows of cells in columns as wide as their widest cell (in terminal
// columns: names may hold accented letters).
std::string Aligned(const std::vector<std::vector<std::string>>& rows) {
  std::vector<size_t> widths;
  for (const auto& row : rows) {
    // Rows may differ in length, and the widths grow to the longest. They must all be known before
    // the first line is built, hence the two passes.
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (size_t i = 0; i < row.size(); ++i) {
      widths[i] = std::max(widths[i], platform::TerminalColumns(row[i]));
    }
  }
  std::string out;
  for (const auto& row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      if (i + 1 < row.size()) {
        // The width is the maximum over the column, so the subtraction cannot go below zero. In a
        // column 7 wide, "NOM" gets 7 - 3 + 2 = 6 spaces. The last cell gets none.
        line += std::string(widths[i] - platform::TerminalColumns(row[i]) + 2, ' ');
      }
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  return out;
}

}  // namespace

// Whatever a message quotes, no control character of it reaches the terminal.
void Client::Error(const std::string& text) {
  ui_.ClearProgressLine();
  std::cerr << "talvoret-cli: " << platform::ForTerminal(text, platform::LineEnds::Keep) << "\n"
            << std::flush;
}

// For a folder, size is the number of entries announced, not bytes: 25 held of 40 reads "25
// entrée(s) sur 40". This is a remark on standard error and notes no failure. The root, id 0, is
// called "racine".
void Client::SayIfIncomplete(const app::EntryView& folder) {
  if (!folder.incomplete) return;
  Error("le dossier " + (folder.id == 0 ? std::string("racine") : folder.name) +
        " est incomplet dans la banque (" + std::to_string(folder.heldEntries) +
        " entrée(s) sur " + std::to_string(folder.size) +
        " annoncée(s)); talvoret-cli update le complète");
}

// This neither ends the command nor returns a status: the caller still has to return, normally
// with FailureStatus().
void Client::Fail(app::Failure failure, const std::string& text) {
  Note(failure);
  Error(text);
}

void Client::Print(const std::string& text) {
  PrintTerminalText(platform::ForTerminal(text, platform::LineEnds::Keep));
}

// Writes the text as it stands, so the caller must already have made it fit for the terminal. List
// does so name by name in AppendListLine; other text goes through Print.
void Client::PrintTerminalText(const std::string& text) {
  ui_.ClearProgressLine();
  std::cout << text << std::flush;
}

// Commands call this before they write results, on their failure paths as well, so that progress
// display and output do not mix.
void Client::Finish() {
  ui_.CloseProgressWindow();
  ui_.ShowMainWindow(true);
}

bool Client::LineConfigured() {
  if (app_.Line().configured) return true;
  Fail(app::Failure::Configuration, "aucune ligne n'est configurée (Comm/Type vaut 0 dans " + app_.SettingsFilePath() +
        "). Indiquez-la dans ce fichier: [Comm] Type=16, 32 ou 48 pour un Minitel, 64 pour une "
        "liaison directe, 80 pour un modem Hayes, et Port=N (COMn, associé à un périphérique "
        "dans [Ports], par exemple COM1=/dev/ttyUSB0), ou lancez \"talvoret-cli identify\" "
        "avec un Minitel branché. Voir docs/cli.md.");
  return false;
}

// Does nothing when a session is already up, so commands can call it freely. On false the reason
// has been shown and noted, and callers add no message of their own.
bool Client::EnsureConnected() {
  if (app_.Connected()) return true;
  if (!LineConfigured()) return false;
  // The outcome alone is not enough: the session must also still be up once the call returns.
  if (app_.ConnectSession() != app::Outcome::Done || !app_.Connected()) {
    const app::Failure why = app_.connectFailure();
    // Quiet, the connection's steps were not shown: the last one says why.
    const std::string& step = ui_.lastConnectionStatus();
    // A failure without a recorded reason is noted as CallFailed, so that None is never passed on
    // as the cause.
    Fail(why == app::Failure::None ? app::Failure::CallFailed : why,
         "la connexion au service a échoué" +
             (ui_.quiet() && !step.empty() ? ": " + step : std::string()));
    return false;
  }
  return true;
}

std::optional<uint32_t> Client::Find(const std::string& entry) {
  app::PathLookup found = app_.FindEntry(entry, app_.Connected());
  // Only an Unknown answer obtained offline is worth a call: the local bank could not settle it,
  // so the search is repeated online. A definite miss is reported without connecting.
  if (found.result == app::Lookup::Unknown && !app_.Connected()) {
    if (!EnsureConnected()) return std::nullopt;
    found = app_.FindEntry(entry, true);
  }
  if (found.result == app::Lookup::Found) return found.id;
  Fail(app::Failure::NotFound, "entrée introuvable dans le catalogue: " + entry);
  return std::nullopt;
}

void Client::ReportPartial(const std::string& path, const std::string& entry) {
  std::error_code ec;
  // file_size follows links and would report the size of the target, so a link counts as zero
  // bytes and no partial file is announced.
  const bool link = std::filesystem::is_symlink(path, ec);
  const uintmax_t bytes = link ? 0 : std::filesystem::file_size(path, ec);
  // On failure file_size returns the largest uintmax_t, so ec has to be checked before the value
  // is used. A file that is missing, unreadable or empty then ends at the test below without a
  // message.
  const int64_t size = ec ? 0 : static_cast<int64_t>(bytes);
  if (size <= 0) return;
  Error("le fichier partiel " + path + " est conservé (" + std::to_string(size) +
        " octets); pour le reprendre: talvoret-cli get --resume " + Quoted(entry));
}

void Client::StopNow(int status) {
  // _Exit flushes no streams and runs no destructors, so output still buffered would be lost
  // without this.
  std::cout.flush();
  std::optional<app::Application::PartialFile> partial = app_.StopNow();
  if (partial && partial->size > 0) {
    // With several entries requested, or none, the partial file cannot be tied to one argument,
    // and the suggested command keeps this placeholder word.
    std::string entry = "ENTRÉE";
    if (getEntries_.size() == 1) entry = getEntries_[0];
    ReportPartial(partial->path, entry);
  }
  std::_Exit(status);
}

int Client::Identify() {
  const app::Identification result = app_.IdentifyTerminal();
  // Both outcomes count as an unavailable line; only the wording tells a silent line from an
  // identification that could not take place.
  if (result != app::Identification::Identified) {
    // The port did not open, or no terminal answered on it.
    Fail(app::Failure::LineUnavailable,
         result == app::Identification::NoTerminal
             ? "aucun Minitel n'a répondu sur la ligne; les réglages ne sont pas modifiés"
             : "l'identification n'a pas pu se faire");
    return FailureStatus();
  }
  const app::Application::LineView line = app_.Line();
  if (json_) {
    Print(Dump(json{{"model", line.model}, {"type", line.type}}));
  } else {
    Print(ForTerminal(line.model) + " (Type=" + std::to_string(line.type) + ")\n");
  }
  return kExitOk;
}

int Client::Connect() {
  if (!EnsureConnected()) {
    Finish();
    return FailureStatus();
  }
  // The state is taken and printed while the session is still up; the disconnection comes only
  // after the output.
  const app::BankView bank = app_.BankState();
  Finish();
  if (json_) {
    Print(Dump(json{{"bankId", bank.bankId},
                    {"bankStamp", bank.bankStamp},
                    {"serverBankStamp", bank.serverBankStamp},
                    {"serverNewsStamp", bank.serverNewsStamp},
                    {"topFolderId", bank.topFolderId},
                    {"startFolderId", bank.startFolderId},
                    {"saveAllowed", bank.saveAllowed}}));
  } else {
    Print("Banque " + ForTerminal(bank.bankId) + " (" + ForTerminal(bank.fileName) + ")\n" +
          "  stamp local " + std::to_string(bank.bankStamp) + ", serveur " +
          std::to_string(bank.serverBankStamp) + ", nouvelles " +
          std::to_string(bank.serverNewsStamp) + "\n" + "  dossier de tête #" +
          std::to_string(bank.topFolderId) + ", dossier de départ #" +
          std::to_string(bank.startFolderId) + "\n" + "  sauvegarde " +
          (bank.saveAllowed ? "permise" : "interdite") + "\n");
  }
  app_.DisconnectSession();
  // The disconnection follows the first Finish, so anything it displayed has to be closed again.
  Finish();
  return kExitOk;
}

// List and Info check this before any lookup, so that the user reads about the missing setting
// rather than about an entry that cannot be found.
bool Client::ServiceChosen() {
  if (app_.ServiceChosen()) return true;
  Fail(app::Failure::Configuration,
       "aucun service n'est choisi, il n'y a donc pas de catalogue. Choisissez-en un avec "
       "--service NOM pour une exécution, ou par Nom=NOM dans la section [Service] de " +
           app_.SettingsFilePath() +
           " (la liste: talvoret-cli services; pour en créer un: talvoret-cli service set "
           "NOM ...)");
  return false;
}

int Client::List(const std::string& folder, std::optional<app::SortOrder> sort, bool online) {
  if (!ServiceChosen()) return FailureStatus();
  if (online && !EnsureConnected()) {
    Finish();
    return FailureStatus();
  }
  // No folder given means the root, id 0, which needs no lookup.
  const app::PathLookup found = folder.empty() ? app::PathLookup{app::Lookup::Found, 0}
                                               : app_.FindEntry(folder, online);
  if (found.result != app::Lookup::Found) {
    Fail(app::Failure::NotFound, "dossier introuvable dans le catalogue: " + folder +
                                     (online ? "" : " (essayez --online)"));
    Finish();
    return FailureStatus();
  }
  bool cut = false;
  size_t listedCount = 0;
  if (json_) {
    const std::optional<std::vector<app::EntryView>> rows =
        app_.ListFolder(found.id, sort, online, &cut);
    Finish();
    if (!rows) {
      Fail(app::Failure::NotFound, folder + " n'est pas un dossier");
      return FailureStatus();
    }
    // The remark goes to standard error, so standard output still holds nothing but the JSON
    // array.
    if (std::optional<app::EntryView> shown = app_.Entry(found.id)) SayIfIncomplete(*shown);
    listedCount = rows->size();
    json array = json::array();
    for (const app::EntryView& row : *rows) array.push_back(EntryJson(row));
    Print(Dump(array));
  } else {
    // Printed a piece at a time as the entries come: a folder of a million
    // entries is tens of megabytes of text, which need not all be held. The
    // names are made fit for the terminal one by one, the rest is ours.
    constexpr size_t kPiece = 64 * 1024;
    std::string out;
    // A piece is sent only once it has reached 64 KiB, so it can run over by the last line; the
    // extra 256 bytes leave room for an ordinary line without reallocating.
    out.reserve(kPiece + 256);
    DateTexts dates;
    const bool listed = app_.VisitFolder(
        found.id, sort, online,
        [&](const app::EntryView& row) {
      ++listedCount;
      AppendListLine(out, row, dates);
      if (out.size() >= kPiece) {
        PrintTerminalText(out);
        out.clear();
      }
        },
        &cut);
    Finish();
    if (!listed) {
      Fail(app::Failure::NotFound, folder + " n'est pas un dossier");
      return FailureStatus();
    }
    // The rest that never filled a piece; a small folder is printed entirely here.
    PrintTerminalText(out);
    if (std::optional<app::EntryView> shown = app_.Entry(found.id)) SayIfIncomplete(*shown);
  }
  // The rows received are already on standard output by now; the failing status is what tells a
  // script that the listing is partial.
  if (cut) {
    Fail(app::Failure::Transfer,
         "le contenu du dossier n'a pas pu être reçu en entier: seul ce que la banque en a est "
         "listé (" +
             std::to_string(listedCount) + " entrée(s))");
    return FailureStatus();
  }
  // What a damaged bank file held is not the catalogue.
  return app_.BankState().damaged ? kExitFailure : kExitOk;
}

int Client::Info(const std::string& name) {
  if (!ServiceChosen()) return FailureStatus();
  std::optional<uint32_t> id = Find(name);
  if (!id) {
    Finish();
    return FailureStatus();
  }
  std::optional<std::string> text = app_.Describe(*id);
  std::optional<app::EntryView> entry = app_.Entry(*id);
  // The order of the tests matters: EnsureConnected places a call, so it comes last, once the
  // entry is known to have a description that is not held locally. If the call fails, the entry is
  // still shown, without its text.
  if (!text && entry && entry->hasDescription && !app_.Connected() && EnsureConnected()) {
    text = app_.Describe(*id);
  }
  // Read again because connecting can change the bank: when the service identifies itself as a
  // different one, Bank clears its entries, and the id may no longer exist.
  entry = app_.Entry(*id);
  Finish();
  if (!entry) {
    Fail(app::Failure::NotFound, "entrée introuvable dans le catalogue: " + name);
    return FailureStatus();
  }
  SayIfIncomplete(*entry);
  if (json_) {
    json out = EntryJson(*entry);
    out["description"] = text ? json(*text) : json(nullptr);
    Print(Dump(out));
  } else {
    char kind[8];
    std::snprintf(kind, sizeof kind, "%02X", entry->kind);
    std::string out = ForTerminal(entry->name) + " (#" + std::to_string(entry->id) + ")\n" +
                      "  genre   " + (entry->folder ? "dossier" : "fichier") + " (0x" + kind +
                      ")\n";
    // The size of a folder counts entries rather than bytes, so neither this line nor the date is
    // shown for one.
    if (!entry->folder) {
      out += "  taille  " + std::to_string(entry->size) + " octets\n";
      out += "  date    " + FormatDate(entry->date) + "\n";
    }
    out += text ? "\n" + ForTerminal(*text, platform::LineEnds::Keep) + "\n"
                : std::string("  (pas de descriptif)\n");
    Print(out);
  }
  return kExitOk;
}

int Client::Get(const std::vector<std::string>& entries, app::ResumePolicy policy) {
  // Kept for StopNow, which may have to name the entry of a partial file while the transfer is
  // running.
  getEntries_ = entries;
  std::vector<FileOutcome> outcomes;
  std::vector<uint32_t> ids;
  std::vector<std::string> entryOfId;
  bool failed = false;
  for (const std::string& entry : entries) {
    std::optional<uint32_t> id = Find(entry);
    std::optional<app::EntryView> found = id ? app_.Entry(*id) : std::nullopt;
    // Receiving works on files only, so folders and the root are turned down here. Resetting found
    // sends them down the same path as entries that Find did not locate.
    if (id && (!found || found->folder || *id == 0)) {
      Fail(app::Failure::NotFound, entry + " est un dossier, pas un fichier");
      found.reset();
    }
    // One bad argument does not stop the others: it is recorded, makes the final status a failure,
    // and the loop goes on.
    if (!found) {
      outcomes.push_back({entry, std::nullopt, 0, "notFound"});
      failed = true;
      continue;
    }
    // ids and entryOfId grow together, so the same index gives a file's id and the argument that
    // asked for it.
    ids.push_back(*id);
    entryOfId.push_back(entry);
  }

  std::optional<std::vector<app::ReceivedFile>> files;
  // The line check is handed over as a callback instead of being made here, so a missing line
  // setting does not by itself stop the command at this point.
  if (!ids.empty()) files = app_.ReceiveEntries(ids, policy, [this] { return LineConfigured(); });
  // The progress line ends before anything goes to standard output.
  Finish();
  std::string out;
  for (const app::ReceivedFile& file : files.value_or(std::vector<app::ReceivedFile>())) {
    // Finds the argument belonging to the file: with ids 7 and 9, a file of id 9 gives index 1.
    // The search stops at the last index even without a match, which keeps the access below in
    // range.
    size_t index = 0;
    while (index + 1 < ids.size() && ids[index] != file.id) ++index;
    const std::string& entry = entryOfId[index];
    // Cases that end in continue are successes and have recorded their outcome. Those that end in
    // break go on to the common code after the switch, which marks the command as failed; a new
    // case has to choose between the two.
    switch (file.result) {
      case app::FileResult::Received:
        outcomes.push_back({entry, file.path, file.size, "received", file.verified});
        out += file.verified ? "Reçu (vérifié): " + file.shownPath + "\n"
                             : "Reçu: " + file.shownPath + " (non vérifié)\n";
        if (file.unpackedFolder) out += "Décompacté dans: " + *file.unpackedFolder + "\n";
        continue;
      case app::FileResult::AlreadyComplete:
        outcomes.push_back({entry, file.path, file.size, "complete"});
        continue;
      case app::FileResult::LargerKept:
        Note(app::Failure::LocalFile);
        Error("pour le remplacer: talvoret-cli get --restart " + Quoted(entry));
        break;
      case app::FileResult::Failed:
        Note(app::Failure::Transfer);
        if (file.path) ReportPartial(*file.path, entry);
        break;
      case app::FileResult::NotWritten:
      case app::FileResult::Refused:
        Note(app::Failure::LocalFile);
        break;
      case app::FileResult::NotTried:
        // No call was made: the line or the call, when one was tried.
        Note(app_.connectFailure());
        break;
    }
    failed = true;
    outcomes.push_back({entry, file.path, file.result == app::FileResult::NotTried ? 0 : file.size,
                        "failed"});
  }
  // What the post-processing changed on the desktop is said, not done
  // behind the user's back.
  for (const std::string& item : app_.MenuEntriesAdded()) {
    out += "Ajouté au menu \"Talvoret Windows\": " + item + "\n";
  }
  // No list at all means the request as a whole failed, so each resolved entry is recorded as
  // failed. Entries that were not found already have their outcome.
  if (!ids.empty() && !files) {
    failed = true;
    Note(app_.connectFailure());
    for (const std::string& entry : entryOfId) outcomes.push_back({entry, {}, 0, "failed"});
  }
  if (!json_) Print(out);
  if (json_) {
    // In the order the entries were given, whatever order they came in.
    auto position = [&entries](const FileOutcome& o) {
      return std::find(entries.begin(), entries.end(), o.entry) - entries.begin();
    };
    // Misses are recorded before any transfer: for A, B, C with B unknown, the outcomes start as
    // B, A, C and are put back as A, B, C. A stable sort keeps outcomes with the same entry text
    // in the order they were recorded.
    std::stable_sort(outcomes.begin(), outcomes.end(),
                     [&](const FileOutcome& a, const FileOutcome& b) {
                       return position(a) < position(b);
                     });
    json array = json::array();
    for (const FileOutcome& o : outcomes) array.push_back(OutcomeJson(o));
    Print(Dump(array));
  }
  getEntries_.clear();
  return failed ? FailureStatus() : kExitOk;
}

int Client::Update(const std::optional<std::string>& folder) {
  if (!LineConfigured()) return FailureStatus();
  // Counted before anything is received, since newEntries below is the difference from this.
  const app::BankCounts before = app_.CountBank();
  app::Outcome result = app::Outcome::Done;
  if (!folder) {
    result = app_.UpdateBank();
  } else {
    std::optional<uint32_t> id = Find(*folder);
    if (!id) {
      Finish();
      return FailureStatus();
    }
    result = app_.CompleteFolder(*id);
  }
  Finish();
  const bool ok = result == app::Outcome::Done;
  if (json_) {
    const app::BankCounts after = app_.CountBank();
    // Printed on failure too, with whatever the bank then holds. Going from 10 folders and 200
    // files to 12 and 230 gives 242 - 210 = 32 new entries; removals lower the figure.
    Print(Dump(json{{"result", ok ? "completed" : "failed"},
                    {"folders", after.folders},
                    {"files", after.files},
                    {"descriptions", after.descriptions},
                    {"newEntries", after.folders + after.files - before.folders - before.files}}));
  }
  // Not connected: the call failed; else what was asked did not come.
  if (!ok) {
    Note(app_.connectFailure() != app::Failure::None ? app_.connectFailure()
                                                      : app::Failure::Transfer);
  }
  return ok ? kExitOk : FailureStatus();
}

int Client::Services() {
  const app::ServiceDirectoryView directory = app_.Services();
  if (!directory.loaded) {
    Fail(app::Failure::Configuration,
         "pas d'annuaire des services dans " + app_.DataDirectoryPath() +
             "; créez-en un avec talvoret-cli service set NOM --type minitel --number N ...");
    return FailureStatus();
  }
  // The JSON and the table are filled in the same loop and only one is printed, so a new field
  // usually has to be added to both.
  json array = json::array();
  std::vector<std::vector<std::string>> rows = {
      {"", "NOM", "TYPE", "NUMÉRO", "CODE", "MOT-CLÉ", "COMPTE", "BANQUE", "MOT DE PASSE"}};
  for (const app::ServiceView& s : directory.services) {
    // The password entry says only whether one is stored; its text does not appear in either form
    // of output.
    array.push_back(json{{"name", s.name},
                         {"type", ServiceTypeName(s.kind)},
                         {"number", s.number},
                         {"code", s.code},
                         {"keyword", s.keyword},
                         {"account", s.account},
                         {"bankName", s.bankName},
                         {"password", s.hasPassword},
                         {"current", s.current}});
    rows.push_back({s.current ? "*" : "", ForTerminal(s.name), ServiceTypeName(s.kind),
                    ForTerminal(s.number), ForTerminal(s.code), ForTerminal(s.keyword),
                    ForTerminal(s.account), ForTerminal(s.bankName),
                    s.hasPassword ? "enregistré" : "-"});
  }
  Print(json_ ? Dump(array) : Aligned(rows));
  // The services that could be read are listed all the same; a damaged directory shows only in the
  // exit status.
  return directory.damaged ? kExitFailure : kExitOk;
}

int Client::ServiceSet(const std::string& name, const ServiceChanges& changes) {
  if (name.empty()) {
    Error("un service doit avoir un nom");
    return kExitUsage;
  }
  app::ServiceChanges edit;
  if (changes.type) {
    if (*changes.type == "minitel") edit.kind = app::ServiceKind::Minitel;
    if (*changes.type == "photo") edit.kind = app::ServiceKind::MinitelPhoto;
    if (*changes.type == "direct") edit.kind = app::ServiceKind::DirectAccess;
  }
  edit.number = changes.number;
  edit.code = changes.code;
  edit.keyword = changes.keyword;
  edit.account = changes.account;
  if (changes.passwordFromStdin) {
    std::optional<std::string> line = ui_.ReadSecret("Mot de passe: ");
    // Leaving here, before SetService is called, is what makes the message true: nothing has been
    // changed yet.
    if (!line) {
      Error("saisie du mot de passe interrompue: le service n'est pas modifié");
      return kExitFailure;
    }
    // The copy must come before the wipe, because the line read is the only source of the
    // password.
    edit.password = platform::SecretText(std::string_view(*line));
    platform::WipeString(*line);
  }
  const app::ServiceEdit result = app_.SetService(name, edit);
  if (result == app::ServiceEdit::Failed) {
    Fail(app::Failure::LocalFile, "le service n'a pas pu être enregistré");
    return FailureStatus();
  }
  Print(std::string(result == app::ServiceEdit::Created ? "Service créé: " : "Service modifié: ") +
        LocalForTerminal(name) + "\n");
  return kExitOk;
}

int Client::Modems() {
  const app::ModemListView list = app_.Modems();
  json array = json::array();
  std::string out;
  for (const app::ModemView& m : list.modems) {
    array.push_back(json{{"name", m.name},
                         {"speed", m.speed},
                         {"minitelCompatible", m.minitelCompatible},
                         {"directAccess", m.directAccess},
                         {"initMinitel", m.initMinitel},
                         {"initDirect", m.initDirect},
                         {"current", m.current}});
    out += (m.current ? "* " : "  ") + ForTerminal(m.name) + "  " + std::to_string(m.speed) +
           " bit/s" + (m.minitelCompatible ? "  minitel" : "") +
           (m.directAccess ? "  accès direct" : "") + "  init " + ForTerminal(m.initMinitel) +
           " / " + ForTerminal(m.initDirect) + "\n";
  }
  Print(json_ ? Dump(array) : out);
  // As with Services, the list is printed first and damage to it is reported through the status
  // alone.
  return list.damaged ? kExitFailure : kExitOk;
}

}  // namespace talvoret::cli
