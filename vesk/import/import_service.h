#pragma once

#include "vesk/core/clock.h"
#include "vesk/database/app_database.h"
#include "vesk/import/preparation_jobs.h"
#include "vesk/library/device_profile.h"
#include "vesk/library/object_store.h"
#include "vesk/preparation/cancel_token.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace vesk::import {

// What one import did, each list in the order the items were processed.
struct ImportSummary {
  std::vector<QString> added;           // ids of the books this import created
  std::vector<QString> alreadyHere;     // ids of books that already held one of the files
  std::vector<QString> needsAttention;  // added books that can't be prepared
  std::vector<QString> unsupported;     // file names that are not a book format
  std::vector<QString> unreadable;      // file names that couldn't be read or stored
  std::vector<QString> noSpace;         // file names not stored: the library's disk is full
  std::vector<QString> originalsBack;   // ids of books whose missing original the very file put back
  bool operator==(const ImportSummary&) const = default;
};

struct ImportEvent {
  // `listed` comes first, once: the items found, before any of them is read.
  // `catalogBusy`: the item waits, once read, for another program to let go of the catalog.
  enum class Kind { listed, stored, alreadyHere, originalBack, unsupported, unreadable, noSpace, prepared, catalogBusy };
  Kind kind;
  QString fileName;  // empty for `listed` and `prepared`
  QString bookId;    // empty for `listed`, `unsupported`, `unreadable` and `noSpace`
  QString reason;    // why an item is unreadable or not stored, when known; for `prepared`, why
                     // its preparation couldn't start
  std::vector<QString> files = {};  // for `listed`: each item's file name, in the order processed
  bool operator==(const ImportEvent&) const = default;
};

// Brings dropped or chosen files and folders into the library: keeps each original by its
// SHA-256, records the book, its source and a journal row in one transaction, and queues its
// first preparation. Holds no state of its own, so imports may run side by side; each runs on
// the caller's (background) thread.
class ImportService {
 public:
  ImportService(AppDatabase database, library::ObjectStore objects, PreparationJobs& preparation,
                Clock& clock);

  // Once `stop` is cancelled the import ends where it is: what it stored stays, with its
  // preparation queued for the queue to take up, and the items it hadn't read are left out.
  ImportSummary importFiles(const std::vector<std::filesystem::path>& items, const library::DeviceProfile& profile,
                            const std::function<void(const ImportEvent&)>& onEvent = {},
                            const preparation::CancelToken& stop = {});

  // The items an import processes, in order: files given directly as they are, unpacked EPUB
  // folders as one item each, and the book files inside other folders (hidden ones skipped).
  static std::vector<std::filesystem::path> expand(const std::vector<std::filesystem::path>& items);

  // The title a book gets from its file name until it is prepared.
  static QString title(const QString& fileName);

  // Lower-case extension → the format text the catalog stores.
  static const std::map<QString, QString>& formats();
  static std::optional<QString> formatOf(const std::filesystem::path& path);
  // The MIME types the file chooser accepts, in order: those of "epub", "md" and "markdown",
  // HTML, that of "xhtml", and folders. An extension the system's type database doesn't know
  // gives a general type instead (binary data for EPUB, plain text for Markdown, HTML for XHTML).
  static const QStringList& contentTypes();

  // Inside the caller's write: the book whose source these bytes are; with `bringBack` a
  // trashed or removed book returns to the library.
  static std::optional<QString> knownBook(const QString& sha256, bool bringBack, DatabaseConnection& connection);

  // Inside the caller's write: the original, book, source and journal rows of a new book.
  // Without both flags the book stays off readers and the journal says it came from a
  // monitored folder.
  static void recordBook(const QString& sha256, std::int64_t size, const QString& fileName, const QString& format,
                         const QDateTime& now, const QString& bookId, const QString& title, bool putOnReaders,
                         bool bringBack, DatabaseConnection& connection);

  // The options of a new book's first copy for a reader model.
  static library::PrepareOptions firstOptions(const library::DeviceProfile& profile);

  static QString newId();

 private:
  AppDatabase database_;
  library::ObjectStore objects_;
  PreparationJobs& preparation_;
  Clock& clock_;
};

}  // namespace vesk::import
