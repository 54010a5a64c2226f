// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Stand-ins for the server, the connection commands and the post-processing
// around the download jobs, with a real reception directory.

#include <stdlib.h>
#include "support/temp_dir.h"

#include <array>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bank/buffered_files.h"
#include "download/download_jobs.h"
#include "receive/transfer_port.h"
#include "shell/settings.h"
#include "support/fake_ui.h"

namespace talvoret::testing {

// An existing file is truncated first, so the file ends up holding exactly count bytes. The
// default fill 'p' differs from the bytes the scripted transfers send, which lets a test tell the
// old part of a resumed file from the received part.
inline void WriteBytes(const std::string& path, size_t count, char fill = 'p') {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::string bytes(count, fill);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string, so an empty result does not prove that
// the file exists.
inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The server's side of each exchange: every request is recorded; each
// ReceiveTransfer runs the next scripted step (default: complete).
class FakeServer : public receive::TransferPort {
 public:
  struct Request {
    int operation;
    int subCode;
    std::string argument;
  };
  using Step = std::function<int16_t(FakeServer&)>;

  explicit FakeServer(bank::BufferedFiles& files) : files_(files) {}

  void SendRequest(int operation, int subCode, std::string_view argument) override {
    requests.push_back({operation, subCode, std::string(argument)});
  }
  // Clearing digestAnswer before the step runs keeps one transfer's digest from being reported for
  // the next. The step is taken off the queue before it is called, so it may itself add to steps.
  int16_t ReceiveTransfer(std::string_view name, int kind) override {
    transfers.emplace_back(name);
    kinds.push_back(kind);
    digestAnswer.clear();
    if (steps.empty()) return Send("data");
    Step step = std::move(steps.front());
    steps.pop_front();
    return step(*this);
  }

  // The file stream's bytes and its close.
  int16_t Send(const std::string& bytes, int16_t result = receive::TransferCompleted) {
    // The bytes go through the same buffered files the jobs use, so the job must have opened its
    // output before the transfer starts. The close follows whatever the result is, which leaves
    // the bytes of a broken transfer on disk to be resumed.
    files_.WriteOutput(reinterpret_cast<const uint8_t*>(bytes.data()),
                       static_cast<int32_t>(bytes.size()));
    files_.CloseOutputFile();
    return result;
  }

  std::string LastDigestAnswer() const override { return digestAnswer; }

  // What a step puts here is the digest answer of that transfer.
  std::string digestAnswer;
  std::vector<Request> requests;
  std::vector<std::string> transfers;
  std::vector<int> kinds;
  std::deque<Step> steps;

 private:
  // Not owned: it must be the object given to the jobs and must outlive this server.
  bank::BufferedFiles& files_;
};

class FakeSession : public download::SessionControl {
 public:
  bool Connected() override { return connected; }
  // The attempt is counted and logged before it can fail, so connects and calls include failed
  // attempts. A failure returns -1 and leaves connected as it was.
  int16_t ConnectSession() override {
    ++connects;
    calls.push_back("connect");
    if (failConnects > 0) {
      --failConnects;
      return -1;
    }
    connected = true;
    return 0;
  }
  void DisconnectSession() override {
    ++disconnects;
    calls.push_back("disconnect");
    connected = false;
  }

  bool connected = false;
  // How many of the coming attempts fail; each failure uses one up, so 1 means the next call fails
  // and the one after succeeds.
  int failConnects = 0;
  int connects = 0;
  int disconnects = 0;
  std::vector<std::string> calls;
};

class FakeNames : public download::EntryNames {
 public:
  struct Name {
    std::string name;
    std::string ext;
  };
  // The outputs are fixed-width fields with no room for a terminator at full length: longer names
  // are cut to 8 and 3 characters, shorter ones padded with zeros. An unknown id returns false and
  // leaves both arrays untouched.
  bool GetEntryName(uint32_t id, std::array<char, 8>& name, std::array<char, 3>& ext) override {
    auto it = names.find(id);
    if (it == names.end()) return false;
    name.fill(0);
    ext.fill(0);
    std::memcpy(name.data(), it->second.name.data(), std::min<size_t>(8, it->second.name.size()));
    std::memcpy(ext.data(), it->second.ext.data(), std::min<size_t>(3, it->second.ext.size()));
    return true;
  }
  std::map<uint32_t, Name> names;
};

class FakePostProcessor : public download::PostProcessor {
 public:
  struct Call {
    std::string path;
    std::string name;
    std::string ext;
  };
  // The views are copied into strings because the record is read after the job has returned.
  int16_t PostProcessReceivedFile(const std::string& path, std::string_view name,
                                  std::string_view ext) override {
    calls.push_back({path, std::string(name), std::string(ext)});
    return 0;
  }
  std::vector<Call> calls;
};

// One job's world: settings with the reception directory in a temporary
// directory, the real buffered files, and the fakes.
struct DownloadWorld {
  // The fakes take references to earlier members, so ui must be declared before files, and files
  // before server. Rcvdir gets the trailing slash that PathOf adds itself.
  DownloadWorld() : files(ui), server(files) { settings.Rcvdir = dir.path() + "/"; }

  // Both lambdas capture this and read their field when called, so a test may change freeSpace or
  // offersDigest after creating the jobs, but the world must stay in place while they exist. The
  // empty braces leave out the transmission error counter.
  download::DownloadJobs Jobs() {
    return download::DownloadJobs(download::DownloadParts{
        ui, settings, server, transfer, files, session, names,
        post, [this](const std::string&) { return freeSpace; }, {},
        [this] { return offersDigest; }});
  }
  std::string PathOf(const std::string& name) const { return dir.path() + "/" + name; }

  // Declared first and so destroyed last, after the buffered files that may still hold an output
  // open in it.
  TempDir dir;
  FakeUi ui;
  shell::Settings settings;
  bank::BufferedFiles files;
  FakeServer server;
  FakeSession session;
  FakeNames names;
  FakePostProcessor post;
  platform::TransferState transfer;
  int64_t freeSpace = 1'000'000'000;
  bool offersDigest = false;
};

// Name and extension are copied without a terminator, at most 8 and 3 characters. The kind 0x02
// marks a file here; folder tests overwrite it.
inline bank::FolderRow FileRow(uint32_t id, const std::string& name, const std::string& ext,
                               int32_t size) {
  bank::FolderRow row;
  std::memcpy(row.name.data(), name.data(), std::min<size_t>(8, name.size()));
  std::memcpy(row.ext.data(), ext.data(), std::min<size_t>(3, ext.size()));
  row.kind = 0x02;
  row.id = id;
  row.size = size;
  return row;
}

}  // namespace talvoret::testing
