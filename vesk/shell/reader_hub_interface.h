#pragma once

#include "vesk/library/enumerations.h"
#include "vesk/core/reader_capabilities.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <chrono>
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
  virtual void eject(const QString& reader) = 0;
  virtual Sync syncState(const QString& reader) const = 0;

  // "2 added · 1 removed": the counts that aren't zero.
  static QString countsSummary(int added, int updated, int removed);
};

// Makes the hub of an open library; the model calls it at each start outside a test host.
using ReaderHubFactory = std::function<std::shared_ptr<ReaderHubInterface>(const std::shared_ptr<AppEnvironment>&)>;

}  // namespace vesk::shell
