#pragma once

// The Settings window's tests: a model over a temporary library (or none, or a prototype one),
// the choosers and reveal as hooks the test answers, and real backups written beside it.

#include "vesk/backup/folder_backup.h"
#include "vesk/database/original_record.h"
#include "vesk/database/test_printing.h"
#include "vesk/settings/library_backups_pane.h"
#include "vesk/settings/library_protection_table.h"
#include "vesk/settings/settings_context.h"
#include "vesk/shell/app_environment.h"
#include "vesk/window/sidebar_status.h"
#include "vesk/window/window_test_library.h"

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace vesk::settings::test {

using shell::AppEnvironment;
using shell::AppModel;

class SettingsLibrary : public window::test::WindowLibrary {
 protected:
  void TearDown() override {
    model_.reset();
    prototype_.reset();
    WindowLibrary::TearDown();
  }

  AppModel::Services services() {
    AppModel::Services services;
    services.clock = clock_;
    services.hooks.reveal = [this](const QUrl& url) { revealed << url.toLocalFile(); };
    services.hooks.chooseDestination = [this](const QString& prompt, const QString&) -> std::optional<QString> {
      prompts << prompt;
      return next(destinations);
    };
    services.hooks.chooseDirectory = [this](const QString& prompt, const std::optional<QString>&) -> std::optional<QString> {
      prompts << prompt;
      return next(directories);
    };
    services.hooks.chooseFolder = [this]() -> std::optional<std::filesystem::path> {
      const auto folder = next(directories);
      if (!folder) return std::nullopt;
      return std::filesystem::path(folder->toStdString());
    };
    services.hooks.confirm = [this](const QString& message, const QString&) {
      prompts << message;
      if (whileAsked) std::exchange(whileAsked, nullptr)();
      return true;
    };
    services.hooks.confirmAction = [this](const QString& message, const QString& informative, const QString& accept,
                                          bool cancelIsDefault) {
      prompts << message;
      confirmations.push_back({message, informative, accept, cancelIsDefault});
      if (whileAsked) std::exchange(whileAsked, nullptr)();
      return true;
    };
    return services;
  }

  // A library of the test host's kind: no hub, no folder monitor.
  AppModel& openLibrary() {
    model_ = std::make_unique<AppModel>(shell::launchLibrary({clock_, {.watchSystem = false}, {}}), services());
    return *model_;
  }

  // The launch failed: no environment.
  AppModel& openNone() {
    model_ = std::make_unique<AppModel>(shell::LaunchResult(shell::LaunchProblem::inUse()), services());
    return *model_;
  }

  // An empty prototype library: sample panes, simulated backups and restores.
  AppModel& openPrototype() {
    prototype_ = std::make_unique<QTemporaryDir>();
    auto environment = std::make_shared<AppEnvironment>(AppEnvironment::Mode::prototype,
                                                        library::LibraryLocation{prototype_->filePath("library")}, nullptr,
                                                        clock_, AppEnvironment::Options{.watchSystem = false});
    model_ = std::make_unique<AppModel>(shell::LaunchResult(environment), services());
    return *model_;
  }

  SettingsContext context() {
    SettingsContext c;
    c.model = model_.get();
    c.openWindow = [this](const QString& scene) { opened << scene; };
    c.showLibrary = [this] { opened << QStringLiteral("library"); };
    c.firmwareFolder = firmware_.filePath("none").toStdString();
    return c;
  }

  // A book whose original is really stored; answers its SHA-256.
  QString storeBook(const QString& id, const QString& title, const QByteArray& bytes) {
    const std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const auto& environment = *model_->environment();
    const QString sha = QString::fromStdString(environment.objects().put(span, library::ObjectStore::Kind::originals));
    database().writer->write([&](DatabaseConnection& c) {
      using namespace library::testrows;
      c.insert(OriginalRecord{sha, bytes.size(), id + ".md", "markdown", clock_->now(), {}, {}, {}});
      c.insert(book(id, title, sha, at(2)));
      c.insert(source(sha, id, at(2)));
    });
    return sha;
  }

  QString originalFile(const QString& sha) const {
    return QString::fromStdString(
        model_->environment()->objects().url(library::ObjectStore::Kind::originals, sha.toStdString()).string());
  }

  // A real backup of the open library into `destination`.
  backup::FolderBackup::Made backUpInto(const QString& destination,
                                        backup::FolderBackup::Scope scope = backup::FolderBackup::Scope::complete) {
    const auto& environment = *model_->environment();
    backup::FolderBackup writer(environment.database(), environment.objects(), *clock_);
    return writer.make(scope, destination);
  }

  static std::optional<QString> next(std::deque<QString>& answers) {
    if (answers.empty()) return std::nullopt;
    QString answer = answers.front();
    answers.pop_front();
    if (answer.isEmpty()) return std::nullopt;  // an empty answer cancels
    return answer;
  }

  std::deque<QString> destinations;  // chooseDestination's answers
  std::deque<QString> directories;   // chooseDirectory's and chooseFolder's answers
  QStringList prompts;
  struct Confirmation {
    QString message, informative, accept;
    bool cancelIsDefault = false;
  };
  std::vector<Confirmation> confirmations;  // confirmAction's questions, in order
  std::function<void()> whileAsked;  // what happens while the next confirmation is on screen
  QStringList revealed;
  QStringList opened;
  QTemporaryDir firmware_;
  std::unique_ptr<QTemporaryDir> prototype_;
};

// The Backups pane over the open library: made and shown at first use, gone before the model.
class BackupsPaneLibrary : public SettingsLibrary {
 protected:
  void TearDown() override {
    pane_.reset();
    SettingsLibrary::TearDown();
  }
  LibraryBackupsPane& pane() {
    if (!pane_) {
      pane_ = std::make_unique<LibraryBackupsPane>(context());
      pane_->show();
    }
    return *pane_;
  }
  void reopen() {
    pane_.reset();
    pane();
  }
  // What the pane's status line, the first row's cell `c` and the sidebar's first line say.
  QString status() { return pane().statusLine()->text(); }
  ProtectionCell cell(int c) { return pane().table()->grid()->rows()[0].cells[std::size_t(c)]; }
  QString sidebar() { return window::statusLines(*model_).at(0).title; }
  std::unique_ptr<LibraryBackupsPane> pane_;
};

}  // namespace vesk::settings::test
