// SPDX-License-Identifier: GPL-3.0-or-later
// The browsing model on in-memory controls: folders, the path box and its
// stack, sorting, the selection panel and the download list; fetches go to
// the scripted server.
#include "app/folder_browser.h"

#include <gtest/gtest.h>

#include "bank/bank_fixture.h"
#include "app/main_window_ids.h"
#include "support/file_list.h"

namespace talvoret::app {
namespace {

using namespace talvoret::bank;
namespace ids = mainwindow;
using talvoret::testing::BankTest;
using talvoret::testing::ServedEntry;

// Entry ids the tests plant with PutUnder and hand to ShowFolder. Id 0 is the root; a test that
// adds entries needs ids not used here, since putting an id again changes the entry that has it.
constexpr uint32_t kTop = 1;
constexpr uint32_t kSub = 2;
constexpr uint32_t kEmpty = 3;
// Marking a folder's content as current lets it be shown while connected without a request for it;
// the tests of fetching clear or omit this bit to force one.
constexpr uint8_t kCurrentFolder = KindFolder | KindContentCurrent;
// 15 June 1995 and 15 June 2001 at noon UTC: the same day in every time zone.
constexpr int32_t k1995 = 803217600;
constexpr int32_t k2001 = 992606400;

// A scripted session that counts connection attempts. It shares the fixture's connected flag by
// reference, so a connection made here and a flag set by a test are the same state.
class CountingSession final : public BrowseSession {
 public:
  explicit CountingSession(bool& connected) : connected_(connected) {}
  bool Connected() override { return connected_; }
  int16_t ConnectSession() override {
    ++connects;
    // The count is raised first, so succeed is the number of attempts that go through. With 1, the
    // first attempt passes (1 <= 1) and the second fails (2 <= 1), which also puts the flag back
    // to false.
    connected_ = connects <= succeed;
    return connected_ ? 0 : -1;
  }
  int connects = 0;
  // At 0 each attempt fails, so a test that expects a connection has to raise this before the
  // fetch.
  int succeed = 0;

 private:
  // Refers to the flag inherited from BankTest; the base is built before this fixture's members,
  // so the reference is bound to a live object.
  bool& connected_;
};

// Builds a small offline bank and a browser on it. Tests drive the browser through ShowFolder and
// the control handlers, then compare the model's rows with what the controls hold, since the two
// can drift apart.
class FolderBrowserTest : public BankTest {
 protected:
  FolderBrowserTest() {
    // The rate behind the expected times: 300 bytes at 100 a second show as 0:00:03, and 10000 as
    // 0:01:40. Changing it breaks the time texts in the tests below.
    settings.Debit = 100;
    // Root: the top folder and a second folder; the top: a subfolder, an
    // empty folder and three files.
    PutUnder(0, kTop, "TOP", "", kCurrentFolder, 5);
    // This folder lacks the content-current bit and has a description, unlike the other planted
    // folders. It also sorts before TOP, so the root's rows differ from the order of insertion.
    PutUnder(0, 9, "AUTRE", "", KindFolder | KindHasDescription, 0);
    PutUnder(kTop, kSub, "SUB", "", kCurrentFolder, 1);
    PutUnder(kTop, kEmpty, "VIDE", "", kCurrentFolder, 0);
    // The three files are inserted out of name order, and their sizes rank them differently from
    // their names: ALPHA, MID, ZETA by name but ALPHA, ZETA, MID by size.
    PutUnder(kTop, 10, "ZETA", "TXT", KindFile, 300, k1995);
    PutUnder(kTop, 11, "ALPHA", "ZIP", KindFile | KindHasDescription, 100, k2001);
    PutUnder(kTop, 12, "MID", "EXE", KindFile, 10000, 0);
    PutUnder(kSub, 20, "DEEP", "DOC", KindFile, 7, k1995);
    // The browser treats this folder as the start of the path: it has no up row, and going up from
    // it does nothing.
    bank.TopFolderId = kTop;
  }

