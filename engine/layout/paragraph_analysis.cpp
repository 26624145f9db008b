#include "engine/layout/paragraph_analysis.h"

#include <algorithm>
#include <array>
#include <tuple>

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "engine/book/unicode.h"
#include "engine/layout/hyphenation_memo.h"
#include "engine/layout/hyphenator.h"
#include "engine/layout/tibetan.h"
#include "engine/layout/total_fit.h"
#include "engine/layout/word_box.h"

namespace vesk::engine::typeset {

namespace unicode = book::unicode;

namespace {

bool isUpper(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 0x80 && u_isUUppercase(static_cast<UChar32>(c))); }

bool containsAny(std::u32string_view text, std::initializer_list<std::u32string_view> needles) {
  return std::any_of(needles.begin(), needles.end(), [&](std::u32string_view n) { return text.find(n) != text.npos; });
}

// The hyphenator of the language last asked for: the segments of a paragraph nearly always
// share one.
struct HyphenationChoice {
  bool known = false;
  std::string language;
  const Hyphenator* hyphenator = nullptr;
  bool german = false;

  void choose(std::string_view tag) {
    if (known && tag == language) return;
    known = true;
    language = tag;
    hyphenator = hyph::hyphenatorFor(tag);
    const std::string lower = unicode::asciiLower(tag);
    german = lower.size() >= 2 && lower.starts_with("de");
  }
};

// Languages of the segments, by segment; a segment's points are found after the cut.
using SegmentLanguages = std::vector<const std::optional<std::string>*>;

// The stretches of `characters` to leave out, in order: each run of more than kMaxClusterMarks
// marks with the character that carries it. Joiners and selectors draw nothing and take no
// room on the page: they are no marks.
std::vector<std::pair<std::size_t, std::size_t>> oversizedClusters(std::u32string_view characters) {
  std::vector<std::pair<std::size_t, std::size_t>> found;
  for (std::size_t i = 0; i < characters.size();) {
    if (!isNonStarter(characters[i])) {
      ++i;
      continue;
    }
    std::size_t end = i, marks = 0;
    for (; end < characters.size() && isNonStarter(characters[end]); ++end) {
      if (!isDefaultIgnorable(characters[end])) ++marks;
    }
    if (marks > kMaxClusterMarks) {
      const bool carried = i > 0 && characters[i - 1] != 0x20 && characters[i - 1] != 0xA0;
      found.emplace_back(carried ? i - 1 : i, end);
    }
    i = end;
  }
  return found;
}

// A quotation mark that closes: Unicode's ambiguous quotes count, as ' and " usually close
// where nothing parts them from what they follow; only an opening one (‘ “ «) may start a line.
bool isClosingQuote(char32_t c) {
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_LINE_BREAK) == U_LB_QUOTATION &&
         u_charType(static_cast<UChar32>(c)) != U_INITIAL_PUNCTUATION;
}

// What may not open a line after a dash, hyphen or slash: what closes or goes on from the
// text before it (closing brackets and quotes, ! ? , . : ; … %, another dash or hyphen, a
// small kana, by Unicode's line-breaking classes) and an exponent written as a character.
bool continuesTextBefore(char32_t c) {
  if (isNonStarter(c)) return true;
  switch (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_LINE_BREAK)) {
    case U_LB_CLOSE_PUNCTUATION:
    case U_LB_CLOSE_PARENTHESIS:
    case U_LB_EXCLAMATION:
    case U_LB_INFIX_NUMERIC:
    case U_LB_NONSTARTER:
    case U_LB_CONDITIONAL_JAPANESE_STARTER:
    case U_LB_INSEPARABLE:
    case U_LB_POSTFIX_NUMERIC:
    case U_LB_BREAK_AFTER:
    case U_LB_HYPHEN:
    case U_LB_BREAK_BOTH:
    case U_LB_BREAK_SYMBOLS:
    case U_LB_WORD_JOINER:
      return true;
    case U_LB_QUOTATION:
      return isClosingQuote(c);
    default:
      return c == 0xB2 || c == 0xB3 || c == 0xB9 || (c >= 0x2070 && c <= 0x207F);
  }
}

