#include "vesk/hub/reader_hub.h"

#include "vesk/core/held_task.h"
#include "base/hex.h"
#include "vesk/core/work_threads.h"
#include "vesk/links/wireless_channel.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <stdexcept>

namespace vesk::hub {

using links::WirelessChannel;
using SetupError = shell::ReaderHubInterface::SetupError;

namespace {

constexpr std::uint32_t hasWifi = 0x20;

// What a flow throws when the hub went away under it.
std::runtime_error hubGone() { return std::runtime_error("The library was closed."); }

}  // namespace

QCoro::Task<std::shared_ptr<ReaderHub::Live>> ReaderHub::beginSetup(QString reader) {
  QPointer<ReaderHub> self(this);
  auto it = connections_.find(reader);
  if (it == connections_.end() || it->second.transport.kind == Transport::Kind::wireless)
    throw SetupError(SetupError::Kind::notUSB);
  if (it->second.busy) throw SetupError(SetupError::Kind::busy);
  setBusy(reader, true);
  const std::shared_ptr<Live> live = it->second.live;
  std::exception_ptr error;
  ReaderCapabilities caps;
  try {
    auto hello = live->session->hello();
    caps = co_await std::move(hello);
  } catch (...) {
    error = std::current_exception();
  }
  if (!self) throw hubGone();
  if (error) {
    if (isLinkOf(reader, live)) setBusy(reader, false);
    changed();
    std::rethrow_exception(error);
  }
  if (!caps.hasFeature(hasWifi)) {
    auto ending = endSetup(reader, live);
    co_await std::move(ending);
    throw SetupError(SetupError::Kind::noWifi);
  }
  co_return live;
}

QCoro::Task<> ReaderHub::endSetup(QString reader, std::shared_ptr<Live> live) {
  QPointer<ReaderHub> self(this);
  try {
    auto finishing = live->session->request(links::RequestKind::finish, {}, 2);
    co_await std::move(finishing);
  } catch (...) {
  }
  if (!self) co_return;
  // Only this link's connection is released: another may have taken its place.
  if (isLinkOf(reader, live)) setBusy(reader, false);
  changed();
}

template <class T>
QCoro::Task<T> ReaderHub::setupRequest(QString reader, std::function<QCoro::Task<T>(links::ReaderSession&)> ask) {
  return heldTask([this, reader = std::move(reader), ask = std::move(ask)]() -> QCoro::Task<T> {
    QPointer<ReaderHub> self(this);
    auto beginning = beginSetup(reader);
    const std::shared_ptr<Live> live = co_await std::move(beginning);
    std::exception_ptr error;
    T answer{};
    try {
      auto asking = ask(*live->session);
      answer = co_await std::move(asking);
    } catch (...) {
      error = std::current_exception();
    }
    if (!self) throw hubGone();
    // The reader is released before the answer or the error is passed on.
    auto ending = endSetup(reader, live);
    co_await std::move(ending);
    if (error) std::rethrow_exception(error);
    co_return answer;
  });
}

QCoro::Task<std::vector<links::WifiNetwork>> ReaderHub::scanNetworks(QString reader) {
  return setupRequest<std::vector<links::WifiNetwork>>(
      std::move(reader), [](links::ReaderSession& session) { return WirelessChannel::scan(session); });
}

QCoro::Task<links::WirelessInfo> ReaderHub::wirelessInfo(QString reader, links::Key32 publicKey) {
  return setupRequest<links::WirelessInfo>(std::move(reader), [publicKey](links::ReaderSession& session) {
    return WirelessChannel::info(session, publicKey);
  });
}

QCoro::Task<void> ReaderHub::setUpWireless(QString reader, std::optional<std::string> ssid, std::string password,
                                           std::function<void(const QString&)> progress) {
  QPointer<ReaderHub> self(this);
  const std::shared_ptr<Clock> clock = env_.clock;
  auto say = [&](const QString& text) {
    if (progress) progress(text);
  };

  // This computer's identity; set-up is where the keyring may ask to be unlocked.
  std::shared_ptr<links::KeyStore> keys = platform_.keys;
  if (!keys) throw std::runtime_error("This computer has no keyring for Wireless sync.");
  QFuture<std::pair<std::optional<WirelessChannel::Identity>, std::string>> loading = QtConcurrent::run(
      WorkThreads::runs(), [keys]() -> std::pair<std::optional<WirelessChannel::Identity>, std::string> {
        try {
          return {WirelessChannel::identity(*keys), {}};
        } catch (const std::exception& e) {
          return {std::nullopt, e.what()};
        }
      });
  const auto loaded = co_await loading;
  if (!self) throw hubGone();
  if (!loaded.first) throw std::runtime_error(loaded.second);
  const WirelessChannel::Identity identity = *loaded.first;

  auto beginning = beginSetup(reader);
  const std::shared_ptr<Live> live = co_await std::move(beginning);
  links::ReaderSession& session = *live->session;
  std::exception_ptr error;
  links::Key32 readerKey{};
  try {
    if (ssid) {
      say(QStringLiteral("Joining “") + QString::fromStdString(*ssid) + QStringLiteral("” on the reader…"));
      auto joining = WirelessChannel::join(session, *ssid, password);
      co_await std::move(joining);
      auto waiting = WirelessChannel::waitForJoin(session);
      const links::WifiJoinState state = co_await std::move(waiting);
      try {
        auto ending = WirelessChannel::endJoin(session);
        co_await std::move(ending);
      } catch (...) {
      }
      if (state != links::WifiJoinState::joined) throw SetupError(SetupError::Kind::network, state);
    }
    say(QStringLiteral("Pairing…"));
    const auto deadline = clock->monotonic() + pairingWindow;
    bool asked = false;
    for (;;) {
      auto pairing = WirelessChannel::pair(session, identity.publicKey, WirelessChannel::computerName());
      const links::PairingReply reply = co_await std::move(pairing);
      if (reply.kind == links::PairingReply::Kind::key) {
        readerKey = reply.key;
        break;
      }
      if (reply.kind == links::PairingReply::Kind::declined) throw SetupError(SetupError::Kind::declined);
      if (!asked) {
        asked = true;
        say(QStringLiteral("Confirm on the reader: it asks whether to pair with this computer in place of the one "
                           "paired now."));
      }
      if (clock->monotonic() >= deadline) throw SetupError(SetupError::Kind::timedOut);
      auto sleeping = clock->sleep(std::chrono::seconds(1));
      co_await std::move(sleeping);
      if (!self) throw hubGone();
    }
  } catch (...) {
    error = std::current_exception();
  }
  if (!self) throw hubGone();
  auto ending = endSetup(reader, live);
  co_await std::move(ending);
  if (error) std::rethrow_exception(error);
  if (!self) throw hubGone();

  const QString hex = QString::fromStdString(toHex(readerKey));
  env_.database.writer->write([&](DatabaseConnection& db) { sync::ReaderStore::setWirelessKey(db, hex, reader); });
  setNotice(reader, std::nullopt);
  log(QStringLiteral("Paired for Wireless sync."), reader);
  changed();
}

void ReaderHub::forgetWireless(const QString& reader) {
  try {
    env_.database.writer->write(
        [&](DatabaseConnection& db) { sync::ReaderStore::setWirelessKey(db, std::nullopt, reader); });
  } catch (...) {
  }
  // A busy Wi-Fi connection ends with its sync.
  if (auto it = connections_.find(reader); it != connections_.end() &&
                                          it->second.transport.kind == Transport::Kind::wireless && !it->second.busy)
    leaveWireless(reader);
  changed();
}

bool ReaderHub::isPaired(const QString& reader) const {
  const std::vector<ReaderRecord> paired = pairedReaders();
  return std::any_of(paired.begin(), paired.end(), [&](const ReaderRecord& r) { return r.id == reader; });
}

}  // namespace vesk::hub
