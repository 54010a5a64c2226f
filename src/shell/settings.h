// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's settings: one member per key of talvoret.ini, named after
// the key, read at start-up and written back at a normal shutdown.

#include <cstdint>
#include <map>
#include <string>

namespace talvoret::shell {

// Comm/Type.
enum ConnectionType : int16_t {
  NotConfigured = 0,
  MinitelManualDial = 16,
  MinitelAutoDial = 32,
  MinitelPhoto = 48,
  DirectLink = 64,
  HayesModem = 80,
};

// Profile string buffers: a read keeps at most size - 1 characters.
inline constexpr size_t kDirectoryBuffer = 128;
inline constexpr size_t kModemBuffer = 40;
inline constexpr size_t kPrefixBuffer = 20;
inline constexpr size_t kServiceNameBuffer = 40;

struct Settings {
  // [Prefs]
  uint8_t TlcBip = 1;
  uint8_t TlcMsg = 1;
  uint8_t TlcDeco = 0;
  uint8_t LstBip = 1;
  uint8_t LstMsg = 1;
  uint8_t LstDeco = 0;
  uint8_t MajBip = 1;
  uint8_t MajMsg = 1;
  uint8_t MajDeco = 0;
  uint8_t Decomp = 1;
  uint8_t AddGroup = 1;
  uint8_t Tri = 0;
  std::string Bnkdir = "TALVORET.BNK/";
  std::string Rcvdir = "RECU/";
  uint8_t Unit = 0;
  int32_t Debit = 100;
  // [Comm]
  int16_t Type = NotConfigured;
  std::string Modem;
  uint8_t DC = 0;
  std::string Prefix;
  int16_t Port = 1;
  uint8_t Cnx = 0;
  // Received files are checked against the service's digests when it
  // offers them (our own extension).
  uint8_t Verifier = 1;
  // [Service]
  std::string Nom;

  // Identity sent at login.
  std::string ClientMachine = "PC";
  std::string ClientSystem = "Windows";

  // [Ports]: COMn=device, overriding the default mapping (never written).
  std::map<int, std::string> PortDevices;
  // A device used for this run instead of any port's mapping (front-end option).
  std::string DeviceOverride;
};

}  // namespace talvoret::shell
