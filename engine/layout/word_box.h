#pragma once

// The measured pieces of one paragraph: word boxes, spaces, break opportunities and forced
// breaks, with what the line builder needs of each.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "engine/book/run.h"
#include "engine/layout/cluster_left_out.h"
#include "engine/layout/font_set.h"
#include "engine/layout/paragraph_analysis.h"

namespace vesk::engine {

class ParagraphAnalysisCache;

// What page flow knows of the paragraph being set.
struct ParagraphContext {
  std::uint32_t block = 0;
  std::uint16_t document = 0;
  std::function<bool(std::uint32_t link)> isNoteReference;
  const FontSet* fontSet = nullptr;
  std::uint32_t tolerance = 200;  // of the second breaking pass
  bool hyphenate = false;
  bool tibetan = false;
  ParagraphAnalysisCache* analyses = nullptr;  // optional, shared by the layouts of one compile
  bool runsKept = false;  // the paragraph's runs are the book's own, there as long as the analyses
  std::vector<ClusterLeftOut>* clustersLeftOut = nullptr;  // optional: told each cluster left out
};

namespace style_bits {
inline constexpr std::uint8_t kItalic = 1;
inline constexpr std::uint8_t kBold = 2;
inline constexpr std::uint8_t kSmallCaps = 4;
inline constexpr std::uint8_t kSuperscript = 8;
inline constexpr std::uint8_t kSubscript = 16;
inline constexpr std::uint8_t kMonospaced = 32;  // code: set as written, never hyphenated
}  // namespace style_bits

struct TextStyle {
  bool sizeOverridePresent = false;
  std::uint8_t sizeOverride = 0;
  std::uint8_t family = 0;
  std::uint8_t step = 0;
  std::uint8_t styleBits = 0;  // ORed into every run's bits
  std::uint8_t sizeStep() const { return sizeOverridePresent ? sizeOverride : step; }
};

struct WordBox {
  std::string text;    // display text: ligatures and forms substituted, small caps upper-cased
  std::string source;  // the book's characters, left empty where they are the display text
  std::vector<std::pair<std::uint32_t, std::int32_t>> kerning;  // (display character index, adjustment)
  std::optional<std::uint32_t> link;
  std::int32_t shift = 0;  // baseline shift, positive upwards
  std::uint8_t slot = 0;
  bool code = false;  // set as written: no ligature joins its letters
  std::int32_t width = 0;
  std::int32_t leadingKern = 0;  // against the previous box when the two touch
  std::uint32_t start = 0, end = 0;  // offsets in the block
  std::int32_t startHang = 0, endHang = 0;

