#include "vesk/preparation/edition_row.h"

#include "vesk/database/database_connection.h"
#include "vesk/library/device_profile.h"
#include "vesk/library/preparation_key.h"

#include <QUuid>

#include <span>

namespace vesk::preparation {

EditionRecord editionRow(const Prepared& prepared, const QString& packSha256, const QString& source,
                         const library::PrepareOptions& options, const QDateTime& preparedAt,
                         const library::EngineIdentity& engine) {
  const auto key = engine.editionKey(options, prepared.report.fontSet);
  if (!key) throw FontSetMismatch();
  const library::DeviceProfile* model = library::DeviceProfile::profile(options.profile);
  const auto* data = reinterpret_cast<const std::uint8_t*>(prepared.pack.constData());

  EditionRecord row;
  row.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  row.sourceSha256 = source;
  row.preparationKey = *key;
  row.profileId = options.profile;
  row.geometry = model ? model->geometry : 0;
  row.options = QString::fromUtf8(options.toJson());
  row.fontSet = prepared.report.fontSet;
  row.compiler = Compiler::engineVersion();
  row.packSha256 = packSha256;
  row.packSize = prepared.pack.size();
  row.report = prepared.report.toJson();
  row.missingGlyphs = prepared.report.missingGlyphs;
  row.preparedAt = preparedAt;
  row.contentSha256 = library::contentSha256(std::span(data, static_cast<std::size_t>(prepared.pack.size())));
  row.hyphenated = !prepared.report.hyphenated.empty();
  return row;
}

void storeEdition(const EditionRecord& edition, DatabaseConnection& connection) {
  connection.execute("DELETE FROM edition WHERE source_sha256 = ? AND preparation_key = ?", edition.sourceSha256,
                     edition.preparationKey);
  connection.insert(edition);
}

}  // namespace vesk::preparation
