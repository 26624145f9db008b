#pragma once

#include "vesk/window/palette.h"

#include <QDBusMessage>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

class QApplication;

namespace vesk::window {

// What the desktop asks of the views: light or dark, more contrast, less motion.
struct AppearanceState {
  AppearanceKind kind = AppearanceKind::light;
  bool reduceMotion = false;
  bool operator==(const AppearanceState&) const = default;
};

// VESK_COLOR_SCHEME's value: "light" or "dark" force one; anything else forces nothing.
std::optional<AppearanceKind> colorSchemeOverride(const QString& value);

// The settings portal's "color-scheme" (0 no preference, 1 dark, 2 light) and "contrast"
// (1 high); without a preference the current palette's lightness decides.
AppearanceKind kindFromDesktop(unsigned colorScheme, unsigned contrast, bool paletteIsDark);

// The application's one appearance. Views paint with paletteColor(), which reads it, and
// repaint on `changed` (standard widgets through the application palette).
class Appearance final : public QObject {
  Q_OBJECT
 public:
  static Appearance& current();

  AppearanceState state() const { return state_; }
  AppearanceKind kind() const { return state_.kind; }
  bool dark() const { return isDark(state_.kind); }
  bool increasedContrast() const { return isHighContrast(state_.kind); }
  bool reduceMotion() const { return state_.reduceMotion; }

  // Stores the state; a different one gives the application our palette and emits `changed`.
  void set(AppearanceState state);

  // Fusion, our fonts and palette; then VESK_COLOR_SCHEME, else the desktop portal, which
  // is followed on its SettingChanged signal.
  void install(QApplication& app);

 signals:
  void changed();

 private slots:
  void settingChanged(const QDBusMessage& message);

 private:
  Appearance() = default;
  void apply();
  void readPortal();
  void portalValue(const QString& key, unsigned value);

  AppearanceState state_;
  bool installed_ = false;
  bool subscribed_ = false;
  QSet<QString> changedSinceRead_;
  bool forced_ = false;
  unsigned portalScheme_ = 0;
  unsigned portalContrast_ = 0;
  bool initialPaletteDark_ = false;
};

}  // namespace vesk::window
