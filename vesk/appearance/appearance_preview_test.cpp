// The preview on a real catalog and the real engine: where a book opens, how the kept place
// follows the draft, the jumps, turning, and which of overlapping refreshes counts.
#include "vesk/appearance/appearance_preview.h"

#include "vesk/appearance/appearance_test_library.h"
#include "vesk/library/device_profile.h"
#include "vesk/preparation/compiler.h"

namespace vesk::appearance {
namespace {

using library::AppearanceSettings;
using preparation::CompilerError;
using preparation::PackRenderer;

// Differs from the x3 target a new preview starts with, so the tests depend on load() setting it.
const Target kX4Target{Target::Kind::model, QStringLiteral("x4")};

class PreviewTest : public test::AppearanceLibrary {
 protected:
  void SetUp() override {
    AppearanceLibrary::SetUp();
    openLibrary();
  }

  // Builds the options apart from the preview, for x4 only and with the draft's margins and
  // footer. They match the preview's own only once a test has loaded kX4Target.
  library::PrepareOptions optionsAt(std::int64_t step) {
    AppearanceSettings settings = preview_.draft();
    settings.size = step;
    const auto stored = settings.storedValues();
    return library::PrepareOptions::forProfile(*library::DeviceProfile::profile(QStringLiteral("x4")),
                                               {stored.size, stored.margins, stored.footer});
  }

  // Asks the renderer about the copy the preview draws with its draft.
  template <class Work>
  auto onDraftCopy(Work work) {
    // Repeats the preview's choice of copy and layout, including the fallback to layout 1, so
    // positions and page numbers can be compared directly.
    const LoadedPack copy = copyOf(preview_.bookID(), optionsAt(preview_.draft().size));
    const int layout = copy.layoutIndex(preview_.draft().storedValues().size).value_or(1);
    // Capturing by reference is fine because waitFor does not return until the work has ended.
    return QCoro::waitFor(PackRenderer::shared().withPack(
        copy.data, copy.sha256, [&](const PackRenderer::Pages& pages) { return work(pages, layout); }));
  }

  // Takes a step, not a type size, and changes the draft only; nothing is drawn until a test calls
  // render.
  void setSize(std::int64_t step) {
    auto draft = preview_.draft();
    draft.size = step;
    preview_.setDraft(draft);
  }

