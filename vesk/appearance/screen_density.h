#pragma once

class QScreen;
class QWidget;

namespace vesk::appearance {

// Screen points per physical inch: the screen's width in points over its width in inches;
// 110 when the screen or its physical width is unknown.
double pointsPerInch(double widthPoints, double physicalWidthMM);
double screenPointsPerInch(const QScreen* screen);
// The screen showing `widget`, else the primary screen.
double screenPointsPerInch(const QWidget* widget);

// Points per device pixel of the screen showing `widget`: one page pixel on one screen pixel.
// 0.5 without a screen.
double pixelScale(const QWidget* widget);

}  // namespace vesk::appearance
