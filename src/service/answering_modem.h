// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The service's own Hayes modem on a real line, driven by the service:
// initialised, answering a ring, in data mode for the call, and hung up
// after it (the "+++" escape and ATH) or when the carrier goes.

#include <memory>

#include "service/config.h"
#include "service/equipment.h"

namespace talvoret::service {

std::unique_ptr<Equipment> MakeAnsweringModem(const AnsweringModemConfig& config,
                                              EquipmentHost& host);

}  // namespace talvoret::service
