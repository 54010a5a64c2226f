// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Everything that shapes one simulated service: the equipment on the line,
// the accounts, the catalogue, the frame encodings, the line impairments and
// the time limits.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "protocol/link_profile.h"
#include "service/catalogue.h"
#include "service/messages.h"

namespace talvoret::service {

// What the service plays on its line: the caller's own equipment (a Minitel
// terminal, a Hayes modem or a direct link, for a client on this machine),
// or, on a real line, the service's own modem that answers calls.
enum class EquipmentKind { MinitelTerminal, HayesModem, DirectLink, AnsweringModem };

struct MinitelConfig {
  bool answersIdentification = true;
  // Maker, model, version: a Minitel 2 Telic, a terminal that dials on command.
  // A Minitel 1B ("Cu0") is one the user dials for (hasDialer false).
  std::string identity = "Cv1";
  bool hasDialer = true;  // false: the dial sequence is ignored
  // Without a dialer the user dials by telephone: the call starts on the
  // Connexion/Fin key, or after this delay from the start (-1: key only).
  int64_t manualCallDelayMicros = -1;
  int64_t connectDelayMicros = 500'000;  // from dialing to the service's page
};

struct ModemConfig {
  // Answer to ATD, one line each. A failure word ("NO CARRIER", "BUSY", ...)
  // among them fails the call.
  std::vector<std::string> connectLines = {"CONNECT 1200/75"};
  // The service is a direct-access one: no terminal identification request
  // before its page.
  bool directAccess = false;
  bool askIdentification = true;  // a Minitel service asks the terminal's identity
  int64_t dialDelayMicros = 1'000'000;
  int64_t guardMicros = 1'000'000;  // "+++" escape guard time
};

// The service's modem on a real line (EquipmentKind::AnsweringModem).
struct AnsweringModemConfig {
  // Sent one after another at start and after each call, each waiting for
  // OK (or the command time-out); without a carrier check of its own, the
  // modem is told to report the loss of the carrier.
  std::vector<std::string> init = {"ATZ", "ATE0V1Q0"};
  int64_t commandTimeoutMicros = 3'000'000;
  int64_t answerTimeoutMicros = 60'000'000;  // from ATA to CONNECT
  int64_t guardMicros = 1'100'000;           // silence around "+++"
};

struct DirectConfig {
  bool waitForConnexionKey = false;  // the call starts on 0x13 0x49
};

struct Account {
  std::string keyword;
  std::string account;
  std::string password;  // in clear, or a password hash (service/accounts.h)
};

// Cheapest: for each frame, the encoding that puts the fewest characters on
// the line for its bytes on the current profile. The others force one (Mix:
// drawn per frame from the seed).
enum class EncodingChoice { Base125, Literal, Group, Mix, Cheapest };

struct EncodingConfig {
  EncodingChoice choice = EncodingChoice::Cheapest;
  uint16_t frameLength = 0;  // data bytes per frame; 0: the profile's default length
  // Full-length frames use the short header (Mix: chosen at random).
  bool shortHeaderWhenFull = true;
};

// Applied to the service's bytes during the transfer protocol only (the
// dialing and login exchange stay clean), all drawn from the seed.
struct Impairments {
  double corruptRate = 0;  // per byte: replaced by another byte
  double dropRate = 0;     // per byte: lost
  double strayRate = 0;    // per byte: a 0x04 is inserted before it
  double burstRate = 0;    // per byte: a burst of `burstLength` corrupted bytes starts
  int burstLength = 16;
  int64_t silenceAfterBytes = -1;  // the line falls silent once after that many bytes
  int64_t silenceMicros = 10'000'000;
  int64_t abortFileAfterBytes = -1;  // the server aborts a file stream after that many bytes
  bool abortEveryTime = false;       // false: only the first file stream
  bool any() const {
    return corruptRate > 0 || dropRate > 0 || strayRate > 0 || burstRate > 0 ||
           silenceAfterBytes >= 0 || abortFileAfterBytes >= 0;
  }
};

struct LineRates {
  int downstreamBps = 0;      // service to client; 0: no limit
  int upstreamBps = 0;        // client to service; 0: no limit
  int bitsPerCharacter = 10;  // start, 7 data + parity or 8 data, stop
};

struct Timings {
  int64_t pageSilenceMicros = 2'000'000;    // no service code typed: greet anyway
  int64_t loginTimeoutMicros = 15'000'000;  // no login after the greeting: page again
  int64_t identificationTimeoutMicros = 2'000'000;
  int64_t protocolStartIntervalMicros = 1'000'000;
  int64_t resendAfterMicros = 6'000'000;  // silence with frames unacknowledged
  // No byte from the caller for that long: the service hangs up. 0: never.
  int64_t idleHangUpMicros = 0;
  // Also before a call is placed (a connection that never dials); false on a
  // real line, whose equipment waits for calls.
  bool idleOutsideCalls = true;
  // A refused login is answered after this delay, doubled for each login
  // this caller failed before (at most 32 times); 0: at once.
  int64_t refusalDelayMicros = 0;
};

struct ServiceConfig {
  EquipmentKind equipment = EquipmentKind::MinitelTerminal;
  MinitelConfig minitel;
  ModemConfig modem;
  DirectConfig direct;
  AnsweringModemConfig answering;

  // Expected code typed on the page, without "*TLV"; empty: any code (or none).
  std::string serviceCode;
  std::string pageTitle = "TALVORET - service de telechargement";
  std::vector<Account> accounts;
  std::string refusalText = "Identifiant ou mot de passe incorrect";
  std::string unknownKeywordText = "Mot cle inconnu";
  // Logins this caller failed in earlier calls (the delay of a refusal grows).
  int earlierLoginFailures = 0;
  // Every line is busy: the caller's login is refused with this text.
  bool full = false;
  std::string fullText = "Toutes les lignes sont occupees, rappelez plus tard";

  std::shared_ptr<const Catalogue> catalogue;
  BankIdentity identity;
  bool sendDates = true;  // files' full entries carry their date

  std::optional<protocol::LinkProfile> profile;  // default: from the equipment
  EncodingConfig encoding;
  Impairments impairments;
  LineRates rates;
  uint64_t seed = 1;
  Timings timings;
};

// The link profile a client uses for this equipment.
protocol::LinkProfile ProfileFor(const ServiceConfig& config);

}  // namespace talvoret::service
