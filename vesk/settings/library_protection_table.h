#pragma once

#include "vesk/backup/folder_backup.h"
#include "vesk/library/display_texts.h"
#include "vesk/shell/library_check.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

namespace vesk::shell {
class AppModel;
}

namespace vesk::settings {

enum class ProtectionState { ok, warning, neutral };

struct ProtectionCell {
  ProtectionState state = ProtectionState::ok;
  QString text;
  bool operator==(const ProtectionCell&) const = default;
};

struct ProtectionRow {
  QString title;
  QString detail;  // empty: none
  std::vector<ProtectionCell> cells;
  bool operator==(const ProtectionRow&) const = default;
};

// What the table says, as counted from the model.
struct ProtectionFacts {
  qint64 files = 0;          // books outside the Trash whose original isn't known to be gone
  qint64 originalBytes = 0;  // of those originals
  std::optional<QDateTime> oldestCheck;
  qint64 missing = 0;
  qint64 damaged = 0;  // known not to match their fingerprints
  std::vector<QString> damagedTitles;  // the books whose original that is
  std::optional<backup::FolderBackup::Snapshot> latest;
  bool folderGone = false;  // the chosen backup folder can't be found: nothing is known of its backups
  // With no backup folder chosen, the folder of the newest backup made elsewhere (a one-off one).
  std::optional<QString> backedUpElsewhere;
  std::optional<shell::SnapshotCheck> latestDamage;  // what a check found wrong with `latest`
  std::optional<shell::OriginalsHeld> held;  // where the missing and damaged originals are; none until counted
  std::optional<qint64> sinceBackup;  // books whose original `latest` lacks; none until counted
  qint64 changes = 0;
  qint64 flashBackups = 0;
  std::optional<qint64> readerCopyBytes;  // none until the library's folders are measured
  qint64 savedItems = 0;
};

// The figures of the model's library; `latest` is the newest complete backup, if any.
ProtectionFacts protectionFacts(const shell::AppModel& model, const std::optional<backup::FolderBackup::Snapshot>& latest);
// "Backups", or "Latest backup · " and the backup's time.
QString protectionBackupHeader(const std::optional<backup::FolderBackup::Snapshot>& latest,
                               const library::Calendar& calendar);
// The five rows: item, on this computer, in the backup.
std::vector<ProtectionRow> protectionRows(const ProtectionFacts& facts, const QDateTime& now,
                                          const library::Calendar& calendar);

// A grid of a header row, a divider and rows of an item cell and status cells.
class ProtectionGrid final : public QWidget {
  Q_OBJECT
 public:
  ProtectionGrid(const QStringList& headers, const std::vector<ProtectionRow>& rows, QWidget* parent = nullptr);
  const QStringList& headers() const { return headers_; }
  const std::vector<ProtectionRow>& rows() const { return rows_; }

 private:
  QStringList headers_;
  std::vector<ProtectionRow> rows_;
};

// One status cell: its mark, then the wrapping text in its state's colour.
class ProtectionCellView final : public QWidget {
  Q_OBJECT
 public:
  explicit ProtectionCellView(const ProtectionCell& cell, QWidget* parent = nullptr);
  const ProtectionCell& cell() const { return cell_; }

 private:
  ProtectionCell cell_;
};

// "What Is Protected, and Where" for the open library; redrawn on every committed change.
class LibraryProtectionTable final : public QWidget {
  Q_OBJECT
 public:
  LibraryProtectionTable(shell::AppModel& model, QWidget* parent = nullptr);
  void setLatest(const std::optional<backup::FolderBackup::Snapshot>& latest);
  ProtectionGrid* grid() const { return grid_; }
  void refresh();

 private:
  shell::AppModel& model_;
  std::optional<backup::FolderBackup::Snapshot> latest_;
  ProtectionGrid* grid_ = nullptr;
};

}  // namespace vesk::settings
