// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// talvoret-service started as a separate process by a test: its first line
// of output, its exit status, a temporary directory for its files.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace talvoret::service::testing {

inline std::string ProgramPath() {
  namespace fs = std::filesystem;
  // The build directory can be given from outside. Otherwise the program is looked for beside the
  // running test binary, which the /proc link names.
  if (const char* dir = std::getenv("TALVORET_BUILD_DIR"))
    return std::string(dir) + "/talvoret-service";
  return fs::read_symlink("/proc/self/exe").parent_path() / "talvoret-service";
}

class ServiceProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a literal, because mkdtemp writes the chosen name over the X's.
    char tmpl[] = "/tmp/tlvpty.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    // The guard matters because kill with -1 signals all processes the user may reach. Wait sets
    // pid_ to -1 once the child has been collected.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
    std::filesystem::remove_all(dir_);
  }
  // Starts the program; returns the first line it prints.
  std::string Start(std::vector<std::string> args) {
    int pipefd[2];
    if (::pipe(pipefd) != 0) return "";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe's write end.
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipefd[0]);
    if (!stdinPath.empty())
      posix_spawn_file_actions_addopen(&actions, 0, stdinPath.c_str(), O_RDONLY, 0);
    if (!stderrPath.empty())
      posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(),
                                       O_WRONLY | O_CREAT | O_APPEND, 0600);
    std::vector<char*> argv;
    const std::string program = ProgramPath();
    argv.push_back(const_cast<char*>(program.c_str()));
    // These pointers reach into `program`, `args` and `environment`, which must stay unchanged
    // until posix_spawn returns.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
    for (std::string& e : environment) env.push_back(e.data());
    env.push_back(nullptr);
    const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipefd[1]);
    out_ = pipefd[0];
    if (rc != 0) {
      pid_ = -1;
      return "";
    }
    // The parent's write end is closed by now. Otherwise a child that ended without printing a
    // line would leave this read waiting forever.
    std::string line;
    char c;
    while (::read(out_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  // Looks 20 times a second. Returns the exit status, -1 when a signal ended the program, or -2
  // when time ran out, in which case pid_ stays set and TearDown ends the process.
  int Wait(int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -2;
  }
  // Where the program's standard input comes from and its standard error
  // goes; empty: the test's.
  std::string stdinPath;
  std::string stderrPath;
  // NAME=value added to the program's environment.
  std::vector<std::string> environment;
  std::string dir_;
  pid_t pid_ = -1;
  int out_ = -1;
};

}  // namespace talvoret::service::testing
