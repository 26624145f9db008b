// Records to rows and back: every field kind, optionals, enumerations, missing
// columns and the row operations.
#include "vesk/database/app_database.h"
#include "vesk/database/appearance_record.h"
#include "vesk/database/book_record.h"
#include "vesk/database/catalog_observation_record.h"
#include "vesk/database/job_record.h"
#include "vesk/database/monitored_folder_record.h"
#include "vesk/database/original_record.h"
#include "vesk/database/saved_item_record.h"
#include "vesk/database/test_printing.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace vesk {
namespace {

// Unwraps with value(), so a literal that parseDateText refuses throws here instead of passing a
// bad date on to the test.
QDateTime at(const char* text) { return parseDateText(text).value(); }

// GoogleTest builds a new fixture object for each test, so each one starts with its own directory
// and database, and the tests can reuse keys such as B1 without meeting each other's rows.
class StoredRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here leaves SetUp before the database is opened, and GoogleTest then skips
    // the test body.
    ASSERT_TRUE(dir_.isValid());
    database_ = AppDatabase::open(dir_.path());
  }
  // Hands back whatever the body returns, which is how a test gets row ids out of a write block.
  template <class F>
  auto write(F&& body) {
    return database_.writer->write(body);
  }
  // Reads go through the writer too, so a test uses one and the same object for storing rows and
  // for checking them.
  template <class F>
  auto read(F&& body) {
    return database_.writer->read(body);
  }

  // Everything but the key is fixed, so two calls with the same sha give equal records. Tests use
  // that to provoke key conflicts.
  static OriginalRecord original(const QString& sha) {
    OriginalRecord record;
    record.sha256 = sha;
    record.size = 1234;
    record.fileName = QStringLiteral("Book.epub");
    record.format = QStringLiteral("EPUB");
    record.importedAt = at("2025-03-07 14:05:09.250");
    return record;
  }
  // The source is the sha256 of an original, which the tests insert before the book. The title
  // holds characters outside ASCII, so each comparison of a whole book also checks the text
  // encoding.
  static BookRecord book(const QString& id, const QString& source) {
    BookRecord record;
    record.id = id;
    record.title = QStringLiteral("Die Blechtrommel ‘Ä’");
    record.currentSource = source;
    record.addedAt = at("2025-03-07 14:05:09.250");
    record.updatedAt = record.addedAt;
    return record;
  }

  // Members are destroyed in reverse order, so database_ goes before dir_ removes the directory
  // its files are in. Keep this order.
  QTemporaryDir dir_;
  AppDatabase database_;
};

TEST_F(StoredRecords, EveryFieldKindRoundTrips) {
  const QString sha(64, u'a');
  BookRecord full = book(QStringLiteral("B1"), sha);
  full.seriesNumber = 2.5;
  full.readingStatusAt = at("1999-12-31 23:59:59.999");
  full.trashedAt = at("2025-01-01 00:00:00.000");
  full.problemCode = QStringLiteral("drm");
  // A set optional holding a null QString has to come back as a set optional. QString compares
  // null and empty as equal, so what the comparison tells apart here is set from unset.
  full.problemMessage = QString();  // empty text, not absent
  full.onReaders = false;
  const BookRecord bare = book(QStringLiteral("B2"), sha);

  MonitoredFolderRecord folder;
  folder.id = QStringLiteral("F1");
  // The explicit length keeps all three bytes. Without it the constructor would stop at the
  // leading zero byte and the bookmark would be empty.
  folder.bookmark = QByteArray("\x00\x01\xff", 3);
  folder.displayPath = QStringLiteral("/home/me/Books");
  folder.recursive = false;
  folder.createdAt = folder.updatedAt = at("2025-03-07 14:05:09.001");
  MonitoredFolderRecord emptyBookmark = folder;
  emptyBookmark.id = QStringLiteral("F2");
  // An empty bookmark must stay an empty blob and not turn into NULL. The typeof query on F2 below
  // checks the stored form, which comparing records alone would not show.
  emptyBookmark.bookmark = QByteArray("");

  write([&](DatabaseConnection& db) {
    // The original goes in first because both books name its sha as their source.
    db.insert(original(sha));
    db.insert(full);
    db.insert(bare);
    db.insert(folder);
    db.insert(emptyBookmark);
  });
  read([&](DatabaseConnection& db) {
    EXPECT_EQ(db.fetchByKey<BookRecord>(QStringLiteral("B1")), full);
    EXPECT_EQ(db.fetchByKey<BookRecord>(QStringLiteral("B2")), bare);
    EXPECT_EQ(db.fetchByKey<MonitoredFolderRecord>(QStringLiteral("F1")), folder);
    EXPECT_EQ(db.fetchByKey<MonitoredFolderRecord>(QStringLiteral("F2")), emptyBookmark);
    // Stored forms: dates as UTC text to the millisecond, Booleans as integers.
    EXPECT_EQ(db.fetchValue<QString>("SELECT reading_status_at FROM book WHERE id = 'B1'"),
              QStringLiteral("1999-12-31 23:59:59.999"));
    // Joins type and value into one text, so a single comparison checks both. B2 was inserted
    // without setting onReaders, so this also shows that the record's default is true, stored as
    // 1.
    EXPECT_EQ(db.fetchValue<QString>("SELECT typeof(on_readers) || on_readers FROM book WHERE id = 'B2'"),
              QStringLiteral("integer1"));
    // B2 left trashedAt unset, and an unset optional is stored as NULL rather than as empty text.
    EXPECT_EQ(db.fetchValue<QString>("SELECT typeof(trashed_at) FROM book WHERE id = 'B2'"),
              QStringLiteral("null"));
    EXPECT_EQ(db.fetchValue<QString>("SELECT typeof(bookmark) FROM monitored_folder WHERE id = 'F2'"),
              QStringLiteral("blob"));
  });
}