  std::string_view bookText() const { return source.empty() ? std::string_view(text) : std::string_view(source); }
};

struct Space {
  bool noBreak = false;
  std::uint8_t slot = 0;
  // A figure or narrow no-break space keeps its own width, which neither stretches nor
  // shrinks; -1 for a word space, which takes its slot's and is justified.
  std::int32_t fixedWidth = -1;
  // The word spaces it stands for: several where a line of code holds a run of them, which
  // is set as written; one anywhere else.
  std::uint16_t count = 1;
};

struct DiscretionaryHyphen {
  std::int32_t correction = 0;  // width the line gains when the break is not taken
  std::uint8_t slot = 0;        // of the hyphen
};

struct Penalty {
  std::int32_t penalty = 0;
  bool flagged = false;
  // 0 an allowed break; else a last resort, taken only on a line where no break of a lower
  // tier fits: 1 at a no-break space, 2 between clusters.
  std::uint8_t lastResort = 0;
  // Ends a line only where the next break would not fit it, as an item's (linebreak::filling):
  // always after a mark inside code no line holds, on a line with nothing to stretch after
  // an address's.
  std::uint8_t fills = 0;
};

namespace last_resort {
inline constexpr std::uint8_t kNoBreakSpace = 1;
inline constexpr std::uint8_t kCluster = 2;
// The penalty of a cut between clusters of code before a capital that follows a lower-case
// letter ("FactoryBean" / "Configuration"), which reads better than one elsewhere (800).
inline constexpr std::int32_t kCaseChangePenalty = 700;
}  // namespace last_resort

struct ForcedBreak {};

using Piece = std::variant<WordBox, Space, DiscretionaryHyphen, Penalty, ForcedBreak>;

// Clusters (a character and the marks it carries) with a break before each and after the
// last: the emergency breaks of a word wider than any line, or the breaks everywhere of a web
// address. It stands for a Penalty, then for each cluster its WordBox and a Penalty, made only
// when asked for, so a word of a million characters holds its characters and a start each.
struct ClusterRun {
  std::u32string characters;
  std::vector<std::uint32_t> clusterStarts;  // index in characters of each cluster's first
  std::uint32_t start = 0;                   // block offset of characters[0]
  std::optional<std::uint32_t> link;
  std::int32_t shift = 0;
  std::uint8_t slot = 0, textSlot = 0, smallCapsSlot = 0;
  bool smallCaps = false;
  bool addressLike = false;       // each break's penalty by the character before it, else 800
  bool code = false;              // a break before a capital after a lower-case letter costs less
  std::int32_t firstPenalty = 0;  // of the break before the first cluster
  std::int32_t endPenalty = 0;    // of the break after the last cluster
  // By break, as runPenalty counts them: the ones that add a hyphen, the patterns' or the
  // book's, in place of the break between clusters there. Empty when none does.
  std::vector<bool> hyphens;
  std::string before, after;  // Tibetan stacks just outside it

  bool hyphenAt(std::size_t k) const { return !hyphens.empty() && hyphens[k]; }

