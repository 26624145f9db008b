#include "vesk/shell/app_model.h"

#include "vesk/core/post_to_main.h"
#include "vesk/core/work_threads.h"
#include "vesk/firmware/data_folder.h"
#include "vesk/import/import_service.h"
#include "vesk/library/book_attention.h"
#include "vesk/library/device_profile.h"
#include "vesk/library/display_texts.h"
#include "vesk/preparation/preparation_queue.h"
#include "vesk/shell/actor_call.h"

#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>

#include <deque>

namespace vesk::shell {

using library::ImportItem;

void AppModel::importFiles(const std::vector<std::filesystem::path>& paths) {
  if (!environment_ || environment_->mode() != AppEnvironment::Mode::library || paths.empty() || importing_) return;
  const library::DeviceProfile* profile = nullptr;
  if (const auto focused = focusedReader()) profile = library::DeviceProfile::profile(focused->profileID);
  if (!profile) profile = library::DeviceProfile::profile(QStringLiteral("x3"));
  // The rows come with the import's first event: chosen folders are walked on its thread. The
  // last import's summary goes with its rows: it doesn't tell of the books now coming.
  setImportItems({});
  importBooksPrepared_.clear();
  setImportSummaryShown(false);
  setImporting(true);

  TaskToken token;
  tasks_.store(QStringLiteral("import"), token);
  emit tasksChanged();
  // The service reads and stores files off the main thread; its events and its summary come
  // back as queued calls, so they are applied in the order it sent them.
  QPointer<AppModel> self(this);
  auto environment = environment_;
  // Closing the library stops the import where it is, and so does the model's going.
  auto run = environment->runs().begin();
  importStop_ = run.token();
  [[maybe_unused]] auto running = QtConcurrent::run(WorkThreads::runs(), [self, environment, paths, profile = *profile,
                                                     run = std::move(run)]() mutable {
    // The library goes before the run ends: its last owner is then the main thread.
    const auto letGo = qScopeGuard([&] { environment.reset(); });
    auto onEvent = [self](const import::ImportEvent& event) {
      postToMain(self, [event](AppModel& model) { model.receiveImportEvent(event); });
    };
    const import::ImportSummary summary = environment->importer().importFiles(paths, profile, onEvent, run.token());
    postToMain(self, [summary](AppModel& model) { model.finishImport(summary); });
  });
}

QString AppModel::catalogBusyNote() {
  return tr("Waiting: another program has the library’s catalog open; close it");
}

void AppModel::receiveImportEvent(const import::ImportEvent& event) {
  // Events arriving together change the rows once; the rows found show at once, all reading.
  pendingImportEvents_.push_back(event);
  if (event.kind == import::ImportEvent::Kind::listed) return applyImportEvents();
  if (pendingImportEvents_.size() == 1)
    QMetaObject::invokeMethod(this, &AppModel::applyImportEvents, Qt::QueuedConnection);
}

void AppModel::applyImportEvents() {
  if (pendingImportEvents_.empty()) return;
  const auto events = std::exchange(pendingImportEvents_, {});
  auto rows = importItems_;
  // Rows still reading, by file, first row first; rows by book.
  QHash<QString, std::deque<std::size_t>> reading;
  QHash<QString, std::size_t> byBook;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].state == ImportItem::State::reading) reading[rows[i].file].push_back(i);
    if (rows[i].book && !byBook.contains(*rows[i].book)) byBook.insert(*rows[i].book, i);
  }
  const auto take = [&](const QString& file) -> ImportItem* {
    const auto at = reading.find(file);
    if (at == reading.end() || at->empty()) return nullptr;
    ImportItem* row = &rows[at->front()];
    at->pop_front();
    return row;
  };
  using Kind = import::ImportEvent::Kind;
  for (const import::ImportEvent& event : events) {
    switch (event.kind) {
      case Kind::listed:
        rows.clear();
        reading.clear();
        byBook.clear();
        rows.reserve(event.files.size());
        for (const QString& file : event.files) {
          reading[file].push_back(rows.size());
          ImportItem row;
          row.file = file;
          rows.push_back(std::move(row));
        }
        break;
      case Kind::stored:
      case Kind::alreadyHere:
      case Kind::originalBack:
        if (ImportItem* row = take(event.fileName)) {
          row->book = event.bookId;
          if (row->note == catalogBusyNote()) row->note.reset();
          row->state = event.kind == Kind::stored        ? (importBooksPrepared_.contains(event.bookId)
                                                                ? ImportItem::State::prepared
                                                                : ImportItem::State::preparing)
                       : event.kind == Kind::alreadyHere ? ImportItem::State::alreadyHere
                                                         : ImportItem::State::originalBack;
          const std::size_t at = std::size_t(row - rows.data());
          if (const auto known = byBook.constFind(event.bookId); known == byBook.cend() || *known > at)
            byBook.insert(event.bookId, at);
        }
        break;
      case Kind::unsupported:
        if (ImportItem* row = take(event.fileName)) row->state = ImportItem::State::unsupported;
        break;
      case Kind::unreadable:
        if (ImportItem* row = take(event.fileName)) {
          row->state = ImportItem::State::unreadable;
          // Why, when it is known: a file too large for a book says its size.
          if (!event.reason.isEmpty())
            row->note = library::sentenceBody(event.reason) + QStringLiteral("; nothing was added");
        }
        break;
      case Kind::noSpace:
        if (ImportItem* row = take(event.fileName)) {
          row->state = ImportItem::State::noSpace;
        }
        break;
      case Kind::catalogBusy:
        // The row stays the file's: it is read, and waits only to be written.
        if (const auto at = reading.constFind(event.fileName); at != reading.cend() && !at->empty())
          rows[at->front()].note = catalogBusyNote();
        break;
      case Kind::prepared:
        if (const auto at = byBook.constFind(event.bookId); at != byBook.cend()) {
          rows[*at].state = ImportItem::State::prepared;
          if (!event.reason.isEmpty())
            rows[*at].note = QStringLiteral("Added · its preparation couldn’t start: ") + library::sentenceBody(event.reason);
        }
        break;
    }
  }
  setImportItems(std::move(rows));
}

