// SPDX-License-Identifier: GPL-3.0-or-later
// Program group command texts: arbitrary text is parsed and carried out on
// a private menu tree, where it may write only menu, directory and desktop
// files. After the first NUL, the rest is an item path: the command the
// program builds for it must parse back to that very path.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "download/postprocess.h"
#include "fuzz_temp_dir.h"
#include "platform/program_group.h"

namespace {

using namespace talvoret;
namespace fs = std::filesystem;

bool EndsWith(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  const std::string_view text = input.substr(0, nul);

  fuzz::FuzzDirectory root;
  platform::MenuLocations locations{root.path() + "config", root.path() + "data"};
  platform::ProgramGroups groups(locations);
  (void)groups.Execute(text);
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root.path(), ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string path = it->path().string();
    fuzz::Check(!it->is_symlink());
    if (it->is_directory()) continue;
    fuzz::Check(EndsWith(path, ".menu") || EndsWith(path, ".directory") ||
                EndsWith(path, ".desktop"));
    fuzz::Check(it->path().parent_path().filename() != "..");
  }

  if (nul != std::string_view::npos) {
    const std::string path(input.substr(nul + 1));
    if (path.find('\0') == std::string::npos) {
      const auto commands = platform::ParseGroupCommands(download::GroupCommandText(path));
      fuzz::Check(commands.has_value() && commands->size() == 2);
      fuzz::Check((*commands)[1].args.size() == 1 && (*commands)[1].args[0] == path);
    }
  }
  return 0;
}
