#pragma once

#include "vesk/readerviews/page_state.h"
#include "vesk/window/window_panes.h"

#include <QPointer>
#include <QWidget>

class QStackedLayout;

namespace vesk::readerviews {

class AwayReaderView;
class ConnectedReaderView;
class ReaderToolbar;

// One reader's page in the detail column: the connected page or the away page, or "No Such
// Reader"; it re-reads the model on every change it shows.
class ReaderView final : public QWidget {
  Q_OBJECT
 public:
  enum class Page { none, connected, away };
  ReaderView(const window::PaneContext& context, QWidget* parent = nullptr);

  Page page() const { return page_; }
  ReaderToolbar* toolbar() const { return toolbar_; }
  ConnectedReaderView* connectedPage() const;
  AwayReaderView* awayPage() const;
  // Reads the model again (the model's signals call it).
  void refresh();

 private:
  QPointer<shell::AppModel> model_;
  QString readerID_;
  Page page_ = Page::none;
  ReaderToolbar* toolbar_;
  QWidget* current_ = nullptr;
  QStackedLayout* stack_;
};

}  // namespace vesk::readerviews
