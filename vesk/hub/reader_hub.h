#pragma once

#include "vesk/firmware/install_hub.h"
#include "vesk/hub/hub_environment.h"
#include "vesk/hub/hub_platform.h"
#include "vesk/links/reader_session.h"
#include "vesk/links/session_timing.h"
#include "vesk/shell/model_tasks.h"
#include "vesk/shell/reader_hub_interface.h"
#include "vesk/library/library_snapshot.h"
#include "vesk/sync/card_catalog.h"
#include "vesk/sync/reader_store.h"
#include "vesk/sync/reader_sync_runner.h"
#include "vesk/sync/transfer_runner.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vesk::hub {

// Every live reader of the open library: readers on USB ports, paired readers over Wi-Fi and
// readers' memory cards, each with its sync state, one notice and a log. Lives on the main
// thread and runs its flows there; they await the sessions and links, whose work runs on the
// links' own threads. Destroying the hub ends its flows and closes every link it opened.
// It lends its USB ports to the firmware install (`InstallHub`).
class ReaderHub : public QObject, public shell::ReaderHubInterface, public firmware::InstallHub {
  Q_OBJECT

 public:
  using Sync = shell::ReaderHubInterface::Sync;

  // A link and the session on it, shared by every flow that uses them: a flow keeps them
  // alive until it ends, whatever the hub has let go of meanwhile.
  struct Live {
    std::shared_ptr<Clock> clock;  // the session's: outlives it
    std::unique_ptr<links::ReaderLink> link;
    std::unique_ptr<links::ReaderSession> session;
  };

  struct Transport {
    enum class Kind { usb, wireless };
    Kind kind = Kind::usb;
    links::ReaderPort port;        // usb
    QString deviceID;              // wireless
    std::optional<QString> mac;    // wireless: when known
    static Transport usb(links::ReaderPort port) { return {Kind::usb, std::move(port), {}, {}}; }
    static Transport wireless(QString deviceID, std::optional<QString> mac) {
      return {Kind::wireless, {}, std::move(deviceID), std::move(mac)};
    }
  };

  struct Connection {
    Transport transport;
    std::shared_ptr<Live> live;
    ReaderCapabilities caps;
    bool busy = false;
  };

  struct Card {
    QString root;
    QString name;
    bool busy = false;
    bool operator==(const Card&) const = default;
  };

  struct UnknownPort {
    links::ReaderPort port;
    QString why;
    bool operator==(const UnknownPort&) const = default;
  };

  using FirmwareUpdate = shell::ReaderHubInterface::FirmwareUpdate;
  static FirmwareUpdate firmwareSending(double fraction);
  static FirmwareUpdate firmwareRestarting(QString expect, QDateTime since);
  static FirmwareUpdate firmwareFinished(QString text);
  static FirmwareUpdate firmwareFailed(QString text);

  // Texts of the USB path.
  static const QString portBusyText, portFailedText, asleepText, notAsVeskText, wentAwayText;
  static const QString cardRemovedText;

  ReaderHub(HubEnvironment environment, HubPlatform platform, QObject* parent = nullptr);
  ~ReaderHub() override;

  // The application's hubs: over the computer's ports, volumes and keyring.
  static shell::ReaderHubFactory systemFactory();
  // Where this computer's Wi-Fi identity is kept in the keyring.
  static constexpr const char* applicationIdentifier = "vesk";

  // --- observed state ---
  const std::map<QString, Connection>& connections() const { return connections_; }
  QHash<QString, FirmwareUpdate> firmware() const override { return firmware_; }
  const QSet<quint64>& connecting() const { return connecting_; }
  const std::vector<UnknownPort>& unknownPorts() const { return unknown_; }
  const QMap<QString, Sync>& syncs() const { return syncs_; }
  const QMap<QString, Card>& cards() const { return cards_; }
  const std::vector<UnknownCard>& unknownCardList() const { return unknownCards_; }
  QHash<QString, QString> notices() const override { return notices_; }
  const QMap<QString, std::vector<QString>>& logs() const { return logs_; }
  bool paused() const { return paused_; }
  std::optional<links::ReaderBrowser::Problem> wirelessProblem() const override { return wirelessProblem_; }
  const QSet<QString>& connectingWireless() const { return connectingWireless_; }
  struct WirelessFailure {
    qint64 count = 0;
    Clock::Duration retryAt{0};  // a boot-clock instant: a suspend counts as time waited
  };
  const QHash<QString, WirelessFailure>& wirelessFailures() const { return wirelessFailures_; }