  std::size_t pieceCount() const { return 2 * clusterStarts.size() + 1; }
};

class ParagraphPieces;

namespace typeset {
// Segments and no-break spaces of chains too wide for a line, which get last-resort breaks.
struct WideChains {
  std::vector<bool> segments;  // by segment; empty when there is none
  std::vector<bool> spaces;    // by word: the no-break space after it
  bool holds(std::size_t segment) const { return !segments.empty() && segments[segment]; }
  bool breaksSpaceAfter(std::size_t word) const { return !spaces.empty() && spaces[word]; }
};

// The widths of a paragraph's lines. A stretch is cut, between its clusters and at its
// sleeping pattern points, only where no line it can start holds it: what opens the paragraph
// starts the first line, anything else can start a later one. A cluster wider than the
// narrowest line is left out.
struct LineWidths {
  std::int32_t first = 0, later = 0;
  LineWidths(std::int32_t every) : first(every), later(every) {}  // every line alike, as a test sets them
  LineWidths(std::int32_t firstLine, std::int32_t laterLines) : first(firstLine), later(laterLines) {}
  std::int32_t narrowest() const { return std::min(first, later); }
  std::int32_t startable(bool opensParagraph) const { return opensParagraph ? first : later; }
};

// Builds a paragraph's pieces, within typeset::paragraphPieces.
struct ParagraphPiecesBuilder {
  static void build(ParagraphPieces& out, const ParagraphContext& context, const ParagraphAnalysis& analysis,
                    const TextStyle& style, LineWidths widths, const WideChains& wide);
  static WideChains wideChains(const ParagraphPieces& built, const ParagraphAnalysis& analysis, LineWidths widths);
  static bool widen(WideChains& wide, const ParagraphPieces& built, const ParagraphAnalysis& analysis,
                    std::span<const std::pair<std::size_t, std::size_t>> stretches);
};

void paragraphPieces(ParagraphPieces& pieces, const ParagraphContext& context, const ParagraphAnalysis& analysis,
                     const TextStyle& style, LineWidths widths);
void releasePieces(ParagraphPieces& pieces, std::size_t kept);
bool cutThroughout(ParagraphPieces& pieces, const ParagraphContext& context, const ParagraphAnalysis& analysis,
                   const TextStyle& style, LineWidths widths,
                   std::span<const std::pair<std::size_t, std::size_t>> stretches);
}  // namespace typeset

// A paragraph's pieces. Indices count them one by one, a run of clusters as spelt out; the
// run itself is held as one.
class ParagraphPieces {
 public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Piece i; one of a run is made into `made`, which is what is answered then.
  const Piece& at(std::size_t i, Piece& made) const { return placed_.empty() ? stored_[i] : atAmongRuns(i, made); }
  // Whether piece i is a box of one character of a run of clusters, with its width and hangs,
  // told without making the box.
  bool plainCluster(std::size_t i, std::int32_t& width, std::int32_t& startHang, std::int32_t& endHang) const;
  // Whether piece i is a box of a run of clusters that sets as one printable ASCII character
  // other than f, which joins no ligature and has no kerning of its own: its character and
  // run, told without making the box.
  const ClusterRun* asciiCluster(std::size_t i, char& c, std::uint32_t& start) const;
  // Whether piece i is a break of a run of clusters, told without making the piece: then
  // `hyphen` holds it where it adds a hyphen, else `penalty` does.
  bool runBreak(std::size_t i, std::optional<DiscretionaryHyphen>& hyphen, Penalty& penalty) const;
  // Whether piece i is a WordBox.
  bool isBox(std::size_t i) const;
  // Whether any piece is a box.
  bool holdsBox() const;
  // The pieces one by one, runs spelt out.
  std::vector<Piece> spelledOut() const;
  // How many pieces are held, a run counting one: what the paragraph costs to keep.
  std::size_t held() const { return stored_.size(); }
  // Characters [first, end) of the analysis of each cluster left out for being wider than the
  // narrowest line.
  std::span<const std::pair<std::uint32_t, std::uint32_t>> clustersLeftOut() const { return clustersLeftOut_; }
  // A line of code stands as many spaces of the block's face in as the no-break spaces that
  // open it (the reader's indent), which make no pieces; each part it wraps into stands
  // kWrappedIndent spaces further in than the block's step (the least its lines' indents
  // differ by; none where they all stand at one depth), or one more where that is a whole
  // number of steps, so as to stand where no line of the block does. An indent leaves a third
  // of the narrowest line to the text, parts included: a line keeps its own indent as long as
  // it leaves its parts kDeepestPartIndent more (or their offset, where that is less), and
  // deeper lines all stand there, their parts at the cap, where no line stands, however wide
  // the block's step. Where a line's parts could not hold its widest word there, they stand
  // closer to it, a space past it at least; where that is not enough, the block's depths give
  // way together (standLines).
  struct Indent {
    std::int32_t width = 0;  // spaces × the slot's space
    std::uint16_t spaces = 0;
    std::uint8_t slot = 0;
  };
  static constexpr std::uint16_t kWrappedIndent = 2;
  static constexpr std::size_t kDeepestPartIndent = 2 * kWrappedIndent;
  // The spaces a line of `own` spaces of indent stands in, or a part it wraps into.
  std::size_t indentSpaces(std::size_t own, bool wrapped) const;
  // The indent of a line starting at piece i, the start of a line of code or (`wrapped`) a
  // part it wraps into. Outside code, only a part that a line opened by spaces wraps into has
  // one: kWrappedIndent spaces past that line's own (the cap at most), whose opening spaces
  // leave room for it.
  Indent indentAt(std::size_t i, bool wrapped) const;
  // Whether the paragraph is code, whose blank lines are set as lines; the block's face.
  bool code() const { return code_; }
  std::uint8_t codeSlot() const { return indentSlot_; }

