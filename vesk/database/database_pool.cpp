#include "vesk/database/database_pool.h"

#include <chrono>
#include <QScopeGuard>
#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <utility>

namespace vesk {

namespace {

void rollbackQuietly(DatabaseConnection& connection) {
  if (!connection.inTransaction()) return;
  try {
    connection.executeScript("ROLLBACK");
  } catch (const DatabaseError&) {
    // The transaction is already gone (SQLite rolls back some errors itself).
  }
}

bool onMainThread() {
  const QCoreApplication* application = QCoreApplication::instance();
  return application && QThread::currentThread() == application->thread();
}

bool intersects(const std::set<QString>& a, const std::set<QString>& b) {
  auto i = a.begin();
  auto j = b.begin();
  while (i != a.end() && j != b.end()) {
    if (*i < *j) {
      ++i;
    } else if (*j < *i) {
      ++j;
    } else {
      return true;
    }
  }
  return false;
}

}  // namespace

// A reader taken from the pool; a spare one may be opened only when first used.
struct DatabasePool::Lease {
  DatabasePool* pool;
  std::unique_ptr<DatabaseConnection> connection;
  int generation;
  Lease(DatabasePool* p, std::unique_ptr<DatabaseConnection> c, int g)
      : pool(p), connection(std::move(c)), generation(g) {}
  // A lease moved from hands nothing back.
  Lease(Lease&& other) noexcept
      : pool(std::exchange(other.pool, nullptr)), connection(std::move(other.connection)), generation(other.generation) {}
  Lease& operator=(Lease&&) = delete;
  ~Lease() {
    if (pool) pool->release(std::move(connection), generation);
  }
};

DatabasePool::DatabasePool(const QString& path, DatabaseConfiguration configuration)
    : path_(path), configuration_(std::move(configuration)) {
  readerThreads_.setMaxThreadCount(std::max(1, configuration_.maximumReaders));
  readerThreads_.setObjectName(configuration_.label + QStringLiteral(".reader"));
  writerThread_.setMaxThreadCount(1);  // a serial queue: async writes run in the order asked
  writerThread_.setObjectName(configuration_.label + QStringLiteral(".writer"));
  spareThreads_.setMaxThreadCount(std::max(1, configuration_.maximumReaders));
  spareThreads_.setObjectName(configuration_.label + QStringLiteral(".spare"));
  observationThreads_.setMaxThreadCount(2);
  observationThreads_.setObjectName(configuration_.label + QStringLiteral(".observation"));

  writer_ = openConnection(DatabaseConnection::Access::readWrite);
  Clock* const clock = configuration_.openingClock.get();
  if (clock) writer_->waitWhenBusy(clock, configuration_.openingWait);
  const Clock::Duration giveUpAt = clock ? clock->monotonic() + configuration_.openingWait : Clock::Duration{};
  std::optional<QString> mode;
  while (true) {
    try {
      mode = writer_->fetchValue<QString>("PRAGMA journal_mode = WAL");
      break;
    } catch (const DatabaseError& e) {
      // Beside another program's write SQLite answers busy at once, as waiting while reading would
      // keep that write from ending: the switch is asked for again, once it could have.
      if (!clock || (e.code() & 0xff) != SQLITE_BUSY || clock->monotonic() >= giveUpAt) throw;
      clock->wait(std::chrono::milliseconds(20));
    }
  }
  if (!mode || mode->compare(QLatin1StringView("wal"), Qt::CaseInsensitive) != 0) {
    throw DatabaseError(DatabaseError::Kind::sqlite,
                        QStringLiteral("The database can’t use write-ahead logging (journal mode “%1”).")
                            .arg(mode.value_or(QString())));
  }
  writer_->executeScript("PRAGMA synchronous = NORMAL");
  writer_->trackWrites(&pendingWrites_);
  sqlite3_commit_hook(writer_->handle(), &DatabasePool::onCommit, this);
  sqlite3_rollback_hook(writer_->handle(), &DatabasePool::onRollback, this);
}

void DatabasePool::finishOpening() {
  const std::unique_lock lock = lockWriter();
  if (!configuration_.openingClock) return writer_->waitWhenBusy(nullptr, Clock::Duration::zero());
  writer_->waitWhenBusy(configuration_.openingClock.get(), [this]() -> Clock::Duration {
    if (onMainThread()) return configuration_.mainThreadWriteWait;
    return mainThreadWaiting_.load() > 0 ? Clock::Duration::zero() : configuration_.writeWait;
  });
}

DatabasePool::~DatabasePool() {
  readerThreads_.waitForDone();
  writerThread_.waitForDone();
  observationThreads_.waitForDone();
  spareThreads_.waitForDone();
}

std::unique_ptr<DatabaseConnection> DatabasePool::openConnection(DatabaseConnection::Access access) {
  const bool reader = access == DatabaseConnection::Access::readOnly;
  auto connection =
      std::make_unique<DatabaseConnection>(path_, access, reader ? configuration_.readerBusyTimeoutMs : 0);
  if (configuration_.foreignKeys) connection->executeScript("PRAGMA foreign_keys = ON");
  if (configuration_.prepareDatabase) configuration_.prepareDatabase(*connection);
  return connection;
}

int DatabasePool::onCommit(void* pool) {
  auto* self = static_cast<DatabasePool*>(pool);
  self->committedWrites_.merge(self->pendingWrites_);
  self->pendingWrites_.clear();
  return 0;
}

void DatabasePool::onRollback(void* pool) { static_cast<DatabasePool*>(pool)->pendingWrites_.clear(); }

DatabasePool::Lease DatabasePool::acquireReader() {
  std::unique_lock lock(readersMutex_);
  // While the log closes no reader starts, but for a write block's own read: the close waits for it.
  const bool writing = writerThreadId_.load() == std::this_thread::get_id();
  readerReturned_.wait(lock, [&] {
    return (!logClosing_ || writing) && (!idleReaders_.empty() || readersOut_ < configuration_.maximumReaders);
  });
  const int generation = readerGeneration_;
  ++readersOut_;
  if (!idleReaders_.empty()) {
    auto connection = std::move(idleReaders_.back());
    idleReaders_.pop_back();
    return Lease(this, std::move(connection), generation);
  }
  lock.unlock();
  try {
    return Lease(this, openConnection(DatabaseConnection::Access::readOnly), generation);
  } catch (...) {
    lock.lock();
    --readersOut_;
    readerReturned_.notify_one();
    throw;
  }
}

std::optional<DatabasePool::SpareReader> DatabasePool::trySpareReader() {
  std::unique_lock lock(readersMutex_);
  if (logClosing_ || (idleReaders_.empty() && readersOut_ >= configuration_.maximumReaders)) return std::nullopt;
  ++readersOut_;
  std::unique_ptr<DatabaseConnection> connection;
  if (!idleReaders_.empty()) {
    connection = std::move(idleReaders_.back());
    idleReaders_.pop_back();
  }
  return SpareReader(std::make_unique<Lease>(this, std::move(connection), readerGeneration_));
}

DatabasePool::SpareReader::SpareReader(std::unique_ptr<Lease> lease) : lease_(std::move(lease)) {}
DatabasePool::SpareReader::SpareReader(SpareReader&&) noexcept = default;
DatabasePool::SpareReader::~SpareReader() = default;

void DatabasePool::SpareReader::read(const std::function<void(DatabaseConnection&)>& body) {
  if (!lease_->connection) lease_->connection = lease_->pool->openConnection(DatabaseConnection::Access::readOnly);
  readTransaction(*lease_->connection, body, nullptr);
}

void DatabasePool::release(std::unique_ptr<DatabaseConnection> connection, int generation) {
  std::unique_lock lock(readersMutex_);
  // A reader of an earlier generation is closed before it counts as back, so whoever waits for
  // the readers finds none open.
  if (generation != readerGeneration_) connection.reset();
  --readersOut_;
  if (connection) idleReaders_.push_back(std::move(connection));
  lock.unlock();
  readerReturned_.notify_all();
}

void DatabasePool::closeReaders() {
  std::vector<std::unique_ptr<DatabaseConnection>> closing;
  {
    std::lock_guard lock(readersMutex_);
    ++readerGeneration_;
    closing.swap(idleReaders_);
  }
}

void DatabasePool::closeLog() {
  {
    // A reader opened while the log closes would keep it in use: none starts until it is closed.
    const std::lock_guard lock(readersMutex_);
    logClosing_ = true;
  }
  closeReaders();
  {
    // Work that ends with the library may still be reading: waited for, a while.
    std::unique_lock lock(readersMutex_);
    readerReturned_.wait_for(lock, std::chrono::seconds(5), [&] { return readersOut_ == 0; });
  }
  const auto reopen = qScopeGuard([this] {
    {
      const std::lock_guard lock(readersMutex_);
      logClosing_ = false;
    }
    readerReturned_.notify_all();
  });
  // Under the writer's lock, so after the write under way: no write begins after this one. A close
  // asked for again tries once more to remove a log that a busy reader kept.
  barrierBlock(
      [this](DatabaseConnection& writer) {
        writesClosed_ = true;
        // Closing the log waits on no other program: what it can't fold back now, the next
        // opening does.
        writer.waitWhenBusy(nullptr, Clock::Duration::zero());
        try {
          if (writer.fetchValue<QString>("PRAGMA journal_mode = DELETE") == QLatin1StringView("delete")) return;
        } catch (const DatabaseError&) {
          // A reader still busy keeps the log in use.
        }
        writer.fetchValues<qint64>("PRAGMA wal_checkpoint(TRUNCATE)");
      },
      true);
}

int DatabasePool::openReaderCount() const {
  std::lock_guard lock(readersMutex_);
  return int(idleReaders_.size()) + readersOut_;
}

namespace {

// The read block running on this thread, if any, for lending spare readers beside it.
struct Lending {
  const DatabaseConnection* connection = nullptr;
  DatabasePool* pool = nullptr;
};
thread_local Lending currentLending;

// Marks the block's connection as its pool's for the life of the block; blocks nest.
class LendingScope {
 public:
  LendingScope(const DatabaseConnection& connection, DatabasePool* pool) : outer_(currentLending) {
    currentLending = {&connection, pool};
  }
  ~LendingScope() { currentLending = outer_; }
  LendingScope(const LendingScope&) = delete;
  LendingScope& operator=(const LendingScope&) = delete;

