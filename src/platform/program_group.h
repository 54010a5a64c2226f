// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Program groups on the freedesktop menu. The Program Manager command text
// ("[CreateGroup(\"Talvoret Windows\")][AddItem(/path/FILE.EXE)]") is parsed
// and carried out as a submenu of desktop entries. An item opens its file
// with the desktop's default handler; nothing here ever runs it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/environment.h"
#include "platform/menu_locations.h"

namespace talvoret::platform {

// The user's base directories; nothing when the home directory is unknown.
std::optional<MenuLocations> MenuLocationsFor(const Environment& environment);

struct GroupCommand {
  std::string name;               // as written: "CreateGroup", "AddItem"
  std::vector<std::string> args;  // quotes removed
  bool operator==(const GroupCommand&) const = default;
};

// Parses "[Name(arg, \"quoted, arg\")][...]". A quoted argument may hold
// commas, parentheses and brackets; a doubled quote inside stands for one.
// Nothing on a malformed text.
std::optional<std::vector<GroupCommand>> ParseGroupCommands(std::string_view text);

// Escapes for desktop entries, exposed for the installer and tests.
std::string QuoteExecArgument(std::string_view argument);
std::string EscapeDesktopString(std::string_view value);

// What a menu item does: open its file with the desktop's default handler
// (everything received from a service), or start it as a program in its own
// directory (the installer's item for the installed program, and nothing else).
enum class ItemAction { Open, Run };

class ProgramGroups {
 public:
  explicit ProgramGroups(MenuLocations locations, ItemAction action = ItemAction::Open);

  // Carries out every command of the text in order; false when the text
  // does not parse or a command fails (later commands are not tried).
  bool Execute(std::string_view text);

  // Creates the group the first time, selects it afterwards.
  bool CreateGroup(const std::string& name);
  // Adds an item to the selected group; the same path again replaces its
  // entry. `title` empty: the file's name.
  bool AddItem(const std::string& path, const std::string& title = {});

  const std::string& currentGroup() const { return current_; }
  const MenuLocations& locations() const { return locations_; }

  // Where the files of a group and of an item go.
  std::string MenuFilePath(const std::string& group) const;
  std::string DirectoryFilePath(const std::string& group) const;
  std::string DesktopFilePath(const std::string& group, const std::string& path) const;

 private:
  // The Exec, Path and Icon lines of an item's desktop entry.
  std::string ItemLaunch(const std::string& path) const;

  MenuLocations locations_;
  ItemAction action_;
  std::string current_;
};

}  // namespace talvoret::platform
