#include "vesk/library/copy_planner.h"

#include "vesk/library/book_overrides.h"
#include "vesk/library/device_profile.h"
#include "vesk/library/library_snapshot.h"
#include "vesk/library/reader_forecast.h"

namespace vesk::library {

PlannedCopy CopyPlanner::copy(const BookRecord& book, const ReaderRecord& reader, const DeviceProfile& model) const {
  const bool usesDefault = usesReaderDefault(book);
  if (usesDefault) {
    const auto it = readerDefaults_.constFind(&reader);
    if (it != readerDefaults_.cend() && it->options.profile == model.id) return *it;
  }
  const BookOverrides overrides = BookOverrides::of(book);
  PlannedCopy planned;
  planned.options = PrepareOptions::forProfile(model, snapshot_.resolvedAppearance(book.id, &reader, model));
  planned.options.title = overrides.title;
  planned.options.authors = overrides.authors;
  planned.key = keys_.key(planned.options);
  if (usesDefault) readerDefaults_.insert(&reader, planned);
  return planned;
}

bool CopyPlanner::usesReaderDefault(const BookRecord& book) const {
  const BookOverrides overrides = BookOverrides::of(book);
  return !overrides.title && !overrides.authors && !snapshot_.hasOwnAppearance(book.id);
}

const EditionRecord* CopyPlanner::edition(const BookRecord& book, const QString& key) const {
  auto it = editionsByBook_.find(&book);
  if (it == editionsByBook_.end()) it = editionsByBook_.insert(&book, snapshot_.editionsOf(book.currentSource));
  for (const EditionRecord* e : *it)
    if (e->preparationKey == key) return e;  // the earliest row, as the snapshot's lookup
  return nullptr;
}

const std::vector<const BookRecord*>& CopyPlanner::booksForReaders() const {
  if (!booksForReaders_) booksForReaders_ = library::booksForReaders(snapshot_);
  return *booksForReaders_;
}

const QSet<QString>& CopyPlanner::bookIdsForReaders() const {
  if (!bookIdsForReaders_) {
    bookIdsForReaders_.emplace();
    for (const BookRecord* book : booksForReaders()) bookIdsForReaders_->insert(book->id);
  }
  return *bookIdsForReaders_;
}

const QHash<QString, QString>& CopyPlanner::bookOf() const {
  if (!bookOf_) {
    bookOf_.emplace();
    for (const BookSourceRecord& source : snapshot_.sources)
      if (!bookOf_->contains(source.deviceBookId)) bookOf_->insert(source.deviceBookId, source.bookId);
  }
  return *bookOf_;
}

}  // namespace vesk::library