// Which of the marks Unicode counts as opening close a quotation in a language: “ ‘ where
// quotations open with „ ‚, « ‹ where they open with » ›.
struct ClosingOpenersOfLanguage {
  bool low = false;         // “ ‘
  bool guillemets = false;  // « ‹
};

ClosingOpenersOfLanguage closingOpenersOf(std::string_view tag) {
  const std::string lower = unicode::asciiLower(tag);
  const std::string_view whole(lower);
  const std::string_view primary = whole.substr(0, whole.find_first_of("-_"));
  auto among = [&](std::initializer_list<std::string_view> languages) {
    return std::find(languages.begin(), languages.end(), primary) != languages.end();
  };
  ClosingOpenersOfLanguage found;
  found.low = among({"be", "bg", "cs", "da", "de", "dsb", "et", "hsb", "is", "ka", "lb", "lt", "mk", "ru",
                     "sk", "sl", "uk"});
  found.guillemets = among({"cs", "da", "de", "hr", "hu", "sk", "sl"});
  // Swiss and Liechtenstein German open with « as French does.
  for (std::size_t at = primary.size(); found.guillemets && at < whole.size();) {
    const std::size_t end = std::min(whole.find_first_of("-_", at + 1), whole.size());
    const std::string_view subtag = whole.substr(at + 1, end - at - 1);
    if (subtag == "ch" || subtag == "li") found.guillemets = false;
    at = end;
  }
  return found;
}

// The paragraph's characters as the line breaker reads its quotes: a “ ‘ « ‹ that closes a
// quotation, by the language of its text or after a „ ‚ » › that opened one earlier in the
// paragraph, reads as the closing mark of its shape (” ’ » ›). Empty when none does.
std::u32string quotesAsRead(std::u32string_view characters, std::span<const book::Run> runs,
                            std::span<const std::size_t> runLengths, std::string_view language) {
  std::u32string read;
  // Quotations open, double [0] and single [1]: with „ ‚, with » ›, with « ‹.
  std::array<int, 2> low{}, right{}, left{};
  auto closes = [](int& opened, bool byLanguage) {
    if (opened == 0) return byLanguage;
    --opened;
    return true;
  };
  std::string_view tag;
  ClosingOpenersOfLanguage closing = closingOpenersOf(language);
  std::size_t at = 0, textRun = 0;
  for (const book::Run& run : runs) {
    const auto* text = std::get_if<book::run::Text>(&run);
    if (text == nullptr) continue;
    const std::string_view runTag = text->language ? std::string_view(*text->language) : language;
    if (runTag != tag) {
      tag = runTag;
      closing = closingOpenersOf(tag);
    }
    for (const std::size_t end = at + runLengths[textRun++]; at < end; ++at) {
      const char32_t c = characters[at];
      const std::size_t single = c == 0x201A || c == 0x2018 || c == 0x203A || c == 0x2039 ? 1 : 0;
      char32_t as = 0;
      if (c == 0x201E || c == 0x201A) {
        ++low[single];
      } else if (c == 0x201D) {
        low[0] = std::max(low[0] - 1, 0);  // „…” closes too
      } else if (c == 0x201C || c == 0x2018) {
        if (closes(low[single], closing.low)) as = c + 1;
      } else if (c == 0x00BB || c == 0x203A) {
        if (left[single] > 0) {
          --left[single];
        } else {
          ++right[single];
        }
      } else if (c == 0x00AB || c == 0x2039) {
        if (closes(right[single], closing.guillemets)) {
          as = single != 0 ? 0x203A : 0x00BB;
        } else {
          ++left[single];
        }
      }
      if (as == 0) continue;
      if (read.empty()) read = characters;
      read[at] = as;
    }
  }
  return read;
}

// Whether the space at `at` stands between two closing quotes (’ ” read from a hair or thin
// space): a break there would open a line with the second. One before a letter is an
// apostrophe (’tis) and opens a word.
bool spaceBetweenClosingQuotes(std::u32string_view characters, std::size_t at) {
  if (at == 0 || at + 1 >= characters.size()) return false;
  if (!isClosingQuote(characters[at - 1]) || !isClosingQuote(characters[at + 1])) return false;
  const char32_t after = at + 2 < characters.size() ? characters[at + 2] : 0;
  return !isLetter(after) && !u_isdigit(static_cast<UChar32>(after));
}

