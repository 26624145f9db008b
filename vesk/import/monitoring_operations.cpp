#include "vesk/import/monitoring_operations.h"

#include "vesk/core/actor_call.h"
#include "vesk/import/folder_monitor.h"

#include <qcoro/qcorofuture.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QPromise>
#include <QStringList>
#include <QThread>

#include <exception>

namespace vesk::import {
namespace fs = std::filesystem;

namespace {

// Starts a task of the main thread and lets it run to its end.
void detach(QCoro::Task<> task) { [[maybe_unused]] auto dropped = std::move(task); }

}  // namespace

MonitoringOperations::MonitoringOperations(AppDatabase database, std::shared_ptr<FolderMonitor> monitor,
                                           bool libraryMode, Hooks hooks, QObject* parent)
    : QObject(parent),
      database_(std::move(database)),
      monitor_(std::move(monitor)),
      libraryMode_(libraryMode),
      hooks_(std::move(hooks)) {
  if (monitor_)
    connect(monitor_.get(), &FolderMonitor::unrecordedProblem, this, [this](const QString& folder, const QString& problem) {
      if (problem.isEmpty()) unrecorded_.remove(folder);
      else unrecorded_.insert(folder, problem);
      setMonitoring(loaded_);
    });
}

MonitoringOperations::~MonitoringOperations() = default;

void MonitoringOperations::setMonitoring(MonitoringSnapshot snapshot) {
  loaded_ = snapshot;
  for (auto& folder : snapshot.folders)
    if (!folder.error && unrecorded_.contains(folder.id)) folder.error = unrecorded_.value(folder.id);
  if (snapshot == monitoring_) return;
  monitoring_ = std::move(snapshot);
  emit monitoringChanged();
}

void MonitoringOperations::observeMonitoring() {
  observation_.reset();
  // The observation delivers on this object's thread and ends with it; a failed read changes
  // nothing shown.
  observation_.emplace(database_.writer->observe<MonitoringSnapshot>(
      this, [](DatabaseConnection& c) { return MonitoringSnapshot::load(c); },
      [this](MonitoringSnapshot snapshot) { setMonitoring(std::move(snapshot)); }, [](const DatabaseError&) {}));
}

void MonitoringOperations::revealMonitoredFile(const QString& book) {
  const auto found = monitoring_.files.find(book);
  if (found == monitoring_.files.end()) return;
  if (QFileInfo::exists(found->second.url.toLocalFile())) {
    if (hooks_.reveal) hooks_.reveal(found->second.url);
    return;
  }
  if (hooks_.problem) hooks_.problem(QStringLiteral("The monitored file isn’t where it was."));
}

void MonitoringOperations::ignoreMonitoredFile(const QString& book) {
  if (!monitor_) return;
  const auto found = monitoring_.files.find(book);
  if (found == monitoring_.files.end()) return;
  detach([](std::shared_ptr<FolderMonitor> monitor, QString file) -> QCoro::Task<> {
    try {
      auto ignoring = callActor(*monitor, [monitor, file] { return monitor->ignore(file); });
      co_await std::move(ignoring);
    } catch (const std::exception&) {
      // The next snapshot shows whatever did change.
    }
  }(monitor_, found->second.id));
}

void MonitoringOperations::revealMonitoredFolder(const QString& folder) {
  for (const MonitoringSnapshot::Folder& f : monitoring_.folders) {
    if (f.id != folder) continue;
    if (hooks_.reveal) hooks_.reveal(QUrl::fromLocalFile(f.path));
    return;
  }
}

QString MonitoringOperations::confirmationMessage(const fs::path& folder) {
  fs::path named = folder;
  if (!named.has_filename()) named = named.parent_path();
  return QStringLiteral("Monitor “") + QString::fromStdString(named.filename().string()) + QStringLiteral("”?");
}

QString MonitoringOperations::confirmationText(std::size_t count) {
  const QString files = count == 1 ? QStringLiteral("1 book file is")
                                   : QString::number(count) + QStringLiteral(" book files are");
  return files + QStringLiteral(
                     " in it now, with its subfolders. New books stay in your library until you turn on On Readers. "
                     "Changes to books already on readers sync when a reader is available.");
}

void MonitoringOperations::chooseMonitoredFolder() {
  if (!monitor_ || !libraryMode_ || !hooks_.chooseFolder) return;
  const std::optional<fs::path> folder = hooks_.chooseFolder();
  if (!folder) return;
  const std::size_t count = FolderMonitor::enumerate(*folder, true).seen.size();
  if (!hooks_.confirm || !hooks_.confirm(confirmationMessage(*folder), confirmationText(count))) return;
  detach(addMonitoredFolder(*folder));
}

QCoro::Task<> MonitoringOperations::addMonitoredFolder(fs::path folder) {
  if (!monitor_) co_return;
  const QPointer<MonitoringOperations> self(this);
  std::optional<QString> problem;
  try {
    auto adding = callActor(*monitor_, [monitor = monitor_, folder] { return monitor->add(folder, true); });
    co_await std::move(adding);
  } catch (const std::exception& e) {
    problem = QString::fromUtf8(e.what());
  }
  if (problem && self && hooks_.problem) hooks_.problem(*problem);
}

QCoro::Task<> MonitoringOperations::setMonitoredFolder(QString folder, bool enabled) {
  if (!monitor_) co_return;
  try {
    auto setting = callActor(*monitor_, [monitor = monitor_, folder, enabled] {
      return monitor->setEnabled(folder, enabled);
    });
    co_await std::move(setting);
  } catch (const std::exception&) {
  }
}

QCoro::Task<> MonitoringOperations::rescanMonitoredFolder(QString folder) {
  if (!monitor_) co_return;
  try {
    auto scanning = callActor(*monitor_, [monitor = monitor_, folder]() -> QCoro::Task<> {
      monitor->startScan(folder, FolderMonitor::Scope::all(true));
      co_return;
    });
    co_await std::move(scanning);
  } catch (const std::exception&) {
  }
}

QCoro::Task<> MonitoringOperations::removeMonitoredFolder(QString folder) {
  if (!monitor_) co_return;
  try {
    auto removing = callActor(*monitor_, [monitor = monitor_, folder] { return monitor->remove(folder); });
    co_await std::move(removing);
  } catch (const std::exception&) {
  }
}

void MonitoringOperations::revealInFiles(const QUrl& url) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  call << QStringList{url.toString(QUrl::FullyEncoded)} << QString();
  // Asked without blocking the window; without a file manager that answers, the enclosing
  // folder is opened instead.
  auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, url] {
    if (watcher->isError()) QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(url.toLocalFile()).absolutePath()));
    watcher->deleteLater();
  });
}

}  // namespace vesk::import
