// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue at the scale of a large service: 200,000 entries in 2,000
// folders, a tenth of them described. Building by PutEntry should stay under
// 0.5 s, saving under 0.5 s and loading under 1 s. The same at 1,000,000
// entries; --entries=N runs one other size instead (100 entries a folder).
// Then the whole `talvoret-cli ls` of one folder holding all the entries,
// offline from the saved bank: its wall time (under 0.3 s at 1,000,000), the
// processor time it took and the most memory it held (under 150 MiB).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bank/bank.h"
#include "bank/buffered_files.h"
#include "platform/silent_ui.h"
#include "shell/settings.h"

namespace {

using namespace talvoret;

constexpr uint32_t kEntriesPerFolder = 100;

uint32_t Entries(const benchmark::State& state) { return static_cast<uint32_t>(state.range(0)); }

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
  platform::TransferState transfer;
};

// Folders get ids spread over the id space, files in between, so that
// insertion lands all over the id list as it does with a real service.
void Build(bank::Bank& b, uint32_t entries) {
  b.PutEntry(0, "LARGE", "BNK", bank::KindFolder, 1, 0);
  const std::string text(300, 'd');
  const uint32_t folders = entries / kEntriesPerFolder;
  const uint32_t perFolder = kEntriesPerFolder - 1;
  for (uint32_t f = 0; f < folders; ++f) {
    // 7919 is prime, so the multiples visit every folder once (unless the
    // count is one of its multiples, which no size here is).
    const uint32_t folderId =
        1 + static_cast<uint32_t>(uint64_t{f} * 7919 % folders) * (perFolder + 1);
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
    bank::Bank b(fx.files, fx.settings, fx.transfer);
    Build(b, Entries(state));
    benchmark::DoNotOptimize(b.EntryCount());
    state.PauseTiming();
    b.ClearBank();  // teardown is not part of the build
    state.ResumeTiming();
  }
}

void BM_Save(benchmark::State& state) {
  Fixture fx;
  bank::Bank b(fx.files, fx.settings, fx.transfer);
  Build(b, Entries(state));
  for (auto _ : state) {
    b.BankModified = true;
    if (b.SaveBank() != 0) state.SkipWithError("save failed");
  }
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(b.BankFileName()));
}

void BM_Load(benchmark::State& state) {
  Fixture fx;
  bank::Bank b(fx.files, fx.settings, fx.transfer);
  Build(b, Entries(state));
  b.SaveBank();
  for (auto _ : state) {
    state.PauseTiming();
    b.ClearBank();
    b.PutEntry(0, "LARGE", "BNK", bank::KindFolder, 1, 0);
    state.ResumeTiming();
    b.LoadBank();
    if (b.EntryCount() != Entries(state)) state.SkipWithError("entries missing");
  }
}

// One folder holding every entry but itself, a tenth of them described.
void BuildOneFolder(bank::Bank& b, uint32_t entries) {
  b.PutEntry(0, "TALVORET", "BNK", bank::KindFolder, 1, 0);
  const std::string text(300, 'd');
  b.CurrentFolder = &b.Root();
  b.PutEntry(1, "BIG", "", bank::KindFolder | bank::KindContentCurrent, 0, 0);
  b.CurrentFolder = b.FindEntry(1);
  b.CurrentFolder->folderStamp = 1000;
  for (uint32_t id = 2; id <= entries; ++id) {
    const bool described = id % 10 == 0;
    char name[9];
    std::snprintf(name, sizeof name, "F%07u", id);
    b.PutEntry(id, name, "ZIP",
               bank::KindFile |
                   (described ? bank::KindHasDescription | bank::KindDescriptionCurrent : 0),
               static_cast<int32_t>(id), 1600000000 + static_cast<int32_t>(id));
    if (described) b.FindEntry(id)->description = text;
  }
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// `talvoret-cli -q ls BIG` on the saved bank, its output thrown away.
void BM_CliList(benchmark::State& state) {
  Fixture fx;
  const std::string banks = fx.dir + "/BANQUES";
  std::filesystem::create_directories(banks);
  fx.settings.Bnkdir = banks + "/";
  {
    bank::Bank b(fx.files, fx.settings, fx.transfer);
    BuildOneFolder(b, Entries(state));
    b.BankModified = true;
    if (b.SaveBank() != 0) {
      state.SkipWithError("save failed");
      return;
    }
  }
  WriteText(fx.dir + "/talvoret.ini",
            "[Prefs]\nBnkdir=BANQUES/\nRcvdir=RECU/\n[Comm]\nType=64\nPort=1\nCnx=1\n"
            "[Service]\nNom=B\n");
  WriteText(fx.dir + "/TALVORET.SRV", "B\r\n0\r\n3615\r\nT\r\nK\r\na\r\np\r\nTALVORET\r\n--\r\n");
  const std::string program =
      (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "talvoret-cli").string();
  std::vector<std::string> argv = {program, "-C", fx.dir, "--ini", fx.dir + "/talvoret.ini",
                                   "-q", "ls", "BIG"};
  std::vector<std::string> env = {"XDG_CONFIG_HOME=" + fx.dir + "/config",
                                  "XDG_DATA_HOME=" + fx.dir + "/data", "HOME=" + fx.dir,
                                  "PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
  std::vector<char*> argp, envp;
  for (std::string& a : argv) argp.push_back(a.data());
  argp.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  double maxMiB = 0;
  double cpuSeconds = 0;
  for (auto _ : state) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, (fx.dir + "/cli.err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    if (rc != 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      state.SkipWithError("talvoret-cli ls failed");
      return;
    }
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    maxMiB = std::max(maxMiB, static_cast<double>(usage.ru_maxrss) / 1024.0);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    cpuSeconds += seconds(usage.ru_utime) + seconds(usage.ru_stime);
  }
  // The child's own processor time (user and system), beside the wall time
  // the benchmark reports: on a loaded machine the two part.
  state.counters["cpu_ms"] =
      benchmark::Counter(cpuSeconds * 1000.0, benchmark::Counter::kAvgIterations);
  state.counters["max_MiB"] = maxMiB;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int64_t> sizes = {200000, 1000000};
  // --entries=N: that size alone (a multiple of 100).
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--entries=", 10) != 0) continue;
    const long long n = std::atoll(argv[i] + 10);
    if (n < static_cast<long long>(kEntriesPerFolder) || n % kEntriesPerFolder != 0) {
      std::fprintf(stderr, "--entries: a multiple of %u\n", kEntriesPerFolder);
      return 2;
    }
    sizes = {n};
    for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
    --argc;
    break;
  }
  for (auto* run : {BM_BuildByPutEntry, BM_Save, BM_Load}) {
    const char* name = run == BM_BuildByPutEntry ? "BuildByPutEntry"
                       : run == BM_Save          ? "Save"
                                                 : "Load";
    auto* b = benchmark::RegisterBenchmark(name, run)->Unit(benchmark::kMillisecond);
    for (int64_t n : sizes) b->Arg(n);
    b->Iterations(3);
  }
  benchmark::RegisterBenchmark("CliList/OneFolder", BM_CliList)
      ->Arg(sizes.back())
      ->UseManualTime()
      ->Iterations(3)
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
