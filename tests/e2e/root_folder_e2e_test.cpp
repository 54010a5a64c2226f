// SPDX-License-Identifier: GPL-3.0-or-later
// A served directory whose top level holds several folders and files, one
// folder of them the service's top folder: what lies outside the top folder
// is listed, described and downloaded by its path.

#include <nlohmann/json.hpp>

#include "e2e/e2e_fixture.h"

namespace talvoret::e2e {
namespace {

using nlohmann::json;

std::string Explain(const CliResult& r) {
  return "status " + std::to_string(r.status) + "\nstdout:\n" + r.out + "\nstderr:\n" + r.err;
}

class RootEndToEnd : public EndToEnd {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    WriteFile(catalogue_ + "/JEUX/DOOM.ZIP", RandomBytes(2000, 3));
    WriteFile(catalogue_ + "/UTILS/GREP.EXE", RandomBytes(500, 4));
    WriteFile(catalogue_ + "/UTILS.desc", "Des outils.\n");
    readme_ = RandomBytes(1500, 5);
    WriteFile(catalogue_ + "/LISEZMOI.TXT", readme_);
    WriteFile(catalogue_ + "/LISEZMOI.TXT.desc", "À lire d'abord.\n");
  }
  std::string readme_;
};

TEST_F(RootEndToEnd, EntriesOutsideTheTopFolderAreListedDescribedAndDownloaded) {
  ASSERT_TRUE(StartService(Equipment::Direct, {"--top", "JEUX", "--start", "UTILS"}));
  CliResult connect = Cli({"--json", "connect"});
  ASSERT_EQ(connect.status, 0) << Explain(connect) << ServiceLog();
  const json state = json::parse(connect.out);
  EXPECT_NE(state["topFolderId"], state["startFolderId"]);

  CliResult root = Cli({"--json", "ls", "--online"});
  ASSERT_EQ(root.status, 0) << Explain(root) << ServiceLog();
  std::vector<std::string> names;
  for (const json& row : json::parse(root.out)) names.push_back(row["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"JEUX", "UTILS", "LISEZMOI.TXT"})) << root.out;

  // A folder of the root carries the description its listing announced.
  CliResult folder = Cli({"--json", "info", "UTILS"});
  ASSERT_EQ(folder.status, 0) << Explain(folder);
  EXPECT_EQ(json::parse(folder.out)["description"], "Des outils.") << folder.out;

  CliResult file = Cli({"--json", "info", "LISEZMOI.TXT"});
  ASSERT_EQ(file.status, 0) << Explain(file);
  EXPECT_EQ(json::parse(file.out)["description"], "À lire d'abord.") << file.out;

  CliResult get = Cli({"get", "LISEZMOI.TXT"});
  ASSERT_EQ(get.status, 0) << Explain(get) << ServiceLog();
  EXPECT_EQ(ReadFile(Received("LISEZMOI.TXT")), readme_);
}

// A fresh bank meets an identifier outside the top folder: the search
// starts at the root.
TEST_F(RootEndToEnd, AnIdentifierOutsideTheTopFolderIsFoundFromTheRoot) {
  ASSERT_TRUE(StartService(Equipment::Direct, {"--top", "JEUX"}));
  CliResult utils = Cli({"--json", "ls", "--online", "UTILS"});
  ASSERT_EQ(utils.status, 0) << Explain(utils) << ServiceLog();
  const json rows = json::parse(utils.out);
  ASSERT_EQ(rows.size(), 1u) << utils.out;
  const std::string id = "#" + std::to_string(rows[0]["id"].get<uint32_t>());
  fs::remove(data_ + "/BANQUES/TALVORET.BNK");

  CliResult info = Cli({"--json", "info", id});
  ASSERT_EQ(info.status, 0) << Explain(info) << ServiceLog();
  EXPECT_EQ(json::parse(info.out)["name"], "GREP.EXE");
}

}  // namespace
}  // namespace talvoret::e2e
