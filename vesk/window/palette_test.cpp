#include "vesk/window/appearance.h"
#include "vesk/window/palette.h"

#include <QApplication>
#include <QCheckBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <gtest/gtest.h>

#include <cmath>

namespace vesk::window {
namespace {

using K = AppearanceKind;

struct Row {
  PaletteColor color;
  const char* name;
  const char* light;
  const char* dark;
  const char* hcLight;
  const char* hcDark;
};

// Every named colour in every appearance, high contrast falling back where none is given.
TEST(Palette, ResolvesEveryNamedColourInEveryAppearance) {
  const Row rows[] = {
      {PaletteColor::paper, "paper", "#fbfaf6", "#1e1d1b", "#ffffff", "#000000"},
      {PaletteColor::shelf, "shelf", "#f3f0e7", "#262522", "#eeeeee", "#1a1a1a"},
      {PaletteColor::card, "card", "#fffdf8", "#2a2926", "#ffffff", "#101010"},
      {PaletteColor::line, "line", "#e2ddd0", "#3a3833", "#8a8578", "#8a8578"},
      {PaletteColor::ink, "ink", "#1d1d1b", "#eceae3", "#000000", "#ffffff"},
      {PaletteColor::pencil, "pencil", "#6b665c", "#a9a396", "#45413a", "#d4cfc4"},
      {PaletteColor::green, "green", "#2f5d50", "#6fae98", "#1f4238", "#8fd0b8"},
      {PaletteColor::greenWash, "greenWash", "#eef3ef", "#22302b", "#e2ece6", "#16241f"},
      {PaletteColor::rust, "rust", "#8a3b12", "#e39066", "#6a2a08", "#ffb08a"},
      {PaletteColor::rustGlyph, "rustGlyph", "#a8481a", "#e39066", "#8a3b12", "#ffb08a"},
      {PaletteColor::rustWash, "rustWash", "#f7ece3", "#3a2418", "#f5e0d2", "#2c160a"},
      {PaletteColor::neutralGlyph, "neutralGlyph", "#a9a192", "#7d776b", "#6b665c", "#b5ae9f"},
      {PaletteColor::bezel, "bezel", "#d9d6ce", "#3b3a36", "#d9d6ce", "#3b3a36"},
  };
  ASSERT_EQ(std::size(rows), namedColors().size());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(namedColor(row.color).name, row.name);
    EXPECT_EQ(resolvedColor(row.color, K::light).name(), row.light);
    EXPECT_EQ(resolvedColor(row.color, K::dark).name(), row.dark);
    EXPECT_EQ(resolvedColor(row.color, K::highContrastLight).name(), row.hcLight);
    EXPECT_EQ(resolvedColor(row.color, K::highContrastDark).name(), row.hcDark);
    EXPECT_EQ(resolvedColor(row.color, K::dark).alpha(), 255);
  }
}

TEST(Palette, EinkColoursIgnoreTheAppearance) {
  for (K kind : {K::light, K::dark, K::highContrastDark}) {
    Appearance::current().set({kind, false});
    EXPECT_EQ(einkPaper(), QColor(241, 240, 235));
    EXPECT_EQ(einkInk(), QColor(29, 29, 27));
  }
  Appearance::current().set({K::dark, false});
  EXPECT_EQ(paletteColor(PaletteColor::ink).name(), "#eceae3");
  EXPECT_EQ(einkInk().name(), "#1d1d1b");
  Appearance::current().set({K::light, false});
  EXPECT_EQ(paletteColor(PaletteColor::ink), einkInk());
}

TEST(Appearance, ForcedSchemeAndDesktopPreference) {
  EXPECT_EQ(colorSchemeOverride("dark"), K::dark);
  EXPECT_EQ(colorSchemeOverride(" Light "), K::light);
  EXPECT_EQ(colorSchemeOverride(""), std::nullopt);
  EXPECT_EQ(colorSchemeOverride("sepia"), std::nullopt);

  struct Case {
    unsigned scheme, contrast;
    bool paletteDark;
    K expected;
  };
  const Case cases[] = {
      {0, 0, false, K::light},  {0, 0, true, K::dark},  {1, 0, false, K::dark},
      {2, 0, true, K::light},   {1, 1, false, K::highContrastDark}, {2, 1, true, K::highContrastLight},
      {0, 1, false, K::highContrastLight}, {7, 0, true, K::dark},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.scheme << "/" << c.contrast << "/" << c.paletteDark);
    EXPECT_EQ(kindFromDesktop(c.scheme, c.contrast, c.paletteDark), c.expected);
  }
}

