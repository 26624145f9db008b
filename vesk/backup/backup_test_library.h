#pragma once

// A real library in a temporary folder for the backup tests: catalog, object
// store and a settable clock.

#include "vesk/database/app_database.h"
#include "vesk/library/library_test_rows.h"
#include "vesk/library/object_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <optional>
#include <string>

namespace vesk::backup::test {

using library::ObjectStore;

inline QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("can't write test file");
  file.write(bytes);
}

struct TestLibrary {
  QTemporaryDir dir;
  QString root = [this] {
    const QString path = dir.filePath(QStringLiteral("library"));
    QDir().mkpath(path);
    return path;
  }();
  std::optional<AppDatabase> database{AppDatabase::open(root)};
  ObjectStore store{root.toStdString()};
  QDateTime now = library::testrows::at(1, 9, 30);
  std::function<QDateTime()> clock = [this] { return now; };

  AppDatabase& db() { return *database; }
  QString path(const QString& name) const { return QDir(root).filePath(name); }

  // Stores `bytes` as an object and answers its name.
  QString put(ObjectStore::Kind kind, const std::string& bytes) {
    return QString::fromStdString(
        store.put(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), kind));
  }

  // Books "B<i>" with one original each, not removed.
  void addBooks(int count, int first = 0) {
    using namespace library::testrows;
    db().writer->write([&](DatabaseConnection& c) {
      for (int i = first; i < first + count; ++i) {
        const QString tag = QStringLiteral("book %1").arg(i);
        const QString sha = put(ObjectStore::Kind::originals, tag.toStdString());
        c.insert(original(sha, tag + QStringLiteral(".epub")), OnConflict::ignore);
        c.insert(book(QStringLiteral("B%1").arg(i), tag, sha, at(1)));
        c.insert(source(sha, QStringLiteral("B%1").arg(i), at(1)));
      }
    });
  }

  qint64 count(const char* sql) {
    return db().writer->read([&](DatabaseConnection& c) { return c.fetchValue<qint64>(sql).value_or(-1); });
  }

  // Lets the catalog's files go (checkpointed), as a closed application leaves them.
  void close() { database.reset(); }
  void reopen() { database.emplace(AppDatabase::open(root)); }
};

}  // namespace vesk::backup::test
