#include "engine/layout/paragraph_setter.h"

#include <algorithm>
#include <array>
#include <deque>
#include <limits>
#include <memory>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "engine/book/unicode.h"
#include "engine/layout/next_character.h"
#include "engine/layout/paragraph_analysis_cache.h"
#include "engine/layout/tibetan.h"
#include "engine/layout/total_fit.h"
#include "engine/pack/pack_format.h"

namespace vesk::engine::typeset {

namespace unicode = book::unicode;

namespace {

std::int32_t hyphenAdvance(const FontSet& set, std::uint8_t slot) { return advance(set.font(slot), U'-'); }

bool hangsInEffect(const ParagraphShape& shape) { return shape.hang && shape.alignment != 2; }

// The indent of a line of code starting at piece i, kept on flush-start lines, as code is set;
// of a part an indented line of text wraps into, on justified lines too.
ParagraphPieces::Indent lineIndent(const ParagraphPieces& pieces, const ParagraphShape& shape, std::size_t i,
                                   bool wrapped) {
  const bool kept = shape.alignment == 1 || (shape.alignment == 0 && !pieces.code());
  return kept ? pieces.indentAt(i, wrapped) : ParagraphPieces::Indent{};
}

// Whether the line after the break at piece `at` is a part its line of the book wraps into.
bool wrapsOn(const ParagraphPieces& pieces, std::size_t at) {
  Piece made;
  return at < pieces.size() && !std::holds_alternative<ForcedBreak>(pieces.at(at, made));
}

bool holdsTall(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    if (tibetan::needsTallMetrics(nextCharacter(text, at))) return true;
  }
  return false;
}

char32_t lastCharacter(std::string_view text) {
  // Most texts end in ASCII, a character of one byte.
  if (!text.empty() && static_cast<unsigned char>(text.back()) < 0x80) {
    return static_cast<unsigned char>(text.back());
  }
  const std::u32string chars = unicode::decode(text);
  return chars.empty() ? char32_t{0} : chars.back();
}

// Whether a cut between clusters before a capital in code (a case change) is the last of its
// kind on a line that already holds `filled` of its `width`: the line reaches most of its width
// there, and the clusters up to the next case change or break would not fit. Such a cut is
// taken before the last cluster that fits.
bool lastCaseChangeOfLine(const ParagraphPieces& pieces, std::size_t at, std::int64_t filled, std::int64_t width) {
  if (filled * 3 < width * 2) return false;
  Piece made;
  std::int64_t ahead = filled;
  for (std::size_t j = at + 1; j < pieces.size() && ahead <= width; ++j) {
    std::int32_t clusterWidth = 0, startHang = 0, endHang = 0;
    if (pieces.plainCluster(j, clusterWidth, startHang, endHang)) {
      ahead += clusterWidth;
      continue;
    }
    const Piece& piece = pieces.at(j, made);
    if (const auto* box = std::get_if<WordBox>(&piece)) {
      ahead += box->width + box->leadingKern;
    } else if (const auto* penalty = std::get_if<Penalty>(&piece);
               penalty == nullptr || penalty->lastResort != last_resort::kCluster ||
               penalty->penalty == last_resort::kCaseChangePenalty) {
      return false;
    }
  }
  return ahead > width;
}

// Whether a cut between clusters at piece `at` leaves one cluster alone to open the next line
// ("isb" / "n responsibility"): the box after it is a single cluster, and no further cluster
// follows it before a break of another kind. `width` is then that cluster's.
bool loneClusterAfter(const ParagraphPieces& pieces, std::size_t at, std::int64_t& width) {
  const auto clusterCut = [&](std::size_t j) {
    std::optional<DiscretionaryHyphen> hyphen;
    Penalty penalty;
    Piece made;
    if (pieces.runBreak(j, hyphen, penalty)) return !hyphen && penalty.lastResort == last_resort::kCluster;
    const auto* stored = std::get_if<Penalty>(&pieces.at(j, made));
    return stored != nullptr && stored->lastResort == last_resort::kCluster;
  };
  if (at + 1 >= pieces.size() || !pieces.isBox(at + 1) || !clusterCut(at)) return false;
  const std::size_t after = at + 2;
  if (after < pieces.size() &&
      (pieces.isBox(after) || (clusterCut(after) && after + 1 < pieces.size() && pieces.isBox(after + 1)))) {
    return false;
  }
  std::int32_t clusterWidth = 0, startHang = 0, endHang = 0;
  if (!pieces.plainCluster(at + 1, clusterWidth, startHang, endHang)) {
    Piece made;
    const auto& box = std::get<WordBox>(pieces.at(at + 1, made));
    const std::u32string book = unicode::decode(box.bookText());
    if (std::any_of(book.begin() + (book.empty() ? 0 : 1), book.end(), [](char32_t c) { return !isNonStarter(c); })) {
      return false;
    }
    clusterWidth = box.width + box.leadingKern;
  }
  width = clusterWidth;
  return true;
}

// The width of what stands on a line from piece `from` to piece `to` (not included) or a
// forced break, as the line sets it: what opens or ends the line beside its boxes is not set.
std::int64_t widthBetween(const FontSet& set, const ParagraphPieces& pieces, std::size_t from, std::size_t to) {
  std::int64_t width = 0, between = 0;  // between: the spaces since the last box
  bool seenBox = false;
  Piece made;
  for (std::size_t j = from; j < to && j < pieces.size(); ++j) {
    const Piece& piece = pieces.at(j, made);
    if (const auto* box = std::get_if<WordBox>(&piece)) {
      width += between + box->width + (seenBox ? box->leadingKern : 0);
      between = 0;
      seenBox = true;
    } else if (std::holds_alternative<ForcedBreak>(piece)) {
      break;
    } else if (const auto* space = std::get_if<Space>(&piece); space != nullptr && seenBox) {
      between += spaceWidth(set, *space);
    } else if (const auto* hyphen = std::get_if<DiscretionaryHyphen>(&piece); hyphen != nullptr && seenBox) {
      width += hyphen->correction;
    }
  }
  return width;
}

// Whether what follows the word space at piece `at` up to the end of its line of code is one
// letter ("bass that was shaped like" / "a"): a box of one cluster, then a forced break or the
// paragraph's end.
bool loneLetterEndsCodeLine(const ParagraphPieces& pieces, std::size_t at) {
  Piece made;
  std::size_t j = at + 1;
  while (j < pieces.size() && std::holds_alternative<Space>(pieces.at(j, made))) ++j;
  if (j >= pieces.size() || !pieces.isBox(j)) return false;
  const auto* box = std::get_if<WordBox>(&pieces.at(j, made));
  if (box == nullptr) return false;
  const std::u32string book = unicode::decode(box->bookText());
  if (book.empty() || !isLetter(book.front()) ||
      std::any_of(book.begin() + 1, book.end(), [](char32_t c) { return !isNonStarter(c); })) {
    return false;
  }
  for (++j; j < pieces.size(); ++j) {
    const Piece& piece = pieces.at(j, made);
    if (std::holds_alternative<ForcedBreak>(piece)) return true;
    if (!std::holds_alternative<Space>(piece)) return false;
  }
  return true;
}

// Whether the word space at piece `at` of code would leave one letter alone as the end of its
// line, and a break at the word space before it would carry both to a line that holds them.
bool wordBeforeHoldsLoneLetter(const FontSet& set, const ParagraphPieces& pieces, const ParagraphShape& shape,
                               std::size_t at) {
  if (!loneLetterEndsCodeLine(pieces, at)) return false;
  Piece made;
  for (std::size_t j = at; j-- > 0;) {
    const Piece& piece = pieces.at(j, made);
    if (std::holds_alternative<ForcedBreak>(piece)) return false;
    const auto* space = std::get_if<Space>(&piece);
    if (space == nullptr || space->noBreak || j + 1 == at) continue;
    if (!pieces.isBox(j + 1)) continue;  // a run of spaces: its last breaks
    return widthBetween(set, pieces, j + 1, pieces.size()) <=
           std::int64_t{shape.width} - lineIndent(pieces, shape, j + 1, true).width;
  }
  return false;
}

std::optional<std::vector<std::size_t>> totalFitBreaks(const ParagraphContext& context, const ParagraphPieces& pieces,
                                                       const ParagraphShape& shape) {
  const FontSet& set = *context.fontSet;
  using linebreak::Item;
  using linebreak::ItemKind;
  // Kept between paragraphs: every justified paragraph of every layout passes through here.
  // The item lists grow, and are written in place up to the paragraph's count; what an
  // unusually long paragraph needed is given back after it.
  struct Room {
    std::vector<Item> items;
    std::vector<std::size_t> pieceOf;
    std::vector<std::pair<std::int32_t, std::int32_t>> hangsOf;  // a box item's start and end hang
    linebreak::Shape lines;
  };
  thread_local Room room;
  struct Release {
    Room& room;
    ~Release() {
      if (room.items.size() > (std::size_t{1} << 16)) room = Room{};
    }
  } release{room};
  linebreak::Shape& lines = room.lines;
  lines.lineWidths.assign({shape.firstWidth, shape.width});
  lines.startHangs.clear();
  lines.endHangs.clear();
  lines.firstStartHang = 0;

  // At most two items a piece, and three to close; but the clusters of a run add a break only
  // where a line ends in them, so the room grows as items come rather than by the pieces.
  const bool hang = hangsInEffect(shape);
  const auto makeRoom = [&](std::size_t most) {
    if (room.items.size() < most) {
      room.items.resize(most);
      room.pieceOf.resize(most);
    }
    if (hang && room.hangsOf.size() < most) room.hangsOf.resize(most);
  };
  makeRoom(std::min<std::size_t>(2 * pieces.held() + 3, 2 * pieces.size() + 3));
  Item* items = room.items.data();
  std::size_t* pieceOf = room.pieceOf.data();
  std::size_t count = 0;
  const auto push = [&](const Item& item, std::size_t piece) {
    if (count == room.items.size() || (hang && count == room.hangsOf.size())) {
      makeRoom(2 * count + 3);
      items = room.items.data();
      pieceOf = room.pieceOf.data();
    }
    items[count] = item;
    pieceOf[count] = piece;
    ++count;
  };
  // A stretch too wide for any line starts a line of its own and is cut between clusters only
  // where no allowed break fits: each of its lines holds as many clusters as fit, so only the
  // break a line filled from the stretch's start would end at is given to the breaker, not one
  // before every cluster.
  std::int64_t sinceAllowed = 0;  // natural width since the last allowed or kept break
  std::int32_t filled = shape.firstWidth;
  std::optional<std::pair<Item, std::size_t>> pending;  // a break between clusters, kept if the next box overflows
  auto allowedBreak = [&] {
    sinceAllowed = 0;
    filled = shape.width;
    pending.reset();
  };
  Piece made, next;
  WordBox plain;  // a one-character cluster of a run, its width and hangs alone
  // A break of a run, told without making its piece: a word of a million clusters has as many.
  std::optional<DiscretionaryHyphen> runHyphen;
  Penalty breakPenalty;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const bool runBreak = pieces.runBreak(i, runHyphen, breakPenalty);
    const bool plainBox = !runBreak && pieces.plainCluster(i, plain.width, plain.startHang, plain.endHang);
    const Piece& piece = plainBox || runBreak ? made : pieces.at(i, made);
    switch (runBreak ? (runHyphen ? std::size_t{2} : std::size_t{3}) : plainBox ? std::size_t{0} : piece.index()) {
      case 0: {
        const auto& box = plainBox ? plain : *std::get_if<WordBox>(&piece);
        if (pending) {
          // The boxes up to the next break go on the line with this one.
          std::int64_t ahead = box.width + box.leadingKern;
          std::size_t j = i + 1;
          for (; j < pieces.size() && pieces.isBox(j); ++j) {
            std::int32_t width = 0, startHang = 0, endHang = 0;
            if (!pieces.plainCluster(j, width, startHang, endHang)) {
              const auto& following = std::get<WordBox>(pieces.at(j, next));
              width = following.width + following.leadingKern;
            }
            ahead += width;
          }
          // A line ending at a hyphen there sets the hyphen too.
          if (j < pieces.size()) {
            std::optional<DiscretionaryHyphen> hyphen;
            Penalty unused;
            if (!pieces.runBreak(j, hyphen, unused)) {
              if (const auto* stored = std::get_if<DiscretionaryHyphen>(&pieces.at(j, next))) hyphen = *stored;
            }
            if (hyphen) ahead += hyphenAdvance(set, hyphen->slot);
          }
          // Nor is a cluster left alone for the next line: the cut goes one cluster earlier. A
          // plain cluster after the break that still fits the line needs no asking whether it is alone.
          std::int64_t lone = 0;
          std::int32_t nextWidth = 0, nextStartHang = 0, nextEndHang = 0;
          const bool nextMayPass = j + 1 >= pieces.size() ||
                                   !pieces.plainCluster(j + 1, nextWidth, nextStartHang, nextEndHang) ||
                                   sinceAllowed + ahead + nextWidth > filled;
          if (sinceAllowed + ahead > filled ||
              (j < pieces.size() && nextMayPass && loneClusterAfter(pieces, j, lone) &&
               sinceAllowed + ahead + lone > filled)) {
            push(pending->first, pending->second);
            allowedBreak();
          }
          pending.reset();
        }
        // A kern against a box before a break is set only when the break isn't taken, as the
        // line builder does: glue, left out at a line's start.
        const bool afterBreak = count > 0 && items[count - 1].kind != ItemKind::Box;
        if (afterBreak && box.leadingKern != 0) push(Item::glue(box.leadingKern, 0, 0), i);
        const std::int32_t width = box.width + (afterBreak ? 0 : box.leadingKern);
        sinceAllowed += width;
        if (count > 0 && items[count - 1].kind == ItemKind::Box) {
          // Boxes with no break between them are one box to the breaker.
          items[count - 1].width += width;
          if (hang) room.hangsOf[count - 1].second = box.endHang;
          break;
        }
        push(Item::box(width), i);
        if (hang) room.hangsOf[count - 1] = {box.startHang, box.endHang};
        break;
      }
      case 1: {
        const auto& space = *std::get_if<Space>(&piece);
        if (space.noBreak) {
          push(Item::penalty(linebreak::kNoBreak), i);
        } else if (pieces.code() && wordBeforeHoldsLoneLetter(set, pieces, shape, i)) {
          push(Item::penalty(linebreak::kNoBreak), i);
        }
        const std::int32_t w = spaceWidth(set, space);
        if (space.fixedWidth >= 0) {
          push(Item::glue(w, 0, 0), i);
        } else {
          push(Item::glue(w, (w + 1) / 2, std::max(w / 3, 1)), i);
        }
        if (space.noBreak) {
          sinceAllowed += w;
        } else {
          allowedBreak();
        }
        break;
      }
      case 2: {
        const auto& hyphen = runBreak ? *runHyphen : *std::get_if<DiscretionaryHyphen>(&piece);
        push(Item::penalty(100, hyphenAdvance(set, hyphen.slot), true), i);
        if (hyphen.correction != 0) push(Item::glue(hyphen.correction, 0, 0), i);
        // Not a break the line can count on: a pass may refuse hyphens, or the run of
        // hyphenated lines be full, and then a break between clusters must fit the line.
        sinceAllowed += hyphen.correction;
        break;
      }
      case 3: {
        const auto& penalty = runBreak ? breakPenalty : *std::get_if<Penalty>(&piece);
        const Item item = Item::penalty(penalty.penalty, 0, penalty.flagged, penalty.lastResort, penalty.fills);
        if (penalty.lastResort == last_resort::kCluster &&
            !(penalty.penalty == last_resort::kCaseChangePenalty &&
              lastCaseChangeOfLine(pieces, i, sinceAllowed, filled))) {
          pending.emplace(item, i);
        } else {
          push(item, i);
          allowedBreak();
        }
        break;
      }
      default:
        push(Item::fill(), i);
        push(Item::penalty(linebreak::kForcedBreak), i);
        allowedBreak();
    }
  }
  push(Item::penalty(linebreak::kNoBreak), pieces.size());
  push(Item::fill(), pieces.size());
  push(Item::penalty(linebreak::kForcedBreak), pieces.size());

