// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A simulated service on one end of an in-memory line, running on a
// virtual clock: what in-process tests of the client need in one object.
//
//   platform::VirtualClock clock;
//   service::InProcessService peer(config, clock);
//   factory.Attach("COM1", &peer.clientEnd());   // platform::MemorySerialFactory
//   ... run the client on `clock` ...
//   EXPECT_TRUE(peer.service().log().Contains("request: leave"));

#include <memory>

#include "platform/clock.h"
#include "platform/memory_serial.h"
#include "service/service.h"

namespace talvoret::service {

class InProcessService {
 public:
  InProcessService(ServiceConfig config, platform::VirtualClock& clock)
      : clock_(clock), service_(std::make_unique<Service>(std::move(config), line_.server())) {
    clock_.AddActor(service_.get());
  }
  ~InProcessService() { clock_.RemoveActor(service_.get()); }
  InProcessService(const InProcessService&) = delete;
  InProcessService& operator=(const InProcessService&) = delete;

  platform::MemoryLine::End& clientEnd() { return line_.client(); }
  Service& service() { return *service_; }

 private:
  platform::VirtualClock& clock_;
  platform::MemoryLine line_;
  std::unique_ptr<Service> service_;
};

}  // namespace talvoret::service
