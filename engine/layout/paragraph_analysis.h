#pragma once

// What no font decides about a paragraph: its words, the segments of like style they are
// made of, and each segment's break points from hyphenation, dashes, slashes and web
// addresses. The three layouts of a compile set the same paragraphs at different sizes, so
// this is made once per paragraph and shared.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/book/run.h"

namespace vesk::engine {

class HyphenationMemo;

struct BreakPoint {
  std::uint32_t position = 0;  // the break falls before this character
  std::int32_t penalty = 0;
  bool flagged = false;
  bool insertsHyphen = false;
  std::uint8_t lastResort = 0;  // as a Penalty's
  // A soft hyphen's break where words may not be hyphenated: taken only in a stretch too wide
  // for any line, which is cut anyway (it then wakes as an ordinary hyphen).
  bool dormant = false;
  // Ends a line only where the next break would not fit it, as a Penalty's.
  std::uint8_t fills = 0;
};

struct ParagraphSegment {
  std::uint32_t first = 0, length = 0;  // in the analysis' characters
  std::optional<std::uint32_t> link;
  // The link of the run its last character comes in: marks join the segment of the character
  // they follow, whatever run they come in.
  std::optional<std::uint32_t> endLink;
  std::uint32_t start = 0;  // offset in the block
  std::uint8_t styleBits = 0;
  bool addressLike = false;  // breaks anywhere, never by width
  bool code = false;         // set as written, in a monospaced run or block
  // A break is allowed before it, inside its word: in CJK text, or after a dash, hyphen,
  // slash or zero-width space that ends the segment before it. Penalty and flag as a point's.
  bool breakBefore = false;
  bool breakBeforeFlagged = false;
  std::int16_t breakBeforePenalty = 0;
  std::uint32_t firstPoint = 0, pointCount = 0;  // in the analysis' points
  std::uint32_t utf8First = 0;                   // byte of its first character in the analysis' utf8
};

struct ParagraphWord {
  enum class Separator : std::uint8_t { Space, Forced, End };
  std::uint32_t firstSegment = 0;
  std::uint32_t segmentCount = 0;
  Separator separator = Separator::End;
  bool noBreak = false;
  // The space after the word: U+0020, or a no-break space: U+00A0, or U+2007 and U+202F,
  // which keep their own widths; at a line's opening, one of the fixed-width spaces too.
  char32_t space = 0x20;
  std::uint8_t spaceStyleBits = 0;  // of the run holding the space after the word
  // One of the words of a Windows path, which no-break spaces join into one name.
  bool inPath = false;
};

struct ParagraphAnalysis {
  std::u32string characters;  // of every text run, back to back
  std::string utf8;            // the same characters, encoded once for every layout's measuring
  std::vector<ParagraphSegment> segments;
  std::vector<ParagraphWord> words;
  std::vector<BreakPoint> points;  // each segment's, ascending, one per position
  std::size_t lastWithText = 0;    // the last word with a segment; words.size() for none
  // Characters [first, end) of each character carrying more marks than kMaxClusterMarks, with
  // its marks: in no segment.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> clustersLeftOut;

  std::span<const ParagraphSegment> of(const ParagraphWord& word) const {
    return {segments.data() + word.firstSegment, word.segmentCount};
  }
  std::u32string_view textOf(const ParagraphSegment& segment) const {
    return std::u32string_view(characters).substr(segment.first, segment.length);
  }
  // From the segment's first character on.
  std::string_view utf8Of(const ParagraphSegment& segment) const {
    return std::string_view(utf8).substr(segment.utf8First);
  }
  std::span<const BreakPoint> pointsOf(const ParagraphSegment& segment) const {
    return {points.data() + segment.firstPoint, segment.pointCount};
  }
};

namespace typeset {

// Bytes of a character in UTF-8.
inline std::size_t utf8Length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// Orders break points for merging: by position, the cheapest first.
bool breakPointBefore(const BreakPoint& a, const BreakPoint& b);
// Sorts points so, keeping only the cheapest at each position.
void mergeBreakPoints(std::vector<BreakPoint>& points);

// The most marks one character may carry, as Unicode's stream-safe text has at most: a
// cluster can't be broken, so a character with more would not fit a page. It is left out.
inline constexpr std::size_t kMaxClusterMarks = 30;

// The most closing marks kept with the character before them: a run that long can't take a
// line, and breaks as the text around it does.
inline constexpr std::size_t kClosingRunKept = 4;

// Characters that never start a line: whatever extends a grapheme cluster (combining marks,
// vowel signs, joiners), the Tibetan marks that close one, and the word joiner and zero-width
// no-break space, which join what stands on either side.
bool isNonStarter(char32_t c);
// The penalty of a web address's break between `before` and `after`: low after its
// punctuation, unless the mark is doubled ("//", "--"), which is read as one.
std::int32_t addressBreakPenalty(char32_t before, char32_t after);
bool isLetter(char32_t c);

inline constexpr char32_t kSoftHyphen = 0x00AD;
// A break opportunity of no width, drawn as nothing; <wbr> is read as one.
inline constexpr char32_t kZeroWidthSpace = 0x200B;

// The paragraph's analysis. styleBits are the block's, ORed into every run's; hyphenate asks
// for pattern breaks in the paragraph's language or a run's own; memo is optional. A cluster
// of more than kMaxClusterMarks marks is left out: its characters stay in `characters`, in no
// segment.
void analyseParagraph(ParagraphAnalysis& out, std::span<const book::Run> runs, std::string_view language,
                      std::uint8_t styleBits, bool hyphenate, HyphenationMemo* memo);

}  // namespace typeset
}  // namespace vesk::engine
