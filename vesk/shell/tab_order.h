#pragma once

#include <Qt>

#include <vector>

class QWidget;

namespace vesk::shell {

// The widgets under `root` that take the focus by `reason` (Qt::TabFocus: the Tab stops;
// Qt::NoFocus: any way at all), in the order a person reads them: through each widget's layout,
// a splitter's panes and a tab widget's bar before its page, rather than in the order the
// widgets happened to be made. Hidden and disabled widgets and other windows are left out.
std::vector<QWidget*> focusOrder(QWidget* root, Qt::FocusPolicy reason = Qt::TabFocus);

// Moves the focus to the next (or previous) Tab stop under `root` after the one holding it,
// wrapping round; false when `root` has none. Views rebuilt after the window was made keep their
// place in this order, which Qt's own chain (by creation) doesn't.
bool moveFocusAlong(QWidget* root, bool forward);

}  // namespace vesk::shell
