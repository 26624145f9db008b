#include "vesk/sync/reader_set.h"

#include "vesk/library/day_texts.h"
#include "vesk/library/device_profile.h"
#include "vesk/library/each_beside.h"
#include "vesk/library/let_go.h"
#include "vesk/library/library_snapshot.h"
#include "vesk/library/work_beside.h"


#include <algorithm>
#include <limits>


namespace vesk::sync {
namespace {

using library::CopyPlanner;
using library::DeviceProfile;
using library::LibrarySnapshot;
using library::PlannedCopy;
using library::ReaderForecast;
using Request = library::ReaderForecaster::Request;

const QString newCopySentence =
    QStringLiteral("A new copy is prepared: a new appearance, or a newer vesk. The one on the reader stays readable "
                   "until this one is in place.");

// ", its 2 saved items"; empty without saved items.
QString savedPhrase(const LibrarySnapshot& snapshot, const QString& bookId) {
  const qint64 count = snapshot.savedCounts.value(bookId, 0);
  if (count <= 0) return {};
  return QStringLiteral(", its %1 saved %2").arg(count).arg(count == 1 ? QStringLiteral("item") : QStringLiteral("items"));
}

// A wanted book's copy for one reader: its edition when the copy can be sent, else the job
// preparing it, if any.
struct Resolved {
  const EditionRecord* edition = nullptr;
  const QString* job = nullptr;
  bool operator==(const Resolved&) const = default;
};

// What readers wanting the same copy of every book share: the wanted list and its ids, and the
// books still waiting with their jobs. Readers of one model and appearance want the same copy of
// each book that takes the reader's default.
struct Basis {
  std::vector<SyncPlanner::Wanted> wanted;
  std::vector<const EditionRecord*> editions;  // by wanted copy
  std::vector<std::size_t> wantedBook;         // by wanted copy: its position in the wanted books
  std::vector<std::size_t> waiting;            // positions in the wanted books
  QHash<QString, QString> preparing;
  QHash<QString, QString> since;  // book id → "On readers since …" of each wanted copy, for forecasts
  std::optional<SyncPlanner::WantedIds> ids;
};

// What the walk over the books keeps for one reader.
struct Planning {
  const Request* request = nullptr;
  const ReaderRecord* row = nullptr;
  const DeviceProfile* model = nullptr;  // none: an unknown reader or model wants no books
  std::optional<PlannedCopy> defaultCopy;
  int defaultNumber = -1;
  std::size_t group = 0;       // the readers sharing its default copy's key
  std::vector<Resolved> own;   // by position among the books with copies of their own
  std::size_t basis = 0;
  QSet<QString> committedBooks;  // books with a committed copy on the reader, by book id
  SyncPlanner::Outline outline;
  ReaderForecast f;
};

// Steps after the walk: removals, the earlier copies and the plan's outline. `why`, when given,
// gets the sentences of the copies coming off.
void finish(Planning& p, const Basis& basis, const QHash<QString, QString>& bookOf, const LibrarySnapshot& snapshot,
            const CopyPlanner& copies, const library::Calendar& calendar, QHash<QString, QString>* why) {
  const std::vector<DeviceBook>& books = p.request->books;
  const ReaderCapabilities& caps = p.request->caps;
  const auto& positions = copies.bookPositions();
  auto bookRow = [&](const QString& readerBookId) -> const BookRecord* {
    const auto book = bookOf.constFind(readerBookId);
    if (book == bookOf.cend()) return nullptr;
    const auto at = positions.constFind(*book);
    return at == positions.cend() ? nullptr : &snapshot.books[static_cast<std::size_t>(*at)];
  };

  QSet<QString> removals;
  for (const ReaderRemovalRecord& r : snapshot.readerRemovals) {
    if (r.readerId != p.request->readerId || r.clearedAt) continue;
    if (bookRow(r.deviceBookId)) continue;
    for (const DeviceBook& copy : books) {
      if (copy.id == r.deviceBookId && copy.hash == r.packSha256 && qint64(copy.size) == r.size &&
          copy.handCopy == r.handCopy && (copy.committed || copy.handCopy)) {
        removals.insert(r.deviceBookId);
        break;
      }
    }
  }

  std::vector<std::pair<QString, QString>> earlier;  // earlier id, current id
  for (const DeviceBook& copy : books) {
    if (!copy.committed) continue;
    const BookRecord* book = bookRow(copy.id);
    if (!book) continue;
    if (book->trashedAt) {
      removals.insert(copy.id);
      if (why)
        why->insert(book->id, QStringLiteral("In Trash. The book") + savedPhrase(snapshot, book->id) +
                                  QStringLiteral(" and its place stay in your library until Trash is emptied."));
    } else if (!book->onReaders) {
      removals.insert(copy.id);
      if (why) {
        QString text = QStringLiteral("Taken off readers");
        if (book->onReadersAt) text += QStringLiteral(" on ") + library::shortDayText(*book->onReadersAt, calendar);
        why->insert(book->id, text + QStringLiteral(". The book") + savedPhrase(snapshot, book->id) +
                                  QStringLiteral(" and its place stay in your library."));
      }
    } else if (const QString current = copies.readerBookId(*book); copy.id != current) {
      earlier.emplace_back(copy.id, current);
    }
  }

  // Only a book with a copy on the reader is asked whether that copy holds the same content.
  const SyncPlanner::SameContent same = [&](const DeviceBook& held, const SyncPlanner::Wanted& w) {
    if (!p.committedBooks.contains(w.bookID)) return false;
    const EditionRecord* edition = basis.editions[static_cast<std::size_t>(&w - basis.wanted.data())];
    return snapshot.holdsSameContent(held.hash, *edition);
  };
  p.outline = SyncPlanner::outline(basis.wanted, *basis.ids, books, caps.free, removals, caps, same);

  QSet<QString> sending;
  for (const std::size_t i : p.outline.keep) sending.insert(basis.wanted[i].id);
  for (const std::size_t i : p.outline.add) sending.insert(basis.wanted[i].id);
  std::erase_if(earlier, [&](const auto& pair) { return !sending.contains(pair.second); });
  if (earlier.empty()) return;
  for (const auto& [old, current] : earlier) removals.insert(old);
  p.outline = SyncPlanner::outline(basis.wanted, *basis.ids, books, caps.free, removals, caps, same);
  QSet<QString> removed;
  for (const DeviceBook& copy : p.outline.rest.remove) removed.insert(copy.id);
  for (const auto& [old, current] : earlier) {
    const auto book = bookOf.constFind(old);
    if (removed.contains(old) && book != bookOf.cend()) p.outline.rest.earlier.insert(old, *book);
  }
}

// The copy states of a reader's outline, by the books' positions in the pass's table.
library::CopyStates statesOf(const Planning& p, const Basis& basis, const std::vector<qsizetype>& wantedPositions,
                             const CopyPlanner& copies) {
  using Facts = ReaderForecast::Facts;
  const auto& positions = copies.bookPositions();
  const auto& bookOf = copies.bookOf();
  library::CopyStates states;
  states.facts.assign(static_cast<std::size_t>(positions.size()), Facts{});
  auto slot = [&](qsizetype at) -> Facts* {
    return at >= 0 && at < static_cast<qsizetype>(states.facts.size()) ? &states.facts[static_cast<std::size_t>(at)]
                                                                        : nullptr;
  };
  const std::vector<DeviceBook>& held = p.request->books;
  for (qsizetype i = 0; i < static_cast<qsizetype>(held.size()); ++i) {
    const DeviceBook& copy = held[static_cast<std::size_t>(i)];
    if (!copy.committed && !copy.present) continue;
    const auto book = bookOf.constFind(copy.id);
    if (book == bookOf.cend()) continue;
    if (Facts* facts = slot(positions.value(*book, -1)); facts && facts->held < 0) facts->held = i;
  }
  if (!p.outline.rest.remove.empty()) {
    QSet<QString> removed;
    for (const DeviceBook& copy : p.outline.rest.remove) removed.insert(copy.id);
    for (Facts& facts : states.facts)
      if (facts.held >= 0) facts.removed = removed.contains(held[static_cast<std::size_t>(facts.held)].id);
  }
  auto mark = [&](const std::vector<std::size_t>& wanted, bool Facts::*flag) {
    for (const std::size_t i : wanted)
      if (Facts* facts = slot(wantedPositions[basis.wantedBook[i]])) facts->*flag = true;
  };
  mark(p.outline.keep, &Facts::kept);
  mark(p.outline.add, &Facts::added);
  mark(p.outline.notFitting, &Facts::notFitting);
  for (const std::size_t i : basis.waiting)
    if (Facts* facts = slot(wantedPositions[i])) facts->waiting = true;
  states.problems = !p.outline.rest.problems.empty();
  states.preparing = basis.preparing;
  return states;
}

// Every reader of a pass planned together: the planner's questions answered on the calling
// thread, then each reader's plan on its own, readers side by side. `full` gives each reader
// its whole forecast, else only what its copy states need.
struct Pass {
  const std::vector<Request>& requests;
  const library::HasPack& hasPack;
  const LibrarySnapshot& snapshot;
  const CopyPlanner& copies;
  const library::Calendar& calendar;