TEST(DateText, KeepsMillisecondsInUtcAndReadsOtherForms) {
  // The last three digits of the count are the milliseconds, so 250 must reappear as .250.
  const QDateTime fine = QDateTime::fromMSecsSinceEpoch(1741356309250, Qt::UTC).addMSecs(0);
  EXPECT_EQ(dateText(fine), QStringLiteral("2025-03-07 14:05:09.250"));
  // This moment lies 995 ms before the epoch, so its millisecond count is negative. The text must
  // still show .005 of the last second of 1969.
  EXPECT_EQ(dateText(QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59, 5), Qt::UTC)),
            QStringLiteral("1969-12-31 23:59:59.005"));
  // 15:05:09 at an offset of 3600 seconds is 14:05:09 in UTC, so the text has to be converted and
  // not just printed from the local fields.
  EXPECT_EQ(dateText(QDateTime(QDate(2025, 3, 7), QTime(15, 5, 9, 250), Qt::OffsetFromUTC, 3600)),
            QStringLiteral("2025-03-07 14:05:09.250"));
  struct Case {
    const char* text;
    const char* read;  // nullptr: refused
  };
  // The fraction may be missing or of another length: .1 means 100 ms, not 1 ms, and nine digits
  // come back as the first three. Days and hours that don't exist, a dot without digits, missing
  // seconds, a trailing Z and empty text are refused.
  for (const Case& c : {Case{"2025-03-07 14:05:09", "2025-03-07 14:05:09.000"},
                        Case{"2025-03-07T14:05:09.1", "2025-03-07 14:05:09.100"},
                        Case{"2025-03-07 14:05:09.123456789", "2025-03-07 14:05:09.123"},
                        Case{"2025-02-30 14:05:09.000", nullptr}, Case{"2025-03-07 24:00:00.000", nullptr},
                        Case{"2025-03-07 14:05:09.", nullptr}, Case{"2025-03-07 14:05", nullptr},
                        Case{"2025-03-07 14:05:09Z", nullptr}, Case{"", nullptr}}) {
    SCOPED_TRACE(c.text);
    const auto parsed = parseDateText(c.text);
    if (c.read) {
      // Has to be fatal, since the next line dereferences the result.
      ASSERT_TRUE(parsed);
      EXPECT_EQ(dateText(*parsed), QString::fromLatin1(c.read));
    } else {
      EXPECT_FALSE(parsed);
    }
  }
}

