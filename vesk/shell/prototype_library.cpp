/*
 * Fills a temporary folder with a working library. The constructor writes the firmware list first,
 * then either opens an empty catalog or hands over to seed(). seed() works in two passes: it
 * stores and typesets each book in kBooks, keeping the resulting keys in a list, and then writes
 * the rows that point at those books (collections, readers, saved items, jobs). The second pass
 * finds its books by id, so it can only run after the first. Dates are counted back from the `now`
 * passed in, which keeps ages the same whenever the library is made.
 */
#include "vesk/shell/prototype_library.h"

#include <QFile>
#include <QUuid>
#include <span>
#include <stdexcept>

#include "vesk/database/app_database.h"
#include "vesk/database/catalog_entry_record.h"
#include "vesk/database/catalog_observation_record.h"
#include "vesk/database/collection_member_record.h"
#include "vesk/database/collection_record.h"
#include "vesk/database/database_pool.h"
#include "vesk/database/job_record.h"
#include "vesk/database/library_op_record.h"
#include "vesk/database/meta_record.h"
#include "vesk/database/note_revision_record.h"
#include "vesk/database/reader_record.h"
#include "vesk/database/saved_item_record.h"
#include "vesk/import/import_service.h"
#include "vesk/library/book_sort_keys.h"
#include "vesk/library/device_profile.h"
#include "vesk/library/object_store.h"
#include "vesk/preparation/compiler.h"
#include "vesk/preparation/edition_row.h"
#include "vesk/preparation/preparation_queue.h"

