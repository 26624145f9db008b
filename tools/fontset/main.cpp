// Builds the engine's font set and the renderer's bitmap fonts from one rasterisation:
//
//   vesk_fontset <output folder> [font folder]
//
// writes fontset.bin, font_set_blob.cpp, bitmap_fonts_data.cpp and the faces' licences into
// the output folder (engine/data/ in the repository). The faces come from Debian's
// fonts-noto-core (Noto Serif, Noto Sans, Noto Serif Tibetan), fonts-sil-charis and
// fonts-dejavu-core, which fill the few characters the Noto faces lack.

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/fontset/font_set_writer.h"
#include "tools/fontset/rasterizer.h"
#include "tools/fontset/slot_plan.h"
#include "tools/fontset/tibetan_stacks.h"

namespace fs = std::filesystem;
using namespace vesk::tools;

namespace {

// The layout of the stack forms: the first kLeadingForms stacks, then the contextual variants,
// then further stacks up to kFormTotal.
constexpr std::size_t kFormTotal = 751;
// With all 72 variants taken, positions 0 to 614 hold the leading stacks, 615 to 686 the variants
// and 687 to 750 the 64 further stacks. A position becomes the glyph's code, so changing a count
// renumbers the forms after it.
constexpr std::size_t kLeadingForms = 615;
constexpr std::size_t kMostVariants = 72;
constexpr int kVariantProbeSize = 24;
const std::string kTsheg = "\u0F0B";
const std::string kShad = "\u0F0D";

// The pointers belong to the Rasterizer that opened them, so a Faces must not be used once it is
// destroyed.
struct Faces {
  // Per style (regular, italic, bold, bold italic): the face itself, then the faces that
  // fill its missing glyphs, most alike first.
  std::array<std::vector<FT_Face>, 4> serif;
  std::array<std::vector<FT_Face>, 4> sans;
  FT_Face tibetan = nullptr;
  FT_Face tibetanWide = nullptr;
};

Faces openFaces(Rasterizer& r, const fs::path& root) {
  auto open = [&](const char* relative) { return r.open((root / relative).string()); };
  const char* charis[] = {"charis/CharisSIL-Regular.ttf", "charis/CharisSIL-Italic.ttf", "charis/CharisSIL-Bold.ttf",
                          "charis/CharisSIL-BoldItalic.ttf"};
  const char* notoSerif[] = {"noto/NotoSerif-Regular.ttf", "noto/NotoSerif-Italic.ttf", "noto/NotoSerif-Bold.ttf",
                             "noto/NotoSerif-BoldItalic.ttf"};
  const char* notoSans[] = {"noto/NotoSans-Regular.ttf", "noto/NotoSans-Italic.ttf", "noto/NotoSans-Bold.ttf",
                            "noto/NotoSans-BoldItalic.ttf"};
  const char* dejaVuSerif[] = {"dejavu/DejaVuSerif.ttf", "dejavu/DejaVuSerif-Bold.ttf"};
  const char* dejaVuSans[] = {"dejavu/DejaVuSans.ttf", "dejavu/DejaVuSans-Bold.ttf"};
  FT_Face symbols = open("noto/NotoSansSymbols2-Regular.ttf");
  FT_Face brackets = open("noto/NotoSansYi-Regular.ttf");
  Faces faces;
  for (int style = 0; style < 4; ++style) {
    const int weight = style >> 1;
    faces.serif[style] = {open(notoSerif[style]), open(charis[style]), open(dejaVuSerif[weight]),
                          open(dejaVuSans[weight]), symbols, brackets};
    faces.sans[style] = {open(notoSans[style]), open(dejaVuSans[weight]), open(charis[style]), symbols, brackets};
  }
  faces.tibetan = open("noto/NotoSerifTibetan-Regular.ttf");
  faces.tibetanWide = open("noto/NotoSerifTibetan-Bold.ttf");
  return faces;
}

// Rounds to nearest in integers, halves up: 7/2 gives (14 + 2) / 4 = 4. It needs a non-negative
// numerator and a positive denominator, since integer division truncates towards zero.
int round(int numerator, int denominator) { return (2 * numerator + denominator) / (2 * denominator); }

// Pairs worth kerning: the letters, figures and punctuation of running Latin text.
std::vector<char32_t> kerningCandidates() {
  // The two ranges and the list give 94 + 62 + 8 = 164 characters. Kerning shapes every ordered
  // pair the face has, up to 26,896 per text slot, so additions here cost quadratically.
  std::vector<char32_t> out;
  for (char32_t c = 0x21; c <= 0x7E; ++c) out.push_back(c);
  for (char32_t c = 0xC0; c <= 0xFF; ++c) {
    if (c != 0xD7 && c != 0xF7) out.push_back(c);
  }
  for (char32_t c : {0xAB, 0xBB, 0x2013, 0x2014, 0x2018, 0x2019, 0x201C, 0x201D}) out.push_back(c);
  std::sort(out.begin(), out.end());
  return out;
}

// Takes each character from the first face in the chain that has it, but the line metrics and the
// kerning from the leading face alone. Borrowed glyphs therefore do not move the line, and
// characters the leading face lacks are not kerned.
BuiltSlot buildTextSlot(Rasterizer& r, const SlotPlan& plan, const std::vector<FT_Face>& chain) {
  BuiltSlot s;
  s.plan = plan;
  for (char32_t cp : plan.repertoire) {
    const auto face = std::find_if(chain.begin(), chain.end(), [&](FT_Face f) { return Rasterizer::has(f, cp); });
    if (face == chain.end()) throw std::runtime_error("no face has U+" + std::to_string(cp));
    s.glyphs[cp] = r.glyph(*face, plan.size, cp);
  }
  const VerticalMetrics v = Rasterizer::verticalMetrics(chain.front());
  // Splits the pixel size by the face's ascender and descender; the descent is the remainder, so
  // the two add up to the size exactly. At 17 px, 800 and 200 units give 13.6, hence 14 and 3.
  s.ascent = round(plan.size * v.ascender, v.ascender + v.descender);
  s.descent = plan.size - s.ascent;
  s.space = s.glyphs.at(U' ').advance;
  s.xHeight = s.glyphs.at(U'x').top;
  s.capHeight = s.glyphs.at(U'H').top;
  s.kerning = r.kerning(chain.front(), plan.size, kerningCandidates());
  return s;
}

// texts and variant run in parallel, and entry i becomes glyph 0xE000 + i in each Tibetan slot.
struct FormPlan {
  std::vector<std::string> texts;
  std::vector<bool> variant;  // a contextual variant: its advance covers its ink
  std::vector<FormContextEntry> contexts;
};

// Stacks whose ink reaches past their advance would touch a following tsheg or shad; their
// variants, chosen by the contexts, advance far enough to clear it.
FormPlan planForms(Rasterizer& r, const Faces& faces) {
  std::vector<std::string> drawable;
  for (const std::string& stack : tibetanStackCandidates()) {
    // One form list serves both the regular and the wide slots, so a stack counts only when both
    // faces draw it whole.
    if (r.shaped(faces.tibetan, kVariantProbeSize, stack) && r.shaped(faces.tibetanWide, kVariantProbeSize, stack)) {
      drawable.push_back(stack);
    }
  }
  // The loops below index drawable by position. In the worst case, with no variants, they use 615
  // leading and 136 further stacks, 751 in all.
  if (drawable.size() < kFormTotal) throw std::runtime_error("too few drawable Tibetan stacks");
  FormPlan plan;
  for (std::size_t i = 0; i < kLeadingForms; ++i) {
    plan.texts.push_back(drawable[i]);
    plan.variant.push_back(false);
  }
  for (std::size_t i = 0; i < kLeadingForms && plan.contexts.size() / 6 < kMostVariants; ++i) {
    const Glyph g = *r.shaped(faces.tibetan, kVariantProbeSize, drawable[i]);
    // left + width is the first column past the ink. With left 1, width 18 and advance 17 the ink
    // ends at 19, so the stack gets a variant; ink that ends exactly on the advance does not.
    if (g.left + g.width <= g.advance) continue;
    // Taken before the push, while size() is still the index the variant will get: the first one
    // is 0xE000 + 615 = 0xE267.
    const auto form = static_cast<char32_t>(0xE000 + plan.texts.size());
    plan.texts.push_back(drawable[i]);
    plan.variant.push_back(true);
    // Three texts before and two after make six contexts per variant. The loop condition divides
    // by that 6 to count variants, so a change to either list must change the divisor too.
    for (const std::string& before : {std::string(), kTsheg, kShad}) {
      for (const std::string& after : {kTsheg, kShad}) plan.contexts.push_back({before, drawable[i], after, form});
    }
  }
  for (std::size_t i = kLeadingForms; plan.texts.size() < kFormTotal; ++i) {
    plan.texts.push_back(drawable[i]);
    plan.variant.push_back(false);
  }
  return plan;
}

BuiltSlot buildTibetanSlot(Rasterizer& r, const SlotPlan& plan, const Faces& faces, const FormPlan& forms) {
  BuiltSlot s;
  s.plan = plan;
  FT_Face face = plan.wide ? faces.tibetanWide : faces.tibetan;
  for (char32_t cp : plan.repertoire) {
    if (!Rasterizer::has(face, cp)) throw std::runtime_error("the Tibetan face lacks U+" + std::to_string(cp));
    s.glyphs[cp] = r.glyph(face, plan.size, cp);
  }
  for (std::size_t i = 0; i < forms.texts.size(); ++i) {
    Glyph g = *r.shaped(face, plan.size, forms.texts[i]);
    // Measured again at this slot's size, because the overhang at the probe size need not be the
    // same here. max() leaves the advance alone where the ink already fits.
    if (forms.variant[i]) g.advance = std::max(g.advance, g.left + g.width);
    s.glyphs[static_cast<char32_t>(0xE000 + i)] = std::move(g);
  }
  // Unlike in a text slot, the line is measured from the ink of all glyphs and forms, so the
  // tallest and the deepest both fit. A glyph with top 15 and height 22 has 7 rows below the
  // baseline.
  for (const auto& [cp, g] : s.glyphs) {
    if (g.height == 0) continue;
    s.ascent = std::max(s.ascent, g.top);
    s.descent = std::max(s.descent, g.height - g.top);
  }
  s.space = s.glyphs.at(U' ').advance;
  s.lineHeight = s.ascent + s.descent;
  return s;
}

void writeFile(const fs::path& path, const void* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void writeFile(const fs::path& path, const std::string& text) { writeFile(path, text.data(), text.size()); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: vesk_fontset <output folder> [font folder]\n";
    return 2;
  }
  try {
    const fs::path output = argv[1];
    const fs::path fonts = argc == 3 ? argv[2] : "/usr/share/fonts/truetype";
    Rasterizer r;
    const Faces faces = openFaces(r, fonts);
    const FormPlan forms = planForms(r, faces);

    BuiltFontSet set;
    set.forms = forms.texts;
    set.contexts = forms.contexts;
    // Each plan adds one slot, empty ones included, so an index in set.slots stays equal to the
    // slot number.
    for (const SlotPlan& plan : slotPlans()) {
      if (plan.empty()) {
        BuiltSlot empty;
        empty.plan = plan;
        set.slots.push_back(std::move(empty));
      } else if (plan.family == 2) {
        set.slots.push_back(buildTibetanSlot(r, plan, faces, forms));
      } else {
        const auto& chains = plan.family == 0 ? faces.serif : faces.sans;
        set.slots.push_back(buildTextSlot(r, plan, chains[plan.style]));
      }
    }

    // Everything is rasterised before the first write, so a missing font or character leaves the
    // output folder untouched. This call creates the output folder as well.
    fs::create_directories(output / "licences");
    const auto blob = fontSetBlob(set);
    writeFile(output / "fontset.bin", blob.data(), blob.size());
    writeFile(output / "font_set_blob.cpp", fontSetBlobSource(blob));
    writeFile(output / "bitmap_fonts_data.cpp", bitmapFontsSource(set));
    for (const char* package : {"fonts-sil-charis", "fonts-noto-core", "fonts-dejavu-core"}) {
      // The licences come from the system's package documentation even when another font folder is
      // given, so a package that isn't installed makes the copy throw.
      fs::copy_file(fs::path("/usr/share/doc") / package / "copyright", output / "licences" / (std::string(package) + ".txt"),
                    fs::copy_options::overwrite_existing);
    }
    std::cout << "fontset.bin: " << blob.size() << " bytes, " << set.forms.size() << " forms, "
              << set.contexts.size() << " contexts\n";
  } catch (const std::exception& e) {
    std::cerr << "vesk_fontset: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
