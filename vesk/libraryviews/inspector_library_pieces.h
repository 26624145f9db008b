#pragma once

#include "vesk/library/book.h"
#include "vesk/shell/app_model.h"
#include "vesk/window/sidebar.h"

#include <QSet>

class QMenu;

namespace vesk::libraryviews {

// The books' menu for these ids at the top of `menu`, which keeps what it adds until it is
// filled again.
void fillBookActions(shell::AppModel& model, const window::WindowActions& actions, const QSet<QString>& ids,
                     QMenu* menu);

}  // namespace vesk::libraryviews