  // Reads the rows from the model through RowIcon, not from the list control. Name and extension
  // are joined with a dot, except where the extension is empty, as for folders and the up row.
  std::vector<std::string> Rows() {
    std::vector<std::string> names;
    for (int i = 0; i < browser.rowCount(); ++i) {
      const RowLook look = browser.RowIcon(i);
      names.push_back(look.ext.empty() ? look.name : look.name + "." + look.ext);
    }
    return names;
  }
  // The displayed folder comes first and the folders it was reached from follow, nearest first.
  std::vector<std::string> Path() { return controls.Get(ids::kPathBox).items; }
  std::string Text(int id) { return controls.GetText(id); }
  bool Enabled(int id) { return controls.Get(id).enabled; }
  // The user selects a row by its name.
  void Select(const std::string& name) {
    // A fatal assertion in a helper ends the helper, not the test, so a wrong name is reported
    // here with the name and the test then goes on.
    ASSERT_TRUE(testing::SelectFileListItem(controls, name)) << name;
    // The line above changes the control; the browser still has to be told, as its selected row
    // and panel are updated from this call.
    browser.SelectionChanged();
  }

  // Members are built in the order declared and destroyed in reverse. The browser is given the
  // list, the controls and the session, so it must stay last.
  platform::MemoryControls controls;
  DownloadList list;
  CountingSession session{connected};
  FolderBrowser browser{BrowserParts{bank, list, controls, ui, settings, session}};
};

TEST_F(FolderBrowserTest, NamesAreShownConvertedFromTheServicesCodePage) {
  // "ÉTÉ" and "CAFÉ.TXT" in code page 850.
  PutUnder(kTop, 30, "\x90T\x90", "", kCurrentFolder, 1);
  // The extension stays a separate field, and the name holds the single byte 0x90 where the shown
  // text has a two-byte UTF-8 letter.
  PutUnder(30, 31, "CAF\x90", "TXT", KindFile, 5, k1995);
  browser.ShowFolder(kTop);
  browser.ShowFolder(30);
  EXPECT_EQ(Path(), (std::vector<std::string>{"ÉTÉ", "TOP"}));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"..", "CAFÉ.TXT"}));
  // Rows() reads the model, so the strings in the list control are checked on their own here.
  EXPECT_EQ(controls.Get(ids::kFileList).items.back(), "CAFÉ.TXT");
  Select("CAFÉ.TXT");
  browser.AddToList();
  browser.ShowList();
  EXPECT_EQ(controls.Get(ids::kDownloadList).items, (std::vector<std::string>{"CAFÉ.TXT"}));
  // The list keeps the service's bytes: they name the file on disk.
  EXPECT_EQ(list.rows().front().fileName, "CAF\x90.TXT");
}

// Showing the root or the top folder starts the path again instead of adding to it: after the root
// and then TOP, the path box holds one item and the depth is 0.
TEST_F(FolderBrowserTest, RootAndTopFolderHaveNoUpRowAndStartAPath) {
  browser.ShowFolder(0);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"AUTRE", "TOP"}));
  // For the root the path box shows the bank's file name, which is the name and extension of entry
  // 0.
  EXPECT_EQ(Path(), (std::vector<std::string>{"NO_BASE.BNK"}));
  browser.ShowFolder(kTop);
  // Folders come before files, and each group is sorted by name, whatever the order of insertion.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"SUB", "VIDE", "ALPHA.ZIP", "MID.EXE", "ZETA.TXT"}));
  EXPECT_EQ(Path(), (std::vector<std::string>{"TOP"}));
  EXPECT_EQ(browser.navigationDepth(), 0);
  EXPECT_EQ(browser.DisplayedFolderId, kTop);
  EXPECT_EQ(browser.SelectedRow, 0);
  EXPECT_EQ(controls.ListSelection(ids::kFileList), 0);
  EXPECT_EQ(controls.ListSelection(ids::kPathBox), 0);
}

