/*
 * Takes a USB port from its arrival to a connected reader, or to an entry in the list of unknown
 * ports with a text saying why. An arrival is filtered, marked as connecting, left to settle,
 * opened, greeted and then adopted. These steps run as a coroutine that can outlive the hub, so it
 * holds a QPointer and tests it after each wait before touching a member. Unplugging, retrying and
 * ignoring a port change the same sets that the arrival filter reads.
 */
#include "vesk/hub/reader_hub.h"

#include "vesk/links/protocol_failure.h"
#include "vesk/links/serial_link.h"

#include <QPointer>

#include <algorithm>

namespace vesk::hub {

using links::ProtocolFailure;
using links::ReaderPort;
using shell::TaskToken;

const QString ReaderHub::portBusyText = QStringLiteral(
    "Another program is using this reader. Quit it, then unplug the reader and plug it in again.");
const QString ReaderHub::portFailedText = QStringLiteral("The reader’s port couldn’t be opened.");
const QString ReaderHub::asleepText = QStringLiteral(
    "This reader isn’t running vesk, or it is asleep. Wake it; to put vesk on it, use Install vesk.");
// A prefix: connectPort appends the text of the error to it.
const QString ReaderHub::notAsVeskText = QStringLiteral("The reader answered, but not as vesk does: ");
const QString ReaderHub::wentAwayText =
    QStringLiteral("The reader went away: it restarted, went to sleep, or its cable moved.");

namespace {

// One key serves both the port's entry in `flows_` and its log, so id 7 is "port-7" in each.
QString portLogKey(quint64 id) { return QStringLiteral("port-") + QString::number(id); }

QString describe(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("an unknown error");
  }
}

bool isSilent(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const ProtocolFailure& failure) {
    return failure.kind == ProtocolFailure::Kind::silent;
  } catch (...) {
    return false;
  }
}

}  // namespace

// Removals go first: a port in both lists must lose its old connection before portArrived looks,
// or the arrival would be taken for one already connected. The hub is tested before each call
// because handling a port may end in its destruction.
void ReaderHub::portsChanged(const std::vector<ReaderPort>& added, const std::vector<ReaderPort>& removed) {
  QPointer<ReaderHub> self(this);
  for (const ReaderPort& port : removed)
    if (self) portGone(port.id);
  for (const ReaderPort& port : added)
    if (self) portArrived(port);
}

void ReaderHub::portArrived(const ReaderPort& port) {
  if (paused_ || ejected_.contains(port.id) || connecting_.contains(port.id)) return;
  std::optional<QString> mac;
  // The serial is read as a MAC only for this product id. The MAC then shows whether the same
  // reader is already connected wirelessly, in which case the cable opens no second connection.
  if (port.productID == ReaderPort::product)
    if (auto m = ReaderPort::macAddress(port.serial)) mac = QString::fromStdString(*m);
  for (const auto& [id, c] : connections_) {
    if (c.transport.kind == Transport::Kind::usb && c.transport.port.id == port.id) return;
    if (mac && c.transport.kind == Transport::Kind::wireless && c.transport.mac == mac) return;
  }
  // Marked before the flow starts, so a repeated arrival of this port is turned away while the
  // first is under way.
  setConnecting(port.id, true);
  [[maybe_unused]] auto task = connectPort(port);
}

