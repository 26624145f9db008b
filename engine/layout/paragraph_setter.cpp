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
          if (sinceAllowed + ahead > filled) {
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
        if (space.noBreak) push(Item::penalty(linebreak::kNoBreak), i);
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
    lines.firstStartHang = nextStart;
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
  auto lastResortTierOf = [](const Penalty& penalty) -> std::size_t {
    return penalty.lastResort == last_resort::kNoBreakSpace ? 1 : penalty.lastResort == 0 ? 0 : 3;
  };
  // A later line of flush-start text widens into its give for a word that starts it, when
  // the give holds the word whole; else the word is cut as on any line.
  std::int64_t give = 0;
  auto lineWidth = [&] { return line == 0 ? std::int64_t{shape.firstWidth} : shape.width + give; };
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
    if (tier != kClusterTier || !caseChangeKept) candidates[tier] = at;
    if (tier == kClusterTier && penalty.penalty == last_resort::kCaseChangePenalty && !caseChangeKept) {
      caseChangeKept = lastCaseChangeOfLine(pieces, at, width, lineWidth());
    }
  };
  auto chosen = [&]() -> std::optional<std::size_t> {
    for (const auto& candidate : candidates) {
      if (candidate) return candidate;
    }
    return std::nullopt;
  };

  Piece made, again;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Piece& piece = pieces.at(i, made);
    if (const auto* space = std::get_if<Space>(&piece)) {
      width += spaceWidth(set, *space);
      if (!space->noBreak) candidates[0] = i;
    } else if (const auto* penalty = std::get_if<Penalty>(&piece)) {
      notePenalty(*penalty, i);
    } else if (const auto* hyphen = std::get_if<DiscretionaryHyphen>(&piece)) {
      if (width >= 1 && width + hyphenAdvance(set, hyphen->slot) <= lineWidth()) candidates[kFirstFitHyphenTier] = i;
      width += hyphen->correction;
    } else if (std::holds_alternative<ForcedBreak>(piece)) {
      breaks.push_back(i);
      width = 0;
      candidates = {};
      caseChangeKept = false;
      nextLine(i + 1);
    } else {
      const auto& box = std::get<WordBox>(piece);
      std::int64_t before = width;
      width += box.width + (width >= 1 ? box.leadingKern : 0);
      const std::int32_t hangOut = hang && tibetan::isTibetan(lastCharacter(box.text)) ? box.endHang : 0;
      // The line ends at its last allowed break, else at its last resort; what follows it up
      // to this box starts the next line, which may need a last resort of its own.
      while (before >= 1 && width - hangOut > lineWidth()) {
        const std::optional<std::size_t> candidate = chosen();
        if (!candidate) break;
        breaks.push_back(*candidate);
        nextLine(*candidate + 1);
        width = 0;
        candidates = {};
        caseChangeKept = false;
        bool seenBox = false;
        for (std::size_t j = *candidate + 1; j <= i; ++j) {
          const Piece& onLine = j == i ? piece : pieces.at(j, again);
          if (const auto* s = std::get_if<Space>(&onLine)) {
            if (seenBox) width += spaceWidth(set, *s);
          } else if (const auto* h = std::get_if<DiscretionaryHyphen>(&onLine)) {
            if (seenBox && width + hyphenAdvance(set, h->slot) <= lineWidth()) candidates[kFirstFitHyphenTier] = j;
            if (seenBox) width += h->correction;
          } else if (const auto* p = std::get_if<Penalty>(&onLine)) {
            // The new line may be narrower than the one it was carried from.
            if (seenBox && width <= lineWidth()) notePenalty(*p, j);
          } else if (const auto* b = std::get_if<WordBox>(&onLine)) {
            if (j == i) before = width;
            width += b->width + (seenBox ? b->leadingKern : 0);
            seenBox = true;
          }
        }
      }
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
std::vector<std::pair<std::size_t, std::size_t>> overfullLines(const ParagraphContext& context,
                                                               const ParagraphPieces& pieces,
                                                               const ParagraphShape& shape,
                                                               std::span<const std::size_t> breaks) {
  const FontSet& set = *context.fontSet;
  const bool hang = hangsInEffect(shape);
  const bool shrinks = shape.alignment == 0 && !context.tibetan;
  std::vector<std::pair<std::size_t, std::size_t>> found;
  Piece made;
  std::optional<DiscretionaryHyphen> runHyphen;
  Penalty breakPenalty;
  std::size_t from = 0;
  for (std::size_t b = 0; b < breaks.size(); ++b) {
    const std::size_t e = breaks[b];
    std::int64_t natural = 0, shrink = 0;
    std::int32_t startHangValue = 0, endHangValue = 0;
    bool seenBox = false;
    const Space* spaceBefore = nullptr;
    Space kept;
    for (std::size_t i = from; i < e && i < pieces.size(); ++i) {
      std::int32_t width = 0, startHangOf = 0, endHangOf = 0, leadingKern = 0;
      if (pieces.runBreak(i, runHyphen, breakPenalty)) {
        if (runHyphen && seenBox) natural += runHyphen->correction;
        continue;
      }
      if (!pieces.plainCluster(i, width, startHangOf, endHangOf)) {
        const Piece& piece = pieces.at(i, made);
        if (const auto* space = std::get_if<Space>(&piece)) {
          kept = *space;
          if (seenBox) spaceBefore = &kept;
          continue;
        }
        if (const auto* hyphen = std::get_if<DiscretionaryHyphen>(&piece)) {
          if (seenBox) natural += hyphen->correction;
          continue;
        }
        const auto* box = std::get_if<WordBox>(&piece);
        if (box == nullptr) continue;
        width = box->width;
        startHangOf = box->startHang;
        endHangOf = box->endHang;
        leadingKern = box->leadingKern;
      }
      if (spaceBefore != nullptr) {
        natural += spaceWidth(set, *spaceBefore);
        if (shrinks && spaceBefore->fixedWidth < 0) shrink += std::max(set.font(spaceBefore->slot).space / 3, 1);
      } else if (seenBox) {
        natural += leadingKern;
      }
      if (!seenBox) startHangValue = startHangOf;
      natural += width;
      endHangValue = endHangOf;
      seenBox = true;
      spaceBefore = nullptr;
    }
    if (seenBox && e < pieces.size()) {
      std::optional<DiscretionaryHyphen> hyphen;
      if (!pieces.runBreak(e, hyphen, breakPenalty)) {
        if (const auto* stored = std::get_if<DiscretionaryHyphen>(&pieces.at(e, made))) hyphen = *stored;
      }
      if (hyphen) {
        natural += hyphenAdvance(set, hyphen->slot);
        endHangValue = hyphenAdvance(set, hyphen->slot);
      }
    }
    const bool firstLine = b == 0;
    std::int64_t room = firstLine ? shape.firstWidth : shape.width;
    if (shape.alignment <= 1 && hang) room += startHangValue;
    if (shape.alignment == 0 && hang) room += endHangValue;
    if (shape.alignment == 1 && !firstLine) room += std::max(shape.wrappedGive, 0);
    if (seenBox && natural - shrink > room) found.emplace_back(from, std::min(e, pieces.size()));
    from = e + 1;
  }
  return found;
}

// What the paragraph as set leaves out, for whoever asked to be told.
void tellClustersLeftOut(const ParagraphContext& context, const ParagraphAnalysis& analysis,
                         const ParagraphPieces& pieces) {
  if (context.clustersLeftOut == nullptr) return;
  for (const auto& [first, end] : analysis.clustersLeftOut) {
    context.clustersLeftOut->push_back({std::nullopt, context.document, context.block, first, end});
  }
  for (const auto& [first, end] : pieces.clustersLeftOut()) {
    context.clustersLeftOut->push_back({std::nullopt, context.document, context.block, first, end});
  }
}

}  // namespace