  AppearancePreview preview_;
};

// A book already read opens at its most demanding page.
TEST_F(PreviewTest, OpensAtTheDemandingPageAndKeepsThePassageWhenTheSizeChanges) {
  // The reading status matters: an unread book would open at its second page and weigh nothing.
  addRealBook("greek", "Mill Letters", test::greekBook(), QStringLiteral("reading"));
  finish(preview_.load("greek", kX4Target, std::nullopt, *model_));
  ASSERT_FALSE(preview_.problem()) << preview_.problem()->toStdString();
  EXPECT_FALSE(preview_.loading());
  const Rendered opened = preview_.draftPage();
  ASSERT_TRUE(opened.bitmap);
  EXPECT_GT(opened.pageCount, 4);
  // The Greek phrase identifies the page the scan should pick out of the book.
  EXPECT_TRUE(opened.text.contains(QStringLiteral("φίλε μου"))) << opened.text.toStdString();
  // One scan leaves one entry, for this copy and layout.
  ASSERT_EQ(preview_.hardest().size(), 1);
  // The kept place is the beginning of the opened page, so it can be asked for by page number.
  const auto start = onDraftCopy([&](const auto& pages, int layout) { return pages.pagePosition(layout, opened.page); });
  EXPECT_EQ(preview_.anchor(), start);

  // A smaller size: the new page holds where the old one began, and becomes the kept place.
  setSize(1);
  finish(preview_.render(*model_, std::nullopt, false));
  // Two separate facts: which page holds the old start, and where that page itself begins. The
  // second may lie before the old start, because the smaller type breaks pages elsewhere.
  const auto [holding, newStart] = onDraftCopy([&](const auto& pages, int layout) {
    return std::pair(pages.page(layout, start), pages.pagePosition(layout, preview_.draftPage().page));
  });
  EXPECT_EQ(preview_.draftPage().page, holding);
  EXPECT_EQ(preview_.anchor(), newStart);
  EXPECT_EQ(preview_.hardest().size(), 1) << "an anchored drawing scans nothing";

  // Comparing draws the applied copy's page at the same passage, and leaves the kept place.
  finish(preview_.render(*model_, std::nullopt, true));
  // The draft is now at step 1 while applied keeps the loaded step. Were they equal, render would
  // draw no applied page.
  ASSERT_TRUE(preview_.appliedPage().bitmap);
  // optionsAt borrows the draft's margins and footer, which still equal the applied ones because
  // only the size was changed.
  const LoadedPack applied = copyOf("greek", optionsAt(preview_.applied().size));
  const int appliedLayout = applied.layoutIndex(preview_.applied().storedValues().size).value_or(1);
  const auto appliedHolding = QCoro::waitFor(PackRenderer::shared().withPack(
      applied.data, applied.sha256,
      [&](const PackRenderer::Pages& pages) { return pages.page(appliedLayout, preview_.anchor()); }));
  EXPECT_EQ(preview_.appliedPage().page, appliedHolding);
  EXPECT_EQ(preview_.anchor(), newStart);

  // The bitmap is the renderer's own page, footer included.
  const auto bits = onDraftCopy([&](const auto& pages, int layout) {
    return pages.render(layout, preview_.draftPage().page, false, true)->bits;
  });
  // Compares the bits, not the bitmaps, which compare by their drawing's id and would differ
  // between two drawings of one page.
  EXPECT_EQ(preview_.draftPage().bitmap->bits, bits);
}

// An unread book opens at its start, not at its most demanding page, which may be its colophon.
TEST_F(PreviewTest, AnUnreadBookOpensAtItsStart) {
  // Added without a status, which leaves the book unread, as the openingJump check below confirms.
  addRealBook("greek", "Mill Letters", test::greekBook());
  finish(preview_.load("greek", kX4Target, std::nullopt, *model_));
  ASSERT_FALSE(preview_.problem()) << preview_.problem()->toStdString();
  // The opening jump picks index 1 as soon as the copy has two text pages.
  EXPECT_EQ(preview_.draftPage().page, 1);
  EXPECT_EQ(preview_.hardest().size(), 0) << "no page was weighed";
  EXPECT_EQ(AppearancePreview::openingJump(*model_, "greek"), Jump::opening);
}

TEST_F(PreviewTest, APlaceOpensItsPageAndTurningMovesTheKeptPlace) {
  addRealBook("greek", "Mill Letters", test::greekBook());
  // A load drafts what applies: the model's own size.
  const std::int64_t step = library::DeviceProfile::profile(QStringLiteral("x4"))->mediumStep;
  // A place five positions past the start of page 3, so it need not be a page boundary. The page
  // holding it is asked for, not assumed to be 3.
  const auto [place, pageOfPlace] = [&] {
    const LoadedPack copy = copyOf("greek", optionsAt(step));
    // The table turns the step into the size layoutIndex expects, as storedValues does elsewhere.
    const int layout = copy.layoutIndex(library::typeSizeTable[step]).value_or(1);
    return QCoro::waitFor(PackRenderer::shared().withPack(copy.data, copy.sha256, [&](const PackRenderer::Pages& p) {
      return std::pair(p.pagePosition(layout, 3) + 5, p.page(layout, p.pagePosition(layout, 3) + 5));
    }));
  }();
  finish(preview_.load("greek", kX4Target, place, *model_));
  EXPECT_EQ(preview_.draftPage().page, pageOfPlace);
  // A given place means no jump, so no page is weighed.
  EXPECT_EQ(preview_.hardest().size(), 0);

  // After the load this is the start of the page holding the place, so the next page must begin
  // later.
  const std::uint64_t before = preview_.anchor();
  finish(preview_.turn(+1, *model_));
  EXPECT_EQ(preview_.draftPage().page, pageOfPlace + 1);
  EXPECT_GT(preview_.anchor(), before);
  // Taken after the turn and compared after two more that are out of range.
  const int generation = preview_.generation();
  EXPECT_FALSE(preview_.loading());

  // Past either end nothing happens.
  finish(preview_.turn(-100, *model_));
  // Out of range as long as the book has no more than pageOfPlace + 101 pages.
  finish(preview_.turn(+100, *model_));
  EXPECT_EQ(preview_.draftPage().page, pageOfPlace + 1);
  EXPECT_EQ(preview_.generation(), generation) << "turning is no refresh";
}

TEST_F(PreviewTest, JumpsPickTheirPages) {
  addRealBook("noted", "Noted", test::notedBook());
  finish(preview_.load("noted", kX4Target, std::nullopt, *model_));
  ASSERT_FALSE(preview_.problem()) << preview_.problem()->toStdString();
  const int count = preview_.draftPage().pageCount;
  // With a single page the opening jump would give 0, not the 1 expected below.
  ASSERT_GE(count, 2);
  const LoadedPack copy = copyOf("noted", optionsAt(preview_.draft().size));
  ASSERT_FALSE(copy.report.contents.empty());
  // Read in base 16, as the preview reads it.
  const std::uint64_t entry = copy.report.contents.front().anchor.toULongLong(nullptr, 16);
  const auto contentsPage = onDraftCopy([&](const auto& pages, int layout) { return pages.page(layout, entry); });

  struct Case {
    Jump jump;
    int page;
    bool notes;
  };
  // Contents comes after note on purpose to the checks: it shows that a text jump also leaves
  // notes mode.
  for (const Case& c : {Case{Jump::last, count - 1, false}, Case{Jump::opening, 1, false},
                        Case{Jump::note, 0, true}, Case{Jump::contents, int(contentsPage), false}}) {
    finish(preview_.render(*model_, c.jump, false));
    EXPECT_EQ(preview_.draftPage().page, c.page) << rawText(c.jump).toStdString();
    EXPECT_EQ(preview_.notes(), c.notes) << rawText(c.jump).toStdString();
    EXPECT_EQ(preview_.draftPage().notes, c.notes) << rawText(c.jump).toStdString();
  }

  // From a note page, turning stays among the notes and leaves the kept place; any drawing
  // without a jump comes back to the text.
  finish(preview_.render(*model_, Jump::note, false));
  // Still the start of the contents page from the last case above, since drawing a note page does
  // not move the anchor.
  const std::uint64_t kept = preview_.anchor();
  finish(preview_.turn(+1, *model_));
  EXPECT_TRUE(preview_.draftPage().notes);
  EXPECT_EQ(preview_.anchor(), kept);
  // With no jump the request goes by the anchor, which always leads to a text page.
  finish(preview_.render(*model_, std::nullopt, false));
  EXPECT_FALSE(preview_.notes());
  EXPECT_FALSE(preview_.draftPage().notes);
}

TEST_F(PreviewTest, TheScanPrefersTheEarlierPageAndGivesZeroWithoutPages) {
  std::string prose;
  // Identical paragraphs make pages of like weight, so the result hangs on how ties are settled.
  for (int i = 0; i < 30; ++i) prose += "<p>Plain words for a plain page, all of them in ASCII and none set apart.</p>";
  addRealBook("plain", "Plain", vesk::test::EpubBuilder().chapter("c1", "c1.xhtml", prose).build(),
              QStringLiteral("reading"));
  // The book counts as being read, so this load goes through the scan.
  finish(preview_.load("plain", kX4Target, std::nullopt, *model_));
  ASSERT_GT(preview_.draftPage().pageCount, 1);
  // Later pages of the same weight do not replace the first, because the scan wants a strictly
  // greater one.
  EXPECT_EQ(preview_.draftPage().page, 0);

  const auto [missingLayout, remembered] = onDraftCopy([](const auto& pages, int layout) {
    // The copy has no layout 7, so the page count is 0 and the scan loop never runs. The fields
    // are layout, jump, anchor, remembered page and contents position.
    DrawRequest none{7, Jump::hardest, 0, std::nullopt, std::nullopt};
    // Page 2 differs from the 0 a scan gives here, so getting 2 back shows that the remembered
    // page was used.
    DrawRequest known{layout, Jump::hardest, 0, 2, std::nullopt};
    return std::pair(drawIn(pages, none), drawIn(pages, known));
  });
  // A scan without pages still reports a value, 0, which is not the same as no scan.
  EXPECT_EQ(missingLayout.scanned, 0);
  EXPECT_EQ(missingLayout.page.page, 0);
  EXPECT_EQ(remembered.page.page, 2);
  EXPECT_EQ(remembered.scanned, std::nullopt) << "a remembered page is not looked for again";
}

TEST_F(PreviewTest, FailuresReachTheWindowInTheirOwnWords) {
  // Begins with the ZIP signature but holds no archive, so preparation has to fail on the content.
  const QByteArray notABook("PK\x03\x04 broken");
  addRealBook("broken", "Broken", std::vector<std::uint8_t>(notABook.begin(), notABook.end()));
  finish(preview_.load("broken", kX4Target, std::nullopt, *model_));
  ASSERT_TRUE(preview_.problem());
  // The prefix belongs to unexpected exceptions; a CompilerError brings its own sentence.
  EXPECT_FALSE(preview_.problem()->startsWith(QStringLiteral("The pages couldn’t be drawn")))
      << preview_.problem()->toStdString();
  EXPECT_FALSE(preview_.draftPage().bitmap);
  EXPECT_FALSE(preview_.loading());

  struct Case {
    int code;
    const char* message;
  };
  // Codes 3, 4 and 6 have sentences of their own. The others, an unknown one such as -9 included,
  // share the general sentence.
  for (const Case& c : {Case{1, "The prepared copy couldn’t be opened."}, Case{2, "The prepared copy couldn’t be opened."},
                        Case{3, "This copy was made by a different version of vesk."},
                        Case{4, "This copy was made for different type. Preparing it again fixes this."},
                        Case{5, "The prepared copy couldn’t be opened."},
                        Case{6, "This prepared copy is damaged; vesk will prepare it again."},
                        Case{-9, "The prepared copy couldn’t be opened."}})
    EXPECT_EQ(openFailureMessage(PackRenderer::OpenError(c.code)), QString::fromUtf8(c.message)) << c.code;
}

TEST_F(PreviewTest, WithoutALibraryOrABookARefreshChangesNothing) {
  // No book has been loaded, so bookID is empty and render returns before it takes a generation or
  // sets loading.
  finish(preview_.render(*model_, std::nullopt, false));
  EXPECT_EQ(preview_.generation(), 0);
  EXPECT_FALSE(preview_.loading());
}

// The source holds each ask until the test answers or fails it by its index, so a test decides
// which refresh ends first. Indexes count from 0 in the order of asking.
class HeldPreviewTest : public PreviewTest {
 protected:
  void SetUp() override {
    PreviewTest::SetUp();
    addRealBook("greek", "Mill Letters", test::greekBook());
    // Must come before the first load, because each refresh picks its source when it starts.
    preview_.setPackSource(source_);
  }
  std::shared_ptr<test::HeldSource> source_ = std::make_shared<test::HeldSource>();
};

TEST_F(HeldPreviewTest, AnOvertakenRefreshKeepsNeitherItsPageNorItsFailure) {
  const LoadedPack small = copyOf("greek", optionsAt(1));
  const LoadedPack large = copyOf("greek", optionsAt(4));
  // Runs up to its first wait during the call, so ask 0 already exists when the size changes on
  // the next line.
  auto loading = preview_.load("greek", kX4Target, std::nullopt, *model_);
  setSize(4);
  // Takes generation 2 and becomes ask 1, which overtakes the load's generation 1.
  auto newer = preview_.render(*model_, std::nullopt, false);
  ASSERT_EQ(source_->asks.size(), 2u);

  // The newer one ends first; the older one's copy arrives late and is drawn nowhere.
  source_->answer(1, large);
  ASSERT_TRUE(until([&] { return !preview_.loading(); }));
  const Rendered shown = preview_.draftPage();
  ASSERT_TRUE(shown.bitmap);
  const std::uint64_t anchor = preview_.anchor();
  // The older refresh now gets its copy, finds generation 2 where it expects 1, and stops before
  // drawing.
  source_->answer(0, small);
  finish(std::move(loading));
  finish(std::move(newer));
  // Pages drawn twice never compare equal, so this also catches a second drawing that looks the
  // same.
  EXPECT_EQ(preview_.draftPage(), shown);
  EXPECT_EQ(preview_.anchor(), anchor);

  // Loading lasts until the newest ends; an older failure is dropped.
  auto older = preview_.render(*model_, std::nullopt, false);
  auto newest = preview_.render(*model_, std::nullopt, false);
  // Ask 2 belongs to generation 3 while generation 4 is current, so neither its message nor its
  // end of loading may show.
  source_->fail(2, std::make_exception_ptr(CompilerError(CompilerError::Kind::refused, {"x", "Old news."})));
  finish(std::move(older));
  EXPECT_TRUE(preview_.loading());
  EXPECT_FALSE(preview_.problem());
  source_->answer(3, large);
  finish(std::move(newest));
  EXPECT_FALSE(preview_.loading());
  EXPECT_FALSE(preview_.problem());
}

TEST_F(HeldPreviewTest, ATurnOvertakenByADraftChangeKeepsNothing) {
  const LoadedPack copy = copyOf("greek", optionsAt(3));
  auto loading = preview_.load("greek", kX4Target, std::nullopt, *model_);
  source_->answer(0, copy);
  finish(std::move(loading));
  const Rendered shown = preview_.draftPage();

  // The turn is ask 1 and has noted the draft and generation as they were before the next two
  // lines change both.
  auto turning = preview_.turn(+1, *model_);
  setSize(4);
  auto refreshing = preview_.render(*model_, std::nullopt, false);
  // The turn's copy arrives in good order and its page is drawn, but the comparison at the end
  // rejects it.
  source_->answer(1, copy);
  finish(std::move(turning));
  EXPECT_EQ(preview_.draftPage(), shown);
  // Ask 2 is the refresh. Cancelling it must still end loading, since no newer refresh will.
  source_->fail(2, std::make_exception_ptr(preparation::Cancelled()));
  finish(std::move(refreshing));
  EXPECT_FALSE(preview_.problem()) << "a cancelled refresh says nothing";
  EXPECT_FALSE(preview_.loading());
}

TEST_F(HeldPreviewTest, ACopyThatWontOpenIsPreparedOnceMore) {
  const LoadedPack good = copyOf("greek", optionsAt(3));
  LoadedPack bad = good;
  bad.data = QByteArray("not a pack at all");
  // A hash of its own lets the discard list show which copy was thrown away.
  bad.sha256 = QString(64, u'0');

  auto first = preview_.load("greek", kX4Target, std::nullopt, *model_);
  source_->answer(0, bad);
  // The second ask is made only after the first copy has failed to open, so wait for it before
  // answering.
  ASSERT_TRUE(until([&] { return source_->asks.size() == 2; }));
  source_->answer(1, good);
  finish(std::move(first));
  EXPECT_FALSE(preview_.problem());
  EXPECT_TRUE(preview_.draftPage().bitmap);
  EXPECT_EQ(source_->discarded, std::vector<QString>{bad.sha256});

  // The preview keeps no copy between refreshes, so this one asks again, as asks 2 and 3.
  auto second = preview_.render(*model_, std::nullopt, false);
  source_->answer(2, bad);
  ASSERT_TRUE(until([&] { return source_->asks.size() == 4; }));
  // When the second copy fails as well there is no third ask; the renderer's failure becomes the
  // problem shown.
  source_->answer(3, bad);
  finish(std::move(second));
  EXPECT_EQ(preview_.problem(), QStringLiteral("The prepared copy couldn’t be opened."));
}

TEST(PreviewValues, JumpsReadTheirRawTexts) {
  // Two jumps sharing a text would fail here, because the lookup returns the first match.
  for (Jump jump : allJumps()) EXPECT_EQ(jumpFromRawText(rawText(jump)), jump);
  EXPECT_EQ(jumpFromRawText(u"middle"), std::nullopt);
}

}  // namespace
}  // namespace vesk::appearance
