// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/program_group.h"

#include "platform/display_text.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/files.h"

namespace talvoret::platform {
namespace {

namespace fs = std::filesystem;

// Turns a text of bracketed commands into freedesktop menu files. Execute parses the whole text
// first, then runs the commands in order through CreateGroup and AddItem. CreateGroup writes a
// .directory and a .menu file and records the group in current_; AddItem needs that before it can
// write a .desktop entry, so a group has to be created first. GroupBase ties the pieces together,
// since both the file names and the category the menu selects on derive from it.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Folds ASCII letters only and ignores the locale; bytes of multi-byte characters have to match
// exactly.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  // Reads commands until the text ends, and one malformed command discards the whole list. An
  // empty or blank text gives an empty list rather than nullopt. The argument list is optional:
  // "[Name]" parses with no arguments.
  std::optional<std::vector<GroupCommand>> Commands() {
    std::vector<GroupCommand> commands;
    SkipSpace();
    while (pos_ < text_.size()) {
      if (text_[pos_] != '[') return std::nullopt;
      ++pos_;
      SkipSpace();
      GroupCommand command;
      while (pos_ < text_.size() && IsLetter(text_[pos_])) command.name += text_[pos_++];
      if (command.name.empty()) return std::nullopt;
      SkipSpace();
      if (pos_ < text_.size() && text_[pos_] == '(') {
        ++pos_;
        if (!Arguments(command.args)) return std::nullopt;
        SkipSpace();
      }
      if (pos_ >= text_.size() || text_[pos_] != ']') return std::nullopt;
      ++pos_;
      commands.push_back(std::move(command));
      SkipSpace();
    }
    return commands;
  }

 private:
  void SkipSpace() {
    while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
  }

  // A ")" closes the list only when the command's "]" follows, so that an
  // unquoted path such as "/a/SETUP(1).EXE" stays whole.
  bool ClosesList(size_t at) const {
    if (text_[at] != ')') return false;
    size_t next = at + 1;
    while (next < text_.size() && IsSpace(text_[next])) ++next;
    return next < text_.size() && text_[next] == ']';
  }

  // After "(": arguments up to and including the closing ")".
  bool Arguments(std::vector<std::string>& args) {
    SkipSpace();
    // "()" gives no arguments at all, whereas "(a,)" gives two, "a" and an empty one, because the
    // loop below stores an argument after every comma.
    if (pos_ < text_.size() && ClosesList(pos_)) {
      ++pos_;
      return true;
    }
    for (;;) {
      SkipSpace();
      std::string arg;
      if (pos_ < text_.size() && text_[pos_] == '"') {
        ++pos_;
        for (;;) {
          if (pos_ >= text_.size()) return false;
          const char c = text_[pos_++];
          if (c == '"') {
            // A doubled quote adds one quote and stays inside the argument: "a""b" between its
            // outer quotes reads as a"b. A single quote ends it.
            if (pos_ < text_.size() && text_[pos_] == '"') {
              arg += '"';
              ++pos_;
              continue;
            }
            break;
          }
          arg += c;
        }
        SkipSpace();
      } else {
        while (pos_ < text_.size() && text_[pos_] != ',' && !ClosesList(pos_)) arg += text_[pos_++];
        while (!arg.empty() && IsSpace(arg.back())) arg.pop_back();
      }
      args.push_back(std::move(arg));
      if (pos_ >= text_.size()) return false;
      if (text_[pos_] == ',') {
        ++pos_;
        continue;
      }
      // After a quoted argument only a comma or the closing ")" may follow, so stray text such as
      // "a"b is refused.
      if (ClosesList(pos_)) {
        ++pos_;
        return true;
      }
      return false;
    }
  }

