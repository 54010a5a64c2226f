// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// End-to-end runs: talvoret-service on a pseudo-terminal and talvoret-cli
// as separate processes, in a temporary workspace (catalogue, data
// directory, settings, desktop locations).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program. Process::Start walks the array to build the
// child's environment.
extern char** environ;

namespace talvoret::e2e {

namespace fs = std::filesystem;

// A path that cannot be opened yields an empty string, the same result as an empty file.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// The same count and seed give the same bytes on each run, so a failing transfer can be repeated.
// Each byte is the low eight bits of one generator draw.
inline std::string RandomBytes(size_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(rng() & 0xFF);
  return bytes;
}

inline std::string BuildDir() {
  const char* dir = std::getenv("TALVORET_BUILD_DIR");
  return dir != nullptr ? dir : "";
}

// Sleeps 10 ms between polls. An early wake-up by a signal does no harm, because the callers loop
// and check their condition again.
inline void Nap() {
  timespec ts{0, 10'000'000};
  nanosleep(&ts, nullptr);
}

// A child process with its output in files.
class Process {
 public:
  Process() = default;
  // A Process owns its pid. A copy would signal and reap the same child a second time.
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process() { Kill(); }

  // Call this only when no child is held, since pid_ is overwritten. argv[0] must be the program's
  // path, because posix_spawn does not search PATH. The child inherits this process's environment,
  // with entries in env taking precedence.
  bool Start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
             const std::string& stdinPath, const std::string& stdoutPath,
             const std::string& stderrPath) {
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const size_t eq = entry.find('=');
      if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    // Keeps the tester's own setting away from the child. It is erased before env is merged, so a
    // caller can still set it on purpose.
    merged.erase("TALVORET_INI");
    for (const auto& [k, v] : env) merged[k] = v;
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : merged) envStrings.push_back(k + "=" + v);
    // Pointers are taken only once envStrings is complete, as a later push_back could move the
    // strings and leave them dangling. Both arrays must end with a null pointer.
    std::vector<char*> envp;
    for (std::string& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (std::string& s : args) argp.push_back(s.data());
    argp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, stdinPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    const int rc = posix_spawn(&pid_, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // After a failed spawn the content of pid_ is unspecified, so it is reset to the "no child"
    // value.
    if (rc != 0) pid_ = -1;
    return pid_ > 0;
  }

  // The exit status, or -1 after killing it at the deadline.
  int Wait(double seconds) {
    if (pid_ <= 0) return -1;
    // Whole milliseconds are used, so 0.25 seconds becomes 250.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
    for (;;) {
      int status = 0;
      // WNOHANG returns at once while the child is still running, which lets the loop watch the
      // deadline.
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        // Once reaped, the pid may be reused by the system. Clearing it stops a later Kill or
        // Signal from hitting an unrelated process.
        pid_ = -1;
        // Death by a signal is reported the way a shell does it: SIGTERM, 15, gives 143.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (std::chrono::steady_clock::now() > deadline) {
        Kill();
        return -1;
      }
      Nap();
    }
  }

  // Gives the child five seconds to shut down in order; Wait turns to SIGKILL when they run out.
  void Terminate() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (Wait(5) < 0) Kill();
  }

  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    // A blocking wait is fine here because SIGKILL cannot be caught or ignored. It also keeps the
    // child from staying a zombie.
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  // True until the child has been reaped by Wait or Kill, so a child that has exited by itself
  // still counts as running.
  bool running() const { return pid_ > 0; }
  void Signal(int signal) {
    // The guard matters: kill with a pid of -1 would signal every process the user is allowed to
    // signal.
    if (pid_ > 0) kill(pid_, signal);
  }

 private:
  pid_t pid_ = -1;
};

struct CliResult {
  // Stays -1 when the client could not be started; a run killed at its deadline gives the same
  // value.
  int status = -1;
  std::string out;
  std::string err;
};

enum class Equipment { Direct, Minitel, Modem };

inline const char* EquipmentName(Equipment e) {
  switch (e) {
    case Equipment::Direct:
      return "direct";
    case Equipment::Minitel:
      return "minitel";
    case Equipment::Modem:
      return "modem";
  }
  return "direct";
}

