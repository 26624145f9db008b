#include "engine/layout/word_box.h"

#include <algorithm>
#include <limits>

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>

#include "engine/book/unicode.h"
#include "engine/layout/next_character.h"
#include "engine/layout/paragraph_analysis.h"
#include "engine/layout/tibetan.h"
#include "engine/layout/total_fit.h"

namespace vesk::engine {
namespace typeset {

namespace unicode = book::unicode;

namespace {

char32_t characterBefore(std::string_view text, std::size_t& end);

bool printableAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

bool isLower(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 0x80 && u_isULowercase(static_cast<UChar32>(c))); }

// The penalty of a cut between the clusters of a stretch before `at`: lower in code where a
// capital follows a lower-case letter.
std::int32_t clusterCutPenalty(bool code, std::u32string_view text, std::size_t at) {
  const char32_t before = text[at - 1], after = text[at];
  const bool upper = (after >= 'A' && after <= 'Z') || (after >= 0x80 && u_isUUppercase(static_cast<UChar32>(after)));
  return code && upper && isLower(before) ? last_resort::kCaseChangePenalty : 800;
}

// The display text without the ignorable characters the font has no glyph for, and without
// zero-width spaces, which are break opportunities only: they are set with none, so the page
// shows nothing where they stand and its text doesn't hold them. Answers how many were left out.
std::uint32_t dropInvisible(const Font& font, std::string& display) {
  std::uint32_t dropped = 0;
  std::string kept;
  for (std::size_t at = 0; at < display.size();) {
    const std::size_t from = at;
    const char32_t c = nextCharacter(display, at);
    if (c >= 0x80 && isDefaultIgnorable(c) && (font.glyph(c) == nullptr || c == kZeroWidthSpace)) {
      if (dropped++ == 0) kept.assign(display, 0, from);
    } else if (dropped != 0) {
      kept.append(display, from, at - from);
    }
  }
  if (dropped != 0) display = std::move(kept);
  return dropped;
}

std::string upperCase(std::u32string_view text) {
  // ASCII, as most small capitals are, upper-cases letter by letter: ICU's round trip would
  // cost a small-capital run of a million clusters seconds, box by box.
  if (std::all_of(text.begin(), text.end(), [](char32_t c) { return c < 0x80; })) {
    std::string out(text.size(), '\0');
    std::transform(text.begin(), text.end(), out.begin(),
                   [](char32_t c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); });
    return out;
  }
  icu::UnicodeString s = icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(text.data()),
                                                         static_cast<std::int32_t>(text.size()));
  s.toUpper(icu::Locale::getRoot());
  std::string out;
  s.toUTF8String(out);
  return out;
}

// How many of the book's characters one display character stands for.
std::uint32_t sourceCount(const FontSet& set, char32_t c) {
  if (c == 0xFB00 || c == 0xFB01 || c == 0xFB02) return 2;
  if (c == 0xFB03 || c == 0xFB04) return 3;
  if (c >= kFirstForm && c - kFirstForm < set.forms.size()) {
    return static_cast<std::uint32_t>(unicode::countScalars(set.forms[c - kFirstForm]));
  }
  return 1;
}

std::int32_t hangPercent(char32_t c) {
  switch (c) {
    case '!': case '?': return 20;
    case '"': case '\'': case 0x00AB: case 0x00BB: case 0x2018: case 0x2019: case 0x201C: case 0x201D: case 0x201E:
      return 70;
    case ',': case '-': case '.': case 0x2010: return 100;
    case ':': case ';': case 0x0F08: return 50;
    case 0x0F0B: case 0x0F14: return 100;
    default: return tibetan::isShad(c) ? 100 : 0;
  }
}

bool isAsciiLetter(unsigned char c) { return static_cast<unsigned char>((c | 0x20) - 'a') < 26; }

struct Face {
  std::uint8_t slot = 0;
  std::uint8_t textSlot = 0;
  std::int32_t shift = 0;
  bool smallCaps = false;
  std::uint8_t smallCapsSlot = 0;
  bool superscript = false;
  bool code = false;  // set as written, without ligatures
};

Face faceOf(const FontSet& set, const TextStyle& style, std::uint8_t runBits) {
  const std::uint8_t bits = style.styleBits | runBits;
  const int family = style.family, step = style.sizeStep();
  Face face;
  face.code = (bits & style_bits::kMonospaced) != 0;
  face.textSlot = static_cast<std::uint8_t>(fonts::textSlot(family, step, bits & 3));
  face.slot = face.textSlot;
  if ((bits & (style_bits::kSuperscript | style_bits::kSubscript)) != 0) {
    face.superscript = true;
    const std::uint8_t row = fonts::superscriptSlot(set, family, step);
    // Without a smaller face in the set, the run keeps its text face on the baseline.
    if (row != kNoSlot) {
      face.slot = row;
      face.shift = (bits & style_bits::kSuperscript) != 0 ? set.font(face.textSlot).capHeight - set.font(row).capHeight
                                                         : -(set.font(row).xHeight / 2);
    }
  } else if ((bits & style_bits::kSmallCaps) != 0) {
    face.smallCaps = true;
    const std::uint8_t row = fonts::smallCapsSlot(set, family, step);
    face.smallCapsSlot = row != kNoSlot ? row : face.textSlot;
  }
  return face;
}

// Width of a stretch as a box would measure it, without neighbours.
std::int32_t stretchWidth(const FontSet& set, const Font& font, std::u32string_view stretch, bool code) {
  // Plain ASCII without an f (any, in code) forms no ligature and no form: its advances and
  // kerns add up as they stand, with nothing to encode.
  if (std::all_of(stretch.begin(), stretch.end(), [code](char32_t c) { return c < 0x80 && (c != 'f' || code); })) {
    std::int32_t width = 0;
    char32_t previous = 0;
    for (const char32_t c : stretch) {
      if (previous != 0) width += font.kern(previous, c);
      width += advance(font, c);
      previous = c;
    }
    return width;
  }
  const std::string letters = unicode::encode(stretch);
  return textWidth(font, tibetan::toForms(set, code ? letters : applyLigatures(font, letters)));
}

// Width of a stretch as its boxes set it: in small capitals each run of lower-case letters
// upper-cased in the small-caps face, which is wider than the lower case it stands for, and
// the other characters in the text face.
std::int32_t drawnWidth(const FontSet& set, const Face& face, std::u32string_view stretch) {
  if (!face.smallCaps) return stretchWidth(set, set.font(face.slot), stretch, face.code);
  std::int32_t width = 0;
  char32_t previous = 0;  // the last character set, when the next part may kern against it
  for (std::size_t i = 0; i < stretch.size();) {
    const bool lower = isLower(stretch[i]);
    std::size_t end = i;
    while (end < stretch.size() && isLower(stretch[end]) == lower) ++end;
    const std::u32string_view part = stretch.substr(i, end - i);
    const Font& font = set.font(lower ? face.smallCapsSlot : face.textSlot);
    const std::string letters = lower ? upperCase(part) : unicode::encode(part);
    const std::string display = tibetan::toForms(set, face.code ? letters : applyLigatures(font, letters));
    if (!display.empty()) {
      std::size_t at = 0;
      // Parts of one face touch and kern, as the boxes do without a face row of their own.
      if (previous != 0 && face.smallCapsSlot == face.textSlot) width += font.kern(previous, nextCharacter(display, at));
      width += textWidth(font, display);
      std::size_t last = display.size();
      previous = characterBefore(display, last);
    }
    i = end;
  }
  return width;
}

// Characters a line never starts with when a cut can fall elsewhere: closing brackets and the
// punctuation that follows a word.
bool closesText(char32_t c) {
  switch (c) {
    case ')': case ']': case '}': case ';': case ':': case ',': case '.': case '!': case '?': return true;
    default: return false;
  }
}
// The end of the run of closing marks at `at`, each with the marks it carries; `at` when the
// run is too long to keep with what precedes it (or there is none).
std::size_t keptClosingRunEnd(std::u32string_view text, std::size_t at, std::size_t to) {
  std::size_t end = at, marks = 0;
  while (end < to && closesText(text[end])) {
    ++marks;
    ++end;
    while (end < to && isNonStarter(text[end])) ++end;
  }
  return marks > kClosingRunKept ? at : end;
}

// The start of the cluster that ends at `end`.
std::size_t clusterStart(std::u32string_view text, std::size_t end) {
  std::size_t start = end - 1;
  while (start > 0 && isNonStarter(text[start])) --start;
  return start;
}

