// The e-ink page: what it shows with and without a page, its render key, the sample's
// measures and soft hyphens, and its screenshots for each footer.
#include "vesk/appearance/eink_page.h"

#include "vesk/library/device_profile.h"
#include "vesk/window/view_screenshots.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QCoreApplication>

namespace vesk::appearance {
namespace {

using library::AppearanceSettings;
using Footer = AppearanceSettings::Footer;

library::ReaderProfile x4Profile() {
  return library::ReaderProfile(*library::DeviceProfile::profile(QStringLiteral("x4")), QStringLiteral("Desk"), 3);
}

TEST(EInkPage, SampleMeasuresFollowTheAppearance) {
  struct Case {
    AppearanceSettings settings;
    double typeSize, margin;
    int lines;
  };
  for (const Case& c : {Case{{2, AppearanceSettings::Margins::medium, Footer::page}, 25, 32, 24},
                        Case{{2, AppearanceSettings::Margins::medium, Footer::none}, 25, 32, 25},
                        Case{{0, AppearanceSettings::Margins::narrow, Footer::hairline}, 17, 18, 36},
                        Case{{4, AppearanceSettings::Margins::wide, Footer::page}, 34, 52, 17}}) {
    const SampleMeasures m = sampleMeasures(800, c.settings);
    EXPECT_EQ(m.typeSize, c.typeSize);
    EXPECT_EQ(m.margin, c.margin);
    EXPECT_EQ(m.lines, c.lines) << c.typeSize;
  }
  // One reader pixel, but never thinner than a point on screen.
  EXPECT_EQ(hairlineThickness(0.5), 2.0);
  EXPECT_EQ(hairlineThickness(0.5) * 0.5, 1.0);
  EXPECT_EQ(hairlineThickness(2), 1.0);
}

TEST(EInkPage, RenderKeysTellRenderingsAndSizesApart) {
  auto profile = x4Profile();
  profile.width = 300;
  profile.height = 500;
  preparation::PageBitmap bitmap;
  bitmap.id = QUuid::fromString(QStringLiteral("{0a1b2c3d-0000-4000-8000-00000000abcd}"));
  const QSize pixels = devicePixelSize(profile, 1.5, 2);
  EXPECT_EQ(pixels, QSize(900, 1500));
  EXPECT_EQ(renderKey(bitmap, pixels), QStringLiteral("0A1B2C3D-0000-4000-8000-00000000ABCD-900x1500"));
  EXPECT_EQ(devicePixelSize(profile, 0.5, 1.25), QSize(188, 313)) << "halves round away from zero";
}

TEST(EInkPage, SampleTextIsHyphenatedForTheTextView) {
  const QString text = hyphenated(QStringLiteral("Yet Dorothea had no distinctly shapen grievance."));
  EXPECT_TRUE(text.contains(QChar(0x00AD)));
  EXPECT_EQ(QString(text).remove(QChar(0x00AD)), QStringLiteral("Yet Dorothea had no distinctly shapen grievance."));
  EXPECT_FALSE(hyphenated(QStringLiteral("no")).contains(QChar(0x00AD)));
}

TEST(EInkPage, ShowsThePageTheSampleOrBlankPaper) {
  const auto profile = x4Profile();
  preparation::PageBitmap bitmap;
  bitmap.width = 480;
  bitmap.height = 800;
  bitmap.bits.assign(std::size_t(60 * 800), 0);
  bitmap.id = QUuid::createUuid();
  struct Case {
    bool withBitmap, sample;
    std::optional<QString> description;
    QString label;
  };
  for (const Case& c : {Case{false, false, std::nullopt, "A blank page"}, Case{false, false, "Page 2", "Page 2"},
                        Case{false, true, std::nullopt, "Page 214 of Middlemarch as Desk composes it"},
                        Case{true, true, std::nullopt, "A page"}, Case{true, false, "Page 9", "Page 9"}}) {
    EInkPage page({profile, {}, 0.5, c.withBitmap ? std::optional(bitmap) : std::nullopt, c.description,
                   QStringLiteral("4 / 18"), c.sample});
    EXPECT_EQ(page.accessibleName(), c.label);
    EXPECT_EQ(page.size(), QSize(240, 400));
    EXPECT_EQ(page.currentKey().isEmpty(), !c.withBitmap);
  }
}

TEST(EInkPage, AnImageForAnOlderKeyStaysUntilTheNewOneArrives) {
  preparation::PageBitmap bitmap;
  bitmap.width = 480;
  bitmap.height = 800;
  bitmap.bits.assign(std::size_t(60 * 800), 0xF0);
  bitmap.id = QUuid::createUuid();
  EInkPage page({x4Profile(), {}, 0.5, bitmap, std::nullopt, QStringLiteral("4 / 18"), false});
  page.show();
  const auto until = [](auto done) {
    const QDeadlineTimer deadline(30'000);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
  };
  ASSERT_TRUE(until([&] { return page.shownKey() == page.currentKey(); }));
  const QString first = page.shownKey();
  page.setContent({x4Profile(), {}, 1.0, bitmap, std::nullopt, QStringLiteral("4 / 18"), false});
  EXPECT_EQ(page.shownKey(), first) << "the old image is kept, smoothed, until the new one is made";
  ASSERT_TRUE(until([&] { return page.shownKey() == page.currentKey(); }));
  EXPECT_TRUE(page.shownKey().endsWith(QStringLiteral("-480x800")));
}

TEST(EInkPage, SamplePagesForEachFooter) {
  if (qEnvironmentVariableIsEmpty("VESK_SCREENSHOTS")) GTEST_SKIP() << "no screenshots asked";
  for (Footer footer : {Footer::page, Footer::hairline, Footer::none}) {
    EInkPage page({x4Profile(), {2, AppearanceSettings::Margins::medium, footer}, 0.75, std::nullopt, std::nullopt,
                   QStringLiteral("4 / 18"), true});
    window::writeScreenshots(page, QStringLiteral("appearance-sample-") + library::PrepareOptions::rawText(footer));
  }
}

}  // namespace
}  // namespace vesk::appearance
