/*
 * Plans the slots of the font set, fixing for each its family, style, size, Tibetan fallback and
 * the characters to draw. Range tables are merged into sorted repertoires without duplicates,
 * their sizes are checked, and slotPlans() assigns them by slot number. Slots 0 to 19 are serif
 * and 20 to 27 sans, both laid out by step and style; 40 to 44 are single text slots, and eight
 * slots between 46 and 57 are Tibetan. Any other slot keeps its default plan.
 */
#include "tools/fontset/slot_plan.h"

#include <algorithm>
#include <initializer_list>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

namespace vesk::tools {
namespace {

using Ranges = std::initializer_list<std::pair<char32_t, char32_t>>;

// Both ends of a range are included, and the set absorbs characters that several tables list.
void add(std::set<char32_t>& set, Ranges ranges) {
  for (auto [first, last] : ranges) {
    for (char32_t c = first; c <= last; ++c) set.insert(c);
  }
}

// The base of every text slot. 0x00AD, the soft hyphen, is skipped between the second and third
// ranges. A Ranges only refers to its elements, so each table is a named object that outlives the
// calls it is passed to.
const Ranges kCommon = {
    {0x0020, 0x007E}, {0x00A0, 0x00AC}, {0x00AE, 0x017E}, {0x0186, 0x0186}, {0x0189, 0x0189}, {0x018E, 0x018E},
    {0x0192, 0x0192}, {0x0197, 0x0197}, {0x019A, 0x019A}, {0x019D, 0x019D}, {0x019F, 0x01A1}, {0x01AF, 0x01B0},
    {0x01B5, 0x01B6}, {0x01BB, 0x01BC}, {0x01C0, 0x01C0}, {0x01C2, 0x01C3}, {0x01CD, 0x01ED}, {0x01F0, 0x01F0},
    {0x01F4, 0x01F5}, {0x01F8, 0x01FF}, {0x0218, 0x021B}, {0x021E, 0x021F}, {0x0226, 0x0233}, {0x02BB, 0x02BD},
    {0x02C6, 0x02CB}, {0x02CD, 0x02CF}, {0x02D8, 0x02DD}, {0x02EE, 0x02EE}, {0x1E00, 0x1E99}, {0x1EA0, 0x1EA1},
    {0x1EA4, 0x1EA7}, {0x1EAA, 0x1EB1}, {0x1EB4, 0x1EB9}, {0x1EBC, 0x1EC1}, {0x1EC4, 0x1EC7}, {0x1ECA, 0x1ECD},
    {0x1ED0, 0x1ED3}, {0x1ED6, 0x1EDD}, {0x1EE0, 0x1EE5}, {0x1EE8, 0x1EEB}, {0x1EEE, 0x1EF5}, {0x1EF8, 0x1EF9},
    {0x2000, 0x200B}, {0x2010, 0x2015}, {0x2018, 0x2022}, {0x2026, 0x2026}, {0x2030, 0x2030}, {0x2039, 0x203A},
    {0x2044, 0x2044}, {0x20AC, 0x20AC}, {0x2122, 0x2122}, {0x2212, 0x2212}, {0xFB00, 0xFB04},
};
const Ranges kLatinExtras = {{0x01A7, 0x01A8}, {0x01AE, 0x01AE}, {0x0200, 0x0217}};
const Ranges kFleuron = {{0x2767, 0x2767}};
const Ranges kStepZeroExtras = {{0x01A7, 0x01A9}, {0x01AE, 0x01AE}, {0x01B1, 0x01B1}, {0x0200, 0x0217},
                                {0x02B9, 0x02BA}, {0x2032, 0x2033}, {0x2190, 0x2193}, {0x2234, 0x2234},
                                {0x25CA, 0x25CA}, {0x2665, 0x2665}};
const Ranges kSymbolExtras = {{0x2027, 0x2027}, {0x25CF, 0x25CF}, {0x2767, 0x2767},
                              {0x27E8, 0x27E9}, {0x300B, 0x300B}, {0xFFFD, 0xFFFD}};
const Ranges kStepThreeExtras = {
    {0x017F, 0x017F}, {0x0200, 0x0217}, {0x0237, 0x0237}, {0x02B9, 0x02BA}, {0x02BE, 0x02BF}, {0x1E9B, 0x1E9B},
    {0x1EA2, 0x1EA3}, {0x1EA8, 0x1EA9}, {0x1EB2, 0x1EB3}, {0x1EBA, 0x1EBB}, {0x1EC2, 0x1EC3}, {0x1EC8, 0x1EC9},
    {0x1ECE, 0x1ECF}, {0x1ED4, 0x1ED5}, {0x1EDE, 0x1EDF}, {0x1EE6, 0x1EE7}, {0x1EEC, 0x1EED}, {0x1EF6, 0x1EF7},
    {0x2016, 0x2016}, {0x2031, 0x2033}, {0x203B, 0x203B}, {0x203D, 0x203D}, {0x203F, 0x2040}, {0x2045, 0x2046},
    {0x2052, 0x2052}, {0x2054, 0x2054}, {0x2190, 0x2193}, {0x2234, 0x2234}, {0x25CA, 0x25CA}};
const Ranges kTibetan = {{0x0020, 0x0020}, {0x0F00, 0x0F17}, {0x0F1A, 0x0F34}, {0x0F36, 0x0F36},
                         {0x0F38, 0x0F38}, {0x0F3A, 0x0F3D}, {0x0F40, 0x0F47}, {0x0F49, 0x0F6C},
                         {0x0F85, 0x0F85}, {0x0F88, 0x0F8C}, {0x0FBE, 0x0FC5}, {0x0FC7, 0x0FCC},
                         {0x0FCE, 0x0FDA}};

// Glyph repertoires by slot; each names its expected size so a slip in the tables shows.
std::vector<char32_t> repertoire(std::initializer_list<Ranges> parts, std::size_t expected) {
  std::set<char32_t> set;
  for (const Ranges& part : parts) add(set, part);
  // The count is taken after merging: kLatinExtras lists 27 characters, but on top of
  // kStepThreeExtras only 3 of them are new, because both tables hold 0x0200 to 0x0217.
  if (set.size() != expected) {
    throw std::logic_error("repertoire of " + std::to_string(set.size()) + " code points, expected " +
                           std::to_string(expected));
  }
  return {set.begin(), set.end()};
}

}  // namespace

std::vector<char32_t> commonSet() { return repertoire({kCommon}, 681); }

std::array<SlotPlan, kSlotCount> slotPlans() {
  const auto common = commonSet();
  const auto latin = repertoire({kCommon, kLatinExtras}, 708);
  const auto latinFleuron = repertoire({kCommon, kLatinExtras, kFleuron}, 709);
  const auto stepZero = repertoire({kCommon, kStepZeroExtras}, 721);
  const auto symbols = repertoire({kCommon, kStepZeroExtras, kSymbolExtras}, 728);
  const auto stepThree = repertoire({kCommon, kStepThreeExtras}, 754);
  const auto stepThreeBold = repertoire({kCommon, kStepThreeExtras, kLatinExtras, kFleuron}, 758);
  const Ranges kLargeExtras = {{0x01A7, 0x01A9}, {0x01AE, 0x01AE}, {0x01B1, 0x01B1}, {0x2665, 0x2665}};
  const auto large = repertoire({kCommon, kStepThreeExtras, kLargeExtras}, 760);
  const auto stepThreeRegular = repertoire({kCommon, kStepThreeExtras, kLargeExtras, kSymbolExtras}, 767);
  const auto tibetan = repertoire({kTibetan}, 135);

  static constexpr std::uint8_t kSerifSizes[5] = {17, 20, 25, 29, 34};
  static constexpr std::uint8_t kSansSizes[2] = {14, 17};
  // Tibetan fallback pairs by step: regular and italic use the first, bold styles the second.
  static constexpr std::uint8_t kTibetanByStep[5][2] = {{54, 56}, {54, 56}, {46, 50}, {55, 57}, {47, 51}};

  std::array<SlotPlan, kSlotCount> plans{};
  for (std::uint8_t step = 0; step < 5; ++step) {
    for (std::uint8_t style = 0; style < 4; ++style) {
      SlotPlan& p = plans[step * 4 + style];
      // The fallback is a slot number chosen by the bold bit: step 2 gives 46 for regular and
      // italic, 50 for bold and bold italic. The empty repertoire is filled by the branches below.
      p = {0, style, step, 0, kSerifSizes[step], kTibetanByStep[step][style >> 1], {}};
      const bool italic = style & 1;
      const bool bold = style & 2;
      // Italic is tested first, so bold italic (style 3) gets the italic set and not the bold one.
      // Step 3 has the largest set of each kind: 754 characters for italic, 758 for bold and 767
      // for regular.
      if (italic) {
        p.repertoire = step == 3 ? stepThree : common;
      } else if (bold) {
        p.repertoire = step == 3 ? stepThreeBold : step == 0 ? latin : latinFleuron;
      } else {
        p.repertoire = step == 3 ? stepThreeRegular : step == 0 ? stepZero : symbols;
      }
    }
  }
  for (std::uint8_t step = 0; step < 2; ++step) {
    for (std::uint8_t style = 0; style < 4; ++style) {
      // The sans slots follow the 20 serif ones, so step 1 in bold italic is 20 + 4 + 3 = 27.
      SlotPlan& p = plans[20 + step * 4 + style];
      // Both sans steps use the first fallback row, so they fall back to slot 54 or, in the bold
      // styles, 56.
      p = {1, style, step, 0, kSansSizes[step], kTibetanByStep[0][style >> 1], {}};
      p.repertoire = (style & 1) ? common : latin;
    }
  }
  // These five slots exist in the regular style only, so they name the regular fallbacks, 54 and
  // 55.
  plans[40] = {0, 0, 255, 1, 11, 54, stepZero};
  plans[41] = {0, 0, 255, 1, 14, 54, stepZero};
  plans[42] = {1, 0, 255, 1, 11, 54, latin};
  plans[43] = {1, 0, 255, 1, 20, 54, latin};
  plans[44] = {0, 0, 255, 2, 29, 55, large};
  // Slot numbers with their pixel sizes. The two slots of a fallback pair share a size, 18 px for
  // 54 and 56 or 26 px for 47 and 51, so bold text changes the face but not the size.
  const std::pair<int, std::uint8_t> tibetanSlots[] = {{46, 22}, {47, 26}, {50, 22}, {51, 26},
                                                       {54, 18}, {55, 24}, {56, 18}, {57, 24}};
  // The assignment replaces the whole plan and leaves wide at its default, so the loop that sets
  // wide has to come afterwards.
  for (auto [slot, size] : tibetanSlots) plans[slot] = {2, 0, 255, 3, size, 255, tibetan};
  // The second slot of each Tibetan pair is the wider face that bold text falls back to.
  for (int slot : {50, 51, 56, 57}) plans[slot].wide = true;
  return plans;
}

}  // namespace vesk::tools