// The segment's break points for this font: the fixed ones, and last-resort breaks between
// the clusters of stretches too wide for any line they can start, into `points` (emptied
// first). `wide`: the segment is part of a chain too wide for a line, and gets them throughout.
// opensParagraph: the segment's start can only start the paragraph's first line. runsOn: what
// it is part of goes on before it (first) and after it (second), across a change of style or a
// no-break space.
void breakPoints(std::vector<BreakPoint>& points, const FontSet& set, const ParagraphAnalysis& analysis,
                 const ParagraphSegment& segment, const Face& face, LineWidths widths, bool opensParagraph,
                 bool wide, std::pair<bool, bool> runsOn) {
  const std::int32_t narrowest = widths.narrowest();
  // The widest line that a stretch starting at `from` can start.
  auto room = [&](std::size_t from) { return widths.startable(opensParagraph && from == 0); };
  const std::span<const BreakPoint> fixed = analysis.pointsOf(segment);
  points.assign(fixed.begin(), fixed.end());
  if (segment.addressLike) {
    // An address breaks where it may, with no hyphen: the patterns' sleeping points never wake.
    std::erase_if(points, [](const BreakPoint& p) { return p.dormant; });
    return;
  }
  const std::u32string_view c = analysis.textOf(segment);
  const std::size_t n = c.size();
  bool added = false;
  const bool dormant = std::any_of(fixed.begin(), fixed.end(), [](const BreakPoint& p) { return p.dormant; });
  const Font& font = set.font(face.slot);
  // In small capitals a lower-case letter is set as a capital of the small-caps face, and
  // upper-casing may turn one letter into up to three.
  const Font& capitals = set.font(face.smallCaps ? face.smallCapsSlot : face.slot);
  const std::int64_t widestCharacter =
      face.smallCaps ? std::max<std::int64_t>(2 * font.size + 4, 3 * (2 * capitals.size + 4)) : 2 * font.size + 4;
  const std::int32_t asciiStep =
      face.smallCaps && capitals.asciiStep > 0 ? std::max(font.asciiStep, capitals.asciiStep) : font.asciiStep;
  auto addClusterBreaks = [&](std::size_t from, std::size_t to) {
    // A stretch that must be cut anyway is cut at its soft hyphens where they fit, with a
    // hyphen: they sort before the breaks between clusters at their places.
    // Only a piece between the stretch's live breaks that no line holds is cut there: a
    // capitalised word after a hard hyphen or a dash still breaks at that mark alone.
    if (dormant) {
      // The fixed points lead the list, in order of position.
      const auto fixedEnd = points.begin() + static_cast<std::ptrdiff_t>(fixed.size());
      auto point = std::upper_bound(points.begin(), fixedEnd, from,
                                    [](std::size_t at, const BreakPoint& p) { return at < p.position; });
      std::size_t pieceStart = from;
      auto pieceFirst = point;
      auto wakePiece = [&](std::size_t pieceEnd, auto first, auto last) {
        if (std::none_of(first, last, [](const BreakPoint& p) { return p.dormant; })) return;
        // In a chain too wide for a line, a piece at the segment's edge runs on into what goes
        // on there; where a word of code ends at a space, a word a line holds stays whole.
        const bool joined = wide && ((pieceStart == 0 && runsOn.first) || (pieceEnd == n && runsOn.second));
        if (!joined && drawnWidth(set, face, c.substr(pieceStart, pieceEnd - pieceStart)) <= room(pieceStart)) return;
        for (auto p = first; p != last; ++p) p->dormant = false;
      };
      for (; point != fixedEnd && point->position < to; ++point) {
        if (point->dormant) continue;
        wakePiece(point->position, pieceFirst, point);
        pieceStart = point->position;
        pieceFirst = point + 1;
      }
      wakePiece(to, pieceFirst, point);
    }
    std::size_t longRunEnd = 0;  // of a run of closing marks not kept whole
    for (std::size_t i = from + 1; i < to; ++i) {
      // A line doesn't start with a few closing marks (a name's ";" or ")"): the cut falls
      // before the cluster they follow, unless the two together can't fit a line. Longer runs
      // of them break like letters.
      if (i >= longRunEnd && closesText(c[i])) {
        const std::size_t end = keptClosingRunEnd(c, i, to);
        const std::size_t start = clusterStart(c, i);
        if (end > i && drawnWidth(set, face, c.substr(start, end - start)) <= narrowest) {
          i = end - 1;
          added = true;
          continue;
        }
        longRunEnd = i + 1;
        while (longRunEnd < to && closesText(c[longRunEnd])) ++longRunEnd;
      }
      if (!isNonStarter(c[i])) {
        points.push_back({static_cast<std::uint32_t>(i), clusterCutPenalty(segment.code, c, i), false, false,
                          last_resort::kCluster});
      }
      added = true;
    }
  };
  auto emergency = [&](std::size_t from, std::size_t to) {
    const std::u32string_view stretch(c.data() + from, to - from);
    // A character takes one to four bytes: only lengths between 32 and 127 need counting.
    std::size_t bytes = stretch.size();
    if (bytes >= 32 && bytes < 128) {
      for (char32_t ch : stretch) bytes += utf8Length(ch) - 1;
    }
    // No glyph is wider than two em and a little: a stretch below that bound needs no measuring.
    const auto length = static_cast<std::int64_t>(stretch.size());
    const std::int32_t holding = room(from);
    const bool surelyFits =
        length * widestCharacter <= holding ||
        (asciiStep > 0 && length * asciiStep <= holding &&
         std::all_of(stretch.begin(), stretch.end(), [](char32_t ch) { return ch < 0x80; }));
    if (bytes >= 128 || (!surelyFits && drawnWidth(set, face, stretch) > holding)) addClusterBreaks(from, to);
  };
  if (wide) {
    addClusterBreaks(0, n);
  } else if (c.find(U'\u0F0B') != std::u32string::npos || c.find(kZeroWidthSpace) != std::u32string::npos) {
    // Syllables, or the stretches between zero-width spaces, are measured one by one: only
    // where a line may break after the mark, which an address or code allows after its own
    // marks alone.
    std::size_t from = 0;
    auto point = fixed.begin();
    for (std::size_t i = 1; i < n; ++i) {
      if (!tibetan::isTsheg(c[i - 1]) && c[i - 1] != kZeroWidthSpace) continue;
      while (point != fixed.end() && point->position < i) ++point;
      if (point != fixed.end() && point->position == i && !point->dormant) {
        emergency(from, i);
        from = i;
      }
    }
    emergency(from, n);
  } else {
    emergency(0, n);
  }
  std::size_t fixedCount = fixed.size();
  if (dormant) {
    fixedCount -= static_cast<std::size_t>(std::count_if(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(fixedCount),
                                                         [](const BreakPoint& p) { return p.dormant; }));
    std::erase_if(points, [](const BreakPoint& p) { return p.dormant; });
  }
  if (added) {
    // Both the fixed points and the breaks between clusters come in order: merged, not sorted.
    std::inplace_merge(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(fixedCount), points.end(),
                       breakPointBefore);
    mergeBreakPoints(points);
  }
}

// Boxes of one stretch: one, or in small capitals one per run of lower-case and other letters.
// bytes: the stretch's characters as UTF-8.
void appendStretch(std::vector<Piece>& pieces, const FontSet& set, const Face& face, const ParagraphSegment& segment,
                   std::u32string_view text, std::size_t from, std::size_t to, std::string_view bytes) {
  const std::u32string_view stretch(text.data() + from, to - from);
  const auto start = static_cast<std::uint32_t>(segment.start + from);
  if (!face.smallCaps) {
    // Only Tibetan neighbours change how a stretch is set; most stretches have none.
    std::string before, after;
    if (from > 0 && tibetan::isTibetan(text[from - 1])) before = tibetan::neighbourStacks(text, from).first;
    if (to < text.size() && tibetan::isTibetan(text[to])) after = tibetan::neighbourStacks(text, to).second;
    // Measured where it is kept: a box moved holds two strings and a list.
    measureWord(std::get<WordBox>(pieces.emplace_back(std::in_place_type<WordBox>)), set, bytes, face.slot, face.shift,
                segment.link, start, before, after, face.code);
    return;
  }
  for (std::size_t i = 0; i < stretch.size();) {
    const bool lower = isLower(stretch[i]);
    std::size_t end = i;
    while (end < stretch.size() && isLower(stretch[end]) == lower) ++end;
    const std::u32string_view part = stretch.substr(i, end - i);
    const std::string source = unicode::encode(part);
    WordBox box = measureWord(set, lower ? upperCase(part) : source, lower ? face.smallCapsSlot : face.textSlot, 0,
                              segment.link, start + static_cast<std::uint32_t>(i), {}, {}, face.code);
    box.source = source;
    box.end = start + static_cast<std::uint32_t>(end);
    pieces.emplace_back(std::move(box));
    i = end;
  }
}

// The box of cluster j of a run, as the stretch would have been measured on its own.
WordBox clusterBox(const FontSet& set, const ClusterRun& run, std::size_t j) {
  const std::u32string_view text = run.characters;
  const std::size_t count = run.clusterStarts.size();
  const std::size_t from = run.clusterStarts[j];
  const std::size_t to = j + 1 < count ? run.clusterStarts[j + 1] : text.size();
  const std::u32string_view cluster = text.substr(from, to - from);
  const std::string bytes = unicode::encode(cluster);
  const auto start = run.start + static_cast<std::uint32_t>(from);
  WordBox box;
  if (run.smallCaps) {
    // A run holds only clusters of one case in small capitals: each is one box.
    const bool lower = isLower(cluster.front());
    box = measureWord(set, lower ? upperCase(cluster) : bytes, lower ? run.smallCapsSlot : run.textSlot, 0, run.link,
                      start, {}, {}, run.code);
    box.source = bytes;
    box.end = start + static_cast<std::uint32_t>(cluster.size());
  } else {
    std::string before, after;
    if (j == 0) {
      before = run.before;
    } else if (tibetan::isTibetan(text[from - 1])) {
      before = tibetan::neighbourStacks(text, from).first;
    }
    if (j + 1 == count) {
      after = run.after;
    } else if (tibetan::isTibetan(text[to])) {
      after = tibetan::neighbourStacks(text, to).second;
    }
    measureWord(box, set, bytes, run.slot, run.shift, run.link, start, before, after, run.code);
  }
  const Font& font = set.font(box.slot);
  box.startHang = startHang(font, box.text);
  box.endHang = endHang(font, box.text);
  return box;
}

// The penalty of a run's break before cluster k, or after its last for k = count.
std::int32_t runPenalty(const ClusterRun& run, std::size_t k) {
  if (k == 0) return run.firstPenalty;
  if (k == run.clusterStarts.size()) return run.endPenalty;
  const std::size_t end = run.clusterStarts[k];
  if (run.addressLike) return addressBreakPenalty(run.characters[end - 1], run.characters[end]);
  return clusterCutPenalty(run.code, run.characters, end);
}

