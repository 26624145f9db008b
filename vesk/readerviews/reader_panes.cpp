/*
 * Ties pane names to the widgets that fill them, with one factory registered for each name.
 */
#include "vesk/readerviews/reader_panes.h"

#include "vesk/readerviews/connect_sheet.h"
#include "vesk/readerviews/reader_inspector.h"
#include "vesk/readerviews/reader_view.h"
#include "vesk/window/window_panes.h"

namespace vesk::readerviews {

void registerReaderPanes() {
  window::registerPane(QStringLiteral("reader"),
                       [](const window::PaneContext& context) -> QWidget* { return new ReaderView(context); });
  window::registerPane(QStringLiteral("readerInspector"),
                       [](const window::PaneContext& context) -> QWidget* { return new ReaderInspector(context); });
  // This factory dereferences the model, so the context must carry one; ReaderView takes the whole
  // context and copes with a null model.
  window::registerPane(QStringLiteral("connectSheet"),
                       [](const window::PaneContext& context) -> QWidget* { return new ConnectSheet(*context.model); });
}

}  // namespace vesk::readerviews
