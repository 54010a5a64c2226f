// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Temporary data directories, whole-file helpers and scripted editors for the
// list tests.

#include <stdlib.h>
#include <sys/stat.h>
#include "support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "config/modem_list.h"
#include "config/service_directory.h"

namespace talvoret::testing {

// Lets the list tests prepare files, look at what was written, and answer edit requests without a
// dialog. Text goes through binary streams, so the \r\n ends stay visible to a test until Lines
// takes them off. The editors count their calls, keep the record they were given and leave the
// answer to a function the test can replace.
inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// "a\r\n\r\nb\r\n" gives "a", "" and "b": empty lines are kept, and the last line end adds none.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

inline std::vector<std::string> DirectoryNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename());
  // The directory is iterated in no specified order; sorting lets a test compare with a fixed
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

inline bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

inline mode_t ModeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

class ScriptedModemEditor : public config::ModemEditor {
 public:
  // Unless replaced, returns 0 and leaves the record as it is.
  std::function<int(config::ModemRecord&)> onEdit = [](config::ModemRecord&) { return 0; };
  int calls = 0;
  config::ModemRecord seen;
  int Edit(config::ModemRecord& record) override {
    ++calls;
    seen = record;
    return onEdit(record);
  }
};

class ScriptedServiceEditor : public config::ServiceEditor {
 public:
  std::function<int(config::ServiceRecord&)> onEdit = [](config::ServiceRecord&) { return 0; };
  int calls = 0;
  config::ServiceRecord seen;
  int Edit(config::ServiceRecord& record) override {
    ++calls;
    // Copied before onEdit runs, so it shows the record as it came in, whatever the script then
    // changes.
    seen = record;
    return onEdit(record);
  }
};

}  // namespace talvoret::testing