// A space of a width of its own that the book's reading keeps only where it opens a line, as
// its indent: the en quad to the hair space, and the ideographic space. There it parts words as
// a no-break space does, so that the line's indent is set, and capped, as one.
bool indentsLineOpening(char32_t c) { return (c >= 0x2000 && c <= 0x200A) || c == 0x3000; }

// Cuts the paragraph into words and segments; `read` gets its characters as the breaker reads
// its quotes (empty: as they are).
void cutIntoWords(ParagraphAnalysis& out, SegmentLanguages& languages, std::u32string& read,
                  std::span<const book::Run> runs, std::string_view language) {
  std::vector<std::size_t> runLengths;
  for (const book::Run& run : runs) {
    if (const auto* text = std::get_if<book::run::Text>(&run)) {
      const std::size_t before = out.characters.size();
      out.characters += unicode::decode(text->text);
      runLengths.push_back(out.characters.size() - before);
    }
  }
  read = quotesAsRead(out.characters, runs, runLengths, language);
  const std::u32string_view quotes = read.empty() ? std::u32string_view(out.characters) : read;
  const std::vector<std::pair<std::size_t, std::size_t>> leftOut = oversizedClusters(out.characters);
  for (const auto& [first, end] : leftOut) {
    out.clustersLeftOut.emplace_back(static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(end));
  }
  auto nextLeftOut = leftOut.begin();
  bool afterLeftOut = false;  // the next character kept starts a segment: offsets jump there
  using Separator = ParagraphWord::Separator;
  std::vector<ParagraphWord>& words = out.words;
  std::vector<ParagraphSegment>& segments = out.segments;
  words.emplace_back();
  // One past the word with text that the run of spaces at hand follows (0: none, as at the
  // paragraph's or a line's start), found once for the run rather than at each of its spaces.
  std::size_t spacesFollow = 0;
  bool lineOpening = true;  // no character but spaces on the line so far
  std::uint32_t offset = 0;
  std::size_t runStart = 0, textRun = 0;
  for (const book::Run& run : runs) {
    if (std::holds_alternative<book::run::LineBreak>(run)) {
      words.back().separator = Separator::Forced;
      words.emplace_back();
      spacesFollow = 0;
      lineOpening = true;
      ++offset;
      continue;
    }
    const auto* text = std::get_if<book::run::Text>(&run);
    if (text == nullptr) {
      ++offset;
      continue;
    }
    const std::u32string_view characters(out.characters.data() + runStart, runLengths[textRun++]);
    for (std::size_t i = 0; i < characters.size(); ++i, ++offset) {
      if (nextLeftOut != leftOut.end() && runStart + i >= nextLeftOut->first) {
        if (runStart + i + 1 == nextLeftOut->second) ++nextLeftOut;
        afterLeftOut = true;
        continue;
      }
      const char32_t c = characters[i];
      if (c == 0x20 || c == 0xA0 || c == 0x2007 || c == 0x202F || (lineOpening && indentsLineOpening(c))) {
        ParagraphWord& word = words.back();
        word.separator = Separator::Space;
        word.spaceStyleBits = text->style.bits;
        word.space = c;
        const char32_t next = i + 1 < characters.size() ? characters[i + 1] : 0;
        word.noBreak = c != 0x20 || next == 0x0F08 || next == 0x0F14 || tibetan::isShad(next) ||
                       spaceBetweenClosingQuotes(quotes, runStart + i);
        if (word.segmentCount != 0) {
          spacesFollow = words.size();
        } else if (!word.noBreak && spacesFollow != 0) {
          // An ordinary space after a no-break one still allows its break: the space set for
          // both, the first after the word, takes it.
          words[spacesFollow - 1].noBreak = false;
          words[spacesFollow - 1].space = 0x20;
        }
        words.emplace_back();
        continue;
      }
      lineOpening = false;
      ParagraphWord& word = words.back();
      // A mark belongs to the character it follows, whatever run it comes in: it is set in
      // that character's segment, where its cluster is measured and never parted.
      const bool startsSegment = word.segmentCount == 0 || afterLeftOut ||
                                 (!isNonStarter(c) && (segments.back().styleBits != text->style.bits ||
                                                       segments.back().link != text->link ||
                                                       *languages.back() != text->language));
      if (startsSegment) {
        afterLeftOut = false;
        if (word.segmentCount == 0) word.firstSegment = static_cast<std::uint32_t>(segments.size());
        ++word.segmentCount;
        ParagraphSegment& segment = segments.emplace_back();
        segment.first = static_cast<std::uint32_t>(runStart + i);
        segment.link = text->link;
        segment.start = offset;
        segment.styleBits = text->style.bits;
        languages.push_back(&text->language);
      }
      // Every character between a segment's first and this one belongs to it.
      ++segments.back().length;
      segments.back().endLink = text->link;
    }
    runStart += characters.size();
  }
}