namespace vesk::shell {
namespace {

using library::ObjectStore;

// One row of kBooks. The strings are UTF-8 and are read with QString::fromUtf8, as titles hold
// curly quotes. The id is also written out by hand in seed(), in the collections, the reader's
// catalog, the saved items and the jobs, so renaming one here means renaming it there; at() throws
// for an id it can't find.
struct SampleBook {
  const char* id;
  const char* file;
  const char* title;
  const char* author;
  const char* status;  // reading status
  // Keep this at 1 or more: seed() dates the reading status one day after the book was added, so 0
  // would put that date in the future. With 2, the book was added two days ago and its status set
  // yesterday.
  int addedDaysAgo;
  bool onReaders;
  // Independent of onReaders: B-glass has both set, a book in the Trash that is still marked for
  // readers.
  bool trashed;
  const char* text;  // Markdown
};

// Our own short texts: enough pages for the previews, nothing borrowed.
const SampleBook kBooks[] = {
    {"B-lighthouse", "the-lighthouse-keeper.md", "The Lighthouse Keeper", "Mara Ellison", "reading", 2, true, false,
     "# The Lighthouse Keeper\n\n## One\n\nThe lamp had to be wound every four hours, and Ines had learned to wake "
     "without a clock. The sea kept its own time against the rocks below, a slow count she no longer heard unless it "
     "stopped.\n\nShe kept a ledger of ships: their lights, their hours, the direction they took when the fog lifted. "
     "Nobody had asked for it. Nobody would read it. She wrote in it anyway, in a small careful hand.\n\n## Two\n\n"
     "In March the supply boat came late, and with it a letter that had been travelling for a month. She read it on "
     "the gallery, in the wind, holding the page flat against the rail.\n"},
    {"B-orchard", "a-winter-orchard.md", "A Winter Orchard", "Tomas Reyes", "unread", 5, true, false,
     "# A Winter Orchard\n\nThe trees stood in their rows like people waiting for a train. Frost had drawn a white "
     "line along every branch, and the ladders leaned where the pickers had left them in October.\n\nHe walked the "
     "rows each morning, counting the trees that had cracked in the night. The count was never large. It was never "
     "nothing, either.\n"},
    {"B-cartographer", "the-cartographers-daughter.md", "The Cartographer’s Daughter", "Ada Lindqvist", "paused", 9,
     true, false,
     "# The Cartographer’s Daughter\n\nHer father drew coastlines he had never seen, from the notes of sailors who "
     "could not spell. She learned to read his maps before she learned to read books: the dotted lines that meant "
     "rumour, the solid ones that meant a man had walked there and come back.\n\n> A map is a promise that somebody "
     "was here first.\n\nShe kept that sentence on a card above her desk for forty years.\n"},
    {"B-quiet", "notes-on-quiet-rooms.md", "Notes on Quiet Rooms", "Jun Okada", "finished", 14, true, false,
     "# Notes on Quiet Rooms\n\nA quiet room is not an empty one. It holds the sound of the building settling, the "
     "refrigerator two doors down, the neighbour’s radio at the edge of hearing.\n\nThese notes were written over a "
     "year of afternoons, one room at a time.\n\n## The reading room\n\nEvery chair faces a window, and nobody looks "
     "out of it.\n"},
    {"B-river", "small-river-essays.md", "Small River Essays", "Helen Achterberg", "reading", 20, false, false,
     "# Small River Essays\n\nThe river behind the school was too small to have a name on the maps, so the children "
     "gave it several. None of them stuck.\n\nIn summer it nearly vanished; in April it took the footbridge twice.\n"},
    {"B-glass", "the-glass-harbour.md", "The Glass Harbour", "Mara Ellison", "unread", 31, true, true,
     "# The Glass Harbour\n\nThe harbour froze so clear that the boats seemed to hang in the air above the mud.\n"},
};

// A file the engine refuses: it says EPUB but holds no book.
const char kRefusedFile[] = "field-guide-scan.epub";
const char kRefusedTitle[] = "Field Guide (scan)";

// Days are subtracted by the calendar, so the time of day stays that of `now`.
QDateTime daysBefore(const QDateTime& now, int days) { return now.addDays(-days); }

// A view, not a copy: the array has to outlive the span and stay unchanged while it is used. The
// callers pass a named array or a member of one that is still in scope, never a temporary.
std::span<const std::uint8_t> bytesOf(const QByteArray& data) {
  return {reinterpret_cast<const std::uint8_t*>(data.constData()), std::size_t(data.size())};
}

// Builds a preparation job in the given state without storing it; the caller inserts it, after
// adding a reader and parameters where it needs them. One time serves as created, updated and, for
// an ended job, finished.
JobRecord job(const QString& id, JobRecord::State state, const QString& bookId, const QString& title,
              const QDateTime& at, std::optional<QString> error = {}) {
  JobRecord j;
  j.id = id;
  j.kind = JobRecord::Kind::prepare;
  j.state = state;
  j.bookId = bookId;
  j.title = title;
  j.error = std::move(error);
  j.createdAt = at;
  j.updatedAt = at;
  // Only a job that has ended gets a finishing time: complete, canceled and failed do, while
  // queued and running leave the field unset.
  if (state != JobRecord::State::queued && state != JobRecord::State::running) j.finishedAt = at;
  return j;
}

// Creates the folder with any missing parents and writes only the manifest. The two .bin files it
// names are not created.
void writeSampleBundle(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  QFile manifest(QString::fromStdString((folder / "manifest.json").string()));
  const QByteArray text = R"({
  "version": "1.0",
  "images": [
    {"image": "c3", "version": "1.0", "file": "vesk-c3.bin", "size": 0, "sha256": "", "signature": "", "flash": []},
    {"image": "s3", "version": "1.0", "file": "vesk-s3.bin", "size": 0, "sha256": "", "signature": "", "flash": []}
  ]
}
)";
  // The count written is compared with the length of the text, so a short write throws just as a
  // failed open does.
  if (!manifest.open(QIODevice::WriteOnly) || manifest.write(text) != text.size())
    throw std::runtime_error("The sample firmware list couldn’t be written: " + manifest.errorString().toStdString());
}

}  // namespace

// The names match exactly, case included: “firstRun” is found, “firstrun” gives nullopt. A new
// scenario needs its name here and in scenarioNames, as the two lists aren't tied together.
std::optional<library::Scenario> PrototypeLibrary::scenarioNamed(const QString& name) {
  if (name == QLatin1String("everyday")) return library::Scenario::everyday;
  if (name == QLatin1String("firstRun")) return library::Scenario::firstRun;
  if (name == QLatin1String("recovery")) return library::Scenario::recovery;
  return std::nullopt;
}

