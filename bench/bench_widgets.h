#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include "vesk/window/appearance.h"

namespace vesk::bench {

// The one widget application of a benchmark program, offscreen unless the caller chose a
// platform. Never destroyed: at exit it would outlive Qt's own statics and crash.
inline QApplication& widgetApplication() {
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

// The widget application with our style, fonts and palette, always light so that runs compare.
inline QApplication& styledApplication() {
  static QApplication* app = [] {
    qputenv("VESK_COLOR_SCHEME", "light");
    QApplication* made = &widgetApplication();
    vesk::window::Appearance::current().install(*made);
    return made;
  }();
  return *app;
}

// Draws the widget into an image, as a window's backing store would.
inline void paint(QWidget& widget) {
  QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  widget.render(&painter);
  benchmark::DoNotOptimize(image.constBits());
}

}  // namespace vesk::bench
