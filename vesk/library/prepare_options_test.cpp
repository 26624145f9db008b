/*
 * Checks how typesetting options get their defaults from a reader model, and that option and
 * report JSON reads back equal or is refused whole. The option tests start from forProfile() and
 * change single fields, so each expectation shows what a field does on its own. The report test
 * fills its fields, proves a round trip, then removes one key.
 */
#include "vesk/library/prepare_options.h"

#include "vesk/library/device_profile.h"
#include "vesk/library/partial_appearance.h"
#include "vesk/library/preparation_report.h"

#include <gtest/gtest.h>

namespace vesk::library {
namespace {

// The lookup result is dereferenced unchecked, so pass only ids that have a profile.
const DeviceProfile& model(const char* id) { return *DeviceProfile::profile(QString(id)); }

TEST(PrepareOptions, UnsetAppearanceTakesTheModelDefaults) {
  const PrepareOptions x4 = PrepareOptions::forProfile(model("x4"), {});
  EXPECT_EQ(x4.profile, "x4");
  EXPECT_EQ(x4.size, 18);
  EXPECT_EQ(x4.margins, PrepareOptions::Margins::medium);
  EXPECT_EQ(x4.footer, PrepareOptions::Footer::page);
  EXPECT_EQ(x4.dither, PrepareOptions::Dither::atkinson);
  EXPECT_TRUE(x4.hyphenate && x4.hangPunctuation && x4.smallCapsOpening);
  EXPECT_FALSE(x4.title || x4.authors);
  // The default size belongs to the model: the same empty appearance gives 18 on x4 but 21 here.
  EXPECT_EQ(PrepareOptions::forProfile(model("x3"), {}).size, 21);

  // Each value differs from its default (size 21, medium, page), so a field that forProfile()
  // ignored would show up.
  const PrepareOptions set = PrepareOptions::forProfile(
      model("x3"), {40, PrepareOptions::Margins::wide, PrepareOptions::Footer::hairline});
  EXPECT_EQ(set.size, 40);
  EXPECT_EQ(set.margins, PrepareOptions::Margins::wide);
  EXPECT_EQ(set.footer, PrepareOptions::Footer::hairline);
}

TEST(PrepareOptions, JsonRoundTripsAndRefusesWhatItCannotRead) {
  PrepareOptions options = PrepareOptions::forProfile(model("x4"), {});
  // forProfile() has filled in 18; clearing it lets the exact text below prove that an unset size
  // leaves no key behind, not even a null.
  options.size.reset();
  EXPECT_EQ(options.toJson(),
            R"({"profile":"x4","margins":"medium","footer":"page","dither":"atkinson","hyphenate":true,)"
            R"("hangPunctuation":true,"smallCapsOpening":true})");
  EXPECT_EQ(PrepareOptions::fromJson(options.toJson()), options);
  options.size = 21;
  options.title = "T";
  // Set but empty is not the same as unset: optional equality tells them apart, so this must come
  // back as a set, empty string.
  options.authors = "";
  options.dither = PrepareOptions::Dither::floydSteinberg;
  EXPECT_EQ(PrepareOptions::fromJson(options.toJson()), options);

  // In turn: no JSON at all, an array instead of an object, missing keys, a margin text in the
  // wrong case, and a number where a switch needs a boolean.
  for (const char* bad : {"", "[]", R"({"profile":"x4"})",
                          R"({"profile":"x4","margins":"Narrow","footer":"page","dither":"atkinson","hyphenate":true,"hangPunctuation":true,"smallCapsOpening":true})",
                          R"({"profile":"x4","margins":"narrow","footer":"page","dither":"atkinson","hyphenate":1,"hangPunctuation":true,"smallCapsOpening":true})"}) {
    EXPECT_EQ(PrepareOptions::fromJson(bad), std::nullopt) << bad;
  }
}

TEST(PreparationReport, EveryKeyIsRequired) {
  PreparationReport report;
  report.id = "0123456789abcdef";
  report.title = "Title";
  report.hyphenated = {"en-GB"};
  report.layouts = {{"Times 18", 120}};
  report.normalized = {{"nfc", 3}};
  report.warnings = {{"code", "message"}};
  report.contents = {{"One", 0, "0000000000000010"}};
  report.fontSet = 16;
  const QByteArray json = report.toJson();
  EXPECT_EQ(PreparationReport::fromJson(json), report);
  QByteArray withoutFontSet = json;
  // The leading comma goes with the key so that the rest stays valid JSON and the refusal comes
  // from the missing key alone. It relies on the compact form and on fontSet not being the first
  // key.
  withoutFontSet.replace(",\"fontSet\":16", "");
  for (const QByteArray& bad : {QByteArray("{}"), QByteArray("not json"), withoutFontSet})
    EXPECT_EQ(PreparationReport::fromJson(bad), std::nullopt) << bad.toStdString();
}

}  // namespace
}  // namespace vesk::library
