#pragma once

#include "vesk/core/run_on.h"
#include "vesk/database/database_connection.h"
#include "vesk/database/database_observation.h"

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <type_traits>
#include <vector>

namespace vesk {

// How every connection of a pool is made.
struct DatabaseConfiguration {
  // Names the pool's threads ("<label>.writer", "<label>.reader").
  QString label = QStringLiteral("vesk.library");
  bool foreignKeys = true;
  // Runs on every new connection after the pool's own set-up; a failure fails
  // the opening of that connection.
  std::function<void(DatabaseConnection&)> prepareDatabase;
  int maximumReaders = 5;
  // Readers wait this long on a busy file.
  int readerBusyTimeoutMs = 10'000;
  // While the pool opens, until finishOpening(), the writer waits up to `openingWait` through
  // `openingClock` for a lock another program holds on the file: its read or write keeps the
  // file from being switched to write-ahead logging. Without a clock the writer never waits: in
  // write-ahead mode the pool's own readers never hold it up.
  std::shared_ptr<Clock> openingClock;
  Clock::Duration openingWait{0};
  // Once open, a write waits through the same clock for another program's short write: up to
  // `writeWait`, and on the main thread, whose windows stand still meanwhile, up to
  // `mainThreadWriteWait`. A write elsewhere gives its wait up while the main thread wants the
  // writer, so that a window never waits behind it for long.
  Clock::Duration writeWait{0};
  Clock::Duration mainThreadWriteWait{0};
};

// One writer connection and up to `maximumReaders` read-only connections on one
// file in write-ahead-log mode. Write blocks run one at a time, each in one
// IMMEDIATE transaction that commits when the block returns and rolls back when
// it throws; read blocks run in parallel, each in one read transaction, and never
// block the writer. Committed changes are announced to observations.
class DatabasePool {
  using Block = std::function<void(DatabaseConnection&)>;
  struct Lease;

 public:
  // Opens the writer (creating the file), sets it up and switches the file to
  // write-ahead logging with "PRAGMA synchronous = NORMAL" on the writer.
  DatabasePool(const QString& path, DatabaseConfiguration configuration = {});
  ~DatabasePool();
  DatabasePool(const DatabasePool&) = delete;
  DatabasePool& operator=(const DatabasePool&) = delete;

  // The writer waits for another program's lock only as long as a write of its own may
  // (see DatabaseConfiguration).
  void finishOpening();

  const QString& path() const { return path_; }
  const DatabaseConfiguration& configuration() const { return configuration_; }

  // Blocking read block on a reader connection, in one read transaction.
  template <class F>
  auto read(F&& body) {
    return runBlock(body, [this](const Block& block) { readBlock(block); });
  }

  // Blocking write block on the writer, in one transaction.
  template <class F>
  auto write(F&& body) {
    return runBlock(body, [this](const Block& block) { writeBlock(block); });
  }

  // The writer outside any transaction, for work that manages its own (the
  // migrator). Commits it makes are announced like those of write blocks.
  template <class F>
  auto writeWithoutTransaction(F&& body) {
    return runBlock(body, [this](const Block& block) { barrierBlock(block); });
  }

  // The same blocks, run on the pool's threads and awaited.
  // Whatever a block captures, the pool's job holds it (see vesk::Answer).
  template <class F>
  auto asyncRead(F body) -> Answer<std::invoke_result_t<F&, DatabaseConnection&>> {
    return runOn(readerThreads_, [this, body = std::move(body)]() mutable { return read(body); });
  }
  template <class F>
  auto asyncWrite(F body) -> Answer<std::invoke_result_t<F&, DatabaseConnection&>> {
    return runOn(writerThread_, [this, body = std::move(body)]() mutable { return write(body); });
  }

  // The threads behind asyncRead and asyncWrite, for a caller that runs the blocking blocks
  // there and hears of their end its own way.
  QThreadPool& readThreads() { return readerThreads_; }
  QThreadPool& writeThread() { return writerThread_; }

  // A seam for tests: while on, every write block that changed a row fails at its commit as on a
  // disk with no room left (SQLITE_FULL) and leaves nothing behind.
  void setDiskFull(bool full) { diskFull_ = full; }

  // A reader lent beside a read block, for work split across connections. Its blocks run in
  // read transactions of their own, which may see later commits than the lending block's. It
  // goes back to the pool with the value.
  class SpareReader {
   public:
    SpareReader(SpareReader&&) noexcept;
    SpareReader& operator=(SpareReader&&) = delete;
    ~SpareReader();
    // Runs `body` in one read transaction, opening the connection first when it is new.
    void read(const std::function<void(DatabaseConnection&)>& body);

   private:
    friend class DatabasePool;
    explicit SpareReader(std::unique_ptr<Lease> lease);
    std::unique_ptr<Lease> lease_;
  };

