#pragma once

#include "vesk/library/enumerations.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace vesk::library {

// One line of earlier activity.
struct ActivityEntry {
  QUuid id;
  CopyStatus status = CopyStatus::on;
  QString title;
  QString detail;
  std::optional<double> progress;  // while the work is still going
  bool operator==(const ActivityEntry&) const = default;
};

// One running or queued job.
struct ActivityJob {
  QString id;
  QString title;
  QString bookTitle;
  std::optional<QString> readerID;
  double progress = 0;
  bool running = false;
  bool waitingForSpace = false;  // its copy can't be stored until the library's disk has room
  bool waitingForCatalog = false;  // another program holds the catalog, which the job must write
  bool operator==(const ActivityJob&) const = default;

  // A piece of the styled title: the book's own title is set in italic serif.
  struct Run {
    QString text;
    bool bookTitle = false;
    bool operator==(const Run&) const = default;
  };
  // The title with the first “book title” (curly quotes) shown as the book title without its quotes.
  std::vector<Run> titleText() const;
};

// One file of an import.
struct ImportItem {
  // The last three are refused files: nothing of them was kept.
  enum class State { reading, preparing, prepared, alreadyHere, originalBack, unsupported, unreadable, noSpace };

  QString file;  // identity within one import
  std::optional<QString> book;
  State state = State::reading;
  std::optional<QString> title;
  std::optional<QString> note;
  bool attention = false;
  bool operator==(const ImportItem&) const = default;
};

}  // namespace vesk::library
