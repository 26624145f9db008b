#pragma once

#include "vesk/core/clock.h"
#include "vesk/database/app_database.h"
#include "vesk/library/engine_identity.h"
#include "vesk/library/object_store.h"
#include "vesk/library/preparation_report.h"
#include "vesk/library/prepare_options.h"
#include "vesk/preparation/compiler.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPromise>
#include <QString>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace vesk::preparation {

class PreparationQueue;

// A pack in memory with what it was made from.
struct LoadedPack {
  QString sha256;
  QByteArray data;
  library::PreparationReport report;
  library::PrepareOptions options;

  // The layout of the pack set in `size` points: the first of the report's first three layouts
  // named "Times <size>".
  std::optional<int> layoutIndex(std::int64_t size) const;
};

// Hands out the pack of a book for any options now: a stored copy when the catalog has one,
// else one typeset at once on the interactive compiler and stored like any prepared copy.
// Callers asking for the same copy at the same time share one piece of work.
//
// An actor: called on the thread it lives on, which runs an event loop.
class PackProvider : public QObject {
  Q_OBJECT

 public:
  static constexpr qsizetype cacheSize = 12;

  PackProvider(AppDatabase database, library::ObjectStore objects, PreparationQueue& preparation,
               Compiler& compiler, Clock& clock,
               library::EngineIdentity engine = library::EngineIdentity::current(), QObject* parent = nullptr);
  ~PackProvider() override;

  // Throws CompilerError (code "missing" for a book not in the library), Cancelled, the object
  // store's or the catalog's error.
  QCoro::Task<LoadedPack> pack(QString book, library::PrepareOptions options);

  // Forgets a pack the renderer couldn't open and drops it from the library.
  void discard(const QString& sha256);

 private:
  struct Inflight {
    std::optional<LoadedPack> value;
    std::exception_ptr error;
    std::vector<std::shared_ptr<QPromise<void>>> waiting;
  };

  QCoro::Task<LoadedPack> load(QString source, QString key, library::PrepareOptions options);

  AppDatabase database_;
  library::ObjectStore objects_;
  PreparationQueue& preparation_;
  Compiler& compiler_;
  Clock& clock_;
  library::EngineIdentity engine_;
  QHash<QString, LoadedPack> cache_;
  QHash<QString, std::shared_ptr<Inflight>> inflight_;
  // Stops the files being read for it as it goes: the program's end waits for their reads.
  CancelToken stop_;
};

}  // namespace vesk::preparation
