#pragma once

#include "vesk/shell/app_model.h"

#include <QWidget>

class QToolButton;

namespace vesk::libraryviews {

// The row of filters over the list: Needs Attention (with its count), On Readers and
// Library Only (never both), and "Clear" while any is on. The model holds the filters.
class FilterBar final : public QWidget {
  Q_OBJECT
 public:
  explicit FilterBar(shell::AppModel& model, QWidget* parent = nullptr);

  QToolButton* attention() const { return attention_; }
  QToolButton* onReaders() const { return onReaders_; }
  QToolButton* libraryOnly() const { return libraryOnly_; }
  QToolButton* clear() const { return clear_; }

  // The two exclusive toggles: turning one on turns the other off.
  static void setOnReaders(shell::AppModel& model, bool on);
  static void setLibraryOnly(shell::AppModel& model, bool on);
  static void clearFilters(shell::AppModel& model);

 private:
  void refresh();
  void refreshCount();

  shell::AppModel& model_;
  QToolButton* attention_;
  QToolButton* onReaders_;
  QToolButton* libraryOnly_;
  QToolButton* clear_;
};

}  // namespace vesk::libraryviews
