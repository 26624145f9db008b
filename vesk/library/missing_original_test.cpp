#include "vesk/library/missing_original.h"

#include "vesk/database/app_database.h"
#include "vesk/library/library_test_rows.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace vesk::library {
namespace {
using namespace testrows;

// A file found whole is recorded so only where no later finding is: a look that read it before a
// check found it gone, changed or whole again, and finished after, leaves the check's finding.
TEST(MissingOriginal, AFindingOfWholeBytesNeverUndoesALaterFinding) {
  struct Case {
    const char* name;
    void (*later)(DatabaseConnection&, const QString&, const QDateTime&);
    bool laterIsWhole;
  };
  const Case cases[] = {
      {"found missing later", recordMissingOriginal, false},
      {"found damaged later", recordDamagedOriginal, false},
      {"checked whole later", recordOriginalFound, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    AppDatabase db = AppDatabase::open(dir.path());
    const QString hash = sha("a");
    db.writer->write([&](DatabaseConnection& connection) {
      connection.insert(original(hash, "a.epub"));
      recordMissingOriginal(connection, hash, at(1));
      c.later(connection, hash, at(3));
      recordOriginalFound(connection, hash, at(2));  // began before the finding at 3
    });
    db.writer->read([&](DatabaseConnection& connection) {
      const auto when = [&](const char* column) {
        return connection.fetchValue<std::optional<QDateTime>>(std::string("SELECT ") + column +
                                                               " FROM original WHERE sha256 = ?", hash).value_or(std::nullopt);
      };
      EXPECT_EQ(when("verified_at"), c.laterIsWhole ? std::optional(at(3)) : std::nullopt);
      EXPECT_EQ(when("missing_at").has_value() || when("damaged_at").has_value(), !c.laterIsWhole);
    });
    // A read that began after every finding is recorded.
    db.writer->write([&](DatabaseConnection& connection) { recordOriginalFound(connection, hash, at(4)); });
    db.writer->read([&](DatabaseConnection& connection) {
      EXPECT_EQ(connection.fetchValue<QDateTime>("SELECT verified_at FROM original WHERE sha256 = ?", hash), at(4));
      EXPECT_EQ(connection.fetchValue<qint64>(
                    "SELECT COUNT(*) FROM original WHERE missing_at IS NULL AND damaged_at IS NULL AND sha256 = ?", hash),
                1);
    });
  }
}

}  // namespace
}  // namespace vesk::library
