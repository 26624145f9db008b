/*
 * Pins the key and the content hash by forming the expected values separately: keyOf() hashes text
 * written out by hand, and a lambda zeroes bytes 16 to 19 in a copy. The key tests start from
 * x4Defaults() and vary the options, font set or build. The last test ties EngineIdentity and
 * PreparationKeys to preparationKey(), so that editions are stored under the key lookups form. A
 * changed order or spelling in the engine text fails here, and would also stop keys stored earlier
 * from matching.
 */
#include "vesk/library/preparation_key.h"

#include "engine/api/vesk_engine.h"
#include "vesk/library/engine_identity.h"

#include "base/sha256.h"
#include "vesk/library/device_profile.h"
#include "vesk/library/partial_appearance.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <vector>

namespace vesk::library {
namespace {

const QString build = QStringLiteral("0123456789abcdef");

PrepareOptions x4Defaults() { return PrepareOptions::forProfile(*DeviceProfile::profile(QStringLiteral("x4")), {}); }

// The key formed by hand from its definition: the first 32 hex digits of SHA-256 of the text.
QString keyOf(const std::string& text) { return QString::fromStdString(sha256Hex(text).substr(0, 32)); }

TEST(PreparationKey, MatchesTheTextItIsDefinedBy) {
  EXPECT_EQ(preparationKey(x4Defaults(), 16, build),
            keyOf("profile=x4\nmargins=medium\nfooter=page\ndither=atkinson\nhyphenate=1\nhang=1\n"
                  "smallcaps=1\nsize=18\nfont-set=16\nbuild=0123456789abcdef"));

  PrepareOptions custom = x4Defaults();
  // Without a size the whole "size=" line is left out of the text, not written empty.
  custom.size.reset();
  custom.margins = PrepareOptions::Margins::wide;
  custom.footer = PrepareOptions::Footer::none;
  custom.dither = PrepareOptions::Dither::floydSteinberg;
  custom.hyphenate = false;
  // Each newline character becomes one space: "\r\n\n" gives three, U+2028 and the final U+0085
  // one each, and the leading space stays.
  custom.title = QString::fromUtf8(" Line one\r\n\nline two\u2028end\u0085");
  custom.authors = QString::fromUtf8("Zo\u00eb");
  EXPECT_EQ(preparationKey(custom, -3, build),
            keyOf("profile=x4\nmargins=wide\nfooter=none\ndither=floyd-steinberg\nhyphenate=0\nhang=1\nsmallcaps=1\n"
                  "title= Line one   line two end \nauthors=Zo\xc3\xab\nfont-set=-3\nbuild=0123456789abcdef"));
}

TEST(PreparationKey, EveryInputChangesTheKey) {
  const PrepareOptions base = x4Defaults();
  PrepareOptions noSize = base, titled = base, authored = base, emptyAuthors = base;
  noSize.size.reset();
  titled.title = "T";
  authored.authors = "A";
  // Set but empty still writes an "authors=" line, so its key must differ from that of unset
  // authors.
  emptyAuthors.authors = "";
  std::vector<QString> keys{preparationKey(base, 16, build),           preparationKey(noSize, 16, build),
                            preparationKey(titled, 16, build),         preparationKey(authored, 16, build),
                            preparationKey(emptyAuthors, 16, build),   preparationKey(base, 17, build),
                            preparationKey(base, 16, "fedcba9876543210")};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(keys[i].size(), 32);
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(keys[i]).hasMatch());
    // Each pair is compared once, 21 pairs for the seven keys.
    for (std::size_t j = i + 1; j < keys.size(); ++j) EXPECT_NE(keys[i], keys[j]) << i << " " << j;
  }
}

TEST(ContentHash, IgnoresOnlyTheEngineVersionField) {
  auto bytes = [](std::size_t n) {
    std::vector<std::uint8_t> v(n);
    // Bytes 16 to 19 come out as 113, 120, 127 and 134, none of them zero, so hashing without the
    // mask would give a different result.
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return v;
  };
  auto masked = [](std::vector<std::uint8_t> v) {
    for (std::size_t i = 16; i < 20 && i < v.size(); ++i) v[i] = 0;
    return QString::fromStdString(sha256Hex(v));
  };
  // Nineteen bytes end inside the version field and are hashed unmasked; twenty are the shortest
  // input that gets the mask.
  const auto nineteen = bytes(19);
  EXPECT_EQ(contentSha256(nineteen), QString::fromStdString(sha256Hex(nineteen)));
  EXPECT_EQ(contentSha256(bytes(20)), masked(bytes(20)));
  EXPECT_EQ(contentSha256({}), QString::fromStdString(sha256Hex(std::string_view{})));

  auto a = bytes(4096), b = a;
  // Byte 17 lies inside the field and must not count, though the plain hashes differ. Byte 20,
  // changed below, is the first one after it and must count.
  b[17] ^= 0xff;
  EXPECT_EQ(contentSha256(a), masked(a));
  EXPECT_EQ(contentSha256(a), contentSha256(b));
  EXPECT_NE(sha256Hex(a), sha256Hex(b));
  b[20] ^= 0xff;
  EXPECT_NE(contentSha256(a), contentSha256(b));
}

TEST(EngineIdentity, OneFontSetForLookupsAndNewEditions) {
  const EngineIdentity engine = EngineIdentity::current();
  EXPECT_EQ(engine.fontSet, static_cast<std::int64_t>(vesk_engine_font_set()));
  EXPECT_TRUE(QRegularExpression("^[0-9a-f]{16}$").match(engine.build).hasMatch());
  const PrepareOptions options = x4Defaults();
  // A new edition is stored under the key every lookup forms...
  EXPECT_EQ(engine.editionKey(options, engine.fontSet), preparationKey(options, engine.fontSet, engine.build));
  EXPECT_EQ(PreparationKeys(engine).key(options), preparationKey(options, engine.fontSet, engine.build));
  // ...and a report naming another font set yields no key rather than a copy no lookup finds,
  // in every build: the job fails instead of the program.
  EXPECT_EQ(engine.editionKey(options, engine.fontSet + 1), std::nullopt);
}

}  // namespace
}  // namespace vesk::library
