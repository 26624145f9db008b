#pragma once

#include "vesk/readerviews/reader_view_texts.h"
#include "vesk/window/window_panes.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QToolButton;

namespace vesk::readerviews {

// The reader's toolbar: its name and subtitle, undo and redo, activity, Eject or Connect, and
// the inspector button.
class ReaderToolbar final : public QWidget {
  Q_OBJECT
 public:
  ReaderToolbar(const window::PaneContext& context, QWidget* parent = nullptr);
  void set(const QString& title, const QString& subtitle, const ToolbarButton& button, const QString& readerID);

  QLabel* title() const { return title_; }
  QLabel* subtitle() const { return subtitle_; }
  QToolButton* button() const { return button_; }
  // Absent without a model.
  QToolButton* inspectorToggle() const { return inspector_; }

 private:
  QPointer<shell::AppModel> model_;
  QString readerID_;
  ToolbarButton state_;
  QLabel* title_;
  QLabel* subtitle_;
  QToolButton* button_;
  QToolButton* inspector_ = nullptr;
};

}  // namespace vesk::readerviews