  std::vector<Planning> plans;
  std::vector<Basis> bases;  // the last one wants nothing: for readers of no known model
  std::optional<SyncPlanner::WantedIds> bookIds;  // the wanted books' reader book ids
  std::vector<QString> sinceTexts;     // "On readers since …", by position in the wanted books
  std::vector<qsizetype> wantedPositions;  // by position in the wanted books: position in the pass's table

  void prepare(bool full);
  void plan(Planning& p, bool full);
  // Several readers are worth the pool's threads; one reader's pass (a sync's) runs here.
  bool sideBySide() const { return requests.size() > 1; }
  template <class Items, class Work>
  void each(Items& items, Work&& work) const {
    if (sideBySide())
      library::eachBeside(items, std::forward<Work>(work));
    else
      std::for_each(items.begin(), items.end(), std::forward<Work>(work));
  }
  // The shared lists hold a copy per book: a pool thread lets them go while the caller moves on.
  void letGo();
};

void Pass::letGo() { library::letGoOffThread(std::move(bases), std::move(bookIds), std::move(sinceTexts)); }

void Pass::prepare(bool full) {
  if (sideBySide()) copies.learnTables();
  const auto& wantedBooks = copies.booksForReaders();
  const std::size_t bookCount = wantedBooks.size();
  const auto& bookOf = copies.bookOf();
  plans.resize(requests.size());
  for (std::size_t i = 0; i < requests.size(); ++i) {
    Planning& p = plans[i];
    p.request = &requests[i];
    for (const ReaderRecord& r : snapshot.readers)
      if (r.id == requests[i].readerId) {
        p.row = &r;
        break;
      }
    if (!p.row) continue;
    p.model = DeviceProfile::profile(p.row->profileId);
    if (!p.model) continue;
    for (const DeviceBook& copy : p.request->books)
      if (copy.committed)
        if (const auto book = bookOf.constFind(copy.id); book != bookOf.cend()) p.committedBooks.insert(*book);
  }

  // First, on this thread, everything that asks the planner or the predicate: each book's copy
  // for each reader, its edition, whether its pack is stored, its preparation job. The planner
  // remembers what it is asked and the predicate belongs to the caller, so neither is shared.
  copies.learnBooks(wantedBooks);
  // The bases' lists each take some of the wanted books, and share their ids.
  library::WorkBeside indexed(
      [&] {
        std::vector<QString> ids(bookCount);
        for (std::size_t i = 0; i < bookCount; ++i) ids[i] = copies.learntReaderBookId(*wantedBooks[i]);
        bookIds.emplace(ids);
      },
      sideBySide());
  auto resolve = [&](const BookRecord& book, const QString& key, const EditionRecord* edition) {
    Resolved r;
    // A pack size that a reader's 32-bit field can't hold is no copy to send.
    const bool sizable = edition && edition->packSize >= 0 &&
                         edition->packSize <= std::int64_t(std::numeric_limits<std::uint32_t>::max());
    if (sizable && copies.packStored(*edition, hasPack))
      r.edition = edition;
    else
      r.job = copies.preparingJob(book, key);
    return r;
  };
  std::vector<char> usesDefault(bookCount);
  std::vector<std::size_t> ownAt(bookCount);  // by position in the wanted books: among the books of their own
  std::size_t ownCount = 0;
  const BookRecord* firstDefault = nullptr;
  for (std::size_t i = 0; i < bookCount; ++i) {
    usesDefault[i] = copies.usesReaderDefault(*wantedBooks[i]) ? 1 : 0;
    if (!usesDefault[i])
      ownAt[i] = ownCount++;
    else if (!firstDefault)
      firstDefault = wantedBooks[i];
  }

  // Readers whose default copies share a key share each default book's copy.
  struct Group {
    int number;
    const QString* key;
    std::vector<Resolved> resolved;  // by position in the wanted books, for the books taking the default
  };
  std::vector<Group> groups;
  for (Planning& p : plans) {
    if (!p.model) continue;
    if (firstDefault) {
      p.defaultCopy = copies.copy(*firstDefault, *p.row, *p.model);
      p.defaultNumber = copies.keyNumber(p.defaultCopy->key);
    }
    const auto group = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.number == p.defaultNumber; });
    p.group = static_cast<std::size_t>(group - groups.begin());
    if (group == groups.end()) groups.push_back({p.defaultNumber, p.defaultCopy ? &p.defaultCopy->key : nullptr, {}});
    p.own.resize(ownCount);
  }
  for (Group& g : groups) g.resolved.resize(firstDefault ? bookCount : 0);

