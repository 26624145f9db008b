/*
 * Pins down how parseOptions treats the options text: defaults, accepted values, errors, trimming
 * and repeated keys. The tests go through two helpers, one expecting options and the other an
 * error message, so each also checks which of the two outcomes came back.
 */
#include "engine/api/engine_options.h"

#include <gtest/gtest.h>

namespace vesk::engine {
namespace {

// If an error comes back, the failed expectation records the text and default options are
// returned, so the calling test runs on where std::get would throw.
EngineOptions parsed(std::string_view text) {
  auto result = parseOptions(text);
  EXPECT_TRUE(std::holds_alternative<EngineOptions>(result)) << text;
  return std::holds_alternative<EngineOptions>(result) ? std::get<EngineOptions>(result) : EngineOptions{};
}

// The counterpart for texts that must be refused; if options come back instead, the failure is
// recorded and the message is empty.
std::string errorOf(std::string_view text) {
  auto result = parseOptions(text);
  EXPECT_TRUE(std::holds_alternative<OptionsError>(result)) << text;
  return std::holds_alternative<OptionsError>(result) ? std::get<OptionsError>(result).message : "";
}

// Checks each default by itself, because comparing with a fresh EngineOptions would still pass if
// a default in the struct changed.
TEST(ParseOptions, EmptyTextGivesEveryDefault) {
  const EngineOptions options = parsed("");
  EXPECT_EQ(options.profile, "x3");
  EXPECT_FALSE(options.title);
  EXPECT_FALSE(options.authors);
  EXPECT_FALSE(options.appearance.sizeStep);
  EXPECT_EQ(options.appearance.margins, Margins::Medium);
  EXPECT_EQ(options.appearance.footer, Footer::Page);
  EXPECT_EQ(options.appearance.dither, Dither::Atkinson);
  EXPECT_TRUE(options.appearance.hyphenate);
  EXPECT_TRUE(options.appearance.hang);
  EXPECT_TRUE(options.appearance.smallCaps);
}

TEST(ParseOptions, TheApplicationsOwnTextParsesBack) {
  const EngineOptions options = parsed(
      "profile=x4pro\nmargins=wide\nfooter=hairline\ndither=floyd-steinberg\nhyphenate=0\nhang=0\n"
      "smallcaps=0\nsize=21\ntitle=Die Verwandlung\nauthors=Franz Kafka");
  EngineOptions expected;
  expected.profile = "x4pro";
  expected.title = "Die Verwandlung";
  expected.authors = std::vector<std::string>{"Franz Kafka"};
  // Filled by position, in the order Appearance declares its fields: step 3 from size 21, small
  // capitals, dither, hyphenate, hang, margins, footer. A change to that order has to be followed
  // here.
  expected.appearance = {3, false, Dither::FloydSteinberg, false, false, Margins::Wide, Footer::Hairline};
  // Compares through the defaulted operators, so a field added to either struct is covered without
  // a new line here.
  EXPECT_EQ(options, expected);
}

// Covers the mapping to steps and the number syntax together: a plus sign, a leading zero and
// outer spaces are accepted, while 16, 0 and 255 are valid numbers that name no step.
TEST(ParseOptions, SizeValues) {
  const struct {
    const char* value;
    std::optional<std::uint8_t> step;
  } cases[] = {
      {"12", 1}, {"14", 1}, {"18", 2}, {"21", 3}, {"24", 4}, {"+18", 2}, {"018", 2},
      {"16", std::nullopt}, {"0", std::nullopt}, {"255", std::nullopt}, {" 24 ", 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parsed(std::string("size=") + c.value).appearance.sizeStep, c.step) << c.value;
  }
  // A later size line that names no step clears an earlier one.
  EXPECT_FALSE(parsed("size=18\nsize=16").appearance.sizeStep);
}

// Only the ends of a value are trimmed, so "1 4" keeps its inner space and an empty value leaves
// "size " with the space at its end. In the three-line case the size error is the answer, because
// parsing stops before the bad margins line is reached.
TEST(ParseOptions, ErrorsNameTheTrimmedValue) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"size=256", "size 256"},   {"size=-1", "size -1"},     {"size=", "size "},
      {"size=1 4", "size 1 4"},   {"size=+", "size +"},       {"size= x ", "size x"},
      {"size=99999999999", "size 99999999999"},  {"margins=Wide", "margins Wide"},
      {"margins=", "margins "},   {"margins=narrow\nsize=abc\nmargins=bad", "size abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(c.text), c.message) << c.text;
}

TEST(ParseOptions, ForgivingValues) {
  EXPECT_EQ(parsed("footer=Hairline").appearance.footer, Footer::Page);
  EXPECT_EQ(parsed("footer=none").appearance.footer, Footer::None);
  EXPECT_EQ(parsed("footer=whatever").appearance.footer, Footer::Page);
  EXPECT_EQ(parsed("dither=Floyd-Steinberg").appearance.dither, Dither::Atkinson);
  EXPECT_EQ(parsed("margins=narrow").appearance.margins, Margins::Narrow);
  // Only an exact "0" switches a flag off, so "00", "false", "no" and the empty value leave all
  // three on.
  for (const char* value : {"00", "false", "", "1", "no"}) {
    const std::string v(value);
    const auto look = parsed("hyphenate=" + v + "\nhang=" + v + "\nsmallcaps=" + v).appearance;
    EXPECT_TRUE(look.hyphenate && look.hang && look.smallCaps) << value;
  }
  // The spaces around "0" are gone before the comparison, so these do count as off.
  const auto off = parsed("hyphenate=0\nhang= 0\nsmallcaps=0 ").appearance;
  EXPECT_FALSE(off.hyphenate || off.hang || off.smallCaps);
}

TEST(ParseOptions, LinesKeysAndTrimming) {
  // Only the first "=" divides; key and value are trimmed.
  EXPECT_EQ(parsed("title   =  A = B ").title, "A = B");
  // "\r\n" line ends, a line without "=", an unknown key and a key of the wrong case are skipped.
  const EngineOptions options = parsed("profile=x4\r\nmargins\r\ncolour=red\nProfile=x3\r\nhang=0\r\n");
  // "Profile" is a different key, so the later x3 doesn't replace x4. The bare "margins" line must
  // be skipped too: read as an empty value it would be an error.
  EXPECT_EQ(options.profile, "x4");
  EXPECT_FALSE(options.appearance.hang);
  // Later lines win; the empty profile is kept for the lookup to refuse.
  EXPECT_EQ(parsed("profile=x4\nprofile=").profile, "");
  // Unicode white space: no-break space, ideographic space, line separator.
  EXPECT_EQ(parsed("title=\u00a0\u3000Title\u2028").title, "Title");
  // A "\r" inside a line is no line break.
  EXPECT_EQ(parsed("title=a\rb").title, "a\rb");
}

TEST(ParseOptions, TitleAndAuthors) {
  // An empty or blank title counts as not given, so the optional stays unset and doesn't hold an
  // empty string.
  EXPECT_FALSE(parsed("title=").title);
  EXPECT_FALSE(parsed("title=   ").title);
  EXPECT_FALSE(parsed("authors=").authors);
  EXPECT_EQ(parsed("authors=Ann Smith, Bob Jones").authors, (std::vector<std::string>{"Ann Smith", "Bob Jones"}));
  // A name written surname first is split like any other pair, since the separator is the same.
  EXPECT_EQ(parsed("authors=Austen, Jane").authors, (std::vector<std::string>{"Austen", "Jane"}));
  // The value is trimmed first, to "A,B, ,  C ,". Cutting at each comma with a space gives "A,B",
  // then an empty piece that is dropped, then "C ,", whose last comma has no space after it and
  // stays.
  EXPECT_EQ(parsed("authors=A,B, ,  C , ").authors, (std::vector<std::string>{"A,B", "C ,"}));
  // A second authors line replaces the list and doesn't add to it.
  EXPECT_EQ(parsed("authors=A, B\nauthors=C").authors, (std::vector<std::string>{"C"}));
  // An empty second line leaves the first list standing.
  EXPECT_EQ(parsed("authors=A\nauthors=").authors, (std::vector<std::string>{"A"}));
}

}  // namespace
}  // namespace vesk::engine
