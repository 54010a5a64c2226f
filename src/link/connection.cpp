// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/connection.h"

#include <array>

#include "protocol/modem_words.h"

namespace talvoret::link {
namespace {

constexpr uint8_t kClearScreen = 0x0C;
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kKeepAlive = 0x04;
constexpr double kDialLimitTicks = 120 * platform::kTicksPerSecond;     // 2184
constexpr double kKeepAliveTicks = 3 * platform::kTicksPerSecond;       // 54.6
constexpr double kFirstKeepAliveTicks = 2 * platform::kTicksPerSecond;  // 36.4

constexpr char kEnvoiKey[] = "\x13\x41";
constexpr char kConnexionFinKey[] = "\x13\x49";
constexpr char kIdentificationAnswer[] = "\x01Su0\x04";
constexpr char kProtocolStartAnswer[] = "\x0eMC12\x0d";
constexpr char kMinitelHangUp[] = "\x13\x49\x13\x49\x1b\x39\x67\x1b\x39\x57";

// Each row gives the kind, the line speed, whether the port opens with 7 bits and even parity, the
// link profile and how the call is placed. A speed of 0 means the speed comes from the modem's
// record.
const ConnectionKind kKinds[] = {
    {KindManualDial, 1200, true, protocol::LinkProfile::Slow7Bit(), DialAction::None},
    {KindMinitelDial, 1200, true, protocol::LinkProfile::Slow7Bit(), DialAction::MinitelDial},
    {KindPhotoMinitel, 1200, true, protocol::LinkProfile::Slow7Bit(), DialAction::MinitelDial},
    {KindPhotoService, 4800, false, protocol::LinkProfile::Photo8Bit(), DialAction::MinitelDial},
    {KindDirectLink, 19200, false, protocol::LinkProfile::Fast8Bit(), DialAction::DirectLinkKey},
    {KindModemMinitel, 1200, true, protocol::LinkProfile::Slow7Bit(), DialAction::ModemMinitel},
    {KindModemDirect, 0, false, protocol::LinkProfile::Fast8Bit(), DialAction::ModemDirect},
};

bool StartsWith(const std::string& line, std::string_view prefix) {
  return line.compare(0, prefix.size(), prefix) == 0;
}

// Bytes past the limit are dropped while the caller goes on reading to the line's end, so a long
// line keeps its beginning and cannot grow without bound.
void AddLimited(std::string& line, int byte, size_t limit) {
  if (line.size() < limit) line.push_back(static_cast<char>(byte));
}

// A line from the far end may quote what was typed; the password never
// reaches the screen.
std::string Masked(std::string text, std::string_view secret) {
  // An empty secret is found at every position and would never let the loop below advance.
  if (secret.empty()) return text;
  for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at)) {
    text.replace(at, secret.size(), std::string(secret.size(), '*'));
    // Moves past the stars, so that a secret made of stars is not found again in its own mask.
    at += secret.size();
  }
  return text;
}

// The refusal of a kind that cannot be called, with what to change: the
// service's type names the kind of call, not the kind of line.
std::string WhyNotCallable(int type, int serviceType, const config::ModemRecord* modem) {
  std::string text = "Ce service ne peut pas être appelé avec le modem configuré";
  const std::string modemName = modem != nullptr ? "\"" + modem->name + "\"" : std::string();
  if (type == shell::HayesModem && serviceType == config::ServiceMinitel) {
    text += ": le modem " + modemName +
            " n'est pas compatible Minitel (V23). Choisissez un modem qui l'est, ou donnez au "
            "service le type accès direct si c'en est un.";
  } else if (type == shell::HayesModem && serviceType == config::ServiceDirectAccess) {
    text += ": le modem " + modemName +
            " ne permet pas l'accès direct. Choisissez un modem qui le permet, ou donnez au "
            "service le type Minitel.";
  } else if (serviceType == config::ServiceDirectAccess) {
    text += ": un service d'accès direct s'appelle par un modem Hayes ([Comm] Type=80). Sur "
            "une liaison directe (Type=64) ou par un Minitel, donnez au service le type "
            "Minitel.";
  } else if (serviceType == config::ServiceMinitelPhoto) {
    text += ": un service Minitel Photo s'appelle par un Minitel Photo ([Comm] Type=48). "
            "Sinon, donnez au service le type Minitel.";
  } else {
    text += ".";
  }
  return text;
}

}  // namespace

const ConnectionKind* FindConnectionKind(int kind) {
  for (const ConnectionKind& row : kKinds) {
    if (row.kind == kind) return &row;
  }
  return nullptr;
}