// Entering a subfolder puts the folder left behind on the stack together with its selected row;
// choosing it in the path box takes it off again and restores that row.
TEST_F(FolderBrowserTest, SubfolderAddsTheUpRowAndThePathBoxLeadsBackWithTheSelection) {
  browser.ShowFolder(kTop);
  Select("MID.EXE");
  browser.ShowFolder(kSub);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"..", "DEEP.DOC"}));
  EXPECT_EQ(Path(), (std::vector<std::string>{"SUB", "TOP"}));
  EXPECT_EQ(browser.navigationDepth(), 1);

  // The first item again does nothing.
  controls.ListSelect(ids::kPathBox, 0);
  browser.PathSelected();
  EXPECT_EQ(browser.DisplayedFolderId, kSub);

  // Item 1 is the folder one level back, here TOP.
  controls.ListSelect(ids::kPathBox, 1);
  browser.PathSelected();
  EXPECT_EQ(browser.DisplayedFolderId, kTop);
  EXPECT_EQ(Path(), (std::vector<std::string>{"TOP"}));
  EXPECT_EQ(browser.navigationDepth(), 0);
  // MID.EXE was row 3, after SUB, VIDE and ALPHA.ZIP. Without the saved selection, the first row
  // would be selected as in a folder newly opened.
  EXPECT_EQ(Rows()[static_cast<size_t>(browser.SelectedRow)], "MID.EXE");
  EXPECT_EQ(controls.ListSelection(ids::kFileList), browser.SelectedRow);
}

TEST_F(FolderBrowserTest, TheUpRowGoesBackAndUpAtTheTopDoesNothing) {
  browser.ShowFolder(kTop);
  browser.ShowFolder(kSub);
  Select("..");
  EXPECT_EQ(Text(ids::kDescription), "Retour au dossier précédent.");
  EXPECT_EQ(browser.RowIcon(browser.SelectedRow).iconSlot, 0);
  // kUpRowId is not an entry of the bank but a request to go back one level.
  browser.ShowFolder(kUpRowId);
  EXPECT_EQ(browser.DisplayedFolderId, kTop);

  Select("ZETA.TXT");
  // Counted before going up from the top folder, to show that the attempt neither fetches anything
  // nor, by the checks that follow, moves the selection.
  const size_t requests = server.requests.size();
  browser.ShowFolder(kUpRowId);
  EXPECT_EQ(browser.DisplayedFolderId, kTop);
  EXPECT_EQ(Rows()[static_cast<size_t>(browser.SelectedRow)], "ZETA.TXT");
  EXPECT_EQ(Path(), (std::vector<std::string>{"TOP"}));
  EXPECT_EQ(server.requests.size(), requests);
}

// A sort order and the rows the subfolder must then show, from first to last.
struct SortCase {
  int order;
  std::vector<std::string> rows;
};

class FolderBrowserSortTest : public FolderBrowserTest,
                              public ::testing::WithParamInterface<SortCase> {};

TEST_P(FolderBrowserSortTest, FoldersFirstWithTheUpRowThenFilesByTheOrder) {
  // The largest and the newest file, so it comes last by size but first by date.
  PutUnder(kSub, 21, "BIG", "", KindFile, 900, k2001);
  // SAME.B and SAME.A tie with DEEP.DOC on both size and date. They go in with B first, so the
  // expected order shows that ties are settled by name, then by extension, and not by insertion.
  PutUnder(kSub, 22, "SAME", "B", KindFile, 7, k1995);
  PutUnder(kSub, 23, "SAME", "A", KindFile, 7, k1995);
  PutUnder(kSub, 24, "INNER", "", kCurrentFolder, 0);
  browser.ShowFolder(kTop);
  browser.ShowFolder(kSub);
  Select("BIG");
  // The order is applied to the folder on display without showing it again, and it is written to
  // the settings as well.
  browser.SetSortOrder(GetParam().order);
  EXPECT_EQ(Rows(), GetParam().rows);
  EXPECT_EQ(settings.Tri, GetParam().order);
  // BIG was selected before the sort; a change of order moves the selection to the first row
  // instead of following the file.
  EXPECT_EQ(browser.SelectedRow, 0);
}