  // With hanging punctuation a line may end past its width by the hang of its last box (or
  // the whole hyphen), and start before it by the hang of the first box after its break.
  if (hang) {
    lines.endHangs.resize(count);
    lines.startHangs.resize(count);
    std::int32_t lastEndHang = 0;  // of the last box or glue
    for (std::size_t i = 0; i < count; ++i) {
      const Item& item = items[i];
      if (item.kind == ItemKind::Penalty) {
        const std::size_t piece = pieceOf[i];
        const bool discretionary = piece < pieces.size() && pieces.at(piece, made).index() == 2;
        lines.endHangs[i] = discretionary ? item.width : lastEndHang;
      } else {
        lines.endHangs[i] = lastEndHang;
        lastEndHang = item.kind == ItemKind::Box ? room.hangsOf[i].second : 0;
      }
    }
    std::int32_t nextStart = 0;
    for (std::size_t i = count; i-- > 0;) {
      lines.startHangs[i] = nextStart;
      if (items[i].kind == ItemKind::Box) nextStart = room.hangsOf[i].first;
    }
    lines.firstStartHang = shape.firstStartHangs ? nextStart : 0;
  }

  const linebreak::Parameters passes[] = {
      {10, 3000, 100, 100, 2, false},
      {10, 3000, 100, static_cast<std::int32_t>(context.tolerance), 2, true},
      {10, 3000, 100, 10000, 2, true},
  };
  for (const auto& parameters : passes) {
    if (auto breaks = linebreak::totalFit(std::span<const Item>(items, count), lines, parameters)) {
      for (std::size_t& item : *breaks) item = pieceOf[item];
      return breaks;
    }
  }
  return std::nullopt;
}