// The break that the character before word[l] allows after it: a hard hyphen between two
// letters, a slash, a dash, a tsheg or a zero-width space; none before a character that never
// starts a line, nor after a slash or dash before what goes on from the text before it ("—!”").
// Whatever run the next character is in: a dash ending an italic phrase breaks as one inside
// it. Something must stand before the character in its word.
std::optional<BreakPoint> breakAfterMark(std::u32string_view word, std::size_t l) {
  if (l < 2 || l >= word.size() || isNonStarter(word[l]) || word[l] == kZeroWidthSpace) return std::nullopt;
  const char32_t before = word[l - 1];
  std::size_t letter = l - 2;  // the letter before the hyphen, past any soft hyphens
  while (letter > 0 && word[letter] == kSoftHyphen) --letter;
  const auto at = static_cast<std::uint32_t>(l);
  if ((before == '-' || before == 0x2010) && isLetter(word[letter]) && isLetter(word[l])) {
    return BreakPoint{at, 50, true, false};
  }
  if (before == kZeroWidthSpace || tibetan::isTsheg(before)) return BreakPoint{at, 0, false, false};
  const bool slash = before == '/', dash = before == 0x2013 || before == 0x2014;
  if ((!slash && !dash) || continuesTextBefore(word[l])) return std::nullopt;
  if (slash) return BreakPoint{at, 100, false, false};  // "//" stays whole: "/" goes on from text
  return BreakPoint{at, 0, false, false};
}

// The marks code may break after: an address's, and the backslash of a path.
bool isCodeMark(char32_t c) { return std::u32string_view(U"#&-./=?@_\\").find(c) != std::u32string_view::npos; }

// Whether code may break before code[l]: after one of its marks, not inside a doubled one
// ("--", "//"); after a backslash only before a name ("C:\" / "Users"), never inside an
// escape ("\" / "n"); after a colon that doesn't start "::", "://" or ":\" ("urn:oasis:" /
// "names"); after markup's ">" and a list's ","; before a "<" ("Summary" / "</summary>")
// and before an opening parenthesis that holds something ("setSourceMapsEnabled" / "(val)").
bool codeBreakBetween(std::u32string_view code, std::size_t l) {
  const char32_t before = code[l - 1], at = code[l];
  if (at == before) return false;
  if (before == '\\') return isLetter(at) && l + 1 < code.size() && isLetter(code[l + 1]);
  if (isCodeMark(before) || before == '>' || before == ',') return true;
  if (at == '<') return true;
  if (before == ':') return at != ':' && !isCodeMark(at);
  return at == '(' && before != ':' && l + 1 < code.size() && code[l + 1] != ')';
}

