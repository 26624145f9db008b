// Closing the library: at quit, and when another takes its place.
#include "vesk/shell/app_model.h"

#include "vesk/core/work_threads.h"
#include "vesk/database/database_connection.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace vesk::shell {

using namespace std::chrono_literals;

namespace {

// How long a close waits for the stopped runs to end: a run that can't stop in that time
// doesn't keep the library open for ever.
constexpr auto runsEndWithin = 10s;

// Calls `then` on the main thread once the runs have ended, or once `limit` has passed,
// whichever comes first; never when `context` (of the main thread) goes before.
void whenRunsEnd(LibraryRuns& runs, std::chrono::milliseconds limit, QObject* context, std::function<void()> then) {
  struct Pending {
    std::function<void()> then;
    QPointer<QTimer> timer;
    void fire() {
      if (timer) timer->deleteLater();
      if (auto call = std::exchange(then, {})) call();
    }
  };
  auto* timer = new QTimer(context);
  timer->setSingleShot(true);
  // Held by the timer's connection, which goes with the timer.
  auto pending = std::make_shared<Pending>(Pending{std::move(then), timer});
  QObject::connect(timer, &QTimer::timeout, context, [pending] { pending->fire(); });
  timer->start(limit);
  // The last run may end on any thread; the call is made on the main thread, where the model is.
  runs.whenEnded([weak = std::weak_ptr(pending)] {
    if (!QCoreApplication::instance()) return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak] {
          if (const auto still = weak.lock()) still->fire();
        },
        Qt::QueuedConnection);
  });
}

}  // namespace

void AppModel::closeLibrary(std::function<void()> closed) {
  const bool library = environment_ && environment_->mode() == AppEnvironment::Mode::library;
  if (library) {
    tasks_.cancelAll();
    emit tasksChanged();
    observation_.reset();
    emit observationChanged();
    // Every run on the library stops where it is, and ends before its catalog closes: a firmware
    // backup closes its port and keeps nothing; the hub goes, stopping its syncs and closing
    // the readers' links as it goes; the runs' tokens are cancelled and their waits released.
    if (install_->step() == firmware::InstallSession::Step::backup) install_->close();
    if (hub_) {
      hub_.reset();
      emit hubChanged();
    }
    environment_->stopRuns();
  }
  if (!closed) {
    if (library) {
      // Called once the application's loop has ended: the runs' last steps on this thread go on
      // in a loop of its own until they are over.
      QEventLoop ending;
      whenRunsEnd(environment_->runs(), runsEndWithin, &ending, [&ending] { ending.quit(); });
      ending.exec();
      closeCatalog(*environment_);
    }
    return;
  }
  // A copy of a large catalog takes a while: the event loop goes on meanwhile.
  auto close = [environment = library ? environment_ : nullptr, closed = std::move(closed)]() mutable {
    [[maybe_unused]] auto closing =
        QtConcurrent::run(WorkThreads::runs(), [environment = std::move(environment), closed = std::move(closed)]() mutable {
          if (environment) closeCatalog(*environment);
          // The environment goes back with the call: its last owner lets it go on the main thread.
          QMetaObject::invokeMethod(
              QCoreApplication::instance(),
              [environment = std::move(environment), closed = std::move(closed)] { closed(); }, Qt::QueuedConnection);
        });
  };
  if (!library) return close();
  whenRunsEnd(environment_->runs(), runsEndWithin, this, std::move(close));
}

void AppModel::closeCatalog(AppEnvironment& environment) {
  try {
    const auto revisions = environment.revisions().revisions();
    const auto changed = environment.database().writer->read([&](DatabaseConnection& c) {
      const auto last = c.fetchValue<QDateTime>("SELECT MAX(at) FROM library_op");
      const qint64 books = c.fetchValue<qint64>("SELECT COUNT(*) FROM book WHERE removed_at IS NULL").value_or(0);
      if (revisions.empty()) return last.has_value() || books > 0;
      // A change in the revision's own second may be after it: taken again rather than missed.
      return (last && *last >= revisions.front().taken) || books != revisions.front().books;
    });
    if (changed) environment.revisions().take(QString(backup::CatalogRevisions::whenQuit), environment.now());
  } catch (...) {
    // A revision that can't be taken now leaves the ones there are.
  }
  // No log outlives the program: a damaged file never hides behind one that a later opening replays.
  try {
    environment.database().writer->closeLog();
  } catch (...) {
    // Left as it is, the log is replayed at the next opening as after a crash.
  }
}

}  // namespace vesk::shell
