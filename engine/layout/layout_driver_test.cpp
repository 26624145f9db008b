#include "engine/layout/layout_driver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <latch>
#include <memory>
#include <optional>
#include <thread>

#include "engine/book/stop_check.h"
#include "engine/layout/layout_fixtures_for_tests.h"
#include "engine/layout/layout_pool.h"
#include "engine/pack/pack_writer.h"

namespace vesk::engine::typeset {
namespace {

using fixtures::text;

const EngineProfile& x4() {
  static const EngineProfile profile = *profileNamed("x4");
  return profile;
}

book::Block paragraph(std::string words, bool footnote = false) {
  book::Block block;
  block.runs.push_back(text(std::move(words)));
  block.footnote = footnote;
  return block;
}

book::ParsedBook bookOf(std::vector<std::vector<book::Block>> documents) {
  book::ParsedBook book;
  book.title = "Ships";
  book.language = "en";
  for (auto& blocks : documents) {
    book::Document document;
    document.blocks = std::move(blocks);
    book.documents.push_back(std::move(document));
  }
  return book;
}

TEST(LayoutDriver, StepsMarginsAndKey) {
  using Steps = std::array<std::uint8_t, 3>;
  EXPECT_EQ(layoutSteps(0), (Steps{1, 2, 3}));
  EXPECT_EQ(layoutSteps(1), (Steps{1, 2, 3}));
  EXPECT_EQ(layoutSteps(2), (Steps{1, 2, 3}));
  EXPECT_EQ(layoutSteps(3), (Steps{2, 3, 4}));
  EXPECT_EQ(layoutSteps(200), (Steps{2, 3, 4}));

  using Pixels = std::array<std::int32_t, 4>;
  EXPECT_EQ(marginsFor(Margins::Narrow, x4()), (Pixels{11, 11, 13, 7}));
  EXPECT_EQ(marginsFor(Margins::Medium, x4()), (Pixels{17, 17, 21, 12}));
  EXPECT_EQ(marginsFor(Margins::Wide, x4()), (Pixels{28, 28, 32, 20}));
  const EngineProfile x3 = *profileNamed("x3");
  EXPECT_EQ(marginsFor(Margins::Narrow, x3), (Pixels{13, 13, 15, 8}));
  EXPECT_EQ(marginsFor(Margins::Medium, x3), (Pixels{20, 20, 24, 14}));

  EXPECT_EQ(layoutKeyText(Appearance{}),
            "step=medium;footer=0;margins=medium;smallcaps=1;dither=atkinson;hyphenate=1;hang=1");
  Appearance changed;
  changed.sizeStep = 3;
  changed.footer = Footer::None;
  EXPECT_TRUE(layoutKeyText(changed).starts_with("step=3;footer=2;"));
  EXPECT_NE(layoutKey(changed), layoutKey(Appearance{}));
}

TEST(LayoutDriver, ChapterTitles) {
  const FontSet set = fixtures::testFontSet();
  struct Case {
    std::string source, expected;
  };
  const Case cases[] = {
      {"3.", "Ships \u00B7 3."},
      {"IX", "Ships \u00B7 IX"},
      {"Chapter 3", "Chapter 3"},
      {"ix", "ix"},
      {"123456789", "123456789"},
      {std::string(40, 'a'), std::string(40, 'a')},
      {"The Whiteness of the Whale and Other Matters Arising", "The Whiteness of the Whale and Other Matters\u2026"},
      {std::string(50, 'b'), std::string(38, 'b') + "\u2026"},
      {"  spaced  ", "spaced"},
  };
  for (const Case& c : cases) EXPECT_EQ(chapterTitle(set, c.source, "Ships"), c.expected) << c.source;
}

TEST(LayoutDriver, SetsChaptersNotesAndText) {
  book::ParsedBook book = bookOf({{paragraph("Call me Ishmael."), paragraph("Some years ago.")},
                                  {paragraph("Note body.", true)},
                                  {paragraph("Chapter two.")}});
  book.notes.push_back(book::Note{"1", book::Position{0, 0, 1}, 1, 0, 1});
  book.contents.push_back(book::ContentsEntry{"Loomings", book::Position{0, 0, 0}, 0});

  std::vector<std::pair<std::uint32_t, std::uint32_t>> reports;
  const auto laid = layoutEdition(book, x4(), Appearance{}, [&](std::uint32_t done, std::uint32_t total) {
    reports.emplace_back(done, total);
    return true;
  });
  ASSERT_TRUE(std::holds_alternative<LaidOutEdition>(laid)) << std::get<std::string>(laid);
  const auto& [edition, summary] = std::get<LaidOutEdition>(laid);
  EXPECT_EQ(reports, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));

