/*
 * Holds the hub's shared wording and its default answers to wireless set-up. One function joins
 * sync counts into a summary and another turns a set-up failure into a sentence. The three set-up
 * requests fail with notUSB unless a hub overrides them.
 */
#include "vesk/shell/reader_hub_interface.h"

#include <QStringList>

namespace vesk::shell {

// Counts of zero or less are left out, so 0, 3, 0 gives "3 updated" and three zeros give an empty
// string.
QString ReaderHubInterface::countsSummary(int added, int updated, int removed) {
  QStringList parts;
  if (added > 0) parts << QString::number(added) + QStringLiteral(" added");
  if (updated > 0) parts << QString::number(updated) + QStringLiteral(" updated");
  if (removed > 0) parts << QString::number(removed) + QStringLiteral(" removed");
  return parts.join(QStringLiteral(" · "));
}

// Returns string literals, so the pointer outlives the error and nothing is allocated in a
// noexcept function. The join state matters for the network kind alone.
const char* ReaderHubInterface::SetupError::what() const noexcept {
  switch (kind) {
    case Kind::network:
      if (state == links::WifiJoinState::wrongPassword) return "The network refused the password.";
      if (state == links::WifiJoinState::notFound)
        return "The reader couldn’t find that network. It joins 2.4 GHz networks only.";
      return "The reader couldn’t join that network.";
    case Kind::notUSB: return "Connect the reader to this computer with its cable to set up Wireless sync.";
    case Kind::busy: return "The reader is busy syncing. Try again when it’s done.";
    case Kind::noWifi: return "This reader’s vesk has no Wireless sync. Update vesk on it first.";
    case Kind::declined: return "Pairing was declined on the reader.";
    case Kind::timedOut: return "Pairing wasn’t confirmed on the reader in time.";
  }
  return "";
}

QCoro::Task<std::vector<links::WifiNetwork>> ReaderHubInterface::scanNetworks(QString reader) {
  Q_UNUSED(reader);
  // The co_return below is not reached, but it makes this a coroutine. The error is therefore kept
  // in the task and thrown where the caller awaits it, not at the call.
  throw SetupError(SetupError::Kind::notUSB);
  co_return {};
}

QCoro::Task<links::WirelessInfo> ReaderHubInterface::wirelessInfo(QString reader, links::Key32 publicKey) {
  Q_UNUSED(reader);
  Q_UNUSED(publicKey);
  throw SetupError(SetupError::Kind::notUSB);
  co_return {};
}

QCoro::Task<void> ReaderHubInterface::setUpWireless(QString reader, std::optional<std::string> ssid,
                                                    std::string password,
                                                    std::function<void(const QString&)> progress) {
  Q_UNUSED(reader);
  Q_UNUSED(ssid);
  Q_UNUSED(password);
  Q_UNUSED(progress);
  throw SetupError(SetupError::Kind::notUSB);
  co_return;
}

}  // namespace vesk::shell