// Sizes run from small to large, dates from new to old. The up row and the folder stay ahead of
// the files in both orders.
INSTANTIATE_TEST_SUITE_P(
    Orders, FolderBrowserSortTest,
    ::testing::Values(SortCase{SortBySize, {"..", "INNER", "DEEP.DOC", "SAME.A", "SAME.B", "BIG"}},
                      SortCase{SortByDate,
                               {"..", "INNER", "BIG", "DEEP.DOC", "SAME.A", "SAME.B"}}));

TEST_F(FolderBrowserTest, TheSortOrderInUseChangesNothingAndBadOrdersAreIgnored) {
  browser.InitWindow();
  EXPECT_EQ(controls.Get(ids::kSortBox).items,
            (std::vector<std::string>{"Tri par nom", "Tri par taille", "Tri par date"}));
  browser.ShowFolder(kTop);
  Select("ZETA.TXT");
  const std::vector<std::string> before = Rows();
  const int16_t selected = browser.SelectedRow;
  // 0 is the order already in use; -1 and 3 lie on either side of the three valid values. None of
  // them may re-sort the rows or reset the selection.
  for (int order : {0, -1, 3}) {
    browser.SetSortOrder(order);
    EXPECT_EQ(Rows(), before);
    EXPECT_EQ(browser.SelectedRow, selected);
  }
  // The position in the box is the sort order itself, so the items must be in the same sequence as
  // the order constants.
  controls.ListSelect(ids::kSortBox, SortBySize);
  browser.SortBoxChanged();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"SUB", "VIDE", "ALPHA.ZIP", "ZETA.TXT", "MID.EXE"}));
  EXPECT_EQ(browser.SelectedRow, 0);
}

// What the panel shows for each kind of row.
struct PanelCase {
  const char* row;
  const char* size;
  const char* time;
  const char* date;
  const char* description;
  bool describe;  // 103
  // Folders cannot go on the download list, so this is false for them, while the receive button is
  // expected to be enabled for folders too.
  bool add;       // 100
  // The expected slots are 1 for a folder and 3 for a file, each one higher when there is a
  // description; the up row has slot 0.
  int icon;
};

class FolderBrowserPanelTest : public FolderBrowserTest,
                               public ::testing::WithParamInterface<PanelCase> {};

TEST_P(FolderBrowserPanelTest, ShowsTheSelectedRow) {
  const PanelCase& c = GetParam();
  browser.ShowFolder(0);
  browser.ShowFolder(kTop);
  // A marker text: if the selection failed to rewrite the description, this would remain and the
  // check below would fail.
  controls.SetText(ids::kDescription, "before");
  Select(c.row);
  EXPECT_EQ(Text(ids::kSizeText), c.size);
  EXPECT_EQ(Text(ids::kTimeText), c.time);
  EXPECT_EQ(Text(ids::kDateText), c.date);
  EXPECT_EQ(Text(ids::kDescription), c.description);
  EXPECT_TRUE(Enabled(ids::kReceive));
  EXPECT_EQ(Enabled(ids::kDescribe), c.describe);
  EXPECT_EQ(Enabled(ids::kAdd), c.add);
  EXPECT_EQ(browser.RowIcon(browser.SelectedRow).iconSlot, c.icon);
}

constexpr const char* kHint =
    "Ce fichier dispose d'un commentaire, cliquez sur le bouton \"Descriptif\" pour le "
    "télécharger.";

// Times follow from the rate of 100: 100 bytes take 1 second and 10000 take 100 seconds, shown as
// 0:01:40. A missing date shows as dashes, and a folder has dashes for size and time as well.
INSTANTIATE_TEST_SUITE_P(
    Rows, FolderBrowserPanelTest,
    ::testing::Values(PanelCase{"ZETA.TXT", "300", "0:00:03", "15/06/95",
                                "Ce fichier n'a pas de descriptif.", false, true, 3},
                      // The year on two digits after 1999 too.
                      PanelCase{"ALPHA.ZIP", "100", "0:00:01", "15/06/01", kHint, true, true, 4},
                      PanelCase{"MID.EXE", "10000", "0:01:40", "--/--/--",
                                "Ce fichier n'a pas de descriptif.", false, true, 3},
                      PanelCase{"SUB", "-------", "-:--:--", "--/--/--",
                                "Ce dossier n'a pas de descriptif.", false, false, 1}));

