/*
 * Checks the wording the first-run import view shows, by building import rows and an in-memory
 * library by hand and comparing the resulting sentences exactly. item() makes the rows, Library
 * holds the books they point to, and its lookup() is passed to the functions under test, so no
 * real import has to run. The tests go from one row's status to the whole panel's title, summary,
 * ready list and next steps, then to the smaller texts and the drop zone's drawing.
 */
#include "vesk/window/import_texts.h"

#include "vesk/import/import_service.h"

#include <QDir>
#include <QHash>
#include <QTextLayout>
#include <gtest/gtest.h>

namespace vesk::window {
namespace {

using State = ImportItem::State;

// Only the file, state and book id are set here. A test that needs a note, a title or the
// attention flag sets it on the returned row.
ImportItem item(const char* file, State state, std::optional<QString> book = std::nullopt) {
  ImportItem i;
  i.file = QString::fromUtf8(file);
  i.state = state;
  i.book = std::move(book);
  return i;
}

// Books by id, kept in memory. Adding an id that is already present replaces the book, which lets
// a loop reuse one id with another author.
struct Library {
  QHash<QString, library::Book> books;
  void add(const char* id, const char* title, const char* author, std::optional<QString> problem = std::nullopt,
           const char* missingGlyphs = "") {
    library::Book b;
    b.id = QString::fromUtf8(id);
    b.title = QString::fromUtf8(title);
    b.author = QString::fromUtf8(author);
    b.problem = std::move(problem);
    b.missingGlyphs = QString::fromUtf8(missingGlyphs);
    books.insert(b.id, b);
  }
  // The returned function holds a pointer to this Library, not a copy of its books: it sees books
  // added later and must not outlive the object. An id that was never added gives nullopt, which
  // is how the rows for "gone" reach the texts used without a book.
  BookLookup lookup() const {
    return [this](const QString& id) -> std::optional<library::Book> {
      if (!books.contains(id)) return std::nullopt;
      return books.value(id);
    };
  }
};

// A right-to-left author stays in its place in the row's status: laid out as a line, the
// count of the reason that follows the author is drawn after all of it, not before it.
TEST(ImportTexts, AnAuthorsDirectionStaysInItsPart) {
  Library lib;
  for (const char* author : {"\u05E2\u05DE\u05D5\u05E1 \u05E2\u05D5\u05D6", "\u0646\u062C\u064A\u0628 \u0645\u062D\u0641\u0648\u0638"}) {
    // Seven pairs of upper and lower case make 14 missing letters, so the status contains the
    // two-digit count looked for below.
    lib.add("r", "Book", author, std::nullopt, "\u0416\u0436\u0417\u0437\u0418\u0438\u0419\u0439\u041A\u043A\u041B\u043B\u041C\u043C");
    const QString text = importStatusText(item("x.epub", State::prepared, QStringLiteral("r")), lib.lookup());
    const QString name = QString::fromUtf8(author);
    const int start = int(text.indexOf(name)), count = int(text.indexOf(QStringLiteral("14 letters")));
    // indexOf gives -1 when the text is absent, so these two stop the test before a false position
    // reaches the layout.
    ASSERT_GE(start, 0);
    ASSERT_GT(count, start);
    QTextLayout layout(text, QFont());
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    // A position inside the number is used since, where text directions meet, the edge of a run
    // can be drawn at either of two places.
    const qreal inCount = line.cursorToX(count + 1);  // between its two digits
    for (int i = start; i <= start + int(name.size()); ++i)
      EXPECT_LT(line.cursorToX(i), inCount) << "position " << i << " of " << text.toStdString();
  }
}

// Book a is whole, b has no author so that part drops out with its separator, c has a problem that
// is given as the reason, and d lacks two letters. Expected texts wrap an author in U+2068 and
// U+2069, the Unicode isolate marks that keep its direction from affecting its neighbours.
TEST(ImportTexts, RowStatusAndAttention) {
  Library lib;
  lib.add("a", "Emma", "Jane Austen");
  lib.add("b", "Anon", "");
  lib.add("c", "Broken", "X", QStringLiteral("its pages couldn’t be set"));
  lib.add("d", "Boxes", "Y", std::nullopt, "\u0416\u0436");
  // A note replaces the whole status: without it this row would read as the Jane Austen one in the
  // table.
  auto noted = item("n.epub", State::prepared, QStringLiteral("a"));
  noted.note = QStringLiteral("Kept as it was");
  const struct {
    ImportItem row;
    const char* status;
    bool attention;
  } cases[] = {
      {item("x.epub", State::reading), "Reading and checking\u2026", false},
      {item("x.epub", State::preparing, QStringLiteral("a")), "Kept on this computer \u00B7 preparing\u2026", false},
      {item("x.epub", State::alreadyHere, QStringLiteral("a")), "Already in your library", false},
      {item("x.epub", State::originalBack, QStringLiteral("a")),
       "Already in your library \u00B7 its original is back", false},
      {item("x.txt", State::unsupported), "Not a book vesk reads: EPUB, Markdown or HTML", true},
      {item("x.epub", State::unreadable), "Couldn\u2019t be read; nothing was added", true},
      {item("x.epub", State::prepared, QStringLiteral("a")), "Added \u00B7 \u2068Jane Austen\u2069 \u00B7 ready to preview", false},
      {item("x.epub", State::prepared, QStringLiteral("b")), "Added \u00B7 ready to preview", false},
      {item("x.epub", State::prepared, QStringLiteral("c")), "Kept, but can\u2019t be prepared: its pages couldn’t be set", true},
      // The Needs Attention shelf lists it, so the row says why.
      {item("x.epub", State::prepared, QStringLiteral("d")), "Added \u00B7 \u2068Y\u2069 \u00B7 2 letters show as boxes", true},
      {item("x.epub", State::prepared, QStringLiteral("gone")), "Added", false},
      {item("x.epub", State::prepared), "Added", false},
      {noted, "Kept as it was", false},
      {item("f.epub", State::noSpace), "The disk is full; nothing was added", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(importStatusText(c.row, lib.lookup()), c.status);
    EXPECT_EQ(importNeedsAttention(c.row, lib.lookup()), c.attention) << c.status;
  }
  // Book a has no problem and no missing letters, so here the row's own flag is the only reason
  // for attention.
  auto flagged = item("x.epub", State::prepared, QStringLiteral("a"));
  flagged.attention = true;
  EXPECT_TRUE(importNeedsAttention(flagged, lib.lookup()));

  // The title is taken from the row itself first, then from its book, and last from the file name
  // when the id finds no book.
  EXPECT_EQ(importRowTitle(item("x.epub", State::prepared, QStringLiteral("a")), lib.lookup()), "Emma");
  auto titled = item("x.epub", State::prepared, QStringLiteral("a"));
  titled.title = QStringLiteral("Own title");
  EXPECT_EQ(importRowTitle(titled, lib.lookup()), "Own title");
  EXPECT_EQ(importRowTitle(item("gone.epub", State::prepared, QStringLiteral("gone")), lib.lookup()),
            import::ImportService::title("gone.epub"));
}

TEST(ImportTexts, PanelThroughAnImport) {
  Library lib;
  std::vector<ImportItem> rows{item("one.epub", State::reading), item("two.epub", State::reading),
                               item("notes.txt", State::reading)};
  EXPECT_EQ(importPanelTitle({}, false), "Adding Books\u2026") << "the files are still being found";
  EXPECT_EQ(importPanelTitle({rows.front()}, false), "Adding 1 Book\u2026");
  EXPECT_EQ(importPanelTitle(rows, false), "Adding 3 Books\u2026");
  EXPECT_FALSE(importFinished(rows, true));

  lib.add("1", "One", "A");
  lib.add("2", "Two", "B", QStringLiteral("P"));
  lib.add("3", "Three", "C", std::nullopt, "\u0416");
  rows = {item("one.epub", State::prepared, QStringLiteral("1")), item("two.epub", State::prepared, QStringLiteral("2")),
          item("three.epub", State::prepared, QStringLiteral("3")), item("notes.txt", State::unsupported)};
  EXPECT_FALSE(importFinished(rows, true)) << "not finished while the task runs";
  EXPECT_TRUE(importFinished(rows, false));
  EXPECT_TRUE(importFinished({}, false));
  EXPECT_EQ(importPanelTitle(rows, true), "Your Library Has Begun");
  // The counts overlap and need not add up to the four rows: Two and Three are in both Added 3 and
  // Needs attention 2. The refused notes.txt has its own count and isn't among the 2, though
  // importNeedsAttention is true for an unsupported row.
  EXPECT_EQ(importSummaryText(rows, lib.lookup()),
            "Added 3 \u00B7 Needs attention 2 \u00B7 Not a book vesk reads 1. Originals are stored on this computer.");
  // A book whose letters show as boxes still previews.
  const auto ready = readyImportItems(rows, lib.lookup());
  ASSERT_EQ(ready.size(), 2u);
  EXPECT_EQ(ready[0].file, "one.epub");
  EXPECT_EQ(ready[1].file, "three.epub");
  // One is the first ready row, so its title stands in the preview step; no backup folder is
  // chosen, so the third step is there too.
  const auto steps = importNextSteps(rows, lib.lookup(), false);
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0].detail, "Open One in the exact preview");
  EXPECT_EQ(steps[2].number, 3);