// Each failure is thrown from the body, when folder_ already exists as a member, so its destructor
// still removes whatever had been written. The recovery scenario gets the same content as
// everyday; only the value scenario() returns tells them apart.
PrototypeLibrary::PrototypeLibrary(library::Scenario scenario, const QDateTime& now)
    : folder_(QDir::tempPath() + QStringLiteral("/vesk-prototype-XXXXXX")), scenario_(scenario) {
  if (!folder_.isValid())
    throw std::runtime_error("The sample library’s folder couldn’t be made: " + folder_.errorString().toStdString());
  // Comes before the branch, so the first run has a firmware list too.
  writeSampleBundle(firmwareFolder());
  if (scenario == library::Scenario::firstRun) {
    // Neither object is kept: the library is opened in the new folder and let go again, and no row
    // is added to it. Whoever shows the library opens it anew through location().
    AppDatabase::open(folder_.path());
    ObjectStore objects(folder_.path().toStdString());
  } else {
    seed(folder_.path(), now);
  }
}

library::LibraryLocation PrototypeLibrary::location() const { return {folder_.path()}; }

// Lies inside the temporary folder, so the path is good only as long as this object lives.
std::filesystem::path PrototypeLibrary::firmwareFolder() const {
  return std::filesystem::path(folder_.path().toStdString()) / "Firmware";
}