void adjustAcrossPieces(std::vector<Piece>& pieces, const FontSet& set) {
  auto lastChar = [](std::string_view text) {
    std::size_t end = text.size();
    return text.empty() ? char32_t{0} : characterBefore(text, end);
  };
  auto firstChar = [](std::string_view text) {
    std::size_t at = 0;
    return text.empty() ? char32_t{0} : nextCharacter(text, at);
  };

  const WordBox* previousBox = nullptr;
  for (Piece& piece : pieces) {
    if (auto* box = std::get_if<WordBox>(&piece)) {
      if (previousBox != nullptr && previousBox->slot == box->slot && previousBox->shift == box->shift) {
        box->leadingKern = set.font(box->slot).kern(lastChar(previousBox->text), firstChar(box->text));
      }
      previousBox = box;
    } else if (!std::holds_alternative<DiscretionaryHyphen>(piece)) {
      previousBox = nullptr;
    }
  }

  // A hyphen not taken joins its two stretches again, which may form a ligature. Printable
  // ASCII set as it stands joins unchanged unless an 'f' meets the next stretch: the joined
  // width is then the two widths and the kern between them, which the later box already
  // counts, so the correction is 0 without measuring the chain.
  auto plain = [](const WordBox& box) {
    const std::string_view book = box.bookText();
    return !book.empty() && box.text == book && printableAscii(book);
  };
  std::string chain;
  std::int32_t chainWidth = 0;
  bool chainPlain = false;  // every stretch of the chain plain, and every join in it
  std::size_t lastCorrected = 0;
  bool chained = false;
  for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
    auto* hyphen = std::get_if<DiscretionaryHyphen>(&pieces[i]);
    if (hyphen == nullptr) continue;
    const auto* earlier = std::get_if<WordBox>(&pieces[i - 1]);
    const auto* later = std::get_if<WordBox>(&pieces[i + 1]);
    if (earlier == nullptr || later == nullptr || earlier->slot != later->slot || earlier->shift != later->shift) {
      chained = false;
      continue;
    }
    if (!chained || lastCorrected + 2 != i) {
      chain = lettersOf(*earlier);
      chainWidth = earlier->width;
      chainPlain = plain(*earlier);
    }
    chain += lettersOf(*later);
    chainPlain = chainPlain && earlier->bookText().back() != 'f' && plain(*later);
    if (chainPlain) {
      hyphen->correction = 0;
      chainWidth += later->width + later->leadingKern;
    } else {
      const Font& font = set.font(later->slot);
      // Set as the line builder sets the joined stretches: invisible characters (a soft hyphen
      // not taken) drop out, and the letters either side of them kern.
      std::string joinedText = tibetan::toForms(set, later->code ? chain : applyLigatures(font, chain));
      dropInvisible(font, joinedText);
      const std::int32_t joined = textWidth(font, joinedText);
      hyphen->correction = joined - chainWidth - later->width - later->leadingKern;
      chainWidth = joined;
    }
    lastCorrected = i;
    chained = true;
  }

  // Most boxes start and end with an ASCII letter, which hangs nothing: told from two bytes.
  for (Piece& piece : pieces) {
    auto* box = std::get_if<WordBox>(&piece);
    if (box == nullptr || box->text.empty()) continue;
    const auto first = static_cast<unsigned char>(box->text.front());
    const auto last = static_cast<unsigned char>(box->text.back());
    const bool mayStartHang = first >= 0x80 || first == '"' || first == '\'';
    const bool mayEndHang = last >= 0x80 || (!isAsciiLetter(last) && hangPercent(last) != 0);
    if (!mayStartHang && !mayEndHang) continue;
    const Font& font = set.font(box->slot);
    if (mayStartHang) box->startHang = startHang(font, box->text);
    if (mayEndHang) box->endHang = endHang(font, box->text);
  }
}

// The width of a space that keeps its own, -1 for the others: a figure space is as wide as a
// digit, a narrow no-break space as a thin space, where the face has no glyph for them.
std::int32_t ownSpaceWidth(const Font& font, char32_t space) {
  if (space != 0x2007 && space != 0x202F) return -1;
  if (const GlyphMetrics* glyph = font.glyph(space)) return glyph->advance;
  if (space == 0x2007) return advance(font, U'0');
  if (const GlyphMetrics* thin = font.glyph(U'\u2009')) return thin->advance;
  return (font.space + 1) / 2;
}

// The break at a no-break space of a chain too wide for a line: in code, where its lines fill,
// else a last resort.
Penalty noBreakSpaceBreak(bool code) {
  return code ? Penalty{0, false, 0, linebreak::filling::kAlways}
              : Penalty{0, false, last_resort::kNoBreakSpace};
}

// Takes the last piece, a Space, with the break at it that stood before it: a penalty there is
// one, as breaks after marks fall inside words.
void popSpaceAndItsBreak(std::vector<Piece>& pieces) {
  pieces.pop_back();
  if (const auto* penalty = pieces.empty() ? nullptr : std::get_if<Penalty>(&pieces.back());
      penalty != nullptr && (penalty->lastResort == last_resort::kNoBreakSpace || penalty->fills)) {
    pieces.pop_back();
  }
}

// Whether a line may open with the space as its indent: a no-break, figure or narrow no-break
// space, or one of the fixed-width spaces the book's reading keeps only where they indent a line.
bool indentsOpenedLine(char32_t space) {
  return space == 0xA0 || space == 0x2007 || space == 0x202F || (space >= 0x2000 && space <= 0x200A) ||
         space == 0x3000;
}

// The box of the spaces after words [w, v) that open a line before word v's text, or that
// alone fill a line: each space drawn in `font` as a glyph of its width (a narrow no-break one
// as a thin space, an ideographic one as an em space, where the face lacks it), which no
// justifying stretches, as many as fit in `room`.
WordBox openingSpacesBox(const Font& font, std::uint8_t slot, const ParagraphAnalysis& analysis, std::size_t w,
                         std::size_t v, std::int64_t room) {
  WordBox box;
  box.slot = slot;
  std::string book;
  for (std::size_t u = w; u < v; ++u) {
    const char32_t space = analysis.words[u].space;
    char32_t shown = space;
    if (font.glyph(space) == nullptr && space == 0x202F) shown = U'\u2009';
    if (font.glyph(space) == nullptr && space == 0x3000) shown = U'\u2003';
    const std::int32_t width = advance(font, shown);
    if (box.width + width > room) break;
    book::unicode::append(box.text, shown);
    book::unicode::append(book, space);
    box.width += width;
  }
  if (book != box.text) box.source = std::move(book);
  // Where the next text starts: a line of spaces alone has none of its own.
  std::size_t next = v;
  while (next < analysis.words.size() && analysis.words[next].segmentCount == 0) ++next;
  if (next < analysis.words.size()) {
    box.start = box.end = analysis.segments[analysis.words[next].firstSegment].start;
  } else if (!analysis.segments.empty()) {
    const ParagraphSegment& last = analysis.segments.back();
    box.start = box.end = last.start + static_cast<std::uint32_t>(last.length);
  }
  return box;
}

}  // namespace

std::string lettersOf(const WordBox& box) {
  const std::string_view book = box.bookText();
  if (box.text == book) return std::string(book);
  icu::UnicodeString letters =
      icu::UnicodeString::fromUTF8(icu::StringPiece(book.data(), static_cast<std::int32_t>(book.size())));
  letters.toUpper(icu::Locale::getRoot());
  std::string upper;
  letters.toUTF8String(upper);
  return upper == box.text ? upper : std::string(book);
}

std::string applyLigatures(const Font& font, std::string_view text) {
  std::string out(text);
  if (out.find('f') == std::string::npos) return out;
  // Each joined throughout before the next is looked for; the glyphs' UTF-8 holds no "f".
  static constexpr struct {
    std::string_view letters;
    char32_t ligature;
    std::string_view glyph;
  } kLigatures[] = {{"ffi", 0xFB03, "\xEF\xAC\x83"},
                    {"ffl", 0xFB04, "\xEF\xAC\x84"},
                    {"fi", 0xFB01, "\xEF\xAC\x81"},
                    {"fl", 0xFB02, "\xEF\xAC\x82"},
                    {"ff", 0xFB00, "\xEF\xAC\x80"}};
  for (const auto& [letters, ligature, glyph] : kLigatures) {
    if (font.glyph(ligature) == nullptr) continue;
    bool joined = false;
    for (std::size_t at = out.find(letters); at != std::string::npos; at = out.find(letters, at + glyph.size())) {
      out.replace(at, letters.size(), glyph);
      joined = true;
    }
    if (joined && out.find('f') == std::string::npos) break;
  }
  return out;
}

std::int32_t textWidth(const Font& font, std::string_view display) {
  std::int32_t width = 0;
  char32_t previous = 0;
  for (std::size_t at = 0; at < display.size();) {
    const char32_t c = nextCharacter(display, at);
    if (previous != 0) width += font.kern(previous, c);
    width += advance(font, c);
    previous = c;
  }
  return width;
}

