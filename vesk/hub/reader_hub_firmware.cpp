/*
 * Sends a signed firmware image to a connected reader and waits for it to come back.
 * updateFirmware makes its checks and marks the connection busy; runFirmwareUpdate then uploads,
 * has the reader verify the image, asks it to switch and waits for the USB port or the network
 * device to return. The verdict on a return is given by adopt, using the version left in
 * expecting_; the waits here end when firmware_ leaves its restarting state or time runs out. A
 * failure before the switch keeps the connection, while after the switch request the link is
 * closed.
 */
#include "vesk/hub/reader_hub.h"

#include "base/hex.h"
#include "base/little_endian.h"
#include "base/sha256.h"
#include "vesk/library/device_profile.h"
#include "vesk/links/protocol_failure.h"

#include <QPointer>

#include <stdexcept>

namespace vesk::hub {

using links::Bytes;
using links::ProtocolFailure;
using links::RequestKind;
using shell::TaskToken;

namespace {

constexpr std::uint8_t firmwareObjectType = 2;
constexpr std::size_t signatureBytes = 64;  // Ed25519
constexpr std::uint32_t wirelessUpdates = 0x80;
constexpr auto checkEvery = std::chrono::seconds(3);
// With a check every 3 s, 45 s allows about 15 looks at the ports, and the 90 s below about 30 at
// the network.
constexpr auto usbReturn = std::chrono::seconds(45);
constexpr auto wirelessReturn = std::chrono::seconds(90);

// Kept apart from the bare reader id, under which adopt looks for a running task before it reads a
// transfer back.
QString firmwareKey(const QString& reader) { return QStringLiteral("firmware-") + reader; }

QCoro::Task<void> nothingForFirmware() { co_return; }

}  // namespace

ReaderHub::FirmwareUpdate ReaderHub::firmwareSending(double fraction) {
  return {FirmwareUpdate::Kind::sending, fraction, {}, {}, {}};
}
ReaderHub::FirmwareUpdate ReaderHub::firmwareRestarting(QString expect, QDateTime since) {
  return {FirmwareUpdate::Kind::restarting, 0, std::move(expect), std::move(since), {}};
}
ReaderHub::FirmwareUpdate ReaderHub::firmwareFinished(QString text) {
  return {FirmwareUpdate::Kind::finished, 0, {}, {}, std::move(text)};
}
ReaderHub::FirmwareUpdate ReaderHub::firmwareFailed(QString text) {
  return {FirmwareUpdate::Kind::failed, 0, {}, {}, std::move(text)};
}

bool ReaderHub::canUpdateFirmware(const QString& reader) const {
  const Connection* c = connection(reader);
  if (!c) return false;
  if (c->transport.kind == Transport::Kind::usb) return true;
  return c->caps.hasFeature(wirelessUpdates);
}

void ReaderHub::updateFirmware(const QString& reader) {
  auto it = connections_.find(reader);
  // One job per connection: a busy one turns the update down and firmware_ stays as it was.
  if (it == connections_.end() || it->second.busy || !canUpdateFirmware(reader)) return;
  const library::DeviceProfile* profile = library::DeviceProfile::profile(it->second.caps.profileNum);
  if (!profile || !env_.firmwareBundle) return;
  const std::optional<firmware::FirmwareBundle> bundle = env_.firmwareBundle();
  if (!bundle) return;
  const firmware::FirmwareBundle::Image* image = bundle->image(*profile);
  if (!image) return;
  Bytes bytes, signature;
  try {
    bytes = bundle->appImage(*image);
    // Read as the bundle's own check reads it: an image never goes out without its signature.
    const std::optional<Bytes> decoded = fromHex(image->signature);
    // 64 bytes are 128 hex digits; anything else is handled like a failed image check, before the
    // connection is marked busy.
    if (!decoded || decoded->size() != signatureBytes) throw std::runtime_error("no signature");
    signature = *decoded;
  } catch (...) {
    setFirmware(reader,
                firmwareFailed(QStringLiteral("The firmware in this copy of vesk failed its check; nothing was sent.")));
    return;
  }
  // Marked first, since the coroutine runs at once up to its first wait.
  setBusy(reader, true);
  setFirmware(reader, firmwareSending(0));
  Running running{TaskToken(), std::make_shared<std::atomic<bool>>(false)};
  tasks_.insert(firmwareKey(reader), running);
  // The connection is copied in, so its link stays alive if the map entry is removed meanwhile.
  [[maybe_unused]] auto task = runFirmwareUpdate(reader, it->second, std::move(bytes), std::move(signature),
                                                 QString::fromStdString(image->version), running.token);
}

QCoro::Task<> ReaderHub::runFirmwareUpdate(QString reader, Connection connection, Bytes bytes, Bytes signature,
                                           QString version, TaskToken token) {
  QPointer<ReaderHub> self(this);
  const std::shared_ptr<Live> live = connection.live;
  links::ReaderSession& session = *live->session;
  std::exception_ptr error;
  try {
    auto hello = session.hello();
    co_await std::move(hello);

    const Sha256Digest digest = sha256(bytes);
    const Bytes id(digest.begin(), digest.end());
    const auto size = static_cast<std::uint32_t>(bytes.size());
    // The request comes to 105 bytes: 32 of SHA-256 as the object's id, 4 of size in little-endian
    // order, 1 of type, 64 of signature and the 4 letters of vesk.
    Bytes begin = id;
    links::appendLE32(begin, size);
    begin.push_back(firmwareObjectType);
    begin.insert(begin.end(), signature.begin(), signature.end());
    for (const char c : std::string_view("vesk")) begin.push_back(std::uint8_t(c));
    auto beginning = session.request(RequestKind::beginObject, std::move(begin), 2);
    const Bytes resume = co_await std::move(beginning);
    // The reply is one little-endian offset: 00 10 00 00 means 4096. An offset past the end of the
    // image is refused; one equal to its size is accepted.
    if (resume.size() != 4 || loadLE32(resume.data()) > size)
      throw ProtocolFailure::malformed("The reader returned an invalid firmware resume point.", 4);

    links::ReaderSession::Progress progress = [self, reader](std::uint32_t sent, std::uint32_t all) {
      // The divisor is at least 1, so a total of 0 gives a fraction of 0 and no division by zero.
      if (self)
        self->setFirmware(reader, firmwareSending(double(sent) / double(std::max<std::uint32_t>(all, 1))));
      return nothingForFirmware();
    };
    auto sending = session.sendChunks(id, bytes, loadLE32(resume.data()), progress);
    co_await std::move(sending);

    auto verifying = session.request(RequestKind::verifyObject, id, 2);
    const Bytes verified = co_await std::move(verifying);
    // The switch is asked for only after this exact one-byte answer; another reply ends as a
    // failed update.
    if (verified != Bytes{1}) throw ProtocolFailure::malformed("The reader did not verify the firmware.", 4);
  } catch (...) {
    // Kept for later because co_await is not allowed inside a handler, and the cleanup below has
    // to wait for the session.
    error = std::current_exception();
  }
  if (!self) co_return;

  if (error) {
    QString description;
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      description = QString::fromUtf8(e.what());
    } catch (...) {
    }
    // The reader hears the end first; then its connection is free again.
    setFirmware(reader, firmwareFailed(withReason(QStringLiteral("The update stopped before the reader switched to it: "),
                                                              description, QStringLiteral(". The reader keeps its current vesk."))));
    try {
      auto finishing = session.finish();
      co_await std::move(finishing);
    } catch (...) {
    }
    if (!self) co_return;
    // If a newer link of the same reader has taken over, its busy state is left alone.
    if (isLinkOf(reader, live)) setBusy(reader, false);
    changed();
    co_return;
  }