  // The footnote-only document is no chapter, but its note is set and its text kept.
  ASSERT_EQ(edition.chapters.size(), 2u);
  EXPECT_EQ(edition.chapters[0].title, "Loomings");
  EXPECT_EQ(edition.chapters[1].start, makeTextPosition(2, 0, 0));
  EXPECT_EQ(edition.text.size(), 4u);
  EXPECT_EQ(edition.text[2].text, "Note body.");
  EXPECT_EQ(edition.noteCount, 1);
  ASSERT_EQ(edition.layouts.size(), 3u);
  std::vector<std::string> names;
  for (const auto& layout : summary.layouts) names.push_back(layout.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Times 14", "Times 18", "Times 21"}));
  for (const EditionLayout& layout : edition.layouts) {
    ASSERT_EQ(layout.pages.size(), 2u);
    EXPECT_EQ(layout.chapterStarts, (std::vector<std::uint32_t>{0, 1}));
    ASSERT_EQ(layout.noteGroups.size(), 1u);
    ASSERT_EQ(layout.noteGroups[0].size(), 1u);
    // The note's label leads its text in bold.
    const auto& label = std::get<TextItem>(layout.noteGroups[0][0].items.front());
    EXPECT_TRUE(label.text.starts_with("1.\u2002")) << label.text;
    EXPECT_EQ(label.font % 4, 2);
    // Pages end where the next begins; the last where its text ends.
    EXPECT_EQ(layout.pages[0].end, layout.pages[1].start);
    EXPECT_EQ(layout.pages[1].end, makeTextPosition(2, 0, 12));
  }
  EXPECT_EQ(edition.contents.at(0).chapter, 0);
  EXPECT_EQ(summary.languages, std::vector<std::string>{"en"});
  EXPECT_EQ(summary.hyphenated, std::vector<std::string>{"en"});
}

TEST(LayoutDriver, NothingToSetAndCancelling) {
  const auto empty = layoutEdition(bookOf({{paragraph("   ")}, {paragraph("only a note", true)}}), x4(), Appearance{},
                                   [](std::uint32_t, std::uint32_t) -> bool { throw std::logic_error("no progress"); });
  EXPECT_EQ(std::get<std::string>(empty), kNothingToSet);

  int layoutsStarted = 0;
  const auto cancelled = layoutEdition(bookOf({{paragraph("text")}}), x4(), Appearance{},
                                       [&](std::uint32_t done, std::uint32_t) { return ++layoutsStarted, done < 1; });
  EXPECT_EQ(std::get<std::string>(cancelled), kCancelled);
  EXPECT_EQ(layoutsStarted, 2);
}

// A cluster is never broken: one character carrying thousands of marks would be a page larger
// than a reader holds. It is left out, with a warning, and the book is set around it.
TEST(LayoutDriver, ACharacterWithTooManyMarksIsLeftOutWithAWarning) {
  std::string marks;
  for (int i = 0; i < 2000; ++i) marks += "\u0301";
  const auto laid =
      layoutEdition(bookOf({{paragraph("before e" + marks + " after")}}), x4(), Appearance{}, {});
  ASSERT_TRUE(std::holds_alternative<LaidOutEdition>(laid)) << std::get<std::string>(laid);
  const auto& [edition, summary] = std::get<LaidOutEdition>(laid);
  EXPECT_EQ(summary.warnings, (std::vector<book::Warning>{{"too-many-marks", std::string(kMarksLeftOut)}}));
  for (const EditionLayout& layout : edition.layouts) {
    ASSERT_EQ(layout.pages.size(), 1u);
    std::string shown;
    for (const DisplayItem& item : layout.pages[0].items) {
      if (const auto* run = std::get_if<TextItem>(&item)) shown += run->text;
    }
    EXPECT_EQ(shown, "before after");
    EXPECT_EQ(layout.pages[0].end, makeTextPosition(0, 0, 2014));
  }
  EXPECT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(writePack(edition)));
}

// Thirty marks are few enough to keep, but without a glyph each is drawn half the type size
// wide: at the largest type such a character is wider than the line, and no break parts it. The
// layouts it doesn't fit leave it out, with a warning that says so; the others set it.
TEST(LayoutDriver, ACharacterWiderThanTheLineIsLeftOutWhereItDoesNotFit) {
  std::string piled = "a";
  for (int i = 0; i < 30; ++i) piled += "\u0300";
  Appearance largest;
  largest.sizeStep = 4;
  const auto laid = layoutEdition(bookOf({{paragraph("before " + piled + " after")}}), x4(), largest, {});
  ASSERT_TRUE(std::holds_alternative<LaidOutEdition>(laid)) << std::get<std::string>(laid);
  const auto& [edition, summary] = std::get<LaidOutEdition>(laid);
  EXPECT_EQ(summary.warnings, (std::vector<book::Warning>{{"too-wide", std::string(kWideLeftOut)}}));
  std::vector<std::string> shown;
  for (const EditionLayout& layout : edition.layouts) {
    std::string text;
    for (const Page& page : layout.pages) {
      for (const DisplayItem& item : page.items) {
        if (const auto* run = std::get_if<TextItem>(&item)) text += (text.empty() ? "" : " ") + run->text;
      }
    }
    shown.push_back(text);
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"before " + piled + " after", "before after", "before after"}));
}

