#pragma once

#include "vesk/library/activity.h"
#include "vesk/library/book.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace vesk::window {

using library::ImportItem;
using BookLookup = std::function<std::optional<library::Book>(const QString& id)>;

// The import column's rows, as the first-run view shows them.
bool importRowSettled(const ImportItem& item);
bool importFinished(const std::vector<ImportItem>& items, bool importing);
// Every file was refused or unreadable: no original was stored, none was already here.
bool importAddedNothing(const std::vector<ImportItem>& items);
// Not a book, unreadable, or no room on the disk: nothing of the file was kept.
bool importRefused(const ImportItem& item);
bool importNeedsAttention(const ImportItem& item, const BookLookup& book);
QString importRowTitle(const ImportItem& item, const BookLookup& book);
QString importStatusText(const ImportItem& item, const BookLookup& book);
// "Added 2 · Needs attention 1 · Couldn’t be read 1. Originals are stored on this computer."
QString importSummaryText(const std::vector<ImportItem>& items, const BookLookup& book);
std::vector<ImportItem> readyImportItems(const std::vector<ImportItem>& items, const BookLookup& book);
// "Adding 3 Books…", "Adding Books…" while the files are still being found, or "Your Library
// Has Begun" once finished ("No Books Were Added" when every file was refused).
QString importPanelTitle(const std::vector<ImportItem>& items, bool finished);
// Beside the title while work remains: "12 of 68 done".
QString importProgressText(qsizetype settled, qsizetype total);

struct ImportStep {
  enum class Kind { preview, install, backup };
  Kind kind;
  int number;
  QString title;
  QString detail;
};
// Preview comes first only when a ready row exists, and choosing a backup folder is offered only
// while none is chosen; the numbers follow what is shown.
std::vector<ImportStep> importNextSteps(const std::vector<ImportItem>& items, const BookLookup& book,
                                        bool backupFolderChosen);

// Where the library lives, with the real folder shown home-relative.
QString libraryReassurance(const QString& dataFolder);

// "No books yet", "1 book", "12 books".
QString bookCountText(qsizetype count);

// The file chooser's filter: every extension the import reads.
QString importNameFilter();

// The five spines of the drop zone's drawing, left to right, and the whole drawing's size.
struct Spine {
  double width;
  double height;
  std::uint32_t color;
};
const std::vector<Spine>& firstRunSpines();
constexpr double kSpineGap = 3;

}  // namespace vesk::window
