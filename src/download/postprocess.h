// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What happens to a received file: a self-extracting archive is unpacked
// into a directory of its own (never run) and the programs it held are
// added to the "Talvoret Windows" group; otherwise the file itself may be
// added.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/program_group.h"
#include "platform/user_interaction.h"
#include "shell/settings.h"

namespace talvoret::download {

inline constexpr char kGroupName[] = "Talvoret Windows";
// An archive of thousands of files would fill the menu: the first ones
// only go to the group.
inline constexpr size_t kMaxGroupItemsPerArchive = 32;

// The conversation with the program groups, from start-up to exit. Without
// menu locations (or before Connect) commands have no effect.
class ProgramManager {
 public:
  // Carries out one command text; false when it had no effect.
  using Executor = std::function<bool(std::string_view)>;

  explicit ProgramManager(std::optional<platform::MenuLocations> locations);
  // Commands go to `executor` instead of the desktop menu.
  explicit ProgramManager(Executor executor);

  void Connect();
  void Disconnect();
  bool connected() const { return connected_; }

  // Carries out one command text; false when it had no effect.
  bool Execute(std::string_view command);
  // The items added to the menu since start-up, so that a front end can say
  // what was changed on the user's desktop.
  const std::vector<std::string>& addedItems() const { return added_; }
  void NoteAdded(std::string item) { added_.push_back(std::move(item)); }

 private:
  std::optional<platform::MenuLocations> locations_;
  Executor custom_;
  std::optional<platform::ProgramGroups> groups_;
  bool connected_ = false;
  std::vector<std::string> added_;
};

void ConnectProgramManager(ProgramManager& manager);
void DisconnectProgramManager(ProgramManager& manager);

// The group command for one item; a path that the command language would
// cut is given in quotes.
std::string GroupCommandText(const std::string& path);

// Sends the group command for one item; failures are not reported.
void AddGroupItem(ProgramManager& manager, const std::string& path);

struct PostProcessOptions {
  // Where a refused archive and the items left out of the group are
  // reported; none: nothing is shown.
  platform::UserInteraction* ui = nullptr;
  // Free bytes of the disk holding a directory; empty: the file system's.
  std::function<std::optional<uint64_t>(const std::string& directory)> freeSpace;
  size_t maxGroupItems = kMaxGroupItemsPerArchive;
};

// `path`: the received file; `name`: its catalogue name (at most 8
// characters are used, a NUL ends it early); `extension`: its 3 characters.
// -1 when the archive could not be unpacked (nothing added, current
// directory unchanged): not an archive, larger than the free space of its
// disk, or an extraction directory that is a symbolic link; 0 otherwise.
int16_t PostProcessReceivedFile(ProgramManager& manager, const shell::Settings& settings,
                                const std::string& path, std::string_view name,
                                std::string_view extension, const PostProcessOptions& options = {});

}  // namespace talvoret::download