// The segment's break points that no font decides, into `points` (emptied first); the
// emergency breaks inside stretches too wide for a line come with the font. The segment starts
// at `offset` in `word`; `read` is the word as the breaker reads its quotes. hyphenate: by the
// patterns; dormantPatterns: the patterns' points of words they skip (capitalised), kept for a
// stretch too wide for any line; softHyphens: at soft hyphens, else they are kept dormant; code:
// set as written; inPath: the word is part of a Windows path.
void fixedBreakPoints(std::vector<BreakPoint>& points, ParagraphSegment& segment, std::u32string_view word,
                      std::u32string_view read, std::size_t offset, std::string_view language, bool hyphenate,
                      bool dormantPatterns, bool softHyphens, bool code, bool inPath, HyphenationMemo* memo,
                      HyphenationChoice& choice) {
  const std::u32string_view c = word.substr(offset, segment.length);
  const std::size_t n = c.size();
  points.clear();
  auto add = [&](std::size_t at, std::int32_t penalty, bool flagged, bool hyphen, bool dormant = false,
                 std::uint8_t fills = 0) {
    if (at > 0 && at < n && !isNonStarter(c[at]) && c[at] != kZeroWidthSpace) {
      points.push_back({static_cast<std::uint32_t>(at), penalty, flagged, hyphen, 0, dormant, fills});
    }
  };

  // Where the book marks an address's break opportunities with zero-width spaces, it breaks at
  // those alone, and takes no hyphen.
  const bool urlLike = n >= 13 && containsAny(c, {U"/", U"@", U"www.", U".org", U".com"});
  const bool markedAddress = urlLike && c.find(kZeroWidthSpace) != c.npos;
  const bool address = urlLike && !markedAddress;
  // An address a reader may copy takes no hyphen: "https://www.ex-" / "ample.org" reads as part
  // of it. A word with one slash ("either/or") is hyphenated as any word.
  const bool readsAsAddress =
      address && (containsAny(c, {U"://", U"www.", U"@", U".org", U".com"}) || std::count(c.begin(), c.end(), U'/') >= 2);
  // A Windows path in running text breaks as code does, after its marks, and takes no hyphen.
  const bool windowsPath = !code && !urlLike && inPath;
  const bool asCode = code || windowsPath;
  // A command cut between two letters reads as two: code, an address or not, breaks after
  // its marks (not inside a "--" or "//", nor after the marks it opens with), and between
  // letters only where no line holds it, as any word too wide for a line.
  segment.addressLike = address && !code;
  // What closes the sentence around an address or code ("…/path)." "…/”") stays with it; an
  // address's own last "/" doesn't close it, and may start a line as its other characters may.
  // A run of marks too long to keep whole breaks as the rest does.
  std::size_t closing = n, closingMarks = 0;
  while ((segment.addressLike || asCode) && closing > 1 && c[closing - 1] != '/' &&
         continuesTextBefore(read[offset + closing - 1])) {
    if (!isNonStarter(c[--closing])) ++closingMarks;
  }
  if (closingMarks > kClosingRunKept) closing = n;
  if (segment.addressLike) {
    // Where an address is cut, a break after one of its marks comes first: a cut between its
    // letters is a last resort, for a piece between marks that no line holds. A line of it alone
    // has no space to stretch: it ends at the last mark that fits, never short of a later one.
    for (std::size_t i = 1; i < closing; ++i) {
      const std::int32_t penalty = addressBreakPenalty(c[i - 1], c[i]);
      add(i, penalty, false, false, false, penalty < 800 ? linebreak::filling::kUnstretched : 0);
      if (penalty >= 800 && !points.empty() && points.back().position == i) {
        points.back().lastResort = last_resort::kCluster;
      }
    }
  } else {
    // A code word a line holds is never broken inside: its marks' breaks sleep, and wake only
    // in a piece no line holds, as a word's pattern points do; there a line ends at the last
    // of them that fits. The book's own zero-width spaces and a tsheg's break stay awake.
    std::size_t opening = 0;  // marks the code opens with
    while (asCode && opening < n && isCodeMark(c[opening])) ++opening;
    for (std::size_t l = 1; l < n; ++l) {
      if (markedAddress && c[l - 1] != kZeroWidthSpace) continue;
      if (asCode && !markedAddress && l > opening && l < closing && codeBreakBetween(c, l)) {
        add(l, 50, false, false, true, linebreak::filling::kAlways);
      }
      if (address) continue;
      if (const auto point = breakAfterMark(read, offset + l)) {
        const bool own = c[l - 1] == kZeroWidthSpace || tibetan::isTsheg(c[l - 1]);
        add(l, point->penalty, point->flagged, false, asCode && !own,
            asCode && !own ? linebreak::filling::kAlways : 0);
      }
    }
  }

  // A soft hyphen is a break the book placed: after it, with a hyphen drawn (none after a
  // hyphen already there), as hyphenation's own. Of several in a row the last counts.
  bool anySoftHyphen = false;
  for (std::size_t k = 1; !address && k + 1 < n; ++k) {
    if (c[k] != kSoftHyphen) continue;
    anySoftHyphen = true;
    if (c[k + 1] == kSoftHyphen) continue;
    // Just before a hyphen, the break after that hyphen serves: a line never starts with it.
    if (c[k + 1] == '-' || c[k + 1] == 0x2010) continue;
    std::size_t first = k;
    while (first > 0 && c[first - 1] == kSoftHyphen) --first;
    if (first == 0) continue;  // nothing before it to end a line with
    const char32_t before = c[first - 1];
    const bool hyphenBefore = before == '-' || before == 0x2010;
    add(k + 1, 50, true, !hyphenBefore, !softHyphens);
  }

  if ((hyphenate || dormantPatterns) && !markedAddress && !readsAsAddress && !windowsPath) {
    choice.choose(language);
    if (const Hyphenator* hyphenator = choice.hyphenator) {
      const bool german = choice.german;
      std::vector<int> offsets;  // of the word at hand
      for (std::size_t i = 0; i < n;) {
        if (!isLetter(c[i])) {
          ++i;
          continue;
        }
        // A word that carries soft hyphens breaks at them alone: the patterns are not asked.
        std::size_t end = i;
        bool softened = false;
        while (end < n && (isLetter(c[end]) || (anySoftHyphen && c[end] == kSoftHyphen))) {
          softened = softened || c[end] == kSoftHyphen;
          ++end;
        }
        const bool capital = isUpper(c[i]) && !german;
        const bool elided = i > 0 && (c[i - 1] == '\'' || c[i - 1] == 0x2019);
        const std::u32string_view candidate(c.data() + i, end - i);
        const bool awake = hyphenate && !capital;
        if ((awake || dormantPatterns) && !softened && !elided && candidate.size() >= 5 &&
            !hyph::hasIastLetters(candidate)) {
          if (memo != nullptr) {
            memo->offsets(*hyphenator, candidate, offsets);
          } else {
            offsets = hyph::hyphenateWord(*hyphenator, candidate);
          }
          for (int point : offsets) add(i + static_cast<std::size_t>(point), 50, true, true, !awake);
        }
        i = end;
      }
    }
  }

  mergeBreakPoints(points);
}

