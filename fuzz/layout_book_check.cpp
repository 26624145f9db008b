#include "fuzz/layout_book_check.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <map>
#include <optional>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "engine/book/marker_handover.h"
#include "engine/book/unicode.h"
#include "engine/layout/font_set.h"
#include "engine/layout/tibetan.h"
#include "engine/layout/word_box.h"
#include "engine/pack/engine_profile.h"
#include "renderer/pack_pages.h"
#include "renderer/vesk_pack.h"

namespace vesk::fuzz {
namespace {

namespace engine = vesk::engine;
namespace book = vesk::book;

// White space, and the invisible characters pages leave out.
bool layoutBookBlank(char32_t c) {
  return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) || u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

// Text as the check compares it: case folded, since small capitals set lower-case letters as
// capitals (and a capital of the pages may stand for any letter it is the capital of), without
// the invisible characters pages leave out, and each stretch of white space one separator
// (kWordGap) between words. A book's private-use characters are set as U+FFFD
// (the font set's Tibetan forms live there).
constexpr char32_t kWordGap = U' ';
// A gap the pages may leave out: before a note reference, which hugs the word before it.
// Beyond Unicode, so no book's character is read as it.
constexpr char32_t kOptionalGap = 0x110000;
// A line end the pages must have: a forced break, or a block's start. A run of them, and the
// white space about them, is one.
constexpr char32_t kForcedLineEnd = 0x110001;
// A picture: in the book's text one a list's number stands over, in the pages' each drawn,
// where it stands among the lines. Pictures may wait for a later page; a number's may not.
constexpr char32_t kPicture = 0x110002;

bool comparableGap(char32_t c) { return c == kWordGap || c == kOptionalGap; }

struct ComparableText {
  std::u32string text;
  // By character of text: what it reads as where small capitals set it as a capital whose
  // folding keeps apart from its own (dotless ı, set as I, which folds to i); else itself.
  std::u32string asCapital;
  // By character of text: whether it comes of a capital letter.
  std::vector<bool> capital;
  // By character of text: whether it is a gap or line end no page may end at (one in or
  // after a list's number, which never stands alone at a page's foot).
  std::vector<bool> held;
  bool gapPending = false;
  bool lineEndPending = false;
  bool holding = false;   // the text appended is a list's number
  bool inNumber = false;  // some of it is pushed: a gap now is one inside it
  bool holdNext = false;  // the next gap or line end follows one
  bool picturePending = false;  // a number's picture follows, before the next text

