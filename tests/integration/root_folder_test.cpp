// SPDX-License-Identifier: GPL-3.0-or-later
// A served directory whose top level holds several folders and a file, the
// top folder among them: the client's root is a folder like any other,
// listed, described and downloaded from through the browsing model.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/folder_browser.h"
#include "app/main_window_ids.h"
#include "integration/harness.h"
#include "support/file_list.h"

namespace talvoret::integration {
namespace {

namespace ids = app::mainwindow;

// Lets the browsing model reach the harness client: being connected is read from the client's own
// flag on each query, and ConnectSession passes on Connect's 0 or -1, which tells whether the call
// went through and not how the opening exchange ended.
class ClientSession final : public app::BrowseSession {
 public:
  explicit ClientSession(Client& client) : client_(client) {}
  bool Connected() override { return client_.transfer.ConnectedFlag != 0; }
  int16_t ConnectSession() override { return static_cast<int16_t>(client_.Connect()); }

 private:
  Client& client_;
};

// The constructor only writes the tree. Each test then calls Serve with its own layout, connects,
// and drives the browser, whose effects are read back from the in-memory controls.
class RootFolderTest : public ::testing::Test {
 protected:
  RootFolderTest() : client(kDirect8Bit) {
    root = client.dir / "served";
    WriteFile(Made("Jeux/pacman.zip"), std::string(4000, 'p'));
    WriteFile(Made("Utils/grep.exe"), "grep");
    WriteFile(Made("Utils.desc"), "Des outils\npour tous\n");
    WriteFile(Made("lisezmoi.txt"), "Bienvenue sur le service.\n");
    WriteFile(Made("lisezmoi.txt.desc"), "À lire d'abord\n");
  }
  // Creates the parent folders on the way, so files can be written in any order and a test can add
  // one later.
  std::string Made(const std::string& relative) {
    const std::filesystem::path path = std::filesystem::path(root) / relative;
    std::filesystem::create_directories(path.parent_path());
    return path.string();
  }
  // Reads the tree again on each call, while service.state lies beside the served directory and
  // carries over from one call to the next. A failed assertion leaves this helper alone, not the
  // test that called it.
  void Serve(const service::DirectoryLayout& layout) {
    std::string error;
    catalogue = service::LoadDirectoryCatalogue(root, client.dir / "service.state", &error, layout);
    ASSERT_NE(catalogue, nullptr) << error;
    service::ServiceConfig config = ServiceFor(kDirect8Bit);
    config.catalogue = catalogue;
    client.Serve(config);
  }
  // Compares with the name as served, so "JEUX" finds the directory Jeux. An unknown name gives 0,
  // which is also the root's id.
  uint32_t IdOf(const std::string& fileName) const {
    for (const auto& [id, e] : catalogue->entries())
      if (e.FileName() == fileName) return id;
    return 0;
  }
  std::vector<std::string> Rows() { return testing::FileListNames(controls); }
  void Select(const std::string& name) {
    // A missing row ends this helper before the browser hears of a new selection; the test itself
    // goes on.
    ASSERT_TRUE(testing::SelectFileListItem(controls, name)) << name;
    browser.SelectionChanged();
  }
  std::string Description() { return controls.GetText(ids::kDescription); }

  // Declared first because the session and the browser below keep using it: members are built in
  // this order and destroyed in reverse.
  Client client;
  std::string root;
  std::shared_ptr<const service::Catalogue> catalogue;
  platform::MemoryControls controls;
  bank::DownloadList list;
  ClientSession session{client};
  app::FolderBrowser browser{
      app::BrowserParts{client.bank, list, controls, client.ui, client.settings, session}};
};

TEST_F(RootFolderTest, AConnectionShowsTheTopThenTheStartFolderBelowIt) {
  Serve({"Jeux", "Utils"});
  // Connect returns 0 once the call is up, whatever StartSession gave; the folder ids checked next
  // show that the opening exchange worked.
  ASSERT_EQ(client.Connect(), 0) << client.Log();
  EXPECT_EQ(client.bank.TopFolderId, IdOf("JEUX"));
  EXPECT_EQ(client.bank.StartFolderId, IdOf("UTILS"));
  browser.ShowFolder(client.bank.TopFolderId);
  browser.ShowFolder(client.bank.StartFolderId);
  // The displayed folder comes first and its parent after it: Utils lies beside Jeux on disk, but
  // is shown below it here.
  EXPECT_EQ(controls.Get(ids::kPathBox).items, (std::vector<std::string>{"UTILS", "JEUX"}));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"..", "GREP.EXE"}));
  browser.ShowFolder(bank::kUpRowId);
  EXPECT_EQ(browser.DisplayedFolderId, IdOf("JEUX"));
  // The top folder has no ".." row, unlike the start folder above.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"PACMAN.ZIP"}));
  EXPECT_EQ(client.transfer.AbortFlag, 0) << client.Log();
}