// The natural width of the word that starts a line at piece `from`: its boxes up to the first
// allowed break, with what joins them (no-break spaces, hyphen corrections, last resorts).
// Counting stops once past `most`.
std::int64_t leadingWordWidth(const FontSet& set, const ParagraphPieces& pieces, std::size_t from, std::int64_t most) {
  std::int64_t width = 0;
  bool seenBox = false;
  Piece made;
  for (std::size_t j = from; j < pieces.size() && width <= most; ++j) {
    const Piece& piece = pieces.at(j, made);
    if (const auto* box = std::get_if<WordBox>(&piece)) {
      width += box->width + (seenBox ? box->leadingKern : 0);
      seenBox = true;
    } else if (std::holds_alternative<ForcedBreak>(piece)) {
      break;
    } else if (!seenBox) {
      continue;  // what opens a line before its first box is not set
    } else if (const auto* space = std::get_if<Space>(&piece)) {
      if (!space->noBreak) break;
      width += spaceWidth(set, *space);
    } else if (const auto* hyphen = std::get_if<DiscretionaryHyphen>(&piece)) {
      width += hyphen->correction;
    } else if (std::get<Penalty>(piece).lastResort == 0) {
      break;
    }
  }
  return width;
}

std::vector<std::size_t> firstFitBreaks(const ParagraphContext& context, const ParagraphPieces& pieces,
                                        const ParagraphShape& shape) {
  const FontSet& set = *context.fontSet;
  const bool hang = hangsInEffect(shape);
  std::vector<std::size_t> breaks;
  std::size_t line = 0;
  std::int64_t width = 0;
  // The line's last break of each tier: an allowed one, then the last resorts: a no-break
  // space, a hyphen (which ragged lines take only when no space fits) with the hyphen within
  // the line, a cluster boundary.
  std::array<std::optional<std::size_t>, 4> candidates{};
  constexpr std::size_t kFirstFitHyphenTier = 2, kClusterTier = 3;
  bool caseChangeKept = false;  // the cut between clusters is the line's last case change
  std::optional<std::size_t> clusterBefore;  // the line's cut between clusters before its last
  std::optional<std::size_t> spaceBefore;    // the line's word space before its last
  auto lastResortTierOf = [](const Penalty& penalty) -> std::size_t {
    return penalty.lastResort == last_resort::kNoBreakSpace ? 1 : penalty.lastResort == 0 ? 0 : 3;
  };
  // A later line of flush-start text widens into its give for a word that starts it, when
  // the give holds the word whole; else the word is cut as on any line.
  std::int64_t give = 0;
  std::int32_t indent = lineIndent(pieces, shape, 0, false).width;  // of the line at hand
  auto lineWidth = [&] { return (line == 0 ? std::int64_t{shape.firstWidth} : shape.width + give) - indent; };
  auto nextLine = [&](std::size_t from) {
    ++line;
    give = 0;
    if (shape.wrappedGive >= 1 && shape.alignment == 1) {
      const std::int64_t most = std::int64_t{shape.width} + shape.wrappedGive;
      const std::int64_t word = leadingWordWidth(set, pieces, from, most);
      if (word > shape.width && word <= most) give = word - shape.width;
    }
  };
  // A break of the line so far, at `width`.
  auto notePenalty = [&](const Penalty& penalty, std::size_t at) {
    const std::size_t tier = lastResortTierOf(penalty);
    if (tier == kClusterTier && !caseChangeKept) clusterBefore = candidates[tier];
    if (tier != kClusterTier || !caseChangeKept) candidates[tier] = at;
    if (tier == kClusterTier && penalty.penalty == last_resort::kCaseChangePenalty && !caseChangeKept) {
      caseChangeKept = lastCaseChangeOfLine(pieces, at, width, lineWidth());
    }
  };
  auto chosen = [&]() -> std::optional<std::size_t> {
    for (std::size_t tier = 0; tier < candidates.size(); ++tier) {
      if (!candidates[tier]) continue;
      // The next line's room, from piece `from` on.
      const auto nextRoom = [&](std::size_t from) {
        return std::int64_t{shape.width} - lineIndent(pieces, shape, from, true).width;
      };
      // A cut between clusters leaves no cluster alone to open the next line, where the
      // clusters before it go with it there ("padd" / "í…", not "pad" / "d" / "í…").
      std::int64_t lone = 0;
      if (tier == kClusterTier && clusterBefore && loneClusterAfter(pieces, *candidates[tier], lone) &&
          widthBetween(set, pieces, *clusterBefore + 1, *candidates[tier]) + lone <= nextRoom(*clusterBefore + 1)) {
        return clusterBefore;
      }
      // Nor is a line of code wrapped to leave one letter alone, where the word before it
      // goes with it.
      if (tier == 0 && spaceBefore && pieces.code() && loneLetterEndsCodeLine(pieces, *candidates[0]) &&
          widthBetween(set, pieces, *spaceBefore + 1, pieces.size()) <= nextRoom(*spaceBefore + 1)) {
        return spaceBefore;
      }
      return candidates[tier];
    }
    return std::nullopt;
  };

  // A one-character cluster of a run is measured without making its box: a word of a million
  // clusters has as many, and its line needs their widths alone.
  WordBox plain;
  Piece made, again;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const bool plainBox = pieces.plainCluster(i, plain.width, plain.startHang, plain.endHang);
    const Piece* const piece = plainBox ? nullptr : &pieces.at(i, made);
    if (const WordBox* box = plainBox ? &plain : std::get_if<WordBox>(piece)) {
      std::int64_t before = width;
      width += box->width + (width >= 1 ? box->leadingKern : 0);
      const std::int32_t hangOut = hang && tibetan::isTibetan(lastCharacter(box->text)) ? box->endHang : 0;
      // The line ends at its last allowed break, else at its last resort; what follows it up
      // to this box starts the next line, which may need a last resort of its own.
      while (before >= 1 && width - hangOut > lineWidth()) {
        const std::optional<std::size_t> candidate = chosen();
        if (!candidate) break;
        breaks.push_back(*candidate);
        indent = lineIndent(pieces, shape, *candidate + 1, true).width;
        nextLine(*candidate + 1);
        width = 0;
        candidates = {};
        clusterBefore.reset();
        spaceBefore.reset();
        caseChangeKept = false;
        bool seenBox = false;
        for (std::size_t j = *candidate + 1; j < i; ++j) {
          const Piece& onLine = pieces.at(j, again);
          if (const auto* s = std::get_if<Space>(&onLine)) {
            if (seenBox) width += spaceWidth(set, *s);
          } else if (const auto* h = std::get_if<DiscretionaryHyphen>(&onLine)) {
            if (seenBox && width + hyphenAdvance(set, h->slot) <= lineWidth()) candidates[kFirstFitHyphenTier] = j;
            if (seenBox) width += h->correction;
          } else if (const auto* p = std::get_if<Penalty>(&onLine)) {
            // The new line may be narrower than the one it was carried from.
            if (seenBox && width <= lineWidth()) notePenalty(*p, j);
          } else if (const auto* b = std::get_if<WordBox>(&onLine)) {
            width += b->width + (seenBox ? b->leadingKern : 0);
            seenBox = true;
          }
        }
        before = width;
        width += box->width + (seenBox ? box->leadingKern : 0);
      }
      continue;
    }
    if (const auto* space = std::get_if<Space>(piece)) {
      width += spaceWidth(set, *space);
      if (!space->noBreak) {
        spaceBefore = candidates[0];
        candidates[0] = i;
      }
    } else if (const auto* penalty = std::get_if<Penalty>(piece)) {
      notePenalty(*penalty, i);
    } else if (const auto* hyphen = std::get_if<DiscretionaryHyphen>(piece)) {
      if (width >= 1 && width + hyphenAdvance(set, hyphen->slot) <= lineWidth()) candidates[kFirstFitHyphenTier] = i;
      width += hyphen->correction;
    } else if (std::holds_alternative<ForcedBreak>(*piece)) {
      breaks.push_back(i);
      width = 0;
      candidates = {};
      clusterBefore.reset();
      spaceBefore.reset();
      caseChangeKept = false;
      indent = lineIndent(pieces, shape, i + 1, false).width;
      nextLine(i + 1);
    }
  }
  breaks.push_back(pieces.size());
  return breaks;
}

// A box on the line: the paragraph's own piece unless the line had to change it.
struct LineBox {
  const WordBox* source = nullptr;
  std::unique_ptr<WordBox> own;  // rare, so the box stays small to build and move
  bool spaceBefore = false;  // a word space, justified
  std::uint8_t spaceSlot = 0;
  bool joined = false;
  std::int32_t gap = 0;          // Tibetan widening before the box
  std::int32_t leadingKern = 0;  // as counted on this line
  std::int32_t fixedSpace = 0;   // width of a space of its own width before the box
  const WordBox& box() const { return own ? *own : *source; }
  WordBox& editable() {
    if (!own) own = std::make_unique<WordBox>(*source);
    return *own;
  }
};