 private:
  friend void typeset::paragraphPieces(ParagraphPieces& pieces, const ParagraphContext& context,
                                       const ParagraphAnalysis& analysis, const TextStyle& style,
                                       typeset::LineWidths widths);
  friend void typeset::releasePieces(ParagraphPieces& pieces, std::size_t kept);
  friend bool typeset::cutThroughout(ParagraphPieces& pieces, const ParagraphContext& context,
                                     const ParagraphAnalysis& analysis, const TextStyle& style,
                                     typeset::LineWidths widths, std::span<const std::pair<std::size_t, std::size_t>> stretches);
  friend struct typeset::ParagraphPiecesBuilder;
  struct Placed {
    std::size_t stored = 0;  // index of its stand-in, a Penalty, in stored_
    std::size_t first = 0;   // index of its first piece
  };
  // Where piece i lies: the inRun-th piece of `run`, or stored_[stored] when run is null.
  struct Location {
    const ClusterRun* run = nullptr;
    std::size_t inRun = 0;
    std::size_t stored = 0;
  };
  // Callers walk the pieces in order, a few steps back at most: the run the last piece lay in
  // is looked at first, so a walk costs no search per cluster. The pieces of a paragraph
  // belong to one thread.
  Location locate(std::size_t i) const {
    if (placed_.empty()) return {nullptr, 0, i};
    if (lastRun_ < placed_.size() && i >= placed_[lastRun_].first) {
      const ClusterRun& run = runs_[lastRun_];
      const std::size_t inRun = i - placed_[lastRun_].first;
      if (inRun < run.pieceCount()) return {&run, inRun, 0};
      // A stored piece between that run and the next, as between the runs of a word of code
      // parted by its marks.
      if (lastRun_ + 1 == placed_.size() || i < placed_[lastRun_ + 1].first) {
        return {nullptr, 0, placed_[lastRun_].stored + 1 + (inRun - run.pieceCount())};
      }
    }
    return locateAfresh(i);
  }
  Location locateAfresh(std::size_t i) const;
  // The widths of pieces [from, end) up to a forced break: of their widest word, a stretch no
  // allowed break parts, and of them all.
  std::pair<std::int64_t, std::int64_t> wordWidths(std::size_t from, std::size_t end) const;
  // Where each line of code and the parts it wraps into stand. A line whose parts could not
  // hold its widest word at its depth has them stand closer to it; where that is not enough,
  // it stands shallower, and so do the block's other depths with it: lines at one depth stand
  // at one column, each deeper than the depths above it, as the author indented them.
  void standLines(typeset::LineWidths widths);
  // The run of piece i and where its character lies in it, when the piece is a box of a
  // one-character cluster of a run not in small capitals (or, `smallCaps`, of any run); else null.
  const ClusterRun* loneCharacter(std::size_t i, std::size_t& from, bool smallCaps = false) const;
  const Piece& atAmongRuns(std::size_t i, Piece& made) const;
  mutable std::size_t lastRun_ = 0;  // of placed_, where locate last found a piece
  const FontSet* set_ = nullptr;
  std::vector<Piece> stored_;
  std::vector<ClusterRun> runs_;
  std::vector<Placed> placed_;  // of runs_, in order
  struct NoBreakSpace {
    std::size_t piece = 0;  // its index in stored_
    std::size_t word = 0;   // the word it follows
  };
  std::vector<NoBreakSpace> noBreakSpaces_;
  struct IndentedLine {
    std::size_t from = 0, end = 0;  // its pieces: [from, end), end its forced break or the end
    std::size_t spaces = 0;         // its own indent
    std::size_t column = 0, part = 0;  // where it stands, and the parts it wraps into
  };
  std::vector<IndentedLine> indents_;  // every line of code with text, or indented line of text, ascending
  bool code_ = false;                  // the paragraph is code: its lines have indents
  std::uint8_t indentSlot_ = 0;        // the block's face
  std::int32_t indentSpace_ = 0;       // its space
  std::size_t mostIndent_ = 0;         // in spaces
  std::size_t wrappedIndent_ = kWrappedIndent;  // how much further in a wrapped part stands
  std::vector<std::pair<std::uint32_t, std::uint32_t>> clustersLeftOut_;
  std::size_t size_ = 0;
  typeset::WideChains wide_;  // the chains they were built with
};

namespace typeset {

// Unicode's Default_Ignorable_Code_Point: word joiner, zero-width joiners, byte order mark,
// variation selectors, bidi controls … Without a glyph they are set with none and no width.
bool isDefaultIgnorable(char32_t c);

// Advance of one character: its glyph's, the space's for U+0020, nothing for an ignorable
// character without glyph, half the size for any other without glyph.
inline std::int32_t advance(const Font& font, char32_t c) {
  if (c < 0x80) {
    if (c == 0x20) return font.space;
    const std::int32_t ascii = font.glyphs.asciiAdvance(static_cast<char>(c));
    return ascii != GlyphTable::kNoAdvance ? ascii : (font.size + 1) / 2;
  }
  if (const GlyphMetrics* glyph = font.glyph(c)) return glyph->advance;
  if (isDefaultIgnorable(c)) return 0;
  return (font.size + 1) / 2;
}

// Width of a space as set: its own, or its slot's word space for each it stands for.
inline std::int32_t spaceWidth(const FontSet& set, const Space& space) {
  return space.fixedWidth >= 0 ? space.fixedWidth : set.font(space.slot).space * space.count;
}

// The letters a box sets before ligatures and forms: the book's, upper-cased where the box
// shows lower-case letters as small capitals.
std::string lettersOf(const WordBox& box);

// "ffi", "ffl", "fi", "fl", "ff" joined where the font has the ligature.
std::string applyLigatures(const Font& font, std::string_view text);

// Advances plus kerning of a display text.
std::int32_t textWidth(const Font& font, std::string_view display);

std::int32_t startHang(const Font& font, std::string_view display);
std::int32_t endHang(const Font& font, std::string_view display);

// `code`: the letters are code, set as the reader types them, without ligatures.
WordBox measureWord(const FontSet& set, std::string_view source, std::uint8_t slot, std::int32_t shift,
                    std::optional<std::uint32_t> link, std::uint32_t start, std::string_view before = {},
                    std::string_view after = {}, bool code = false);
// The same into a box just made, where it is to stay.
void measureWord(WordBox& box, const FontSet& set, std::string_view source, std::uint8_t slot, std::int32_t shift,
                 std::optional<std::uint32_t> link, std::uint32_t start, std::string_view before,
                 std::string_view after, bool code);

// The paragraph's analysis as measured pieces for lines of these widths, past which a word
// gets emergency breaks.
ParagraphPieces paragraphPieces(const ParagraphContext& context, const ParagraphAnalysis& analysis,
                                const TextStyle& style, LineWidths widths);

// The same into `pieces`, emptied first, so that a caller setting paragraph after paragraph
// can keep their room.
void paragraphPieces(ParagraphPieces& pieces, const ParagraphContext& context, const ParagraphAnalysis& analysis,
                     const TextStyle& style, LineWidths widths);

// The same from the paragraph's runs; language is the paragraph's.
ParagraphPieces paragraphPieces(const ParagraphContext& context, std::span<const book::Run> runs,
                                std::string_view language, const TextStyle& style, bool hyphenate,
                                LineWidths widths);

// Gives back the room of pieces past `kept`, else empties them keeping it.
void releasePieces(ParagraphPieces& pieces, std::size_t kept);

// Builds the pieces again with last-resort breaks throughout the segments and no-break spaces
// of the stretches [first, end) of pieces, which a line set past its width holds; false when
// they had them all already.
bool cutThroughout(ParagraphPieces& pieces, const ParagraphContext& context, const ParagraphAnalysis& analysis,
                   const TextStyle& style, LineWidths widths,
                   std::span<const std::pair<std::size_t, std::size_t>> stretches);

}  // namespace typeset
}  // namespace vesk::engine
