// SPDX-License-Identifier: GPL-3.0-or-later
// The wired program against the simulated service, in process, on the
// virtual clock: start-up from files, the connection commands, a download
// through the jobs, the update commands and shutdown.

#include "app/application.h"
#include "app/application_insides.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "app/main_window_ids.h"
#include "platform/memory_serial.h"
#include "platform/secret_store.h"
#include "service/catalogue.h"
#include "service/service.h"
#include "support/app_fakes.h"
#include "support/catalogue_rows.h"
#include "support/fake_ui.h"
#include "support/file_list.h"
#include "support/file_size_limit.h"

namespace talvoret::app {
namespace {

using talvoret::testing::NoDialogs;

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

constexpr uint64_t kSeed = 5;

class ApplicationTest : public ::testing::Test {
 protected:
  ApplicationTest() {
    std::string pattern = (fs::temp_directory_path() / "talvoret-app-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    factory_.Attach("/dev/ttyS0", &line_.client());
    WriteFile(dir_ + "/talvoret.ini",
              "[Prefs]\nBnkdir=BANQUES/\nRcvdir=RECU/\n[Comm]\nType=64\nPort=1\n"
              "[Service]\nNom=TEST\n");
    WriteFile(dir_ + "/TALVORET.SRV",
              "TEST\r\n0\r\n3615\r\n-\r\nK\r\na\r\n" + password_ + "\r\nTALVORET\r\n--\r\n");
  }
  ~ApplicationTest() override {
    if (peer_) clock_.RemoveActor(peer_.get());
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // `startFolder`: the folder the identification names after the top folder.
  // `lineBps`: the service's line rate, 0 instant.
  void StartPeer(uint32_t minSize = 1000, uint32_t maxSize = 5000, uint32_t startFolder = 0,
                 int32_t lineBps = 0) {
    service::ServiceConfig config;
    config.equipment = service::EquipmentKind::DirectLink;
    config.accounts = {{"K", "a", "p"}};
    service::GeneratedShape shape;
    shape.seed = kSeed;
    shape.folders = 2;
    shape.files = 6;
    shape.minSize = minSize;
    shape.maxSize = maxSize;
    config.catalogue = service::GenerateCatalogue(shape);
    catalogue_ = config.catalogue;
    config.identity.startFolderId = startFolder;
    config.identity.fileName = bankFileName_;
    config.seed = kSeed;
    config.rates.downstreamBps = config.rates.upstreamBps = lineBps;
    peer_ = std::make_unique<service::Service>(config, line_.server());
    clock_.AddActor(peer_.get());
  }

  std::unique_ptr<Application> MakeApp() {
    Options options = talvoret::testing::OptionsIn(dir_, dir_ + "/talvoret.ini", clock_, factory_);
    options.waitForAboutBox = false;
    auto app = std::make_unique<Application>(FrontEnd{ui_, dialogs_, dialogs_, nullptr, false, {}},
                                             options);
    // Give up rather than hang if an exchange stalls.
    ui_.onPump = [this, a = app.get()] {
      if (clock_.NowMicros() > 600'000'000) {
        Insides(*a).transfer().ConnectCancelFlag = 1;
        Insides(*a).transfer().CancelFlag = 1;
      }
    };
    ui_.defaultAnswer = platform::Answer::Yes;
    return app;
  }

  const service::CatalogueEntry* SomeFile() const {
    for (const auto& [id, entry] : catalogue_->entries()) {
      if (entry.kind & service::kKindFile) return &entry;
    }
    return nullptr;
  }

  // The list row of a catalogue file, its folders fetched as the browser does.
  bank::FolderRow RowOf(Application& app, const service::CatalogueEntry& file) {
    return talvoret::testing::FetchedFileRow(app, *catalogue_, file);
  }

  std::string dir_;
  std::string password_ = "p";
  std::string bankFileName_ = "TALVORET";
  platform::MemoryLine line_;
  platform::MemorySerialFactory factory_;
  platform::VirtualClock clock_{1'000'000};
  talvoret::testing::FakeUi ui_;
  NoDialogs dialogs_;
  std::shared_ptr<const service::Catalogue> catalogue_;
  std::unique_ptr<service::Service> peer_;
};

TEST_F(ApplicationTest, ConnectsThroughTheStartUpConfigurationAndLeavesOnDisconnect) {
  StartPeer();
  auto app = MakeApp();
  app->Startup();
  EXPECT_EQ(Insides(*app).settings().Type, shell::DirectLink);
  ASSERT_NE(Insides(*app).current().service, nullptr);
  EXPECT_EQ(Insides(*app).current().service->name, "TEST");

  ASSERT_EQ(app->ConnectSession(), app::Outcome::Done) << ::testing::PrintToString(ui_.connectionStatus);
  EXPECT_TRUE(app->Connected());
  EXPECT_FALSE(ui_.connectionWindowOpen);
  EXPECT_EQ(ui_.connectionWindowOpens, 1);
  EXPECT_FALSE(ui_.mainWindowVisible);
  EXPECT_EQ(Insides(*app).bank().BankId, "TALVORET");
  EXPECT_NE(Insides(*app).bank().TopFolderId, 0u);
  // A second call while one is being made is refused at once.
  ui_.connectionWindowOpen = true;
  EXPECT_EQ(app->ConnectSession(), app::Outcome::Failed);
  ui_.connectionWindowOpen = false;

  app->DisconnectSession();
  EXPECT_FALSE(app->Connected());
  clock_.Advance(500'000);
  EXPECT_TRUE(peer_->log().Contains("request: leave")) << peer_->log().Text();

  ASSERT_EQ(app->Shutdown(), 0);
  EXPECT_TRUE(fs::exists(dir_ + "/BANQUES/TALVORET.BNK"));
  EXPECT_NE(ReadFile(dir_ + "/talvoret.ini").find("Type=64"), std::string::npos);
  // The clear password of the file is stored protected at shutdown.
  EXPECT_EQ(ReadFile(dir_ + "/TALVORET.SRV").find("\r\np\r\n"), std::string::npos);
}

// A stored password this key cannot open would go out empty and be refused
// after a call: no call is made, and the window names the key file.
TEST_F(ApplicationTest, AStoredPasswordThatCannotBeOpenedStopsBeforeDialing) {
  const std::string key = dir_ + "/secret.key";
  enum class KeyState { Missing, ReadableByOthers, Another };
  for (KeyState state : {KeyState::Missing, KeyState::ReadableByOthers, KeyState::Another}) {
    std::string stored;
    std::string error;
    const std::string protectingKey = state == KeyState::Another ? dir_ + "/other.key" : key;
    fs::remove(key);
    fs::remove(dir_ + "/other.key");
    ASSERT_TRUE(platform::SecretStore(protectingKey).Protect("p", &stored, &error)) << error;
    if (state == KeyState::Missing) fs::remove(key);
    if (state == KeyState::ReadableByOthers) fs::permissions(key, fs::perms(0644));
    if (state == KeyState::Another) {
      std::string unused;
      ASSERT_TRUE(platform::SecretStore(key).Protect("x", &unused, &error)) << error;
    }
    WriteFile(dir_ + "/TALVORET.SRV",
              "TEST\r\n0\r\n3615\r\n-\r\nK\r\na\r\n" + stored + "\r\nTALVORET\r\n--\r\n");
    ui_.connectionStatus.clear();
    const int opensBefore = factory_.opens();
    StartPeer();
    auto app = MakeApp();
    app->Startup();
    EXPECT_EQ(app->ConnectSession(), app::Outcome::Failed);
    EXPECT_EQ(factory_.opens(), opensBefore) << "the line was opened";
    ASSERT_FALSE(ui_.connectionStatus.empty());
    EXPECT_NE(ui_.connectionStatus.back().find(key), std::string::npos)
        << ui_.connectionStatus.back();
    clock_.RemoveActor(peer_.get());
    peer_.reset();
  }
}

TEST_F(ApplicationTest, DownloadsAFileThroughTheJobs) {
  StartPeer();
  auto app = MakeApp();
  app->Startup();
  const service::CatalogueEntry* file = SomeFile();
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(app->ConnectSession(), app::Outcome::Done);
  // Fetch the folders down to the file, as the browser does.
  std::vector<uint32_t> chain;
  for (uint32_t id = file->parent; id != 0; id = catalogue_->Find(id)->parent) chain.push_back(id);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) Insides(*app).bank().OpenFolder(*it);
  bank::BankEntry* entry = Insides(*app).bank().FindEntry(file->id);
  ASSERT_NE(entry, nullptr);
  bank::FolderRow row;
  row.name = entry->name;
  row.ext = entry->ext;
  row.kind = entry->kind;
  row.id = entry->id;
  row.size = entry->size;

  EXPECT_EQ(Insides(*app).jobs().DownloadSelected(row), 0);

  const std::string received = ReadFile(Insides(*app).settings().Rcvdir + file->FileName());
  ASSERT_EQ(received.size(), file->size);
  for (size_t i = 0; i < received.size(); ++i) {
    ASSERT_EQ(static_cast<uint8_t>(received[i]), service::GeneratedByte(kSeed, file->id, i))
        << "byte " << i;
  }
  // The simulated service offers its file digests.
  EXPECT_EQ(ui_.MessageTexts().back(), "Le téléchargement est terminé (fichier vérifié)");
  EXPECT_EQ(ui_.beeps, std::vector<unsigned>{0x40});
}

// The end message comes over the progress window as the file left it, not
// as the check of its digests waited for an answer: its name, all of it
// received, the bar full. A one-frame file is done before any pace.
TEST_F(ApplicationTest, TheEndMessageComesOverTheFileItEnds) {
  StartPeer(100, 166);
  auto app = MakeApp();
  app->Startup();
  const service::CatalogueEntry* file = SomeFile();
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(app->ConnectSession(), app::Outcome::Done);
  const bank::FolderRow row = RowOf(*app, *file);
  struct Shown {
    std::string title;
    std::string received;
    std::string remaining;
    int bar = -1;
  };
  std::vector<Shown> shown;
  ui_.onMessage = [&](const platform::Message&) {
    namespace ctl = platform::progress;
    shown.push_back({ui_.progressTitle, ui_.progressTexts[ctl::kReceived],
                     ui_.progressTexts[ctl::kRemaining], ui_.sliders[ctl::kOverallSlider]});
  };

  EXPECT_EQ(Insides(*app).jobs().DownloadSelected(row), 0);

  ASSERT_EQ(ui_.MessageTexts().back(), "Le téléchargement est terminé (fichier vérifié)");
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back().title, "Réception de " + file->FileName());
  EXPECT_EQ(shown.back().received, std::to_string(file->size));
  EXPECT_EQ(shown.back().remaining, "0");
  EXPECT_EQ(shown.back().bar, 1000);
}

// Interrupted by the user after the server had sent the whole file: the
// file still comes whole, and the end message comes over it as it ended,
// not over the amounts shown when the question was asked.
TEST_F(ApplicationTest, AFileThatCameWholeDespiteTheInterruptionIsShownWhole) {
  StartPeer(3000, 5000, 0, 1200);
  auto app = MakeApp();
  app->Startup();
  const service::CatalogueEntry* file = SomeFile();
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(app->ConnectSession(), app::Outcome::Done);
  const bank::FolderRow row = RowOf(*app, *file);
  bool cancelled = false;
  ui_.onPump = [&] {
    // As soon as the file's stream opens.
    if (!cancelled && ui_.progressTitle.rfind("Réception de ", 0) == 0) {
      cancelled = true;
      Insides(*app).transfer().CancelFlag = 1;  // Annuler, then "&Oui"
    }
  };
  std::string shownReceived;
  int shownBar = -1;
  ui_.onMessage = [&](const platform::Message& message) {
    if (message.icon != platform::Icon::Information) return;
    shownReceived = ui_.progressTexts[platform::progress::kReceived];
    shownBar = ui_.sliders[platform::progress::kOverallSlider];
  };

  EXPECT_EQ(Insides(*app).jobs().DownloadSelected(row), 0);

  ASSERT_TRUE(cancelled);
  ASSERT_EQ(ReadFile(Insides(*app).settings().Rcvdir + file->FileName()).size(), file->size)
      << "the server had sent it all";
  ASSERT_EQ(ui_.MessageTexts().back(), "Le téléchargement est terminé (fichier vérifié)");
  EXPECT_EQ(shownReceived, std::to_string(file->size));
  EXPECT_EQ(shownBar, 1000);
}

// A link planted under a received file's name, to a file or to nothing, is
// never written through, not even as a partial file to resume: the job
// fails and names the file.
TEST_F(ApplicationTest, AReceivedFileThatIsASymbolicLinkIsNeverWrittenThrough) {
  StartPeer();
  auto app = MakeApp();
  app->Startup();
  const service::CatalogueEntry* file = SomeFile();
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(app->ConnectSession(), app::Outcome::Done);
  const bank::FolderRow row = RowOf(*app, *file);
  const std::string link = Insides(*app).settings().Rcvdir + file->FileName();
  fs::create_directories(Insides(*app).settings().Rcvdir);
  const std::string outside = dir_ + "/outside";
  for (const bool targetExists : {true, false}) {
    SCOPED_TRACE(targetExists ? "link to a file" : "dangling link");
    fs::remove(link);
    fs::remove(outside);
    if (targetExists) WriteFile(outside, "precious");
    fs::create_symlink(outside, link);
    ui_.messages.clear();

    EXPECT_NE(Insides(*app).jobs().DownloadSelected(row), 0);

    EXPECT_TRUE(fs::is_symlink(link));
    if (targetExists) {
      EXPECT_TRUE(ReadFile(outside) == "precious") << ReadFile(outside).size() << " bytes";
    } else {
      EXPECT_FALSE(fs::exists(outside));
    }
    ASSERT_FALSE(ui_.messages.empty());
    EXPECT_EQ(ui_.messages.back().icon, platform::Icon::Exclamation);
    EXPECT_NE(ui_.messages.back().text.find(link), std::string::npos) << ui_.messages.back().text;
  }
}

TEST_F(ApplicationTest, DecliningTheUpdateDoesNothingEvenWhenDisconnected) {
  StartPeer();
  auto app = MakeApp();
  app->Startup();
  ui_.answers.push_back(platform::Answer::No);
  EXPECT_EQ(app->UpdateBank(), app::Outcome::Declined);
  EXPECT_EQ(ui_.connectionWindowOpens, 0);
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].caption, "Talvoret");
  EXPECT_EQ(ui_.messages[0].buttons, platform::Buttons::YesNo);
}

TEST_F(ApplicationTest, CompletingAFolderDisconnectsBeforeTellingWhenAsked) {
  StartPeer();
  auto app = MakeApp();
  app->Startup();
  Insides(*app).settings().MajDeco = 1;
  bool connectedAtMessage = true;
  ui_.onMessage = [&](const platform::Message& m) {
    if (m.text == "La mise à jour est terminée") connectedAtMessage = app->Connected();
  };
  ASSERT_EQ(app->ConnectSession(), app::Outcome::Done);
  EXPECT_EQ(app->CompleteFolder(Insides(*app).bank().TopFolderId), app::Outcome::Done);
  EXPECT_FALSE(connectedAtMessage);
  EXPECT_EQ(ui_.MessageTexts().back(), "La mise à jour est terminée");
  EXPECT_EQ(ui_.beeps, std::vector<unsigned>{0x40});
  const bank::BankEntry* top = Insides(*app).bank().FindEntry(Insides(*app).bank().TopFolderId);
  ASSERT_NE(top, nullptr);
  EXPECT_NE(top->kind & bank::KindContentCurrent, 0);
}

TEST_F(ApplicationTest, CompletingAFolderWithoutAConnectionShowsNothingOfItsOwn) {
  password_ = "wrong";
  WriteFile(dir_ + "/TALVORET.SRV",
            "TEST\r\n0\r\n3615\r\n-\r\nK\r\na\r\nwrong\r\nTALVORET\r\n--\r\n");
  StartPeer();
  auto app = MakeApp();
  app->Startup();
  // The refusal stays in the connection window until it is dismissed.
  ui_.onPump = [&] {
    if (ui_.connectionWindowOpen && !Insides(*app).port().IsOpen()) Insides(*app).transfer().ConnectCancelFlag = 1;
    if (clock_.NowMicros() > 600'000'000) Insides(*app).transfer().ConnectCancelFlag = 1;
  };
  EXPECT_EQ(app->CompleteFolder(1), app::Outcome::Failed);
  EXPECT_FALSE(app->Connected());
  EXPECT_TRUE(ui_.mainWindowVisible);
  for (const std::string& text : ui_.MessageTexts()) EXPECT_NE(text, "La mise à jour est terminée");
}

// An update is told as completed only when it was: cut on the line, or done
// but not saved to the bank, it fails with its reason and no "terminée".
TEST_F(ApplicationTest, AnUpdateThatFailedIsToldAsAFailure) {
  struct Case {
    const char* name;
    std::function<void(Application&)> spoil;
    std::vector<std::string> said;
  };
  std::optional<talvoret::testing::FileSizeLimit> fullDisk;
  const std::vector<Case> cases = {
      {"cut on the line",
       // The service stops answering: the first fetch times out.
       [&](Application&) { clock_.RemoveActor(peer_.get()); },
       {"La mise à jour n'a pas pu être terminée: la banque garde ce qui a été reçu"}},
      {"full disk",
       [&](Application&) { fullDisk.emplace(40); },
       {"Un problème est survenu pendant l'écriture du fichier",
        "La mise à jour n'a pas pu être enregistrée dans la banque"}},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir_ + "/BANQUES");
    StartPeer();
    auto app = MakeApp();
    app->Startup();
    ASSERT_EQ(app->ConnectSession(), app::Outcome::Done) << c.name;
    ui_.messages.clear();
    c.spoil(*app);
    EXPECT_EQ(app->UpdateBank(), app::Outcome::Failed) << c.name;
    fullDisk.reset();
    const std::vector<std::string> texts = ui_.MessageTexts();
    for (const std::string& text : c.said) {
      EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << c.name << ": " << text;
    }
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "La mise à jour est terminée"), texts.end())
        << c.name;
    app->Shutdown();
    clock_.RemoveActor(peer_.get());
    peer_.reset();
  }
}

