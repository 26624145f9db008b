/*
 * Forms the key of a typeset copy and the content hash of a pack, both with SHA-256.
 */
#include "vesk/library/preparation_key.h"

#include "base/sha256.h"

namespace vesk::library {

QString preparationKey(const PrepareOptions& options, std::int64_t fontSet, const QString& build) {
  // engineText() ends without a newline, so each added field brings its own.
  const QByteArray text = options.engineText() + "\nfont-set=" + QByteArray::number(static_cast<qlonglong>(fontSet)) +
                          "\nbuild=" + build.toUtf8();
  const std::string hex = sha256Hex(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
  return QString::fromLatin1(hex.data(), 32);
}

QString contentSha256(std::span<const std::uint8_t> pack) {
  constexpr std::size_t versionAt = 16, versionEnd = 20;
  // Under 20 bytes the version field is incomplete, so nothing is masked. At exactly 20 the last
  // part hashed is empty.
  if (pack.size() < versionEnd) return QString::fromStdString(sha256Hex(pack));
  Sha256 hash;
  static constexpr std::uint8_t zeros[versionEnd - versionAt] = {};
  hash.update(pack.first(versionAt));
  hash.update(std::span(zeros));
  hash.update(pack.subspan(versionEnd));
  return QString::fromStdString(hash.finishHex());
}

}  // namespace vesk::library
