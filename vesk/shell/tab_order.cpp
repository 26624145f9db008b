#include "vesk/shell/tab_order.h"

#include <QApplication>
#include <QLayout>
#include <QScrollArea>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>

#include <algorithm>

namespace vesk::shell {
namespace {

bool takesFocus(const QWidget* widget, Qt::FocusPolicy reason) {
  const bool takes = reason == Qt::NoFocus ? widget->focusPolicy() != Qt::NoFocus : (widget->focusPolicy() & reason) == reason;
  return takes && widget->isEnabled() && widget->isVisible() &&
         !widget->focusProxy();
}

template <class Visit>
void visitLayout(const QLayout* layout, Visit& visit) {
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (QWidget* widget = item->widget()) visit(widget);
    else if (const QLayout* inner = item->layout()) visitLayout(inner, visit);
  }
}

// Every widget under `widget` in reading order, hidden ones too: a focused widget that was just
// hidden still has a place to go on from.
void collect(QWidget* widget, std::vector<QWidget*>& out) {
  out.push_back(widget);
  std::vector<QWidget*> seen;
  auto visit = [&](QWidget* child) {
    if (!child || child->isWindow()) return;
    if (std::find(seen.begin(), seen.end(), child) != seen.end()) return;
    seen.push_back(child);
    collect(child, out);
  };
  if (auto* splitter = qobject_cast<QSplitter*>(widget))
    for (int i = 0; i < splitter->count(); ++i) visit(splitter->widget(i));
  if (auto* tabs = qobject_cast<QTabWidget*>(widget)) visit(tabs->tabBar());
  if (const QLayout* layout = widget->layout()) visitLayout(layout, visit);
  // Children no layout places (scroll areas' viewports, hand-placed rows) in their own order.
  for (QObject* object : widget->children())
    if (object->isWidgetType()) visit(static_cast<QWidget*>(object));
}

std::vector<QWidget*> everyWidget(QWidget* root) {
  std::vector<QWidget*> out;
  if (root) collect(root, out);
  return out;
}

}  // namespace

std::vector<QWidget*> focusOrder(QWidget* root, Qt::FocusPolicy reason) {
  std::vector<QWidget*> out = everyWidget(root);
  std::erase_if(out, [reason](const QWidget* widget) { return !takesFocus(widget, reason); });
  return out;
}

bool moveFocusAlong(QWidget* root, bool forward) {
  const std::vector<QWidget*> all = everyWidget(root);
  const auto isStop = [](const QWidget* widget) { return takesFocus(widget, Qt::TabFocus); };
  if (std::none_of(all.begin(), all.end(), isStop)) return false;
  // Where the focus is: the focused widget, else the nearest widget around it that is listed.
  std::ptrdiff_t at = -1;
  for (QWidget* w = QApplication::focusWidget(); w && at < 0; w = w->parentWidget()) {
    if (const auto found = std::find(all.begin(), all.end(), w); found != all.end()) at = found - all.begin();
    if (w == root) break;
  }
  const auto count = static_cast<std::ptrdiff_t>(all.size());
  if (at < 0) at = forward ? count - 1 : 0;
  for (std::ptrdiff_t step = 1; step <= count; ++step) {
    QWidget* next = all[static_cast<std::size_t>(((forward ? at + step : at - step) % count + count) % count)];
    if (!isStop(next)) continue;
    next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // A stop scrolled out of sight is brought into it, as the scroll area does for its own Tab.
    for (QWidget* w = next->parentWidget(); w && w != root; w = w->parentWidget())
      if (auto* scroll = qobject_cast<QScrollArea*>(w); scroll && scroll->widget() && scroll->widget()->isAncestorOf(next))
        scroll->ensureWidgetVisible(next);
    return true;
  }
  return false;
}

}  // namespace vesk::shell
