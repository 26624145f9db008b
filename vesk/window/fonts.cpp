#include "vesk/window/fonts.h"

#include <QFontDatabase>

#include <fontconfig/fontconfig.h>

#include <memory>

namespace vesk::window {

namespace {

int pixels(TextStyle style) {
  switch (style) {
    case TextStyle::caption: return 10;
    case TextStyle::callout: return 12;
    case TextStyle::body:
    case TextStyle::headline: return 13;
    case TextStyle::title3: return 15;
  }
  return 13;
}

}  // namespace

QFont textFont(TextStyle style, QFont::Weight weight) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPixelSize(pixels(style));
  font.setWeight(style == TextStyle::headline && weight == QFont::Normal ? QFont::DemiBold : weight);
  return font;
}

QFont serifFont(qreal pixels) {
  QFont font(QStringLiteral("Noto Serif"));
  font.setStyleHint(QFont::Serif);
  font.setPixelSize(qRound(pixels));
  font.setWeight(QFont::Normal);
  return font;
}

QFont monoFont(qreal pixels) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(qRound(pixels));
  return font;
}

namespace {

// The match itself, one fontconfig query.
QStringList familiesMatching(const QFont& font, const QString& text) {
  QStringList families{font.family()};
  const std::unique_ptr<FcCharSet, decltype(&FcCharSetDestroy)> letters(FcCharSetCreate(), FcCharSetDestroy);
  for (const char32_t c : text.toUcs4()) {
    if (c > 0x7F) FcCharSetAddChar(letters.get(), c);
  }
  if (FcCharSetCount(letters.get()) == 0) return families;
  // The charset outranks the family in a match: the best is the font that holds the most, the
  // font's own where it holds them all.
  const std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(), FcPatternDestroy);
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(font.family().toUtf8().constData()));
  FcPatternAddCharSet(pattern.get(), FC_CHARSET, letters.get());
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  const std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> match(FcFontMatch(nullptr, pattern.get(), &result),
                                                                      FcPatternDestroy);
  FcChar8* family = nullptr;
  if (match && FcPatternGetString(match.get(), FC_FAMILY, 0, &family) == FcResultMatch) {
    const QString found = QString::fromUtf8(reinterpret_cast<const char*>(family));
    if (!families.contains(found)) families.append(found);
  }
  return families;
}

}  // namespace

QStringList familiesFor(const QFont& font, const QString& text) {
  // A view asks again at every refresh of the same book: the last answer is kept.
  thread_local QString lastFamily, lastText;
  thread_local QStringList lastFamilies;
  if (font.family() == lastFamily && text == lastText) return lastFamilies;
  QStringList families = familiesMatching(font, text);
  lastFamily = font.family();
  lastText = text;
  lastFamilies = families;
  return families;
}

}  // namespace vesk::window
