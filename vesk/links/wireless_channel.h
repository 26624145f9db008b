#pragma once

#include "vesk/links/key_store.h"
#include "vesk/links/reader_session.h"
#include "vesk/links/wireless_failure.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vesk::links {

struct WirelessInfo {
  enum class Paired { none, thisComputer, another };
  std::optional<std::string> network;
  Paired paired = Paired::none;
  std::string computerName;  // the name of the computer the reader is paired with

  bool operator==(const WirelessInfo&) const = default;
  static WirelessInfo parse(std::span<const std::uint8_t> reply);
};

struct WifiNetwork {
  enum class Security : std::uint8_t { open = 0, personal = 1, unsupported = 2 };
  std::string ssid;
  int rssi = 0;
  Security security = Security::open;

  bool operator==(const WifiNetwork&) const = default;
  // The networks of a finished scan; throws ProtocolFailure when an entry runs past the end.
  static std::vector<WifiNetwork> parseList(std::span<const std::uint8_t> reply);
};

enum class WifiJoinState : std::uint8_t {
  off = 0,
  joining = 1,
  joined = 2,
  wrongPassword = 3,
  notFound = 4,
  failed = 5
};

// The outcome of one pairing request: the reader's key, or it is asking its user, or
// its user declined.
struct PairingReply {
  enum class Kind { key, waiting, declined };
  Kind kind = Kind::waiting;
  Key32 key{};

  bool operator==(const PairingReply&) const = default;
  static PairingReply parse(std::span<const std::uint8_t> reply);
};

// Pairing and Wi-Fi set-up over an open session (usually USB), and this computer's key.
struct WirelessChannel {
  using Failure = WirelessFailure;

  struct Identity {
    Key32 privateKey;
    Key32 publicKey;
  };

  // This computer's key pair, made and stored on first use.
  static Identity identity(KeyStore& store);
  static QCoro::Task<WirelessInfo> info(ReaderSession& session, Key32 publicKey);
  static QCoro::Task<std::vector<WifiNetwork>> scan(ReaderSession& session);
  static QCoro::Task<void> join(ReaderSession& session, std::string ssid, std::string password);
  // Polls until the reader has joined or failed; throws Cancelled once `cancel` is set.
  static QCoro::Task<WifiJoinState> waitForJoin(ReaderSession& session, const std::atomic<bool>* cancel = nullptr);
  static QCoro::Task<PairingReply> pair(ReaderSession& session, Key32 publicKey, std::string computerName);
  // Tells the reader the join flow is over (the hub sends it once waitForJoin returned).
  static QCoro::Task<void> endJoin(ReaderSession& session);

  // This computer's name as shown to a reader: at most 48 bytes of UTF-8.
  static std::string computerName();
  static std::string fitName(const std::string& name);
};

}  // namespace vesk::links