void Connection::Status(std::string_view text) { port_.ui().SetConnectionStatus(text); }

// The steps below set failure_ where they know the cause; a failure that set none, such as a
// refusal, a timeout or a cancel, becomes CallFailed here.
int Connection::ConnectToService() {
  failure_ = ConnectFailure::None;
  const int result = ConnectAndSynchronise();
  if (result == 0) {
    failure_ = ConnectFailure::None;
  } else if (failure_ == ConnectFailure::None) {
    failure_ = ConnectFailure::CallFailed;
  }
  return result;
}

int Connection::NotCallable(std::string_view reason) {
  Status(reason);
  failure_ = ConnectFailure::Configuration;
  return DialFailed;
}

int Connection::ConnectAndSynchronise() {
  const int result = DialAndLogin();
  if (result == DialPortUnavailable) {
    failure_ = ConnectFailure::LineUnavailable;
    return -1;
  }
  if (result == DialFailed) {
    // The reason stays in the window until the user has read it.
    for (;;) {
      port_.PumpMessages();
      if (transfer_.ConnectCancelFlag != 0) return -1;
      port_.WaitForLine();
    }
  }
  return WaitForProtocolStart();
}

// Runs after an accepted login, with the port still open. It waits for "S@@1#" from the service
// and has no time limit: only that answer or a cancel ends it.
int Connection::WaitForProtocolStart() {
  // Set back 36.4 ticks so that the first keep-alive goes out after about one second of waiting,
  // not three: at tick 1000 this holds 963, and 1018 is the first tick more than 54.6 later.
  int32_t lastKeepAlive = static_cast<int32_t>(port_.TickCount() - kFirstKeepAliveTicks);
  std::string held;
  for (;;) {
    if (port_.ByteAvailable()) {
      const int byte = port_.ReadByte();
      if (byte < 0) continue;
      // '#' closes a group, and only its first four bytes are held. After "xS@@1#" held is "xS@@",
      // which does not match, and collecting starts afresh.
      if (byte == '#') {
        if (held == "S@@1") {
          port_.SendString(kProtocolStartAnswer);
          return 0;
        }
        held.clear();
      } else if (held.size() < 4) {
        held.push_back(static_cast<char>(byte));
      }
      continue;
    }
    if (static_cast<double>(port_.TickCount() - lastKeepAlive) > kKeepAliveTicks) {
      port_.SendByte(kKeepAlive);
      lastKeepAlive = port_.TickCount();
      continue;
    }
    port_.PumpMessages();
    if (transfer_.ConnectCancelFlag != 0) {
      port_.ClosePort();
      return -1;
    }
    port_.WaitForLine();
  }
}

