#include "vesk/import/import_service.h"

#include "vesk/database/book_record.h"
#include "vesk/database/book_source_record.h"
#include "vesk/database/library_op_record.h"
#include "vesk/database/original_record.h"
#include "vesk/import/epub_folder.h"
#include "vesk/import/file_capture.h"
#include "vesk/library/missing_original.h"
#include "vesk/library/pending_object.h"
#include "vesk/library/problem_text.h"
#include "base/sha256.h"

#include <QMimeDatabase>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <map>
#include <variant>

namespace vesk::import {
namespace fs = std::filesystem;

namespace {

bool isDirectory(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool isHidden(const fs::path& path) {
  const std::string leaf = path.filename().string();
  return !leaf.empty() && leaf.front() == '.';
}

bool isLink(const fs::path& path) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(path, ec));
}

// Folders are walked in name order so an import's order doesn't depend on the file system.
// A walk never follows a link into a folder: a link to a folder above would never end.
void expandFolder(const fs::path& dir, std::vector<fs::path>& out) {
  std::error_code ec;
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  std::sort(entries.begin(), entries.end());
  for (const fs::path& entry : entries) {
    if (isHidden(entry)) continue;
    if (isDirectory(entry)) {
      if (isLink(entry)) continue;
      if (EPUBFolder::isUnpacked(entry))
        out.push_back(entry);
      else
        expandFolder(entry, out);
    } else if (ImportService::formatOf(entry)) {
      out.push_back(entry);
    }
  }
}

// Whether the store holds an original that reads back as its fingerprint: the same bytes added
// again replace a copy that doesn't.
bool storedWhole(const library::ObjectStore& objects, const std::string& sha) {
  try {
    objects.verify(library::ObjectStore::Kind::originals, sha);
    return true;
  } catch (const library::ObjectStore::Problem&) {
    return false;
  }
}

QString fileNameOf(const fs::path& path) {
  fs::path p = path;
  if (!p.has_filename()) p = p.parent_path();
  return QString::fromStdString(p.filename().string());
}

}  // namespace

ImportService::ImportService(AppDatabase database, library::ObjectStore objects, PreparationJobs& preparation,
                             Clock& clock)
    : database_(std::move(database)), objects_(std::move(objects)), preparation_(preparation), clock_(clock) {}

const std::map<QString, QString>& ImportService::formats() {
  static const std::map<QString, QString> table{
      {QStringLiteral("epub"), QStringLiteral("EPUB")},     {QStringLiteral("md"), QStringLiteral("Markdown")},
      {QStringLiteral("markdown"), QStringLiteral("Markdown")}, {QStringLiteral("html"), QStringLiteral("HTML")},
      {QStringLiteral("htm"), QStringLiteral("HTML")},      {QStringLiteral("xhtml"), QStringLiteral("HTML")},
  };
  return table;
}

const QStringList& ImportService::contentTypes() {
  static const QStringList types = [] {
    const QMimeDatabase types;
    const auto forExtension = [&](const char* extension, const char* otherwise) {
      const QMimeType type = types.mimeTypeForFile(QStringLiteral("book.") + QLatin1String(extension),
                                                   QMimeDatabase::MatchExtension);
      return type.isDefault() ? QString::fromLatin1(otherwise) : type.name();
    };
    return QStringList{forExtension("epub", "application/octet-stream"), forExtension("md", "text/plain"),
                       forExtension("markdown", "text/plain"),           QStringLiteral("text/html"),
                       forExtension("xhtml", "text/html"),               QStringLiteral("inode/directory")};
  }();
  return types;
}

std::optional<QString> ImportService::formatOf(const fs::path& path) {
  std::string ext = path.extension().string();
  if (ext.size() < 2) return std::nullopt;
  const auto found = formats().find(QString::fromStdString(ext.substr(1)).toLower());
  if (found == formats().end()) return std::nullopt;
  return found->second;
}

std::vector<fs::path> ImportService::expand(const std::vector<fs::path>& items) {
  std::vector<fs::path> out;
  for (const fs::path& item : items) {
    if (!isDirectory(item) || EPUBFolder::isUnpacked(item)) {
      out.push_back(item);
      continue;
    }
    // One item per file in a folder's walk: a file reached also through a link is read
    // once, under its own name when the walk met it.
    std::vector<fs::path> walked;
    expandFolder(item, walked);
    const auto identity = [](const fs::path& path) {
      std::error_code ec;
      const fs::path real = fs::canonical(path, ec);
      return ec ? path : real;
    };
    std::map<fs::path, std::size_t> kept;  // identity → index in `out`
    for (const fs::path& path : walked) {
      const auto [at, added] = kept.try_emplace(identity(path), out.size());
      if (added)
        out.push_back(path);
      else if (isLink(out[at->second]) && !isLink(path))
        out[at->second] = path;
    }
  }
  return out;
}