// Words joined by no-break spaces that hold two backslashes or more between them are a Windows
// path whose folder names have spaces ("C:\\Program Files\\Common Files"): one name, as a path
// without spaces is.
void markWindowsPaths(ParagraphAnalysis& out) {
  std::vector<ParagraphWord>& words = out.words;
  for (std::size_t first = 0; first < words.size();) {
    std::size_t end = first + 1;
    while (end < words.size() && words[end - 1].separator == ParagraphWord::Separator::Space &&
           words[end - 1].noBreak) {
      ++end;
    }
    std::size_t backslashes = 0;
    for (std::size_t w = first; w < end; ++w) {
      for (const ParagraphSegment& segment : out.of(words[w])) {
        const std::u32string_view text = out.textOf(segment);
        backslashes += static_cast<std::size_t>(std::count(text.begin(), text.end(), U'\\'));
      }
    }
    for (std::size_t w = first; w < end; ++w) words[w].inPath = backslashes >= 2;
    first = end;
  }
}

// Han, kana, CJK punctuation and full-width forms: text set without spaces between words.
bool isCjkCharacter(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// The line breaks Unicode allows inside a word holding CJK text, next to a CJK character, as
// indices in the word; none for other words.
void cjkLineBreaks(std::u32string_view word, std::string_view language, std::vector<std::uint32_t>& out) {
  out.clear();
  if (std::none_of(word.begin(), word.end(), isCjkCharacter)) return;
  thread_local std::string iteratorLanguage;
  thread_local std::unique_ptr<icu::BreakIterator> iterator;
  if (!iterator || iteratorLanguage != language) {
    UErrorCode status = U_ZERO_ERROR;
    iterator.reset(icu::BreakIterator::createLineInstance(icu::Locale(std::string(language).c_str()), status));
    if (U_FAILURE(status)) iterator.reset();
    iteratorLanguage = language;
    if (!iterator) return;
  }
  const icu::UnicodeString text = icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(word.data()),
                                                                static_cast<std::int32_t>(word.size()));
  iterator->setText(text);
  std::size_t index = 0;
  std::int32_t unit = 0;  // UTF-16 offset of word[index]
  for (std::int32_t boundary = iterator->next(); boundary != icu::BreakIterator::DONE; boundary = iterator->next()) {
    while (unit < boundary && index < word.size()) unit += word[index++] > 0xFFFF ? 2 : 1;
    if (index == 0 || index >= word.size()) continue;
    if (isCjkCharacter(word[index - 1]) || isCjkCharacter(word[index])) out.push_back(static_cast<std::uint32_t>(index));
  }
}

}  // namespace