  // The pool whose read block runs `connection` on this thread; none for a writer, a
  // connection of its own or one used on another thread.
  static DatabasePool* lending(const DatabaseConnection& connection);
  // A reader at once when one is idle or one more may be opened, none when every reader is
  // out: a read block waiting for a second reader could wait forever (five blocks each
  // waiting for a helper).
  std::optional<SpareReader> trySpareReader();
  // Threads for work on spare readers, as many as there may be readers.
  QThreadPool& spareThreads() { return spareThreads_; }

  // Closes every reader connection; readers in use close when their block ends.
  // The next read opens a fresh connection (one that sees a migrated schema).
  void closeReaders();
  int openReaderCount() const;

  // At the end of the pool's use: closes the idle readers, then writes the log back into the
  // file and removes it, the file keeping a rollback journal until the next opening, so that
  // the file alone holds the catalog. No reader starts meanwhile; while one begun before is
  // still busy after a while, the log is only written back as far as it can be. A write under
  // way ends first; every write asked for later is refused (DatabaseError): one still open when
  // the program ends would leave a hot journal beside the catalog. Throws DatabaseError.
  void closeLog();

  // Copies the database, as of one consistent read, into a new file through
  // SQLite's online backup.
  void backup(const QString& destinationPath);
  // The same into an open connection, which the caller goes on using (a copy
  // switched to another journal mode before it is closed).
  void backup(DatabaseConnection& destination);

  // Runs `fetch` on a reader now and again after every commit that writes a
  // table the last fetch read, and hands each value to `onChange` on the thread
  // of `context` (the main thread for views), in order. Errors go to `onError`.
  // The observation ends when the returned handle goes; let the handle go
  // before `context` does (a member of the context object serves).
  template <class T>
  DatabaseObservation observe(QObject* context, std::function<T(DatabaseConnection&)> fetch,
                              std::function<void(T)> onChange,
                              std::function<void(const DatabaseError&)> onError = {}) {
    auto erased = [fetch = std::move(fetch), onChange = std::move(onChange)](DatabaseConnection& connection) {
      auto value = std::make_shared<T>(fetch(connection));
      return std::function<void()>([onChange, value] { onChange(std::move(*value)); });
    };
    return startObservation(context, std::move(erased), std::move(onError));
  }

 private:

  template <class F, class Run>
  static auto runBlock(F& body, Run run) {
    using R = std::invoke_result_t<F&, DatabaseConnection&>;
    if constexpr (std::is_void_v<R>) {
      run(Block([&](DatabaseConnection& connection) { body(connection); }));
    } else {
      std::optional<R> result;
      run(Block([&](DatabaseConnection& connection) { result.emplace(body(connection)); }));
      return std::move(*result);
    }
  }

  void readBlock(const Block& body, std::set<QString>* tablesRead = nullptr);
  static void readTransaction(DatabaseConnection& connection, const Block& body, std::set<QString>* tablesRead);
  void writeBlock(const Block& body);
  // `closing`: the close's own block, which runs after the writes are closed too.
  void barrierBlock(const Block& body, bool closing = false);
  // Refuses once the writes are closed, but for the close itself.
  std::unique_lock<std::mutex> lockWriter(bool closing = false);

  std::unique_ptr<DatabaseConnection> openConnection(DatabaseConnection::Access access);
  Lease acquireReader();
  void release(std::unique_ptr<DatabaseConnection> connection, int generation);

  DatabaseObservation startObservation(QObject* context, DatabaseObservation::Fetch fetch,
                                       std::function<void(const DatabaseError&)> onError);
  void announce(std::set<QString> tables);
  void refresh(const std::shared_ptr<DatabaseObservation::State>& state);
  static int onCommit(void* pool);
  static void onRollback(void* pool);

  QString path_;
  DatabaseConfiguration configuration_;

  std::mutex writerMutex_;
  std::atomic<std::thread::id> writerThreadId_{};  // the thread inside a write block, if any
  std::atomic_int mainThreadWaiting_{0};           // the main thread waits for the writer
  std::unique_ptr<DatabaseConnection> writer_;
  std::set<QString> pendingWrites_;    // tables changed by the writer's open transaction
  std::set<QString> committedWrites_;  // tables changed by commits not yet announced
  std::atomic_bool diskFull_{false};
  bool writesClosed_ = false;  // by closeLog; under writerMutex_

  mutable std::mutex readersMutex_;
  std::condition_variable readerReturned_;
  std::vector<std::unique_ptr<DatabaseConnection>> idleReaders_;
  int readersOut_ = 0;
  int readerGeneration_ = 0;
  bool logClosing_ = false;  // readers wait meanwhile

  std::mutex observationsMutex_;
  std::vector<std::weak_ptr<DatabaseObservation::State>> observations_;

  // Last, so that they are destroyed first: their running blocks end while the
  // connections still exist.
  QThreadPool spareThreads_;  // first, so that it goes last: the others' blocks may use it
  QThreadPool readerThreads_;
  QThreadPool writerThread_;
  QThreadPool observationThreads_;
};

}  // namespace vesk
