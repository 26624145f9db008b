// Any bytes as a catalog file: opening, migrating, checking and reading records
// either works or fails with DatabaseError; nothing else.
#include "vesk/database/app_database.h"
#include "vesk/database/book_record.h"
#include "vesk/database/job_record.h"
#include "vesk/database/reader_record.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static QTemporaryDir dir;
  const QString path = dir.filePath(QString::fromLatin1(vesk::AppDatabase::fileName));
  // The path is reused between inputs, so a write-ahead log left by the last one could otherwise
  // be applied to this file.
  for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(path + QLatin1StringView(suffix));
  {
    // The inner scope closes the file, flushing its buffered bytes, before the database opens it.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return 0;
    file.write(reinterpret_cast<const char*>(data), qint64(size));
  }
  try {
    const vesk::AppDatabase database = vesk::AppDatabase::open(dir.path());
    database.quickCheck();
    // The rows are dropped; fetching them is what runs each record type's decoding over whatever
    // the input's tables hold.
    database.writer->read([](vesk::DatabaseConnection& db) {
      db.fetchAll<vesk::BookRecord>();
      db.fetchAll<vesk::ReaderRecord>();
      db.fetchAll<vesk::JobRecord>();
    });
  } catch (const vesk::DatabaseError&) {
  } catch (const vesk::AppDatabase::Newer&) {
  }
  return 0;
}
