#pragma once

class QAccessibleInterface;
class QObject;
class QString;

namespace vesk::libraryviews {

// The cover grid draws its cells itself: assistive technology reads them through this, one
// list item per book with its title and copy states, selected as the model says, pressed to
// select it.
QAccessibleInterface* coverGridAccessible(const QString& key, QObject* object);

}  // namespace vesk::libraryviews
