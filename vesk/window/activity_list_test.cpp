/*
 * Checks the Activity list's rows at two levels. The first test hands activityRows() plain values
 * and compares whole lists of texts; the other two drive an AppModel and watch what the list, its
 * rows model and the toolbar button make of each change. RowChanges is set up only once the
 * starting state is in place, so it records just the changes that follow. Row numbers count from
 * the note at 0 and the "Now" header at 1, which puts the first piece of work at row 2.
 */
#include "vesk/library/library_snapshot.h"
#include "vesk/shell/app_model.h"
#include "vesk/window/activity_list.h"
#include "vesk/window/activity_rows_model.h"
#include "vesk/window/test_row_changes.h"
#include "vesk/window/view_screenshots.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QListView>
#include <gtest/gtest.h>

namespace vesk::window {
namespace {

using library::ActivityEntry;
using library::ActivityJob;

// Joins text and detail with a bar, so one string per row covers both; a row without detail, such
// as a header, stands as its bare text.
QStringList texts(const std::vector<ActivityRow>& rows) {
  QStringList out;
  for (const ActivityRow& row : rows) out << (row.detail.isEmpty() ? row.text : row.text + " | " + row.detail);
  return out;
}

TEST(ActivityRows, SectionsAndTheirPlaceholders) {
  const QString note = "Work continues while you browse. Jobs survive quitting vesk and resume when it opens.";
  library::Reader desk;
  desk.id = "desk";
  desk.name = "Desk";
  const ActivityJob waiting{"j1", "Preparing \u201CEmma\u201D", "Emma", std::nullopt, 0, false};
  // Rounded, 0.999 would read 100%; truncated it reads 99%, so unfinished work doesn't look done.
  const ActivityJob running{"j2", "Preparing \u201CPersuasion\u201D", "Persuasion", std::nullopt, 0.999, true};
  const ActivityEntry done{QUuid::createUuid(), library::CopyStatus::on, "Prepared \u201CEmma\u201D", "13:52", {}};
  struct Case {
    const char* name;
    std::vector<SyncingReader> syncing;
    std::vector<ActivityJob> jobs;
    std::vector<ActivityEntry> earlier;
    QStringList expected;
  };
  // The exports argument keeps its empty default, so each case expects the note about jobs. Stage
  // 3 gives the third step's label, and stage 0 clamps to the first.
  const Case cases[] = {
      {"nothing at all", {}, {}, {}, {note, "Now", "Nothing running.", "Earlier", "Nothing yet."}},
      {"a job waits its turn", {}, {waiting}, {},
       {note, "Now", "Preparing \u201CEmma\u201D | Waiting its turn", "Earlier", "Nothing yet."}},
      {"a sync, then jobs; percentages truncate",
       {{desk, 3}},
       {running, waiting},
       {done},
       {note, "Now", "Syncing Desk | Check the copies", "Preparing \u201CPersuasion\u201D | 99%",
        "Preparing \u201CEmma\u201D | Waiting its turn", "Earlier", "Prepared \u201CEmma\u201D | 13:52"}},
      {"a sync before its first step", {{desk, 0}}, {}, {},
       {note, "Now", "Syncing Desk | Save reading places and passages", "Earlier", "Nothing yet."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(texts(activityRows(c.syncing, c.jobs, c.earlier)), c.expected);
  }
}

// Hundreds of queued jobs: progress reports move one row, a job that ends takes its own row away,
// and the keyboard's place stays on the job it was on.
TEST(ActivityRows, WorkMovesItsOwnRow) {
  shell::AppModel model(shell::LaunchProblem::inUse());
  auto snapshot = std::make_shared<library::LibrarySnapshot>();
  for (int i = 0; i < 300; ++i) {
    JobRecord job;
    job.id = QStringLiteral("Q%1").arg(i, 3, 10, QLatin1Char('0'));
    job.state = i == 0 ? JobRecord::State::running : JobRecord::State::queued;
    job.title = QStringLiteral("Preparing \u201CBook %1\u201D").arg(i);
    snapshot->activePreparations.push_back(job);
  }
  model.receiveSnapshot(snapshot);
  ActivityList list(model);
  list.resize(380, 440);
  list.show();
  QApplication::processEvents();  // the view lays its rows out once back in the event loop
  ActivityRowsModel& rows = *list.rows();
  QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
  // The note and "Now", the 300 jobs, then "Earlier" and its placeholder.
  ASSERT_EQ(rows.rowCount(), 2 + 300 + 2);
  EXPECT_EQ(rows.row(2).detail, "0%");
  // Two rows come before the first job, so row 12 holds job 10.
  list.view()->setCurrentIndex(rows.index(12));
  ASSERT_EQ(rows.row(12).target, "Q010");

  test::RowChanges announced(rows);
  // The 299 jobs missing from the hash take 0, the figure they already had, so only row 2 differs.
  model.setPreparationProgress({{"Q000", 0.4}});
  EXPECT_EQ(announced.changed, (std::vector<std::pair<int, int>>{{2, 2}}));
  EXPECT_EQ(rows.row(2).detail, "40%");
  EXPECT_FALSE(announced.reshaped());

  // Changes go into a copy: the model was handed the first snapshot by shared pointer, and editing
  // that one would alter it without a signal.
  auto next = std::make_shared<library::LibrarySnapshot>(*snapshot);
  next->activePreparations.erase(next->activePreparations.begin());
  next->activePreparations.front().state = JobRecord::State::running;
  model.receiveSnapshot(next);
  // Q001 turns from waiting to 0% within its own row, so the ended job's removal is the only
  // change of shape.
  EXPECT_EQ(announced.removed, 1);
  EXPECT_EQ(announced.inserted, 0);
  EXPECT_EQ(announced.rearranged, 0);
  EXPECT_EQ(rows.row(2).target, "Q001");
  EXPECT_EQ(rows.row(2).detail, "0%");
  // The current job has moved up from row 12 to 11, so it is looked up by target and not by
  // number.
  EXPECT_EQ(rows.row(list.view()->currentIndex().row()).target, "Q010");
  // The row the keyboard is on draws its Cancel inside the popover's width.
  EXPECT_TRUE(list.view()->viewport()->rect().contains(list.cancelRect(list.view()->currentIndex().row())));
  writeScreenshots(list, QStringLiteral("activity-many-jobs"));
}

// An export of originals is work in progress beside the jobs: its own row with its share done and
// a Cancel that stops it, and the toolbar's ring is busy with it.
TEST(ActivityRows, AnExportIsWorkInProgressOfItsOwn) {
  shell::AppModel model(shell::LaunchProblem::inUse());
  ActivityList list(model);
  ActivityToolbarButton button(model);
  ActivityRowsModel& rows = *list.rows();
  ASSERT_FALSE(button.busy());
  ActivityJob exporting{"E1", "Exporting 1000 originals", {}, std::nullopt, 0, true};
  model.setExportsRunning({exporting});
  const QString note = "Work continues while you browse. Jobs survive quitting vesk and resume when it opens.";
  // An export doesn't resume: the note says which work does.
  const QString noteOverExport = "Work continues while you browse. Preparations survive quitting vesk and resume when "
                                 "it opens; an export stops when vesk quits.";
  // Here the detail is an entry of its own, where the helper above joins it to the text.
  EXPECT_EQ(list.texts(),
            (QStringList{noteOverExport, "Now", "Exporting 1000 originals", "0%", "Earlier", "Nothing yet."}));
  EXPECT_EQ(rows.row(2).cancel, ActivityRow::Cancel::exporting);
  EXPECT_EQ(rows.row(2).target, "E1");
  EXPECT_TRUE(button.busy());

  test::RowChanges announced(rows);
  exporting.progress = 0.37;
  // The id is the same and so is the row's key: the row is updated where it stands.
  model.setExportsRunning({exporting});
  EXPECT_EQ(announced.changed, (std::vector<std::pair<int, int>>{{2, 2}}));
  EXPECT_FALSE(announced.reshaped());
  EXPECT_EQ(rows.row(2).detail, "37%");
  EXPECT_DOUBLE_EQ(button.progress(), 0.37);

  // With the last export gone, the placeholder and the note about jobs both come back.
  model.setExportsRunning({});
  EXPECT_EQ(list.texts(), (QStringList{note, "Now", "Nothing running.", "Earlier", "Nothing yet."}));
  EXPECT_FALSE(button.busy());
}

}  // namespace
}  // namespace vesk::window