void AppModel::settleImportRows(const QSet<QString>& books) {
  // The import itself reports its books prepared only once it has read every file; a book whose
  // preparation ended before then is settled now, so the rows and their count move as books do.
  if (books.isEmpty() || !importing_) return;
  // A book's `stored` may still wait to be applied, or not have come yet: it then comes settled.
  importBooksPrepared_ += books;
  applyImportEvents();
  std::vector<ImportItem> rows;
  for (std::size_t i = 0; i < importItems_.size(); ++i) {
    const ImportItem& row = importItems_[i];
    if (row.state != ImportItem::State::preparing || !row.book || !books.contains(*row.book)) continue;
    if (rows.empty()) rows = importItems_;
    rows[i].state = ImportItem::State::prepared;
  }
  if (!rows.empty()) setImportItems(std::move(rows));
}

void AppModel::finishImport(const import::ImportSummary& summary) {
  applyImportEvents();  // the summary comes after every event it counts
  setImporting(false);
  importBooksPrepared_.clear();
  setImportSummary(summary);
  if (!summary.added.empty()) setSelection(QSet<QString>(summary.added.begin(), summary.added.end()));
  const bool anything = !summary.added.empty() || !summary.alreadyHere.empty() || !summary.originalsBack.empty() ||
                        !summary.unsupported.empty() ||
                        !summary.unreadable.empty() || !summary.noSpace.empty();
  setImportSummaryShown(anything && scenario_ == library::Scenario::everyday);
  // An added file may have put back an original found gone.
  if (!summary.originalsBack.empty()) lookForOriginals();
}

QString AppModel::importSummaryText() const {
  QStringList parts;
  auto part = [&](const char* label, const std::vector<QString>& list) {
    if (!list.empty()) parts << QString::fromUtf8(label) + QString::number(list.size());
  };
  part("Added ", importSummary_.added);
  part("Original put back ", importSummary_.originalsBack);
  part("Already here ", importSummary_.alreadyHere);
  // The added books the Needs Attention shelf lists now: their letters are known only once prepared.
  const QSet<QString> added(importSummary_.added.begin(), importSummary_.added.end());
  std::vector<QString> attention;
  if (!added.isEmpty())
    for (const library::Book& b : books_)
      if (added.contains(b.id) && !b.trashed && library::needsAttention(b)) attention.push_back(b.id);
  part("Needs attention ", attention);
  part("Not a book vesk reads ", importSummary_.unsupported);
  part("Couldn’t be read ", importSummary_.unreadable);
  part("Disk full ", importSummary_.noSpace);
  return parts.join(QStringLiteral(" · ")) + u'.';
}

std::optional<QString> AppModel::sampleBookURL() {
  const QFileInfo sample(firmware::dataFolder() / "pride-and-prejudice.epub");
  if (!sample.isFile()) return std::nullopt;
  return sample.canonicalFilePath();
}

void AppModel::finishFirstRun() { setScenario(library::Scenario::everyday); }

void AppModel::stopPreparing(const QString& jobID) {
  if (!environment_ || environment_->mode() != AppEnvironment::Mode::library) return;
  auto* queue = &environment_->preparation();
  QMetaObject::invokeMethod(queue, [queue, jobID] {
    try {
      queue->cancel(jobID);
    } catch (...) {
    }
  });
}

}  // namespace vesk::shell
