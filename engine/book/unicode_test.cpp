#include "engine/book/unicode.h"

#include <gtest/gtest.h>

namespace vesk::book::unicode {
namespace {

TEST(Unicode, EncodesAndDecodesEveryLength) {
  // One, two, three and four bytes, at the edges of each length.
  const std::u32string characters = U"a\u007F\u0080\u00E9\u07FF\u0800\u2014\uFFFF\U00010000\U0001F600\U0010FFFF";
  const std::string bytes = encode(characters);
  EXPECT_EQ(bytes,
            "a\x7F\xC2\x80\xC3\xA9\xDF\xBF\xE0\xA0\x80\xE2\x80\x94\xEF\xBF\xBF\xF0\x90\x80\x80\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF");
  EXPECT_EQ(decode(bytes), characters);
  std::string appended = "x";
  for (char32_t c : characters) append(appended, c);
  EXPECT_EQ(appended, "x" + bytes);
  EXPECT_EQ(encode(U""), "");
}

TEST(Unicode, MalformedBytesDecodeAsReplacements) {
  EXPECT_EQ(decode("a\xC3"), (std::u32string{U'a', kReplacement}));
  EXPECT_EQ(decode("\xE2\x80\x41"), (std::u32string{kReplacement, kReplacement, U'A'}));
  EXPECT_EQ(decode("\xED\xA0\x80"), std::u32string(3, kReplacement));  // a surrogate
}

TEST(Unicode, ComposesOnlyWhatNfcChanges) {
  const struct {
    std::string text;
    std::string composed;
  } cases[] = {
      {"plain text", "plain text"},
      {"caf\xC3\xA9 \xE2\x80\x94 \xE2\x80\x99tis", "caf\xC3\xA9 \xE2\x80\x94 \xE2\x80\x99tis"},
      {"cafe\xCC\x81", "caf\xC3\xA9"},                      // e + combining acute
      {"\xE2\x84\xAB ngstr\xC3\xB6m", "\xC3\x85 ngstr\xC3\xB6m"},  // the Angstrom sign is a singleton
      {"\xE1\x84\x80\xE1\x85\xA1", "\xEA\xB0\x80"},                // conjoining jamo
      {"\xE2\x80\x80 quad", "\xE2\x80\x82 quad"},                    // en quad becomes en space
      {"bad \xC3 byte", "bad \xC3 byte"},
  };
  for (const auto& c : cases) EXPECT_EQ(toNfc(c.text), c.composed) << c.text;
}

}  // namespace
}  // namespace vesk::book::unicode
