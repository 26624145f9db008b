#include "vesk/window/view_screenshots.h"

#include "vesk/window/appearance.h"

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>

namespace vesk::window {

void writeScreenshots(QWidget& widget, const QString& name, const std::function<void()>& settle) {
  const QString folder = qEnvironmentVariable("VESK_SCREENSHOTS");
  if (folder.isEmpty()) return;
  QDir().mkpath(folder);
  Appearance& appearance = Appearance::current();
  const AppearanceState before = appearance.state();
  for (const auto& [kind, suffix] : {std::pair{AppearanceKind::light, "light"}, std::pair{AppearanceKind::dark, "dark"}}) {
    appearance.set({kind, before.reduceMotion});
    QCoreApplication::processEvents();
    if (settle) settle();
    // A view rebuilt from a change drops its old widgets later: they must not show in the picture.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    widget.grab().save(QDir(folder).filePath(name + QLatin1Char('-') + QLatin1String(suffix) + QStringLiteral(".png")));
  }
  appearance.set(before);
}

}  // namespace vesk::window