  void gap() { gapPending = true; }
  void lineEnd() { lineEndPending = true; }
  void push(char32_t c, char32_t shownAsCapital = 0, bool fromCapital = false) {
    text += c;
    asCapital += shownAsCapital != 0 ? shownAsCapital : c;
    capital.push_back(fromCapital);
    const bool separator = c == kWordGap || c == kOptionalGap || c == kForcedLineEnd;
    held.push_back(separator && (inNumber || holdNext));
    if (separator) holdNext = false;
    inNumber = holding && !separator;
  }
  // A list's number: neither a gap in it nor the gap or line end after it may be a page's end.
  void appendNumber(std::u32string_view characters) {
    holding = true;
    append(characters);
    holding = inNumber = false;
    holdNext = true;
  }
  // `hugs`: the text is a note reference, which may leave out the gap before it. `leftOut`:
  // by character, whether the layout left it out, as if the book had not held it.
  // `smallCapitals`: the text may be set in small capitals, where alone a capital stands for it.
  void append(std::u32string_view characters, bool hugs = false, std::span<const std::uint8_t> leftOut = {},
              bool smallCapitals = false) {
    for (std::size_t i = 0; i < characters.size(); ++i) {
      if (!leftOut.empty() && leftOut[i] != 0) continue;
      const auto character = static_cast<UChar32>(characters[i]);
      icu::UnicodeString folded(character);
      folded.foldCase();
      // Its capital, folded, where that differs from its own folding letter for letter.
      icu::UnicodeString capitalFolded;
      if (smallCapitals && character >= 0x80 && u_isULowercase(character)) {
        capitalFolded = icu::UnicodeString(character).toUpper(icu::Locale::getRoot()).foldCase();
        if (capitalFolded == folded || capitalFolded.countChar32() != folded.countChar32()) capitalFolded.remove();
      }
      const bool fromCapital = u_isUUppercase(character);
      for (std::int32_t f = 0, k = 0; f < folded.length();
           f = folded.moveIndex32(f, 1), k = capitalFolded.moveIndex32(k, 1)) {
        const auto c = static_cast<char32_t>(folded.char32At(f));
        if (u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) {
          gapPending = true;
        } else if (!u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) {
          if (lineEndPending && !text.empty()) {
            push(kForcedLineEnd);
          } else if (gapPending && !text.empty()) {
            push(hugs ? kOptionalGap : kWordGap);
          }
          gapPending = lineEndPending = hugs = false;
          if (picturePending) {
            push(kPicture);
            picturePending = false;
          }
          const auto shown = capitalFolded.isEmpty() ? 0 : static_cast<char32_t>(capitalFolded.char32At(k));
          push(engine::tibetan::isPrivateUse(c) ? U'\uFFFD' : c, shown, fromCapital);
        }
      }
    }
  }
  void append(std::string_view utf8, bool hugs = false) { append(book::unicode::decode(utf8), hugs); }
};

// A raised or lowered run that leads to a note, set against the word before it.
bool noteReferenceRun(const book::ParsedBook& parsed, const book::run::Text& text) {
  return text.link && *text.link < parsed.links.size() &&
         std::holds_alternative<book::link::Note>(parsed.links[*text.link]) &&
         text.style.has(static_cast<std::uint8_t>(book::Style::Superscript | book::Style::Subscript));
}

// Whether the block holds a list item's marker, which the pages draw whatever the block sets:
// an item whose picture is left out keeps its number.
bool holdsItemMarker(const book::Block& block) {
  return block.item || std::holds_alternative<book::kind::ListItem>(block.kind);
}

// Visits the blocks page flow sets for one layout's body or notes, in order, with the label
// that leads a note's first text block (else null) and the note being set (none in the body).
template <typename Visit>
void forEachSetBlock(const book::ParsedBook& parsed, bool notes, Visit visit) {
  if (!notes) {
    for (std::size_t d = 0; d < parsed.documents.size(); ++d) {
      const auto& blocks = parsed.documents[d].blocks;
      for (std::size_t b = 0; b < blocks.size(); ++b) {
        if (blocks[b].footnote || (book::blockIsEmpty(blocks[b]) && !holdsItemMarker(blocks[b]))) continue;
        visit(blocks[b], nullptr, std::nullopt, d, b);
      }
    }
    return;
  }
  for (std::size_t n = 0; n < parsed.notes.size(); ++n) {
    const book::Note& note = parsed.notes[n];
    if (note.bodyDocument >= parsed.documents.size()) continue;
    const auto& blocks = parsed.documents[note.bodyDocument].blocks;
    const std::size_t first = std::min<std::size_t>(note.bodyFirst, blocks.size());
    const std::size_t end = std::clamp<std::size_t>(note.bodyEnd, first, blocks.size());
    bool labelled = false;
    for (std::size_t b = first; b < end; ++b) {
      if (book::blockIsEmpty(blocks[b]) && !holdsItemMarker(blocks[b])) continue;
      const bool text = !std::holds_alternative<book::kind::Image>(blocks[b].kind);
      visit(blocks[b], text && !labelled ? &note.label : nullptr, std::optional<std::uint32_t>(n),
            std::size_t{note.bodyDocument}, b);
      labelled = labelled || text;
    }
  }
}

// Where a layout says it left out clusters, by the note set (none in the body), document and
// block: characters [first, end) of the paragraph as set.
using LeftOutPlaces = std::map<std::tuple<std::optional<std::uint32_t>, std::size_t, std::size_t>,
                               std::vector<std::pair<std::uint32_t, std::uint32_t>>>;

LeftOutPlaces leftOutPlaces(const std::vector<engine::ClusterLeftOut>& clusters) {
  LeftOutPlaces places;
  for (const engine::ClusterLeftOut& cluster : clusters) {
    places[{cluster.note, cluster.document, cluster.block}].emplace_back(cluster.first, cluster.end);
  }
  return places;
}

// The book's text as page flow is given it for one layout: the chapters' blocks (or the
// notes', each led by its label) as read, with the list markers and scene-break marks it adds
// (an item's marker before the block that opens it, a picture's on a line of its own),
// each block on lines of its own and each forced break a line's end, and without the clusters
// the layout says it left out. Where
// the layout says it left out what is no character with its marks, `misreported` says so.
ComparableText bookText(const book::ParsedBook& parsed, bool notes, bool sceneBreakGlyph,
                        const LeftOutPlaces& leftOut, std::string& misreported) {
  ComparableText out;
  // The block set before, in its document. A block after a heading may follow a chapter's
  // opening, whose small capitals then wait for the first paragraph outside any list.
  std::optional<std::pair<std::size_t, std::size_t>> before;
  bool armed = false;
  // A picture's marker, with the picture: it stands on a line of its own, or before the item's
  // next block where the picture couldn't be prepared (whose line end it may stand for).
  std::optional<std::pair<const book::Block*, book::kind::ListItem>> held;
  // The block a list's number ends, with nothing of its item after it yet, and that item.
  std::optional<std::pair<const book::Block*, book::kind::ListItem>> ended;
  std::size_t heldDocument = 0, endedDocument = 0;
  const auto pictured = [&parsed](const book::Block& block) {
    const auto* image = std::get_if<book::kind::Image>(&block.kind);
    return image != nullptr && image->image < parsed.images.size();
  };
  const auto settle = [&] {
    if (!held) return;
    out.lineEnd();
    out.appendNumber(book::unicode::decode(held->second.marker));
    out.picturePending = pictured(*held->first);
    // Without its picture the number is all its item sets: what follows is no part of it.
    out.holdNext = out.picturePending;
    held.reset();
  };
  forEachSetBlock(parsed, notes, [&](const book::Block& block, const std::string* label,
                                     std::optional<std::uint32_t> note, std::size_t document, std::size_t b) {
    const bool heading = std::holds_alternative<book::kind::Heading>(block.kind);
    if (!heading && before && before->first == document &&
        std::holds_alternative<book::kind::Heading>(parsed.documents[document].blocks[before->second].kind)) {
      armed = !notes;
    }
    before.emplace(document, b);
    // A number that ended its block, no picture after it, holds what follows only where that
    // stands in its item, in its chapter: else the number is all its item sets.
    if (ended && (endedDocument != document || !book::standsInItemOf(*ended->first, ended->second, block))) {
      out.holdNext = false;
    }
    ended.reset();
    const bool opensChapter =
        armed && std::holds_alternative<book::kind::Paragraph>(block.kind) && block.listDepth == 0;
    if (opensChapter) armed = false;
    std::optional<book::kind::ListItem> taken;
    bool takenPictured = false;
    // Page flow sets a chapter apart: a picture's number goes no further than its chapter's end.
    if (held && heldDocument == document && book::standsInItemOf(*held->first, held->second, block)) {
      taken = std::move(held->second);
      takenPictured = pictured(*held->first);
      held.reset();
    }
    settle();
    if (std::holds_alternative<book::kind::Image>(block.kind)) {
      std::optional<book::kind::ListItem> marker = block.item;
      if (taken && marker) marker->marker = taken->marker + "\u00A0" + marker->marker;
      if (taken && !marker) marker = taken;
      if (marker) held.emplace(&block, std::move(*marker));
      heldDocument = document;
      return;
    }
    // The paragraph's characters as set, piece by piece, whether each hugs the word before, and
    // the forced breaks between them (pieces of no characters).
    struct Piece {
      std::u32string characters;
      bool hugs = false, lineBreak = false;
      bool smallCapitals = false;  // the book's small capitals, or an opening's first word
      bool number = false;         // a list item's marker
      bool picture = false;        // a number its picture follows
    };
    std::vector<Piece> pieces;
    if (label != nullptr) pieces.push_back({book::unicode::decode(*label + ".\u2002")});
    if (std::holds_alternative<book::kind::SceneBreak>(block.kind)) {
      pieces.push_back({book::unicode::decode(sceneBreakGlyph ? "\u2042" : "*\u00A0\u00A0\u00A0*\u00A0\u00A0\u00A0*")});
    } else {
      const auto* item = std::get_if<book::kind::ListItem>(&block.kind);
      if (item == nullptr && block.item) item = &*block.item;
      if (taken) {
        pieces.push_back({book::unicode::decode(taken->marker + "\u00A0"), false, false, false, true, takenPictured});
      }
      if (item != nullptr) pieces.push_back({book::unicode::decode(item->marker + "\u00A0"), false, false, false, true});
      // A chapter's opening sets the first word of its first paragraph in small capitals,
      // where that word opens a plain run.
      bool opening = opensChapter;
      for (const book::Run& run : block.runs) {
        if (const auto* text = std::get_if<book::run::Text>(&run)) {
          const bool smallCapitals = text->style.has(book::Style::SmallCaps);
          if (std::exchange(opening, false) && text->style.bits == 0) {
            const std::size_t word = std::min(text->text.find(' '), text->text.find("\u200B"));
            pieces.push_back({book::unicode::decode(text->text.substr(0, word)), false, false, true});
            if (word == std::string::npos) continue;
            pieces.push_back({book::unicode::decode(text->text.substr(word))});
            continue;
          }
          pieces.push_back(
              {book::unicode::decode(text->text), noteReferenceRun(parsed, *text), false, smallCapitals});
        } else {
          opening = false;
          if (std::holds_alternative<book::run::LineBreak>(run)) pieces.push_back({{}, false, true});
        }
      }
    }
    std::u32string paragraph;
    for (const Piece& piece : pieces) paragraph += piece.characters;
    std::vector<std::uint8_t> left(paragraph.size(), 0);
    if (const auto found = leftOut.find({note, document, b}); found != leftOut.end()) {
      for (const auto& [first, end] : found->second) {
        const bool cluster = first < end && end <= paragraph.size() && end - first >= 2 &&
                             std::all_of(paragraph.begin() + first + 1, paragraph.begin() + end,
                                         [](char32_t c) { return engine::typeset::isNonStarter(c); });
        if (!cluster && misreported.empty()) {
          misreported = "characters " + std::to_string(first) + " to " + std::to_string(end) + " of block " +
                        std::to_string(b) + " of document " + std::to_string(document) +
                        " said to be left out are no character with its marks";
        }
        if (cluster) std::fill(left.begin() + first, left.begin() + end, 1);
      }
    }
    out.lineEnd();
    std::size_t at = 0;
    for (const Piece& piece : pieces) {
      if (piece.lineBreak) out.lineEnd();
      out.holding = piece.number;
      out.append(piece.characters, piece.hugs, std::span(left).subspan(at, piece.characters.size()),
                 piece.smallCapitals);
      out.holding = out.inNumber = false;
      if (piece.number) out.holdNext = true;
      if (piece.picture) out.picturePending = true;
      at += piece.characters.size();
    }
    const auto* own = std::get_if<book::kind::ListItem>(&block.kind);
    if (own == nullptr && block.item) own = &*block.item;
    if (own == nullptr && taken) own = &*taken;
    if (out.holdNext && !out.picturePending && own != nullptr) {
      ended.emplace(&block, *own);
      endedDocument = document;
    }
  });
  settle();
  if (out.picturePending) out.push(kPicture);
  return out;
}

// How many pictures page flow sets for one layout's body or notes: one for each picture block
// and each picture in a block's text whose image the book has.
std::size_t bookPictures(const book::ParsedBook& parsed, bool notes) {
  std::size_t count = 0;
  forEachSetBlock(parsed, notes, [&](const book::Block& block, const std::string*, std::optional<std::uint32_t>,
                                     std::size_t, std::size_t) {
    if (const auto* image = std::get_if<book::kind::Image>(&block.kind)) {
      count += image->image < parsed.images.size() ? 1 : 0;
      return;
    }
    for (const book::Run& run : block.runs) {
      const auto* image = std::get_if<book::run::Image>(&run);
      count += image != nullptr && image->image < parsed.images.size() ? 1 : 0;
    }
  });
  return count;
}

// The pages' text as compared: its lines' ends marked (kLineEnd, or kPageEnd for a page's last
// line), and the hyphens that end a line: a break's hyphen is no character of the book.
constexpr char32_t kLineEnd = U'\n';
constexpr char32_t kPageEnd = U'\f';

struct PagesText {
  std::u32string text;
  std::vector<bool> lineEndHyphen;
  std::vector<bool> capital;  // by character: whether it comes of a capital letter
};

void pushPagesCharacter(PagesText& out, char32_t c) {
  out.text += c;
  out.lineEndHyphen.push_back(false);
  out.capital.push_back(false);
}

// `picturesBefore`: by line of the page's text, how many pictures stand above it (and below
// the line before); its last entry, those below the last line.
void appendPage(PagesText& out, std::string_view page, const std::vector<std::size_t>& picturesBefore) {
  std::size_t lineIndex = 0;
  const auto pictures = [&](std::size_t at) {
    for (std::size_t n = at < picturesBefore.size() ? picturesBefore[at] : 0; n > 0; --n) pushPagesCharacter(out, kPicture);
  };
  while (!page.empty()) {
    pictures(lineIndex++);
    const std::size_t feed = page.find('\n');
    std::string_view line = page.substr(0, feed);
    page = feed == std::string_view::npos ? std::string_view() : page.substr(feed + 1);
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    const bool hyphen = !line.empty() && line.back() == '-';
    if (hyphen) line.remove_suffix(1);
    ComparableText comparable;
    comparable.append(line);
    // A hyphen standing alone at a line's end ("./out -" / "-x") keeps the gap before it.
    if (hyphen && comparable.gapPending && !comparable.text.empty()) comparable.push(kWordGap);
    out.text += comparable.text;
    out.lineEndHyphen.resize(out.text.size(), false);
    out.capital.insert(out.capital.end(), comparable.capital.begin(), comparable.capital.end());
    if (hyphen) {
      out.text += U'-';
      out.lineEndHyphen.push_back(true);
      out.capital.push_back(false);
    }
    if (!out.text.empty() && out.text.back() != kLineEnd && out.text.back() != kPageEnd) {
      out.text += kLineEnd;
      out.lineEndHyphen.push_back(false);
      out.capital.push_back(false);
    }
  }
  pictures(picturesBefore.empty() ? 0 : picturesBefore.size() - 1);
  if (!out.text.empty() && out.text.back() == kLineEnd) {
    out.text.back() = kPageEnd;
  } else if (!out.text.empty() && out.text.back() != kPageEnd) {
    pushPagesCharacter(out, kPageEnd);
  }
}

// By line of a page's text (its runs read into lines as the text is), how many of its pictures
// stand above that line and below the one before; the last entry, below every line. A picture
// stands above a line whose baseline is below the picture's middle.
std::vector<std::size_t> picturesByLine(const std::vector<RunBox>& runs, const std::vector<PictureBox>& pictures,
                                        std::string_view pageText) {
  std::vector<std::int32_t> baselines;  // of each line, its first run's
  std::int32_t lastBaseline = -100000, lastEnd = -100000;
  bool written = false;
  for (const RunBox& run : runs) {
    const std::int32_t y = run.baseline, ascent = run.baseline - run.top;
    const bool sameLine = (lastBaseline - 30 <= y && y <= lastBaseline + 4) ||
                          (run.left >= lastEnd && y - ascent < lastBaseline && y > lastBaseline);
    if (written ? !sameLine : !run.text.empty()) baselines.push_back(y);
    written = written || !run.text.empty();
    lastBaseline = sameLine ? std::max(lastBaseline, y) : y;
    lastEnd = run.right;
  }
  const std::size_t lines = pageText.empty() ? 0 : 1 + static_cast<std::size_t>(std::count(pageText.begin(), pageText.end(), '\n'));
  std::vector<std::size_t> before(lines + 1, 0);
  for (const PictureBox& picture : pictures) {
    std::size_t line = lines;
    if (baselines.size() == lines) {
      const std::int32_t middle = (picture.top + picture.bottom) / 2;
      line = static_cast<std::size_t>(std::find_if(baselines.begin(), baselines.end(),
                                                   [middle](std::int32_t b) { return b > middle; }) -
                                      baselines.begin());
    }
    ++before[line];
  }
  return before;
}

// Whether a Tibetan line's justification may widen after this character where the book has
// no gap: after a tsheg, a shad or a mark that ends like one.
bool tibetanGapAfter(char32_t c) {
  return c == 0x0F08 || c == 0x0F14 || engine::tibetan::isTsheg(c) || engine::tibetan::isShad(c);
}

// Whether the pages set the book's text: each character of the pages is the book's next, and
// where the book has a gap between words the pages have one too, or a line's end: a line's
// end stands for one gap or none, and before a note reference the pages may have none. Where
// the book ends a line (a forced break, a block's start) the pages end one. A gap
// the pages show where the book has none is a word torn apart, unless a Tibetan line's
// justification widened it. A hyphen at a line's end may stand for none. A page's end reads as a
// line's, except (`numbersHeld`) where the book holds a list's number to what it numbers. A
// picture of the pages stands where the book has a number's picture, or is one of those that
// may wait for a later page; a number's picture the pages lack is one left out, where the
// layouts say they left out some (`picturesLeftOut`), or else (`picturesHeld`) a fault.
// Where a book's own hyphen follows a break's ("ver-" / "-iche" at a soft hyphen before a
// hyphen), either may be the book's: the other is tried when the first leads nowhere. A
// reading that can't be finished in its budget passes nothing.
enum class TextReading { Same, Differs, Unfinished };

struct ReadingRules {
  bool numbersHeld = true, picturesHeld = true, picturesLeftOut = false;
};

TextReading readBookText(const ComparableText& book, const PagesText& pages, ReadingRules rules) {
  const bool numbersHeld = rules.numbersHeld;
  const bool pictureMayLack = rules.picturesLeftOut || !rules.picturesHeld;
  const std::u32string& text = book.text;
  // Where the pages are and the book.
  struct At {
    std::size_t p = 0, b = 0;
  };
  // What follows a place is the same whichever reading reached it, so each place where
  // readings part is read on from once. A reading that met one read before ends there.
  std::unordered_set<std::uint64_t> seen;
  const auto firstVisit = [&seen](const At& at) { return seen.insert(std::uint64_t{at.p} << 32 | at.b).second; };
  std::vector<At> untried;  // where another reading may go on
  At at;
  // Far more than any book's own readings take: each character of either text read some
  // dozens of times over.
  const std::size_t budget = 32 * (pages.text.size() + text.size()) + 100'000;
  std::size_t steps = 0;
  bool parted = false;  // the reading has just left another behind at a place
  for (;;) {
    bool failed = false;
    for (; at.p < pages.text.size() && !failed; ++at.p) {
      if (++steps > budget) return TextReading::Unfinished;
      if (parted) {
        parted = false;
        if (!firstVisit(at)) {
          failed = true;
          break;
        }
      }
      const char32_t c = pages.text[at.p];
      if (c == kPicture) {
        if (at.b < text.size() && text[at.b] == kPicture) ++at.b;
        continue;
      }
      while (pictureMayLack && at.b < text.size() && text[at.b] == kPicture) ++at.b;
      if (c == kLineEnd || c == kPageEnd || c == kWordGap) {
        // A number's picture the pages lack here was left out (where the layouts say some
        // were): the number is all its item sets, and may end a page.
        const bool pictureLeftOut = pictureMayLack && at.b + 1 < text.size() && text[at.b + 1] == kPicture &&
                                    (at.p + 1 == pages.text.size() || pages.text[at.p + 1] != kPicture);
        if (c == kPageEnd && numbersHeld && at.b < text.size() && book.held[at.b] && !pictureLeftOut) {
          failed = true;
          break;
        }
        // Else the line's end stands for none, or a Tibetan line's justification widened it,
        // or a word is torn apart.
        if (at.b < text.size() &&
            (comparableGap(text[at.b]) || (c != kWordGap && text[at.b] == kForcedLineEnd))) {
          ++at.b;
        } else if (c == kWordGap && (at.b == 0 || !tibetanGapAfter(text[at.b - 1]))) {
          failed = true;
        }
        continue;
      }
      if (at.b < text.size() && text[at.b] == kOptionalGap) ++at.b;
      // A capital stands for the letter it is the capital of: small capitals set ı as I.
      if (at.b < text.size() && (text[at.b] == c || (pages.capital[at.p] && book.asCapital[at.b] == c))) {
        if (pages.lineEndHyphen[at.p]) {
          if (firstVisit({at.p + 1, at.b})) untried.push_back({at.p + 1, at.b});
          parted = true;
        }
        ++at.b;
        continue;
      }
      if (!pages.lineEndHyphen[at.p]) failed = true;
    }
    // What the pages end before may only be gaps.
    while (!failed && at.b < text.size() &&
           (comparableGap(text[at.b]) || text[at.b] == kForcedLineEnd || (pictureMayLack && text[at.b] == kPicture))) {
      ++at.b;
    }
    if (!failed && at.b == text.size()) return TextReading::Same;
    if (untried.empty()) return TextReading::Differs;
    at = untried.back();
    untried.pop_back();
    parted = false;
  }
}

// How far a line's ink may reach past the text area, left, right, above and below, for what
// it sets: the hangs of the characters that start and end it when punctuation hangs (in the
// layout's text slots; headings are centred and hang nothing), and the ink of those
// characters' glyphs past their advances (an italic J's tail), of any of its glyphs above its
// slot's ascent or below its descent (a capital's stacked accents). A line that runs off the
// page with a letter at its end has nothing to excuse it, whatever the lines beside it hang.
std::array<std::int32_t, 4> lineAllowance(const engine::FontSet& set, int step, bool hang, std::u32string line) {
  std::vector<int> textSlots, allSlots;
  for (int style = 0; style < 4; ++style) textSlots.push_back(engine::fonts::textSlot(0, step, style));
  textSlots.push_back(engine::fonts::superscriptSlot(set, 0, step));
  textSlots.push_back(engine::fonts::smallCapsSlot(set, 0, step));
  allSlots = textSlots;
  const int headingStep = std::min(step + 1, 4);
  for (int style = 0; style < 4; ++style) allSlots.push_back(engine::fonts::textSlot(0, headingStep, style));
  std::array<std::int32_t, 4> allowance{};
  auto inkPast = [&](char32_t c, std::array<std::int32_t, 4>& out, bool sides) {
    for (const int slot : allSlots) {
      const engine::Font& font = set.font(slot);
      const engine::GlyphMetrics* glyph = font.glyph(c);
      if (glyph == nullptr || glyph->height < 1) continue;
      if (sides) {
        out[0] = std::max(out[0], -glyph->left);
        out[1] = std::max(out[1], glyph->left + glyph->width - glyph->advance);
      }
      out[2] = std::max(out[2], glyph->top - font.ascent);
      out[3] = std::max(out[3], glyph->height - glyph->top - font.descent);
    }
  };
  // A line's ends are its first and last characters with ink: a zero-width space at its end
  // leaves the italic letter before it its tail.
  while (!line.empty() && layoutBookBlank(line.back())) line.pop_back();
  const std::size_t inked = std::find_if_not(line.begin(), line.end(), layoutBookBlank) - line.begin();
  line.erase(0, inked);
  if (line.empty()) return allowance;
  for (const char32_t c : line) inkPast(c, allowance, false);
  std::array<std::int32_t, 4> first{}, last{};
  inkPast(line.front(), first, true);
  inkPast(line.back(), last, true);
  std::int32_t startHang = 0, endHang = 0;
  if (hang) {
    const std::string start = book::unicode::encode(line.substr(0, 1));
    const std::string end = book::unicode::encode(line.substr(line.size() - std::min<std::size_t>(line.size(), 2)));
    for (const int slot : textSlots) {
      startHang = std::max(startHang, engine::typeset::startHang(set.font(slot), start));
      endHang = std::max(endHang, engine::typeset::endHang(set.font(slot), end));
    }
  }
  allowance[0] = first[0] + startHang;
  allowance[1] = last[1] + endHang;
  return allowance;
}

// The page's runs gathered into lines as its text reads them: a run on a baseline up to 30
// pixels above the line's, or 4 below, is on that line. Gives each run's line.
std::vector<std::size_t> runLines(const std::vector<RunBox>& runs) {
  std::vector<std::size_t> lines(runs.size());
  std::int32_t lastBaseline = -100000;
  std::size_t line = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const std::int32_t y = runs[i].baseline;
    const bool sameLine = lastBaseline - 30 <= y && y <= lastBaseline + 4;
    if (!sameLine && i > 0) ++line;
    lastBaseline = sameLine ? std::max(lastBaseline, y) : y;
    lines[i] = line;
  }
  return lines;
}

// The most justification may take from each space of a line: its spaces give up alike, up
// to a third of the widest among them (a pixel at least). Gives it by run.
std::vector<std::int32_t> lineShrinks(const engine::FontSet& set, const std::vector<RunBox>& runs,
                                      const std::vector<std::size_t>& lineOf) {
  std::vector<std::int32_t> byLine(runs.empty() ? 0 : lineOf.back() + 1, 1);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (runs[i].narrowestSpace < 0) continue;
    byLine[lineOf[i]] = std::max(byLine[lineOf[i]], set.font(runs[i].slot).space / 3);
  }
  std::vector<std::int32_t> shrinks;
  for (std::size_t i = 0; i < runs.size(); ++i) shrinks.push_back(byLine[lineOf[i]]);
  return shrinks;
}

