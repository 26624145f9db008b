/*
 * Pins the exact wording and the edge cases of the copy rows, the digest shortening and the home
 * folder shortening. The row and path tests run tables of cases through one loop each, with
 * presences built by a small helper. The expected texts are compared in full, so a change to a
 * displayed sentence needs the matching change here.
 */
#include "vesk/libraryviews/copies_rows.h"

#include <gtest/gtest.h>

namespace vesk::libraryviews {
namespace {

using library::Book;
using library::CopyStatus;
using library::ReaderPresence;

// Builds a presence for a fixed reader, "Desk", so a case names just the status and the fields it
// is about. The defaults leave the note and the time absent and the model and appearance empty,
// which is the barest input the row builder can get.
ReaderPresence presence(CopyStatus status, std::optional<QString> note = std::nullopt, QString model = {},
                        QString appearance = {}, std::optional<QString> seen = std::nullopt) {
  ReaderPresence p;
  p.readerID = QStringLiteral("r1");
  p.reader = QStringLiteral("Desk");
  p.status = status;
  p.note = std::move(note);
  p.model = std::move(model);
  p.appearance = std::move(appearance);
  p.seen = std::move(seen);
  return p;
}

TEST(CopyRowsTest, EachStatusGivesItsRowOrNone) {
  struct Case {
    const char* name;
    ReaderPresence presence;
    std::optional<CopyRow> row;  // none: the presence gives no row
  };
  // Shared by the two attention cases that end in the full-card row: a note in other letter case
  // and no note at all.
  const QString fits = QStringLiteral(
      "The reader\u2019s card is full. The books already on it stay; take some off readers to make room.");
  // The cases cover both sides of each optional part: a title with and without a model, a detail
  // with both parts, one or none, and a preparing state with and without its note. The expected
  // row is compared whole, so the kind has to carry the presence's status through as well.
  const Case cases[] = {
      {"on, nothing more", presence(CopyStatus::on), CopyRow{"Desk", CopyStatus::on, "On reader", ""}},
      {"on, appearance and seen",
       presence(CopyStatus::on, {}, "X4", "Medium type", QStringLiteral("today, 14:05")),
       CopyRow{"Desk \u00B7 X4", CopyStatus::on, "On reader", "Medium type \u00B7 last seen today, 14:05"}},
      {"on, seen only", presence(CopyStatus::on, {}, {}, {}, QStringLiteral("yesterday")),
       CopyRow{"Desk", CopyStatus::on, "On reader", "last seen yesterday"}},
      {"queued", presence(CopyStatus::queued),
       CopyRow{"Desk", CopyStatus::queued, "Goes on at next sync", "Prepared; it goes on when the reader next syncs."}},
      {"update lowers the whole appearance", presence(CopyStatus::update, {}, {}, "Large Type · Wide Margins"),
       CopyRow{"Desk", CopyStatus::update, "Updates at next sync",
               "A new copy (large type · wide margins) is prepared; the reader keeps the old one until its next sync."}},
      {"preparing with its percentage", presence(CopyStatus::preparing, QStringLiteral("42%")),
       CopyRow{"Desk", CopyStatus::preparing, "Preparing 42%",
               "It goes on at the reader\u2019s next sync once prepared."}},
      {"preparing without a note", presence(CopyStatus::preparing),
       CopyRow{"Desk", CopyStatus::preparing, "Preparing ", "It goes on at the reader\u2019s next sync once prepared."}},
      {"held back exactly", presence(CopyStatus::attention, ReaderPresence::heldBackNote),
       CopyRow{"Desk", CopyStatus::attention, "Waits for a vesk update",
               "The reader\u2019s vesk needs updating before it can take new copies."}},
      {"held back in other letter cases is a full card",
       presence(CopyStatus::attention, QStringLiteral("Held back until its vesk is updated")),
       CopyRow{"Desk", CopyStatus::attention, "Doesn\u2019t fit", fits}},
      {"attention without a note", presence(CopyStatus::attention),
       CopyRow{"Desk", CopyStatus::attention, "Doesn\u2019t fit", fits}},
      {"remove", presence(CopyStatus::remove),
       CopyRow{"Desk", CopyStatus::remove, "Comes off at next sync",
               "Taken off at the reader\u2019s next sync; it stays in your library."}},
      {"library", presence(CopyStatus::library), std::nullopt},
      {"kept", presence(CopyStatus::kept), std::nullopt},
  };
  for (const auto& c : cases) {
    // Adds the case name to a failure message, since the checks below sit on the same lines for
    // all cases.
    SCOPED_TRACE(c.name);
    Book book;
    // The queued presence always gives a row of its own. It keeps the "No reader copies" row from
    // appearing when the case's presence gives none, and shows that the loop goes on after a
    // skipped one.
    book.presences = {c.presence, presence(CopyStatus::queued)};
    const auto rows = copyRows(book);
    if (c.row) {
      // Asserted rather than expected, because calling front() on an empty vector is undefined. A
      // failure here leaves the whole test, so later cases don't run.
      ASSERT_EQ(rows.size(), 2u);
      EXPECT_EQ(rows.front(), *c.row);
    } else {
      ASSERT_EQ(rows.size(), 1u);
      // The kind tells whose row is left: queued means the case's presence was skipped, whereas a
      // row from it would carry its own status.
      EXPECT_EQ(rows.front().kind, CopyStatus::queued);
    }
  }
}

TEST(CopyRowsTest, NoCopiesGiveOneRowThatSaysWhy) {
  Book book;
  // A fresh book has no presences and is not set to be on readers, so the detail invites the user
  // to put it there.
  EXPECT_EQ(copyRows(book), (std::vector<CopyRow>{{"No reader copies", CopyStatus::library, "",
                                                   "Put it on readers to prepare a copy for each."}}));
  book.onReaders = true;
  // The list is not empty here, yet neither status gives a row, so the single fallback row has to
  // appear with its other sentence.
  book.presences = {presence(CopyStatus::library), presence(CopyStatus::kept)};
  EXPECT_EQ(copyRows(book), (std::vector<CopyRow>{{"No reader copies", CopyStatus::library, "",
                                                   "A copy is prepared for each reader once vesk has met one."}}));
}

TEST(CopyRowsTest, FingerprintShowsFirstAndLastEight) {
  // Sixteen digits repeated four times, 64 in all, so the first eight are 01234567 and the last
  // eight 89abcdef.
  const QString digest = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
  EXPECT_EQ(fingerprint(digest), QStringLiteral("0123 4567 \u2026 89ab cdef"));
  // The boundary from both sides: 16 characters are the shortest text that gets split, with
  // nothing left out between the ends, and 15 come back unchanged, as does an empty text.
  EXPECT_EQ(fingerprint(digest.left(16)), QStringLiteral("0123 4567 \u2026 89ab cdef"));
  EXPECT_EQ(fingerprint(digest.left(15)), digest.left(15));
  EXPECT_EQ(fingerprint(QString()), QString());
}

TEST(CopyRowsTest, OnlyALeadingHomeFolderBecomesTilde) {
  struct Case {
    const char* path;
    const char* home;
    const char* shown;
  };
  // Besides plain shortening, the table covers a home with a trailing slash, a path equal to the
  // home, the home's text further inside a path, and the two homes that shorten nothing: empty and
  // "/".
  const Case cases[] = {
      {"/home/al/Books/a.epub", "/home/al", "~/Books/a.epub"},
      {"/home/al/Books/a.epub", "/home/al/", "~/Books/a.epub"},
      {"/home/al", "/home/al", "~"},
      {"/home/alice/x", "/home/al", "/home/alice/x"},
      {"/srv/home/al/x", "/home/al", "/srv/home/al/x"},
      {"/mnt/x/home/al/y", "/home/al", "/mnt/x/home/al/y"},
      {"/home/al/x", "", "/home/al/x"},
      {"/etc/x", "/", "/etc/x"},
  };
  // A mismatch is reported with its path and home and the loop carries on, so one run lists all
  // failing cases.
  for (const auto& c : cases)
    EXPECT_EQ(homeRelativePath(QString::fromUtf8(c.path), QString::fromUtf8(c.home)), QString::fromUtf8(c.shown))
        << c.path << " under " << c.home;
}

}  // namespace
}  // namespace vesk::libraryviews
