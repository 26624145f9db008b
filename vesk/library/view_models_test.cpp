#include "vesk/library/activity.h"
#include "vesk/library/appearance_settings.h"
#include "vesk/library/book.h"
#include "vesk/library/reader.h"

#include <gtest/gtest.h>

namespace vesk::library {
namespace {

const QString kDot = QString::fromUtf8(" \u00B7 ");

TEST(BookViewModel, SortKeysAndStatusTexts) {
  Book book;
  for (auto [title, sorted] : {std::pair{"The Hobbit", "Hobbit"}, {"A Tale", "Tale"}, {"An Owl", "An Owl"},
                               {"the end", "the end"}, {"The ", ""}}) {
    book.title = title;
    EXPECT_EQ(book.sortingTitle(), sorted) << title;
  }
  book.author = "Ann Lee" + kDot + "Bo Ray";
  EXPECT_EQ(book.authorSurname(), "Lee");
  book.author = "";
  EXPECT_EQ(book.authorSurname(), "");

  for (auto [days, text] : {std::pair{0, "Today"}, {1, "Today"}, {2, "Yesterday"}, {10, "9 days ago"}}) {
    book.addedDaysAgo = days;
    EXPECT_EQ(book.addedText(), text);
  }
  book.status = ReadingStatus::reading;
  book.progress = 40;
  book.place = "Chapter 3";
  EXPECT_EQ(book.statusText(), "Reading 40%");
  EXPECT_EQ(book.statusLine(), "Reading" + kDot + "Chapter 3" + kDot + "40%");
  book.place = "";  // no place yet: no empty part between the dots
  EXPECT_EQ(book.statusLine(), "Reading" + kDot + "40%");
  book.status = ReadingStatus::finished;
  EXPECT_EQ(book.statusText(), "Finished");
  EXPECT_EQ(book.statusLine(), "Finished");
  book.author = "Ann";
  book.series = "Saga";
  EXPECT_EQ(book.byline(), "Ann" + kDot + "Saga");
  book.author = "";
  EXPECT_EQ(book.byline(), "Saga");
}

TEST(ReaderPresenceViewModel, LongAndShortLabels) {
  struct Case {
    CopyStatus status;
    std::optional<QString> note, seen;
    const char* label;
    const char* shortLabel;
  };
  const QString held = ReaderPresence::heldBackNote;
  for (const Case& c : std::vector<Case>{
           {CopyStatus::on, {}, "today, 14:05", "On Desk \u00B7 seen today, 14:05", "On Desk"},
           {CopyStatus::queued, {}, {}, "Going on Desk", "Going on Desk"},
           {CopyStatus::update, {}, {}, "Updating on Desk", "Update for Desk"},
           {CopyStatus::preparing, "37%", {}, "Preparing for Desk \u00B7 37%", "Preparing 37%"},
           {CopyStatus::preparing, {}, {}, "Preparing for Desk", "Preparing "},
           {CopyStatus::library, "N", {}, "Library only \u00B7 N", "Library only"},
           {CopyStatus::attention, held, {}, "Waits for vesk on Desk to be updated", "Update vesk on Desk"},
           {CopyStatus::attention, "doesn\u2019t fit", "x", "Doesn\u2019t fit on Desk \u00B7 seen x", "Doesn\u2019t fit on Desk"},
           {CopyStatus::kept, {}, {}, "Kept on Desk", "Kept on Desk"},
           {CopyStatus::remove, {}, {}, "Coming off Desk", "Coming off Desk"},
       }) {
    const ReaderPresence p{"r1", "Desk", c.status, c.note, c.seen, "X4", ""};
    EXPECT_EQ(p.label(), QString::fromUtf8(c.label));
    EXPECT_EQ(p.shortLabel(), QString::fromUtf8(c.shortLabel));
  }
  auto fraction = [](CopyStatus s, std::optional<QString> note) {
    return ReaderPresence{"r", "R", s, note, {}, "", ""}.preparingFraction();
  };
  EXPECT_DOUBLE_EQ(*fraction(CopyStatus::preparing, "42%"), 0.42);
  EXPECT_EQ(fraction(CopyStatus::preparing, "many%"), std::nullopt);
  EXPECT_EQ(fraction(CopyStatus::preparing, "%"), std::nullopt);
  EXPECT_EQ(fraction(CopyStatus::queued, "42%"), std::nullopt);
}

TEST(CoverStyle, FollowsTheFnvHashOfTheId) {
  // FNV-1a of "" is the offset basis 0x811C9DC5 = 2166136261; mod 14 = 9.
  EXPECT_EQ(CoverStyle::forBook(""), CoverStyle::palette[9]);
  // "a": (0x811C9DC5 ^ 0x61) * 16777619 mod 2^32 = 0xE40C292C = 3826002220; mod 14 = 12.
  EXPECT_EQ(CoverStyle::forBook("a"), CoverStyle::palette[12]);
}

TEST(AppearanceSettings, StepsAndStoredSizes) {
  const DeviceProfile& x4 = *DeviceProfile::profile(QStringLiteral("x4"));
  const DeviceProfile& x3 = *DeviceProfile::profile(QStringLiteral("x3"));
  auto step = [](std::optional<std::int64_t> size, const DeviceProfile& profile) {
    PrepareOptions options;
    options.size = size;
    return AppearanceSettings::fromOptions(options, profile).size;
  };
  EXPECT_EQ(step(12, x4), 1);
  EXPECT_EQ(step(16, x4), 2);
  EXPECT_EQ(step(16, x3), 3);
  EXPECT_EQ(step(std::nullopt, x3), 3);
  EXPECT_EQ(step(24, x4), 4);
  EXPECT_EQ((AppearanceSettings{0, {}, {}}.storedValues().size), 12);

  const ReaderProfile classic(*DeviceProfile::profile(QStringLiteral("x4c")), std::nullopt, 3);
  EXPECT_EQ(classic.name, "Xteink X4 Classic");
  EXPECT_EQ(classic.model, "X4 Classic");
  EXPECT_EQ(classic.sizeLabels, (std::vector<QString>{"0.9 mm", "1.1 mm", "Medium", "1.5 mm", "1.8 mm"}));
  EXPECT_EQ(ReaderProfile(x3, QString("Desk"), 0).sizeLabels,
            (std::vector<QString>{"0.8 mm", "0.9 mm", "1.2 mm", "Medium", "1.5 mm"}));
}

TEST(ActivityJob, SetsOnlyTheFirstCurlyQuotedBookTitle) {
  using Runs = std::vector<ActivityJob::Run>;
  auto runs = [](const char* title, const char* book) {
    ActivityJob job;
    job.title = QString::fromUtf8(title);
    job.bookTitle = QString::fromUtf8(book);
    return job.titleText();
  };
  EXPECT_EQ(runs("Preparing \u201CEmma\u201D for Desk", "Emma"),
            (Runs{{"Preparing ", false}, {"Emma", true}, {" for Desk", false}}));
  EXPECT_EQ(runs("Preparing \"Emma\"", "Emma"), (Runs{{"Preparing \"Emma\"", false}}));
  EXPECT_EQ(runs("\u201CEmma\u201D and \u201CEmma\u201D", "Emma"),
            (Runs{{"Emma", true}, {QString::fromUtf8(" and \u201CEmma\u201D"), false}}));
  EXPECT_EQ(runs("\u201CEmma\u201D", ""), (Runs{{QString::fromUtf8("\u201CEmma\u201D"), false}}));
}

TEST(ReaderContent, TagsAreASet) {
  ReaderContent a, b;
  a.tags = {ReaderContent::Tag::device, ReaderContent::Tag::older};
  b.tags = {ReaderContent::Tag::older, ReaderContent::Tag::device};
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace vesk::library