QString ImportService::title(const QString& fileName) {
  QString name = fileName;
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot > 0) name.truncate(dot);
  static const QRegularExpression dashes(QStringLiteral("[-_]+"));
  name.replace(dashes, QStringLiteral(" "));
  const auto trimmable = [](QChar c) { return c.isSpace() && c != QLatin1Char('\n') && c != QLatin1Char('\r'); };
  qsizetype begin = 0, end = name.size();
  while (begin < end && trimmable(name[begin])) ++begin;
  while (end > begin && trimmable(name[end - 1])) --end;
  return name.mid(begin, end - begin);
}

QString ImportService::newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

std::optional<QString> ImportService::knownBook(const QString& sha256, bool bringBack, DatabaseConnection& c) {
  auto book = c.fetchValue<QString>("SELECT book_id FROM book_source WHERE source_sha256 = ?", sha256);
  if (book && bringBack) c.execute("UPDATE book SET trashed_at = NULL, removed_at = NULL WHERE id = ?", *book);
  return book;
}

void ImportService::recordBook(const QString& sha256, std::int64_t size, const QString& fileName,
                               const QString& format, const QDateTime& now, const QString& bookId,
                               const QString& title, bool putOnReaders, bool bringBack, DatabaseConnection& c) {
  OriginalRecord original;
  original.sha256 = sha256;
  original.size = size;
  original.fileName = fileName;
  original.format = format;
  original.importedAt = now;
  c.insert(original, OnConflict::ignore);

  BookRecord book;
  book.id = bookId;
  book.title = title;
  book.sortTitle = title;
  book.addedAt = now;
  book.updatedAt = now;
  book.currentSource = sha256;
  book.onReaders = putOnReaders;
  if (putOnReaders) book.onReadersAt = now;
  c.insert(book);

  BookSourceRecord source;
  source.sourceSha256 = sha256;
  source.bookId = bookId;
  source.deviceBookId = sha256.left(16);
  source.addedAt = now;
  c.insert(source);

  LibraryOpRecord op;
  op.opId = newId();
  op.kind = QStringLiteral("import");
  op.summary = QStringLiteral("Added “") + title +
               (putOnReaders || bringBack ? QStringLiteral("”") : QStringLiteral("” from a monitored folder"));
  op.at = now;
  c.insert(op);
}

library::PrepareOptions ImportService::firstOptions(const library::DeviceProfile& profile) {
  static constexpr std::int64_t sizes[] = {12, 14, 18, 21, 24};
  library::PrepareOptions options;
  options.profile = profile.id;
  // A model outside the table takes the nearest size it has.
  options.size = sizes[std::clamp<std::int64_t>(profile.mediumStep, 0, 4)];
  return options;
}