TEST_F(RootFolderTest, TheRootIsFetchedWithItsFoldersKindsAndFiles) {
  Serve({"Jeux", ""});
  ASSERT_EQ(client.Connect(), 0) << client.Log();
  browser.ShowFolder(client.bank.TopFolderId);
  // Before the root's own listing the bank knows the top folder alone.
  EXPECT_EQ(client.Chain(0), (std::vector<uint32_t>{IdOf("JEUX")}));

  browser.ShowFolder(0);
  // The rows must come from a request to the service, not from what the bank already held.
  EXPECT_TRUE(client.service().log().Contains("request: folder 0")) << client.Log();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"JEUX", "UTILS", "LISEZMOI.TXT"}));
  EXPECT_NE(client.bank.Root().kind & bank::KindContentCurrent, 0);

  // A folder of the root with the description only the root's listing tells.
  Select("UTILS");
  EXPECT_TRUE(controls.Get(ids::kDescribe).enabled);
  browser.FetchSelectedDescription();
  // The file's line feed arrives as CR LF, and its final one is dropped.
  EXPECT_EQ(Description(), "Des outils\r\npour tous");

  Select("LISEZMOI.TXT");
  // The 25 characters of the sentence and its line feed.
  EXPECT_EQ(controls.GetText(ids::kSizeText), "26");
  browser.FetchSelectedDescription();
  EXPECT_EQ(Description(), "À lire d'abord");
  browser.AddToList();
  ASSERT_EQ(list.rows().size(), 1u);
  EXPECT_EQ(list.rows()[0].fileName, "LISEZMOI.TXT");

  EXPECT_EQ(client.Download(list.rows()[0].id, list.rows()[0].fileName, 0),
            receive::TransferCompleted)
      << client.Log();
  EXPECT_EQ(ReadFile(client.Received("LISEZMOI.TXT")), "Bienvenue sur le service.\n");
  EXPECT_EQ(client.transfer.AbortFlag, 0) << client.Log();
}

TEST_F(RootFolderTest, ANewEntryOfTheRootIsFetchedAtTheNextCall) {
  Serve({"Jeux", ""});
  ASSERT_EQ(client.Connect(), 0) << client.Log();
  browser.ShowFolder(0);
  EXPECT_EQ(browser.rowCount(), 3);
  ASSERT_EQ(client.bank.SaveBank(), 0);
  // Must come before the next Serve, which destroys the service that the leave request goes to.
  client.Disconnect();

  WriteFile(Made("nouveau.txt"), "neuf");
  // Only the service is new: the client keeps its bank, with the root as listed in the first call.
  Serve({"Jeux", ""});
  ASSERT_EQ(client.Connect(), 0) << client.Log();
  // The news named the root: it is no longer current, and asked since its stamp.
  EXPECT_EQ(client.bank.Root().kind & bank::KindContentCurrent, 0);
  browser.ShowFolder(0);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"JEUX", "UTILS", "LISEZMOI.TXT", "NOUVEAU.TXT"}));
  // This log belongs to the second service, so the first call's requests cannot satisfy the check.
  EXPECT_TRUE(client.service().log().Contains("request: folder 0 since")) << client.Log();
  EXPECT_FALSE(client.service().log().Contains("request: folder 0 since 0 ")) << client.Log();
}

}  // namespace
}  // namespace talvoret::integration
