// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes received as a self-extracting archive and unpacked: into
// its own directory under a private reception directory, never anywhere
// else, never as a link, with the working directory given back and only
// paths inside the extraction directory sent to the program group.

#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "download/postprocess.h"
#include "fuzz_temp_dir.h"

namespace {

using namespace talvoret;
namespace fs = std::filesystem;

bool Below(const std::string& path, const std::string& directory) {
  return path.compare(0, directory.size(), directory) == 0;
}

std::string WorkingDirectory() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzDirectory root;
  const std::string reception = root.path() + "RECU/";
  const std::string outside = root.path() + "outside/";
  fs::create_directories(reception);
  fs::create_directories(outside);
  const std::string archive = reception + "FUZZ.EXE";
  std::ofstream(archive, std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  shell::Settings settings;
  settings.Rcvdir = reception;
  settings.Decomp = 1;
  std::vector<std::string> commands;
  download::ProgramManager manager([&](std::string_view command) {
    commands.emplace_back(command);
    return true;
  });
  manager.Connect();
  const std::string before = WorkingDirectory();
  const int16_t result =
      download::PostProcessReceivedFile(manager, settings, archive, "FUZZ", "EXE");
  fuzz::Check(result == 0 || result == -1);
  fuzz::Check(WorkingDirectory() == before);
  if (result == -1) fuzz::Check(commands.empty());

  const std::string extraction = reception + "FUZZ";
  for (const std::string& command : commands) {
    fuzz::Check(command.find(extraction + "/") != std::string::npos);
  }
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root.path(), ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string path = it->path().string();
    fuzz::Check(!it->is_symlink());
    fuzz::Check(path + "/" == reception || path + "/" == outside || path == archive ||
                path == extraction || Below(path, extraction + "/"));
  }
  return 0;
}