TEST_F(FolderBrowserTest, AFolderWithADescriptionShowsTheHintAndItsIcon) {
  browser.ShowFolder(0);
  Select("AUTRE");
  EXPECT_EQ(Text(ids::kDescription), kHint);
  EXPECT_TRUE(Enabled(ids::kDescribe));
  EXPECT_FALSE(Enabled(ids::kAdd));
  EXPECT_EQ(browser.RowIcon(browser.SelectedRow).iconSlot, 2);
  // A row number past the end gives slot -1 rather than reading outside the rows.
  EXPECT_EQ(browser.RowIcon(99).iconSlot, -1);
}

TEST_F(FolderBrowserTest, AnEmptyFolderSelectsNothingAndDisablesItsButtons) {
  browser.ShowFolder(kTop);
  browser.ShowFolder(kEmpty);
  Select("..");
  browser.ShowFolder(kUpRowId);
  PutUnder(kTop, 30, "SOLO", "", KindFolder, 0);  // no child, never fetched
  browser.ShowFolder(30);
  // Only the up row: offline, an unfetched folder lists nothing.
  EXPECT_EQ(Rows(), (std::vector<std::string>{".."}));

  // Making the folder the top one removes its up row, which leaves no row at all and so nothing to
  // select.
  bank.TopFolderId = 30;
  browser.ShowFolder(30);
  EXPECT_EQ(browser.rowCount(), 0);
  EXPECT_EQ(browser.SelectedRow, -1);
  EXPECT_EQ(controls.ListSelection(ids::kFileList), -1);
  EXPECT_FALSE(Enabled(ids::kReceive));
  EXPECT_FALSE(Enabled(ids::kDescribe));
  EXPECT_FALSE(Enabled(ids::kAdd));
  EXPECT_EQ(Text(ids::kSizeText), "-------");
  EXPECT_EQ(Text(ids::kTimeText), "-:--:--");
  EXPECT_EQ(Text(ids::kDateText), "--/--/--");
}

// Follows a description from the hint, through the fetch, to the held text: the entry gains the
// description-current bit, and later selections show the text without asking again.
TEST_F(FolderBrowserTest, TheDescriptionHintThenTheReceivedTextConvertedWithCrLf) {
  // In code page 850, 0x82 is é and 0x8A is è. The line feed must reach the panel as carriage
  // return and line feed.
  server.Add(ServedEntry{11, kTop, "ALPHA", "ZIP", KindFile | KindHasDescription, 100, k2001,
                         "Ligne 1\nCaf\x82 cr\x8A\x82"});
  browser.ShowFolder(kTop);
  Select("ALPHA.ZIP");
  EXPECT_EQ(Text(ids::kDescription), kHint);
  EXPECT_TRUE(Enabled(ids::kDescribe));

  // Not connected: the fetch connects first.
  session.succeed = 1;
  browser.FetchSelectedDescription();
  EXPECT_EQ(session.connects, 1);
  EXPECT_EQ(Text(ids::kDescription), "Ligne 1\r\nCafé crèé");
  // With the text now held there is nothing left to fetch, so the button is switched off.
  EXPECT_FALSE(Enabled(ids::kDescribe));
  // The row keeps its own copy of the kind bits, so the fetch has to update the row and not just
  // the bank's entry.
  EXPECT_NE(browser.row(browser.SelectedRow).kind & KindDescriptionCurrent, 0);
  EXPECT_GT(controls.Get(ids::kFileList).repaints, 0);

  // Offline again, the held text still shows.
  connected = false;
  Select("ZETA.TXT");
  Select("ALPHA.ZIP");
  EXPECT_EQ(Text(ids::kDescription), "Ligne 1\r\nCafé crèé");
}

