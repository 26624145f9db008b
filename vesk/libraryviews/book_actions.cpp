#include "vesk/libraryviews/book_actions.h"

#include <QKeyEvent>
#include <QMenu>

namespace vesk::libraryviews {

using Kind = BookAction::Kind;

namespace {

BookAction item(Kind kind, QString text) { return {kind, std::move(text), {}, {}}; }
BookAction divider() { return {}; }

void fill(QMenu* menu, shell::AppModel& model, const window::WindowActions& actions,
          const std::vector<BookAction>& items, const QSet<QString>& ids) {
  for (const BookAction& entry : items) {
    if (entry.kind == Kind::divider) {
      menu->addSeparator();
    } else if (entry.kind == Kind::addToCollection) {
      fill(menu->addMenu(menuText(entry.text)), model, actions, entry.children, ids);
    } else {
      QObject::connect(menu->addAction(menuText(entry.text)), &QAction::triggered, menu,
                       [&model, actions, entry, ids] { runBookAction(model, actions, entry, ids); });
    }
  }
}

}  // namespace

QString menuText(const QString& text) {
  QString out = text;
  return out.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

std::vector<BookAction> bookActions(const shell::AppModel& model, const QSet<QString>& ids) {
  if (model.sidebar() && model.sidebar()->kind == library::SidebarItem::Case::trash)
    return {item(Kind::putBack, QStringLiteral("Put Back"))};
  if (ids.isEmpty()) return {};

  bool someOff = false, someOn = false;
  for (const auto& book : model.books()) {
    if (!ids.contains(book.id)) continue;
    (book.onReaders ? someOn : someOff) = true;
  }
  const bool one = ids.size() == 1;
  std::vector<BookAction> out;
  if (one) {
    out.push_back(item(Kind::getInfo, QStringLiteral("Get Info")));
    out.push_back(item(Kind::editInformation, QStringLiteral("Edit Book Information\u2026")));
    out.push_back(item(Kind::previewAppearance, QStringLiteral("Preview Reading Appearance\u2026")));
    out.push_back(divider());
  }
  if (someOff) out.push_back(item(Kind::putOnReaders, QStringLiteral("Put on Readers")));
  if (someOn) out.push_back(item(Kind::takeOffReaders, QStringLiteral("Take Off Readers")));
  BookAction collections = item(Kind::addToCollection, QStringLiteral("Add to Collection"));
  for (const QString& name : model.collections()) collections.children.push_back({Kind::collection, name, name, {}});
  collections.children.push_back(divider());
  collections.children.push_back(item(Kind::newCollection, QStringLiteral("New Collection\u2026")));
  out.push_back(std::move(collections));
  out.push_back(divider());
  if (one) out.push_back(item(Kind::showOriginal, QStringLiteral("Show Original in Files")));
  out.push_back(item(Kind::exportOriginals,
                     one ? QStringLiteral("Export Original\u2026") : QStringLiteral("Export Originals\u2026")));
  out.push_back(divider());
  out.push_back(item(Kind::moveToTrash, one ? QStringLiteral("Move to Trash")
                                            : QStringLiteral("Move %1 Books to Trash").arg(ids.size())));
  return out;
}

void runBookAction(shell::AppModel& model, const window::WindowActions& actions, const BookAction& action,
                   const QSet<QString>& ids) {
  const QString first = ids.isEmpty() ? QString() : *ids.begin();
  switch (action.kind) {
    case Kind::getInfo:
      model.setSelection(ids);
      model.setShowInspector(true);
      model.setInspectorTab(library::InspectorTab::overview);
      break;
    case Kind::editInformation: model.setBookInfoSheet(first); break;
    case Kind::previewAppearance:
      model.setAppearanceBookID(first);
      if (actions.openWindow) actions.openWindow(QStringLiteral("appearance"));
      break;
    case Kind::putOnReaders: model.setOnReaders(ids, true, actions.undo); break;
    case Kind::takeOffReaders: model.setOnReaders(ids, false, actions.undo); break;
    case Kind::collection: model.addToCollection(ids, action.collection); break;
    case Kind::newCollection: model.setNewCollectionSheet(true); break;
    case Kind::showOriginal: model.showOriginalInFiles(first); break;
    case Kind::exportOriginals: model.exportOriginals(ids); break;
    case Kind::moveToTrash: model.moveToTrash(ids, actions.undo); break;
    case Kind::putBack: model.putBack(ids, actions.undo); break;
    case Kind::addToCollection:
    case Kind::divider: break;
  }
}

void addBookActions(QMenu* menu, shell::AppModel& model, const window::WindowActions& actions,
                    const QSet<QString>& ids) {
  fill(menu, model, actions, bookActions(model, ids), ids);
}

QMenu* bookActionsMenu(shell::AppModel& model, const window::WindowActions& actions, const QSet<QString>& ids,
                       QWidget* parent) {
  auto* menu = new QMenu(parent);
  addBookActions(menu, model, actions, ids);
  return menu;
}

bool isTrashKey(const QKeyEvent& event) {
  return event.key() == Qt::Key_Delete && (event.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

}  // namespace vesk::libraryviews
