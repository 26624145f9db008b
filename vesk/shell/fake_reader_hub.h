/*
 * Stands in for the reader hub without any device or timer behind it. A test fills the public
 * fields that the queries answer from, runs the code under test, then reads calls, scheduled and
 * starts. Requests that settle a device or card also change those fields, so a later query sees
 * the result. Callbacks run before the request returns.
 */
#pragma once

// A reader hub for tests: it holds what the test puts in it and records what it is asked.

#include "vesk/shell/reader_hub_interface.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <functional>

namespace vesk::shell::test {

class FakeHub : public ReaderHubInterface {
 public:
  // The arguments of one syncSoon call, comparable as a whole so that a test can match the entire
  // scheduled list.
  struct SyncSoon {
    QSet<QString> readers;
    std::chrono::milliseconds delay{};
    bool force = false;
    bool operator==(const SyncSoon&) const = default;
  };

  void start() override { ++starts; }
  QSet<QString> connectionIds() const override { return connected; }
  QSet<QString> cardIds() const override { return {}; }
  std::optional<ReaderCapabilities> capabilities(const QString&) const override { return std::nullopt; }
  bool isReachable(const QString& r) const override { return connected.contains(r); }
  // Only records the request: no sync follows, whatever the delay.
  void syncSoon(const QSet<QString>& readers, std::chrono::milliseconds delay, bool force) override {
    scheduled.push_back({readers, delay, force});
  }
  void sync(const QString& r) override { calls << QStringLiteral("sync ") + r; }
  QSet<QString> stopped() const override { return {}; }
  // The call is recorded before whenStopped runs, so the callback already finds it in calls. The
  // reader stays in connected.
  void stop(const QString& r) override {
    calls << QStringLiteral("stop ") + r;
    if (whenStopped) whenStopped(r);
  }
  void unstop(const QString& r) override { calls << QStringLiteral("unstop ") + r; }
  // The reader leaves connected, so isReachable turns false for it at once.
  void eject(const QString& r) override {
    calls << QStringLiteral("eject ") + r;
    connected.remove(r);
  }
  // A reader the test gave no state gets a default-constructed Sync.
  Sync syncState(const QString& r) const override { return syncs.value(r); }

  std::vector<Unknown> unknown() const override { return unknownDevices; }
  std::vector<UnknownCard> unknownCards() const override { return cards; }
  void retryPort(quint64 id) override {
    calls << QStringLiteral("retry %1").arg(id);
    drop(id);
  }
  void ignoreUntilUnplugged(quint64 id) override {
    calls << QStringLiteral("ignore %1").arg(id);
    drop(id);
  }
  void assignCard(const QString& root, const QString& reader) override {
    calls << QStringLiteral("assign ") + root + QStringLiteral(" to ") + reader;
    std::erase_if(cards, [&](const UnknownCard& c) { return c.root == root; });
  }
  // Calls done before returning, so done must hold a function. It receives ejectFailure as the
  // test set it, and cards is left as it was.
  void unmountAndEject(const QString& root, std::function<void(std::optional<QString>)> done) override {
    calls << QStringLiteral("unmount ") + root;
    done(ejectFailure);
  }

  QSet<QString> connected;
  QHash<QString, Sync> syncs;
  std::vector<Unknown> unknownDevices;
  std::vector<UnknownCard> cards;
  std::optional<QString> ejectFailure;
  QStringList calls;
  // Runs inside `stop`, as a hub that reports the stop at once would.
  std::function<void(const QString&)> whenStopped;
  std::vector<SyncSoon> scheduled;
  int starts = 0;

 private:
  // An id that isn't listed changes nothing, though the caller has already recorded the call.
  void drop(quint64 id) {
    std::erase_if(unknownDevices, [&](const Unknown& u) { return u.registryID == id; });
  }
};

}  // namespace vesk::shell::test
