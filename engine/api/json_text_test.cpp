/*
 * Checks the JSON escaping and the error object against exact expected text.
 */
#include "engine/api/json_text.h"

#include <gtest/gtest.h>

#include "engine/api/compile.h"

namespace vesk::engine {
namespace {

// The case with control bytes gives its length, 3, because a view made from a plain literal would
// end at the leading zero byte.
TEST(JsonString, EscapesOnlyQuoteBackslashAndControls) {
  const struct {
    std::string_view text;
    std::string_view json;
  } cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"a\tb\"c", R"("a\u0009b\"c")"},
      {"line\nfeed\rreturn", R"("line\nfeed\u000dreturn")"},
      {"back\\slash", R"("back\\slash")"},
      {std::string_view("\x00\x1f\x7f", 3), "\"\\u0000\\u001f\x7f\""},
      {"\u2028\u2029é/", "\"\u2028\u2029é/\""},
  };
  for (const auto& c : cases) EXPECT_EQ(jsonString(c.text), c.json) << c.text;
}

TEST(ErrorJson, CodeThenMessage) {
  EXPECT_EQ(errorJson("options", "size 1 4"), R"({"code":"options","message":"size 1 4"})");
  // The ready-made internal error is a constant, so this keeps it equal to what errorJson would
  // build from the same code and message.
  EXPECT_EQ(errorJson("internal", "The compiler stopped unexpectedly on this book."), kInternalErrorJson);
  EXPECT_EQ(kInternalErrorJson.size(), 79u);
}

}  // namespace
}  // namespace vesk::engine
