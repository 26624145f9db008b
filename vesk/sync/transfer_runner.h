#pragma once

#include "vesk/library/object_store.h"
#include "vesk/links/reader_session.h"
#include "vesk/links/session_timing.h"
#include "vesk/sync/reader_store.h"
#include "vesk/sync/sync_planner.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vesk::sync {

// Carries one planned change of a connected reader's library out over its session: checks,
// records the transfer, keeps the reader's state log, stages and verifies each pack, switches
// the catalog in one step, removes hand copies and reads the reader back.
struct TransferRunner {
  links::ReaderSession& session;
  ReaderStore store;
  const library::ObjectStore& objects;
  QString reader;
  const std::atomic<bool>* cancel = nullptr;  // checked before each pack and before the switch

  struct Planned {
    QString deviceID;
    std::uint32_t generation = 0;
    SyncPlanner::Plan plan;
    QHash<QString, QString> why;  // by library book id
    QDateTime plannedAt;
  };

  struct Outcome {
    std::uint32_t generation = 0;
    int added = 0, updated = 0, removed = 0;
    std::uint64_t sent = 0;
    double seconds = 0;
    std::optional<links::SessionTiming> timing;
    std::vector<DeviceBook> books;
    ReaderCapabilities caps;
    std::optional<QString> note;
  };

  class Failure : public std::exception {
   public:
    enum class Kind { refused, unknown, badCopy, canceled, stale };
    Kind kind;
    QString message;       // refused, unknown: for the person
    QString bookID, pack;  // badCopy

    static Failure refused(QString text) { return {Kind::refused, std::move(text)}; }
    static Failure unknown(QString text) { return {Kind::unknown, std::move(text)}; }
    static Failure badCopy(QString bookID, QString pack) {
      Failure f{Kind::badCopy, {}};
      f.bookID = std::move(bookID);
      f.pack = std::move(pack);
      return f;
    }
    static Failure canceled() { return {Kind::canceled, {}}; }
    static Failure stale() { return {Kind::stale, {}}; }

    const char* what() const noexcept override;
    // Spelled out: std::exception has no ==, so a defaulted one would be deleted.
    bool operator==(const Failure& other) const {
      return kind == other.kind && message == other.message && bookID == other.bookID && pack == other.pack;
    }

   private:
    Failure(Kind k, QString text) : kind(k), message(std::move(text)) {}
    mutable std::string what_;
  };

  struct Step {
    enum class Kind { staging, collecting, verifying, switching, readingBack };
    Kind kind = Kind::collecting;
    QString title;  // staging
    std::uint64_t done = 0, total = 0;
    bool operator==(const Step&) const = default;
  };
  // Each report is awaited before the run goes on.
  using Progress = std::function<QCoro::Task<void>(const Step&)>;

  QCoro::Task<Outcome> run(Planned planned, Progress progress);

  // The error a run throws for one caught during it.
  static std::exception_ptr failure(std::exception_ptr error);
  // `text` after `start`, ending in exactly one full stop.
  static QString joined(const QString& start, const QString& text);
  // A few words on what ended a run, for the transfer row.
  static QString describe(std::exception_ptr error);
};

}  // namespace vesk::sync
