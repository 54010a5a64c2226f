// The catalogue at the scale of a large service: 200,000 entries in 2,000
// folders, a tenth of them described. Building by PutEntry should stay under
// 0.5 s, saving under 0.5 s and loading under 1 s.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bank/bank.h"
#include "bank/buffered_files.h"
#include "platform/silent_ui.h"
#include "shell/settings.h"

namespace {

using namespace talvoret;

constexpr uint32_t kFolders = 2000;
constexpr uint32_t kEntries = 200000;

struct Fixture {
  Fixture() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "talvoret-bench-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
    settings.Bnkdir = dir + "/";
  }
  ~Fixture() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  std::string dir;
  platform::SilentUi ui;
  shell::Settings settings;
  bank::BufferedFiles files{ui};
  int16_t abortFlag = 0;
};

// Folders get ids spread over the id space, files in between, so that
// insertion lands all over the id list as it does with a real service.
void Build(bank::Bank& b) {
  b.PutEntry(0, "LARGE", "BNK", bank::KindFolder, 1, 0);
  const std::string text(300, 'd');
  const uint32_t perFolder = kEntries / kFolders - 1;
  for (uint32_t f = 0; f < kFolders; ++f) {
    const uint32_t folderId = 1 + f * 7919 % kFolders * (perFolder + 1);
    b.CurrentFolder = &b.Root();
    b.PutEntry(folderId, "FOLDER", "", bank::KindFolder | bank::KindContentCurrent, 0, 0);
    b.CurrentFolder = b.FindEntry(folderId);
    b.CurrentFolder->folderStamp = 1000;
    for (uint32_t i = 1; i <= perFolder; ++i) {
      const uint32_t id = folderId + i;
      const bool described = id % 10 == 0;
      b.PutEntry(id, "FILENAME", "ZIP",
                 bank::KindFile |
                     (described ? bank::KindHasDescription | bank::KindDescriptionCurrent : 0),
                 static_cast<int32_t>(id), 1600000000);
      if (described) b.FindEntry(id)->description = text;
    }
  }
}

void BM_BuildByPutEntry(benchmark::State& state) {
  Fixture fx;
  for (auto _ : state) {
    bank::Bank b(fx.files, fx.settings, fx.abortFlag);
    Build(b);
    benchmark::DoNotOptimize(b.EntryCount());
    state.PauseTiming();
    b.ClearBank();  // teardown is not part of the build
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BuildByPutEntry)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Save(benchmark::State& state) {
  Fixture fx;
  bank::Bank b(fx.files, fx.settings, fx.abortFlag);
  Build(b);
  for (auto _ : state) {
    b.BankModified = true;
    if (b.SaveBank() != 0) state.SkipWithError("save failed");
  }
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(b.BankFileName()));
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Load(benchmark::State& state) {
  Fixture fx;
  bank::Bank b(fx.files, fx.settings, fx.abortFlag);
  Build(b);
  b.SaveBank();
  for (auto _ : state) {
    state.PauseTiming();
    b.ClearBank();
    b.PutEntry(0, "LARGE", "BNK", bank::KindFolder, 1, 0);
    state.ResumeTiming();
    b.LoadBank();
    if (b.EntryCount() != kEntries) state.SkipWithError("entries missing");
  }
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