// The first black pixel outside rows [top, bottom) or, in a row between, outside that row's
// columns [left, right), row by row; -1 when there is none.
std::array<std::int32_t, 2> inkOutside(const std::vector<std::uint8_t>& picture, std::uint32_t width,
                                       std::uint32_t height, const std::vector<std::array<std::int32_t, 2>>& columns,
                                       std::int32_t top, std::int32_t bottom) {
  const std::uint32_t stride = (width + 7) / 8;
  for (std::uint32_t y = 0; y < height; ++y) {
    const auto row = static_cast<std::int32_t>(y);
    const bool wholeRow = row < top || row >= bottom;
    const std::int32_t left = columns[y][0], right = columns[y][1];
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto column = static_cast<std::int32_t>(x);
      if (!wholeRow && column >= left && column < right) {
        x = static_cast<std::uint32_t>(std::max(right, column + 1)) - 1;
        continue;
      }
      if ((picture[y * stride + x / 8] & (0x80u >> (x % 8))) != 0) return {column, row};
    }
  }
  return {-1, -1};
}

// Where a run stands wrongly on its page: outside its area [left, right) × [top, bottom), or
// back up the page from the run before it, or over another run (by more than a kern). Runs of
// a fixed baseline pitch may reach into the lines beside theirs. Empty when all stand right.
std::string misplacedRun(const std::vector<RunBox>& runs, const std::vector<std::array<std::int32_t, 4>>& areas) {
  const auto where = [](std::size_t i, const RunBox& box) {
    return "run " + std::to_string(i) + " at x " + std::to_string(box.left) + " to " + std::to_string(box.right) +
           ", y " + std::to_string(box.top) + " to " + std::to_string(box.bottom);
  };
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const RunBox& box = runs[i];
    const std::array<std::int32_t, 4>& area = areas[i];
    if (box.left < area[0] || box.right > area[1] || box.top < area[2] || box.bottom > area[3]) {
      return where(i, box) + " outside x " + std::to_string(area[0]) + " to " + std::to_string(area[1]) + ", y " +
             std::to_string(area[2]) + " to " + std::to_string(area[3]);
    }
    if (i > 0 && box.baseline < runs[i - 1].top) return where(i, box) + " above the run before it";
    for (std::size_t j = 0; j < i && !box.fixedPitch; ++j) {
      const RunBox& other = runs[j];
      if (other.fixedPitch) continue;
      const std::int32_t across = std::min(box.right, other.right) - std::max(box.left, other.left);
      const std::int32_t down = std::min(box.bottom, other.bottom) - std::max(box.top, other.top);
      if (across > 2 && down > 0) return where(i, box) + " over " + where(j, other);
    }
  }
  return {};
}