TEST_F(FolderBrowserTest, AFailedConnectionFetchesNothing) {
  browser.ShowFolder(kTop);
  Select("ALPHA.ZIP");
  browser.FetchSelectedDescription();
  // The attempt is counted although it fails, and no request may follow it.
  EXPECT_EQ(session.connects, 1);
  EXPECT_TRUE(server.requests.empty());
  EXPECT_EQ(Text(ids::kDescription), kHint);

  // The control is changed without calling SelectionChanged. The fetch still finds no selection,
  // so it reads the control itself, and it gives up before trying to connect: the count stays at
  // 1.
  controls.ListSelect(ids::kFileList, -1);
  browser.FetchSelectedDescription();
  EXPECT_EQ(session.connects, 1);
  EXPECT_EQ(browser.SelectedRow, -1);
}

TEST_F(FolderBrowserTest, TheSameFileTwiceAndAFileWithoutDateGoOnTheList) {
  browser.InitWindow();
  EXPECT_FALSE(Enabled(ids::kReceiveList));
  EXPECT_FALSE(Enabled(ids::kClearList));
  browser.ShowFolder(kTop);
  Select("MID.EXE");  // no date
  EXPECT_EQ(Text(ids::kDateText), "--/--/--");
  browser.AddToList();
  browser.AddToList();
  Select("SUB");
  browser.AddToList();  // folders are never added
  browser.ShowList();
  EXPECT_EQ(controls.Get(ids::kDownloadList).items,
            (std::vector<std::string>{"MID.EXE", "MID.EXE"}));
  EXPECT_EQ(controls.ListSelection(ids::kDownloadList), 0);
  // Two rows of 10000 bytes each; at the rate of 100 that is 200 seconds, shown below as 0:03:20.
  EXPECT_EQ(Text(ids::kTotalSize), "20000");
  EXPECT_EQ(Text(ids::kTotalTime), "0:03:20");
  EXPECT_TRUE(Enabled(ids::kReceiveList));
  EXPECT_TRUE(Enabled(ids::kClearList));
  EXPECT_EQ(list.rows()[0].resumeOffset, 0);
  // A row that has not been downloaded yet has the result -1, so 0 cannot be mistaken for the
  // starting value.
  EXPECT_EQ(list.rows()[0].result, -1);
  EXPECT_TRUE(ui.messages.empty());

  browser.ClearList();
  browser.ShowList();
  EXPECT_TRUE(controls.Get(ids::kDownloadList).items.empty());
  EXPECT_EQ(Text(ids::kTotalSize), "0");
  EXPECT_FALSE(Enabled(ids::kReceiveList));
}

TEST_F(FolderBrowserTest, AfterAListDownloadEachFileShowsItsResultAfterItsName) {
  browser.InitWindow();
  browser.ShowFolder(kTop);
  Select("MID.EXE");
  browser.AddToList();
  Select("ZETA.TXT");
  browser.AddToList();
  Select("ALPHA.ZIP");
  browser.AddToList();  // added after the download: no result yet
  // Written straight into the rows in place of a real download. The third row's outcome stays
  // empty, and it is then listed by its name alone, without the dash.
  list.rows()[0].outcome = "reçu, vérifié";
  list.rows()[1].outcome = "échec: le nouvel appel a échoué";
  browser.ShowList();
  EXPECT_EQ(controls.Get(ids::kDownloadList).items,
            (std::vector<std::string>{"MID.EXE — reçu, vérifié",
                                      "ZETA.TXT — échec: le nouvel appel a échoué",
                                      "ALPHA.ZIP"}));
  EXPECT_EQ(Text(ids::kTotalSize), "10400");
}