  setFirmware(reader, firmwareRestarting(version, env_.now()));
  // Set before the switch is asked for, so that an adoption after the restart finds the version to
  // compare with.
  expecting_.insert(reader, version);
  try {
    auto switching = session.request(RequestKind::switchFirmware, {}, 2);
    co_await std::move(switching);
  } catch (...) {
    // It restarts: a lost reply is expected.
  }
  if (!self) co_return;
  live->link->close();
  if (isLinkOf(reader, live)) removeConnection(reader);
  if (connection.transport.kind == Transport::Kind::wireless) {
    auto waiting = awaitWirelessReturn(reader, connection.transport.deviceID, token);
    co_await std::move(waiting);
  } else {
    auto waiting = awaitUSBReturn(reader, connection.transport.port.id, token);
    co_await std::move(waiting);
  }
  if (!self) co_return;
  changed();
}

// adopt moves the state on when the reader returns, and that is what ends the waits below early.
bool ReaderHub::stillRestarting(const QString& reader) const {
  auto it = firmware_.constFind(reader);
  return it != firmware_.constEnd() && it->kind == FirmwareUpdate::Kind::restarting;
}

QCoro::Task<> ReaderHub::awaitUSBReturn(QString reader, quint64 registryID, TaskToken token) {
  QPointer<ReaderHub> self(this);
  const std::shared_ptr<Clock> clock = env_.clock;
  ejected_.remove(registryID);
  restarting_.insert(registryID);
  // Measured on the monotonic clock, so setting the computer's time neither shortens nor stretches
  // the wait.
  const auto deadline = clock->monotonic() + usbReturn;
  while (clock->monotonic() < deadline && stillRestarting(reader)) {
    auto sleeping = shell::pause(clock, checkEvery, token);
    const bool slept = co_await std::move(sleeping);
    // A pause that reports false ends the wait without a verdict.
    if (!self || !slept) co_return;
    for (const links::ReaderPort& port : serialPorts())
      if (port.id == registryID) portArrived(port);
  }
  restarting_.remove(registryID);
  // expecting_ still holds the version, so a reader that returns after this can turn the failure
  // into a success in adopt.
  if (stillRestarting(reader))
    setFirmware(reader, firmwareFailed(QStringLiteral(
                            "The reader hasn’t come back after its restart. If its screen is blank, press Power; it is "
                            "connected again here when it is back. An update that doesn’t start goes back to the "
                            "firmware it had.")));
}

QCoro::Task<> ReaderHub::awaitWirelessReturn(QString reader, QString deviceID, TaskToken token) {
  QPointer<ReaderHub> self(this);
  const std::shared_ptr<Clock> clock = env_.clock;
  ejectedWireless_.remove(deviceID);
  const auto deadline = clock->monotonic() + wirelessReturn;
  while (clock->monotonic() < deadline && stillRestarting(reader)) {
    auto sleeping = shell::pause(clock, checkEvery, token);
    const bool slept = co_await std::move(sleeping);
    if (!self || !slept) co_return;
    // Cleared before each refresh, so that failures recorded while the reader restarts don't carry
    // over to the next try.
    wirelessFailures_.remove(deviceID);
    refreshWireless();
  }
  if (stillRestarting(reader))
    setFirmware(reader, firmwareFailed(QStringLiteral(
                            "The reader hasn’t come back on the network after its restart. If its screen is blank, "
                            "press Power; if it shows its page, open Wireless sync. It is connected again here when it "
                            "is back. An update that doesn’t start goes back to the firmware it had.")));
}

}  // namespace vesk::hub