// Static and independent of the temporary folder, so it can fill a root the caller owns; nothing
// here deletes that root. An exception leaves the root partly filled, because each book is written
// by its own write() call before the shared rows follow.
void PrototypeLibrary::seed(const QString& root, const QDateTime& now) {
  AppDatabase database = AppDatabase::open(root);
  const ObjectStore objects(root.toStdString());
  // The pointer is used without a test, so the profile id has to be one DeviceProfile knows. The
  // same goes for the id of the reader that is away, looked up further down.
  const library::DeviceProfile& profile = *library::DeviceProfile::profile(QStringLiteral("x4"));
  // Used for each sample book and for the refused file, and stored with each edition, so the row
  // tells which options its pack was made with.
  const library::PrepareOptions options = import::ImportService::firstOptions(profile);

  // What the second pass needs to know about a book: `source` and `pack` are the keys the object
  // store returned for the original and the typeset copy.
  struct Made {
    QString id, title, source, pack;
    qint64 packSize = 0;
  };
  std::vector<Made> made;

  // Books: the original kept, the book recorded as an import would, and its first copy
  // typeset here and now by the engine.
  for (const SampleBook& b : kBooks) {
    const QByteArray text(b.text);
    // The original goes in first, because its key is what the edition and the book row refer to.
    const QString source = QString::fromStdString(objects.put(bytesOf(text), ObjectStore::Kind::originals));
    // Not caught here, unlike the refused file below: a sample book that fails to typeset ends
    // seed() with the exception.
    const preparation::Prepared prepared =
        preparation::Compiler::prepareSync(text, QString::fromUtf8(b.file), options, {}, {});
    const QString pack = QString::fromStdString(objects.put(bytesOf(prepared.pack), ObjectStore::Kind::packs));
    const QDateTime added = daysBefore(now, b.addedDaysAgo);
    const EditionRecord edition = preparation::editionRow(prepared, pack, source, options, added);
    // The book, its further columns and its edition go through one write() call. The order inside
    // matters: the UPDATE needs the row that recordBook makes.
    database.writer->write([&](DatabaseConnection& c) {
      import::ImportService::recordBook(source, text.size(), QString::fromUtf8(b.file), QStringLiteral("markdown"),
                                        added, QString::fromUtf8(b.id), QString::fromUtf8(b.title), b.onReaders,
                                        false, c);
      // Sets what recordBook isn't given here: author, sort key, reading status and trash date. A
      // trashed book is dated one day before `now`, whatever its age; for the others nullopt
      // leaves the column NULL.
      c.execute(
          "UPDATE book SET authors = ?, sort_author = ?, reading_status = ?, reading_status_at = ?, on_readers = ?, "
          "trashed_at = ? WHERE id = ?",
          QString::fromUtf8(b.author), library::sortAuthor(QString::fromUtf8(b.author)), QString::fromUtf8(b.status),
          added.addDays(1), b.onReaders, b.trashed ? std::optional<QDateTime>(now.addDays(-1)) : std::nullopt,
          QString::fromUtf8(b.id));
      preparation::storeEdition(edition, c);
    });
    made.push_back({QString::fromUtf8(b.id), QString::fromUtf8(b.title), source, pack, prepared.pack.size()});
  }

  // One book the engine refuses, recorded as the preparation queue records a refusal.
  {
    // The name ends in .epub but the content is one line of plain text, which is what makes the
    // engine refuse it.
    const QByteArray bytes("This is a photograph of a book, not a book.\n");
    const QString source = QString::fromStdString(objects.put(bytesOf(bytes), ObjectStore::Kind::originals));
    // Overwritten by the engine's own code and message when it throws. Without an exception these
    // values would be recorded as they stand, with an empty message.
    QString code = QStringLiteral("unreadable"), message;
    try {
      preparation::Compiler::prepareSync(bytes, QString::fromUtf8(kRefusedFile), options, {}, {});
    } catch (const preparation::CompilerError& e) {
      code = e.problem().code;
      message = e.problem().message;
    }
    const QDateTime added = daysBefore(now, 1);
    database.writer->write([&](DatabaseConnection& c) {
      import::ImportService::recordBook(source, bytes.size(), QString::fromUtf8(kRefusedFile), QStringLiteral("epub"),
                                        added, QStringLiteral("B-refused"), QString::fromUtf8(kRefusedTitle), true,
                                        false, c);
      // The book shows the message behind a prefix, while the failed job below stores it bare.
      // Both rows are written in the same call as the book, so the refusal and its job appear
      // together.
      c.execute("UPDATE book SET problem_code = ?, problem_message = ? WHERE id = ?", code,
                QStringLiteral("vesk couldn’t prepare it: ") + message, QStringLiteral("B-refused"));
      c.insert(job(QStringLiteral("J-refused"), JobRecord::State::failed, QStringLiteral("B-refused"),
                   QStringLiteral("Preparing “%1”").arg(QString::fromUtf8(kRefusedTitle)), added, message));
    });
  }

  // Finds a book of the first pass by id. The reference points into `made`, so it stays valid only
  // while nothing more is pushed there; the callback below holds several of them. The refused book
  // isn't in the list and can't be looked up.
  const auto at = [&](const QString& id) -> const Made& {
    for (const Made& m : made)
      if (m.id == id) return m;
    throw std::logic_error("unknown sample book");
  };

  database.writer->write([&](DatabaseConnection& c) {
    // A fresh id for each library. The first note below carries it too, which marks that note as
    // written on this computer; the second carries a fixed, different one.
    const QString replica = QUuid::createUuid().toString(QUuid::WithoutBraces);
    c.insert(MetaRecord{QStringLiteral("replica_id"), replica});

    // Collections.
    const std::pair<const char*, std::vector<const char*>> collections[] = {
        {"Summer reading", {"B-lighthouse", "B-orchard", "B-river"}},
        {"Essays", {"B-quiet", "B-river"}},
    };
    // Numbers the ids and the records alike. The id is built before index++ moves on, so “Summer
    // reading” is C-0 with 0 and “Essays” is C-1 with 1. B-river belongs to both.
    qint64 index = 0;
    for (const auto& [name, members] : collections) {
      const QString id = QStringLiteral("C-%1").arg(index);
      c.insert(CollectionRecord{id, QString::fromUtf8(name), index++, daysBefore(now, 12), std::nullopt});
      for (const char* book : members)
        c.insert(CollectionMemberRecord{id, QString::fromUtf8(book), daysBefore(now, 12), std::nullopt});
    }

    // The sample reader, connected in the prototype, and one that is away.
    ReaderRecord mine;
    // This id is repeated in the origin keys of the saved items below.
    mine.id = QStringLiteral("myvesk");
    mine.deviceId = QStringLiteral("a1b2c3d4e5f60718");
    mine.name = QStringLiteral("myvesk");
    mine.profileId = profile.id;
    mine.firmware = QStringLiteral("1.0.0");
    mine.fontSet = 16;
    mine.firstSeen = daysBefore(now, 30);
    mine.lastSeen = now;
    c.insert(mine);
    // Starts as a copy, so firmware and font set are those of “myvesk”; only the fields set below
    // differ.
    ReaderRecord away = mine;
    away.id = QStringLiteral("R-desk");
    away.deviceId = QStringLiteral("0f1e2d3c4b5a6978");
    away.name = QStringLiteral("Desk reader");
    // Another profile than the one the books were typeset for, so the packs made above aren't for
    // this reader. The waiting and running jobs at the end use this id to get their options.
    away.profileId = QStringLiteral("x3");
    away.firstSeen = daysBefore(now, 60);
    away.lastSeen = daysBefore(now, 3);
    c.insert(away);

    // What "myvesk" held when last seen: two books put on here, a copy of a book since taken
    // off (to remove), and a copy put on by hand elsewhere.
    CatalogObservationRecord observation;
    observation.readerId = mine.id;
    observation.generation = 7;
    // 412 MiB, or 432,013,312 bytes, free out of 512 MiB. The LL suffix makes the product 64-bit
    // from the start.
    observation.freeBytes = 412LL * 1024 * 1024;
    observation.totalBytes = 512LL * 1024 * 1024;
    observation.observedAt = now.addSecs(-3600);
    c.insert(observation);
    // Has to be read straight after the observation is inserted: any other insert on this
    // connection would change it, and the entries below would hang on the wrong row.
    const qint64 observationId = c.lastInsertedRowId();
    // B-river is the copy to remove, as its onReaders is false in kBooks. B-orchard and B-quiet
    // are marked for readers but left out, so the reader doesn't hold all it should.
    for (const char* id : {"B-lighthouse", "B-cartographer", "B-river"}) {
      const Made& m = at(QString::fromUtf8(id));
      // A copy's id on the reader is the first 16 characters of the original's key. The flags are
      // set by position; the third is the one that differs for the hand copy below.
      CatalogEntryRecord e{observationId, m.source.left(16), m.title, m.pack, m.packSize, true, true, false, false};
      c.insert(e);
    }
    // The id and the pack key are made up rather than taken from `made`, so this copy belongs to
    // no book of the library.
    c.insert(CatalogEntryRecord{observationId, QStringLiteral("9e8d7c6b5a493827"), QStringLiteral("Trail Journal"),
                                QString(64, QLatin1Char('7')), 48213, true, true, true, false});

    // Saved items: a passage, a bookmark, and a note written on two computers.
    const Made& lighthouse = at(QStringLiteral("B-lighthouse"));
    const Made& cartographer = at(QStringLiteral("B-cartographer"));
    SavedItemRecord passage;
    passage.id = QStringLiteral("S-passage");
    // The reader's id and a running number; the three items use 1, 2 and 3, so no two share a key.
    passage.originKey = QStringLiteral("myvesk:1");
    passage.kind = QStringLiteral("passage");
    passage.bookId = lighthouse.id;
    passage.sourceSha256 = lighthouse.source;
    passage.quote = QStringLiteral("The sea kept its own time against the rocks below.");
    passage.place = QStringLiteral("One");
    passage.readerId = mine.id;
    passage.savedAt = daysBefore(now, 2);
    passage.collectedAt = daysBefore(now, 1);
    c.insert(passage);
    // Copying the passage keeps its book, source, reader and both dates; what a bookmark must not
    // inherit is replaced, the quote by clearing it.
    SavedItemRecord bookmark = passage;
    bookmark.id = QStringLiteral("S-bookmark");
    bookmark.originKey = QStringLiteral("myvesk:2");
    bookmark.kind = QStringLiteral("bookmark");
    bookmark.quote.clear();
    bookmark.place = QStringLiteral("Two");
    c.insert(bookmark);
    SavedItemRecord noted = passage;
    noted.id = QStringLiteral("S-note");
    noted.originKey = QStringLiteral("myvesk:3");
    // Book and source have to change together, since the copy still points at the lighthouse book
    // in both.
    noted.bookId = cartographer.id;
    noted.sourceSha256 = cartographer.source;
    noted.quote = QStringLiteral("A map is a promise that somebody was here first.");
    // Clears the copied “One”, a chapter of the lighthouse book that this text doesn't have.
    noted.place = QString();
    c.insert(noted);
    c.insert(NoteRevisionRecord{QStringLiteral("N-here"), noted.id, std::nullopt,
                                QStringLiteral("Use as the epigraph?"), replica, QStringLiteral("mac"),
                                daysBefore(now, 1), false});
    // Written ten minutes after the other one, for the same item. Neither replaces the other, as
    // both leave the third field empty and end in false, so the item has two current versions.
    c.insert(NoteRevisionRecord{QStringLiteral("N-elsewhere"), noted.id, std::nullopt,
                                QStringLiteral("Epigraph for chapter one."),
                                QStringLiteral("5C0A7B4E-1D2F-4A3B-9C8D-7E6F5A4B3C2D"), QStringLiteral("mac"),
                                daysBefore(now, 1).addSecs(600), false});

    // Jobs in every state.
    const Made& orchard = at(QStringLiteral("B-orchard"));
    const Made& quiet = at(QStringLiteral("B-quiet"));
    // The three ended jobs lie two hours, an hour and a half and one hour back; job() gives them
    // their finishing times.
    c.insert(job(QStringLiteral("J-complete"), JobRecord::State::complete, quiet.id,
                 QStringLiteral("Preparing “%1”").arg(quiet.title), now.addSecs(-7200)));
    c.insert(job(QStringLiteral("J-canceled"), JobRecord::State::canceled, orchard.id,
                 QStringLiteral("Preparing “%1”").arg(orchard.title), now.addSecs(-5400)));
    c.insert(job(QStringLiteral("J-failed"), JobRecord::State::failed, lighthouse.id,
                 QStringLiteral("Preparing “%1”").arg(lighthouse.title), now.addSecs(-3600),
                 QStringLiteral("The original file isn’t in the library.")));

    // Copies for the reader that is away, which is another model: one waiting, one under way.
    const library::PrepareOptions other =
        import::ImportService::firstOptions(*library::DeviceProfile::profile(away.profileId));
    for (const auto& [id, state] : {std::pair{"J-queued", JobRecord::State::queued},
                                    std::pair{"J-running", JobRecord::State::running}}) {
      // The state picks the book: A Winter Orchard waits, The Lighthouse Keeper is being prepared.
      const Made& m = at(state == JobRecord::State::queued ? orchard.id : lighthouse.id);
      JobRecord j = job(QString::fromUtf8(id), state, m.id, QStringLiteral("Preparing “%1”").arg(m.title), now);
      j.readerId = away.id;
      // The parameters carry the key of the original and the options, and are stored as JSON in
      // the job's row.
      j.params = preparation::PreparationQueue::Params{m.source, other}.toJson();
      c.insert(j);
    }

    // A few more journal rows beside the imports'.
    const std::pair<const char*, const char*> ops[] = {
        {"collection", "Created collection “Summer reading”"},
        {"collection", "Created collection “Essays”"},
        {"trash", "Moved “The Glass Harbour” to Trash"},
    };
    // Spaces the rows a minute apart, in order: 600, 540 and 480 seconds before `now`.
    int n = 0;
    for (const auto& [kind, summary] : ops)
      c.insert(LibraryOpRecord{std::nullopt, QUuid::createUuid().toString(QUuid::WithoutBraces),
                               QString::fromUtf8(kind), QString::fromUtf8(summary), now.addSecs(-600 + 60 * n++)});
  });
}

}  // namespace vesk::shell
