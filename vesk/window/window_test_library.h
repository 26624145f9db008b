#pragma once

// An AppModel over a temporary library for the window's tests: scratch data and settings
// folders, the manual clock, a fake reader hub and helpers that write catalog rows.

#include "vesk/database/app_database.h"
#include "vesk/database/collection_member_record.h"
#include "vesk/database/collection_record.h"
#include "vesk/database/database_connection.h"
#include "vesk/library/library_test_rows.h"
#include "vesk/shell/app_launch.h"
#include "vesk/shell/actor_call.h"
#include "vesk/shell/app_model.h"
#include "vesk/shell/fake_reader_hub.h"
#include "vesk/import/folder_monitor.h"
#include "vesk/core/clock.h"

#include <QCoreApplication>
#include <QFile>
#include <QDeadlineTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

namespace vesk::window::test {

// What a tooltip shows of its text: markup rendered when the text looks like markup.
inline QString shownTooltip(const QString& tip) {
  return Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
}

using shell::AppModel;
using shell::ReaderHubInterface;

using FakeHub = shell::test::FakeHub;

class WindowLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(data_.isValid());
    qputenv("XDG_DATA_HOME", data_.filePath("data").toUtf8());
    qputenv("XDG_CONFIG_HOME", data_.filePath("config").toUtf8());
    // A test host starts no folder monitor; a hub needs a real start (see openWithHub).
    qputenv("VESK_TEST_HOST", "1");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, data_.filePath("config"));
    QSettings().clear();
  }

  void TearDown() override {
    // The library goes with its test, a started one too (its folder monitor was stopped at
    // the start): the work still holding it ends first.
    std::shared_ptr<shell::AppEnvironment> environment = model_ ? model_->environment() : nullptr;
    model_.reset();
    if (environment) {
      EXPECT_TRUE(until([&] { return environment.use_count() == 1; })) << "background work still holds the library";
      environment.reset();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Opens the library with the fake hub (or none) and waits for the first view models.
  AppModel& open(bool withHub = true) { return open(withHub ? hub_ : nullptr, {}); }

  // The same with another hub (none: no hub) and the services the test sets.
  AppModel& open(std::shared_ptr<ReaderHubInterface> hub, shell::AppModel::Services services) {
    const bool withHub = hub != nullptr;
    if (withHub) qunsetenv("VESK_TEST_HOST");
    services.clock = clock_;
    if (withHub) services.hub = [hub](const std::shared_ptr<shell::AppEnvironment>&) { return hub; };
    model_ = std::make_unique<AppModel>(shell::launchLibrary({clock_, {.watchSystem = false}, {}}), std::move(services));
    // The views don't need the folder monitor, whose thread races a quick teardown: let its
    // start finish, then stop it.
    if (model_->environment() && !shell::isTestHost()) {
      auto monitor = model_->environment()->monitor();
      until([&] { return shell::callActorBlocking(*monitor, [monitor] { return monitor->started(); }); });
      shell::callActorBlocking(*monitor, [monitor] { monitor->stop(); });
    }
    return *model_;
  }

  const AppDatabase& database() { return model_->environment()->database(); }

  // Runs the event loop until `done` holds; the bound only keeps a broken build from hanging.
  template <class P>
  static bool until(P done, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    const QDeadlineTimer deadline(bound);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
  }

  void addBook(const QString& id, const QString& title, bool trashed = false) {
    using namespace library::testrows;
    const QString sha256 = sha(id);
    // Its file is in the store before its row: a look for originals (the one at opening may read
    // the row the moment it is written) finds it there, and the book isn't told as missing its
    // original. A row named by no object name is never looked for.
    if (library::ObjectStore::isObjectName(sha256.toStdString())) {
      const auto file = model_->environment()->objects().url(library::ObjectStore::Kind::originals, sha256.toStdString());
      std::filesystem::create_directories(file.parent_path());
      QFile original(QString::fromStdString(file.string()));
      if (!original.exists() && original.open(QIODevice::WriteOnly)) original.write(id.toUtf8());
    }
    database().writer->write([&](DatabaseConnection& c) {
      c.insert(original(sha256, id + QStringLiteral(".epub")), OnConflict::ignore);
      auto row = book(id, title, sha256, at(2));
      if (trashed) row.trashedAt = at(3);
      c.insert(row);
      c.insert(source(sha256, id, at(2)));
    });
  }

  void addCollection(const QString& name) {
    database().writer->write([&](DatabaseConnection& c) {
      c.insert(CollectionRecord{QStringLiteral("c-") + name, name, 0, library::testrows::at(2), std::nullopt});
    });
  }

  void addReader(const QString& id, const QString& name) {
    database().writer->write(
        [&](DatabaseConnection& c) { c.insert(library::testrows::reader(id, name, QStringLiteral("x4"), library::testrows::at(2))); });
  }

  QTemporaryDir data_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::shared_ptr<FakeHub> hub_ = std::make_shared<FakeHub>();
  std::unique_ptr<AppModel> model_;
};

}  // namespace vesk::window::test