bool isDefaultIgnorable(char32_t c) {
  return c >= 0xAD && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

std::int32_t startHang(const Font& font, std::string_view display) {
  std::size_t at = 0;
  if (display.empty()) return 0;
  const char32_t first = nextCharacter(display, at);
  switch (first) {
    case '"': case '\'': case 0x00AB: case 0x2018: case 0x201C: case 0x201E: return advance(font, first) * 70 / 100;
    default: return 0;
  }
}

namespace {

// The character that ends just before byte `end`, and where it starts.
char32_t characterBefore(std::string_view text, std::size_t& end) {
  std::size_t start = end - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  std::size_t at = start;
  const char32_t c = nextCharacter(text, at);
  end = start;
  return c;
}

}  // namespace

std::int32_t endHang(const Font& font, std::string_view display) {
  if (display.empty()) return 0;
  // Most words end in an ASCII letter, which hangs nothing.
  if (const auto lastByte = static_cast<unsigned char>(display.back()); lastByte < 0x80 && hangPercent(lastByte) == 0) {
    return 0;
  }
  std::size_t end = display.size();
  const char32_t last = characterBefore(display, end);
  const std::int32_t percent = hangPercent(last);
  if (percent == 0) return 0;
  std::int32_t hang = advance(font, last) * percent / 100;
  if (end > 0) {
    const char32_t before = characterBefore(display, end);
    if (before != 0x20) hang += advance(font, before) * hangPercent(before) / 300;
  }
  return hang;
}

WordBox measureWord(const FontSet& set, std::string_view source, std::uint8_t slot, std::int32_t shift,
                    std::optional<std::uint32_t> link, std::uint32_t start, std::string_view before,
                    std::string_view after, bool code) {
  WordBox box;
  measureWord(box, set, source, slot, shift, link, start, before, after, code);
  return box;
}

void measureWord(WordBox& box, const FontSet& set, std::string_view source, std::uint8_t slot, std::int32_t shift,
                 std::optional<std::uint32_t> link, std::uint32_t start, std::string_view before,
                 std::string_view after, bool code) {
  const Font& font = set.font(slot);
  box.link = link;
  box.shift = shift;
  box.slot = slot;
  box.code = code;
  box.start = start;
  // Printable ASCII without 'f' (with any, in code), most words: no ligature, form or
  // invisible character to set, and each byte is a character.
  const bool plain = std::all_of(source.begin(), source.end(),
                                 [code](char c) { return c >= 0x20 && c < 0x7F && (c != 'f' || code); });
  if (plain) {
    box.text = source;
    box.source.clear();
    std::int32_t width = 0;
    char32_t previous = 0;
    for (std::size_t index = 0; index < source.size(); ++index) {
      const char32_t c = static_cast<unsigned char>(source[index]);
      if (previous != 0) {
        if (const std::int32_t kern = font.kern(previous, c); kern != 0) {
          box.kerning.emplace_back(index, kern);
          width += kern;
        }
      }
      width += advance(font, c);
      previous = c;
    }
    box.width = width;
    box.end = start + static_cast<std::uint32_t>(source.size());
    return;
  }
  box.text = tibetan::toForms(set, code ? std::string(source) : applyLigatures(font, source), before, after);
  const std::uint32_t invisible = dropInvisible(font, box.text);
  box.source = std::string(source);
  // Locals, not the box's members: the kerning list may grow in the loop.
  const std::string_view text = box.text;
  std::uint32_t count = 0, index = 0;
  std::int32_t width = 0;
  char32_t previous = 0;
  for (std::size_t at = 0; at < text.size(); ++index) {
    const char32_t c = nextCharacter(text, at);
    if (previous != 0) {
      if (const std::int32_t kern = font.kern(previous, c); kern != 0) {
        box.kerning.emplace_back(index, kern);
        width += kern;
      }
    }
    width += advance(font, c);
    count += c < 0x80 ? 1 : sourceCount(set, c);
    previous = c;
  }
  box.width = width;
  box.end = start + count + invisible;
}

namespace {
// How much further in than its line a wrapped part of code stands: kWrappedIndent past the
// block's step, the least two of its lines' indents differ by (lines all at one depth have
// none), so that it stands plainly clear of where a nested line would, and off the step's
// levels, where a line nested twice would stand (in 2-space code, five spaces in).
std::size_t codeWrappedIndent(const ParagraphAnalysis& analysis) {
  using Separator = ParagraphWord::Separator;
  std::vector<std::size_t> depths;
  const std::vector<ParagraphWord>& words = analysis.words;
  for (std::size_t w = 0; w < words.size(); ++w) {
    if (w != 0 && words[w - 1].separator != Separator::Forced) continue;
    std::size_t v = w;
    while (v < words.size() && words[v].segmentCount == 0 && words[v].separator == Separator::Space &&
           words[v].space == 0xA0) {
      ++v;
    }
    if (v < words.size() && words[v].segmentCount != 0) depths.push_back(v - w);
  }
  std::sort(depths.begin(), depths.end());
  depths.erase(std::unique(depths.begin(), depths.end()), depths.end());
  std::size_t step = 0;
  for (std::size_t d = 1; d < depths.size(); ++d) {
    const std::size_t apart = depths[d] - depths[d - 1];
    if (step == 0 || apart < step) step = apart;
  }
  const std::size_t further = step + ParagraphPieces::kWrappedIndent;
  return step > 1 && further % step == 0 ? further + 1 : further;
}

// The segment a box starting at block offset `start` belongs to.
std::size_t segmentAt(const ParagraphAnalysis& analysis, std::uint32_t start) {
  const auto after = std::upper_bound(analysis.segments.begin(), analysis.segments.end(), start,
                                      [](std::uint32_t at, const ParagraphSegment& s) { return at < s.start; });
  return static_cast<std::size_t>(after - analysis.segments.begin()) - 1;
}
}  // namespace

ParagraphPieces paragraphPieces(const ParagraphContext& context, const ParagraphAnalysis& analysis,
                                const TextStyle& style, LineWidths widths) {
  ParagraphPieces pieces;
  paragraphPieces(pieces, context, analysis, style, widths);
  return pieces;
}

void ParagraphPiecesBuilder::build(ParagraphPieces& out, const ParagraphContext& context,
                                   const ParagraphAnalysis& analysis, const TextStyle& style, LineWidths widths,
                                   const WideChains& wide) {
  const FontSet& set = *context.fontSet;
  const std::int32_t narrowest = widths.narrowest();
  // The first segment with text starts the first line.
  std::size_t openingSegment = analysis.segments.size();
  for (const ParagraphWord& word : analysis.words) {
    if (word.segmentCount != 0) {
      openingSegment = word.firstSegment;
      break;
    }
  }
  using Separator = ParagraphWord::Separator;
  std::vector<BreakPoint> points;  // of the segment at hand
  out.set_ = &set;
  out.runs_.clear();
  out.placed_.clear();
  out.noBreakSpaces_.clear();
  out.indents_.clear();
  out.clustersLeftOut_.clear();
  std::vector<Piece>& pieces = out.stored_;
  pieces.clear();
  pieces.reserve(2 * analysis.words.size() + analysis.segments.size());
  // Most of a paragraph's words share one face: the last one asked for is kept.
  std::uint8_t lastBits = 0;
  Face lastFace = faceOf(set, style, 0);
  auto faceFor = [&](std::uint8_t runBits) -> const Face& {
    if (runBits != lastBits) {
      lastBits = runBits;
      lastFace = faceOf(set, style, runBits);
    }
    return lastFace;
  };
  // The link of the run that ends the last word before word w that holds text.
  auto linkBefore = [&](std::size_t w) -> std::optional<std::uint32_t> {
    for (std::size_t v = w; v-- > 0;) {
      const ParagraphWord& before = analysis.words[v];
      if (before.segmentCount != 0) return analysis.segments[before.firstSegment + before.segmentCount - 1].endLink;
    }
    return std::nullopt;
  };
  // Whether segment s opens with a few closing marks kept with what ends the segments before
  // it: as within a segment, only when they fit a line together with the cluster they follow
  // and whatever closing marks already lead up to them.
  auto keptWithSegmentBefore = [&](std::size_t s, std::size_t first, const Face& face, std::u32string_view text) {
    const std::size_t end = keptClosingRunEnd(text, 0, text.size());
    if (end == 0) return false;
    std::int64_t width = drawnWidth(set, face, text.substr(0, end));
    for (std::size_t p = s; p-- > first && width <= narrowest;) {
      const ParagraphSegment& before = analysis.segments[p];
      const std::u32string_view previous = analysis.textOf(before);
      if (previous.empty()) continue;
      std::size_t start = clusterStart(previous, previous.size());
      while (start > 0 && closesText(previous[start])) start = clusterStart(previous, start);
      width += drawnWidth(set, faceOf(set, style, before.styleBits), previous.substr(start));
      if (!closesText(previous[start])) break;
    }
    return width <= narrowest;
  };
  out.code_ = (style.styleBits & style_bits::kMonospaced) != 0;
  out.indentSlot_ = faceOf(set, style, 0).slot;
  // Outside code, what stands for an indent is no-break spaces, which justification never widens.
  out.indentSpace_ = out.code_ ? set.font(out.indentSlot_).space : advance(set.font(out.indentSlot_), U'\u00A0');
  out.mostIndent_ = out.indentSpace_ >= 1 ? static_cast<std::size_t>(2 * std::max(narrowest, 0) / 3 / out.indentSpace_) : 0;
  out.wrappedIndent_ = out.code_ ? codeWrappedIndent(analysis) : ParagraphPieces::kWrappedIndent;
  std::size_t indentEnd = 0;  // the words before it that open a line of code are its indent
  bool indentOpen = false;    // the last indent's line has not ended yet
  // A line of code's words have its indent's less room, and the parts it wraps into less again:
  // a word that fits a line only without them is no word a line holds.
  LineWidths lineWidths = widths;
  for (std::size_t w = 0; w < analysis.words.size(); ++w) {
    const ParagraphWord& word = analysis.words[w];
    // The no-break spaces that open a line of code before its text are its indent.
    if (out.code_ && (w == 0 || analysis.words[w - 1].separator == Separator::Forced)) {
      std::size_t v = w;
      while (v < analysis.words.size() && analysis.words[v].segmentCount == 0 &&
             analysis.words[v].separator == Separator::Space && analysis.words[v].space == 0xA0) {
        ++v;
      }
      const bool holdsText = v < analysis.words.size() && analysis.words[v].segmentCount != 0;
      const bool indented = v > w && holdsText;
      if (indented) indentEnd = v;
      if (holdsText) {
        out.indents_.push_back({pieces.size(), 0, v - w});
        indentOpen = true;
      }
      const auto spaces = static_cast<std::int32_t>(out.indentSpaces(indented ? v - w : 0, true));
      lineWidths = LineWidths{widths.first - spaces * out.indentSpace_, widths.later - spaces * out.indentSpace_};
    } else if (!out.code_ && (w == 0 || analysis.words[w - 1].separator == Separator::Forced)) {
      // Elsewhere they are the line's indent too, set in a box of their own: a space would be
      // left out at the line's start and stretched on a justified line. Two thirds of the
      // narrowest line at most stand for them, as for code.
      std::size_t v = w;
      while (v < analysis.words.size() && analysis.words[v].segmentCount == 0 &&
             analysis.words[v].separator == Separator::Space && indentsOpenedLine(analysis.words[v].space)) {
        ++v;
      }
      // A line of them alone between two breaks stands too: a stanza's break, as a line of
      // its own height.
      const bool textFollows = v < analysis.words.size() && analysis.words[v].segmentCount != 0;
      const bool lineOfSpaces = w > 0 && v < analysis.words.size() && analysis.words[v].segmentCount == 0 &&
                                analysis.words[v].separator == Separator::Forced;
      if (v > w && (textFollows || lineOfSpaces)) {
        indentEnd = v;
        // The parts such a line wraps into stand further in than it does, so they never read
        // as lines of their own: its indent leaves them room for that at the cap.
        const std::int64_t partsFurther = std::int64_t{ParagraphPieces::kWrappedIndent} * out.indentSpace_;
        WordBox box = openingSpacesBox(set.font(out.indentSlot_), out.indentSlot_, analysis, w, v,
                                       std::max<std::int64_t>(2 * std::int64_t{std::max(narrowest, 0)} / 3 -
                                                                  (textFollows ? partsFurther : 0),
                                                              0));
        if (!box.text.empty()) {
          if (textFollows && out.indentSpace_ >= 1) {
            const auto spaces = static_cast<std::size_t>((box.width + out.indentSpace_ - 1) / out.indentSpace_);
            out.indents_.push_back({pieces.size(), 0, spaces});
            indentOpen = true;
          }
          pieces.emplace_back(std::move(box));
        }
      }
    }
    if (word.segmentCount == 1) {
      const ParagraphSegment& only = analysis.segments[word.firstSegment];
      const Face& face = faceFor(only.styleBits);
      // A note reference hugs the word it follows; the spaces between its own words stay. One
      // that opens with a mark keeps its space: the mark would join the cluster before it.
      const std::u32string_view own = analysis.textOf(only);
      if (face.superscript && only.link && context.isNoteReference && context.isNoteReference(*only.link) &&
          !pieces.empty() && std::holds_alternative<Space>(pieces.back()) && linkBefore(w) != only.link &&
          !own.empty() && !isNonStarter(own.front())) {
        popSpaceAndItsBreak(pieces);
      }
    }
    for (std::size_t s = word.firstSegment; s < word.firstSegment + word.segmentCount; ++s) {
      const ParagraphSegment& segment = analysis.segments[s];
      const Face face = faceFor(segment.styleBits);
      const std::u32string_view text = analysis.textOf(segment);
      const bool wideSegment = wide.holds(s);
      if (s > word.firstSegment && !pieces.empty() && !std::holds_alternative<Space>(pieces.back())) {
        if (segment.breakBefore) {
          pieces.emplace_back(Penalty{segment.breakBeforePenalty, segment.breakBeforeFlagged, 0});
        } else if (wideSegment && wide.holds(s - 1) && !keptWithSegmentBefore(s, word.firstSegment, face, text)) {
          pieces.emplace_back(Penalty{800, false, last_resort::kCluster});
        }
      }
      // Code's no-break spaces stand for its own spaces and part its words; elsewhere, and in a
      // path's name, they hold what they join together.
      const bool wordOfCode = segment.code && !word.inPath;
      const std::size_t lastSegment = word.firstSegment + word.segmentCount - 1;
      breakPoints(points, set, analysis, segment, face, lineWidths, s == openingSegment, wideSegment,
                  {s > word.firstSegment || !wordOfCode, s < lastSegment || !wordOfCode});
      // Each break point adds a box and a break at most (small capitals aside). A segment of a
      // million of them has its room made at once: grown by doubling, the list would move every
      // piece so far each time and touch half as much memory again. Room left empty is never
      // touched.
      if (const std::size_t most = pieces.size() + 2 * points.size() + 2; most > pieces.capacity()) {
        pieces.reserve(std::max(most, 2 * pieces.capacity()));
      }
      const std::string_view bytes = analysis.utf8Of(segment);
      std::size_t from = 0, fromByte = 0;
      auto byteLength = [&](std::size_t to) {
        std::size_t length = 0;
        for (std::size_t i = from; i < to; ++i) length += utf8Length(text[i]);
        return length;
      };
      // A character under so many marks without a glyph that it is wider than the line: no break
      // parts a cluster, so it is left out, as one with more marks than any font sets.
      auto tooWide = [&](std::size_t first, std::size_t end) {
        if (end - first < 2 || !isNonStarter(text[first + 1])) return false;
        for (std::size_t i = first + 2; i < end; ++i) {
          if (!isNonStarter(text[i])) return false;
        }
        return drawnWidth(set, face, text.substr(first, end - first)) > narrowest;
      };
      auto appendBox = [&](std::size_t to) {
        // A cluster too wide inside a stretch of several is left out too: the stretch may be
        // cut either side of it, and it would then stand alone on a line it doesn't fit.
        std::size_t kept = from, keptByte = fromByte;
        for (std::size_t first = from; first < to;) {
          std::size_t end = first + 1;
          while (end < to && isNonStarter(text[end])) ++end;
          std::size_t length = 0;
          for (std::size_t i = first; i < end; ++i) length += utf8Length(text[i]);
          // No character is wider than twice its size and a little: most clusters can't be.
          const auto most = static_cast<std::int64_t>(end - first) * (2 * set.font(face.slot).size + 4);
          if (end - first >= 2 && most > narrowest && tooWide(first, end)) {
            if (kept < first) {
              appendStretch(pieces, set, face, segment, text, kept, first, bytes.substr(keptByte, fromByte - keptByte));
            }
            out.clustersLeftOut_.emplace_back(segment.first + static_cast<std::uint32_t>(first),
                                              segment.first + static_cast<std::uint32_t>(end));
            kept = end;
            keptByte = fromByte + length;
          }
          fromByte += length;
          first = end;
        }
        if (kept < to) appendStretch(pieces, set, face, segment, text, kept, to, bytes.substr(keptByte, fromByte - keptByte));
        from = to;
      };
      // A break a run of clusters can stand for, and a stretch it can hold as one box. Among
      // the breaks between the clusters of a stretch too wide for any line, a run holds those
      // with a hyphen too: a word cut at its pattern points costs a few bits a letter, not a
      // box and a run.
      auto clusterBreak = [&](const BreakPoint& point) {
        return !point.insertsHyphen && !point.flagged &&
               (segment.addressLike ? point.penalty == addressBreakPenalty(text[point.position - 1], text[point.position])
                                    : point.lastResort == last_resort::kCluster &&
                                          point.penalty == clusterCutPenalty(segment.code, text, point.position));
      };
      auto standsFor = [&](const BreakPoint& point) {
        return clusterBreak(point) ||
               (point.insertsHyphen && point.flagged && point.penalty == 50 && point.lastResort == 0);
      };
      auto oneCluster = [&](std::size_t first, std::size_t end) {
        const bool lower = isLower(text[first]);
        for (std::size_t i = first + 1; i < end; ++i) {
          if (!isNonStarter(text[i]) || (face.smallCaps && isLower(text[i]) != lower)) return false;
        }
        return true;
      };
      for (std::size_t k = 0; k < points.size();) {
        appendBox(points[k].position);
        // Breaks before every cluster, as a word too wide for any line has them, are held as one.
        std::size_t last = k;
        bool betweenClusters = clusterBreak(points[k]);
        while (last + 1 < points.size() && standsFor(points[last]) && standsFor(points[last + 1]) &&
               oneCluster(points[last].position, points[last + 1].position) &&
               !tooWide(points[last].position, points[last + 1].position)) {
          ++last;
          betweenClusters = betweenClusters || clusterBreak(points[last]);
        }
        if (!betweenClusters) last = k;  // hyphens alone are a word's own breaks, set as such
        if (last == k) {
          const BreakPoint& point = points[k];
          if (point.insertsHyphen) {
            pieces.emplace_back(DiscretionaryHyphen{0, face.slot});
          } else {
            pieces.emplace_back(Penalty{point.penalty, point.flagged, point.lastResort, point.fills});
          }
          ++k;
          continue;
        }
        const std::size_t first = points[k].position, end = points[last].position;
        ClusterRun& run = out.runs_.emplace_back();
        run.characters.assign(text.substr(first, end - first));
        run.clusterStarts.reserve(last - k);
        for (std::size_t p = k; p < last; ++p) run.clusterStarts.push_back(points[p].position - points[k].position);
        for (std::size_t p = k; p <= last; ++p) {
          if (!points[p].insertsHyphen) continue;
          if (run.hyphens.empty()) run.hyphens.assign(last - k + 1, false);
          run.hyphens[p - k] = true;
        }
        run.start = static_cast<std::uint32_t>(segment.start + first);
        run.link = segment.link;
        run.shift = face.shift;
        run.slot = face.slot;
        run.textSlot = face.textSlot;
        run.smallCapsSlot = face.smallCapsSlot;
        run.smallCaps = face.smallCaps;
        run.addressLike = segment.addressLike;
        run.code = segment.code;
        run.firstPenalty = points[k].penalty;
        run.endPenalty = points[last].penalty;
        if (!face.smallCaps) {
          if (tibetan::isTibetan(text[first - 1])) run.before = tibetan::neighbourStacks(text, first).first;
          if (end < text.size() && tibetan::isTibetan(text[end])) run.after = tibetan::neighbourStacks(text, end).second;
        }
        out.placed_.push_back({pieces.size(), 0});
        pieces.emplace_back(Penalty{});  // stands in for the run: a break, so no kern or join reaches across
        fromByte += byteLength(end);
        from = end;
        k = last + 1;
      }
      appendBox(text.size());
    }
    switch (word.separator) {
      case Separator::Space:
        if (w < indentEnd) break;
        if (!pieces.empty() && !std::holds_alternative<Space>(pieces.back())) {
          if (word.noBreak && wide.breaksSpaceAfter(w)) {
            // Code's own spaces, kept by no-break ones, are where it breaks first, as it would
            // at plain spaces, and a line of it ends at the last that fits. Elsewhere, and
            // inside a path's name, a no-break space breaks only where nothing else fits.
            const bool codeSpace = ((style.styleBits | word.spaceStyleBits) & style_bits::kMonospaced) != 0 &&
                                   word.segmentCount != 0 && !word.inPath;
            pieces.emplace_back(noBreakSpaceBreak(codeSpace));
          }
          if (word.noBreak) {
            out.noBreakSpaces_.push_back({pieces.size(), w});
          }
          const std::uint8_t slot = faceFor(word.spaceStyleBits).slot;
          pieces.emplace_back(Space{word.noBreak, slot, ownSpaceWidth(set.font(slot), word.space)});
        } else if (auto* space = pieces.empty() ? nullptr : std::get_if<Space>(&pieces.back());
                   out.code_ && space != nullptr && space->fixedWidth < 0 &&
                   ownSpaceWidth(set.font(space->slot), word.space) < 0 && space->count < 0xFFFF) {
          // A line of code keeps each space of a run of them; the run breaks where any of them
          // may, as one gap.
          ++space->count;
          space->noBreak = space->noBreak && word.noBreak;
        }
        break;
      case Separator::Forced:
        if (!pieces.empty() && std::holds_alternative<Space>(pieces.back())) popSpaceAndItsBreak(pieces);
        if (indentOpen) out.indents_.back().end = pieces.size();
        indentOpen = false;
        pieces.emplace_back(ForcedBreak{});
        break;
      case Separator::End:
        break;
    }
  }
  while (!pieces.empty() && std::holds_alternative<Space>(pieces.back())) popSpaceAndItsBreak(pieces);
  if (indentOpen) out.indents_.back().end = pieces.size();
  adjustAcrossPieces(pieces, set);
  std::size_t added = 0;  // pieces the runs stand for beyond their stand-ins
  for (std::size_t r = 0; r < out.runs_.size(); ++r) {
    out.placed_[r].first = out.placed_[r].stored + added;
    added += out.runs_[r].pieceCount() - 1;
  }
  out.size_ = pieces.size() + added;
  // The indented lines' bounds, counted as the pieces are once the runs are spelt out.
  const auto counted = [&out](std::size_t stored) {
    const auto after = std::lower_bound(out.placed_.begin(), out.placed_.end(), stored,
                                        [](const ParagraphPieces::Placed& p, std::size_t at) { return p.stored < at; });
    if (after == out.placed_.begin()) return stored;
    const std::size_t r = static_cast<std::size_t>(after - out.placed_.begin()) - 1;
    return out.placed_[r].first + out.runs_[r].pieceCount() + (stored - out.placed_[r].stored - 1);
  };
  for (ParagraphPieces::IndentedLine& line : out.indents_) {
    line.from = counted(line.from);
    line.end = counted(line.end);
  }
  if (out.code_) out.standLines(widths);
}

// Chains of boxes with no allowed break between them (pieces of other styles, words joined by
// no-break spaces) wider than any line they can start: their segments and spaces, which a second
// build gives last-resort breaks. Breaks between the clusters of a stretch too wide for any
// line are last resorts too: a chain runs through them, and is wide for holding them once it
// joins that stretch to other boxes.
WideChains ParagraphPiecesBuilder::wideChains(const ParagraphPieces& built, const ParagraphAnalysis& analysis,
                                              LineWidths widths) {
  WideChains wide;
  const std::vector<Piece>& pieces = built.stored_;
  const FontSet& set = *built.set_;
  auto segmentOf = [&](std::uint32_t start) { return segmentAt(analysis, start); };
  std::size_t chainStart = 0, boxes = 0, noBreakSpaces = 0;
  std::int64_t width = 0;
  bool cut = false;  // holds breaks between clusters
  std::uint32_t firstStart = 0, lastStart = 0;
  bool opening = true;  // no box before the chain: it starts the first line
  auto close = [&](std::size_t end) {
    const auto joined = [&] { return noBreakSpaces > 0 || segmentOf(firstStart) != segmentOf(lastStart); };
    if (boxes >= 2 && (width > widths.startable(opening) || (cut && joined()))) {
      if (wide.segments.empty()) {
        wide.segments.assign(analysis.segments.size(), false);
        wide.spaces.assign(analysis.words.size(), false);
      }
      for (std::size_t i = chainStart; i < end; ++i) {
        if (const auto* box = std::get_if<WordBox>(&pieces[i])) wide.segments[segmentOf(box->start)] = true;
      }
      auto space = std::lower_bound(built.noBreakSpaces_.begin(), built.noBreakSpaces_.end(), chainStart,
                                    [](const ParagraphPieces::NoBreakSpace& s, std::size_t at) { return s.piece < at; });
      for (; space != built.noBreakSpaces_.end() && space->piece < end; ++space) wide.spaces[space->word] = true;
    }
    chainStart = end + 1;
    opening = opening && boxes == 0;
    boxes = 0;
    noBreakSpaces = 0;
    width = 0;
    cut = false;
  };
  std::size_t nextRun = 0;  // of built.placed_, the first whose stand-in is not passed
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Piece& piece = pieces[i];
    const bool standIn = nextRun < built.placed_.size() && built.placed_[nextRun].stored == i;
    if (standIn) ++nextRun;
    if (const auto* box = std::get_if<WordBox>(&piece)) {
      width += box->width + (boxes > 0 ? box->leadingKern : 0);
      if (boxes == 0) firstStart = box->start;
      lastStart = box->start;
      ++boxes;
    } else if (const auto* space = std::get_if<Space>(&piece); space != nullptr && space->noBreak) {
      width += spaceWidth(set, *space);
      ++noBreakSpaces;
    } else if (standIn && !built.runs_[nextRun - 1].hyphens.empty()) {
      // A run that holds hyphens ends the chain at one, and the chain after its last goes on
      // cut when clusters follow that hyphen in the run.
      const std::vector<bool>& hyphens = built.runs_[nextRun - 1].hyphens;
      cut = true;
      close(i);
      cut = !hyphens.back();
    } else if (const auto* penalty = std::get_if<Penalty>(&piece);
               penalty != nullptr && (standIn ? !built.runs_[nextRun - 1].addressLike
                                              : penalty->lastResort == last_resort::kCluster)) {
      cut = true;
    } else if (const auto* hyphen = std::get_if<DiscretionaryHyphen>(&piece);
               hyphen != nullptr && width + advance(set.font(hyphen->slot), U'-') > widths.startable(opening)) {
      width += hyphen->correction;  // a hyphen that doesn't fit a line the chain starts is no way out of it
    } else {
      close(i);
    }
  }
  close(pieces.size());
  return wide;
}

