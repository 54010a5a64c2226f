// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The simulated service on the master side of a real pseudo-terminal, served
// by a thread of its own on the real clock, for tests of the client over a
// real serial device. Header only: its users link the service library.

#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/termios_device.h"
#include "service/service.h"

namespace talvoret::testing {

// A pseudo-terminal; the slave stays open so that the service's end never
// reads a hang-up before the program has opened the slave by name.
class PtyPair {
 public:
  PtyPair() {
    char path[256];
    if (::openpty(&master_, &slave_, path, nullptr, nullptr) == 0) name_ = path;
  }
  ~PtyPair() {
    if (slave_ >= 0) ::close(slave_);
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool ok() const { return !name_.empty(); }
  // The descriptor is the service's from then on: its device closes it.
  int master() const { return master_; }
  const std::string& name() const { return name_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string name_;
};

class ServiceThread {
 public:
  ServiceThread(service::ServiceConfig config, int masterFd)
      : device_(masterFd), service_(std::move(config), device_), thread_([this] { Loop(); }) {}
  ~ServiceThread() {
    stop_ = true;
    thread_.join();
  }
  ServiceThread(const ServiceThread&) = delete;
  ServiceThread& operator=(const ServiceThread&) = delete;

  std::string LogText() {
    std::lock_guard<std::mutex> lock(mutex_);
    return service_.log().Text();
  }
  int callsEnded() {
    std::lock_guard<std::mutex> lock(mutex_);
    return service_.callsEnded();
  }

 private:
  void Loop() {
    platform::RealClock clock;
    while (!stop_) {
      int64_t next;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        service_.Run(clock.NowMicros());
        next = service_.NextWakeMicros();
      }
      const int64_t now = clock.NowMicros();
      device_.WaitForInput(std::clamp<int64_t>(next - now, 0, 10'000));
    }
  }

  platform::FdDevice device_;
  service::Service service_;
  std::mutex mutex_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace talvoret::testing
