/*
 * Keeps a table of pane factories by name and builds panes from it, with a placeholder for a name
 * that has none. makePane() looks the name up at each call, so a factory must be registered before
 * its pane is built; a placeholder already made is not replaced. pageToolbar() builds the row of
 * heading, undo buttons and activity button, which the placeholders use too.
 */
#include "vesk/window/window_panes.h"

#include "vesk/window/activity_list.h"
#include "vesk/window/appearance.h"
#include "vesk/window/callout.h"
#include "vesk/window/fonts.h"
#include "vesk/window/undo_redo_buttons.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QVBoxLayout>

namespace vesk::window {

const QString kStillAddingBooks =
    QStringLiteral("These weren\u2019t added: vesk is still adding books. Add them again when it\u2019s done.");

namespace {

// A function-local static is built on first use, so registering works even during the static
// initialisation of another source file.
QHash<QString, PaneFactory>& panes() {
  static QHash<QString, PaneFactory> table;
  return table;
}

QString placeholderTitle(const QString& name) {
  static const QHash<QString, QString> titles{
      {QStringLiteral("library"), QStringLiteral("Library")},
      {QStringLiteral("reader"), QStringLiteral("Reader")},
      {QStringLiteral("saved"), QStringLiteral("Saved")},
      {QStringLiteral("bookInspector"), QStringLiteral("Book")},
      {QStringLiteral("readerInspector"), QStringLiteral("Reader")},
  };
  // A name outside the table serves as its own title.
  return titles.value(name, name);
}

}  // namespace

// Registering a name again replaces its factory.
void registerPane(const QString& name, PaneFactory make) { panes().insert(name, std::move(make)); }

bool hasPane(const QString& name) { return panes().contains(name); }

QWidget* makePane(const QString& name, const PaneContext& context, QWidget* parent) {
  if (const auto it = panes().constFind(name); it != panes().constEnd()) {
    QWidget* pane = (*it)(context);
    // The factory is not told the parent, so the pane is handed to its owner here.
    pane->setParent(parent);
    return pane;
  }
  // Until the page lands: its toolbar and a quiet line in its place.
  auto* page = new QWidget(parent);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  const bool inspector = name.endsWith(QLatin1String("Inspector"));
  // Built for an inspector too, but there only to measure its height before it is deleted.
  QWidget* bar = pageToolbar(context, placeholderTitle(name), page);
  if (inspector) {
    // No toolbar of its own, but the same space above, so its line sits level with the page's.
    layout->addSpacing(bar->sizeHint().height());
    delete bar;
  } else {
    layout->addWidget(bar);
  }
  // Stretches of 1 above and 2 below put the note about a third of the way down: 300 spare pixels
  // split into 100 and 200.
  layout->addStretch(1);
  auto* note = new QLabel(placeholderTitle(name), page);
  note->setAlignment(Qt::AlignCenter);
  note->setFont(serifFont(22));
  QPalette pal = note->palette();
  pal.setColor(QPalette::WindowText, secondaryColor());
  note->setPalette(pal);
  layout->addWidget(note);
  layout->addStretch(2);
  return page;
}

QWidget* pageToolbar(const PaneContext& context, const QString& title, QWidget* parent) {
  auto* bar = new QWidget(parent);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(12, 6, 8, 6);
  auto* heading = new QLabel(title, bar);
  heading->setTextFormat(Qt::PlainText);
  heading->setFont(textFont(TextStyle::headline));
  row->addWidget(heading);
  row->addStretch(1);
  row->addWidget(new UndoRedoButtons(context.actions.undo, bar));
  if (context.model) row->addWidget(new ActivityToolbarButton(*context.model, bar));
  return bar;
}

}  // namespace vesk::window