// Where a picture page's pictures stand wrongly: none drawn, one without its image, a page of
// its own (a cover) reaching off the screen, or a picture in the text off the text area, not
// centred across it, or over a text run. Empty when all stand right.
std::string misplacedPicture(const std::vector<PictureBox>& pictures, const std::vector<RunBox>& runs,
                             std::uint16_t flags, std::array<std::int32_t, 2> screen,
                             const std::array<std::int32_t, 4>& margins, std::int32_t footerHeight) {
  if (pictures.empty()) return "a picture page without a picture";
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const PictureBox& box = pictures[i];
    const std::string where = "picture " + std::to_string(i) + " at x " + std::to_string(box.left) + " to " +
                              std::to_string(box.right) + ", y " + std::to_string(box.top) + " to " +
                              std::to_string(box.bottom);
    if (box.right <= box.left || box.bottom <= box.top) return where + " has no image";
    if ((flags & 4) != 0) {
      if (box.left < 0 || box.top < 0 || box.right > screen[0] || box.bottom > screen[1]) return where + " off the screen";
      continue;
    }
    const std::int32_t left = margins[0], right = screen[0] - margins[1];
    const std::int32_t top = margins[2], bottom = screen[1] - margins[3] - footerHeight;
    if (box.left < left || box.right > right || box.top < top || box.bottom > bottom) {
      return where + " outside x " + std::to_string(left) + " to " + std::to_string(right) + ", y " +
             std::to_string(top) + " to " + std::to_string(bottom);
    }
    if (std::abs((box.left - left) - (right - box.right)) > 1) return where + " not centred";
    for (std::size_t r = 0; r < runs.size(); ++r) {
      const RunBox& run = runs[r];
      if (run.left < box.right && box.left < run.right && run.top < box.bottom && box.top < run.bottom) {
        return where + " under run " + std::to_string(r);
      }
    }
  }
  return {};
}

