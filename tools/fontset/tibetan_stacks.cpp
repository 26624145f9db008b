#include "tools/fontset/tibetan_stacks.h"

#include <set>
#include <utility>

namespace vesk::tools {
namespace {

std::string utf8(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) {
    // Every character here is in the Tibetan block: three bytes each.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// The subjoined form of a letter sits 0x50 above it.
constexpr char32_t sub(char32_t letter) { return letter + 0x50; }

enum : char32_t {
  KA = 0x0F40, KHA, GA, NGA = 0x0F44, CA, CHA, JA, NYA = 0x0F49, TA = 0x0F4F, THA, DA, NA = 0x0F53, PA, PHA, BA,
  MA = 0x0F58, TSA, TSHA, DZA, WA = 0x0F5D, ZHA, ZA, ACHUNG, YA, RA, LA, SHA, SA = 0x0F66, HA, A,
};
// Subjoined wa and the fixed-form subjoined ya and ra.
constexpr char32_t kSubWa = 0x0FAD, kSubYa = 0x0FB1, kSubRa = 0x0FB2;

}  // namespace

std::vector<std::string> tibetanStackCandidates() {
  const std::u32string roots = {KA, KHA, GA,  NGA, CA,  CHA, JA,     NYA, TA, THA, DA, NA,  PA, PHA, BA,
                                MA, TSA, TSHA, DZA, WA, ZHA, ZA, ACHUNG, YA, RA, LA, SHA, SA, HA,  A};
  std::vector<std::u32string> clusters;
  for (char32_t r : {KA, GA, NGA, JA, NYA, TA, DA, NA, BA, MA, TSA, DZA}) clusters.push_back({RA, sub(r)});
  for (char32_t r : {KA, GA, NGA, CA, JA, TA, DA, PA, BA, HA}) clusters.push_back({LA, sub(r)});
  for (char32_t r : {KA, GA, NGA, NYA, TA, DA, NA, PA, BA, MA, TSA}) clusters.push_back({SA, sub(r)});
  for (char32_t r : {KA, KHA, GA, PA, PHA, BA, MA}) clusters.push_back({r, kSubYa});
  for (char32_t r : {KA, KHA, GA, TA, THA, DA, PA, PHA, BA, MA, SA, HA}) clusters.push_back({r, kSubRa});
  for (char32_t r : {KA, GA, BA, ZA, RA, SA}) clusters.push_back({r, sub(LA)});
  for (char32_t r : {KA, KHA, GA, CA, NYA, TA, DA, TSA, TSHA, ZHA, ZA, RA, LA, SHA, SA, HA}) {
    clusters.push_back({r, kSubWa});
  }
  clusters.push_back({RA, sub(KA), kSubYa});
  clusters.push_back({RA, sub(GA), kSubYa});
  clusters.push_back({RA, sub(MA), kSubYa});
  for (char32_t r : {KA, GA, PA, BA, MA}) clusters.push_back({SA, sub(r), kSubYa});
  for (char32_t r : {KA, GA, NA, PA, BA, MA}) clusters.push_back({SA, sub(r), kSubRa});
  clusters.push_back({GA, kSubRa, kSubWa});
  clusters.push_back({DA, kSubRa, kSubWa});
  clusters.push_back({PHA, kSubYa, kSubWa});

  // Vowel signs i, u, e, o; then the long vowels and marks of transliterated Sanskrit.
  const std::u32string vowels[] = {{0x0F72}, {0x0F74}, {0x0F7A}, {0x0F7C}};
  const std::u32string rarer[] = {{0x0F71}, {0x0F7B}, {0x0F7D}, {0x0F7E}, {0x0F71, 0x0F72}, {0x0F71, 0x0F74},
                                  {0x0F80}, {0x0F72, 0x0F7E}, {0x0F7C, 0x0F7E}, {0x0F82}};

  std::vector<std::string> out;
  std::set<std::string> seen;
  auto emit = [&](const std::u32string& text) {
    if (text.size() < 2 || text.size() > 5) return;
    if (seen.insert(utf8(text)).second) out.push_back(utf8(text));
  };
  for (const auto& v : vowels) {
    for (char32_t r : roots) emit(std::u32string{r} + v);
  }
  for (const auto& c : clusters) emit(c);
  for (const auto& v : vowels) {
    for (const auto& c : clusters) emit(c + v);
  }
  for (const auto& v : rarer) {
    for (char32_t r : roots) emit(std::u32string{r} + v);
  }
  for (const auto& v : rarer) {
    for (const auto& c : clusters) emit(c + v);
  }
  return out;
}

}  // namespace vesk::tools
