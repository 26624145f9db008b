#pragma once

#include "vesk/library/book.h"
#include "vesk/shell/app_model.h"
#include "vesk/window/sidebar.h"

#include <QPointF>
#include <QSet>
#include <QSize>

class QMenu;
class QPainter;
class QWidget;

namespace vesk::libraryviews {

// The library column's pieces as the inspector uses them: the cover at its detail size and
// the books' menu.
QWidget* inspectorCover(shell::AppModel& model, const library::Book& book, QWidget* parent);
// The room one detail cover takes with its shadows, and where its frame starts in that room.
QSize detailCoverRoom();
QPointF detailCoverOrigin();
void paintDetailCover(QPainter& painter, const QPointF& topLeft, shell::AppModel& model, const library::Book& book);
void fillBookActions(shell::AppModel& model, const window::WindowActions& actions, const QSet<QString>& ids,
                     QMenu* menu);

}  // namespace vesk::libraryviews
