#include "vesk/library/missing_original.h"

#include "vesk/database/app_database.h"
#include "vesk/library/library_test_rows.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <tuple>

namespace vesk::library {
namespace {
using namespace testrows;

// A read that began before a later finding, and finished after it, leaves that finding: the
// check that found the file gone, changed or whole again since tells what is known of it now.
TEST(MissingOriginal, AReadWholeNeverUndoesALaterFinding) {
  using Later = void (*)(DatabaseConnection&, const QString&, const QDateTime&);
  struct Case {
    const char* name;
    Later later;
    bool laterIsWhole;
  };
  const Case cases[] = {
      {"found missing by a check since",
       [](DatabaseConnection& c, const QString& hash, const QDateTime& when) {
         c.execute("UPDATE original SET missing_at = ?, damaged_at = NULL WHERE sha256 = ?", when, hash);
       },
       false},
      {"found damaged since",
       [](DatabaseConnection& c, const QString& hash, const QDateTime& when) { recordDamagedOriginal(c, hash, when); },
       false},
      {"checked whole since", recordOriginalFound, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    AppDatabase db = AppDatabase::open(dir.path());
    const QString hash = sha("a");
    const auto state = [&] {
      return db.writer->read([&](DatabaseConnection& connection) {
        const auto verified =
            connection.fetchValue<std::optional<QDateTime>>("SELECT verified_at FROM original WHERE sha256 = ?", hash);
        const auto troubled = connection.fetchValue<bool>(
            "SELECT missing_at IS NOT NULL OR damaged_at IS NOT NULL FROM original WHERE sha256 = ?", hash);
        return std::tuple(verified.value_or(std::nullopt), troubled.value_or(false));
      });
    };
    db.writer->write([&](DatabaseConnection& connection) {
      connection.insert(original(hash, "a.epub"));
      recordMissingOriginal(connection, hash, at(1));
      c.later(connection, hash, at(3));
      recordOriginalReadWhole(connection, hash, at(2));
    });
    EXPECT_EQ(state(), std::tuple(c.laterIsWhole ? std::optional(at(3)) : std::nullopt, !c.laterIsWhole));
    // A read begun after every finding is recorded.
    db.writer->write([&](DatabaseConnection& connection) { recordOriginalReadWhole(connection, hash, at(4)); });
    EXPECT_EQ(state(), std::tuple(std::optional(at(4)), false));
  }
}

}  // namespace
}  // namespace vesk::library
