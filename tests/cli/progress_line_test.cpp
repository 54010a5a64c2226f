// SPDX-License-Identifier: GPL-3.0-or-later
// The progress line of the command-line client on a Minitel line (1200 bit/s
// down, 75 up), on the virtual clock: the wired program downloads a file
// from the simulated service, and every line drawn shows what has come.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "app/application.h"
#include "cli/terminal_ui.h"
#include "platform/memory_serial.h"
#include "service/catalogue.h"
#include "service/service.h"
#include "support/app_fakes.h"
#include "support/catalogue_rows.h"

namespace talvoret::cli {
namespace {

namespace fs = std::filesystem;

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One drawn line: its percentage and the amounts it shows.
struct Drawn {
  int percent;
  long long received;
  long long total;
};

// The lines drawn in place ("\r\033[K" then the line) that name `name`.
std::vector<Drawn> DrawnLines(const std::string& output, const std::string& name) {
  static const std::regex kLine(R"((\d+)% (\d+)/(\d+) o)");
  std::vector<Drawn> lines;
  size_t at = 0;
  while ((at = output.find("\r\033[K", at)) != std::string::npos) {
    at += 4;
    const size_t end = output.find('\r', at);
    const std::string line = output.substr(at, end == std::string::npos ? end : end - at);
    std::smatch m;
    if (line.find(name) != std::string::npos && std::regex_search(line, m, kLine)) {
      lines.push_back({std::stoi(m[1]), std::stoll(m[2]), std::stoll(m[3])});
    }
  }
  return lines;
}

class ProgressLineTest : public ::testing::Test {
 protected:
  ProgressLineTest() {
    std::string pattern = (fs::temp_directory_path() / "talvoret-progress-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    factory_.Attach("/dev/ttyS0", &line_.client());
    // A Minitel that dials (1200/75, 7 bits).
    WriteFile(dir_ + "/talvoret.ini",
              "[Prefs]\nBnkdir=BANQUES/\nRcvdir=RECU/\nTlcBip=0\nDecomp=0\nAddGroup=0\n"
              "[Comm]\nType=32\nPort=1\n[Service]\nNom=TEST\n");
    WriteFile(dir_ + "/TALVORET.SRV",
              "TEST\r\n0\r\n3615\r\nMIRVO\r\nK\r\na\r\np\r\nTALVORET\r\n--\r\n");
  }
  ~ProgressLineTest() override {
    if (peer_) clock_.RemoveActor(peer_.get());
    if (outputFd_ >= 0) close(outputFd_);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  void StartPeer(uint32_t size) {
    service::ServiceConfig config;
    config.equipment = service::EquipmentKind::MinitelTerminal;
    config.minitel.hasDialer = true;
    config.serviceCode = "MIRVO";
    config.accounts = {{"K", "a", "p"}};
    config.rates = {1200, 75, 10};
    service::GeneratedShape shape;
    shape.folders = 0;
    shape.files = 1;
    shape.minSize = size;
    shape.maxSize = size;
    config.catalogue = service::GenerateCatalogue(shape);
    catalogue_ = config.catalogue;
    peer_ = std::make_unique<service::Service>(config, line_.server());
    clock_.AddActor(peer_.get());
  }

  const service::CatalogueEntry* TheFile() const {
    for (const auto& [id, entry] : catalogue_->entries()) {
      if (entry.kind & service::kKindFile) return &entry;
    }
    return nullptr;
  }

  std::string dir_;
  int outputFd_ = -1;
  platform::MemoryLine line_;
  platform::MemorySerialFactory factory_;
  platform::VirtualClock clock_{1'000'000};
  talvoret::testing::NoDialogs dialogs_;
  std::shared_ptr<const service::Catalogue> catalogue_;
  std::unique_ptr<service::Service> peer_;
};

TEST_F(ProgressLineTest, OnAMinitelLineThePercentageAndAmountsFollowTheFile) {
  constexpr uint32_t kSize = 12000;  // nearly two minutes at 1200 bit/s
  StartPeer(kSize);
  const std::string output = dir_ + "/terminal";
  outputFd_ = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(outputFd_, 0);
  TerminalOptions terminal;
  terminal.outputFd = outputFd_;
  terminal.progressBar = true;
  terminal.nowMicros = [this] { return clock_.NowMicros(); };
  TerminalUi ui(terminal);
  app::Options options =
      talvoret::testing::OptionsIn(dir_, dir_ + "/talvoret.ini", clock_, factory_);
  options.waitForAboutBox = false;
  app::Application app(app::FrontEnd{ui, dialogs_, dialogs_, nullptr, false, {}}, options);
  talvoret::testing::Watchdog watchdog(app, 1200'000'000);
  clock_.AddActor(&watchdog);
  app.Startup();
  ASSERT_EQ(app.ConnectSession(), app::Outcome::Done);
  const service::CatalogueEntry* file = TheFile();
  ASSERT_NE(file, nullptr);
  const bank::FolderRow row = talvoret::testing::FetchedFileRow(app, *catalogue_, *file);
  const size_t before = ReadFile(output).size();  // the catalogue's transfers
  const int64_t start = clock_.NowMicros();
  const std::optional<std::vector<app::ReceivedFile>> received =
      app.ReceiveEntries({row.id}, app::ResumePolicy::Restart, [] { return true; });
  ASSERT_TRUE(received && received->size() == 1);
  ASSERT_EQ(received->front().result, app::FileResult::Received);
  clock_.RemoveActor(&watchdog);
  const double seconds = static_cast<double>(clock_.NowMicros() - start) / 1e6;
  ASSERT_GT(seconds, 60.0) << "the line's own pace";

  const std::vector<Drawn> lines = DrawnLines(ReadFile(output).substr(before), bank::FormatFileName(row.name, row.ext));
  ASSERT_FALSE(lines.empty());
  // Redrawn ten times a second, each line shows more or as much as the one
  // before, and its percentage is that of its amounts.
  EXPECT_GT(lines.size(), static_cast<size_t>(seconds * 5));
  std::vector<int> percents;
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[i].total, kSize);
    EXPECT_EQ(lines[i].percent, lines[i].received * 100 / kSize);
    if (i > 0) {
      EXPECT_GE(lines[i].received, lines[i - 1].received);
    }
    if (percents.empty() || percents.back() != lines[i].percent) {
      percents.push_back(lines[i].percent);
    }
  }
  // The line moves all along: each of the 24 frames of 504 bytes moves it.
  EXPECT_GE(percents.size(), kSize / 504 - 1);
  EXPECT_EQ(lines.back().received, kSize);
  EXPECT_EQ(lines.back().percent, 100);
  // A frame of 504 bytes takes some 4.6 s at 1200 bit/s: between two lines
  // drawn six seconds apart, the amounts grew.
  const size_t perSecond = lines.size() / static_cast<size_t>(seconds);
  for (size_t i = perSecond * 6; i < lines.size(); i += perSecond) {
    EXPECT_GT(lines[i].received, lines[i - perSecond * 6].received) << i;
  }
}

}  // namespace
}  // namespace talvoret::cli