bool ParagraphPiecesBuilder::widen(WideChains& wide, const ParagraphPieces& built, const ParagraphAnalysis& analysis,
                                   std::span<const std::pair<std::size_t, std::size_t>> stretches) {
  if (analysis.segments.empty()) return false;
  if (wide.segments.empty()) {
    wide.segments.assign(analysis.segments.size(), false);
    wide.spaces.assign(analysis.words.size(), false);
  }
  bool widened = false;
  auto mark = [&](std::vector<bool>& marks, std::size_t at) {
    if (at >= marks.size() || marks[at]) return;
    marks[at] = true;
    widened = true;
  };
  Piece made;
  for (const auto& [first, end] : stretches) {
    for (std::size_t i = first; i < end && i < built.size(); ++i) {
      const ParagraphPieces::Location at = built.locate(i);
      if (at.run != nullptr) continue;  // cut between its clusters already
      const Piece& piece = built.stored_[at.stored];
      if (const auto* box = std::get_if<WordBox>(&piece)) {
        mark(wide.segments, segmentAt(analysis, box->start));
      } else if (const auto* space = std::get_if<Space>(&piece); space != nullptr && space->noBreak) {
        const auto found = std::lower_bound(
            built.noBreakSpaces_.begin(), built.noBreakSpaces_.end(), at.stored,
            [](const ParagraphPieces::NoBreakSpace& s, std::size_t stored) { return s.piece < stored; });
        if (found != built.noBreakSpaces_.end() && found->piece == at.stored) mark(wide.spaces, found->word);
      }
    }
  }
  return widened;
}