  // Each default book's edition for each group, runs of books side by side (the planner has
  // learnt these books, so it is only read); then, here, whether its pack is stored, or else its
  // job.
  constexpr std::size_t runLength = 1024;
  std::vector<std::size_t> runs;
  for (std::size_t first = 0; first < bookCount; first += runLength) runs.push_back(first);
  each(runs, [&](std::size_t first) {
    for (std::size_t i = first; i < std::min(first + runLength, bookCount); ++i)
      if (usesDefault[i])
        for (Group& g : groups) g.resolved[i].edition = copies.learntEdition(*wantedBooks[i], g.number);
  });
  std::vector<char> sendable(bookCount);  // whether some reader gets a copy of the book
  for (std::size_t i = 0; i < bookCount; ++i) {
    const BookRecord* book = wantedBooks[i];
    bool any = false;
    if (usesDefault[i]) {
      for (Group& g : groups) {
        g.resolved[i] = resolve(*book, *g.key, g.resolved[i].edition);
        any = any || g.resolved[i].edition;
      }
    } else {
      for (Planning& p : plans) {
        if (!p.model) continue;
        const PlannedCopy own = copies.copy(*book, *p.row, *p.model);
        Resolved& r = p.own[ownAt[i]] = resolve(*book, own.key, copies.edition(*book, copies.keyNumber(own.key)));
        any = any || r.edition;
      }
    }
    sendable[i] = any ? 1 : 0;
  }

