#include "tests/support/library/copies_settled.h"

#include "vesk/database/database_connection.h"
#include "vesk/library/library_snapshot.h"
#include "vesk/preparation/preparation_needs.h"

#include <QSet>

namespace vesk::test {

bool copiesSettled(DatabaseConnection& c, const std::function<bool(const QString& sha256)>& packStored) {
  if (c.fetchValue<qint64>("SELECT COUNT(*) FROM job WHERE state IN ('queued', 'running')").value_or(1) > 0)
    return false;
  QSet<QString> skipping;
  for (const QString& key :
       c.fetchValues<QString>("SELECT dedupe_key FROM job WHERE state = 'failed' AND dedupe_key IS NOT NULL"))
    skipping.insert(key);
  const auto needs = preparation::neededCopies(library::LibrarySnapshot::load(c), {}, skipping,
                                               library::EngineIdentity::current(), packStored);
  return needs.empty();
}

}  // namespace vesk::test