 private:
  Lending outer_;
};

}  // namespace

DatabasePool* DatabasePool::lending(const DatabaseConnection& connection) {
  return currentLending.connection == &connection ? currentLending.pool : nullptr;
}

void DatabasePool::readBlock(const Block& body, std::set<QString>* tablesRead) {
  Lease lease = acquireReader();
  const LendingScope scope(*lease.connection, this);
  readTransaction(*lease.connection, body, tablesRead);
}

void DatabasePool::readTransaction(DatabaseConnection& connection, const Block& body, std::set<QString>* tablesRead) {
  connection.trackReads(tablesRead);
  try {
    connection.executeScript("BEGIN DEFERRED");
    body(connection);
    connection.executeScript("COMMIT");
  } catch (...) {
    connection.trackReads(nullptr);
    rollbackQuietly(connection);
    throw;
  }
  connection.trackReads(nullptr);
}

// Write blocks run one at a time. One that starts inside another on the same
// thread would wait for itself forever: it fails instead.
std::unique_lock<std::mutex> DatabasePool::lockWriter(bool closing) {
  if (writerThreadId_.load() == std::this_thread::get_id()) {
    throw DatabaseError(DatabaseError::Kind::sqlite,
                        QStringLiteral("A write can’t start inside another write."));
  }
  std::unique_lock lock(writerMutex_, std::defer_lock);
  if (onMainThread()) {
    // Heard by a write under way elsewhere that waits on another program: it lets go sooner.
    ++mainThreadWaiting_;
    lock.lock();
    --mainThreadWaiting_;
  } else {
    lock.lock();
  }
  if (writesClosed_ && !closing) throw DatabaseError(DatabaseError::Kind::sqlite, QStringLiteral("The catalog is closed."));
  return lock;
}

namespace {

// Marks the calling thread as the writer's for the life of a block.
class WriterOwnership {
 public:
  explicit WriterOwnership(std::atomic<std::thread::id>& owner) : owner_(owner) {
    owner_.store(std::this_thread::get_id());
  }
  ~WriterOwnership() { owner_.store(std::thread::id{}); }