// Each layout tells which clusters it left out and where they stood, by the characters of the
// paragraph as set: a list item's marker and a note's label lead the block's own. A cluster
// too wide for the line only where the type is largest is told only there; one kept is not.
TEST(LayoutDriver, EachLayoutTellsTheClustersItLeftOutAndWhere) {
  std::string over, piled = "a";
  for (std::size_t i = 0; i <= kMaxClusterMarks; ++i) over += "\u0301";
  for (std::size_t i = 0; i < kMaxClusterMarks; ++i) piled += "\u0300";
  book::Block item = paragraph("x" + over + " item");
  item.kind = book::kind::ListItem{"1.", 1};
  book::ParsedBook book = bookOf({{paragraph("before e" + over + " after"), item, paragraph("wide " + piled + " here"),
                                   paragraph("kept q\u0301 too")},
                                  {paragraph("z" + over + " note", true)}});
  book.notes.push_back(book::Note{"7", book::Position{0, 0, 1}, 1, 0, 1});
  Appearance largest;
  largest.sizeStep = 4;
  const auto laid = layoutEdition(book, x4(), largest, {});
  ASSERT_TRUE(std::holds_alternative<LaidOutEdition>(laid)) << std::get<std::string>(laid);
  const LayoutSummary& summary = std::get<LaidOutEdition>(laid).summary;
  const auto end = static_cast<std::uint32_t>(kMaxClusterMarks + 2);  // a letter and its marks, after 1
  const std::vector<ClusterLeftOut> everywhere = {
      {std::nullopt, 0, 0, 7, 7 + end},  // after "before "
      {std::nullopt, 0, 1, 3, 3 + end},  // after "1." and a no-break space
      {0, 1, 0, 3, 3 + end},             // after "7." and an en space
  };
  std::vector<ClusterLeftOut> widest = everywhere;
  widest.insert(widest.begin() + 2,
                {std::nullopt, 0, 2, 5, 5 + end - 1, ClusterLeftOut::Reason::TooWide});  // after "wide "
  EXPECT_EQ(summary.clustersLeftOut, (std::vector<std::vector<ClusterLeftOut>>{everywhere, widest, widest}));
  // Each reason its own warning.
  EXPECT_EQ(summary.warnings, (std::vector<book::Warning>{{"too-many-marks", std::string(kMarksLeftOut)},
                                                          {"too-wide", std::string(kWideLeftOut)}}));
}

