// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What sits between the line and the service: a Minitel terminal, a Hayes
// modem or a direct link. It answers the client's local commands, places
// and ends calls, and hands the bytes of a call to the service.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "service/config.h"

namespace talvoret::service {

class EquipmentHost {
 public:
  virtual ~EquipmentHost() = default;
  virtual void SendLocal(std::string_view bytes) = 0;  // the equipment's own answers
  virtual void CallPlaced(const std::string& how) = 0;
  virtual void CallEnded(const std::string& how) = 0;
  virtual void ToService(uint8_t byte, int64_t now) = 0;
  virtual void Note(const std::string& text) = 0;  // one log line
  // The service side allows Connexion/Fin to end a direct-link call.
  virtual bool TransferRunning() const = 0;
};

class Equipment {
 public:
  virtual ~Equipment() = default;
  virtual void Start(int64_t now) = 0;
  virtual void OnByte(uint8_t byte, int64_t now) = 0;
  virtual void Run(int64_t now) = 0;
  virtual int64_t NextWakeMicros() const = 0;
  virtual bool inCall() const = 0;
  // The service's side hangs up (after a refusal, or when the line closes).
  virtual void DropCall() = 0;
  // The service hangs up on a caller who stopped sending; the line stays.
  virtual void HangUpSilentCaller() { DropCall(); }
};

std::unique_ptr<Equipment> MakeEquipment(const ServiceConfig& config, EquipmentHost& host);

}  // namespace talvoret::service
