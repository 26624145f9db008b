/*
 * Hands the window's pane registry three factories, each under a fixed name, that build a widget
 * from the PaneContext given to them.
 */
#include "vesk/libraryviews/inspector_panes.h"

#include "vesk/libraryviews/book_information_sheet.h"
#include "vesk/libraryviews/book_inspector.h"
#include "vesk/libraryviews/preparation_report_sheet.h"
#include "vesk/window/window_panes.h"


namespace vesk::libraryviews {


void registerInspectorPanes() {
  // The context's model is dereferenced in each of the factories, so it must not be null.
  window::registerPane(QStringLiteral("bookInspector"), [](const window::PaneContext& context) -> QWidget* {
    return new BookInspector(*context.model, context.actions);
  });
  window::registerPane(QStringLiteral("bookInfoSheet"), [](const window::PaneContext& context) -> QWidget* {
    // The argument is the id of the book to show.
    return new BookInformationSheet(*context.model, context.actions.undo, context.argument);
  });
  window::registerPane(QStringLiteral("reportSheet"), [](const window::PaneContext& context) -> QWidget* {
    return new PreparationReportSheet(*context.model, context.argument);
  });
}

}  // namespace vesk::libraryviews
