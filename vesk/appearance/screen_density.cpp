#include "vesk/appearance/screen_density.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace vesk::appearance {

namespace {

constexpr double unknownDensity = 110;

const QScreen* screenOf(const QWidget* widget) {
  const QScreen* screen = widget ? widget->screen() : nullptr;
  return screen ? screen : QGuiApplication::primaryScreen();
}

}  // namespace

double pointsPerInch(double widthPoints, double physicalWidthMM) {
  if (!(physicalWidthMM > 0) || !(widthPoints > 0)) return unknownDensity;
  const double density = widthPoints / (physicalWidthMM / 25.4);
  return std::isfinite(density) ? density : unknownDensity;
}

double screenPointsPerInch(const QScreen* screen) {
  if (!screen) return unknownDensity;
  // Geometry is in device-independent points already, so the pixel ratio stays out of it.
  return pointsPerInch(screen->geometry().width(), screen->physicalSize().width());
}

double screenPointsPerInch(const QWidget* widget) { return screenPointsPerInch(screenOf(widget)); }

double pixelScale(const QWidget* widget) {
  const QScreen* screen = screenOf(widget);
  if (!screen || !(screen->devicePixelRatio() > 0)) return 0.5;
  return 1.0 / screen->devicePixelRatio();
}

}  // namespace vesk::appearance
