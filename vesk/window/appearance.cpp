#include "vesk/window/appearance.h"

#include "vesk/window/focus_ring.h"
#include "vesk/window/fonts.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

namespace vesk::window {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");

// Read answers a variant holding the variant; SettingChanged carries it once.
unsigned unwrapUnsigned(QVariant value) {
  while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
    value = value.value<QDBusVariant>().variant();
  bool ok = false;
  const unsigned result = value.toUInt(&ok);
  return ok ? result : 0;
}

bool lightnessIsDark(const QPalette& palette) {
  return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

// Fusion marks states by making colours darker, which all but vanishes on a dark window: there
// check boxes and radio buttons are outlined again in a mid tone, and a button that is on is lit,
// as clear as on a light window.
class DarkReadableStyle final : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;

  // Fusion shows a button's keyboard focus on its panel, which a flat button doesn't draw: a
  // flat one ("Add More Books", "Back to Library") wears the ring inside its edge instead.
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    QProxyStyle::drawControl(element, option, painter, widget);
    if (element != CE_PushButtonBevel || !option->state.testFlag(State_HasFocus) ||
        !option->state.testFlag(State_KeyboardFocusChange))
      return;
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (!button || !button->features.testFlag(QStyleOptionButton::Flat)) return;
    paintFocusRing(*painter, QRectF(option->rect).adjusted(1.25, 1.25, -1.25, -1.25), 4, option->palette);
  }

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    if (element == PE_PanelButtonCommand && option->state.testFlag(State_On) && lightnessIsDark(option->palette)) {
      QColor light = option->palette.color(QPalette::WindowText);
      light.setAlphaF(0.16F);
      painter->save();
      painter->setRenderHint(QPainter::Antialiasing, true);
      painter->setPen(Qt::NoPen);
      painter->setBrush(light);
      painter->drawRoundedRect(QRectF(option->rect).adjusted(1, 1, -1, -1), 2, 2);
      painter->restore();
      return;
    }
    // Fusion outlines a default button as it outlines a focused one, so a default button looked
    // the same with the keyboard's focus as without: it then wears the ring inside its edge too.
    if (element == PE_PanelButtonCommand && option->state.testFlag(State_HasFocus) &&
        option->state.testFlag(State_KeyboardFocusChange)) {
      const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
      if (button && button->features.testFlag(QStyleOptionButton::DefaultButton))
        paintFocusRing(*painter, QRectF(option->rect).adjusted(3.25, 3.25, -3.25, -3.25), 2, option->palette);
      return;
    }
    const bool radio = element == PE_IndicatorRadioButton;
    if ((element != PE_IndicatorCheckBox && !radio) || !lightnessIsDark(option->palette)) return;
    if (option->state.testFlag(State_HasFocus) && option->state.testFlag(State_KeyboardFocusChange)) return;
    QColor outline = option->palette.color(QPalette::Dark);
    outline.setAlphaF(0.55F);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(outline, 1));
    const QRect r = option->rect;
    if (radio) {
      // Fusion's own circle, drawn over.
      const qreal radius = (r.width() + (r.width() + 1) % 2) / 2.0 - 1;
      painter->drawEllipse(QPointF(r.center()) + QPointF(1, 1), radius, radius);
    } else {
      painter->translate(0.5, 0.5);
      painter->drawRect(r.adjusted(0, 0, -1, -1));
    }
    painter->restore();
  }
};

}  // namespace

std::optional<AppearanceKind> colorSchemeOverride(const QString& value) {
  const QString v = value.trimmed().toLower();
  if (v == QLatin1String("light")) return AppearanceKind::light;
  if (v == QLatin1String("dark")) return AppearanceKind::dark;
  return std::nullopt;
}

AppearanceKind kindFromDesktop(unsigned colorScheme, unsigned contrast, bool paletteIsDark) {
  const bool dark = colorScheme == 1 || (colorScheme != 2 && paletteIsDark);
  if (contrast == 1) return dark ? AppearanceKind::highContrastDark : AppearanceKind::highContrastLight;
  return dark ? AppearanceKind::dark : AppearanceKind::light;
}

Appearance& Appearance::current() {
  static Appearance* appearance = new Appearance;  // lives as long as the process
  return *appearance;
}

void Appearance::set(AppearanceState state) {
  if (state == state_) return;
  state_ = state;
  apply();
  emit changed();
}

void Appearance::apply() {
  if (!installed_) return;
  QApplication::setPalette(widgetPalette(state_.kind));
}

void Appearance::install(QApplication& app) {
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(new DarkReadableStyle(fusion));
  QApplication::setFont(textFont(TextStyle::body));
  // The desktop's own palette, before ours replaced it: set up again, the application has ours.
  if (!installed_) initialPaletteDark_ = lightnessIsDark(app.palette());
  installed_ = true;
  portalScheme_ = portalContrast_ = 0;
  // A forced scheme is for tests and screenshots: nothing of the desktop's then applies.
  const auto forced = colorSchemeOverride(qEnvironmentVariable("VESK_COLOR_SCHEME"));
  forced_ = forced.has_value();
  state_.kind = forced ? *forced : kindFromDesktop(0, 0, initialPaletteDark_);
  apply();
  emit changed();
  if (!forced_) readPortal();
}

void Appearance::readPortal() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  // Subscribed first, so that no change falls between a read and the subscription; once per
  // process (a second connect of the same slot is refused).
  if (!subscribed_) {
    subscribed_ = bus.connect(kPortalService, kPortalPath, kSettings, QStringLiteral("SettingChanged"), this,
                              SLOT(settingChanged(QDBusMessage)));
    if (!subscribed_) qWarning("vesk: can't follow the desktop's appearance: %s", qPrintable(bus.lastError().message()));
  }
  changedSinceRead_.clear();
  for (const QString& key : {QStringLiteral("color-scheme"), QStringLiteral("contrast"), QStringLiteral("reduced-motion")}) {
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettings, QStringLiteral("Read"));
    call << kGroup << key;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, key] {
      watcher->deleteLater();
      // A change signalled while the read was under way is newer than its answer.
      if (changedSinceRead_.contains(key)) return;
      QDBusPendingReply<QDBusVariant> reply = *watcher;
      if (!reply.isError()) portalValue(key, unwrapUnsigned(QVariant::fromValue(reply.value())));
    });
  }
}

void Appearance::settingChanged(const QDBusMessage& message) {
  // Group, key and the value, which arrives as a variant holding the D-Bus variant.
  const QList<QVariant> arguments = message.arguments();
  if (arguments.size() != 3 || arguments[0].toString() != kGroup) return;
  const QString key = arguments[1].toString();
  changedSinceRead_.insert(key);
  portalValue(key, unwrapUnsigned(arguments[2]));
}

void Appearance::portalValue(const QString& key, unsigned value) {
  AppearanceState next = state_;
  if (key == QLatin1String("reduced-motion")) {
    next.reduceMotion = value == 1;
  } else if (key == QLatin1String("color-scheme") || key == QLatin1String("contrast")) {
    (key == QLatin1String("contrast") ? portalContrast_ : portalScheme_) = value;
    if (!forced_) next.kind = kindFromDesktop(portalScheme_, portalContrast_, initialPaletteDark_);
  } else {
    return;
  }
  set(next);
}

}  // namespace vesk::window