  std::string_view text_;
  size_t pos_ = 0;
};

// File-name part for a group: "Talvoret Windows" -> "talvoret-windows".
std::string GroupBase(const std::string& group) {
  // Each run of other characters becomes one "-", and none is kept at either end: "Jeux & Co"
  // gives "jeux-co", then "talvoret-jeux-co". The result holds only a-z, 0-9 and "-", so it fits
  // in a file name or in XML without escaping.
  std::string slug;
  for (char c : group) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      slug += c;
    } else if (c >= 'A' && c <= 'Z') {
      slug += static_cast<char>(c - 'A' + 'a');
    } else if (!slug.empty() && slug.back() != '-') {
      slug += '-';
    }
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  // A name without any ASCII letter or digit still needs a file name.
  if (slug.empty()) slug = "group";
  // rfind with position 0 tests for the prefix, so it is not added twice.
  if (slug != "talvoret" && slug.rfind("talvoret-", 0) != 0) slug = "talvoret-" + slug;
  return slug;
}

std::string GroupCategory(const std::string& group) { return "X-" + GroupBase(group); }

// 64-bit FNV-1a, used for file names. Changing it would give existing items new names, and adding
// one again would leave its old entry beside the new one.
uint64_t Fnv1a(std::string_view text) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (char c : text) {
    // Without the cast, a byte from 0x80 up would be sign-extended where char is signed and would
    // change the upper bits of the hash.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::string XmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Bytes from 0x80 up pass, so UTF-8 text is accepted.
bool HasControl(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

// Whole-file replacement, so a reader never sees half an entry.
bool WriteFileAtomically(const fs::path& path, const std::string& content) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return false;
  ReplaceOptions options;
  options.newFileMode = 0644;
  return ReplaceFile(path.string(), content, options);
}

}  // namespace

std::optional<MenuLocations> MenuLocationsFor(const Environment& environment) {
  if (environment.configHome.empty() || environment.dataHome.empty()) return std::nullopt;
  return MenuLocations{environment.configHome, environment.dataHome};
}

// Trailing NULs have to go before parsing, because the parser accepts only blanks or another "["
// after a command.
std::optional<std::vector<GroupCommand>> ParseGroupCommands(std::string_view text) {
  // The command travels with its terminating NUL.
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  return Parser(text).Commands();
}

std::string EscapeDesktopString(std::string_view value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  // Blanks after the "=" of a desktop entry are ignored by readers, so a leading space has to be
  // written as \s. Handling the first one is enough, as the others then follow a visible
  // character.
  if (!out.empty() && out.front() == ' ') out.replace(0, 1, "\\s");
  return out;
}

// Handles only the quoting of the Exec line. The result still has to pass through
// EscapeDesktopString, which doubles the backslashes added here: /a/$b becomes "/a/\$b" here and
// "/a/\\$b" in the file. Readers undo the two layers in the opposite order.
std::string QuoteExecArgument(std::string_view argument) {
  std::string out = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    // A lone "%" would start a field code.
    if (c == '%') out += '%';
    out += c;
  }
  out += '"';
  return out;
}

ProgramGroups::ProgramGroups(MenuLocations locations, ItemAction action)
    : locations_(std::move(locations)), action_(action) {}

std::string ProgramGroups::MenuFilePath(const std::string& group) const {
  return locations_.configHome + "/menus/applications-merged/" + GroupBase(group) + ".menu";
}

std::string ProgramGroups::DirectoryFilePath(const std::string& group) const {
  return locations_.dataHome + "/desktop-directories/" + GroupBase(group) + ".directory";
}

std::string ProgramGroups::DesktopFilePath(const std::string& group,
                                           const std::string& path) const {
  // Sixteen hex digits and the terminating NUL.
  char hash[17];
  // The NUL between group and path keeps pairs such as "ab" + "c" and "a" + "bc" apart. The same
  // pair gives the same name, which is how adding an item again replaces its entry.
  std::snprintf(hash, sizeof hash, "%016llx",
                static_cast<unsigned long long>(Fnv1a(group + '\0' + path)));
  return locations_.dataHome + "/applications/" + GroupBase(group) + "-" + hash + ".desktop";
}

