#pragma once

#include "vesk/window/sidebar.h"

#include <QString>
#include <QWidget>

#include <functional>

namespace vesk::window {

// Where the views of other subsystems plug into the Library window: the library, reader and
// saved pages, the two inspectors and the window's other sheets. Until one is registered the
// window shows a calm placeholder in its place.
struct PaneContext {
  shell::AppModel* model = nullptr;
  WindowActions actions;
  QString argument;  // a reader's or a book's id where the pane takes one
};
using PaneFactory = std::function<QWidget*(const PaneContext&)>;

// Names: "library", "reader", "saved", "bookInspector", "readerInspector", "bookInfoSheet",
// "reportSheet", "connectSheet".
void registerPane(const QString& name, PaneFactory make);
QWidget* makePane(const QString& name, const PaneContext& context, QWidget* parent);
bool hasPane(const QString& name);

// The toolbar pieces every page shows, for the placeholders and the pages alike.
QWidget* pageToolbar(const PaneContext& context, const QString& title, QWidget* parent);

// The sentence a refused import gets while another import runs.
extern const QString kStillAddingBooks;

}  // namespace vesk::window