// Three chapters long enough for several pages, a note, and characters no font has.
book::ParsedBook longerBook() {
  std::string words;
  for (int i = 0; i < 400; ++i) words += "hyphenation of remarkably long paragraphs ";
  book::ParsedBook book = bookOf({{paragraph(words), paragraph("\u4E00 once\x7F")}, {paragraph(words)}, {paragraph(words)},
                                  {paragraph("Note body.", true)}});
  book.notes.push_back(book::Note{"1", book::Position{3, 0, 0}, 3, 0, 1});
  return book;
}

// One chapter long enough to be shared out a layout at a time, between two short ones.
book::ParsedBook oneLongChapter() {
  std::vector<book::Block> blocks;
  for (int i = 0; i < 150; ++i) blocks.push_back(paragraph("Paragraph " + std::to_string(i) + " of the long chapter, set apart."));
  return bookOf({{paragraph("Opening.")}, std::move(blocks), {paragraph("Closing.")}});
}

TEST(LayoutDriver, LayoutsSharedWithOtherThreadsGiveWhatOneThreadGives) {
  for (const auto& [name, book] : {std::pair{"short chapters", longerBook()}, std::pair{"one long", oneLongChapter()}}) {
    SCOPED_TRACE(name);
    std::vector<std::vector<std::uint32_t>> reports(2);
    std::vector<std::vector<std::uint8_t>> packs;
    std::vector<LayoutSummary> summaries;
    for (std::uint32_t helpers : {0u, 2u}) {
      const auto laid = layoutEdition(book, x4(), Appearance{}, [&](std::uint32_t done, std::uint32_t) {
        reports[helpers / 2].push_back(done);
        return true;
      }, helpers);
      ASSERT_TRUE(std::holds_alternative<LaidOutEdition>(laid));
      const auto& [edition, summary] = std::get<LaidOutEdition>(laid);
      EXPECT_GT(edition.layouts[0].pages.size(), 3u);
      // Chapters set on any thread: each layout still has its chapters' pages in book order.
      for (const EditionLayout& layout : edition.layouts) {
        ASSERT_EQ(layout.chapterStarts.size(), edition.chapters.size());
        for (std::size_t c = 0; c < layout.chapterStarts.size(); ++c) {
          EXPECT_EQ(layout.pages.at(layout.chapterStarts[c]).chapter, c);
          EXPECT_EQ(layout.pages.at(layout.chapterStarts[c]).start, edition.chapters[c].start);
        }
      }
      packs.push_back(std::get<std::vector<std::uint8_t>>(writePack(edition)));
      summaries.push_back(summary);
    }
    EXPECT_EQ(packs[0], packs[1]);
    // Without a progress callback too.
    const auto quiet = layoutEdition(book, x4(), Appearance{}, nullptr, 0);
    ASSERT_TRUE(std::holds_alternative<LaidOutEdition>(quiet));
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(writePack(std::get<LaidOutEdition>(quiet).edition)), packs[0]);
    EXPECT_EQ(reports[1], (std::vector<std::uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(reports[0], reports[1]);
    EXPECT_EQ(summaries[0].missingCharacters, summaries[1].missingCharacters);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(summaries[0].layouts[i].pages, summaries[1].layouts[i].pages);
  }
  // Once a layout.
  const auto laid = layoutEdition(longerBook(), x4(), Appearance{}, nullptr, 2);
  EXPECT_EQ(std::get<LaidOutEdition>(laid).summary.missingCharacters,
            (std::map<char32_t, std::uint32_t>{{0x7F, 3}, {0x4E00, 3}}));
}

// With the pool's threads busy elsewhere, the helpers asked for never start: the calling
// thread sets everything and returns without waiting for them.
TEST(LayoutDriver, HelpersThatNeverStartAreNotWaitedFor) {
  LayoutPool& pool = LayoutPool::shared();
  if (pool.threads() == 0) GTEST_SKIP() << "no layout threads";
  std::latch busy(static_cast<std::ptrdiff_t>(pool.threads())), release(1);
  for (std::size_t i = 0; i < pool.threads(); ++i) {
    pool.run([&] {
      busy.count_down();
      release.wait();
    });
  }
  busy.wait();
  const auto laid = layoutEdition(longerBook(), x4(), Appearance{}, nullptr, 2);
  release.count_down();
  ASSERT_TRUE(std::holds_alternative<LaidOutEdition>(laid));
  const auto alone = layoutEdition(longerBook(), x4(), Appearance{}, nullptr, 0);
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(writePack(std::get<LaidOutEdition>(laid).edition)),
            std::get<std::vector<std::uint8_t>>(writePack(std::get<LaidOutEdition>(alone).edition)));
}

