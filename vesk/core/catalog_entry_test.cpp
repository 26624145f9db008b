#include "vesk/core/catalog_entry.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vesk {
namespace {

const QString kHash(64, QLatin1Char('a'));

TEST(CatalogEntry, SavedWithItsThreeKeysAndLoadedBack) {
  const std::vector<CatalogEntry> entries = {{"0123456789abcdef", 4'294'967'295u, kHash}, {"fedcba9876543210", 0, kHash}};
  const std::string text = catalogEntriesText(entries);
  EXPECT_EQ(text, R"([{"id":"0123456789abcdef","size":4294967295,"hash":")" + kHash.toStdString() +
                      R"("},{"id":"fedcba9876543210","size":0,"hash":")" + kHash.toStdString() + R"("}])");
  EXPECT_EQ(catalogEntriesFromText(text), entries);
  EXPECT_EQ(nlohmann::json(entries[0]).get<CatalogEntry>(), entries[0]);
}

TEST(CatalogEntry, LoadingNeedsEveryKeyAndA32BitSize) {
  const std::string hash = kHash.toStdString();
  const struct {
    const char* why;
    std::string text;
    bool loads;
  } cases[] = {
      {"keys in any order", R"([{"hash":")" + hash + R"(","size":5,"id":"0123456789abcdef"}])", true},
      {"an empty list", "[]", true},
      {"no size", R"([{"id":"0123456789abcdef","hash":")" + hash + R"("}])", false},
      {"no hash", R"([{"id":"0123456789abcdef","size":5}])", false},
      {"no id", R"([{"size":5,"hash":")" + hash + R"("}])", false},
      {"a negative size", R"([{"id":"0123456789abcdef","size":-1,"hash":")" + hash + R"("}])", false},
      {"a size past 32 bits", R"([{"id":"0123456789abcdef","size":4294967296,"hash":")" + hash + R"("}])", false},
      {"a fractional size", R"([{"id":"0123456789abcdef","size":1.5,"hash":")" + hash + R"("}])", false},
      {"a size as text", R"([{"id":"0123456789abcdef","size":"5","hash":")" + hash + R"("}])", false},
      {"the column's default", "{}", false},
      {"not JSON", "[{", false},
  };
  for (const auto& c : cases) EXPECT_EQ(catalogEntriesFromText(c.text).has_value(), c.loads) << c.why;
}

}  // namespace
}  // namespace vesk