TEST_F(ApplicationTest, AFolderListingCutOnTheLineIsToldAsCut) {
  StartPeer();
  auto app = MakeApp();
  app->Startup();
  ASSERT_EQ(app->ConnectSession(), app::Outcome::Done);
  bool cut = false;
  ASSERT_TRUE(app->ListFolder(Insides(*app).bank().TopFolderId, std::nullopt, true, &cut).has_value());
  EXPECT_FALSE(cut);
  clock_.RemoveActor(peer_.get());
  const bank::BankEntry* other = Insides(*app).bank().FindEntry(Insides(*app).bank().TopFolderId)->firstChild;
  while (other != nullptr && (other->kind & bank::KindFolder) == 0) other = other->nextSibling;
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(app->ListFolder(other->id, std::nullopt, true, &cut).has_value());
  EXPECT_TRUE(cut);
}

// A bank the service names with a slash or a control character is written
// under a safe name, and that name is what the service directory keeps: the
// next start opens the same file and finds the bank offline.
TEST_F(ApplicationTest, TheBankNameKeptIsTheNameTheFileWasGiven) {
  WriteFile(dir_ + "/TALVORET.SRV", "TEST\r\n0\r\n3615\r\n-\r\nK\r\na\r\np\r\n-\r\n--\r\n");
  bankFileName_ = "X/\x1b";
  StartPeer();
  {
    auto app = MakeApp();
    app->Startup();
    ASSERT_EQ(app->ConnectSession(), app::Outcome::Done);
    ASSERT_EQ(app->UpdateBank(), app::Outcome::Done);
    app->Shutdown();
  }
  EXPECT_TRUE(fs::exists(dir_ + "/BANQUES/X__.BNK"));
  std::ifstream in(dir_ + "/TALVORET.SRV", std::ios::binary);
  const std::string directory((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(directory.find("\r\nX__\r\n--"), std::string::npos) << directory;
  auto next = MakeApp();
  next->Startup();
  EXPECT_GT(Insides(*next).bank().EntryCount(), 0u);
}

// A click served while a long command waits: every other command is refused
// and leaves no trace, and the first one goes on undisturbed.
TEST_F(ApplicationTest, CommandsStartedWhileOneRunsAreRefused) {
  StartPeer();
  auto app = MakeApp();
  app->Startup();
  std::string shutdownError;
  struct Case {
    const char* name;
    std::function<bool(Application&)> refused;
  };
  const std::vector<Case> cases = {
      {"ConnectSession", [](Application& a) { return a.ConnectSession() == Outcome::Refused; }},
      {"UpdateBank", [](Application& a) { return a.UpdateBank() == Outcome::Refused; }},
      {"CompleteFolder", [](Application& a) { return a.CompleteFolder(1) == Outcome::Refused; }},
      {"ConfigureConnection",
       [](Application& a) { return a.ConfigureConnection() == Outcome::Refused; }},
      {"SelectService", [](Application& a) { return a.SelectService() == ServiceChoice::Refused; }},
      {"DownloadSelected",
       [](Application& a) { return Insides(a).DownloadSelected(bank::FolderRow{}) == std::nullopt; }},
      {"DownloadWholeList", [](Application& a) { return !Insides(a).DownloadWholeList(); }},
      {"OpenFolder", [](Application& a) { return !Insides(a).OpenFolder(Insides(a).bank().TopFolderId); }},
      {"GetDescription", [](Application& a) { return !Insides(a).GetDescription(1); }},
      {"ReceiveSelected", [](Application& a) { return a.ReceiveSelected() == std::nullopt; }},
      {"ReceiveList", [](Application& a) { return !a.ReceiveList(); }},
      {"CompleteDisplayedFolder",
       [](Application& a) { return a.CompleteDisplayedFolder() == Outcome::Refused; }},
      // The main window's notifications and buttons without a result.
      {"MainWindow",
       [](Application& a) {
         a.ConnectCommand();
         a.DescribeSelected();
         a.AddSelected();
         a.ClearDownloadList();
         a.SelectionChanged();
         a.PathSelected();
         a.SortOrderSelected();
         return true;
       }},
      {"Shutdown",
       [&](Application& a) { return a.Shutdown(&shutdownError) == -1 && !shutdownError.empty(); }},
      // Without a result: the connection below must still succeed.
      {"DisconnectSession",
       [](Application& a) {
         a.DisconnectSession();
         return true;
       }},
      {"Startup",
       [](Application& a) {
         a.Startup();
         return true;
       }},
  };
  const size_t messagesBefore = ui_.messages.size();
  const auto settingsBefore = fs::last_write_time(dir_ + "/talvoret.ini");
  std::vector<std::string> accepted;
  bool tried = false;
  bool runningAfterRefusals = false;
  ui_.onPump = [&] {
    if (!ui_.connectionWindowOpen) return;
    if (tried) {
      runningAfterRefusals = runningAfterRefusals || app->CommandRunning();
      return;
    }
    tried = true;
    EXPECT_TRUE(app->CommandRunning());
    for (const Case& c : cases) {
      if (!c.refused(*app)) accepted.push_back(c.name);
    }
  };

  EXPECT_FALSE(app->CommandRunning());
  ASSERT_EQ(app->ConnectSession(), app::Outcome::Done) << ::testing::PrintToString(ui_.connectionStatus);
  EXPECT_TRUE(tried);
  EXPECT_EQ(accepted, std::vector<std::string>{});
  EXPECT_TRUE(runningAfterRefusals);
  EXPECT_FALSE(app->CommandRunning());
  EXPECT_TRUE(app->Connected());
  EXPECT_EQ(ui_.connectionWindowOpens, 1);
  EXPECT_EQ(ui_.messages.size(), messagesBefore);
  EXPECT_EQ(fs::last_write_time(dir_ + "/talvoret.ini"), settingsBefore);
  EXPECT_FALSE(peer_->log().Contains("request: leave"));

  // Once the first has returned, commands run again.
  ui_.onPump = nullptr;
  app->DisconnectSession();
  EXPECT_FALSE(app->Connected());
}

TEST_F(ApplicationTest, CancellingTheConnectionBeingMadeGivesUp) {
  StartPeer();
  auto app = MakeApp();
  app->Startup();
  ui_.onPump = [&] {
    if (ui_.connectionWindowOpen) app->CancelConnection();
  };
  EXPECT_EQ(app->ConnectSession(), app::Outcome::Failed);
  EXPECT_FALSE(app->Connected());
  EXPECT_FALSE(app->CommandRunning());
  EXPECT_TRUE(ui_.mainWindowVisible);
}

TEST_F(ApplicationTest, CancellingTheRunningTransferAsksThenInterruptsIt) {
  // Many windows of frames, so that the abort request meets a stream still sent.
  StartPeer(200'000, 200'000);
  auto app = MakeApp();
  app->Startup();
  const service::CatalogueEntry* file = SomeFile();
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(app->ConnectSession(), app::Outcome::Done);
  const bank::FolderRow row = RowOf(*app, *file);
  ASSERT_EQ(row.id, file->id);
  ui_.onPump = [&] {
    if (ui_.progressWindowOpen && Insides(*app).stats().expectedSize() != 0) app->CancelTransfer();
  };
  const auto received = app->ReceiveEntries({row.id}, app::ResumePolicy::Ask);
  ASSERT_TRUE(received && received->size() == 1);
  EXPECT_EQ(received->front().result, app::FileResult::Failed);
  std::vector<std::string> captions;
  for (const platform::Message& m : ui_.messages) captions.push_back(m.caption);
  EXPECT_NE(std::find(captions.begin(), captions.end(), "Interruption utilisateur"),
            captions.end());
  EXPECT_NE(Insides(*app).transfer().AbortFlag, 0);
}

// Outside a command the cancel buttons do nothing: no stale flag stops the
// next connection or transfer.
TEST_F(ApplicationTest, CancellingBetweenCommandsLeavesTheNextOnesAlone) {
  StartPeer();
  auto app = MakeApp();
  app->Startup();
  const service::CatalogueEntry* file = SomeFile();
  ASSERT_NE(file, nullptr);
  app->CancelConnection();
  app->CancelTransfer();
  ASSERT_EQ(app->ConnectSession(), app::Outcome::Done);
  const bank::FolderRow row = RowOf(*app, *file);
  app->CancelConnection();
  app->CancelTransfer();
  const auto received = app->ReceiveEntries({row.id}, app::ResumePolicy::Ask);
  ASSERT_TRUE(received && received->size() == 1);
  EXPECT_EQ(received->front().result, app::FileResult::Received);
  EXPECT_EQ(ReadFile(Insides(*app).settings().Rcvdir + file->FileName()).size(), file->size);
}

// The main window's commands on the application's own controls: the top
// folder after a call, a folder row opened and a file row downloaded with
// "&Recevoir", the list, the update refreshing the rows, a change of service.
TEST_F(ApplicationTest, TheMainWindowCommandsBrowseDownloadAndRefresh) {
  StartPeer();
  auto app = MakeApp();
  app->Startup();
  platform::DialogControls& window = Insides(*app).mainWindow();
  app::FolderBrowser& browser = Insides(*app).browser();
  auto select = [&](const std::string& name) {
    if (!talvoret::testing::SelectFileListItem(window, name)) return false;
    app->SelectionChanged();
    return true;
  };
  EXPECT_EQ(browser.DisplayedFolderId, 0u);

  app->ConnectCommand();
  ASSERT_TRUE(app->Connected());
  EXPECT_EQ(window.GetText(app::mainwindow::kConnect), "Dé&connexion");
  EXPECT_TRUE(ui_.mainWindowVisible);
  EXPECT_EQ(browser.DisplayedFolderId, Insides(*app).bank().TopFolderId);
  EXPECT_EQ(window.ListText(app::mainwindow::kPathBox, 0), "GENERE");

  // The first generated folder is always in the top folder, with a description.
  ASSERT_TRUE(select("DOS00001"));
  const uint32_t folder = browser.row(browser.SelectedRow).id;
  EXPECT_TRUE(window.GetText(app::mainwindow::kDescription).find("Descriptif") != std::string::npos);
  app->ReceiveSelected();
  EXPECT_EQ(browser.DisplayedFolderId, folder);
  EXPECT_EQ(window.ListCount(app::mainwindow::kPathBox), 2);
  EXPECT_EQ(window.ListText(app::mainwindow::kFileList, 0), "..");

  const service::CatalogueEntry* file = SomeFile();
  ASSERT_NE(file, nullptr);
  browser.ShowFolder(file->parent);
  ASSERT_TRUE(select(file->FileName()));
  app->AddSelected();
  EXPECT_EQ(window.ListCount(app::mainwindow::kDownloadList), 1);
  EXPECT_EQ(window.GetText(app::mainwindow::kTotalSize), std::to_string(file->size));
  EXPECT_EQ(app->ReceiveSelected(), 0);
  EXPECT_EQ(ReadFile(Insides(*app).settings().Rcvdir + file->FileName()).size(), file->size);
  EXPECT_TRUE(ui_.mainWindowVisible);
  app->ClearDownloadList();
  EXPECT_EQ(window.ListCount(app::mainwindow::kDownloadList), 0);

  // After the update the shown rows know their descriptions are held.
  browser.ShowFolder(bank::kUpRowId);
  while (browser.DisplayedFolderId != Insides(*app).bank().TopFolderId) browser.ShowFolder(bank::kUpRowId);
  ASSERT_TRUE(select("DOS00001"));
  EXPECT_EQ(app->UpdateBank(), app::Outcome::Done);
  EXPECT_EQ(window.GetText(app::mainwindow::kDescription),
            "Dossier généré n°1\r\nContenu de démonstration");

  app->ConnectCommand();
  EXPECT_FALSE(app->Connected());
  EXPECT_EQ(window.GetText(app::mainwindow::kConnect), "&Connexion...");

  // The service directory is cancelled here: the root is shown all the same.
  EXPECT_EQ(app->ChooseService(), ServiceChoice::Cancelled);
  EXPECT_EQ(browser.DisplayedFolderId, 0u);
  EXPECT_EQ(window.ListCount(app::mainwindow::kPathBox), 1);
}

// A service that names a start folder: it is shown after the top folder,
// whose name stays below it in the path box and behind its up row.
TEST_F(ApplicationTest, TheConnectionShowsTheStartFolderAfterTheTopFolder) {
  constexpr uint32_t kFirstFolder = 2;  // the first generated folder, in the top folder
  StartPeer(1000, 5000, kFirstFolder);
  auto app = MakeApp();
  app->Startup();
  app->ConnectCommand();
  ASSERT_TRUE(app->Connected());
  EXPECT_EQ(Insides(*app).bank().StartFolderId, kFirstFolder);
  EXPECT_EQ(Insides(*app).browser().DisplayedFolderId, kFirstFolder);
  platform::DialogControls& window = Insides(*app).mainWindow();
  EXPECT_EQ(window.ListText(app::mainwindow::kPathBox, 0), "DOS00001");
  EXPECT_EQ(window.ListText(app::mainwindow::kPathBox, 1), "GENERE");
  EXPECT_EQ(window.ListText(app::mainwindow::kFileList, 0), "..");
  window.ListSelect(app::mainwindow::kPathBox, 1);
  app->PathSelected();
  EXPECT_EQ(Insides(*app).browser().DisplayedFolderId, Insides(*app).bank().TopFolderId);
  EXPECT_EQ(window.ListCount(app::mainwindow::kPathBox), 1);
}

}  // namespace
}  // namespace talvoret::app
