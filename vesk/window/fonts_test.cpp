#include "vesk/window/fonts.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRawFont>

#include <fontconfig/fontconfig.h>

#include <memory>

namespace vesk::window {
namespace {

// Fonts scripts/setup installs, each chosen for what it holds: a fixed font without kanji or
// Devanagari, one that holds a single kanji of the test's, and two for Indic scripts.
const QString kMono = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
const QString kOneKanji = QStringLiteral("/usr/share/fonts/truetype/noto/NotoTraditionalNushu-Regular.ttf");
const QString kDevanagari = QStringLiteral("/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf");
const QString kBengali = QStringLiteral("/usr/share/fonts/truetype/noto/NotoSansBengali-Regular.ttf");

using Config = std::unique_ptr<FcConfig, decltype(&FcConfigDestroy)>;

// A fontconfig of its own that knows only `files`, whatever this machine has installed.
Config onlyFonts(const QStringList& files) {
  Config config(FcConfigCreate(), FcConfigDestroy);
  for (const QString& file : files) {
    EXPECT_TRUE(QFile::exists(file)) << file.toStdString() << ": scripts/setup installs it";
    EXPECT_TRUE(FcConfigAppFontAddFile(config.get(), reinterpret_cast<const FcChar8*>(file.toUtf8().constData())));
  }
  return config;
}

QString run(char32_t first, int count, int step = 1) {
  QString text;
  for (int i = 0; i < count; ++i) {
    const char32_t c = first + char32_t(i * step);
    text += QString::fromUcs4(&c, 1);
  }
  return text;
}

// The letters a book's type lacks are named with a family that holds most of them, so that
// laying them out needs no search through every installed font; where most are in no installed
// font, there is nothing to search for, and the font doesn't fall back.
TEST(FontFor, NamesAFamilyOnlyWhereItHoldsTheLettersTheFontLacks) {
  QString kanji;
  for (int i = 0; i < 200; ++i) kanji += QChar(0x4E00 + (i * 37) % 20000);  // 一 first: the one Nushu holds
  const QString devanagari = run(0x0915, 20);
  const QString bengali = run(0x0995, 20);
  struct Case {
    const char* name;
    QStringList files;
    QString text;
    QStringList families;
    bool fallsBack;
  };
  const QString mono = QStringLiteral("DejaVu Sans Mono");
  const Case cases[] = {
      {"letters the font holds", {kMono}, QStringLiteral("U+0301 abc é ñ"), {mono}, true},
      {"kanji, no font holds them", {kMono}, kanji, {mono}, false},
      {"kanji, a font holds one of them", {kMono, kOneKanji}, kanji, {mono}, false},
      {"Devanagari, a font holds them", {kMono, kDevanagari}, devanagari, {mono, "Noto Sans Devanagari"}, true},
      {"Devanagari and fewer kanji no font holds", {kMono, kDevanagari}, devanagari + kanji.left(15),
       {mono, "Noto Sans Devanagari"}, true},
      // Each font holds some, none most: the search finds every one.
      {"Devanagari and Bengali", {kMono, kDevanagari, kBengali}, devanagari + bengali, {mono}, true},
      {"Devanagari, Bengali and fewer kanji no font holds", {kMono, kDevanagari, kBengali},
       devanagari + bengali + kanji.left(30), {mono}, true},
      {"Devanagari, Bengali and more kanji no font holds", {kMono, kDevanagari, kBengali},
       devanagari + bengali + kanji.left(80), {mono}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Config config = onlyFonts(c.files);
    QFont font(mono);
    font.setPixelSize(12);
    const QFont type = fontFor(font, c.text, config.get());
    EXPECT_EQ(type.families(), c.families);
    EXPECT_EQ(!(type.styleStrategy() & QFont::NoFontMerging), c.fallsBack);
    EXPECT_EQ(type.pixelSize(), 12);
  }
}

// The installed fonts, as the views ask, whichever this machine has: a family named holds most
// of the kanji, as Qt reads it.
TEST(FontFor, AFamilyOfTheInstalledFontsIsNamedForMostOfTheLetters) {
  const QFont mono = monoFont(12);
  QString kanji;
  for (int i = 0; i < 200; ++i) kanji += QChar(0x4E00 + (i * 37) % 20000);
  const QFont type = fontFor(mono, kanji);
  ASSERT_FALSE(type.families().isEmpty());
  EXPECT_EQ(type.families().front(), mono.family());
  EXPECT_EQ(fontFor(mono, kanji).families(), type.families()) << "asked again";
  if (type.families().size() == 1) return;
  EXPECT_FALSE(type.styleStrategy() & QFont::NoFontMerging);
  QFont second(type.families()[1]);
  second.setPixelSize(12);
  const QRawFont raw = QRawFont::fromFont(second);
  int held = 0;
  for (const QChar c : kanji) held += raw.supportsCharacter(c) ? 1 : 0;
  EXPECT_GT(held, 100) << type.families()[1].toStdString();
}

}  // namespace
}  // namespace vesk::window
