#pragma once

#include "vesk/database/app_database.h"
#include "vesk/database/database_observation.h"
#include "vesk/import/monitoring_snapshot.h"

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>
#include <QUrl>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace vesk::import {

class FolderMonitor;

// The person's monitoring operations of one open library, as the application model offers them
// to the monitored folders pane and the book inspector: the observed snapshot of the monitoring
// tables, revealing a file or folder in Files, ignoring a file, and choosing, adding, pausing,
// resuming, rescanning and removing folders. The folder monitor does the work; this says what
// happens around each call.
//
// Lives on the main thread; the monitor's work runs on the monitor's thread.
class MonitoringOperations : public QObject {
  Q_OBJECT

 public:
  // What the window supplies.
  struct Hooks {
    // The folder the person chose in a dialog of folders only, with `chooserPrompt` and
    // `chooserMessage`; none when cancelled.
    std::function<std::optional<std::filesystem::path>()> chooseFolder;
    // An alert with this message and informative text, and the buttons `confirmButton` and
    // "Cancel"; true for the first.
    std::function<bool(const QString& message, const QString& informative)> confirm;
    // Shows the sentence as the problem alert and announces it.
    std::function<void(const QString&)> problem;
    // Opens the enclosing folder in Files with the item selected.
    std::function<void(const QUrl&)> reveal = &MonitoringOperations::revealInFiles;
  };

  // `libraryMode` is false in the prototype, where nothing is added.
  MonitoringOperations(AppDatabase database, std::shared_ptr<FolderMonitor> monitor, bool libraryMode, Hooks hooks,
                       QObject* parent = nullptr);
  ~MonitoringOperations() override;

  const MonitoringSnapshot& monitoring() const { return monitoring_; }
  // Setting an equal snapshot notifies nobody.
  void setMonitoring(MonitoringSnapshot snapshot);

  // Starts, or restarts, reading the snapshot after every committed change of the catalog.
  void observeMonitoring();

  // Both take a book id; a book without a monitored file is left alone.
  void revealMonitoredFile(const QString& book);
  void ignoreMonitoredFile(const QString& book);
  void revealMonitoredFolder(const QString& folder);

  // Asks for a folder, tells how many book files it holds, and adds it when confirmed.
  void chooseMonitoredFolder();
  QCoro::Task<> addMonitoredFolder(std::filesystem::path folder);
  // Errors of these are dropped: the next snapshot shows whatever did change.
  QCoro::Task<> setMonitoredFolder(QString folder, bool enabled);
  QCoro::Task<> rescanMonitoredFolder(QString folder);
  QCoro::Task<> removeMonitoredFolder(QString folder);

  static QString chooserPrompt() { return QStringLiteral("Choose"); }
  static QString chooserMessage() {
    return QStringLiteral("Choose a folder whose EPUB, HTML and Markdown files vesk should follow.");
  }
  static QString confirmButton() { return QStringLiteral("Monitor Folder"); }
  // "Monitor “Books”?" and its informative text for a folder holding `count` book files.
  static QString confirmationMessage(const std::filesystem::path& folder);
  static QString confirmationText(std::size_t count);

  // org.freedesktop.FileManager1.ShowItems, or the enclosing folder opened when no file
  // manager offers it.
  static void revealInFiles(const QUrl& url);

 signals:
  void monitoringChanged();

 private:
  AppDatabase database_;
  std::shared_ptr<FolderMonitor> monitor_;
  bool libraryMode_;
  Hooks hooks_;
  MonitoringSnapshot loaded_;     // as the catalog has it
  MonitoringSnapshot monitoring_;  // with the problems the catalog couldn't take
  QHash<QString, QString> unrecorded_;
  std::optional<DatabaseObservation> observation_;
};

}  // namespace vesk::import
