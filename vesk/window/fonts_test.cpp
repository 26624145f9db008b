#include "vesk/window/fonts.h"

#include <gtest/gtest.h>

#include <QRawFont>

namespace vesk::window {
namespace {

// The letters a book's type lacks are named with a family that holds them, so that laying them
// out needs no search through every installed font.
TEST(FamiliesFor, NameAFamilyThatHoldsTheLettersTheFontLacks) {
  const QFont mono = monoFont(12);
  EXPECT_EQ(familiesFor(mono, QStringLiteral("U+0301 abc")), QStringList{mono.family()});

  QString kanji;
  for (int i = 0; i < 200; ++i) kanji += QChar(0x4E00 + (i * 37) % 20000);
  const QStringList families = familiesFor(mono, kanji);
  ASSERT_FALSE(families.isEmpty());
  EXPECT_EQ(families.front(), mono.family());
  if (families.size() == 1) GTEST_SKIP() << "no installed font holds kanji";
  QFont second(families[1]);
  second.setPixelSize(12);
  const QRawFont raw = QRawFont::fromFont(second);
  int held = 0;
  for (const QChar c : kanji) held += raw.supportsCharacter(c) ? 1 : 0;
  EXPECT_GT(held, 150) << families[1].toStdString();
}

}  // namespace
}  // namespace vesk::window