// Whether joined stretches may set otherwise than as they stand: false when their book text
// is ASCII without an "f" (no ligature, no form) and already shows as written.
bool mayFormAcrossJoins(std::span<const LineBox> joined) {
  std::size_t sourceBytes = 0, displayBytes = 0;
  for (const LineBox& lineBox : joined) {
    const WordBox& box = lineBox.box();
    for (const char c : box.bookText()) {
      if (static_cast<unsigned char>(c) >= 0x80 || c == 'f') return true;
    }
    sourceBytes += box.bookText().size();
    displayBytes += box.text.size();
  }
  if (sourceBytes != displayBytes) return true;
  // The joined display against the joined source, without joining either.
  std::size_t sourceBox = 0, sourceAt = 0;
  for (const LineBox& lineBox : joined) {
    for (const char c : lineBox.box().text) {
      while (sourceAt == joined[sourceBox].box().bookText().size()) {
        ++sourceBox;
        sourceAt = 0;
      }
      if (joined[sourceBox].box().bookText()[sourceAt++] != c) return true;
    }
  }
  return false;
}

void addKerning(TextRun& run, std::size_t offset, std::int32_t adjustment);

// Moves a box's kerning (by display character) to byte offsets in a run.
void appendKerning(TextRun& run, const WordBox& box, std::size_t byteBase) {
  if (box.kerning.empty()) return;
  auto pair = box.kerning.begin();
  std::size_t index = 0;
  for (std::size_t at = 0; at < box.text.size() && pair != box.kerning.end(); ++index) {
    if (pair->first == index) {
      addKerning(run, byteBase + at, pair->second);
      ++pair;
    }
    nextCharacter(box.text, at);
  }
}

void addKerning(TextRun& run, std::size_t offset, std::int32_t adjustment) {
  if (offset < 255 && adjustment != 0) {
    run.kerning.push_back({static_cast<std::uint8_t>(offset),
                           static_cast<std::int8_t>(std::clamp<std::int32_t>(adjustment, -128, 127))});
  }
}

// A box too long for one run is cut at stack boundaries into runs that follow each other.
void appendLongBox(SetLine& line, const FontSet& set, const WordBox& box, std::int32_t x, std::int32_t spaceAdvance) {
  const Font& font = set.font(box.slot);
  std::size_t cursor = 0, index = 0;
  std::int32_t pen = x;
  auto pair = box.kerning.begin();
  TextRun run{pen, -box.shift, spaceAdvance, box.slot, 0, {}, {}};
  while (auto stack = tibetan::nextStack(box.text, cursor)) {
    if (!run.text.empty() && run.text.size() + stack->size() > kRunTextLimit) {
      line.runs.push_back(std::move(run));
      run = TextRun{pen, -box.shift, spaceAdvance, box.slot, 0, {}, {}};
    }
    for (std::size_t at = 0; at < stack->size(); ++index) {
      const std::size_t byte = run.text.size() + at;
      const char32_t c = nextCharacter(*stack, at);
      while (pair != box.kerning.end() && pair->first < index) ++pair;
      if (pair != box.kerning.end() && pair->first == index) {
        // The first character of a run starts at the run's x, which already counts the kern.
        if (byte != 0) addKerning(run, byte, pair->second);
        pen += pair->second;
        if (byte == 0) run.x = pen;
      }
      pen += advance(font, c);
    }
    run.text.append(*stack);
  }
  if (!run.text.empty()) line.runs.push_back(std::move(run));
}

// The lines of these breaks set wider than their text area beyond what hangs into its margins,
// as ranges of pieces, measured as the lines are built below.
// Characters [first, end) of a box's book text, measured as a box of their own: a line that
// nothing else lets end inside its area is cut between two clusters of the box.
WordBox partOfBox(const FontSet& set, const WordBox& box, std::size_t first, std::size_t end) {
  const std::u32string book = unicode::decode(box.bookText());
  std::string part;
  for (std::size_t i = first; i < end; ++i) unicode::append(part, book[i]);
  // Small capitals show the book's lower-case letters upper-cased.
  std::string letters = part;
  if (lettersOf(box) != box.bookText()) {
    icu::UnicodeString upper =
        icu::UnicodeString::fromUTF8(icu::StringPiece(part.data(), static_cast<std::int32_t>(part.size())));
    upper.toUpper(icu::Locale::getRoot());
    letters.clear();
    upper.toUTF8String(letters);
  }
  WordBox out =
      measureWord(set, letters, box.slot, box.shift, box.link, box.start + static_cast<std::uint32_t>(first), {}, {}, box.code);
  out.source = out.text == part ? std::string() : part;
  out.end = end == book.size() ? box.end : box.start + static_cast<std::uint32_t>(end);
  out.leadingKern = first == 0 ? box.leadingKern : 0;
  const Font& font = set.font(box.slot);
  out.startHang = startHang(font, out.text);
  out.endHang = endHang(font, out.text);
  return out;
}

// Where a line starts or is cut: before character `within` of the book text of box `piece`,
// or before the piece itself when `within` is 0.
struct Place {
  std::size_t piece = 0;
  std::uint32_t within = 0;
};

// The end of a line: the break at `at.piece` taken (it sets nothing but a hyphen it adds), or
// a cut between clusters at `at`, where the next line starts.
struct LineEnd {
  Place at;
  bool atBreak = true;
  Place next() const { return atBreak ? Place{at.piece + 1, 0} : at; }
};

// Builds the lines of a paragraph from its breaks. No line leaves it wider than its area
// beyond what hangs into the margins: whatever the breaks, one that would be is ended at the
// last place inside it that fits, a cut between clusters where nothing else is left, and the
// rest flows on to the next line.
class LineSetter {
 public:
  LineSetter(const ParagraphContext& context, const ParagraphPieces& pieces, const ParagraphShape& shape)
      : context_(context), set_(*context.fontSet), pieces_(pieces), shape_(shape), hang_(hangsInEffect(shape)) {}

  // The lines of these breaks. A line that doesn't fit is noted in `overfull`, as the range
  // of its pieces, for the pieces to be cut throughout and broken again where they can be.
  std::vector<SetLine> set(std::span<const std::size_t> breaks, std::vector<std::pair<std::size_t, std::size_t>>& overfull);

 private:
  // Gathers the boxes of the line from `from` to `end` and measures them; whether they fit.
  // A line only weighed may be left half gathered once it is known not to fit; one to be set
  // is gathered whole (`toSet`), as build measures what was gathered.
  bool gather(Place from, LineEnd lineEnd, bool firstLine, bool toSet = false);
  // Whether the boxes gathered last are those of that line, all of them.
  bool gathered(Place from, LineEnd end) const {
    return complete_ && from.piece == gatheredFrom_.piece && from.within == gatheredFrom_.within &&
           end.at.piece == gatheredEnd_.at.piece && end.at.within == gatheredEnd_.at.within &&
           end.atBreak == gatheredEnd_.atBreak;
  }
  // The last place of the line from `from` to the break `e` at which it fits, by tier: an
  // allowed break, a no-break space, a cut between clusters the pieces offer, then any other
  // place between clusters. The first of them when none fits; none when the line has none.
  std::optional<LineEnd> fittingEnd(Place from, std::size_t e, bool firstLine);
  // The line gathered last, set with justified or aligned spacing.
  SetLine build(bool firstLine, bool lastLine, bool hyphenated);
  // The indent of the line starting at `from`: that of a line of code, or of a part it wraps
  // into, less as many spaces as it takes for the line's first cluster to fit beside it.
  ParagraphPieces::Indent indentOf(Place from, bool firstLine);
  // The width of the first cluster from `from` on; 0 where no box follows.
  std::int32_t firstClusterWidth(Place from) const;

  const ParagraphContext& context_;
  const FontSet& set_;
  const ParagraphPieces& pieces_;
  const ParagraphShape& shape_;
  const bool hang_;
  std::vector<LineBox> boxes_;     // of the line gathered; kept to reuse its room
  std::deque<WordBox> madeBoxes_;  // clusters of runs and parts of boxes made for it, where its boxes point
  // A place fittingEnd weighs, and whether the line to it fits by the pieces' widths.
  struct EndCandidate {
    LineEnd end;
    bool fits = false;
  };
  std::array<std::vector<EndCandidate>, 4> ends_;  // by tier; kept to reuse their room
  std::int64_t natural_ = 0, shrinkable_ = 0;
  std::size_t spaces_ = 0;
  std::int32_t startHang_ = 0, endHang_ = 0;
  Place gatheredFrom_;
  LineEnd gatheredEnd_;
  bool complete_ = false;  // the gathering went to the line's end
  // The indent found last, for the line from indentFrom_: each line asks for it many times.
  std::optional<std::pair<Place, bool>> indentFor_;
  ParagraphPieces::Indent indent_;
};