std::vector<std::size_t> chooseBreaks(const ParagraphContext& context, const ParagraphPieces& pieces,
                                      const ParagraphShape& shape) {
  if (shape.alignment == 0 && !context.tibetan) {
    if (auto breaks = totalFitBreaks(context, pieces, shape)) return *breaks;
  }
  return firstFitBreaks(context, pieces, shape);
}

std::vector<SetLine> setParagraph(const ParagraphContext& context, std::span<const book::Run> runs,
                                  std::string_view language, const TextStyle& style, const ParagraphShape& shape) {
  const FontSet& set = *context.fontSet;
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
  // No line is set past its text area: where one would be, whatever it holds is cut between
  // letters as a last resort, and the paragraph is broken again.
  for (;;) {
    const auto overfull = overfullLines(context, pieces, shape, breaks);
    if (overfull.empty() || !cutThroughout(room, context, shared ? *shared : own, style,
                                           LineWidths{shape.firstWidth, shape.width}, overfull)) {
      break;
    }
    breaks = chooseBreaks(context, pieces, shape);
  }
  tellClustersLeftOut(context, analysis, pieces);
  const bool hang = hangsInEffect(shape);

  std::vector<SetLine> lines;
  lines.reserve(breaks.size());
  std::vector<LineBox> boxes;  // of the line being set; kept to reuse its room
  std::deque<WordBox> madeBoxes;  // clusters of runs made for the line, where its boxes point
  std::size_t from = 0;
  for (std::size_t b = 0; b < breaks.size(); ++b) {
    const std::size_t e = breaks[b];
    const bool firstLine = b == 0;
    Piece endMade;
    const Piece* endPiece = e < pieces.size() ? &pieces.at(e, endMade) : nullptr;
    const bool lastLine = b + 1 == breaks.size() || (endPiece != nullptr && std::holds_alternative<ForcedBreak>(*endPiece));
    const auto* endHyphen = endPiece != nullptr ? std::get_if<DiscretionaryHyphen>(endPiece) : nullptr;

    // The line's boxes, with the spaces and joins between them.
    boxes.clear();
    madeBoxes.clear();
    WordBox* growing = nullptr;  // the last box of the line, a plain cluster that may take the next
    bool spaceSeen = false;
    std::uint8_t spaceSlot = 0;
    std::int32_t fixedSpace = -1;  // the space seen keeps its own width
    bool lastWasHyphen = false;
    Piece made;
    std::optional<DiscretionaryHyphen> runHyphen;
    Penalty breakPenalty;
    for (std::size_t i = from; i < e && i < pieces.size(); ++i) {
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
          growing->end = letterStart + 1;
          growing->endHang = endHang(font, std::string_view(&letter, 1));
          continue;
        }
      }
      const Piece& piece = pieces.at(i, made);
      if (const auto* box = std::get_if<WordBox>(&piece)) {
        const bool spaced = spaceSeen && !boxes.empty();
        LineBox lineBox{box,   nullptr, spaced && fixedSpace < 0, spaceSlot, false, 0, box->leadingKern,
                        spaced && fixedSpace >= 0 ? fixedSpace : 0};
        if (!boxes.empty() && lastWasHyphen && boxes.back().box().slot == box->slot && boxes.back().box().shift == box->shift) {
          lineBox.joined = true;
        }
        if (boxes.empty() || lineBox.spaceBefore) lineBox.leadingKern = 0;
        // Plain clusters of a run set side by side, with nothing between them, as one box.
        const bool plain = &piece == &made && box->source.empty() && box->kerning.empty() && box->leadingKern == 0;
        if (plain && growing != nullptr && !spaceSeen && !lastWasHyphen && growing->end == box->start && growing->slot == box->slot &&
            growing->shift == box->shift && growing->link == box->link &&
            growing->text.size() + box->text.size() <= kRunTextLimit) {
          growing->text += box->text;
          growing->width += box->width;
          growing->end = box->end;
          growing->endHang = box->endHang;
          continue;
        }
        growing = nullptr;
        if (&piece == &made) {  // a cluster of a run, made for this line alone
          lineBox.source = &madeBoxes.emplace_back(std::move(std::get<WordBox>(made)));
          if (plain) growing = &madeBoxes.back();
        }
        boxes.push_back(std::move(lineBox));
        spaceSeen = false;
        lastWasHyphen = false;
      } else if (const auto* space = std::get_if<Space>(&piece)) {
        spaceSeen = true;
        spaceSlot = space->slot;
        fixedSpace = space->fixedWidth;
        lastWasHyphen = false;
      } else {
        // A run's hyphen not taken joins two of its clusters as its other breaks do.
        lastWasHyphen = std::holds_alternative<DiscretionaryHyphen>(piece) && &piece != &made;
      }
    }
    from = e + 1;
    if (boxes.empty()) continue;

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
        if (display != tibetan::toForms(set, applyLigatures(font, letters))) {
          const WordBox& first = boxes[i].box();
          WordBox merged = measureWord(set, letters, first.slot, first.shift, first.link, first.start);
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

    std::int64_t natural = 0;
    std::size_t spaces = 0;
    std::int64_t shrinkable = 0;  // what the line's spaces may give up, as the breaker counts it
    for (const LineBox& lineBox : boxes) {
      natural += lineBox.box().width + lineBox.leadingKern + lineBox.fixedSpace;
      if (lineBox.spaceBefore) {
        const std::int32_t w = set.font(lineBox.spaceSlot).space;
        natural += w;
        ++spaces;
        shrinkable += std::max(w / 3, 1);
      }
    }
    const std::int32_t startHangValue = hang ? boxes.front().box().startHang : 0;
    const std::int32_t endHangValue = hang && shape.alignment == 0 ? boxes.back().box().endHang : 0;
    const std::int32_t lineWidth = firstLine ? shape.firstWidth : shape.width;
    std::int64_t slack = lineWidth + endHangValue + startHangValue - natural;

    std::int64_t extra = 0, wide = 0;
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
      extra = slack >= 0 ? slack / h : -((-slack + h - 1) / h);
      wide = slack - extra * h;
    }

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
    line.hyphenated = endHyphen != nullptr;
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
        wideSpace = spaceIndex < wide;
        spaceWidth = set.font(lineBox.spaceSlot).space + static_cast<std::int32_t>(extra) + (wideSpace ? 1 : 0);
        x += spaceWidth;
        ++spaceIndex;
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
        appendLongBox(line, set, box, static_cast<std::int32_t>(x), font.space + static_cast<std::int32_t>(extra));
      } else {
        TextRun run{static_cast<std::int32_t>(x), -box.shift, font.space + static_cast<std::int32_t>(extra), box.slot, 0,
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
    if (!line.runs.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

std::string missingGlyphs(const std::map<char32_t, std::uint32_t>& characters,
                          const std::map<std::string, std::uint32_t>& stacks) {
  std::string out;
  for (const auto& [c, count] : characters) unicode::append(out, c);
  for (const auto& [stack, count] : stacks) out += stack;
  return out;
}

}  // namespace vesk::engine::typeset