  // Both rows name book 1, yet the summary says 2: this count is of files, while attention is
  // counted by book.
  const std::vector<ImportItem> already{item("a.epub", State::alreadyHere, QStringLiteral("1")),
                                        item("b.epub", State::alreadyHere, QStringLiteral("1"))};
  EXPECT_EQ(importSummaryText(already, lib.lookup()), "Already here 2. Originals are stored on this computer.");
  const std::vector<ImportItem> back{item("a.epub", State::originalBack, QStringLiteral("1")),
                                     item("b.epub", State::alreadyHere, QStringLiteral("1"))};
  EXPECT_EQ(importSummaryText(back, lib.lookup()),
            "Original put back 1 \u00B7 Already here 1. Originals are stored on this computer.");
  // A book chosen twice (two copies of one file) needs attention once, as its shelf lists it once.
  const std::vector<ImportItem> twice{item("two.epub", State::prepared, QStringLiteral("2")),
                                      item("two copy.epub", State::alreadyHere, QStringLiteral("2"))};
  EXPECT_EQ(importSummaryText(twice, lib.lookup()),
            "Added 1 \u00B7 Already here 1 \u00B7 Needs attention 1. Originals are stored on this computer.");
  // Only files refused or unreadable: nothing was stored.
  const std::vector<ImportItem> refused{item("a.pdf", State::unsupported), item("b.epub", State::unreadable)};
  EXPECT_EQ(importSummaryText(refused, lib.lookup()),
            "Not a book vesk reads 1 \u00B7 Couldn\u2019t be read 1. Nothing was added. Your library is unchanged.");
  EXPECT_EQ(importPanelTitle(refused, true), "No Books Were Added") << "no library began";
  EXPECT_EQ(importPanelTitle(refused, false), "Adding 2 Books\u2026");
  EXPECT_EQ(importPanelTitle(already, true), "Your Library Has Begun") << "a book already here is a library";
  // No row is newly prepared, so there is no preview step and install moves up to number 1.
  const auto twoSteps = importNextSteps(already, lib.lookup(), false);
  ASSERT_EQ(twoSteps.size(), 2u);
  EXPECT_EQ(twoSteps[0].kind, ImportStep::Kind::install);
  EXPECT_EQ(twoSteps[0].number, 1);
  EXPECT_EQ(twoSteps[1].number, 2);
}

// Every sentence the finished panel can show, each with rows that make it true and rows that
// make it false: a count names only what happened to those files, "Needs attention" only books
// the shelf lists, and the library is called begun and its originals stored only when one was kept.
TEST(ImportTexts, TheFinishedPanelSaysWhatHappenedToEachFile) {
  Library lib;
  for (const char* id : {"1", "2", "3", "4", "5"}) lib.add(id, "Book", "A");
  lib.add("p", "Broken", "B", QStringLiteral("its pages couldn’t be set"));
  lib.add("g", "Boxes", "C", std::nullopt, "\u8349");
  const auto prepared = [](const char* id) { return item("x.epub", State::prepared, QString::fromUtf8(id)); };
  // Counted by its state as a file that couldn't be read; the note's wording doesn't appear in the
  // summary.
  auto tooLarge = item("big.epub", State::unreadable);
  tooLarge.note = QStringLiteral("The file is larger than 200 MB, too large for a book; nothing was added");
  // The same book 1 as a plain prepared row, which would be ready; the note alone makes the
  // difference. It still counts as added but has no page to show, so the first case expects Added
  // 1 and 0 ready.
  auto notStarted = prepared("1");
  notStarted.note = QStringLiteral("Added \u00B7 its preparation couldn\u2019t start: the disk is full");
  const struct {
    const char* name;
    std::vector<ImportItem> rows;
    const char* summary;
    bool begun;  // "Your Library Has Begun", the reassurance and the next steps, or "No Books Were Added"
    std::size_t ready;  // books with a page to show
  } cases[] = {
      {"a book added whose preparation couldn\u2019t start", {notStarted},
       "Added 1. Originals are stored on this computer.", true, 0},
      {"five books and two files too large",
       {prepared("1"), prepared("2"), prepared("3"), prepared("4"), prepared("5"), tooLarge, tooLarge},
       "Added 5 \u00B7 Couldn\u2019t be read 2. Originals are stored on this computer.", true, 5},
      {"a book and a file that is no book", {prepared("1"), item("a.pdf", State::unsupported)},
       "Added 1 \u00B7 Not a book vesk reads 1. Originals are stored on this computer.", true, 1},
      {"a book and no room for the next", {prepared("1"), item("b.epub", State::noSpace)},
       "Added 1 \u00B7 Disk full 1. Originals are stored on this computer.", true, 1},
      {"a book that can\u2019t be prepared", {prepared("p")},
       "Added 1 \u00B7 Needs attention 1. Originals are stored on this computer.", true, 0},
      {"a book whose letters show as boxes", {prepared("g"), prepared("1")},
       "Added 2 \u00B7 Needs attention 1. Originals are stored on this computer.", true, 2},
      {"books as they should be", {prepared("1"), prepared("2")}, "Added 2. Originals are stored on this computer.", true, 2},
      {"a book already here", {item("a.epub", State::alreadyHere, QStringLiteral("1"))},
       "Already here 1. Originals are stored on this computer.", true, 0},
      {"an original put back", {item("a.epub", State::originalBack, QStringLiteral("1"))},
       "Original put back 1. Originals are stored on this computer.", true, 0},
      {"only refused files",
       {item("a.pdf", State::unsupported), tooLarge, item("c.epub", State::noSpace)},
       "Not a book vesk reads 1 \u00B7 Couldn\u2019t be read 1 \u00B7 Disk full 1. Nothing was added. Your library is "
       "unchanged.",
       false, 0},
  };
  // One flag drives two checks, so importAddedNothing and the finished title can't disagree for a
  // case. Begun doesn't imply ready: a book already here gives true with 0 books to preview.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(importSummaryText(c.rows, lib.lookup()), c.summary);
    EXPECT_EQ(importAddedNothing(c.rows), !c.begun);
    EXPECT_EQ(importPanelTitle(c.rows, true), c.begun ? "Your Library Has Begun" : "No Books Were Added");
    EXPECT_EQ(readyImportItems(c.rows, lib.lookup()).size(), c.ready);
  }
}