// Of two points at one place the live one is kept: a sleeping one kept instead would take the
// place's break with it when it is dropped.
bool breakPointBefore(const BreakPoint& a, const BreakPoint& b) {
  return std::tie(a.position, a.dormant, a.penalty, a.flagged, a.insertsHyphen) <
         std::tie(b.position, b.dormant, b.penalty, b.flagged, b.insertsHyphen);
}

void mergeBreakPoints(std::vector<BreakPoint>& points) {
  // Most words' points arrive in order; sorting them anyway would borrow a buffer each time.
  if (!std::is_sorted(points.begin(), points.end(), breakPointBefore)) {
    std::stable_sort(points.begin(), points.end(), breakPointBefore);
  }
  points.erase(std::unique(points.begin(), points.end(),
                           [](const BreakPoint& a, const BreakPoint& b) { return a.position == b.position; }),
               points.end());
}

std::int32_t addressBreakPenalty(char32_t before, char32_t after) {
  return before != after && std::u32string_view(U"#&-./=?@_").find(before) != std::u32string_view::npos ? 50 : 800;
}

bool isNonStarter(char32_t c) {
  if (c < 0x0300) return false;
  if (c <= 0x036F || tibetan::isCombining(c) || c == 0x0F08 || c == 0x0F14 || tibetan::isShad(c) || c == 0x2060 ||
      c == 0xFEFF) {
    return true;
  }
  // What extends the grapheme cluster before it: marks, vowel signs, joiners.
  const auto kind = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK);
  return kind == U_GCB_EXTEND || kind == U_GCB_SPACING_MARK || kind == U_GCB_ZWJ;
}