void paragraphPieces(ParagraphPieces& out, const ParagraphContext& context, const ParagraphAnalysis& analysis,
                     const TextStyle& style, LineWidths widths) {
  ParagraphPiecesBuilder::build(out, context, analysis, style, widths, WideChains{});
  WideChains wide = ParagraphPiecesBuilder::wideChains(out, analysis, widths);
  if (!wide.segments.empty()) ParagraphPiecesBuilder::build(out, context, analysis, style, widths, wide);
  out.wide_ = std::move(wide);
}

bool cutThroughout(ParagraphPieces& pieces, const ParagraphContext& context, const ParagraphAnalysis& analysis,
                   const TextStyle& style, LineWidths widths,
                   std::span<const std::pair<std::size_t, std::size_t>> stretches) {
  WideChains wide = pieces.wide_;
  if (!ParagraphPiecesBuilder::widen(wide, pieces, analysis, stretches)) return false;
  ParagraphPiecesBuilder::build(pieces, context, analysis, style, widths, wide);
  pieces.wide_ = std::move(wide);
  return true;
}

ParagraphPieces paragraphPieces(const ParagraphContext& context, std::span<const book::Run> runs,
                                std::string_view language, const TextStyle& style, bool hyphenate,
                                LineWidths widths) {
  ParagraphAnalysis analysis;
  analyseParagraph(analysis, runs, language, style.styleBits, hyphenate, nullptr);
  return paragraphPieces(context, analysis, style, widths);
}