  // The books' texts and places, runs of books side by side.
  if (full) sinceTexts.resize(bookCount);
  wantedPositions.resize(bookCount);
  const auto& positions = copies.bookPositions();
  const auto& byIndex = copies.positionsByIndex();
  each(runs, [&](std::size_t first) {
    const library::Calendar runCalendar = calendar;
    library::DayTexts days(QDateTime(), runCalendar);
    QHash<QString, QString> sinceByDay;  // one text per day, shared by the run's books
    for (std::size_t i = first; i < std::min(first + runLength, bookCount); ++i) {
      const BookRecord* book = wantedBooks[i];
      wantedPositions[i] = byIndex[static_cast<std::size_t>(book - snapshot.books.data())];
      if (!sendable[i] || !full) continue;
      const QString day = days.shortDay(book->onReadersAt ? *book->onReadersAt : book->addedAt);
      auto since = sinceByDay.constFind(day);
      if (since == sinceByDay.cend())
        since = sinceByDay.insert(day, QStringLiteral("On readers since ") + day + QLatin1Char('.'));
      sinceTexts[i] = *since;
    }
  });

  // What the plans ask of the planner afterwards, asked here first.
  for (const Planning& p : plans)
    for (const DeviceBook& copy : p.request->books)
      if (const auto book = bookOf.constFind(copy.id); copy.committed && book != bookOf.cend())
        if (const auto at = positions.constFind(*book); at != positions.cend())
          copies.readerBookId(snapshot.books[static_cast<std::size_t>(*at)]);