std::string faultAt(const std::string& what, std::int32_t layout, bool notes, std::uint32_t page) {
  return what + " (layout " + std::to_string(layout) + ", " + (notes ? "note" : "body") + " page " +
         std::to_string(page) + ")";
}

}  // namespace

std::string layoutBookFault(const book::ParsedBook& parsed, std::span<const std::uint8_t> pack,
                            const LayoutCheckOptions& options, const ReportedLeftOut& leftOut) {
  const auto* bytes = pack.data();
  const auto length = static_cast<std::uint32_t>(pack.size());
  std::uint32_t width = 0, height = 0;
  vesk_pack_reset();
  if (vesk_pack_open(bytes, length, &width, &height) != 0 || width == 0 || height == 0) return "the pack does not open";
  const auto profile = engine::profileNamed(options.profile);
  if (!profile) return "no profile " + options.profile;
  const std::array<std::int32_t, 4> margins = engine::typeset::marginsFor(options.margins, *profile);
  const engine::FontSet& set = engine::fonts::fontSet();
  const auto screenWidth = static_cast<std::int32_t>(width), screenHeight = static_cast<std::int32_t>(height);

  PackPages pages(pack);
  if (pages.status() != kPackOpen) return "the pack does not open for its pages";
  std::vector<std::uint8_t> picture(static_cast<std::size_t>((width + 7) / 8) * height);
  for (std::int32_t layout = 0; layout < 3; ++layout) {
    const int step = pages.catalog().layouts[layout].sizeStep;
    const bool sceneBreakGlyph = set.font(engine::fonts::textSlot(0, step, 0)).glyph(0x2042) != nullptr;
    for (std::int32_t notes = 0; notes <= 1; ++notes) {
      const std::uint32_t count = vesk_pack_page_count(bytes, length, layout, notes);
      if (notes == 0 && count == 0) return faultAt("no pages", layout, false, 0);
      PagesText text;
      std::size_t pictures = 0;
      for (std::uint32_t page = 0; page < count; ++page) {
        const auto p = static_cast<std::int32_t>(page);
        // The last body page with its footer, which the check leaves out.
        const bool footer = notes == 0 && page + 1 == count;
        if (vesk_pack_render_page(bytes, length, layout, p, notes, footer ? 1 : 0, picture.data(),
                                  static_cast<std::uint32_t>(picture.size())) != 0) {
          return faultAt("the page does not draw", layout, notes != 0, page);
        }
        const std::string pageText = pages.text(layout, page, notes != 0);
        const std::vector<RunBox> runs = pages.runs(layout, page, notes != 0);
        const std::vector<PictureBox> pagePictures = pages.pictures(layout, page, notes != 0);
        appendPage(text, pageText,
                   (pages.flags(layout, page, notes != 0) & 4) != 0 ? std::vector<std::size_t>{}
                                                                     : picturesByLine(runs, pagePictures, pageText));
        const std::vector<std::size_t> lineOf = runLines(runs);
        const std::vector<std::int32_t> shrinks = lineShrinks(set, runs, lineOf);
        for (std::size_t i = 0; i < runs.size(); ++i) {
          // Justification may stretch a run's spaces, and shrink them only so far.
          if (runs[i].narrowestSpace >= 0 && runs[i].narrowestSpace < set.font(runs[i].slot).space - shrinks[i]) {
            return faultAt("run " + std::to_string(i) + " draws a space of " + std::to_string(runs[i].narrowestSpace) +
                               " px in slot " + std::to_string(runs[i].slot),
                           layout, notes != 0, page);
          }
        }
        const std::uint16_t flags = pages.flags(layout, page, notes != 0);
        if ((flags & 4) == 0) pictures += pagePictures.size();
        if ((flags & 2) != 0) {
          if (const std::string fault = misplacedPicture(pagePictures, runs, flags, {screenWidth, screenHeight},
                                                         margins, profile->footerHeight);
              !fault.empty()) {
            return faultAt(fault, layout, notes != 0, page);
          }
        }
        if ((flags & 4) != 0) {
          // A page of its own (a cover) may take the whole screen.
          const std::vector<std::array<std::int32_t, 4>> screen(runs.size(), {0, screenWidth, 0, screenHeight});
          if (const std::string run = misplacedRun(runs, screen); !run.empty()) {
            return faultAt(run, layout, notes != 0, page);
          }
          continue;
        }
        if (footer && pages.draw(layout, page, false, picture) != kRenderDrawn) {
          return faultAt("the page does not draw without its footer", layout, false, page);
        }
        // Each line reaches past the sides as far as its own ends allow; the page above and below
        // as far as its lines' glyphs. Pictures stand inside the text area.
        std::vector<std::u32string> lineTexts(runs.empty() ? 0 : lineOf.back() + 1);
        for (std::size_t i = 0; i < runs.size(); ++i) lineTexts[lineOf[i]] += book::unicode::decode(runs[i].text);
        std::vector<std::array<std::int32_t, 4>> lineAllowed;
        std::array<std::int32_t, 4> allowed{};
        for (const std::u32string& line : lineTexts) {
          lineAllowed.push_back(lineAllowance(set, step, options.hang, line));
          for (std::size_t side = 0; side < 4; ++side) allowed[side] = std::max(allowed[side], lineAllowed.back()[side]);
        }
        const std::int32_t textLeft = margins[0], textRight = screenWidth - margins[1];
        const std::int32_t top = margins[2] - allowed[2];
        const std::int32_t bottom = screenHeight - margins[3] + allowed[3];
        std::vector<std::array<std::int32_t, 4>> areas;
        std::vector<std::array<std::int32_t, 2>> columns(height, {textLeft, textRight});
        for (std::size_t i = 0; i < runs.size(); ++i) {
          const std::array<std::int32_t, 4>& line = lineAllowed[lineOf[i]];
          areas.push_back({textLeft - line[0], textRight + line[1], top, bottom});
          const std::int32_t first = std::max(runs[i].top - allowed[2], 0);
          const std::int32_t end = std::min(runs[i].bottom + allowed[3], screenHeight);
          for (std::int32_t row = first; row < end; ++row) {
            auto& reach = columns[static_cast<std::size_t>(row)];
            reach = {std::min(reach[0], textLeft - line[0]), std::max(reach[1], textRight + line[1])};
          }
        }
        if (const auto ink = inkOutside(picture, width, height, columns, top, bottom); ink[0] >= 0) {
          const auto& reach = columns[static_cast<std::size_t>(ink[1])];
          return faultAt("ink at x " + std::to_string(ink[0]) + ", y " + std::to_string(ink[1]) + " outside x " +
                             std::to_string(reach[0]) + " to " + std::to_string(reach[1]) + ", y " +
                             std::to_string(top) + " to " + std::to_string(bottom),
                         layout, notes != 0, page);
        }
        if (const std::string run = misplacedRun(runs, areas); !run.empty()) {
          return faultAt(run, layout, notes != 0, page);
        }
      }
      std::string misreported;
      const ComparableText book =
          bookText(parsed, notes != 0, sceneBreakGlyph, leftOutPlaces(leftOut.clusters[layout]), misreported);
      if (!misreported.empty()) return faultAt(misreported, layout, notes != 0, count);
      const bool picturesLeftOut = leftOut.imagesLeftOut > 0;
      switch (readBookText(book, text, {true, true, picturesLeftOut})) {
        case TextReading::Same:
          break;
        case TextReading::Differs:
          if (readBookText(book, text, {true, false, picturesLeftOut}) == TextReading::Same) {
            return faultAt("a list's number stands apart from its picture", layout, notes != 0, count);
          }
          if (readBookText(book, text, {false, false, picturesLeftOut}) == TextReading::Same) {
            return faultAt("a list's number stands alone at a page's foot", layout, notes != 0, count);
          }
          return faultAt("the pages' text is not the book's", layout, notes != 0, count);
        case TextReading::Unfinished:
          return faultAt("the pages' text could not be read to its end against the book's", layout, notes != 0, count);
      }
      // Every picture the book shows where none was left out; none where all were.
      const std::size_t shown = bookPictures(parsed, notes != 0);
      if ((leftOut.imagesLeftOut == 0 && pictures != shown) || (leftOut.imagesPlaced == 0 && pictures != 0)) {
        return faultAt(std::to_string(pictures) + " pictures set of the book's " + std::to_string(shown) + ", " +
                           std::to_string(leftOut.imagesLeftOut) + " left out",
                       layout, notes != 0, count);
      }
    }
  }
  return {};
}

}  // namespace vesk::fuzz