 private:
  std::atomic<std::thread::id>& owner_;
};

}  // namespace

void DatabasePool::writeBlock(const Block& body) {
  std::unique_lock lock = lockWriter();
  const WriterOwnership owner(writerThreadId_);
  pendingWrites_.clear();
  try {
    writer_->executeScript("BEGIN IMMEDIATE");
    body(*writer_);
    if (diskFull_ && !pendingWrites_.empty())
      throw DatabaseError(DatabaseError::Kind::sqlite, QStringLiteral("database or disk is full"), SQLITE_FULL);
    writer_->executeScript("COMMIT");
  } catch (...) {
    rollbackQuietly(*writer_);
    committedWrites_.clear();
    throw;
  }
  std::set<QString> committed = std::exchange(committedWrites_, {});
  announce(std::move(committed));
}

void DatabasePool::barrierBlock(const Block& body, bool closing) {
  std::unique_lock lock = lockWriter(closing);
  const WriterOwnership owner(writerThreadId_);
  pendingWrites_.clear();
  try {
    body(*writer_);
  } catch (...) {
    rollbackQuietly(*writer_);
    announce(std::exchange(committedWrites_, {}));
    throw;
  }
  announce(std::exchange(committedWrites_, {}));
}

void DatabasePool::backup(const QString& destinationPath) {
  DatabaseConnection destination(destinationPath, DatabaseConnection::Access::readWrite, 0);
  backup(destination);
}

void DatabasePool::backup(DatabaseConnection& destination) {
  readBlock([&](DatabaseConnection& source) {
    sqlite3_backup* backup = sqlite3_backup_init(destination.handle(), "main", source.handle(), "main");
    if (!backup) {
      throw DatabaseError(DatabaseError::Kind::sqlite,
                          QString::fromUtf8(sqlite3_errmsg(destination.handle())),
                          sqlite3_extended_errcode(destination.handle()));
    }
    sqlite3_backup_step(backup, -1);
    const int code = sqlite3_backup_finish(backup);
    if (code != SQLITE_OK) {
      throw DatabaseError(DatabaseError::Kind::sqlite, QString::fromUtf8(sqlite3_errstr(code)), code);
    }
  });
}

DatabaseObservation DatabasePool::startObservation(QObject* context, DatabaseObservation::Fetch fetch,
                                                   std::function<void(const DatabaseError&)> onError) {
  auto state = std::make_shared<DatabaseObservation::State>();
  state->fetch = std::move(fetch);
  state->onError = std::move(onError);
  state->context = context;
  state->fetching = true;
  {
    std::lock_guard lock(observationsMutex_);
    std::erase_if(observations_, [](const auto& weak) { return weak.expired(); });
    observations_.push_back(state);
  }
  observationThreads_.start([this, state] { refresh(state); });
  return DatabaseObservation(state);
}

void DatabasePool::announce(std::set<QString> tables) {
  if (tables.empty()) return;
  std::vector<std::shared_ptr<DatabaseObservation::State>> live;
  {
    std::lock_guard lock(observationsMutex_);
    for (const auto& weak : observations_) {
      if (auto state = weak.lock()) live.push_back(std::move(state));
    }
  }
  for (const auto& state : live) {
    std::lock_guard lock(state->mutex);
    if (state->stopped) continue;
    // While the first fetch runs its region is unknown: any commit may matter.
    if (state->regionKnown && !intersects(state->region, tables)) continue;
    if (state->fetching) {
      state->dirty = true;
    } else {
      state->fetching = true;
      observationThreads_.start([this, state] { refresh(state); });
    }
  }
}

// One observation's fetches run one after the other, so their deliveries are
// posted, and arrive, in commit order.
void DatabasePool::refresh(const std::shared_ptr<DatabaseObservation::State>& state) {
  for (;;) {
    {
      std::lock_guard lock(state->mutex);
      if (state->stopped) {
        state->fetching = false;
        return;
      }
      state->dirty = false;
    }
    std::set<QString> region;
    std::function<void()> deliver;
    try {
      readBlock([&](DatabaseConnection& connection) { deliver = state->fetch(connection); }, &region);
    } catch (const DatabaseError& error) {
      deliver = [state, error] {
        if (state->onError) state->onError(error);
      };
    } catch (const std::exception& error) {
      const DatabaseError wrapped(DatabaseError::Kind::sqlite, QString::fromUtf8(error.what()));
      deliver = [state, wrapped] {
        if (state->onError) state->onError(wrapped);
      };
    }
    std::lock_guard lock(state->mutex);
    if (!region.empty()) {
      state->region = std::move(region);
      state->regionKnown = true;
    }
    if (!state->stopped && state->context) {
      QMetaObject::invokeMethod(
          state->context.data(),
          [state, deliver = std::move(deliver)] {
            {
              std::lock_guard lock(state->mutex);
              if (state->stopped) return;
            }
            deliver();
          },
          Qt::QueuedConnection);
    }
    if (!state->dirty || state->stopped) {
      state->fetching = false;
      return;
    }
  }
}

}  // namespace vesk
