#pragma once

#include "vesk/backup/catalog_revisions.h"
#include "vesk/library/display_texts.h"
#include "vesk/shell/app_launch.h"
#include "vesk/window/sidebar.h"

#include <QAbstractButton>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>

#include <optional>
#include <vector>

class QVBoxLayout;

namespace vesk::window {

// What the recovery screen shows for a launch problem, worked out without a window.
struct RecoveryStatusCard {
  QString title;
  QString detail;
  bool good = false;
  bool operator==(const RecoveryStatusCard&) const = default;
};

struct RecoveryOption {
  enum class Action { tryAgain, openNewest, saveOriginals };
  QString title;
  QString detail;
  QString button;
  bool recommended = false;
  bool prominent = false;  // the default button, taken by Return
  Action action = Action::tryAgain;
  bool operator==(const RecoveryOption&) const = default;
};

struct RecoveryLayout {
  QString headline;
  QString explanation;
  std::vector<RecoveryStatusCard> status;  // damaged and unreadable only
  std::vector<RecoveryOption> options;
  // "Earlier versions": the text of each row and the revision its Open opens.
  std::vector<std::pair<QString, backup::CatalogRevisions::Revision>> earlier;
  std::optional<QString> technical;
};

// `revisions` newest first; `originals` is how many files the originals folder holds.
RecoveryLayout recoveryLayout(const shell::LaunchProblem& problem,
                              const std::vector<backup::CatalogRevisions::Revision>& revisions, int originals,
                              const QDateTime& now, const library::Calendar& calendar = {});

// How many entries the library's originals folder lists; 0 when it is missing or unreadable.
int originalsCount(const QString& libraryRoot);

// The full-window screen shown instead of the library while its catalog can't be opened: what
// happened, that nothing was lost, and the ways out, each button one model operation. With no
// launch problem (the prototype) it walks through a made-up recovery.
class RecoveryView final : public QScrollArea {
  Q_OBJECT
 public:
  RecoveryView(shell::AppModel& model, WindowActions actions, QWidget* parent = nullptr);

  // The column's texts, in order, for tests.
  QStringList texts() const;
  QAbstractButton* button(const QString& text) const;
  QProgressBar* progress() const { return progress_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void rebuild();
  void buildProblem(QVBoxLayout* column, const shell::LaunchProblem& problem);
  void buildChoices(QVBoxLayout* column);
  void buildWorking(QVBoxLayout* column);
  void buildDone(QVBoxLayout* column);
  QWidget* disclosure(const QString& title, QWidget* content, bool& open, QWidget* parent);
  void updateTitle();

  shell::AppModel& model_;
  WindowActions actions_;
  QPointer<QProgressBar> progress_;
  bool technicalOpen_ = false;
  bool earlierOpen_ = false;
  bool copiesOpen_ = false;
};

}  // namespace vesk::window