ParagraphPieces::Indent LineSetter::indentOf(Place from, bool firstLine) {
  if (indentFor_ && indentFor_->first.piece == from.piece && indentFor_->first.within == from.within &&
      indentFor_->second == firstLine)
    return indent_;
  const bool wrapped = from.within > 0 || (from.piece > 0 && wrapsOn(pieces_, from.piece - 1));
  ParagraphPieces::Indent indent = lineIndent(pieces_, shape_, from.piece, wrapped);
  if (indent.spaces > 0) {
    // No cluster is wider than a line, but one may be wider than what an indent leaves of it.
    std::int64_t room = firstLine ? shape_.firstWidth : shape_.width;
    if (!firstLine) room += std::max(shape_.wrappedGive, 0);
    const std::int32_t space = indent.width / indent.spaces;
    const std::int64_t left = room - firstClusterWidth(from);
    if (left < indent.width) {
      indent.spaces = static_cast<std::uint16_t>(left <= 0 || space <= 0 ? 0 : left / space);
      indent.width = indent.spaces * space;
    }
  }
  indentFor_ = std::pair{from, firstLine};
  indent_ = indent;
  return indent;
}

std::int32_t LineSetter::firstClusterWidth(Place from) const {
  Piece made;
  std::optional<DiscretionaryHyphen> runHyphen;
  Penalty breakPenalty;
  for (std::size_t i = from.piece; i < pieces_.size(); ++i) {
    const bool partStart = i == from.piece && from.within > 0;
    WordBox plain;
    if (pieces_.runBreak(i, runHyphen, breakPenalty)) continue;
    if (!partStart && pieces_.plainCluster(i, plain.width, plain.startHang, plain.endHang)) return plain.width;
    const auto* box = std::get_if<WordBox>(&pieces_.at(i, made));
    if (box == nullptr) {
      if (std::holds_alternative<ForcedBreak>(pieces_.at(i, made))) return 0;
      continue;
    }
    const std::u32string book = unicode::decode(box->bookText());
    // A box holding Tibetan stacks is never cut: it is one cluster.
    if (std::any_of(book.begin(), book.end(), [](char32_t c) { return tibetan::isTibetan(c); }))
      return partStart ? partOfBox(set_, *box, from.within, book.size()).width : box->width;
    const std::size_t first = partStart ? from.within : 0;
    std::size_t end = first + 1;
    while (end < book.size() && isNonStarter(book[end])) ++end;
    return end >= book.size() && first == 0 ? box->width : partOfBox(set_, *box, first, end).width;
  }
  return 0;
}

std::vector<SetLine> LineSetter::set(std::span<const std::size_t> breaks,
                                     std::vector<std::pair<std::size_t, std::size_t>>& overfull) {
  std::vector<SetLine> lines;
  lines.reserve(breaks.size());
  // A line of code that holds nothing between two line breaks is its author's blank line: set
  // as an empty line once a line of text follows, it parts the code as written.
  std::size_t blankLines = 0;
  const auto blankLine = [&](TextPosition at) {
    SetLine blank;
    blank.start = blank.end = at;
    blank.ascent = set_.font(pieces_.codeSlot()).ascent;
    blank.descent = set_.font(pieces_.codeSlot()).descent;
    return blank;
  };
  const auto push = [&](SetLine line) {
    if (line.runs.empty()) return;
    for (; blankLines > 0; --blankLines) lines.push_back(blankLine(lines.back().end));
    lines.push_back(std::move(line));
  };
  Place from;
  bool asBroken = true;  // the line starts where the breaker started it
  std::size_t lineIndex = 0;
  for (std::size_t b = 0; b < breaks.size(); ++lineIndex) {
    const std::size_t e = breaks[b];
    const bool firstLine = lineIndex == 0;
    Piece endMade;
    const Piece* endPiece = e < pieces_.size() ? &pieces_.at(e, endMade) : nullptr;
    const bool closes = endPiece == nullptr || std::holds_alternative<ForcedBreak>(*endPiece);
    const bool lastLine = b + 1 == breaks.size() || closes;
    const bool endHyphen = endPiece != nullptr && std::holds_alternative<DiscretionaryHyphen>(*endPiece);
    // The rest of a cut line joins the next, which then seldom fits whole: it is measured
    // for its places first.
    const std::optional<LineEnd> end = asBroken ? std::nullopt : fittingEnd(from, e, firstLine);
    const bool whole = end && end->atBreak && end->at.piece == e;
    if (!whole && (end || !gather(from, LineEnd{{e, 0}, true}, firstLine))) {
      if (asBroken) overfull.emplace_back(from.piece, std::min(e, pieces_.size()));
      if (const std::optional<LineEnd> cut = end ? end : fittingEnd(from, e, firstLine)) {
        const LineEnd& end = *cut;
        if (!gathered(from, end)) gather(from, end, firstLine, true);
        Piece made;
        const bool hyphenated =
            end.atBreak && std::holds_alternative<DiscretionaryHyphen>(pieces_.at(end.at.piece, made));
        if (!boxes_.empty()) push(build(firstLine, false, hyphenated));
        from = end.next();
        asBroken = false;
        // The rest joins the next line, unless the break ends the paragraph or forces a line.
        if (!closes) ++b;
        continue;
      }
    }
    if (!gathered(from, LineEnd{{e, 0}, true})) gather(from, LineEnd{{e, 0}, true}, firstLine, true);
    const bool afterLineBreak = from.within == 0 && from.piece > 0 && !wrapsOn(pieces_, from.piece - 1);
    from = Place{e + 1, 0};
    asBroken = true;
    ++b;
    if (boxes_.empty()) {
      if (pieces_.code() && endPiece != nullptr && std::holds_alternative<ForcedBreak>(*endPiece)) {
        if (!lines.empty() && afterLineBreak) {
          ++blankLines;
        } else if (lines.empty() && firstLine && shape_.leadingBlankLines) {
          lines.push_back(blankLine(makeTextPosition(context_.document, context_.block, 0)));
        }
      }
      continue;
    }
    push(build(firstLine, lastLine, endHyphen));
  }
  return lines;
}