bool ProgramGroups::Execute(std::string_view text) {
  // Nothing is carried out if any part of the text is malformed. A command that fails later leaves
  // the files of the earlier ones in place.
  auto commands = ParseGroupCommands(text);
  if (!commands) return false;
  for (const GroupCommand& command : *commands) {
    // Stays false for an unknown command name, which therefore fails the whole call.
    bool ok = false;
    if (EqualsIgnoringCase(command.name, "CreateGroup")) {
      // CreateGroup(name[, common]): the second argument has no meaning here.
      ok = !command.args.empty() && command.args.size() <= 2 && CreateGroup(command.args[0]);
    } else if (EqualsIgnoringCase(command.name, "AddItem")) {
      // AddItem(command line[, title[, ...]]): icon and position are ignored.
      ok = !command.args.empty() &&
           AddItem(command.args[0], command.args.size() > 1 ? command.args[1] : std::string());
    }
    if (!ok) return false;
  }
  return true;
}

bool ProgramGroups::CreateGroup(const std::string& name) {
  if (name.empty() || HasControl(name) || !IsValidUtf8(name)) return false;
  const std::string base = GroupBase(name);
  // The outer menu is named Applications so that the new submenu merges into the desktop's main
  // one. The Include rule picks entries by the category that AddItem writes, so both have to use
  // GroupCategory.
  const std::string menu =
      "<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\"\n"
      " \"http://www.freedesktop.org/standards/menu-spec/menu-1.0.dtd\">\n"
      "<Menu>\n"
      "  <Name>Applications</Name>\n"
      "  <Menu>\n"
      "    <Name>" +
      XmlEscape(name) +
      "</Name>\n"
      "    <Directory>" +
      base +
      ".directory</Directory>\n"
      "    <Include>\n"
      "      <Category>" +
      GroupCategory(name) +
      "</Category>\n"
      "    </Include>\n"
      "  </Menu>\n"
      "</Menu>\n";
  const std::string directory =
      "[Desktop Entry]\n"
      "Type=Directory\n"
      "Name=" +
      EscapeDesktopString(name) +
      "\n"
      "Icon=folder\n";
  // The directory file goes first because the menu file refers to it by name. current_ changes
  // only once both are written, so after a failure the previously selected group stays selected.
  if (!WriteFileAtomically(DirectoryFilePath(name), directory)) return false;
  if (!WriteFileAtomically(MenuFilePath(name), menu)) return false;
  current_ = name;
  return true;
}

// The Exec value is quoted first and escaped second. For /opt/a b/x, Run gives Exec="/opt/a b/x"
// with Path=/opt/a b, while Open gives Exec=xdg-open "/opt/a b/x" and no Path.
std::string ProgramGroups::ItemLaunch(const std::string& path) const {
  if (action_ == ItemAction::Run) {
    const std::string directory = fs::path(path).parent_path().string();
    return "Exec=" + EscapeDesktopString(QuoteExecArgument(path)) +
           "\nPath=" + EscapeDesktopString(directory) + "\nIcon=org.talvoret.Talvoret\n";
  }
  return "Exec=" + EscapeDesktopString("xdg-open " + QuoteExecArgument(path)) +
         "\nIcon=application-x-executable\n";
}

bool ProgramGroups::AddItem(const std::string& path, const std::string& title) {
  // Needs a group selected by an earlier CreateGroup, possibly in a previous Execute, and an
  // absolute path.
  if (current_.empty() || path.empty() || path.front() != '/') return false;
  // Desktop entry values are UTF-8 without control characters.
  if (!IsValidUtf8(path) || !IsValidUtf8(title) || HasControl(path) || HasControl(title))
    return false;
  std::string name = title;
  // "/a/FILE.EXE" is shown as FILE.EXE. A path ending in "/" has no file name, so the whole path
  // is shown instead.
  if (name.empty()) name = fs::path(path).filename().string();
  if (name.empty()) name = path;
  const std::string entry =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Version=1.0\n"
      "Name=" +
      EscapeDesktopString(name) +
      "\n"
      "Comment=" +
      EscapeDesktopString(path) + "\n" + ItemLaunch(path) +
      "Terminal=false\n"
      "NoDisplay=false\n"
      "Categories=Utility;" +
      GroupCategory(current_) + ";\n";
  return WriteFileAtomically(DesktopFilePath(current_, path), entry);
}

}  // namespace talvoret::platform
