#include "vesk/window/fonts.h"

#include <QFontDatabase>
#include <QList>
#include <QStringList>

#include <fontconfig/fontconfig.h>

#include <QHash>

#include <algorithm>
#include <future>
#include <memory>
#include <mutex>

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

using FcCharSetHandle = std::unique_ptr<FcCharSet, decltype(&FcCharSetDestroy)>;
using FcPatternHandle = std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)>;

// What `family` resolves to among `config`'s fonts, as Qt matches it: where `letters` are given,
// they outrank the family, and the best is the font that holds the most of them.
FcPatternHandle fontconfigMatch(FcConfig* config, const QString& family, const FcCharSet* letters) {
  const FcPatternHandle pattern(FcPatternCreate(), FcPatternDestroy);
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.toUtf8().constData()));
  if (letters) FcPatternAddCharSet(pattern.get(), FC_CHARSET, letters);
  FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  return FcPatternHandle(FcFontMatch(config, pattern.get(), &result), FcPatternDestroy);
}

const FcCharSet* fontconfigCharSet(const FcPatternHandle& font) {
  FcCharSet* held = nullptr;
  if (!font || FcPatternGetCharSet(font.get(), FC_CHARSET, 0, &held) != FcResultMatch) return nullptr;
  return held;
}

// How many of `letters` no font of `config` holds.
FcChar32 lettersInNoFont(FcConfig* config, const FcCharSet* letters) {
  FcCharSetHandle left(FcCharSetCopy(const_cast<FcCharSet*>(letters)), FcCharSetDestroy);
  for (const FcSetName name : {FcSetSystem, FcSetApplication}) {
    const FcFontSet* fonts = FcConfigGetFonts(config, name);
    for (int i = 0; fonts && i < fonts->nfont && FcCharSetCount(left.get()) > 0; ++i) {
      FcCharSet* held = nullptr;
      if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &held) != FcResultMatch) continue;
      if (FcCharSetIntersectCount(left.get(), held) > 0) left.reset(FcCharSetSubtract(left.get(), held));
    }
  }
  return FcCharSetCount(left.get());
}

struct LettersType {
  QStringList families;
  bool fallBack = true;
};

// The match itself: a few fontconfig queries.
LettersType lettersTypeMatching(const QFont& font, const QString& text, FcConfig* config) {
  LettersType type{{font.family()}};
  const FcCharSetHandle letters(FcCharSetCreate(), FcCharSetDestroy);
  for (const char32_t c : text.toUcs4()) {
    if (c > 0x7F) FcCharSetAddChar(letters.get(), c);
  }
  if (FcCharSetCount(letters.get()) == 0) return type;
  const FcPatternHandle own = fontconfigMatch(config, font.family(), nullptr);
  const FcCharSet* ownLetters = fontconfigCharSet(own);
  const FcCharSetHandle lacking(
      ownLetters ? FcCharSetSubtract(letters.get(), ownLetters) : FcCharSetCopy(letters.get()), FcCharSetDestroy);
  const FcChar32 lacked = FcCharSetCount(lacking.get());
  if (lacked == 0) return type;
  // The best is named only where it holds most of them: one that holds a single kanji of a
  // thousand helps with one, and the rest are searched for all the same.
  const FcPatternHandle best = fontconfigMatch(config, font.family(), lacking.get());
  const FcCharSet* bestLetters = fontconfigCharSet(best);
  FcChar8* family = nullptr;
  if (bestLetters && 2 * FcCharSetIntersectCount(lacking.get(), bestLetters) > lacked &&
      FcPatternGetString(best.get(), FC_FAMILY, 0, &family) == FcResultMatch) {
    const QString found = QString::fromUtf8(reinterpret_cast<const char*>(family));
    if (!type.families.contains(found)) type.families.append(found);
    return type;
  }
  type.fallBack = 2 * lettersInNoFont(config, lacking.get()) <= lacked;
  return type;
}

}  // namespace

QFont fontFor(const QFont& font, const QString& text, FcConfig* config) {
  // A view asks again at every refresh of the same book: the last answer from the installed
  // fonts is kept.
  thread_local QString lastFamily, lastText;
  thread_local LettersType last;
  LettersType found;
  if (!config && font.family() == lastFamily && text == lastText) {
    found = last;
  } else {
    found = lettersTypeMatching(font, text, config);
    if (!config) {
      lastFamily = font.family();
      lastText = text;
      last = found;
    }
  }
  QFont type = font;
  type.setFamilies(found.families);
  if (!found.fallBack)
    type.setStyleStrategy(QFont::StyleStrategy(type.styleStrategy() | QFont::NoFontMerging));
  return type;
}

namespace {

// Every letter some installed font holds, read once on a thread of its own.
std::shared_future<std::shared_ptr<FcCharSet>> installedLetters() {
  static std::mutex guard;
  static std::shared_future<std::shared_ptr<FcCharSet>> read;
  const std::lock_guard lock(guard);
  if (!read.valid())
    read = std::async(std::launch::async, [] {
             std::shared_ptr<FcCharSet> all(FcCharSetCreate(), FcCharSetDestroy);
             for (const FcSetName name : {FcSetSystem, FcSetApplication}) {
               const FcFontSet* fonts = FcConfigGetFonts(nullptr, name);
               for (int i = 0; fonts && i < fonts->nfont; ++i) {
                 FcCharSet* held = nullptr;
                 if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &held) == FcResultMatch)
                   FcCharSetMerge(all.get(), held, nullptr);
               }
             }
             return all;
           }).share();
  return read;
}

// The letters `family` holds, as fontconfig resolves the name; null where it names no font.
const FcCharSet* familyLetters(const QString& family) {
  static std::mutex guard;
  static QHash<QString, std::shared_ptr<FcPattern>> matched;
  const std::lock_guard lock(guard);
  auto found = matched.constFind(family);
  if (found == matched.constEnd())
    found = matched.insert(family, std::shared_ptr<FcPattern>(fontconfigMatch(nullptr, family, nullptr).release(),
                                                              FcPatternDestroy));
  FcCharSet* held = nullptr;
  if (!*found || FcPatternGetCharSet(found->get(), FC_CHARSET, 0, &held) != FcResultMatch) return nullptr;
  return held;
}

}  // namespace

void readInstalledLetters() { installedLetters(); }

QFont shownFont(const QFont& font, const QString& text) {
  // Most titles and names: letters every family of ours holds.
  if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; })) return font;
  const FcCharSet* own = familyLetters(font.family());
  const std::shared_ptr<FcCharSet> any = installedLetters().get();
  int lacked = 0, held = 0;
  for (const char32_t c : text.toUcs4()) {
    if (c <= 0x7F || (own && FcCharSetHasChar(own, c))) continue;
    ++lacked;
    if (FcCharSetHasChar(any.get(), c)) ++held;
  }
  if (lacked == 0 || 2 * held > lacked) return font;
  QFont type = font;
  type.setStyleStrategy(QFont::StyleStrategy(type.styleStrategy() | QFont::NoFontMerging));
  return type;
}

}  // namespace vesk::window