// Settings are checked before the port is opened, so a call that cannot work ends without touching
// the line. The service must be tested for null before its fields are read.
int Connection::DialAndLogin() {
  if (settings_.Type == shell::NotConfigured) {
    return NotCallable(
        "Vous n'avez pas défini le type de modem! Annulez, puis cliquez sur \"Configuration "
        "modem\".");
  }
  const config::ServiceRecord* service = current_.service;
  if (service == nullptr) {
    return NotCallable("Aucun service n'est choisi! Annulez, puis choisissez un service.");
  }
  if (!service->unreadablePasswordKey.empty() && service->password.empty()) {
    // An empty password would only be refused by the service, after a call.
    return NotCallable(
        "Le mot de passe enregistré de ce service n'a pas pu être lu avec la clé " +
        service->unreadablePasswordKey +
        " (clé absente, lisible par d'autres ou différente de celle qui l'a protégé). "
        "Restaurez cette clé, ou saisissez à nouveau le mot de passe dans la définition du "
        "service.");
  }
  const config::ModemRecord* modem = current_.modem;
  if (settings_.Type == shell::HayesModem && modem == nullptr) {
    return NotCallable("Aucun modem n'est choisi! Annulez, puis cliquez sur \"Configuration modem\".");
  }

  profile_ = protocol::LinkProfile::Slow7Bit();
  const int kindNumber = KindNumber(settings_.Type, service->type);
  const ConnectionKind* kind = FindConnectionKind(kindNumber);
  // The modem is read here for the two modem kinds only. It was checked for null only under
  // HayesModem, so KindNumber must give those kinds for no other type.
  if (kind == nullptr || (kindNumber == KindModemMinitel && modem->minitelCompatible == 0) ||
      (kindNumber == KindModemDirect && modem->directAccess == 0)) {
    return NotCallable(WhyNotCallable(settings_.Type, service->type, modem));
  }

  profile_ = kind->profile;
  const int32_t speed = kind->speed != 0 ? kind->speed : modem->speed;
  if (port_.OpenPort(settings_.Port, speed, kind->sevenBitEven) != 0) return DialPortUnavailable;

  switch (kind->action) {
    case DialAction::None:
      Status("Veuillez composer le " + service->number +
             " sur votre téléphone, puis appuyez sur Connexion/Fin.");
      break;
    case DialAction::MinitelDial:
      Status("Composition du " + service->number + "...");
      // The pieces are split because a hex escape takes every hex digit that follows: "\x1b9S"
      // would read the 9 as part of the escape.
      port_.SendString(
          "\x1b"
          "9S"
          "\x1b"
          ";a\\S" +
          settings_.Prefix + service->number +
          "\x1b"
          "9h");
      break;
    case DialAction::DirectLinkKey:
      if (settings_.Cnx != 0) port_.SendString(kConnexionFinKey);
      break;
    case DialAction::ModemMinitel:
    // Input is emptied before the initialisation and again after it, so that old bytes or the
    // modem's answers to the setup are not taken for a reply to the dialling.
    case DialAction::ModemDirect: {
      while (port_.ByteAvailable()) port_.ReadByte();
      Status("Initialisation du modem...");
      SendModemString(kind->action == DialAction::ModemMinitel ? modem->initMinitel
                                                               : modem->initDirect);
      while (port_.ByteAvailable()) port_.ReadByte();
      Status("Composition du " + service->number + "...");
      std::string dial = "ATD";
      // P is pulse dialling and T is tone: with DC 0, prefix "0" and number "1234" the modem gets
      // "ATDT01234" and a CR.
      dial.push_back(settings_.DC != 0 ? 'P' : 'T');
      port_.SendString(dial + settings_.Prefix + service->number + "\r");
      break;
    }
  }
  return WaitForService(*kind);
}

// Walks through four states: the service's page, its greeting, the answer to the login and, after
// a refusal, the reason. Bytes are handled one at a time, and line gathers the current text and is
// emptied between states. DialAccepted leaves the port open for WaitForProtocolStart; every
// DialFailed closes it.
int Connection::WaitForService(const ConnectionKind& kind) {
  const config::ServiceRecord& service = *current_.service;
  const int32_t start = port_.TickCount();
  WaitState state = WaitState::AwaitingServicePage;
  std::string line;
  report_.clear();
  uint8_t escape[3] = {};
  int escapeLength = 3;  // nothing collected until an ESC comes
  bool identified = false;

  for (;;) {
    if (!port_.ByteAvailable()) {
      // The 2184 ticks count from the start of the wait over all states together, and are looked
      // at only when no byte is waiting.
      if (static_cast<double>(port_.TickCount() - start) > kDialLimitTicks) {
        Status("Pas de réponse! Vérifiez le paramétrage et les connexions.");
        HangUp();
        return DialFailed;
      }
      port_.PumpMessages();
      if (transfer_.ConnectCancelFlag != 0) {
        Status("Annulation: déconnexion en cours");
        HangUp();
        return DialFailed;
      }
      port_.WaitForLine();
      continue;
    }
    const int byte = port_.ReadByte();
    if (byte < 0) continue;

    switch (state) {
      case WaitState::AwaitingServicePage:
        if (byte == kClearScreen) {
          const std::string& code = service.serviceCode;
          // A code that is empty or starts with '-' sends nothing, yet the greeting is still
          // awaited. Otherwise code "ABC" goes out as "ABC*TLV" and the Envoi key.
          if (!code.empty() && code[0] != '-') {
            Status("Envoi de \"" + code + "\"...");
            port_.SendString(code);
            port_.SendString("*TLV");
            port_.SendString(kEnvoiKey);
          }
          line.clear();
          state = WaitState::AwaitingGreeting;
        } else if (kind.kind == KindModemMinitel) {
          // The service may ask the terminal who it is (ENQROM).
          if (byte == kEsc) {
            escape[0] = kEsc;
            escapeLength = 1;
          } else if (escapeLength < 3) {
            // Collects the two bytes after an ESC; a new ESC starts over. ESC 0x39 0x7B is
            // answered once per call, and other sequences are ignored.
            escape[escapeLength++] = static_cast<uint8_t>(byte);
            if (escapeLength == 3 && escape[1] == 0x39 && escape[2] == 0x7B && !identified) {
              port_.SendString(kIdentificationAnswer);
              identified = true;
            }
          }
        } else if (kind.kind == KindModemDirect) {
          if (byte != kCr && byte != kLf) {
            AddLimited(line, byte, kModemLineLimit);
            break;
          }
          for (std::string_view failure : protocol::kModemFailureWords) {
            if (line == failure) {
              Status(line);
              // The modem has reported that the call failed, so the port is closed without
              // HangUp's sequence.
              port_.ClosePort();
              return DialFailed;
            }
          }
          for (std::string_view prefix : protocol::kModemReportPrefixes) {
            if (StartsWith(line, prefix)) {
              // Lines that would not fit are dropped.
              if (report_.size() + line.size() + 1 < kConnectionReportSize) {
                report_ += line;
                report_ += '\r';
              }
              Status(report_);
              break;
            }
          }
          line.clear();
        }
        break;

      case WaitState::AwaitingGreeting:
        // From here on only CR ends a line. An LF would stay in the text and keep it from
        // equalling the expected answer.
        if (byte != kCr) {
          AddLimited(line, byte, kGreetingLineLimit);
          break;
        }
        if (line == "!TLV1!") {
          Status("Communication établie avec le serveur, envoi des paramètres...");
          SendLogin();
          state = WaitState::AwaitingLoginAnswer;
        }
        line.clear();
        break;

      case WaitState::AwaitingLoginAnswer:
        if (byte != kCr) {
          AddLimited(line, byte, kGreetingLineLimit);
          break;
        }
        if (line == "!TLV-OK!") return DialAccepted;
        if (line == "!TLV-ERR!") state = WaitState::ReadingRefusal;
        line.clear();
        break;

      case WaitState::ReadingRefusal:
        if (byte != kCr) {
          AddLimited(line, byte, kRefusalLineLimit);
          break;
        }
        Status(Masked(line, service.password));
        HangUp();
        return DialFailed;
    }
  }
}