void releasePieces(ParagraphPieces& pieces, std::size_t kept) {
  if (pieces.stored_.capacity() > kept) {
    pieces = ParagraphPieces{};
  } else {
    pieces.stored_.clear();
    pieces.runs_.clear();
    pieces.placed_.clear();
    pieces.noBreakSpaces_.clear();
    pieces.indents_.clear();
    pieces.code_ = false;
    pieces.wrappedIndent_ = ParagraphPieces::kWrappedIndent;
    pieces.clustersLeftOut_.clear();
    pieces.size_ = 0;
    pieces.wide_ = WideChains{};
  }
}

}  // namespace typeset

ParagraphPieces::Indent ParagraphPieces::indentAt(std::size_t i, bool wrapped) const {
  if (!code_ && !wrapped) return {};  // the spaces that open a line stand in a box of their own
  const auto after = std::upper_bound(indents_.begin(), indents_.end(), i,
                                      [](std::size_t at, const IndentedLine& line) { return at < line.from; });
  const bool inLine = after != indents_.begin() && i < (after - 1)->end;
  if (!code_) {
    // A part an indented line wraps into stands further in than the line does.
    if (!inLine || (after - 1)->spaces == 0) return {};
    const auto spaces = static_cast<std::uint16_t>(
        std::min((after - 1)->spaces + kWrappedIndent, std::min(mostIndent_, std::size_t{0xFFFF})));
    return {spaces * indentSpace_, spaces, indentSlot_};
  }
  const std::size_t column = !inLine ? indentSpaces(0, wrapped) : wrapped ? (after - 1)->part : (after - 1)->column;
  const auto spaces = static_cast<std::uint16_t>(std::min(column, std::size_t{0xFFFF}));
  return {spaces * indentSpace_, spaces, indentSlot_};
}

std::size_t ParagraphPieces::indentSpaces(std::size_t own, bool wrapped) const {
  const std::size_t further = std::min(wrappedIndent_, mostIndent_);
  const std::size_t line = std::min(own, mostIndent_ - std::min(further, kDeepestPartIndent));
  return wrapped ? std::min(line + further, mostIndent_) : line;
}

namespace {
// Where code may break without cutting a name: after its marks, before an opening
// parenthesis or a tag. A stretch between them is what a line must hold whole.
bool endsCodeBreak(char c) { return std::string_view("#&-./=?@_\\>,:").find(c) != std::string_view::npos; }
bool opensCodeBreak(char c) { return c == '(' || c == '<'; }
}  // namespace

std::pair<std::int64_t, std::int64_t> ParagraphPieces::wordWidths(std::size_t from, std::size_t end) const {
  std::int64_t widest = 0, word = 0, all = 0;
  const auto wordEnds = [&] {
    widest = std::max(widest, word);
    word = 0;
  };
  const auto allowed = [](const Penalty& penalty) {
    return penalty.lastResort == 0 && penalty.penalty < linebreak::kNoBreak;
  };
  Piece made;
  std::optional<DiscretionaryHyphen> hyphen;
  Penalty penalty;
  for (std::size_t i = from; i < end && i < size_; ++i) {
    if (runBreak(i, hyphen, penalty)) {
      if (hyphen || allowed(penalty)) wordEnds();
      continue;
    }
    std::int32_t width = 0, startHang = 0, endHang = 0;
    if (plainCluster(i, width, startHang, endHang)) {
      char c = 0;
      std::uint32_t start = 0;
      const bool ascii = code_ && asciiCluster(i, c, start) != nullptr;
      if (ascii && opensCodeBreak(c)) wordEnds();
      word += width;
      all += width;
      if (ascii && endsCodeBreak(c)) wordEnds();
      continue;
    }
    const Piece& piece = at(i, made);
    if (const auto* box = std::get_if<WordBox>(&piece)) {
      all += box->width;
      if (!code_) {
        word += box->width;
        continue;
      }
      // A box of code holds whole names and the marks between them: it parts at those.
      const Font& font = set_->font(box->slot);
      std::int64_t measured = 0;
      for (std::size_t at = 0; at < box->text.size();) {
        const char32_t c = nextCharacter(box->text, at);
        const bool mark = c < 0x80;
        if (mark && opensCodeBreak(static_cast<char>(c))) wordEnds();
        const std::int32_t advanceOf = typeset::advance(font, c);
        word += advanceOf;
        measured += advanceOf;
        if (mark && endsCodeBreak(static_cast<char>(c))) wordEnds();
      }
      word += box->width - measured;  // its kerning
    } else if (const auto* space = std::get_if<Space>(&piece)) {
      const std::int32_t spaceAdvance = typeset::spaceWidth(*set_, *space);
      all += spaceAdvance;
      // A no-break space inside a word holds it together; after a break it opens the next line.
      if (!space->noBreak) {
        wordEnds();
      } else if (word > 0) {
        word += spaceAdvance;
      }
    } else if (const auto* between = std::get_if<Penalty>(&piece)) {
      if (allowed(*between)) wordEnds();
    } else if (std::holds_alternative<DiscretionaryHyphen>(piece)) {
      wordEnds();
    } else if (std::holds_alternative<ForcedBreak>(piece)) {
      break;
    }
  }
  wordEnds();
  return {widest, all};
}

namespace {
// The columns a block of code's depths stand at, given each depth (ascending) and the deepest
// column it may stand at: each its own depth where all fit. Else the deeper depths stand
// closer together, each still deeper than the one before: those past the shallowest few that
// fit are drawn nearer the last of them by one ratio, the widest that fits. Of the ways that fit, the one whose
// narrowest step is widest is taken, keeping more depths as they are where steps tie. Where
// none fits (more depths than columns below the cap), each stands just past the one before,
// and those past the cap at it.
std::vector<std::size_t> codeLevelColumns(const std::vector<std::pair<std::size_t, std::int64_t>>& levels) {
  const std::size_t count = levels.size();
  std::vector<std::size_t> best(count), tried(count);
  std::size_t kept = 0;  // depths, from the shallowest, that may stand as they are
  while (kept < count && static_cast<std::int64_t>(levels[kept].first) <= levels[kept].second) ++kept;
  if (kept == count) {
    for (std::size_t i = 0; i < count; ++i) best[i] = levels[i].first;
    return best;
  }
  // The ratio is in parts of the deepest depth past the last kept: every column it may reach.
  const auto baseOf = [&](std::size_t keep) { return keep == 0 ? 0 : static_cast<std::int64_t>(levels[keep - 1].first); };
  // The narrowest step of the columns tried, or -1 where a depth stands deeper than it may.
  const auto tryRatio = [&](std::size_t keep, std::int64_t ratio) -> std::int64_t {
    const std::int64_t base = baseOf(keep);
    const std::int64_t kParts = std::max<std::int64_t>(static_cast<std::int64_t>(levels.back().first) - base, 1);
    std::int64_t narrowest = std::numeric_limits<std::int64_t>::max();
    for (std::size_t i = 0; i < count; ++i) {
      const auto depth = static_cast<std::int64_t>(levels[i].first);
      std::int64_t column = i < keep ? depth : base + (depth - base) * ratio / kParts;
      if (i > 0) column = std::max(column, static_cast<std::int64_t>(tried[i - 1]) + 1);
      if (column > levels[i].second) return -1;
      if (i > 0) narrowest = std::min(narrowest, column - static_cast<std::int64_t>(tried[i - 1]));
      tried[i] = static_cast<std::size_t>(column);
    }
    return narrowest;
  };
  // Many depths (a drawing, a generated listing) try only two ways: all of them drawn nearer
  // together, or those past the shallowest that fit.
  const bool many = count > 64;
  std::int64_t bestStep = -1;
  for (std::size_t keep = kept + 1; keep-- > 0;) {
    if (many && keep != kept && keep != 0) continue;
    // The widest ratio that fits: a narrower one never draws a depth deeper.
    if (tryRatio(keep, 0) < 0) continue;
    std::int64_t fits = 0, fails = std::max<std::int64_t>(static_cast<std::int64_t>(levels.back().first) - baseOf(keep), 1);
    while (fails - fits > 1) {
      const std::int64_t middle = (fits + fails) / 2;
      (tryRatio(keep, middle) >= 0 ? fits : fails) = middle;
    }
    const std::int64_t step = tryRatio(keep, fits);
    if (step > bestStep) {
      bestStep = step;
      best = tried;
    }
  }
  if (bestStep >= 0) return best;
  for (std::size_t i = 0; i < count; ++i) {
    const std::int64_t after = i == 0 ? 0 : static_cast<std::int64_t>(best[i - 1]) + 1;
    const std::int64_t bound = levels[i].second;
    best[i] = static_cast<std::size_t>(std::min(std::max(std::min(static_cast<std::int64_t>(levels[i].first), bound), after), bound));
  }
  return best;
}
}  // namespace