std::optional<LineEnd> LineSetter::fittingEnd(Place from, std::size_t e, bool firstLine) {
  const FontSet& set = set_;
  // Each place is measured as the walk reaches it, by the pieces' widths; the lines of those
  // that fit by that measure are then gathered, from the last, until one fits as set.
  auto& ends = ends_;
  for (std::vector<EndCandidate>& tier : ends) tier.clear();
  std::optional<LineEnd> earliest;
  const bool shrinks = shape_.alignment == 0 && !context_.tibetan;
  // An indented line of code has its indent's less room, and hangs nothing into its start.
  const std::int32_t indent = indentOf(from, firstLine).width;
  std::int64_t room = (firstLine ? shape_.firstWidth : shape_.width) - indent;
  if (shape_.alignment == 1 && !firstLine) room += std::max(shape_.wrappedGive, 0);
  std::int64_t natural = 0, shrink = 0;
  std::int32_t firstStartHang = 0, lastEndHang = 0;
  const bool startHangs = hang_ && shape_.alignment <= 1 && indent == 0 && (!firstLine || shape_.firstStartHangs);
  const auto fits = [&](std::int64_t width, std::int32_t endHangValue) {
    const std::int64_t hangs = (startHangs ? firstStartHang : 0) +
                               (hang_ && shape_.alignment == 0 ? endHangValue : 0);
    return width - shrink <= room + hangs;
  };
  const auto add = [&](std::size_t tier, LineEnd end, bool fitting) {
    if (!earliest) earliest = end;
    ends[tier].push_back({end, fitting});
  };
  const auto tierOf = [](const Penalty& penalty) -> std::size_t {
    if (penalty.lastResort == last_resort::kNoBreakSpace) return 1;
    if (penalty.lastResort != 0) return 2;
    return penalty.penalty < linebreak::kNoBreak ? 0 : 3;
  };
  bool seenBox = false;
  bool spaced = false;  // a space lies between the last box and the next
  Space spaceBefore;
  Piece made;
  std::optional<DiscretionaryHyphen> runHyphen;
  Penalty breakPenalty;
  const std::int64_t hopeless = 2 * room + 1024;  // no place past this width fits
  // A kern that pulls a box back against the one before is far less than this.
  constexpr std::int64_t kKernSlack = 64;
  const auto fullBefore = [&](std::int64_t width) {
    return width - shrink > room + (startHangs ? firstStartHang : 0) + kKernSlack;
  };
  bool past = false;  // the walk stopped before e, where nothing more fits
  for (std::size_t i = from.piece; i < e && i < pieces_.size() && natural <= hopeless; ++i) {
    if (pieces_.runBreak(i, runHyphen, breakPenalty)) {
      if (!seenBox) continue;
      if (runHyphen) {
        const std::int32_t hyphen = hyphenAdvance(set, runHyphen->slot);
        add(0, LineEnd{{i, 0}, true}, fits(natural + hyphen, hyphen));
        natural += runHyphen->correction;
      } else {
        add(tierOf(breakPenalty), LineEnd{{i, 0}, true}, fits(natural, lastEndHang));
      }
      continue;
    }
    const bool partStart = i == from.piece && from.within > 0;
    WordBox plain, part;
    const WordBox* box = nullptr;
    if (!partStart && pieces_.plainCluster(i, plain.width, plain.startHang, plain.endHang)) {
      box = &plain;
    } else {
      const Piece& piece = pieces_.at(i, made);
      box = std::get_if<WordBox>(&piece);
      if (box == nullptr) {
        if (!seenBox) continue;
        if (const auto* space = std::get_if<Space>(&piece)) {
          add(space->noBreak ? 1 : 0, LineEnd{{i, 0}, true}, fits(natural, lastEndHang));
          spaceBefore = *space;
          spaced = true;
        } else if (const auto* penalty = std::get_if<Penalty>(&piece)) {
          add(tierOf(*penalty), LineEnd{{i, 0}, true}, fits(natural, lastEndHang));
        } else if (const auto* hyphen = std::get_if<DiscretionaryHyphen>(&piece)) {
          const std::int32_t advance = hyphenAdvance(set, hyphen->slot);
          add(0, LineEnd{{i, 0}, true}, fits(natural + advance, advance));
          natural += hyphen->correction;
        }
        continue;
      }
    }
    if (seenBox && !partStart) add(3, LineEnd{{i, 0}, false}, fits(natural, lastEndHang));
    // The line so far is past its room with no end hang to take back: no place from this box
    // on fits, as each holds the boxes so far and at least what of its last box doesn't hang.
    if (seenBox && fullBefore(natural)) {
      past = true;
      break;
    }
    const WordBox& whole = *box;
    const std::u32string book = box == &plain ? std::u32string() : unicode::decode(whole.bookText());
    if (partStart) box = &(part = partOfBox(set, whole, from.within, book.size()));
    if (spaced) {
      natural += spaceWidth(set, spaceBefore);
      if (shrinks && spaceBefore.fixedWidth < 0) shrink += std::max(set.font(spaceBefore.slot).space / 3, 1);
    } else if (seenBox) {
      natural += box->leadingKern;
    }
    spaced = false;
    if (!seenBox) firstStartHang = box->startHang;
    // Between the clusters of the box where the line's room ends inside it, unless it holds
    // Tibetan stacks.
    if (!fits(natural + box->width, box->endHang) &&
        std::none_of(book.begin(), book.end(), [](char32_t c) { return tibetan::isTibetan(c); })) {
      const std::size_t first = partStart ? from.within : 0;
      for (std::size_t k = first + 1; k < book.size(); ++k) {
        if (isNonStarter(book[k])) continue;
        const WordBox prefix = partOfBox(set, whole, first, k);
        if (!seenBox && k == first + 1) firstStartHang = prefix.startHang;
        const bool fitting = fits(natural + prefix.width, prefix.endHang);
        add(3, LineEnd{{i, static_cast<std::uint32_t>(k)}, false}, fitting);
        if (!fitting) break;  // nor does any longer part
      }
    }
    natural += box->width;
    lastEndHang = box->endHang;
    seenBox = true;
  }
  // The whole line, when it fits after all.
  if (seenBox && !past && natural <= hopeless && fits(natural, lastEndHang) && gather(from, LineEnd{{e, 0}, true}, firstLine)) {
    return LineEnd{{e, 0}, true};
  }
  for (const std::vector<EndCandidate>& tier : ends) {
    for (auto candidate = tier.rbegin(); candidate != tier.rend(); ++candidate) {
      if (candidate->fits && gather(from, candidate->end, firstLine)) return candidate->end;
    }
  }
  return earliest;
}