  // Readers wanting the same copy of every book share one basis, built side by side.
  struct Key {
    std::size_t group;
    const std::vector<Resolved>* own;
  };
  std::vector<Key> keys;
  for (Planning& p : plans) {
    if (!p.model) continue;
    const auto same = std::find_if(keys.begin(), keys.end(),
                                   [&](const Key& k) { return k.group == p.group && *k.own == p.own; });
    p.basis = static_cast<std::size_t>(same - keys.begin());
    if (same == keys.end()) keys.push_back({p.group, &p.own});
  }
  bases.resize(keys.size() + 1);
  for (Planning& p : plans)
    if (!p.model) p.basis = keys.size();
  std::vector<std::vector<std::size_t>> taken(keys.size());  // by basis, then book: position in its list
  each(bases, [&](Basis& basis) {
    const auto b = static_cast<std::size_t>(&basis - bases.data());
    if (b == keys.size()) return;
    const Group& g = groups[keys[b].group];
    const std::vector<Resolved>& own = *keys[b].own;
    taken[b].assign(bookCount, SyncPlanner::WantedIds::none);
    for (std::size_t i = 0; i < bookCount; ++i) {
      const Resolved& r = usesDefault[i] ? g.resolved[i] : own[ownAt[i]];
      if (r.edition) {
        taken[b][i] = basis.wantedBook.size();
        basis.wantedBook.push_back(i);
        basis.editions.push_back(r.edition);
        continue;
      }
      basis.waiting.push_back(i);
      if (r.job) basis.preparing.insert(wantedBooks[i]->id, *r.job);
    }
    basis.wanted.resize(basis.wantedBook.size());
  });
  // The lists are filled by runs of books side by side, each run every list: one thread counts
  // references on one book's texts.
  each(runs, [&](std::size_t first) {
    for (std::size_t i = first; i < std::min(first + runLength, bookCount); ++i) {
      const BookRecord* book = wantedBooks[i];
      for (std::size_t b = 0; b < keys.size(); ++b) {
        const std::size_t k = taken[b][i];
        if (k == SyncPlanner::WantedIds::none) continue;
        const EditionRecord* edition = bases[b].editions[k];
        // Copy states read no titles or sources.
        bases[b].wanted[k] = {book->id,
                              copies.learntReaderBookId(*book),
                              full ? book->title : QString(),
                              full ? book->currentSource : QString(),
                              edition->packSha256,
                              static_cast<std::uint32_t>(edition->packSize),
                              edition->geometry,
                              edition->fontSet};
      }
    }
  });
  if (full) {
    // Each copy's sentence, for every reader of the basis; a reader holding the book swaps its own in.
    each(bases, [&](Basis& b) {
      if (&b == &bases.back()) return;
      b.since.reserve(static_cast<qsizetype>(bookCount));
      for (std::size_t k = 0; k < b.wanted.size(); ++k) b.since.insert(b.wanted[k].bookID, sinceTexts[b.wantedBook[k]]);
    });
  }
  indexed.wait();
  for (std::size_t b = 0; b < keys.size(); ++b) bases[b].ids.emplace(*bookIds, std::move(taken[b]));
  bases.back().ids.emplace(bases.back().wanted);
}

