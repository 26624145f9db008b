#pragma once

#include "vesk/library/enumerations.h"
#include "vesk/core/reader_capabilities.h"
#include "vesk/links/key_store.h"
#include "vesk/links/reader_browser.h"
#include "vesk/links/wireless_channel.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vesk::shell {

class AppEnvironment;

// What the model asks of the reader hub: the live readers, their sync state, and scheduling,
// starting and stopping syncs. Lives on the main thread; nothing here reports a failure.
class ReaderHubInterface {
 public:
  // The live sync state of one reader; the default value is the empty one.
  struct Sync {
    library::SyncPhase phase = library::SyncPhase::idle;
    int stage = 0;  // 1 to 5 while running; a sync can be stopped up to stage 3
    int percent = 0;
    QString title;
    QString summary;
    std::optional<QDateTime> finishedAt;
    std::optional<QString> message;
    std::vector<QString> log, notFitting, waiting, problems;
    std::optional<QString> speed;
    std::vector<QString> timing;
    bool switched = false;  // a stopped run had already switched the reader's library
    bool operator==(const Sync&) const = default;
  };

  virtual ~ReaderHubInterface() = default;

  // Set by the model before start().
  std::function<void()> onChange;
  std::function<void(const QString& old, const QString& kept)> onMerged;
  std::function<void(const QString& reader)> onSynced;

  virtual void start() = 0;
  // Readers with a live connection, and readers known by a mounted card.
  virtual QSet<QString> connectionIds() const = 0;
  virtual QSet<QString> cardIds() const = 0;
  // What a live connection reported; none without one.
  virtual std::optional<ReaderCapabilities> capabilities(const QString& reader) const = 0;
  virtual bool isReachable(const QString& reader) const = 0;
  // Syncs each reachable, not stopped reader after `delay`; `force` replaces a sync already
  // scheduled, else it stays.
  virtual void syncSoon(const QSet<QString>& readers, std::chrono::milliseconds delay, bool force) = 0;
  virtual void sync(const QString& reader) = 0;
  virtual QSet<QString> stopped() const = 0;
  virtual void stop(const QString& reader) = 0;
  // Lets scheduled syncs reach a reader the user stopped.
  virtual void unstop(const QString& reader) = 0;
  virtual void eject(const QString& reader) = 0;
  virtual Sync syncState(const QString& reader) const = 0;

  // "2 added · 1 removed": the counts above zero.
  static QString countsSummary(int added, int updated, int removed);

  // Hardware seen but not usable yet: the sidebar's prompts.
  // A USB serial device that didn't answer as a reader running vesk; `why` is the hub's sentence.
  struct Unknown {
    QString path;
    QString serial;
    quint64 registryID = 0;
    int product = 0;
    QString why;
    bool operator==(const Unknown&) const = default;
  };
  // A mounted card holding a reader's library that no recorded reader owns.
  struct UnknownCard {
    QString root;  // the mounted volume's path
    QString name;  // the volume's name
    bool operator==(const UnknownCard&) const = default;
  };
  virtual std::vector<Unknown> unknown() const { return {}; }
  virtual std::vector<UnknownCard> unknownCards() const { return {}; }
  // Both take the device's entry out at once; retry then connects to the port anew.
  virtual void retryPort(quint64 registryID) { Q_UNUSED(registryID); }
  virtual void ignoreUntilUnplugged(quint64 registryID) { Q_UNUSED(registryID); }
  // Takes the card as that reader's and syncs it.
  virtual void assignCard(const QString& root, const QString& reader) {
    Q_UNUSED(root);
    Q_UNUSED(reader);
  }
  // Unmounts and ejects the card's volume; `done` gets the failure's reason, or none.
  virtual void unmountAndEject(const QString& root, std::function<void(std::optional<QString> failure)> done) {
    Q_UNUSED(root);
    if (done) done(std::nullopt);
  }
  // --- How a reader is reached ---
  // No live connection, but a recognised card of the reader is mounted.
  virtual bool hasCardOnly(const QString& reader) const {
    return !connectionIds().contains(reader) && cardIds().contains(reader);
  }
  virtual bool isConnectedOverUSB(const QString& reader) const {
    Q_UNUSED(reader);
    return false;
  }
  // A live connection that isn't USB: Wi-Fi.
  virtual bool isConnectedWirelessly(const QString& reader) const {
    Q_UNUSED(reader);
    return false;
  }
  // A short notice per reader id, shown on the reader's page.
  virtual QHash<QString, QString> notices() const { return {}; }

  // --- Firmware updates over the session ---
  struct FirmwareUpdate {
    enum class Kind { sending, restarting, finished, failed };
    Kind kind = Kind::sending;
    double fraction = 0;  // sending
    QString expect;       // restarting: the version the reader should come back with
    QDateTime since;      // restarting
    QString text;         // finished, failed: the sentence shown
    bool operator==(const FirmwareUpdate&) const = default;
  };
  // An entry per reader from the start of an update until the hub drops it.
  virtual QHash<QString, FirmwareUpdate> firmware() const { return {}; }
  virtual bool canUpdateFirmware(const QString& reader) const {
    Q_UNUSED(reader);
    return false;
  }
  virtual void updateFirmware(const QString& reader) { Q_UNUSED(reader); }

  // --- Wireless sync ---
  // The failures of setting Wireless sync up; what() is the sentence shown.
  class SetupError : public std::exception {
   public:
    enum class Kind { network, notUSB, busy, noWifi, declined, timedOut };
    explicit SetupError(Kind kind, links::WifiJoinState state = links::WifiJoinState::failed)
        : kind(kind), state(state) {}
    const char* what() const noexcept override;
    bool operator==(const SetupError& other) const {
      return kind == other.kind && (kind != Kind::network || state == other.state);
    }
    Kind kind;
    links::WifiJoinState state;  // network: how the join ended
  };

  // Read from the catalog at every call: a key is stored and the reader isn't removed.
  virtual bool isPaired(const QString& reader) const {
    Q_UNUSED(reader);
    return false;
  }
  // Why this computer can't look for readers on the network; none while browsing works.
  virtual std::optional<links::ReaderBrowser::Problem> wirelessProblem() const { return std::nullopt; }
  // Where this computer's Wireless sync key is kept; none without one.
  virtual links::KeyStore* keyStore() const { return nullptr; }
  // Drops this computer's side of the pairing; nothing is sent to the reader.
  virtual void forgetWireless(const QString& reader) { Q_UNUSED(reader); }
  // The three set-up requests need the reader on USB and not busy; they throw SetupError,
  // the session's ProtocolFailure or the key store's failure. Without Wi-Fi set-up: notUSB.
  virtual QCoro::Task<std::vector<links::WifiNetwork>> scanNetworks(QString reader);
  virtual QCoro::Task<links::WirelessInfo> wirelessInfo(QString reader, links::Key32 publicKey);
  // Joins `ssid` (none keeps the reader's network) and pairs; `progress` gets the sentences
  // to show while it runs.
  virtual QCoro::Task<void> setUpWireless(QString reader, std::optional<std::string> ssid, std::string password,
                                          std::function<void(const QString&)> progress);
};

// Makes the hub of an open library; the model calls it at each start outside a test host.
using ReaderHubFactory = std::function<std::shared_ptr<ReaderHubInterface>(const std::shared_ptr<AppEnvironment>&)>;

}  // namespace vesk::shell
