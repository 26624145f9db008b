#include "vesk/links/wireless_channel.h"

#include <QCoroTimer>
#include <QSysInfo>

#include <algorithm>

namespace vesk::links {

namespace {

constexpr std::uint8_t infoOperation = 7;
constexpr std::uint8_t scanStart = 1;
constexpr std::uint8_t scanResult = 2;
constexpr std::uint8_t joinOperation = 3;
constexpr std::uint8_t joinWaitStart = 4;
constexpr std::uint8_t joinStateOperation = 5;
constexpr std::uint8_t joinEnd = 8;
constexpr auto scanLimit = std::chrono::seconds(10);
constexpr auto joinLimit = std::chrono::seconds(25);
constexpr auto pollPause = std::chrono::milliseconds(500);
constexpr std::size_t maxNameBytes = 48;

Bytes wifi(std::uint8_t operation, std::span<const std::uint8_t> body = {}) {
  Bytes out(1 + body.size());
  out[0] = operation;
  std::copy(body.begin(), body.end(), out.begin() + 1);
  return out;
}

QCoro::Task<void> pause(Clock& clock, Clock::Duration d) {
  auto sleeping = clock.sleep(d);
  co_await std::move(sleeping);
}

}  // namespace

WirelessInfo WirelessInfo::parse(std::span<const std::uint8_t> reply) {
  using Paired = WirelessInfo::Paired;
  const auto malformed = [] {
    return ProtocolFailure::malformed("The reader returned malformed network information.");
  };
  if (reply.size() < 4) throw malformed();
  const std::size_t nameLength = reply[2];
  if (reply.size() < 4 + nameLength) throw malformed();
  const std::size_t computerLength = reply[3 + nameLength];
  if (reply.size() != 4 + nameLength + computerLength) throw malformed();
  WirelessInfo info;
  if (reply[0] == 1) info.network = utf8Lossy(reply.subspan(3, nameLength));
  info.paired = reply[1] == 1 ? Paired::thisComputer : reply[1] == 2 ? Paired::another : Paired::none;
  info.computerName = utf8Lossy(reply.subspan(4 + nameLength, computerLength));
  return info;
}

std::vector<WifiNetwork> WifiNetwork::parseList(std::span<const std::uint8_t> reply) {
  using Security = WifiNetwork::Security;
  const auto malformed = [] { return ProtocolFailure::malformed("The reader returned a malformed scan."); };
  if (reply.size() < 2) throw malformed();
  std::vector<WifiNetwork> networks;
  std::size_t at = 2;
  for (int i = 0; i < reply[1]; ++i) {
    if (reply.size() - at < 3 || reply.size() - at - 3 < reply[at + 2]) throw malformed();
    WifiNetwork network;
    network.rssi = static_cast<std::int8_t>(reply[at]);
    network.security = reply[at + 1] <= 1 ? static_cast<Security>(reply[at + 1]) : Security::unsupported;
    network.ssid = utf8Lossy(reply.subspan(at + 3, reply[at + 2]));
    at += 3 + reply[at + 2];
    networks.push_back(std::move(network));
  }
  return networks;
}

PairingReply PairingReply::parse(std::span<const std::uint8_t> reply) {
  const auto malformed = [] {
    return ProtocolFailure::malformed("The reader returned a malformed pairing.");
  };
  if (reply.empty()) throw malformed();
  switch (reply[0]) {
    case 0: {
      if (reply.size() != 33) throw malformed();
      PairingReply out{Kind::key, {}};
      std::copy(reply.begin() + 1, reply.end(), out.key.begin());
      return out;
    }
    case 1:
      return {Kind::waiting, {}};
    case 2:
      return {Kind::declined, {}};
    default:
      throw malformed();
  }
}

WirelessChannel::Identity WirelessChannel::identity(KeyStore& store) {
  Identity identity;
  if (const auto stored = store.load()) {
    identity.privateKey = *stored;
  } else {
    const auto fresh = secureRandomKey();
    const bool usable =
        fresh && std::any_of(fresh->begin(), fresh->end(), [](std::uint8_t b) { return b != 0; });
    if (!usable || !store.save(*fresh)) {
      throw ProtocolFailure::malformed(
          "This computer’s key for Wireless sync couldn’t be made or kept in the keyring.");
    }
    identity.privateKey = *fresh;
  }
  vesk_noise_public_key(identity.publicKey.data(), identity.privateKey.data());
  return identity;
}

QCoro::Task<WirelessInfo> WirelessChannel::info(ReaderSession& session, Key32 publicKey) {
  auto asking = session.request(RequestKind::wifi, wifi(infoOperation, publicKey));
  const Bytes reply = co_await std::move(asking);
  co_return WirelessInfo::parse(reply);
}

QCoro::Task<std::vector<WifiNetwork>> WirelessChannel::scan(ReaderSession& session) {
  auto starting = session.request(RequestKind::wifi, wifi(scanStart));
  (void)co_await std::move(starting);
  Clock& clock = session.clock();
  const auto deadline = clock.monotonic() + scanLimit;
  for (;;) {
    auto asking = session.request(RequestKind::wifi, wifi(scanResult));
    const Bytes reply = co_await std::move(asking);
    if (reply.size() < 2) throw ProtocolFailure::malformed("The reader returned a malformed scan.");
    if (reply[0] == 2) throw ProtocolFailure::refused(6, "The reader’s scan failed.");
    if (reply[0] == 0) co_return WifiNetwork::parseList(reply);
    if (clock.monotonic() > deadline) throw ProtocolFailure::silent();
    auto pausing = pause(clock, pollPause);
    co_await std::move(pausing);
  }
}

QCoro::Task<void> WirelessChannel::join(ReaderSession& session, std::string ssid, std::string password) {
  if (ssid.empty() || ssid.size() > 32 ||
      (!password.empty() && (password.size() < 8 || password.size() > 63))) {
    throw ProtocolFailure::malformed(
        "A network name of 1–32 bytes, and a password empty or of 8–63 characters.");
  }
  // Made at its full size first: GCC 12 at -O3 takes growing a one-byte vector for a write past its end.
  Bytes body;
  body.reserve(2 + ssid.size() + password.size());
  body.push_back(static_cast<std::uint8_t>(ssid.size()));
  append(body, ssid);
  body.push_back(static_cast<std::uint8_t>(password.size()));
  append(body, password);
  auto joining = session.request(RequestKind::wifi, wifi(joinOperation, body));
  (void)co_await std::move(joining);
}

QCoro::Task<WifiJoinState> WirelessChannel::waitForJoin(ReaderSession& session, const std::atomic<bool>* cancel) {
  const auto stopIfCancelled = [cancel] {
    if (cancel != nullptr && cancel->load()) throw Cancelled();
  };
  stopIfCancelled();
  auto starting = session.request(RequestKind::wifi, wifi(joinWaitStart));
  (void)co_await std::move(starting);
  Clock& clock = session.clock();
  const auto deadline = clock.monotonic() + joinLimit;
  for (;;) {
    auto pausing = pause(clock, pollPause);
    co_await std::move(pausing);
    stopIfCancelled();
    auto asking = session.request(RequestKind::wifi, wifi(joinStateOperation));
    const Bytes reply = co_await std::move(asking);
    if (reply.empty() || reply[0] > static_cast<std::uint8_t>(WifiJoinState::failed))
      co_return WifiJoinState::failed;
    const auto state = static_cast<WifiJoinState>(reply[0]);
    if (state != WifiJoinState::joining) co_return state;
    if (clock.monotonic() > deadline) co_return WifiJoinState::failed;
  }
}

QCoro::Task<void> WirelessChannel::endJoin(ReaderSession& session) {
  try {
    auto ending = session.request(RequestKind::wifi, wifi(joinEnd));
    (void)co_await std::move(ending);
  } catch (const ProtocolFailure&) {
  }
}

QCoro::Task<PairingReply> WirelessChannel::pair(ReaderSession& session, Key32 publicKey,
                                                std::string computerName) {
  Bytes body(publicKey.begin(), publicKey.end());
  append(body, fitName(computerName));
  auto asking = session.request(RequestKind::pair, std::move(body));
  const Bytes reply = co_await std::move(asking);
  co_return PairingReply::parse(reply);
}

std::string WirelessChannel::fitName(const std::string& name) {
  // Whole characters only: one that would pass the limit is skipped, later ones still tried.
  std::string kept;
  for (std::size_t at = 0; at < name.size();) {
    std::size_t next = at + 1;
    while (next < name.size() && (static_cast<unsigned char>(name[next]) & 0xC0) == 0x80) ++next;
    if (kept.size() + (next - at) <= maxNameBytes) kept.append(name, at, next - at);
    at = next;
  }
  return kept.empty() ? "Computer" : kept;
}

std::string WirelessChannel::computerName() { return fitName(QSysInfo::machineHostName().toStdString()); }

}  // namespace vesk::links