void Pass::plan(Planning& p, bool full) {
  const Basis& basis = bases[p.basis];
  const auto& wantedBooks = copies.booksForReaders();
  if (!p.model) {
    p.outline = SyncPlanner::outline({}, *basis.ids, p.request->books, p.request->caps.free, {}, p.request->caps);
  } else if (!full) {
    finish(p, basis, copies.bookOf(), snapshot, copies, calendar, nullptr);
  } else {
    ReaderForecast& f = p.f;
    f.why = basis.since;
    for (const QString& id : p.committedBooks)
      if (f.why.contains(id)) f.why[id] = newCopySentence;
    finish(p, basis, copies.bookOf(), snapshot, copies, calendar, &f.why);
  }
  if (!full) return;
  ReaderForecast& f = p.f;
  f.held = p.request->books;
  f.bookOf = copies.bookOf();
  // A pass of several readers is the assembler's, which looks books up in every forecast.
  std::optional<library::CopyStates> states;
  if (sideBySide()) states = statesOf(p, basis, wantedPositions, copies);
  f.plan = SyncPlanner::planOf(std::move(p.outline), basis.wanted);
  if (states) f.takeLookups(copies.bookPositions(), std::move(states->facts));
  f.waiting.reserve(basis.waiting.size());
  for (const std::size_t i : basis.waiting) f.waiting.push_back(wantedBooks[i]->id);
  f.preparing = basis.preparing;
}

}  // namespace

namespace ReaderSet {

Forecast forecast(const QString& readerId, const std::vector<DeviceBook>& books, const ReaderCapabilities& caps,
                  const library::HasPack& hasPack, const library::LibrarySnapshot& snapshot,
                  const library::EngineIdentity& engine, const library::Calendar& calendar) {
  const CopyPlanner copies(snapshot, engine);
  return ReaderSetForecaster(calendar).forecast(readerId, books, caps, hasPack, snapshot, copies);
}

std::optional<Forecast::Status> preparingNote(const Forecast& forecast, const QString& bookId) {
  return forecast.status(bookId);
}

}  // namespace ReaderSet

ReaderForecast ReaderSetForecaster::forecast(const QString& readerId, const std::vector<DeviceBook>& books,
                                             const ReaderCapabilities& caps, const library::HasPack& hasPack,
                                             const LibrarySnapshot& snapshot, const CopyPlanner& copies) const {
  std::vector<ReaderForecast> one = forecasts({Request{readerId, books, caps}}, hasPack, snapshot, copies);
  return std::move(one.front());
}

std::vector<ReaderForecast> ReaderSetForecaster::forecasts(const std::vector<Request>& requests,
                                                           const library::HasPack& hasPack, const LibrarySnapshot& snapshot,
                                                           const CopyPlanner& copies) const {
  Pass pass{requests, hasPack, snapshot, copies, calendar_, {}, {}, {}, {}, {}};
  pass.prepare(true);
  // From here on the planner and the snapshot are only read.
  pass.each(pass.plans, [&](Planning& p) { pass.plan(p, true); });
  std::vector<ReaderForecast> all;
  all.reserve(pass.plans.size());
  for (Planning& p : pass.plans) all.push_back(std::move(p.f));
  pass.letGo();
  return all;
}

std::vector<library::CopyStates> ReaderSetForecaster::copyStates(const std::vector<Request>& requests,
                                                                 const library::HasPack& hasPack,
                                                                 const LibrarySnapshot& snapshot,
                                                                 const CopyPlanner& copies) const {
  // Without readers there is nothing to plan: the books' tables are never looked at.
  if (requests.empty()) return {};
  Pass pass{requests, hasPack, snapshot, copies, calendar_, {}, {}, {}, {}, {}};
  pass.prepare(false);
  std::vector<library::CopyStates> states(pass.plans.size());
  pass.each(pass.plans, [&](Planning& p) {
    pass.plan(p, false);
    states[static_cast<std::size_t>(&p - pass.plans.data())] = statesOf(p, pass.bases[p.basis], pass.wantedPositions, copies);
  });
  pass.letGo();
  return states;
}

}  // namespace vesk::sync