void Connection::SendLogin() {
  const config::ServiceRecord& service = *current_.service;
  // Stays empty without a Hayes modem, but its separator is still sent, so the later fields keep
  // their places. It must outlive pieces, which only views it.
  std::string init;
  if (settings_.Type == shell::HayesModem && current_.modem != nullptr) {
    init = service.type == config::ServiceDirectAccess ? current_.modem->initDirect
                                                       : current_.modem->initMinitel;
  }
  // Piece by piece, as the fields are stored; no escaping.
  const std::string_view pieces[] = {
      "\r!TLV2!", service.keyword,
      "!",        service.account,
      "!",        service.password,
      "!",        settings_.Modem,
      "!",        init,
      "!",        settings_.ClientMachine,
      "!",        settings_.ClientSystem,
      "!\r",
  };
  for (std::string_view piece : pieces) port_.SendString(piece);
}

// Sends a modem string in which '^' and a letter stand for a control character: "^M" is 0x4D &
// 0x1F = 0x0D, a CR. A '^' at the very end sends nothing, and "^^" gives 0x1E, not a caret.
void Connection::SendModemString(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '^') {
      port_.SendByte(static_cast<uint8_t>(text[i]));
      continue;
    }
    if (++i >= text.size()) break;
    const uint8_t control = static_cast<uint8_t>(text[i]) & 0x1F;
    port_.SendByte(control);
    // Gives the modem a second to carry out the command before the next bytes, and lets its answer
    // arrive before DialAndLogin empties the input.
    if (control == kCr) port_.WaitSeconds(1);
  }
}

void Connection::HangUp() {
  // A port already closed (cancelled synchronisation) has no call to end.
  if (port_.IsOpen()) {
    if (settings_.Type == shell::HayesModem) {
      // Hayes modems take "+++" as the escape to command mode only with about a second of silence
      // on both sides; otherwise it is passed on as data and ATH would be too.
      port_.WaitMilliseconds(1100);
      port_.SendString("+++");
      port_.WaitMilliseconds(1100);
      port_.SendString("ATH\r\n");
    } else if (settings_.Type <= shell::MinitelPhoto) {
      // The range test covers every type numbered up to MinitelPhoto, so a new type's number
      // decides whether it gets this sequence.
      port_.SendString(kMinitelHangUp);
    } else if (settings_.Type == shell::DirectLink && settings_.Cnx != 0) {
      port_.SendString(kConnexionFinKey);
    }
    // The leave request and the sequence above go out before the line does.
    port_.DrainOutput();
  }
  port_.ClosePort();
}

}  // namespace talvoret::link