TEST_F(FolderBrowserTest, AFullListRefusesEvenWithoutASelection) {
  browser.ShowFolder(kTop);
  Select("ZETA.TXT");
  // The same file may be added again and again, so one selection is enough to fill the list to its
  // last row without a message.
  for (size_t i = 0; i < kMaxDownloadRows; ++i) browser.AddToList();
  EXPECT_TRUE(ui.messages.empty());
  browser.AddToList();
  // The refusal comes even with nothing selected, so room in the list is tested before the
  // selection; the second message depends on that order.
  controls.ListSelect(ids::kFileList, -1);
  browser.AddToList();
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(ui.messages[0].text, "Plus de place dans la liste!");
  EXPECT_EQ(ui.messages[0].caption, "Talvoret");
  EXPECT_EQ(ui.messages[0].icon, platform::Icon::Exclamation);
  EXPECT_EQ(list.rows().size(), kMaxDownloadRows);
  EXPECT_EQ(list.totalSize(), 300 * static_cast<int32_t>(kMaxDownloadRows));
}

TEST_F(FolderBrowserTest, RefreshRowsTakesKindsAgainButNotSizes) {
  browser.ShowFolder(kTop);
  Select("ZETA.TXT");
  // Putting id 10 again updates the entry in place, with a new size and the description bit.
  PutUnder(kTop, 10, "ZETA", "TXT", KindFile | KindHasDescription, 999, k1995);
  browser.RefreshRows();
  EXPECT_EQ(Text(ids::kDescription), kHint);
  // The row keeps the size it had when the folder was shown; the refresh copies the kind bits,
  // which is why the icon below changes.
  EXPECT_EQ(browser.row(browser.SelectedRow).size, 300);
  EXPECT_EQ(Text(ids::kSizeText), "999");  // the panel reads the catalogue
  EXPECT_EQ(browser.RowIcon(browser.SelectedRow).iconSlot, 4);
}

TEST_F(FolderBrowserTest, ListingWhileConnectedFetchesTheFolderAndTheRoot) {
  connected = true;
  server.Add(ServedEntry{kTop, 0, "TOP", "", KindFolder, 5, 0, ""});
  server.Add(ServedEntry{40, 0, "NOUVEAU", "", KindFolder | KindHasDescription, 0, 0, ""});
  server.Add(ServedEntry{41, 0, "LISEZMOI", "TXT", KindFile, 12, k1995, ""});
  browser.ShowFolder(0);
  ASSERT_EQ(server.requests.size(), 1u);
  // The first number of the request argument is the id of the folder asked for, 0 for the root.
  EXPECT_EQ(testing::DecodeArgument(server.requests[0].argument)[0], 0u);
  // The fetch merges with what is held: AUTRE was not served but remains beside the new entries.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"AUTRE", "NOUVEAU", "TOP", "LISEZMOI.TXT"}));
  EXPECT_NE(bank.Root().kind & KindContentCurrent, 0);
  // Current now: shown again without a request.
  browser.ShowFolder(0);
  EXPECT_EQ(server.requests.size(), 1u);
}

TEST_F(FolderBrowserTest, AFailedFetchShowsWhatTheBankHolds) {
  connected = true;
  server.result = receive::TransferStopped;
  browser.ShowFolder(kTop);
  PutUnder(kTop, 13, "NEW", "", KindFile, 1, 0);
  // Clears the bit that would let SUB be shown without a request, so that the stopped transfer is
  // actually met.
  bank.FindEntry(kSub)->kind &= static_cast<uint8_t>(~KindContentCurrent);
  browser.ShowFolder(kSub);
  EXPECT_EQ(transfer.AbortFlag, 1);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"..", "DEEP.DOC"}));
}

TEST_F(FolderBrowserTest, ALargeFolderShowsWhatTheRowsHoldAndSaysSo) {
  // With DEEP.DOC already there, SUB now holds 521 entries, more than the 500 rows available. The
  // up row takes one of those, which leaves 499.
  for (uint32_t i = 0; i < 520; ++i) {
    char name[9];
    std::snprintf(name, sizeof name, "F%05u", i);
    PutUnder(kSub, 1000 + i, name, "", KindFile, 1, 0);
  }
  browser.ShowFolder(kTop);
  browser.ShowFolder(kSub);
  EXPECT_EQ(browser.rowCount(), 500);
  EXPECT_EQ(Rows()[0], "..");
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text,
            "Ce dossier contient 521 entrées: seules les 499 premières sont affichées.");
  EXPECT_EQ(controls.Get(ids::kFileList).items.size(), 500u);

  // The top folder has no up row: 500 entries fit.
  bank.TopFolderId = kSub;
  browser.ShowFolder(kSub);
  EXPECT_EQ(browser.rowCount(), 500);
  EXPECT_EQ(ui.messages.back().text,
            "Ce dossier contient 521 entrées: seules les 500 premières sont affichées.");
}

