/*
 * Builds a throwaway library on disk when a ScratchLibrary is constructed, and removes it when the
 * object goes. The constructor points XDG_DATA_HOME at its temporary folder, opens the database at
 * the default location and inserts the rows in one write. Its own database handle closes when it
 * returns, so a benchmark opens the library again through the same environment variable. Create
 * the object before anything that looks up the data folder, and keep it alive for as long as the
 * library is in use.
 */
#pragma once

// A scratch data folder whose library holds generated books, readers and collections, for the
// benchmarks of the model and the windows.

#include "vesk/database/app_database.h"
#include "vesk/database/book_record.h"
#include "vesk/database/book_source_record.h"
#include "vesk/database/collection_member_record.h"
#include "vesk/database/collection_record.h"
#include "vesk/database/original_record.h"
#include "vesk/library/library_location.h"
#include "vesk/library/library_test_rows.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>
#include <QTimeZone>

namespace vesk::bench {

struct ScratchLibrary {
  explicit ScratchLibrary(int books, int readers = 0, int collections = 0) {
    // Set before the default location is looked up below. The variable stays set for the process
    // after this object is gone.
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    const QString root = library::LibraryLocation::defaultLocation().root;
    QDir().mkpath(root);
    AppDatabase database = AppDatabase::open(root);
    database.writer->write([&](DatabaseConnection& c) {
      for (int i = 0; i < books; ++i) {
        const QString id = QStringLiteral("B%1").arg(i);
        // The hash is of the id, not of a file: it differs per book and repeats across runs, but
        // this code stores no content under it.
        const QString sha = QString::fromLatin1(QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256).toHex());
        c.insert(OriginalRecord{sha, 1000, id + ".epub", "epub", at, {}, {}, {}});
        BookRecord book;
        book.id = id;
        book.title = book.sortTitle = QStringLiteral("Book number %1").arg(i);
        book.authors = QStringLiteral("Author %1").arg(i % 300);
        book.currentSource = sha;
        book.addedAt = book.updatedAt = at.addSecs(i);
        c.insert(book);
        c.insert(BookSourceRecord{sha, id, sha.left(16), at});
      }
      for (int r = 0; r < readers; ++r) {
        ReaderRecord reader = library::testrows::reader(QStringLiteral("R%1").arg(r), QStringLiteral("Reader %1").arg(r),
                                                        r % 2 ? QStringLiteral("x4") : QStringLiteral("x3"), at);
        // 16 hex digits padded with zeros: reader 17 gets 0000000000000011.
        reader.deviceId = QStringLiteral("%1").arg(r, 16, 16, QLatin1Char('0'));
        c.insert(reader);
      }
      for (int k = 0; k < collections; ++k) {
        const QString id = QStringLiteral("C%1").arg(k);
        c.insert(CollectionRecord{id, QStringLiteral("Collection %1").arg(k), k, at, std::nullopt});
        // A few members each, spread over the books.
        for (int m = 0; m < 5 && books > 0; ++m)
          c.insert(CollectionMemberRecord{id, QStringLiteral("B%1").arg((k * 37 + m * 11) % books), at, {}});
      }
    });
  }

  const QDateTime at{QDate(2026, 1, 1), QTime(9, 0), QTimeZone::utc()};
  QTemporaryDir data;
};

}  // namespace vesk::bench