TEST(ImportTexts, CountsFilterAndSpines) {
  EXPECT_EQ(bookCountText(0), "No books yet");
  EXPECT_EQ(bookCountText(1), "1 book");
  EXPECT_EQ(bookCountText(12), "12 books");
  const QString filter = importNameFilter();
  for (const char* ext : {"*.epub", "*.md", "*.markdown", "*.html", "*.htm", "*.xhtml"})
    EXPECT_TRUE(filter.contains(QString::fromUtf8(ext))) << ext;
  EXPECT_FALSE(filter.contains("*.txt"));
  double width = 0, height = 0;
  for (const Spine& s : firstRunSpines()) {
    width += s.width;
    height = std::max(height, s.height);
  }
  // Gaps lie between spines only: five spines have four gaps, 4 × 3 = 12, which leaves 132 of the
  // 144 for the spines themselves. The height is the tallest spine's, as they stand side by side,
  // and the middle one sets it.
  width += kSpineGap * static_cast<double>(firstRunSpines().size() - 1);
  EXPECT_EQ(width, 144);
  EXPECT_EQ(height, 104);
  EXPECT_EQ(firstRunSpines()[2].height, 104);
}

// The path is built from the home folder of whoever runs the test, so the expected text doesn't
// depend on the account: the home part must come out as ~ and the rest unchanged.
TEST(ImportTexts, Reassurance) {
  const QString home = QDir::homePath();
  EXPECT_EQ(libraryReassurance(home + "/.local/share/vesk"),
            "Your library lives in this computer\u2019s data folder (~/.local/share/vesk). A backup elsewhere protects "
            "it from a lost or reset computer.");
}

}  // namespace
}  // namespace vesk::window