// The port is taken by value because the coroutine runs on after the caller's reference may have
// ended.
QCoro::Task<> ReaderHub::connectPort(ReaderPort port) {
  QPointer<ReaderHub> self(this);
  const QString flow = portLogKey(port.id);
  TaskToken token;
  flows_.insert(flow, token);
  {
    auto settle = shell::pause(env_.clock, settleWait, token);
    co_await std::move(settle);
  }
  if (!self) co_return;
  flows_.remove(flow);
  removeUnknown(port.id);

  std::unique_ptr<links::ReaderLink> link;
  std::optional<QString> openFailure;
  try {
    link = platform_.open(port);
    if (!link) openFailure = portFailedText;
  } catch (const links::SerialLink::OpenError& error) {
    openFailure = error.kind == links::SerialLink::OpenError::Kind::busy ? portBusyText : portFailedText;
  } catch (...) {
    openFailure = portFailedText;
  }
  if (openFailure) {
    // A port pulled out in the meantime gets no entry, as no later unplugging would clear it.
    if (portPresent(port.id)) {
      unknown_.push_back({port, *openFailure});
      emit unknownChanged();
    }
    connectEnded(port.id);
    co_return;
  }
  const std::shared_ptr<Live> live = track(std::move(link), helloTimeout);

  // The error is kept rather than handled in the catch, so a failed hello and a failed adoption
  // share the ending below.
  std::exception_ptr error;
  ReaderCapabilities caps;
  try {
    auto hello = awaitHello(live);
    caps = co_await std::move(hello);
  } catch (...) {
    error = std::current_exception();
  }
  if (!self) co_return;
  if (!error) {
    if (paused_) {
      // The install flow has the port.
      live->link->close();
      connectEnded(port.id);
      co_return;
    }
    try {
      auto adoption = adopt(live, caps, Transport::usb(port));
      co_await std::move(adoption);
    } catch (...) {
      error = std::current_exception();
    }
    if (!self) co_return;
    if (!error) {
      removeUnknown(port.id);
      connectEnded(port.id);
      co_return;
    }
  }

  live->link->close();
  // A port unplugged meanwhile leaves nothing behind: its next plug is a new arrival.
  if (restarting_.contains(port.id) || !portPresent(port.id)) {
    connectEnded(port.id);
    co_return;
  }
  unknown_.push_back({port, isSilent(error) ? asleepText : notAsVeskText + describe(error)});
  emit unknownChanged();
  std::vector<QString> lines;
  // What the reader printed to its console is kept as the port's log, which retryPort clears
  // before the next attempt.
  for (const std::string& line : live->session->decoder().consoleLines()) lines.push_back(QString::fromStdString(line));
  if (!lines.empty()) setLog(portLogKey(port.id), std::move(lines));
  connectEnded(port.id);
}

QCoro::Task<ReaderCapabilities> ReaderHub::awaitHello(std::shared_ptr<Live> live) {
  QPointer<ReaderHub> self(this);
  // The clock is held here by its own pointer, since the hub may be gone when the hello returns.
  const std::shared_ptr<Clock> clock = env_.clock;
  const auto deadline = clock->monotonic() + helloWindow;
  for (;;) {
    std::exception_ptr error;
    try {
      auto hello = live->session->hello();
      ReaderCapabilities caps = co_await std::move(hello);
      co_return caps;
    } catch (...) {
      error = std::current_exception();
    }
    // A sleeping reader that wakes within the window is still connected.
    const bool again = isSilent(error) && clock->monotonic() <= deadline && self && !self->paused_ &&
                       !live->link->isClosed();
    if (!again) std::rethrow_exception(error);
  }
}

bool ReaderHub::portPresent(quint64 id) const {
  // With no port watcher to ask, a port counts as present.
  if (!platform_.ports) return true;
  const std::vector<ReaderPort> now = platform_.ports->ports();
  return std::any_of(now.begin(), now.end(), [id](const ReaderPort& p) { return p.id == id; });
}

// Each path of connectPort that ends with the hub alive must come through here, or the port stays
// marked as connecting and portArrived refuses it.
void ReaderHub::connectEnded(quint64 id) {
  setConnecting(id, false);
  changed();
}

void ReaderHub::portGone(quint64 id) {
  // Unplugging ends the effect of ignoreUntilUnplugged, so the next plug is treated as new.
  ejected_.remove(id);
  removeUnknown(id);
  QString reader;
  for (const auto& [rid, c] : connections_)
    if (c.transport.kind == Transport::Kind::usb && c.transport.port.id == id) reader = rid;
  // A port without a connection is finished here; a flow still connecting it finds out through
  // portPresent.
  if (reader.isEmpty()) return;
  // Read before removeConnection takes the entry away. Only a reader that was busy gets the
  // notice; an idle one leaves without a message.
  const bool busy = connections_.at(reader).busy;
  connections_.at(reader).live->link->close();
  removeConnection(reader);
  touch(reader);
  if (busy) setNotice(reader, wentAwayText);
  changed();
}

void ReaderHub::retryPort(quint64 id) {
  auto found = std::find_if(unknown_.begin(), unknown_.end(), [id](const UnknownPort& u) { return u.port.id == id; });
  if (found == unknown_.end()) return;
  // Copied because removeUnknown erases the entry that `found` points to.
  const ReaderPort port = found->port;
  removeUnknown(id);
  setLog(portLogKey(id), std::nullopt);
  changed();
  portArrived(port);
}

void ReaderHub::ignoreUntilUnplugged(quint64 id) {
  removeUnknown(id);
  ejected_.insert(id);
  changed();
}

}  // namespace vesk::hub