void ParagraphPieces::standLines(typeset::LineWidths widths) {
  for (IndentedLine& line : indents_) {
    line.column = indentSpaces(line.spaces, false);
    line.part = indentSpaces(line.spaces, true);
  }
  if (indentSpace_ < 1 || indents_.empty()) return;
  const std::int64_t space = indentSpace_;
  const auto most = static_cast<std::int64_t>(mostIndent_);
  const auto further = static_cast<std::int64_t>(std::min(wrappedIndent_, mostIndent_));
  const std::int64_t least = std::min<std::int64_t>(1, further);  // a part's nearest to its line
  const std::int64_t deepestLine = most - std::min<std::int64_t>(further, kDeepestPartIndent);
  const auto spacesIn = [space](std::int64_t room) { return room < 0 ? std::int64_t{-1} : room / space; };
  // For each line, the deepest column it wraps into no parts at, and the deepest its parts
  // hold its widest word at (-1: none).
  struct Room {
    std::int64_t whole = -1, parted = -1;
  };
  std::vector<Room> rooms(indents_.size());
  // The block's depths, shallowest first, and the deepest column each may stand at.
  std::vector<std::pair<std::size_t, std::int64_t>> levels;
  for (std::size_t n = 0; n < indents_.size(); ++n) {
    const IndentedLine& line = indents_[n];
    const auto [widest, all] = wordWidths(line.from, line.end);
    rooms[n] = {spacesIn(widths.startable(line.from == 0) - all), spacesIn(widths.later - widest)};
    levels.emplace_back(line.spaces, deepestLine);
  }
  std::sort(levels.begin(), levels.end());
  levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
  const auto levelOf = [&levels](std::size_t spaces) {
    return static_cast<std::size_t>(
        std::lower_bound(levels.begin(), levels.end(), std::pair{spaces, std::int64_t{-1}}) - levels.begin());
  };
  for (std::size_t n = 0; n < indents_.size(); ++n) {
    const auto column = static_cast<std::int64_t>(indents_[n].column);
    const Room room = rooms[n];
    if (column <= room.whole || std::min(column + least, most) <= room.parted) continue;
    // A line no column holds keeps its depth: moving it would cut its words all the same.
    const std::int64_t deepest = std::max(room.whole, room.parted - least);
    if (deepest < 0) continue;
    std::int64_t& bound = levels[levelOf(indents_[n].spaces)].second;
    bound = std::min(bound, deepest);
  }
  // A depth can stand no further out than one column past each depth above it: a line that
  // needs more holds its words nowhere in the block's order, and keeps its depth.
  for (std::size_t i = 0; i < levels.size(); ++i) {
    if (levels[i].second < static_cast<std::int64_t>(i)) levels[i].second = deepestLine;
  }
  const std::vector<std::size_t> columns = codeLevelColumns(levels);
  for (std::size_t n = 0; n < indents_.size(); ++n) {
    IndentedLine& line = indents_[n];
    line.column = columns[levelOf(line.spaces)];
    const auto column = static_cast<std::int64_t>(line.column);
    const Room room = rooms[n];
    line.part = static_cast<std::size_t>(std::min(column + further, most));
    if (column <= room.whole || static_cast<std::int64_t>(line.part) <= room.parted) continue;
    // Its parts stand as far in as still holds the word, off the columns lines stand at where
    // they can.
    const std::int64_t nearest = std::min(column + least, most);
    const std::int64_t farthest = std::min(room.parted, column + further);
    if (farthest < nearest) continue;
    std::int64_t part = farthest;
    while (part > nearest && std::binary_search(columns.begin(), columns.end(), static_cast<std::size_t>(part))) --part;
    if (std::binary_search(columns.begin(), columns.end(), static_cast<std::size_t>(part))) part = farthest;
    line.part = static_cast<std::size_t>(part);
  }
}

ParagraphPieces::Location ParagraphPieces::locateAfresh(std::size_t i) const {
  if (placed_.empty()) return {nullptr, 0, i};
  // The last run that starts at or before piece i: the one found last time, or its next,
  // when i lies between its start and the next's; else a search. A walk over the runs
  // between would cost a step for each run that a jump far ahead passes over.
  const auto startsBy = [&](std::size_t r) { return r < placed_.size() && placed_[r].first <= i; };
  std::size_t r = lastRun_;
  if (startsBy(r) && startsBy(r + 1) && !startsBy(r + 2)) {
    ++r;
  } else if (!startsBy(r) || startsBy(r + 1)) {
    const auto after = std::upper_bound(placed_.begin(), placed_.end(), i,
                                        [](std::size_t index, const Placed& place) { return index < place.first; });
    if (after == placed_.begin()) return {nullptr, 0, i};
    r = static_cast<std::size_t>(after - 1 - placed_.begin());
  }
  lastRun_ = r;
  const Placed& place = placed_[r];
  const ClusterRun& run = runs_[r];
  const std::size_t inRun = i - place.first;
  if (inRun >= run.pieceCount()) return {nullptr, 0, place.stored + 1 + (inRun - run.pieceCount())};
  return {&run, inRun, 0};
}

namespace {

// The break of a run before its cluster k (after its last for k = count): a hyphen where one
// is added there, else a penalty.
void runBreakAt(const ClusterRun& run, std::size_t k, std::optional<DiscretionaryHyphen>& hyphen, Penalty& penalty) {
  if (run.hyphenAt(k)) {
    hyphen = DiscretionaryHyphen{0, run.slot};
  } else {
    hyphen.reset();
    const std::int32_t value = typeset::runPenalty(run, k);
    const bool afterMark = run.addressLike && value < 800;
    penalty = Penalty{value, false, afterMark ? std::uint8_t{0} : last_resort::kCluster,
                      afterMark ? linebreak::filling::kUnstretched : std::uint8_t{0}};
  }
}

}  // namespace

const Piece& ParagraphPieces::atAmongRuns(std::size_t i, Piece& made) const {
  const Location where = locate(i);
  if (where.run == nullptr) return stored_[where.stored];
  const ClusterRun& run = *where.run;
  if (where.inRun % 2 == 1) {
    made = typeset::clusterBox(*set_, run, where.inRun / 2);
    return made;
  }
  std::optional<DiscretionaryHyphen> hyphen;
  Penalty penalty;
  runBreakAt(run, where.inRun / 2, hyphen, penalty);
  if (hyphen) {
    made = *hyphen;
  } else {
    made = penalty;
  }
  return made;
}

bool ParagraphPieces::runBreak(std::size_t i, std::optional<DiscretionaryHyphen>& hyphen, Penalty& penalty) const {
  const Location where = locate(i);
  if (where.run == nullptr || where.inRun % 2 == 1) return false;
  runBreakAt(*where.run, where.inRun / 2, hyphen, penalty);
  return true;
}

const ClusterRun* ParagraphPieces::loneCharacter(std::size_t i, std::size_t& from, bool smallCaps) const {
  const Location where = locate(i);
  if (where.run == nullptr || where.inRun % 2 == 0 || (where.run->smallCaps && !smallCaps)) return nullptr;
  const ClusterRun& run = *where.run;
  const std::size_t j = where.inRun / 2;
  from = run.clusterStarts[j];
  const std::size_t to = j + 1 < run.clusterStarts.size() ? run.clusterStarts[j + 1] : run.characters.size();
  return to == from + 1 ? &run : nullptr;
}

bool ParagraphPieces::plainCluster(std::size_t i, std::int32_t& width, std::int32_t& startHang,
                                   std::int32_t& endHang) const {
  std::size_t from = 0;
  const ClusterRun* run = loneCharacter(i, from, true);
  if (run == nullptr) return false;
  char32_t c = run->characters[from];
  // One character that forms no ligature and no Tibetan form: its advance, as measured alone.
  if (tibetan::isTibetan(c) || (c >= kFirstForm && c < kFirstForm + 0x1000)) return false;
  std::uint8_t slot = run->slot;
  if (run->smallCaps) {
    // In small capitals, as clusterBox sets it: a lower-case letter as its capital in the
    // small-capital face, anything else in the text face. Past ASCII the box is made.
    if (c >= 0x80) return false;
    const bool lower = typeset::isLower(c);
    slot = lower ? run->smallCapsSlot : run->textSlot;
    if (lower) c = c - 'a' + 'A';
  }
  const Font& font = set_->font(slot);
  width = typeset::advance(font, c);
  // The hangs of a text of this one character.
  switch (c) {
    case '"': case '\'': case 0x00AB: case 0x2018: case 0x201C: case 0x201E: startHang = width * 70 / 100; break;
    default: startHang = 0;
  }
  endHang = width * typeset::hangPercent(c) / 100;
  return true;
}

const ClusterRun* ParagraphPieces::asciiCluster(std::size_t i, char& c, std::uint32_t& start) const {
  std::size_t from = 0;
  const ClusterRun* run = loneCharacter(i, from);
  if (run == nullptr) return nullptr;
  const char32_t letter = run->characters[from];
  // As measureWord sets it: printable ASCII without an f stands as it is, with no kerning alone.
  if (letter < 0x20 || letter >= 0x7F || letter == 'f') return nullptr;
  c = static_cast<char>(letter);
  start = run->start + static_cast<std::uint32_t>(from);
  return run;
}

bool ParagraphPieces::isBox(std::size_t i) const {
  const Location where = locate(i);
  if (where.run != nullptr) return where.inRun % 2 == 1;
  return std::holds_alternative<WordBox>(stored_[where.stored]);
}

bool ParagraphPieces::holdsBox() const {
  return !runs_.empty() ||
         std::any_of(stored_.begin(), stored_.end(), [](const Piece& p) { return std::holds_alternative<WordBox>(p); });
}

std::vector<Piece> ParagraphPieces::spelledOut() const {
  std::vector<Piece> out;
  out.reserve(size_);
  Piece made;
  for (std::size_t i = 0; i < size_; ++i) out.push_back(at(i, made));
  return out;
}

}  // namespace vesk::engine
