#pragma once

#include "vesk/database/database_connection.h"
#include "vesk/library/display_texts.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <map>
#include <optional>
#include <vector>

namespace vesk::import {

// The read model of folder monitoring, from one consistent read of the monitoring tables: what
// the monitored folders pane and the book inspector show.
struct MonitoringSnapshot {
  struct Folder {
    QString id;
    QString path;
    bool enabled = true;
    bool recursive = true;
    std::optional<QDateTime> lastScan;
    std::optional<QString> error;
    qint64 followed = 0;   // files that follow their book
    qint64 attention = 0;  // files with something to say, whatever their role

    // The folder's status line in the monitored folders pane.
    QString note(const QDateTime& now = QDateTime::currentDateTimeUtc(),
                 const library::Calendar& calendar = library::Calendar::current()) const;
    bool operator==(const Folder&) const = default;
  };

  // The monitored file that stands for one book.
  struct File {
    QString id;
    QString folderID;
    QUrl url;
    bool missing = false;
    std::optional<QString> error;
    bool preparing = false;               // a newer version is being prepared
    std::optional<QDateTime> lastUpdate;  // the latest version published from a monitored folder

    // The file's status line in the book inspector.
    QString note(const QDateTime& now = QDateTime::currentDateTimeUtc(),
                 const library::Calendar& calendar = library::Calendar::current()) const;
    bool operator==(const File&) const = default;
  };

  std::vector<Folder> folders;       // in the order they were added
  std::map<QString, File> files;     // by book id

  // Inside the caller's read transaction.
  static MonitoringSnapshot load(DatabaseConnection& connection);

  bool operator==(const MonitoringSnapshot&) const = default;
};

}  // namespace vesk::import