bool LineSetter::gather(Place from, LineEnd lineEnd, bool firstLine, bool toSet) {
  const FontSet& set = set_;
  const ParagraphPieces& pieces = pieces_;
  std::vector<LineBox>& boxes = boxes_;
  std::deque<WordBox>& madeBoxes = madeBoxes_;
  // The line's boxes, with the spaces and joins between them.
  boxes.clear();
  madeBoxes.clear();
  WordBox* growing = nullptr;  // the last box of the line, a plain cluster that may take the next
  bool spaceSeen = false;
  std::uint8_t spaceSlot = 0;
  std::int32_t fixedSpace = -1;  // the space seen keeps its own width
  std::uint16_t spaceCount = 1;  // the word spaces it stands for
  bool lastWasHyphen = false;
  Piece made;
  std::optional<DiscretionaryHyphen> runHyphen;
  Penalty breakPenalty;
  const std::size_t stop = std::min(lineEnd.at.piece + (lineEnd.at.within > 0 ? 1 : 0), pieces.size());
  // A line far past its room is known not to fit before all of it is gathered: the rest of a
  // word of a million letters the breaker left whole is not gathered for every line cut from it.
  const std::int64_t hopeless = 2 * std::int64_t{firstLine ? shape_.firstWidth : shape_.width} +
                                2 * std::max(shape_.wrappedGive, 0) + 1024;
  std::int64_t rough = 0;  // the widths gathered so far, spaces in full
  gatheredFrom_ = from;
  gatheredEnd_ = lineEnd;
  complete_ = false;
  for (std::size_t i = from.piece; i < stop; ++i) {
    if (rough > hopeless && !toSet) return false;
    const bool cutBefore = i == from.piece && from.within > 0;
    const bool cutAfter = i == lineEnd.at.piece && lineEnd.at.within > 0;
    if (!cutBefore && !cutAfter) {
      // A run's break not taken joins two of its clusters, as below, without making its piece.
      if (pieces.runBreak(i, runHyphen, breakPenalty)) {
        lastWasHyphen = false;
        continue;
      }
      // A plain letter of a run that the growing box takes, as below, without making its box.
      char letter = 0;
      std::uint32_t letterStart = 0;
      if (growing != nullptr && !spaceSeen && !lastWasHyphen && growing->text.size() < kRunTextLimit) {
        if (const ClusterRun* run = pieces.asciiCluster(i, letter, letterStart);
            run != nullptr && growing->end == letterStart && growing->slot == run->slot && growing->shift == run->shift &&
            growing->link == run->link) {
          const Font& font = set.font(run->slot);
          growing->text += letter;
          growing->width += advance(font, static_cast<unsigned char>(letter));
          rough += advance(font, static_cast<unsigned char>(letter));
          growing->end = letterStart + 1;
          growing->endHang = endHang(font, std::string_view(&letter, 1));
          continue;
        }
      }
    }
    const Piece& piece = pieces.at(i, made);
    if (const auto* whole = std::get_if<WordBox>(&piece)) {
      const WordBox* box = whole;
      if (cutBefore || cutAfter) {
        const std::size_t count = unicode::decode(whole->bookText()).size();
        box = &madeBoxes.emplace_back(partOfBox(set, *whole, cutBefore ? from.within : 0, cutAfter ? lineEnd.at.within : count));
      }
      const bool spaced = spaceSeen && !boxes.empty();
      // A run of code's spaces is set as written: as many spaces of the page's text, in a box
      // of their own, so that they stay its characters whatever run the next box starts.
      const bool codeGap = spaced && fixedSpace < 0 && spaceCount > 1;
      if (codeGap) {
        auto gap = std::make_unique<WordBox>();
        gap->text.assign(spaceCount, ' ');
        gap->slot = spaceSlot;
        gap->width = spaceCount * set.font(spaceSlot).space;
        gap->start = gap->end = box->start;
        rough += gap->width;
        boxes.push_back(LineBox{nullptr, std::move(gap), false, 0, false, 0, 0, 0});
        growing = nullptr;
      }
      LineBox lineBox{box,   nullptr, spaced && fixedSpace < 0 && !codeGap, spaceSlot, false, 0, box->leadingKern,
                      spaced && fixedSpace >= 0 ? fixedSpace : 0};
      if (!boxes.empty() && lastWasHyphen && boxes.back().box().slot == box->slot && boxes.back().box().shift == box->shift) {
        lineBox.joined = true;
      }
      if (boxes.empty() || lineBox.spaceBefore || codeGap) lineBox.leadingKern = 0;
      // Plain clusters of a run set side by side, with nothing between them, as one box.
      const bool plain = &piece == &made && box == whole && box->source.empty() && box->kerning.empty() && box->leadingKern == 0;
      if (plain && growing != nullptr && !spaceSeen && !lastWasHyphen && growing->end == box->start && growing->slot == box->slot &&
          growing->shift == box->shift && growing->link == box->link &&
          growing->text.size() + box->text.size() <= kRunTextLimit) {
        growing->text += box->text;
        growing->width += box->width;
        rough += box->width;
        growing->end = box->end;
        growing->endHang = box->endHang;
        continue;
      }
      growing = nullptr;
      if (&piece == &made && box == whole) {  // a cluster of a run, made for this line alone
        lineBox.source = &madeBoxes.emplace_back(std::move(std::get<WordBox>(made)));
        if (plain) growing = &madeBoxes.back();
      }
      rough += box->width + lineBox.fixedSpace + (lineBox.spaceBefore ? set.font(lineBox.spaceSlot).space : 0);
      boxes.push_back(std::move(lineBox));
      spaceSeen = false;
      lastWasHyphen = false;
    } else if (const auto* space = std::get_if<Space>(&piece)) {
      spaceSeen = true;
      spaceSlot = space->slot;
      fixedSpace = space->fixedWidth;
      spaceCount = space->count;
      lastWasHyphen = false;
    } else {
      // A run's hyphen not taken joins two of its clusters as its other breaks do.
      lastWasHyphen = std::holds_alternative<DiscretionaryHyphen>(piece) && &piece != &made;
    }
  }
  complete_ = true;
  natural_ = shrinkable_ = 0;
  spaces_ = 0;
  startHang_ = endHang_ = 0;
  if (boxes.empty()) return true;
  // A line of code, and each part it wraps into, opens with its indent's spaces, which then
  // take their room as the line is measured, and leave nothing to hang into its start.
  if (const ParagraphPieces::Indent indent = indentOf(from, firstLine); indent.spaces >= 1) {
    auto spaces = std::make_unique<WordBox>();
    // Outside code, no-break spaces: a justified line widens its word spaces, never them.
    if (pieces_.code()) {
      spaces->text.assign(indent.spaces, ' ');
    } else {
      for (std::uint16_t n = 0; n < indent.spaces; ++n) spaces->text += "\u00A0";
    }
    spaces->slot = indent.slot;
    spaces->width = indent.width;
    spaces->start = spaces->end = boxes.front().box().start;
    boxes.insert(boxes.begin(), LineBox{nullptr, std::move(spaces), false, 0, false, 0, 0, 0});
  }

  // Stretches that meet again on the line may form a ligature or form across the join.
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    std::size_t end = i + 1;
    while (end < boxes.size() && boxes[end].joined) ++end;
    if (end - i > 1 && !mayFormAcrossJoins(std::span(boxes).subspan(i, end - i))) continue;
    if (end - i > 1) {
      std::string display, sources, letters;
      for (std::size_t j = i; j < end; ++j) {
        const WordBox& box = boxes[j].box();
        display += box.text;
        sources += box.bookText();
        letters += lettersOf(box);
      }
      const Font& font = set.font(boxes[i].box().slot);
      const bool code = boxes[i].box().code;
      if (display != tibetan::toForms(set, code ? letters : applyLigatures(font, letters))) {
        const WordBox& first = boxes[i].box();
        WordBox merged = measureWord(set, letters, first.slot, first.shift, first.link, first.start, {}, {}, code);
        merged.source = std::move(sources);
        merged.leadingKern = first.leadingKern;
        merged.end = boxes[end - 1].box().end;
        merged.startHang = startHang(font, merged.text);
        merged.endHang = endHang(font, merged.text);
        boxes[i].own = std::make_unique<WordBox>(std::move(merged));
        boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(i) + 1, boxes.begin() + static_cast<std::ptrdiff_t>(end));
      }
    }
  }

  Piece endMade;
  const Piece* endPiece = lineEnd.atBreak && lineEnd.at.piece < pieces.size() ? &pieces.at(lineEnd.at.piece, endMade) : nullptr;
  const auto* endHyphen = endPiece != nullptr ? std::get_if<DiscretionaryHyphen>(endPiece) : nullptr;
  if (endHyphen != nullptr) {
    const std::int32_t hyphen = hyphenAdvance(set, endHyphen->slot);
    WordBox& last = boxes.back().editable();
    if (last.slot == endHyphen->slot) {
      if (last.source.empty()) last.source = last.text;  // the hyphen is no character of the book
      last.text += '-';
      last.width += hyphen;
      last.endHang = hyphen;
    } else {
      WordBox mark;
      mark.text = "-";
      mark.source = "-";
      mark.slot = endHyphen->slot;
      mark.shift = last.shift;
      mark.start = mark.end = last.end;
      mark.width = hyphen;
      mark.endHang = hyphen;
      boxes.push_back(LineBox{nullptr, std::make_unique<WordBox>(std::move(mark)), false, 0, false, 0, 0});
    }
  }

  for (const LineBox& lineBox : boxes) {
    natural_ += lineBox.box().width + lineBox.leadingKern + lineBox.fixedSpace;
    if (lineBox.spaceBefore) {
      const std::int32_t w = set.font(lineBox.spaceSlot).space;
      natural_ += w;
      ++spaces_;
      shrinkable_ += std::max(w / 3, 1);  // what the space may give up, as the breaker counts it
    }
  }
  startHang_ = hang_ && (!firstLine || shape_.firstStartHangs) ? boxes.front().box().startHang : 0;
  endHang_ = hang_ && shape_.alignment == 0 ? boxes.back().box().endHang : 0;
  // As the line is placed below: justified spaces shrink, ragged lines hang only at their
  // start, and a later flush-start line may start into its give.
  std::int64_t room = firstLine ? shape_.firstWidth : shape_.width;
  if (shape_.alignment <= 1) room += startHang_;
  room += endHang_;
  if (shape_.alignment == 1 && !firstLine) room += std::max(shape_.wrappedGive, 0);
  const bool shrinks = shape_.alignment == 0 && !context_.tibetan;
  return natural_ - (shrinks ? shrinkable_ : 0) <= room;
}