  // --- the model's interface ---
  void start() override;
  QSet<QString> connectionIds() const override;
  QSet<QString> cardIds() const override;
  std::optional<ReaderCapabilities> capabilities(const QString& reader) const override;
  bool isReachable(const QString& reader) const override;
  void syncSoon(const QSet<QString>& readers, std::chrono::milliseconds delay, bool force) override;
  void sync(const QString& reader) override;
  QSet<QString> stopped() const override { return stopped_; }
  void stop(const QString& reader) override;
  void unstop(const QString& reader) override { stopped_.remove(reader); }
  void eject(const QString& reader) override;
  Sync syncState(const QString& reader) const override;
  std::vector<Unknown> unknown() const override;
  std::vector<UnknownCard> unknownCards() const override { return unknownCards_; }
  void retryPort(quint64 registryID) override;
  void ignoreUntilUnplugged(quint64 registryID) override;
  void assignCard(const QString& root, const QString& reader) override;
  void unmountAndEject(const QString& root, std::function<void(std::optional<QString>)> done) override;

  // --- queries ---
  const Connection* connection(const QString& reader) const;
  bool hasCardOnly(const QString& reader) const override;
  bool isConnectedWirelessly(const QString& reader) const override;
  bool isConnectedOverUSB(const QString& reader) const override;
  std::vector<links::ReaderPort> serialPorts() const override;
  std::optional<QString> connectedReader(const QString& serial) const override;

  // Stands aside for the install flow, which needs the USB ports to itself.
  void pause() override;
  void resume() override;

  // --- device events ---
  void portsChanged(const std::vector<links::ReaderPort>& added, const std::vector<links::ReaderPort>& removed);
  void portArrived(const links::ReaderPort& port);
  void portGone(quint64 registryID);
  void watcherTick();
  void volumeMounted(const QString& root);
  void volumeUnmounted(const QString& root);

  // --- cards ---
  // The reader whose card is mounted at `root`: remembered by the volume's UUID, else the one
  // reader whose last catalog the card's equals.
  std::optional<QString> readerForCard(const QString& root);
  static bool cardMatches(const ReaderRecord& reader, const library::LibrarySnapshot& snapshot,
                          const sync::CardCatalog& catalog);
  void rememberCard(const QString& root, const QString& reader);
  void addCard(const QString& reader, const QString& root, const QString& name);
  void ejectFailed(const QString& root, const QString& error);
  void syncCard(const QString& reader);
  // The capabilities of a live connection, or those of a card-only reader.
  std::optional<ReaderCapabilities> knownCapabilities(const QString& reader) const;

  // --- Wi-Fi ---
  void refreshWireless();
  // The paired reader an announcement stands for, when it is to be tried now.
  std::optional<ReaderRecord> wirelessCandidate(const links::ReaderBrowser::Found& found,
                                                const std::vector<ReaderRecord>& paired) const;
  void noteWirelessFailure(const QString& deviceID);
  void leaveWireless(const QString& reader);

  // --- firmware over the session ---
  bool canUpdateFirmware(const QString& reader) const override;
  void updateFirmware(const QString& reader) override;

  // --- Wi-Fi set-up over USB ---
  QCoro::Task<std::vector<links::WifiNetwork>> scanNetworks(QString reader) override;
  QCoro::Task<links::WirelessInfo> wirelessInfo(QString reader, links::Key32 publicKey) override;
  QCoro::Task<void> setUpWireless(QString reader, std::optional<std::string> ssid, std::string password,
                                  std::function<void(const QString&)> progress) override;
  void forgetWireless(const QString& reader) override;
  bool isPaired(const QString& reader) const override;
  links::KeyStore* keyStore() const override { return platform_.keys.get(); }
  static constexpr auto pairingWindow = std::chrono::seconds(90);

  // --- one reader's sync ---
  void setProgress(const QString& reader, const std::optional<sync::TransferRunner::Step>& step);
  void log(const QString& line, const QString& reader);

  // --- result texts ---
  static QString endLine(const Sync& sync);
  static std::optional<QString> speedText(const sync::ReaderSyncRunner::Outcome& outcome);
  static std::vector<QString> timingLines(const std::optional<links::SessionTiming>& timing);
  // `start` + the error's description + `end`, the description's own full stop dropped.
  static QString withReason(const QString& start, const QString& description, const QString& end);
  // "Its clock was 12 s fast; set from this computer.", or none under 5 s.
  static std::optional<QString> clockNote(const QDateTime& now, std::optional<std::uint32_t> readerClock);

  static constexpr auto settleWait = std::chrono::milliseconds(300);
  static constexpr auto helloTimeout = std::chrono::seconds(8);
  static constexpr auto adoptedTimeout = std::chrono::seconds(20);
  static constexpr auto helloWindow = std::chrono::seconds(60);
  static constexpr auto watcherPeriod = std::chrono::seconds(2);
  static constexpr auto copiesWait = std::chrono::seconds(120);
  static constexpr int logLines = 30;

 signals:
  void connectionsChanged();
  void firmwareChanged();
  void connectingChanged();
  void unknownChanged();
  void syncsChanged();
  void cardsChanged();
  void unknownCardsChanged();
  void noticesChanged();
  void logsChanged();
  void pausedChanged();
  void wirelessProblemChanged();

 private:
  struct Running {
    shell::TaskToken token;
    std::shared_ptr<std::atomic<bool>> cancel;
  };