bool isLetter(char32_t c) {
  return (c < 0x80 && ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')) || (c >= 0xAA && unicode::isAlphabetic(c));
}

void analyseParagraph(ParagraphAnalysis& out, std::span<const book::Run> runs, std::string_view language,
                      std::uint8_t styleBits, bool hyphenate, HyphenationMemo* memo) {
  out = ParagraphAnalysis{};
  SegmentLanguages languages;
  std::u32string quotesRead;
  cutIntoWords(out, languages, quotesRead, runs, language);
  markWindowsPaths(out);
  const std::u32string_view read = quotesRead.empty() ? std::u32string_view(out.characters) : quotesRead;
  const std::vector<ParagraphWord>& words = out.words;
  out.lastWithText = words.size();
  for (std::size_t i = words.size(); i-- > 0;) {
    if (words[i].segmentCount != 0) {
      out.lastWithText = i;
      break;
    }
  }

  constexpr std::uint8_t kRaised = style_bits::kSuperscript | style_bits::kSubscript;
  HyphenationChoice choice;
  std::vector<BreakPoint> points;  // of the segment at hand
  std::vector<std::uint32_t> cjkBreaks;  // of the word at hand
  for (std::size_t w = 0; w < words.size(); ++w) {
    const ParagraphWord& word = words[w];
    if (word.segmentCount != 0) {
      const ParagraphSegment& first = out.segments[word.firstSegment];
      const ParagraphSegment& last = out.segments[word.firstSegment + word.segmentCount - 1];
      const std::u32string_view text(out.characters.data() + first.first, last.first + last.length - first.first);
      cjkLineBreaks(text, *languages[word.firstSegment] ? std::string_view(**languages[word.firstSegment]) : language,
                    cjkBreaks);
    }
    auto cjkBreak = cjkBreaks.begin();
    const std::uint32_t wordFirst = word.segmentCount != 0 ? out.segments[word.firstSegment].first : 0;
    for (std::size_t s = word.firstSegment; s < word.firstSegment + word.segmentCount; ++s) {
      ParagraphSegment& segment = out.segments[s];
      const bool raised = ((styleBits | segment.styleBits) & kRaised) != 0;
      // A soft hyphen is the book's own break point: it holds in a word of several styles too,
      // and (as no language's patterns are needed) in any language.
      const bool softHyphens = hyphenate && w != out.lastWithText && !raised;
      // A hyphen added to code would change it; a token too wide for a line is still cut.
      const bool code = ((styleBits | segment.styleBits) & style_bits::kMonospaced) != 0;
      segment.code = code;
      const bool hyphenateSegment = softHyphens && word.segmentCount == 1 && !code;
      // A word the patterns may not break here is still cut at their points, with a hyphen,
      // when no line can hold it.
      const bool dormantPatterns = hyphenate && !raised && !code;
      const std::string_view segmentLanguage = *languages[s] ? std::string_view(**languages[s]) : language;
      const std::u32string_view wordText(out.characters.data() + wordFirst,
                                         segment.first + segment.length - wordFirst);
      // A note reference or an exponent stays with what it follows, a dash too.
      const bool raisedAfterText =
          (segment.styleBits & kRaised) != 0 && s > word.firstSegment && (out.segments[s - 1].styleBits & kRaised) == 0;
      if (s > word.firstSegment && !raisedAfterText) {
        if (const auto point = breakAfterMark(read.substr(wordFirst), segment.first - wordFirst)) {
          segment.breakBefore = true;
          segment.breakBeforePenalty = static_cast<std::int16_t>(point->penalty);
          segment.breakBeforeFlagged = point->flagged;
        }
      }
      fixedBreakPoints(points, segment, wordText, read.substr(wordFirst, wordText.size()),
                       segment.first - wordFirst, segmentLanguage, hyphenateSegment, dormantPatterns,
                       softHyphens, code, word.inPath, memo, choice);
      // Where CJK text may break, which the fixed points above don't know.
      const std::u32string_view c = out.textOf(segment);
      bool cjkAdded = false;
      for (; cjkBreak != cjkBreaks.end() && wordFirst + *cjkBreak < segment.first + segment.length; ++cjkBreak) {
        // A break before the segment falls where a cluster was left out between it and the last.
        if (wordFirst + *cjkBreak < segment.first) continue;
        const std::uint32_t at = wordFirst + *cjkBreak - segment.first;
        if (at == 0) {
          if (raisedAfterText) continue;
          segment.breakBefore = true;
          segment.breakBeforePenalty = 0;
          segment.breakBeforeFlagged = false;
        } else if (!isNonStarter(c[at])) {
          points.push_back({at, 0, false, false, 0});
          cjkAdded = true;
        }
      }
      if (cjkAdded) mergeBreakPoints(points);
      segment.firstPoint = static_cast<std::uint32_t>(out.points.size());
      segment.pointCount = static_cast<std::uint32_t>(points.size());
      out.points.insert(out.points.end(), points.begin(), points.end());
    }
  }
  out.utf8 = unicode::encode(out.characters);
  std::size_t character = 0, byte = 0;
  for (ParagraphSegment& segment : out.segments) {
    for (; character < segment.first; ++character) byte += utf8Length(out.characters[character]);
    segment.utf8First = static_cast<std::uint32_t>(byte);
  }

  // Kept until every layout had it: no room beyond what it holds.
  out.characters.shrink_to_fit();
  out.segments.shrink_to_fit();
  out.words.shrink_to_fit();
  out.points.shrink_to_fit();
}

}  // namespace vesk::engine::typeset
