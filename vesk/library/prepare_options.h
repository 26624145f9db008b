#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace vesk::library {

struct DeviceProfile;
struct PartialAppearance;

// The typesetting options of one prepared copy. Its engine text feeds the engine and, byte for
// byte, the preparation key; its JSON form is what the catalog stores.
struct PrepareOptions {
  enum class Margins { narrow, medium, wide };
  enum class Footer { page, hairline, none };
  enum class Dither { atkinson, floydSteinberg };

  QString profile;
  std::optional<std::int64_t> size;
  Margins margins = Margins::medium;
  Footer footer = Footer::page;
  Dither dither = Dither::atkinson;
  bool hyphenate = true;
  bool hangPunctuation = true;
  bool smallCapsOpening = true;
  std::optional<QString> title;
  std::optional<QString> authors;

  bool operator==(const PrepareOptions&) const = default;

  // The options of a copy for a reader model and a resolved appearance: unset fields take the
  // model's default size step, medium margins and the page footer; the switches are all on.
  static PrepareOptions forProfile(const DeviceProfile& profile, const PartialAppearance& appearance);

  // "key=value" lines joined by "\n", without a final newline.
  QByteArray engineText() const;

  // Compact JSON, keys in field order; "size", "title" and "authors" only when set.
  QByteArray toJson() const;
  // Required keys must be present with known texts; otherwise none.
  static std::optional<PrepareOptions> fromJson(const QByteArray& json);

  static QString rawText(Margins margins);
  static QString rawText(Footer footer);
  static QString rawText(Dither dither);
  static std::optional<Margins> marginsFromRawText(QStringView text);
  static std::optional<Footer> footerFromRawText(QStringView text);
  static std::optional<Dither> ditherFromRawText(QStringView text);
};

size_t qHash(const PrepareOptions& options, size_t seed = 0);

}  // namespace vesk::library