  // Setters of the observed members: an equal value signals nothing.
  void setConnection(const QString& reader, Connection connection);
  void removeConnection(const QString& reader);
  void setBusy(const QString& reader, bool busy);
  void setFirmware(const QString& reader, std::optional<FirmwareUpdate> update);
  void setConnecting(quint64 id, bool on);
  void setUnknown(std::vector<UnknownPort> list);
  void removeUnknown(quint64 id);
  void setSync(const QString& reader, const Sync& sync);
  void removeSync(const QString& reader);
  void setNotice(const QString& reader, std::optional<QString> text);
  void setLog(const QString& key, std::optional<std::vector<QString>> lines);
  void setPaused(bool paused);
  void changed() const;
  // Shows the reader syncing from the first step and keeps the run to be canceled.
  Running startRun(const QString& reader);
  // A finished run's counts, lists and note, as a USB or card sync ends.
  void showDone(Sync& sync, const sync::ReaderSyncRunner::Outcome& outcome) const;

  // Keeps a link to be closed when the hub goes.
  std::shared_ptr<Live> track(std::unique_ptr<links::ReaderLink> link, std::chrono::nanoseconds timeout);
  // Whether `live` is still the link of the reader's connection.
  bool isLinkOf(const QString& reader, const std::shared_ptr<Live>& live) const;
  void touch(const QString& reader);
  void cancelPending(const QString& reader);

  QCoro::Task<> connectPort(links::ReaderPort port);
  QCoro::Task<ReaderCapabilities> awaitHello(std::shared_ptr<Live> live);
  void connectEnded(quint64 id);
  // Whether the port source still lists the port.
  bool portPresent(quint64 id) const;
  QCoro::Task<> adopt(std::shared_ptr<Live> live, ReaderCapabilities caps, Transport transport);
  QCoro::Task<> runSync(QString reader, std::shared_ptr<Live> live, Running running);
  QCoro::Task<> readBackAfterReconnect(QString reader);
  QCoro::Task<> scheduled(QString reader, std::chrono::milliseconds delay, shell::TaskToken token);
  QCoro::Task<> waitForCopies(QString reader, shell::TaskToken token);
  QCoro::Task<> watch(shell::TaskToken token);
  QCoro::Task<> runCardSync(QString reader, QString root, Running running);
  void startVolumes();
  void startBrowser();
  std::vector<ReaderRecord> pairedReaders() const;
  void setWirelessProblem(std::optional<links::ReaderBrowser::Problem> problem);
  QCoro::Task<> connectWireless(links::ReaderBrowser::Found found, ReaderRecord record);
  QCoro::Task<> runFirmwareUpdate(QString reader, Connection connection, links::Bytes bytes, links::Bytes signature,
                                  QString version, shell::TaskToken token);
  bool stillRestarting(const QString& reader) const;
  // The frame of a set-up request: the reader on USB and free, busy while it runs, its hello
  // showing Wi-Fi; the end finishes the session step and frees the reader.
  QCoro::Task<std::shared_ptr<Live>> beginSetup(QString reader);
  QCoro::Task<> endSetup(QString reader, std::shared_ptr<Live> live);
  // One request made between beginSetup and endSetup.
  template <class T>
  QCoro::Task<T> setupRequest(QString reader, std::function<QCoro::Task<T>(links::ReaderSession&)> ask);
  QCoro::Task<> awaitUSBReturn(QString reader, quint64 registryID, shell::TaskToken token);
  QCoro::Task<> awaitWirelessReturn(QString reader, QString deviceID, shell::TaskToken token);

  HubEnvironment env_;
  HubPlatform platform_;
  sync::ReaderStore store_;
  shell::TaskToken life_;  // cancelled when the hub goes
  std::vector<std::weak_ptr<Live>> links_;
  bool started_ = false;

  std::map<QString, Connection> connections_;
  QHash<QString, FirmwareUpdate> firmware_;
  QSet<quint64> connecting_;
  std::vector<UnknownPort> unknown_;
  QMap<QString, Sync> syncs_;
  QMap<QString, Card> cards_;
  std::vector<UnknownCard> unknownCards_;
  QHash<QString, QString> notices_;
  QMap<QString, std::vector<QString>> logs_;
  bool paused_ = false;

  QSet<quint64> ejected_;
  QSet<QString> ejectedWireless_;
  QSet<QString> connectingWireless_;
  QHash<QString, WirelessFailure> wirelessFailures_;
  std::optional<links::ReaderBrowser::Problem> wirelessProblem_;
  QMap<QString, QString> expecting_;
  QSet<quint64> restarting_;
  QHash<QString, Running> tasks_;
  QHash<QString, shell::TaskToken> pending_;
  QHash<QString, Clock::Duration> waitingSince_;
  QSet<QString> again_;
  QSet<QString> stopped_;
  std::optional<shell::TaskToken> watcher_;
  QHash<QString, shell::TaskToken> flows_;  // connection attempts, by port or device
};

}  // namespace vesk::hub