// A stop heard while this thread waits for a helper still setting a chapter leaves the layouts
// only once the helper is done: it is reading the book, which its caller then lets go. It was
// left running, and read the freed book (a quit during a preparation, under the sanitizers).
TEST(LayoutDriver, AStopHeardWhileAHelperSetsAChapterWaitsForIt) {
  using namespace std::chrono_literals;
  LayoutPool& pool = LayoutPool::shared();
  if (pool.threads() == 0) GTEST_SKIP() << "no layout threads";
  // A paragraph of a hundred thousand words: the stop finds the helper setting it, and it
  // reads the book again once that is set.
  std::vector<book::Block> longChapter;
  std::string words;
  for (int w = 0; w < 100000; ++w) words += "harbour" + std::to_string(w) + " wind ";
  longChapter.push_back(paragraph(std::move(words)));
  auto book = std::make_unique<book::ParsedBook>(bookOf({{paragraph("A short first chapter.")}, std::move(longChapter)}));
  // The pool's threads held, this thread takes the short chapter before the helper can start;
  // released at this thread's first look for a stop, the helper takes the long one.
  // The latches are the jobs' own too: a job may still be leaving one as this test ends.
  const auto threads = static_cast<std::ptrdiff_t>(pool.threads());
  const auto busy = std::make_shared<std::latch>(threads), release = std::make_shared<std::latch>(1);
  for (std::ptrdiff_t i = 0; i < threads; ++i) {
    pool.run([busy, release] {
      busy->count_down();
      release->wait();
    });
  }
  busy->wait();
  std::optional<std::chrono::steady_clock::time_point> released;
  const book::StopCheck stopping([&] {
    if (!released) {
      release->count_down();
      std::this_thread::sleep_for(100ms);
      released = std::chrono::steady_clock::now();
      return true;
    }
    // By then the short chapter is set, and this thread waits for the helper.
    return std::chrono::steady_clock::now() - *released < 300ms;
  });
  EXPECT_THROW(layoutEdition(*book, x4(), Appearance{}, nullptr, 1), book::StopAsked);
  book.reset();
  // Both threads free at once, the helper's included: one still setting reads the book first.
  const auto free = std::make_shared<std::latch>(threads);
  for (std::ptrdiff_t i = 0; i < threads; ++i) pool.run([free] { free->arrive_and_wait(); });
  free->wait();
}

// Set on one thread or shared with others, a prepare stops at the report answered no.
TEST(LayoutDriver, CancellingEndsAtTheReportAnsweredNo) {
  const book::ParsedBook book = longerBook();
  for (std::uint32_t helpers : {0u, 2u}) {
    for (std::uint32_t stopAt : {1u, 2u}) {
      std::vector<std::uint32_t> reports;
      const auto cancelled = layoutEdition(book, x4(), Appearance{}, [&](std::uint32_t done, std::uint32_t) {
        reports.push_back(done);
        return done < stopAt;
      }, helpers);
      EXPECT_EQ(std::get<std::string>(cancelled), kCancelled) << helpers << " " << stopAt;
      EXPECT_EQ(reports.size(), stopAt + 1) << helpers << " " << stopAt;
    }
  }
}

}  // namespace
}  // namespace vesk::engine::typeset