// One workspace: a catalogue served by talvoret-service, and the client's
// data directory and settings.
class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    build_ = BuildDir();
    if (build_.empty() || !fs::exists(build_ + "/talvoret-service") ||
        !fs::exists(build_ + "/talvoret-cli")) {
      GTEST_SKIP() << "talvoret-service or talvoret-cli not built (TALVORET_BUILD_DIR=" << build_
                   << ")";
    }
    std::string pattern = (fs::temp_directory_path() / "talvoret-e2e-XXXXXX").string();
    // mkdtemp replaces the X characters in place. work_ is set only after it succeeds, so after a
    // skip or failure TearDown finds it empty and deletes nothing.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    work_ = pattern;
    catalogue_ = work_ + "/SERVEUR";
    data_ = work_ + "/data";
    fs::create_directories(catalogue_);
    fs::create_directories(data_);
    // Serves as standard input for the children, so a read gets end of file at once instead of
    // waiting on the terminal.
    WriteFile(work_ + "/empty", "");
  }

  void TearDown() override {
    // The service goes first, since its log, state and output files lie in the directory removed
    // next.
    service_.Terminate();
    if (!work_.empty()) {
      std::error_code ignored;
      fs::remove_all(work_, ignored);
    }
  }

  // Starts the service with the account K:a:p; false when it did not come up.
  bool StartService(Equipment equipment, const std::vector<std::string>& extra = {}) {
    equipment_ = equipment;
    WriteFile(work_ + "/accounts", "K:a:p\n");
    fs::permissions(work_ + "/accounts", fs::perms::owner_read | fs::perms::owner_write);
    std::vector<std::string> argv = {build_ + "/talvoret-service",
                                     "--pty",
                                     "--accounts",
                                     work_ + "/accounts",
                                     "--catalogue",
                                     catalogue_,
                                     "--state",
                                     work_ + "/service.state",
                                     "--log",
                                     work_ + "/service.log",
                                     "--equipment",
                                     EquipmentName(equipment)};
    argv.insert(argv.end(), extra.begin(), extra.end());
    if (!service_.Start(argv, {}, work_ + "/empty", work_ + "/service.out",
                        work_ + "/service.err")) {
      return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string out = ReadFile(work_ + "/service.out");
      const size_t at = out.find("PTY ");
      const size_t end = out.find('\n', at);
      // The newline shows that the whole path has been written. For "PTY /dev/pts/7\n", at is 0
      // and end is 14, so the ten characters from position 4 are taken.
      if (at != std::string::npos && end != std::string::npos) {
        pty_ = out.substr(at + 4, end - at - 4);
        // The password matches the account written above. A test that needs another one calls
        // WriteClientFiles again afterwards.
        WriteClientFiles("p");
        return true;
      }
      Nap();
    }
    return false;
  }

  // Settings, service directory and (for a modem) modem list for the pty.
  void WriteClientFiles(const std::string& password, const std::string& extraPrefs = "") {
    std::string type = "64";
    // The Connexion/Fin key at call and hang-up tells the direct link's far
    // end where one call ends and the next begins.
    std::string comm = "Cnx=1\n";
    if (equipment_ == Equipment::Minitel) {
      type = "32";
      comm.clear();
    }
    if (equipment_ == Equipment::Modem) {
      type = "80";
      comm.clear();
      // The name must match the first line of the modem list written below. In that list ^M is two
      // literal characters, a caret and an M, not a carriage return.
      comm = "Modem=MODEM TEST\nDC=0\n";
      WriteFile(data_ + "/TALVORET.MOD",
                "MODEM TEST\r\n0,0,0,1,1\r\nATZ^M\r\nAT&FX2S7=60^M\r\n19200\r\n--\r\n");
    }
    WriteFile(work_ + "/talvoret.ini",
              "[Prefs]\nBnkdir=BANQUES/\nRcvdir=RECU/\nTlcBip=0\n" + extraPrefs + "[Comm]\nType=" +
                  type + "\nPort=1\n" + comm + "[Ports]\nCOM1=" + pty_ + "\n[Service]\nNom=TEST\n");
    // The record is read by line position, so the order matters. K, a and the password are the
    // three parts of the service's account.
    WriteFile(data_ + "/TALVORET.SRV", "TEST\r\n" + std::to_string(serviceType_) +
                                           "\r\n3615\r\nT\r\nK\r\na\r\n" + password +
                                           "\r\nTALVORET\r\n--\r\n");
  }

  bool StartCli(Process& cli, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {build_ + "/talvoret-cli", "-C", data_, "--ini",
                                     work_ + "/talvoret.ini"};
    argv.insert(argv.end(), args.begin(), args.end());
    // Points the desktop locations into the workspace, so a run does not touch the tester's own.
    const std::map<std::string, std::string> env = {{"XDG_DATA_HOME", work_ + "/xdg-data"},
                                                    {"XDG_CONFIG_HOME", work_ + "/xdg-config"}};
    // Each start truncates the same two output files, so run one client at a time and read its
    // output before starting the next.
    return cli.Start(argv, env, work_ + "/empty", work_ + "/cli.out", work_ + "/cli.err");
  }

  CliResult Cli(const std::vector<std::string>& args, double seconds = 60) {
    Process cli;
    CliResult result;
    if (!StartCli(cli, args)) return result;
    result.status = cli.Wait(seconds);
    // Read after Wait, when the client has ended and its output is complete. After a timeout this
    // holds whatever it wrote before being killed.
    result.out = ReadFile(work_ + "/cli.out");
    result.err = ReadFile(work_ + "/cli.err");
    return result;
  }

  std::string ServiceLog() const { return ReadFile(work_ + "/service.log"); }
  // RECU is the Rcvdir that WriteClientFiles puts in the settings. Only the path is built; the
  // file need not exist.
  std::string Received(const std::string& name) const { return data_ + "/RECU/" + name; }

  std::string build_;
  std::string work_;
  std::string catalogue_;
  std::string data_;
  std::string pty_;
  Equipment equipment_ = Equipment::Direct;
  // StartService already writes the record, so set this before calling it or call WriteClientFiles
  // again.
  int serviceType_ = 0;  // the service record's type: 2 for direct access
  Process service_;
};

// The search resumes one character after each match, so overlapping matches count: "aa" occurs
// twice in "aaa".
inline size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace talvoret::e2e
