/*
 * Checks the hub's text functions by comparing whole strings, so a change of wording, spacing or
 * rounding fails here. The functions are called on the class without building a hub, from tables
 * of cases or small hand-filled structs. The cases lean on the edges: zero and negative counts,
 * missing durations, and parts larger than their whole.
 */
#include "vesk/hub/reader_hub.h"

#include <gtest/gtest.h>

namespace vesk::hub {
namespace {

using library::SyncPhase;

// Negative counts are dropped just as zeros are: {-1, 1, -5} leaves only "1 updated", with no
// stray separator.
TEST(HubTexts, CountsLineNamesOnlyCountsAboveZero) {
  const struct {
    int added, updated, removed;
    const char* line;
  } cases[] = {
      {3, 0, 1, "3 added · 1 removed"}, {0, 2, 0, "2 updated"}, {0, 0, 0, ""},
      {-1, 1, -5, "1 updated"},         {1, 1, 1, "1 added · 1 updated · 1 removed"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReaderHub::countsSummary(c.added, c.updated, c.removed), QString::fromUtf8(c.line)) << c.line;
}

TEST(HubTexts, EndLineByPhase) {
  auto sync = [](SyncPhase phase, QString summary = {}, std::vector<QString> problems = {},
                 std::optional<QString> message = {}) {
    ReaderHub::Sync s;
    s.phase = phase;
    s.summary = std::move(summary);
    s.problems = std::move(problems);
    s.message = std::move(message);
    return s;
  };
  // Several rows fill a field the phase must ignore: the summary while syncing, the summary beside
  // problems, and the message of a canceled sync.
  const struct {
    ReaderHub::Sync sync;
    QString line;
  } cases[] = {
      {sync(SyncPhase::syncing, "1 added"), ""},
      {sync(SyncPhase::done), "Up to date."},
      {sync(SyncPhase::done, "2 added"), "Up to date: 2 added."},
      {sync(SyncPhase::done, "2 added", {"It is full.", "Its card is locked."}),
       "Nothing could change: It is full. Its card is locked."},
      {sync(SyncPhase::canceled, {}, {}, "kept"), "Stopped. The reader keeps the library it had."},
      {sync(SyncPhase::idle, {}, {}, "Refused."), "Refused."},
      {sync(SyncPhase::unknown, {}, {}, "Unclear."), "Unclear."},
      {sync(SyncPhase::idle), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ReaderHub::endLine(c.sync), c.line) << c.line.toStdString();
}

TEST(HubTexts, SpeedLine) {
  auto outcome = [](std::uint64_t sent, double seconds) {
    sync::ReaderSyncRunner::Outcome o;
    o.sent = sent;
    o.seconds = seconds;
    return o;
  };
  // Size and rate use different units: the size counts in powers of ten, the rate divides by 1024.
  // 1,500,000 / 1024 / 4.2 is 348.8, cut to 348.
  EXPECT_EQ(ReaderHub::speedText(outcome(1'500'000, 4.2)), "1.5 MB in 4.2 s, 348 KB/s.");
  EXPECT_EQ(ReaderHub::speedText(outcome(1023, 1.0)), "1.0 kB in 1.0 s, 0 KB/s.") << "the rate is cut toward zero";
  EXPECT_EQ(ReaderHub::speedText(outcome(0, 3.0)), std::nullopt);
  EXPECT_EQ(ReaderHub::speedText(outcome(5000, 0)), std::nullopt);
}

TEST(HubTexts, TimingLines) {
  EXPECT_TRUE(ReaderHub::timingLines(std::nullopt).empty());
  links::SessionTiming t;
  EXPECT_TRUE(ReaderHub::timingLines(t).empty()) << "nothing stood aside";

  // The seven parts add up to 10,112 ms, which leaves 2,368 ms, shown as 2.4 s. Verify and commit
  // share one line: 300 + 200 = 500 ms, 4% of the whole.
  t.aside = 12'480;
  t.books = 3;
  t.chunks = 40;
  t.receive = 6'240;
  t.write = 1'248;
  t.sync = 624;
  t.screen = 1'000;
  t.begin = 500;
  t.verify = 300;
  t.commit = 200;
  EXPECT_EQ(ReaderHub::timingLines(t),
            (std::vector<QString>{
                "The reader stood aside 12.5 s for 3 books, 40 chunks:",
                "waiting on the USB 6.2 s · 50%",
                "writing to the card 1.2 s · 10%",
                "syncing the card 0.6 s · 5%",
                "the screen refreshing 1.0 s · 8%",
                "starting each book 0.5 s · 4%",
                "verifying and switching 0.5 s · 4%",
                "the rest 2.4 s (waiting for this computer; the reader’s own loop)",
            }));

  // One book, one chunk; parts that add up to more than the whole, near the 32-bit limit.
  links::SessionTiming big;
  // Four parts of 4,000,000,000 ms make 16,000,000,000. Wrapped to 32 bits that would be
  // 3,115,098,112, less than `aside`, and the last line would show a false rest instead of 0.0 s.
  big.aside = 4'000'000'000u;
  big.books = 1;
  big.chunks = 1;
  big.receive = big.write = big.sync = big.screen = 4'000'000'000u;
  const auto lines = ReaderHub::timingLines(big);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "The reader stood aside 4000000.0 s for 1 book, 1 chunk:");
  EXPECT_EQ(lines[1], "waiting on the USB 4000000.0 s · 100%");
  EXPECT_EQ(lines[7], "the rest 0.0 s (waiting for this computer; the reader’s own loop)");
}

}  // namespace
}  // namespace vesk::hub
