#include "vesk/preparation/pack_provider.h"

#include "base/sha256.h"
#include "vesk/library/pending_object.h"

#include "vesk/database/book_record.h"
#include "vesk/database/database_connection.h"
#include "vesk/database/edition_record.h"
#include "vesk/database/original_record.h"
#include "vesk/library/preparation_key.h"
#include "vesk/core/whole_file.h"
#include "vesk/preparation/edition_row.h"
#include "vesk/preparation/off_thread.h"
#include "vesk/preparation/preparation_queue.h"

#include <qcoro/qcorofuture.h>

#include <QFile>
#include <QThread>

#include <span>

// Every awaited task is made in its own statement and awaited by name: GCC 12 destroys the
// temporaries of a co_await expression twice.

namespace vesk::preparation {

namespace {

// A large file from a slow disk takes seconds to read: the provider's stop is heard between its
// pieces, and ends the read with Cancelled.
std::optional<QByteArray> readFile(const std::filesystem::path& path, const CancelToken& stop, QString* error = nullptr) {
  return readWholeFile(QString::fromStdString(path.string()), [&stop] { stop.check(); }, error);
}

}  // namespace

std::optional<int> LoadedPack::layoutIndex(std::int64_t size) const {
  const QString name = QStringLiteral("Times %1").arg(size);
  for (std::size_t i = 0; i < report.layouts.size() && i < 3; ++i)
    if (report.layouts[i].layout == name) return static_cast<int>(i);
  return std::nullopt;
}

PackProvider::PackProvider(AppDatabase database, library::ObjectStore objects, PreparationQueue& preparation,
                           Compiler& compiler, Clock& clock, library::EngineIdentity engine,
                           QObject* parent)
    : QObject(parent),
      database_(std::move(database)),
      objects_(std::move(objects)),
      preparation_(preparation),
      compiler_(compiler),
      clock_(clock),
      engine_(std::move(engine)) {}

PackProvider::~PackProvider() { stop_.cancel(); }

QCoro::Task<LoadedPack> PackProvider::pack(QString bookId, library::PrepareOptions options) {
  const QString key = library::preparationKey(options, engine_.fontSet, engine_.build);
  auto sourceRead = database_.writer->asyncRead([&](DatabaseConnection& c) -> std::optional<QString> {
    const auto book = c.fetchByKey<BookRecord>(bookId);
    if (!book) return std::nullopt;
    return book->currentSource;
  });
  const auto source = co_await std::move(sourceRead);
  if (!source)
    throw CompilerError(CompilerError::Kind::failed,
                        {QStringLiteral("missing"), QStringLiteral("This book isn’t in the library.")});
  const QString copyKey = *source + QLatin1Char(':') + key;

  // From here to the first suspension nothing else runs: a second caller either finds this
  // call's work in `inflight_` or starts its own.
  if (cache_.contains(copyKey)) {
    LoadedPack cached = cache_.value(copyKey);
    co_return cached;
  }
  // Declared outside any condition: GCC 12 loses condition variables across a suspension.
  std::shared_ptr<Inflight> shared = inflight_.value(copyKey);
  if (shared) {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    shared->waiting.push_back(promise);
    co_await future;
    if (shared->error) std::rethrow_exception(shared->error);
    LoadedPack sharedValue = *shared->value;
    co_return sharedValue;
  }

  shared = std::make_shared<Inflight>();
  inflight_.insert(copyKey, shared);
  try {
    auto loading = load(*source, key, options);
    shared->value = co_await std::move(loading);
  } catch (...) {
    shared->error = std::current_exception();
  }
  inflight_.remove(copyKey);
  if (shared->value) {
    cache_.insert(copyKey, *shared->value);
    if (cache_.size() > cacheSize) {
      for (auto it = cache_.begin(); it != cache_.end(); ++it) {
        if (it.key() != copyKey) {
          cache_.erase(it);
          break;
        }
      }
    }
  }
  for (const auto& waiting : shared->waiting) waiting->finish();
  if (shared->error) std::rethrow_exception(shared->error);
  LoadedPack made = *shared->value;
  co_return made;
}

QCoro::Task<LoadedPack> PackProvider::load(QString source, QString key, library::PrepareOptions options) {
  struct Stored {
    std::optional<EditionRecord> edition;
    std::optional<OriginalRecord> original;
  };
  auto storedRead = database_.writer->asyncRead([&](DatabaseConnection& c) {
    return Stored{c.fetchOne<EditionRecord>("SELECT * FROM edition WHERE source_sha256 = ? AND preparation_key = ?",
                                            source, key),
                  c.fetchByKey<OriginalRecord>(source)};
  });
  const Stored stored = co_await std::move(storedRead);
  if (stored.edition && library::ObjectStore::isObjectName(stored.edition->packSha256.toStdString())) {
    const auto report = library::PreparationReport::fromJson(stored.edition->report);
    if (report) {
      const auto packPath = objects_.url(library::ObjectStore::Kind::packs, stored.edition->packSha256.toStdString());
      auto packReading = offThread([packPath, stop = stop_] { return readFile(packPath, stop); });
      std::optional<QByteArray> data = co_await std::move(packReading);
      if (data) co_return LoadedPack{stored.edition->packSha256, std::move(*data), *report, options};
    }
  }

  const QString name = stored.original ? stored.original->fileName : QStringLiteral("book");
  const auto path = objects_.url(library::ObjectStore::Kind::originals, source.toStdString());
  auto originalReading = offThread([path, stop = stop_] {
    QString error;
    std::optional<QByteArray> bytes = readFile(path, stop, &error);
    if (!bytes) throw std::runtime_error("The original file couldn’t be read: " + error.toStdString());
    return std::move(*bytes);
  });
  const QByteArray bytes = co_await std::move(originalReading);

  auto preparing = compiler_.prepare(bytes, name, options);
  Prepared prepared = co_await std::move(preparing);
  auto packStoring = offThread([objects = objects_, pack = prepared.pack] {
    const auto* data = reinterpret_cast<const std::uint8_t*>(pack.constData());
    const std::span span(data, static_cast<std::size_t>(pack.size()));
    // Noted until its edition is written (pending_object.h).
    const std::string sha = vesk::sha256Hex(span);
    return std::pair(QString::fromStdString(sha), library::storeNoted(objects, span, sha, library::ObjectStore::Kind::packs));
  });
  auto [sha, pending] = co_await std::move(packStoring);
  const EditionRecord edition = editionRow(prepared, sha, source, options, clock_.now(), engine_);
  auto storing = database_.writer->asyncWrite([&](DatabaseConnection& c) { storeEdition(edition, c); });
  co_await std::move(storing);
  pending.settle();
  co_return LoadedPack{sha, std::move(prepared.pack), std::move(prepared.report), std::move(options)};
}

void PackProvider::discard(const QString& sha256) {
  for (auto it = cache_.begin(); it != cache_.end();) it = it->sha256 == sha256 ? cache_.erase(it) : std::next(it);
  // The drop and its wake belong to the queue's thread.
  auto drop = [queue = &preparation_, sha256] {
    try {
      queue->discardPack(sha256);
    } catch (const std::exception&) {
      // The renderer will refuse the file again; the next preparation replaces it.
    }
  };
  if (QThread::currentThread() == preparation_.thread())
    drop();
  else
    QMetaObject::invokeMethod(&preparation_, drop, Qt::QueuedConnection);
}

}  // namespace vesk::preparation
