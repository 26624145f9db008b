#pragma once

#include "vesk/database/edition_record.h"
#include "vesk/library/engine_identity.h"
#include "vesk/preparation/compiler.h"

#include <QDateTime>
#include <QString>

#include <stdexcept>

namespace vesk {
class DatabaseConnection;
}

namespace vesk::preparation {

// The engine reported a font set other than its own: a row keyed with it would never be found.
struct FontSetMismatch : std::runtime_error {
  FontSetMismatch() : std::runtime_error("The compiler reported a font set it doesn’t use.") {}
};

// The edition row of a copy just prepared: `packSha256` is the name the object store returned.
// Keyed with the engine's build identifier and the font set of the report. Throws FontSetMismatch.
EditionRecord editionRow(const Prepared& prepared, const QString& packSha256, const QString& source,
                         const library::PrepareOptions& options, const QDateTime& preparedAt,
                         const library::EngineIdentity& engine = library::EngineIdentity::current());

// Stores the row in place of any older one for the same source and key, inside the caller's write.
void storeEdition(const EditionRecord& edition, DatabaseConnection& connection);

}  // namespace vesk::preparation