// Standard widgets follow: a change gives the application our palette and one signal; an
// equal state emits nothing.
TEST(Appearance, ChangeRepaintsStandardWidgetsOnce) {
  Appearance& appearance = Appearance::current();
  appearance.set({K::light, false});
  QSignalSpy spy(&appearance, &Appearance::changed);
  appearance.set({K::dark, false});
  appearance.set({K::dark, false});
  EXPECT_EQ(spy.count(), 1);
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), resolvedColor(PaletteColor::paper, K::dark));
  EXPECT_EQ(QApplication::palette().color(QPalette::Text), resolvedColor(PaletteColor::ink, K::dark));
  EXPECT_TRUE(appearance.dark());
  appearance.set({K::highContrastLight, true});
  EXPECT_TRUE(appearance.increasedContrast());
  EXPECT_TRUE(appearance.reduceMotion());
  EXPECT_EQ(spy.count(), 2);
  appearance.set({K::light, false});
}

// WCAG's contrast ratio of two opaque colours.
double contrast(const QColor& a, const QColor& b) {
  auto luminance = [](const QColor& c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double x = luminance(a), y = luminance(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// An unchecked check box or radio button shows its outline against the window in every scheme:
// Fusion's own outline all but vanishes on a dark window.
TEST(Appearance, UncheckedIndicatorsStandOutInEveryScheme) {
  for (K kind : {K::light, K::dark, K::highContrastLight, K::highContrastDark}) {
    Appearance::current().set({kind, false});
    QCheckBox box(QStringLiteral("On Readers"));
    QRadioButton radio(QStringLiteral("Nothing"));
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{&box, &radio}) {
      SCOPED_TRACE(::testing::Message() << static_cast<int>(kind) << " " << button->text().toStdString());
      button->resize(button->sizeHint());
      QStyleOptionButton option;
      option.initFrom(button);
      const QRect indicator = button->style()->subElementRect(
          button == &box ? QStyle::SE_CheckBoxIndicator : QStyle::SE_RadioButtonIndicator, &option, button);
      const QImage image = button->grab().toImage();
      const QColor window = QApplication::palette().color(QPalette::Window);
      double strongest = 1;
      for (int y = indicator.top(); y <= indicator.bottom(); ++y)
        for (int x = indicator.left(); x <= indicator.right(); ++x)
          strongest = std::max(strongest, contrast(image.pixelColor(x, y), window));
      EXPECT_GE(strongest, 1.5);
    }
  }
  Appearance::current().set({K::light, false});
}

// A button that is on looks unlike one that is off in every scheme; Fusion's darker shade is
// lost on a dark window.
TEST(Appearance, AButtonThatIsOnStandsOutInEveryScheme) {
  for (K kind : {K::light, K::dark, K::highContrastLight, K::highContrastDark}) {
    SCOPED_TRACE(static_cast<int>(kind));
    Appearance::current().set({kind, false});
    QPushButton button(QStringLiteral("Fit Page"));
    button.setCheckable(true);
    button.resize(button.sizeHint());
    const QPoint inside(4, button.height() / 2);
    const QColor off = button.grab().toImage().pixelColor(inside);
    button.setChecked(true);
    const QColor on = button.grab().toImage().pixelColor(inside);
    EXPECT_GE(contrast(on, off), 1.15) << off.name().toStdString() << " " << on.name().toStdString();
  }
  Appearance::current().set({K::light, false});
}

// A flat button ("Add More Books") shows the keyboard's focus in every scheme: Fusion marks the
// focus on a button's panel, which a flat button doesn't draw.
TEST(Appearance, AFlatButtonShowsTheKeyboardsFocusInEveryScheme) {
  for (K kind : {K::light, K::dark, K::highContrastLight, K::highContrastDark}) {
    SCOPED_TRACE(static_cast<int>(kind));
    Appearance::current().set({kind, false});
    QPushButton button(QStringLiteral("Add More Books"));
    button.setFlat(true);
    button.resize(button.sizeHint());
    auto draw = [&button](QStyle::State focus) {
      QStyleOptionButton option;
      option.initFrom(&button);
      option.features = QStyleOptionButton::Flat;
      option.text = button.text();
      option.state = (option.state & ~QStyle::State_HasFocus) | focus;
      QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
      image.fill(QApplication::palette().color(QPalette::Window));
      QPainter painter(&image);
      button.style()->drawControl(QStyle::CE_PushButton, &option, &painter, &button);
      return image;
    };
    const QImage plain = draw({});
    const QImage focused = draw(QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange);
    // The ring runs along the edge, where the plain button shows only the window.
    double strongest = 1;
    for (int x = 0; x < plain.width(); ++x)
      strongest = std::max(strongest, contrast(focused.pixelColor(x, 1), plain.pixelColor(x, 1)));
    EXPECT_GE(strongest, 1.5);
  }
  Appearance::current().set({K::light, false});
}

}  // namespace
}  // namespace vesk::window
