#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace vesk::window {

// When $VESK_SCREENSHOTS names a folder, writes `widget` there as "<name>-light.png" and
// "<name>-dark.png", switching the appearance for each and restoring it after. Does nothing
// otherwise. `settle` runs after each switch (to let a view re-read what it shows).
void writeScreenshots(QWidget& widget, const QString& name, const std::function<void()>& settle = {});

}  // namespace vesk::window