// Twenty folders are entered but the stack holds fewer, so the oldest levels are dropped. L5 to
// L19 stay on it, and TOP and L1 to L4 fall off.
TEST_F(FolderBrowserTest, NavigationDeeperThanTheStackKeepsWorking) {
  // TOP / L1 / L2 / ... / L20
  constexpr uint32_t kLevels = 20;
  uint32_t parent = kTop;
  for (uint32_t level = 1; level <= kLevels; ++level) {
    char name[9];
    std::snprintf(name, sizeof name, "L%u", level);
    PutUnder(parent, 100 + level, name, "", kCurrentFolder, 1);
    PutUnder(100 + level, 200 + level, "FILE", "", KindFile, 1, 0);
    parent = 100 + level;
  }
  browser.ShowFolder(kTop);
  for (uint32_t level = 1; level <= kLevels; ++level) browser.ShowFolder(100 + level);
  EXPECT_EQ(browser.navigationDepth(), static_cast<int>(kNavigationLevels));
  EXPECT_EQ(Path().size(), kNavigationLevels + 1);
  EXPECT_EQ(Path().front(), "L20");
  EXPECT_EQ(Path().back(), "L5");
  // Slot 0 is the oldest level still held, the folder with id 105.
  EXPECT_EQ(browser.navigationFolder(0), 100u + 5u);

  // Up all the way, past the levels dropped, to the top folder.
  for (uint32_t level = kLevels; level >= 1; --level) {
    browser.ShowFolder(kUpRowId);
    // From L20 down to L6 the folder above comes off the stack; from L5 on it can only be found
    // through the tree. At level 20 the expected id is 119, at level 1 it is TOP.
    EXPECT_EQ(browser.DisplayedFolderId, level == 1 ? kTop : 100 + level - 1) << level;
    EXPECT_EQ(Path().front(), level == 1 ? "TOP" : "L" + std::to_string(level - 1)) << level;
    // TOP has three folders, counting L1, and three files. Each other level has the up row, FILE
    // and the next folder.
    EXPECT_EQ(Rows().size(), level == 1 ? 6u : 3u) << level;
  }
  browser.ShowFolder(kUpRowId);
  EXPECT_EQ(browser.DisplayedFolderId, kTop);
  EXPECT_EQ(Path(), (std::vector<std::string>{"TOP"}));
}

TEST_F(FolderBrowserTest, ARestoredSelectionBeyondTheRowsIsClamped) {
  browser.ShowFolder(kTop);
  Select("ZETA.TXT");  // row 4 of 5
  browser.ShowFolder(kSub);
  // The files are removed while TOP is off screen. The saved row 4 is then past the end of the two
  // folders left, and the last row, 1, is selected.
  bank.RemoveEntry(10);
  bank.RemoveEntry(12);
  bank.RemoveEntry(11);
  browser.ShowFolder(kUpRowId);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"SUB", "VIDE"}));
  EXPECT_EQ(browser.SelectedRow, 1);
  EXPECT_EQ(controls.ListSelection(ids::kFileList), 1);
}

TEST_F(FolderBrowserTest, TheRootStartsANewPathAfterAChangeOfBank) {
  browser.ShowFolder(kTop);
  browser.ShowFolder(kSub);
  // The stack still names folders of the old tree at this point, so showing the root has to empty
  // it.
  bank.ClearBank();
  browser.ShowFolder(0);
  EXPECT_EQ(Path(), (std::vector<std::string>{"NO_BASE.BNK"}));
  EXPECT_EQ(browser.navigationDepth(), 0);
  EXPECT_EQ(browser.rowCount(), 0);
}

}  // namespace
}  // namespace talvoret::app