TEST_F(StoredRecords, RowsThatCannotBeRecordsFailTheFetch) {
  const QString sha(64, u'b');
  write([&](DatabaseConnection& db) {
    db.insert(original(sha));
    db.insert(book(QStringLiteral("B1"), sha));
    db.insert(book(QStringLiteral("B2"), sha));
    // SQLite keeps 'x' as text even in a numeric column, because it can't be converted to a
    // number. The update therefore succeeds, and the trouble shows when B2 is read as a record.
    db.execute("UPDATE book SET series_number = 'x' WHERE id = 'B2'");
    // Written as plain SQL because a JobRecord could not hold a kind outside its enumeration.
    db.execute(
        "INSERT INTO job (id, kind, state, created_at, updated_at) VALUES ('J1', 'import', 'queued', ?, ?)",
        at("2025-01-01 00:00:00.000"), at("2025-01-01 00:00:00.000"));
    // created_at is readable and updated_at is not, so one bad column is enough to fail the
    // record.
    db.execute(
        "INSERT INTO job (id, kind, state, created_at, updated_at) VALUES ('J2', 'prepare', 'queued', ?, ?)",
        at("2025-01-01 00:00:00.000"), QStringLiteral("not a date"));
  });
  struct Case {
    const char* what;
    std::function<void(DatabaseConnection&)> fetch;
  };
  const std::vector<Case> cases = {
      {"kind outside the enumeration",
       [](DatabaseConnection& db) { db.fetchByKey<JobRecord>(QStringLiteral("J1")); }},
      {"unreadable date", [](DatabaseConnection& db) { db.fetchByKey<JobRecord>(QStringLiteral("J2")); }},
      {"non-optional column not selected",
       [](DatabaseConnection& db) { db.fetchAll<BookRecord>("SELECT id, current_source FROM book"); }},
      {"number column holding text",
       [](DatabaseConnection& db) { db.fetchByKey<BookRecord>(QStringLiteral("B2")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Caught by hand rather than with EXPECT_THROW because the kind of the error matters too. If
    // the fetch returns normally, the line after it records the failure.
    try {
      read(c.fetch);
      ADD_FAILURE() << "fetched";
    } catch (const DatabaseError& error) {
      EXPECT_EQ(error.kind(), DatabaseError::Kind::decoding);
    }
  }
  // Optional columns may be left out of the selection; unknown columns are ignored.
  const auto partial = read([](DatabaseConnection& db) {
    return db.fetchAll<BookRecord>(
        "SELECT id, title, authors, sort_title, sort_author, series, language, reading_status, added_at, "
        "updated_at,"
        " current_source, overrides, on_readers, 42 AS unrelated FROM book WHERE id = 'B1'");
  });
  ASSERT_EQ(partial.size(), 1u);
  // The columns left out of the selection were unset in the inserted book, so the partial row
  // equals the whole record.
  EXPECT_EQ(partial[0], book(QStringLiteral("B1"), sha));
}

TEST_F(StoredRecords, InsertPoliciesUpdateByKeyAndRowIds) {
  const QString sha(64, u'c');
  AppearanceRecord appearance;
  appearance.scope = AppearanceRecord::Scope::bookReader;
  appearance.subject = QStringLiteral("B1/R1");
  appearance.updatedAt = at("2025-01-01 00:00:00.000");
  // Same scope and subject as the first appearance, so inserting it conflicts with that row. The
  // size and date differ to show which of the two was kept.
  AppearanceRecord replacement = appearance;
  replacement.size = 18;
  replacement.updatedAt = at("2025-01-02 00:00:00.000");

  write([&](DatabaseConnection& db) {
    db.insert(original(sha));
    // Same key but another file name. Under the ignore policy the stored row must keep Book.epub.
    OriginalRecord again = original(sha);
    again.fileName = QStringLiteral("Other.epub");
    db.insert(again, OnConflict::ignore);
    db.insert(appearance);
    db.insert(replacement, OnConflict::replace);
  });
  read([&](DatabaseConnection& db) {
    EXPECT_EQ(db.fetchByKey<OriginalRecord>(sha)->fileName, QStringLiteral("Book.epub"));
    // Comparing the whole table shows that the old row is gone as well as that the new one is
    // there.
    EXPECT_EQ(db.fetchAll<AppearanceRecord>(), std::vector<AppearanceRecord>{replacement});
    EXPECT_EQ(db.fetchValue<QString>("SELECT scope FROM appearance"), QStringLiteral("book-reader"));
  });

  // A plain insert of an existing key fails the whole write block.
  EXPECT_THROW(write([&](DatabaseConnection& db) {
                 db.insert(book(QStringLiteral("B9"), sha));
                 db.insert(original(sha));
               }),
               DatabaseError);
  // B9 was inserted before the duplicate key failed, so its absence shows that the block was
  // rolled back as a whole.
  EXPECT_FALSE(read([](DatabaseConnection& db) { return db.fetchByKey<BookRecord>(QStringLiteral("B9")); }));

  BookRecord edited = book(QStringLiteral("B1"), sha);
  write([&](DatabaseConnection& db) {
    db.insert(edited);
    // edited is captured by reference, so the change made inside the block is also what the later
    // comparison expects.
    edited.title = QStringLiteral("Edited");
    db.update(edited);
  });
  EXPECT_EQ(read([](DatabaseConnection& db) { return db.fetchByKey<BookRecord>(QStringLiteral("B1")); }),
            edited);
  try {
    // No row has this key. The update must report that instead of quietly changing nothing.
    write([&](DatabaseConnection& db) { db.update(book(QStringLiteral("nobody"), sha)); });
    ADD_FAILURE() << "updated";
  } catch (const DatabaseError& error) {
    EXPECT_EQ(error.kind(), DatabaseError::Kind::recordNotFound);
  }

  const auto ids = write([](DatabaseConnection& db) {
    // The reader row comes first because the observations below refer to R1.
    db.execute(
        "INSERT INTO reader (id, device_id, name, profile_id, first_seen, last_seen) VALUES ('R1', 'd1', "
        "'X4',"
        " 'x4', '2025-01-01 00:00:00.000', '2025-01-01 00:00:00.000')");
    std::vector<qint64> inserted;
    for (int i = 0; i < 2; ++i) {
      CatalogObservationRecord observation;
      observation.readerId = QStringLiteral("R1");
      observation.observedAt = at("2025-01-01 00:00:00.000");
      db.insert(observation);
      // The row id has to be read straight after its own insert, before the next pass replaces it.
      inserted.push_back(db.lastInsertedRowId());
    }
    return inserted;
  });
  // The table was empty in this new database, so the row ids start at 1.
  EXPECT_EQ(ids, (std::vector<qint64>{1, 2}));
}

// Texts that repeat down a column are shared between rows: every row still reads back its own
// value, whether it repeats the last one, an older one, differs only in its last byte, is long,
// empty, not ASCII or absent.
TEST_F(StoredRecords, RepeatedTextsReadBackRowByRow) {
  const QString longName = QString(300, u'n');
  // Ten names, used in turn for the first 60 rows: row 13 takes names[3], "a.epub". From row 60
  // on, each name is new, so nothing repeats.
  const std::vector<QString> names = {QStringLiteral("a.epub"), QStringLiteral("a.epub"), QStringLiteral("b.epub"),
                                      QStringLiteral("a.epub"), QStringLiteral("a.epus"), QString(),
                                      QStringLiteral("Ä.epub"), longName, longName + u'!', QStringLiteral("b.epub")};
  std::vector<OriginalRecord> rows;
  for (int i = 0; i < 120; ++i) {
    // Padding the number with zeros to 64 digits makes text order equal to number order, so ORDER
    // BY sha256 returns the rows as they were built.
    OriginalRecord row = original(QStringLiteral("%1").arg(i, 64, 10, QChar(u'0')));
    row.fileName = i < 60 ? names[std::size_t(i) % names.size()] : QStringLiteral("file %1").arg(i);
    // The cycles of 7 and 5 don't line up with the ten names, so format, date and name change on
    // different rows.
    row.format = i % 7 == 0 ? QStringLiteral("MD") : QStringLiteral("EPUB");
    if (i % 5 == 0) row.verifiedAt = at("2025-03-08 00:00:00.000");
    rows.push_back(row);
  }
  std::vector<BookRecord> books;
  // nullptr leaves the problem code unset and "" sets it to empty text. The two must stay apart
  // even between rows that repeat "drm".
  for (const char* problem : std::initializer_list<const char*>{"drm", "drm", nullptr, "", "drm", nullptr, "drm"}) {
    // The size is taken before the push, so the ids run from B0 to B6. With a single digit they
    // sort in the order of the list.
    books.push_back(book(QStringLiteral("B%1").arg(books.size()), rows[0].sha256));
    if (problem) books.back().problemCode = QString::fromUtf8(problem);
  }
  write([&](DatabaseConnection& db) {
    for (const OriginalRecord& row : rows) db.insert(row);
    for (const BookRecord& row : books) db.insert(row);
  });
  read([&](DatabaseConnection& db) {
    EXPECT_EQ(db.fetchAll<OriginalRecord>("SELECT * FROM original ORDER BY sha256"), rows);
    EXPECT_EQ(db.fetchAll<BookRecord>("SELECT * FROM book ORDER BY id"), books);
  });
}

// A text kept as UTF-8 bytes: what the catalog's text reads as, byte for byte, whatever bytes it holds.
struct ByteNote {
  static constexpr std::string_view table = "byte_note";
  qint64 id = 0;
  Utf8Text text;
  // Self is deduced, so this one list of columns accepts a const record as well as one whose
  // fields are to be filled.
  template <class Self, class Visit>
  static void columns(Self& self, Visit&& visit) {
    visit("id", self.id);
    visit("text", self.text);
  }
  bool operator==(const ByteNote&) const = default;
};

TEST_F(StoredRecords, Utf8TextsReadAsTheirTextAndMatchOnlyThat) {
  // Mixes well-formed UTF-8, a leading byte order mark, malformed sequences and an empty text. One
  // literal is split before its "a" because the hex escape would otherwise take that letter as
  // another digit.
  const std::vector<QByteArray> stored = {"{}", "Caf\xC3\xA9 \xE2\x80\x98\xC3\x84\xE2\x80\x99", "\xEF\xBB\xBFwith a mark",
                                          "\xFF\xFE" "a", "cut \xC3", "\xED\xA0\x80 half a pair", ""};
  write([&](DatabaseConnection& db) {
    db.executeScript("CREATE TABLE byte_note (id INTEGER PRIMARY KEY, text TEXT NOT NULL)");
    // The cast turns the bytes into a text value without checking or changing them, so malformed
    // UTF-8 can get into the column. The ids run from 0 to 6, and the note with id 100 sorts last.
    for (std::size_t i = 0; i < stored.size(); ++i)
      db.execute("INSERT INTO byte_note (id, text) VALUES (?, CAST(? AS TEXT))", qint64(i), stored[i]);
    db.insert(ByteNote{100, Utf8Text(QStringLiteral("written \u00C4"))});
  });
  read([&](DatabaseConnection& db) {
    const std::vector<QString> texts = db.fetchValues<QString>("SELECT text FROM byte_note ORDER BY id");
    const std::vector<ByteNote> notes = db.fetchAll<ByteNote>("SELECT * FROM byte_note ORDER BY id");
    ASSERT_EQ(notes.size(), texts.size());
    // The QString reading is the yardstick: each note must hold the UTF-8 form of that reading,
    // which for malformed input differs from the stored bytes.
    for (std::size_t i = 0; i < notes.size(); ++i) EXPECT_EQ(notes[i].text, texts[i].toUtf8()) << i;
    EXPECT_EQ(db.fetchValue<QString>("SELECT typeof(text) FROM byte_note WHERE id = 100"), "text");

    // An unchanged row is taken from before, sharing its bytes.
    const std::vector<ByteNote> again = db.fetchAllReusing(notes, "SELECT * FROM byte_note ORDER BY id");
    ASSERT_EQ(again, notes);
    // Empty texts are skipped because they have no bytes to share.
    for (std::size_t i = 0; i < notes.size(); ++i)
      if (!notes[i].text.isEmpty()) {
        EXPECT_TRUE(again[i].text.isSharedWith(notes[i].text)) << i;
      }

    // A row held with the raw bytes of a text that isn't UTF-8 doesn't read as that text.
    std::vector<ByteNote> raw = notes;
    // Replaces the seven rows inserted from bytes and leaves row 100 as it was read. A malformed
    // row now holds exactly the column's bytes, yet the fetch must return the converted text.
    for (std::size_t i = 0; i < stored.size(); ++i) raw[i].text = stored[i];
    EXPECT_EQ(db.fetchAllReusing(raw, "SELECT * FROM byte_note ORDER BY id"), notes);
  });
}

TEST(BookOverrides, OnlyTextsOfAJsonObjectCount) {
  struct Case {
    const char* overrides;
    const char* title;  // nullptr: none
    const char* authors;
  };
  // An empty title counts as an override and is not the same as none. In the third case the number
  // 7 is ignored for the authors while the title beside it still counts.
  for (const Case& c :
       {Case{"{}", nullptr, nullptr}, Case{R"({"title":"Mine","authors":"Me, You"})", "Mine", "Me, You"},
        Case{R"({"title":"","authors":7})", "", nullptr}, Case{R"(["title"])", nullptr, nullptr},
        Case{"not json", nullptr, nullptr}, Case{"", nullptr, nullptr}}) {
    SCOPED_TRACE(c.overrides);
    BookRecord book;
    book.overrides = QString::fromUtf8(c.overrides);
    EXPECT_EQ(book.overriddenTitle(), c.title ? std::optional(QString::fromUtf8(c.title)) : std::nullopt);
    EXPECT_EQ(book.overriddenAuthors(),
              c.authors ? std::optional(QString::fromUtf8(c.authors)) : std::nullopt);
  }
}

}  // namespace
}  // namespace vesk
