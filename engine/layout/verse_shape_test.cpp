// A poem quoted inside a definition keeps its shape at every type size: its wrapped lines stand
// further in than the line they continue, lines its classes indent stand apart from the others,
// and the quotation's own indents give way before a word is cut, as does a wrapped line's
// further indent for a word its line's start holds.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/book/read_book.h"
#include "engine/layout/layout_driver.h"
#include "engine/pack/engine_profile.h"

namespace vesk::engine {
namespace {

constexpr std::string_view kPoemInADefinition = R"(<!DOCTYPE html>
<html lang="en"><head><title>Entries</title></head><body>
<h1>Entries</h1>
<dl>
<dt>Absurdity, n.</dt>
<dd>
<p>A statement or belief manifestly inconsistent with one's own opinion.</p>
<blockquote epub:type="z3998:poem"><p>
<span>In Lethe's stream, doubtless, there's little of joy.</span><br/>
<span class="i1">And the warriors answered him all in a row,</span><br/>
<span>Caught the Whangdepootenawah!</span><br/>
<span>Whangdepootenawah! cried the chief of the tribe,</span><br/>
<span class="i7">with a long and a loud and a terrible cry,</span><br/>
<span class="i13">and a silence that fell on the river below.</span>
</p></blockquote>
<p>The definition goes on in prose.</p>
</dd>
</dl>
</body></html>)";

struct PoemLine {
  std::string text;
  int indentClass = 0;
};

const std::vector<PoemLine> kPoem = {
    {"In Lethe’s stream, doubtless, there’s little of joy.", 0},
    {"And the warriors answered him all in a row,", 1},
    {"Caught the Whangdepootenawah!", 0},
    {"Whangdepootenawah! cried the chief of the tribe,", 0},
    {"with a long and a loud and a terrible cry,", 7},
    {"and a silence that fell on the river below.", 13},
};

// One set line: where it starts and its text, runs joined.
struct PageLine {
  std::int32_t x = 0;
  std::string text;
};

std::vector<PageLine> pageLines(const EditionLayout& layout) {
  std::vector<PageLine> lines;
  for (const Page& page : layout.pages) {
    std::map<std::int32_t, PageLine> byBaseline;
    for (const DisplayItem& item : page.items) {
      const auto* text = std::get_if<TextItem>(&item);
      if (text == nullptr) continue;
      auto [line, added] = byBaseline.try_emplace(text->y, PageLine{text->x, {}});
      line->second.x = std::min<std::int32_t>(line->second.x, text->x);
      line->second.text += text->text;
    }
    for (auto& [y, line] : byBaseline) lines.push_back(std::move(line));
  }
  return lines;
}

// Each verse line of the poem as set: the x of its first line and of every wrapped one.
struct SetVerse {
  std::int32_t start = 0;
  std::vector<std::int32_t> wrapped;
};

std::vector<SetVerse> findPoem(const std::vector<PageLine>& lines, std::string& trouble) {
  std::vector<SetVerse> found;
  std::size_t at = 0;
  while (at < lines.size() && !lines[at].text.starts_with("In Lethe")) ++at;
  for (const PoemLine& verse : kPoem) {
    if (at == lines.size()) {
      trouble = "the poem ends before \"" + verse.text + "\"";
      return found;
    }
    SetVerse set{lines[at].x, {}};
    std::string joined = lines[at++].text;
    while (joined != verse.text && at < lines.size() && joined.size() < verse.text.size()) {
      // A line that ends in a hyphen the setter added continues the word.
      if (joined.ends_with('-') && !verse.text.starts_with(joined))
        joined.pop_back();
      else
        joined += ' ';
      set.wrapped.push_back(lines[at].x);
      joined += lines[at++].text;
    }
    if (joined != verse.text) {
      trouble = "\"" + verse.text + "\" is set as \"" + joined + "\"";
      return found;
    }
    found.push_back(set);
  }
  return found;
}

TEST(VerseShape, APoemInADefinitionKeepsItsIndentsAtEveryTypeSize) {
  const auto book = book::readBook(
      {reinterpret_cast<const std::uint8_t*>(kPoemInADefinition.data()), kPoemInADefinition.size()},
      "entries.html");
  ASSERT_TRUE(book.ok());
  bool someLineWraps = false;
  for (const std::string_view model : {"x4", "x3"}) {
    const auto profile = profileNamed(model);
    ASSERT_TRUE(profile);
    // The default step and the largest, each with its two neighbours: every step from 1 to 4.
    for (const std::optional<std::uint8_t> step :
         {std::optional<std::uint8_t>{}, std::optional<std::uint8_t>{4}}) {
      Appearance appearance;
      appearance.sizeStep = step;
      const auto laidOut = typeset::layoutEdition(*book, *profile, appearance, {});
      const auto* edition = std::get_if<LaidOutEdition>(&laidOut);
      ASSERT_NE(edition, nullptr);
      for (std::size_t l = 0; l < edition->edition.layouts.size(); ++l) {
        const std::string where =
            std::string(model) + (step ? ", step 4" : ", default step") + ", layout " + std::to_string(l);
        std::string trouble;
        const std::vector<SetVerse> poem = findPoem(pageLines(edition->edition.layouts[l]), trouble);
        ASSERT_EQ(trouble, "") << where;  // every line whole, no word cut without its hyphen
        const std::int32_t flush = poem[0].start;
        for (std::size_t n = 0; n < poem.size(); ++n) {
          if (kPoem[n].indentClass == 0) {
            EXPECT_EQ(poem[n].start, flush) << where << ", line " << n;
          } else {
            EXPECT_GT(poem[n].start, flush) << where << ", line " << n << " keeps its class's indent";
          }
          for (const std::int32_t x : poem[n].wrapped) {
            someLineWraps = true;
            EXPECT_GT(x, poem[n].start) << where << ", line " << n << ": a wrapped line stands further in";
            for (const SetVerse& other : poem) EXPECT_NE(x, other.start) << where << ", line " << n;
          }
        }
      }
    }
  }
  EXPECT_TRUE(someLineWraps);
}

}  // namespace
}  // namespace vesk::engine