SetLine LineSetter::build(bool firstLine, bool lastLine, bool hyphenated) {
  const FontSet& set = set_;
  const ParagraphShape& shape = shape_;
  const ParagraphContext& context = context_;
  std::vector<LineBox>& boxes = boxes_;
  const std::int64_t natural = natural_;
  const std::size_t spaces = spaces_;
  const std::int64_t shrinkable = shrinkable_;
  const std::int32_t startHangValue = startHang_, endHangValue = endHang_;
  const std::int32_t lineWidth = firstLine ? shape.firstWidth : shape.width;
  std::int64_t slack = lineWidth + endHangValue + startHangValue - natural;

  // Stretching, every space takes `extra` and the first `wide` a pixel more. Shrinking, a space
  // gives up at most a third of itself (a pixel at least), as the breaker counted: alike up to
  // `level`, a space of smaller type only its own share, and the first `wide` of those that
  // can give `level` a pixel less.
  std::int64_t extra = 0, wide = 0;
  std::int32_t level = 0;
  const auto shareOf = [&](int slot) { return std::max(set.font(slot).space / 3, 1); };
  if (shape.alignment == 0 && context.tibetan) {
    std::vector<std::size_t> gaps;
    for (std::size_t i = 1; i < boxes.size(); ++i) {
      if (tibetan::gapAllowed(boxes[i - 1].box().text, boxes[i].box().text, boxes[i].spaceBefore)) gaps.push_back(i);
    }
    if (!lastLine && slack >= 1 && !gaps.empty()) {
      const std::int64_t v = static_cast<std::int64_t>(gaps.size());
      const std::int64_t q = slack / v;
      if (q < 2 * set.font(boxes.front().box().slot).space) {
        for (std::size_t g = 0; g < gaps.size(); ++g) {
          boxes[gaps[g]].gap = static_cast<std::int32_t>(q + (static_cast<std::int64_t>(g) < slack % v ? 1 : 0));
        }
      }
    }
  } else if (shape.alignment == 0 && spaces > 0 && !(lastLine && slack >= 0)) {
    const auto h = static_cast<std::int64_t>(spaces);
    slack = std::max(slack, -shrinkable);
    if (slack >= 0) {
      extra = slack / h;
      wide = slack - extra * h;
    } else {
      const auto given = [&](std::int32_t most) {
        std::int64_t sum = 0;
        for (const LineBox& lineBox : boxes) {
          if (lineBox.spaceBefore) sum += std::min(shareOf(lineBox.spaceSlot), most);
        }
        return sum;
      };
      level = 1;
      while (given(level) < -slack) ++level;
      wide = given(level) + slack;
    }
  }
  const auto extraFor = [&](int slot) {
    return level > 0 ? -std::min(shareOf(slot), level) : static_cast<std::int32_t>(extra);
  };

  std::int64_t x = firstLine ? shape.firstOffset : shape.offset;
  if (shape.alignment == 2) {
    x += (lineWidth - natural) / 2;
  } else if (shape.alignment > 2) {
    x += lineWidth - natural;
  } else {
    x -= startHangValue;
    // A later line wider than its width holds a word its give made room for.
    if (!firstLine && shape.alignment == 1 && natural > lineWidth) {
      x -= std::min<std::int64_t>(natural - lineWidth, std::max(shape.wrappedGive, 0));
    }
  }

  SetLine line;
  line.hyphenated = hyphenated;
  std::int64_t spaceIndex = 0;
  // Bytes of the line from the box at hand on: a new run takes room for them at once.
  std::size_t bytesLeft = 0;
  for (const LineBox& lineBox : boxes) bytesLeft += lineBox.box().text.size() + (lineBox.spaceBefore ? 1 : 0);
  for (const LineBox& lineBox : boxes) {
    const WordBox& box = lineBox.box();
    // A piece that draws nothing and moves the pen nowhere (a zero-width space in a style of
    // its own, as <wbr> between two bold pieces) makes no run: the pieces either side of it
    // join as any two of one style do.
    if (box.text.empty() && box.width == 0 && !lineBox.spaceBefore && lineBox.fixedSpace == 0 && lineBox.gap == 0 &&
        lineBox.leadingKern == 0 && boxes.size() > 1) {
      continue;
    }
    const Font& font = set.font(box.slot);
    const std::size_t runRoom = std::min(bytesLeft, kRunTextLimit + 1);
    bytesLeft -= box.text.size() + (lineBox.spaceBefore ? 1 : 0);
    x += lineBox.gap;
    std::int32_t spaceWidth = 0;
    bool wideSpace = false;
    if (lineBox.spaceBefore) {
      const bool givesLevel = level == 0 || shareOf(lineBox.spaceSlot) >= level;
      wideSpace = givesLevel && spaceIndex < wide;
      spaceWidth = set.font(lineBox.spaceSlot).space + extraFor(lineBox.spaceSlot) + (wideSpace ? 1 : 0);
      x += spaceWidth;
      if (givesLevel) ++spaceIndex;
    } else if (lineBox.fixedSpace != 0) {
      spaceWidth = lineBox.fixedSpace;
      x += spaceWidth;
    }
    x += lineBox.leadingKern;

    const bool tall = holdsTall(box.text);
    const std::int32_t ascent = tall ? font.ascentWithFallback : font.ascent;
    const std::int32_t descent = tall ? font.descentWithFallback : font.descent;
    line.ascent = std::max({line.ascent, ascent + box.shift, 0});
    line.descent = std::max({line.descent, descent - box.shift, 0});

    TextRun* last = line.runs.empty() ? nullptr : &line.runs.back();
    const std::size_t joinedSize = (last != nullptr ? last->text.size() : 0) + (lineBox.spaceBefore ? 1 : 0) + box.text.size();
    // A space of its own width is no character of the run: the pen moves past it by a kern,
    // which a run can hold only so large.
    const std::int32_t pass = lineBox.gap + lineBox.leadingKern + lineBox.fixedSpace;
    const bool passable = lineBox.fixedSpace == 0 || (pass >= -128 && pass <= 127);
    // A run keeps its space advance in one byte: a space stretched wider ends the run, and the
    // box starts the next where the line measured it.
    const bool spaceHeld =
        !lineBox.spaceBefore || (last != nullptr && last->spaceAdvance <= pack::display::kMaxSpaceAdvance);
    if (last != nullptr && last->slot == box.slot && last->y == -box.shift && joinedSize <= kRunTextLimit + 1 &&
        last->text.size() + box.text.size() <= kRunTextLimit && (!lineBox.spaceBefore || lineBox.spaceSlot == box.slot) &&
        passable && spaceHeld) {
      if (lineBox.spaceBefore) {
        last->text += ' ';
        if (wideSpace) ++last->wideSpaces;
        addKerning(*last, last->text.size(), lineBox.gap);
      } else {
        addKerning(*last, last->text.size(), pass);
      }
      appendKerning(*last, box, last->text.size());
      last->text += box.text;
    } else if (box.text.size() > kRunTextLimit) {
      appendLongBox(line, set, box, static_cast<std::int32_t>(x), font.space + extraFor(box.slot));
    } else {
      TextRun run{static_cast<std::int32_t>(x), -box.shift, font.space + extraFor(box.slot), box.slot, 0,
                  {}, {}};
      run.text.reserve(runRoom);
      run.text = box.text;
      appendKerning(run, box, 0);
      line.runs.push_back(std::move(run));
    }

    if (box.link) {
      const LinkArea area{static_cast<std::int32_t>(x), -(ascent + box.shift), box.width, ascent + descent, *box.link};
      LinkArea* previous = line.links.empty() ? nullptr : &line.links.back();
      if (previous != nullptr && previous->link == area.link && previous->x + previous->width >= area.x - spaceWidth) {
        const std::int32_t top = std::min(previous->top, area.top);
        const std::int32_t bottom = std::max(previous->top + previous->height, area.top + area.height);
        previous->width = area.x + area.width - previous->x;
        previous->top = top;
        previous->height = bottom - top;
      } else {
        line.links.push_back(area);
      }
    }
    x += box.width;
  }

  const auto position = [&](std::uint32_t offset) { return makeTextPosition(context.document, context.block, offset); };
  line.start = position(boxes.front().box().start);
  std::size_t lastReal = boxes.size();
  while (lastReal > 0 && boxes[lastReal - 1].box().text == "-" && !boxes[lastReal - 1].box().link) --lastReal;
  line.end = lastReal > 0 ? position(boxes[lastReal - 1].box().end) : 0;
  return line;
}

// What the paragraph as set leaves out, for whoever asked to be told.
void tellClustersLeftOut(const ParagraphContext& context, const ParagraphAnalysis& analysis,
                         const ParagraphPieces& pieces) {
  if (context.clustersLeftOut == nullptr) return;
  for (const auto& [first, end] : analysis.clustersLeftOut) {
    context.clustersLeftOut->push_back(
        {std::nullopt, context.document, context.block, first, end, ClusterLeftOut::Reason::TooManyMarks});
  }
  for (const auto& [first, end] : pieces.clustersLeftOut()) {
    context.clustersLeftOut->push_back(
        {std::nullopt, context.document, context.block, first, end, ClusterLeftOut::Reason::TooWide});
  }
}

}  // namespace

std::vector<std::size_t> chooseBreaks(const ParagraphContext& context, const ParagraphPieces& pieces,
                                      const ParagraphShape& shape) {
  if (shape.alignment == 0 && !context.tibetan) {
    if (auto breaks = totalFitBreaks(context, pieces, shape)) {
      // Total fit gives every later line one width: where an indented line wraps into parts
      // that stand further in, the lines are filled one by one.
      const bool partsIndented = std::any_of(breaks->begin(), breaks->end(), [&](std::size_t at) {
        return wrapsOn(pieces, at) && pieces.indentAt(at + 1, true).spaces > 0;
      });
      if (!partsIndented) return *breaks;
    }
  }
  return firstFitBreaks(context, pieces, shape);
}

std::vector<SetLine> setParagraph(const ParagraphContext& context, std::span<const book::Run> runs,
                                  std::string_view language, const TextStyle& style, const ParagraphShape& shape) {
  std::shared_ptr<const ParagraphAnalysis> shared;
  ParagraphAnalysis own;
  if (context.analyses != nullptr) {
    shared = context.analyses->analysis(context.document, context.block, runs, language, style.styleBits,
                                        context.hyphenate, context.runsKept);
  } else {
    analyseParagraph(own, runs, language, style.styleBits, context.hyphenate, nullptr);
  }
  // A paragraph's pieces are many and large: their list keeps its room for the thread's next
  // paragraph, unless an unusually long one made it large.
  thread_local ParagraphPieces room;
  struct Emptied {
    ParagraphPieces& pieces;
    ~Emptied() { releasePieces(pieces, 1 << 12); }
  } emptied{room};
  paragraphPieces(room, context, shared ? *shared : own, style, LineWidths{shape.firstWidth, shape.width});
  const ParagraphPieces& pieces = room;
  const ParagraphAnalysis& analysis = shared ? *shared : own;
  if (!pieces.holdsBox()) {
    tellClustersLeftOut(context, analysis, pieces);
    return {};
  }
  std::vector<std::size_t> breaks = chooseBreaks(context, pieces, shape);
  LineSetter setter(context, pieces, shape);
  // Lines that would run past the text area are ended where they fit as they are set; the
  // stretches they held are then cut between letters as a last resort and the paragraph is
  // broken again, as long as that gives the breaker cuts it didn't have.
  for (;;) {
    std::vector<std::pair<std::size_t, std::size_t>> overfull;
    std::vector<SetLine> lines = setter.set(breaks, overfull);
    if (overfull.empty() || !cutThroughout(room, context, analysis, style, LineWidths{shape.firstWidth, shape.width},
                                           overfull)) {
      tellClustersLeftOut(context, analysis, pieces);
      return lines;
    }
    breaks = chooseBreaks(context, pieces, shape);
  }
}

std::string missingGlyphs(const std::map<char32_t, std::uint32_t>& characters,
                          const std::map<std::string, std::uint32_t>& stacks) {
  std::string out;
  for (const auto& [c, count] : characters) unicode::append(out, c);
  for (const auto& [stack, count] : stacks) out += stack;
  return out;
}

}  // namespace vesk::engine::typeset