ImportSummary ImportService::importFiles(const std::vector<fs::path>& items, const library::DeviceProfile& profile,
                                         const std::function<void(const ImportEvent&)>& onEvent,
                                         const preparation::CancelToken& stop) {
  ImportSummary summary;
  const auto send = [&](ImportEvent event) {
    if (onEvent) onEvent(event);
  };
  const auto unreadable = [&](const QString& name, const QString& reason) {
    summary.unreadable.push_back(name);
    send({ImportEvent::Kind::unreadable, name, {}, reason});
  };
  // A failure to keep the file or its book: a full disk is this computer's, not the book's.
  const auto notStored = [&](const QString& name, const std::exception& e) {
    if (!library::isDiskFull(e)) return unreadable(name, library::problemText(e));
    summary.noSpace.push_back(name);
    send({ImportEvent::Kind::noSpace, name, {}, library::problemText(e)});
  };
  // A catalog another program holds past the writer's own wait is waited for here, looked at
  // again now and then: the book comes once it lets go, and its row says meanwhile what holds it.
  const auto whenFree = [&](const QString& name, auto&& body) {
    bool told = false;
    while (true) {
      try {
        return body();
      } catch (const DatabaseError& e) {
        if (!library::isCatalogBusy(e) || stop.isCancelled()) throw;
      }
      if (!std::exchange(told, true)) send({ImportEvent::Kind::catalogBusy, name, {}, {}});
      clock_.wait(std::chrono::milliseconds(500));
    }
  };
  std::vector<std::pair<QString, std::optional<QString>>> queued;

  // Walked here, on the import's thread: a chosen folder may hold thousands of files.
  const std::vector<fs::path> expanded = expand(items);
  ImportEvent listed{ImportEvent::Kind::listed, {}, {}, {}};
  listed.files.reserve(expanded.size());
  for (const fs::path& item : expanded) listed.files.push_back(fileNameOf(item));
  send(std::move(listed));

  for (const fs::path& item : expanded) {
    if (stop.isCancelled()) break;
    const QString name = fileNameOf(item);
    QString format;
    std::vector<std::uint8_t> bytes;
    std::string sha;
    if (isDirectory(item)) {
      if (!EPUBFolder::isUnpacked(item)) {
        summary.unsupported.push_back(name);
        send({ImportEvent::Kind::unsupported, name, {}, {}});
        continue;
      }
      format = QStringLiteral("EPUB");
      try {
        bytes = EPUBFolder::archive(item);
      } catch (const std::exception& e) {
        unreadable(name, QString::fromStdString(e.what()));
        continue;
      }
      sha = vesk::sha256Hex(bytes);
    } else {
      const auto known = formatOf(item);
      if (!known) {
        summary.unsupported.push_back(name);
        send({ImportEvent::Kind::unsupported, name, {}, {}});
        continue;
      }
      format = *known;
      // Through a link given directly, but never past the capture limit, and never with a
      // hash of bytes that changed while they were read.
      std::error_code ec;
      const fs::path target = fs::canonical(item, ec);
      // A large book from a slow disk takes seconds to read: a stop is heard between its pieces.
      std::variant<Capture, CaptureProblem> captured;
      try {
        captured = capture(ec ? item : target, {.folder = std::nullopt,
                                                .refuseEmpty = false,
                                                .limit = captureLimit,
                                                .between = [&stop] { stop.check(); }});
      } catch (const preparation::Cancelled&) {
        break;
      }
      if (auto* problem = std::get_if<CaptureProblem>(&captured)) {
        unreadable(name, describe(*problem));
        continue;
      }
      auto& c = std::get<Capture>(captured);
      bytes = std::move(c.data);
      sha = std::move(c.sha256);
    }
    const QString sha256 = QString::fromStdString(sha);

    // Noted until the book's rows are written: a stop or a refused write in between leaves the
    // object to the next opening, which removes it unless a row names it.
    library::PendingObject pending;
    try {
      const auto known = whenFree(
          name, [&] { return database_.writer->write([&](DatabaseConnection& c) { return knownBook(sha256, true, c); }); });
      if (known) {
        // The very bytes of a book whose stored original is gone or damaged put it back whole.
        if (!storedWhole(objects_, sha)) {
          objects_.putHashed(bytes, sha, library::ObjectStore::Kind::originals);
          whenFree(name, [&] {
            database_.writer->write(
                [&](DatabaseConnection& c) { library::recordOriginalFound(c, sha256, clock_.now()); });
          });
          summary.originalsBack.push_back(*known);
          send({ImportEvent::Kind::originalBack, name, *known, {}});
          continue;
        }
        summary.alreadyHere.push_back(*known);
        send({ImportEvent::Kind::alreadyHere, name, *known, {}});
        continue;
      }
      pending = library::storeNoted(objects_, bytes, sha, library::ObjectStore::Kind::originals);
    } catch (const std::exception& e) {
      notStored(name, e);
      continue;
    }

    const QDateTime now = clock_.now();
    const QString bookId = newId();
    const QString bookTitle = title(name);
    std::optional<QString> already;
    try {
      // The lookup is repeated inside the writing transaction: another import may have
      // recorded the same bytes since, and that is "already here", not a failure.
      already = whenFree(name, [&] {
        return database_.writer->write([&](DatabaseConnection& c) -> std::optional<QString> {
          if (auto other = knownBook(sha256, true, c)) return other;
          recordBook(sha256, static_cast<std::int64_t>(bytes.size()), name, format, now, bookId, bookTitle, true,
                     true, c);
          return std::nullopt;
        });
      });
    } catch (const std::exception& e) {
      notStored(name, e);
      continue;
    }
    pending.settle();
    if (already) {
      summary.alreadyHere.push_back(*already);
      send({ImportEvent::Kind::alreadyHere, name, *already, {}});
      continue;
    }
    summary.added.push_back(bookId);
    send({ImportEvent::Kind::stored, name, bookId, {}});

    try {
      const auto job = whenFree(name, [&] {
        return preparation_.queue(bookId, std::nullopt, firstOptions(profile),
                                  QStringLiteral("Preparing “") + bookTitle + QStringLiteral("”"));
      });
      queued.emplace_back(bookId, job);
    } catch (const std::exception& e) {
      // The book is kept and listed: only its preparation didn't start, which its row tells.
      // The file was read and added, so it is no unreadable file.
      send({ImportEvent::Kind::prepared, {}, bookId, library::problemText(e)});
    }
  }

  for (const auto& [bookId, job] : queued) {
    if (stop.isCancelled()) break;
    if (job) preparation_.wait({*job}, stop);
    // A wait the closing library or the stop released is no preparation.
    if (stop.isCancelled()) break;
    send({ImportEvent::Kind::prepared, {}, bookId, {}});
  }

  if (!summary.added.empty()) {
    try {
      summary.needsAttention = database_.writer->read([&](DatabaseConnection& c) {
        std::string sql = "SELECT id FROM book WHERE problem_code IS NOT NULL AND id IN (";
        std::vector<DatabaseValue> ids;
        for (std::size_t i = 0; i < summary.added.size(); ++i) {
          sql += i ? ",?" : "?";
          ids.push_back(toDatabaseValue(summary.added[i]));
        }
        sql += ")";
        std::vector<QString> found;
        SqlStatement statement = c.query(sql, ids);
        while (statement.step()) found.push_back(statement.text(0));
        return found;
      });
    } catch (const std::exception&) {
      summary.needsAttention.clear();
    }
  }
  return summary;
}

}  // namespace vesk::import
