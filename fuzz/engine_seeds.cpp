// Seeds for the engine's and the renderer's targets: books from the EPUB builder,
// pictures from the image libraries' own encoders, packs from the pack writer.
#include "fuzz/seed_writer.h"

#include "engine/api/vesk_engine.h"
#include "engine/layout/image_fixtures_for_tests.h"
#include "fuzz/archive_entries.h"
#include "tests/support/epub/epub_builder.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vesk::fuzz {
namespace {

namespace images = engine::images::fixtures;
using test::EpubBuilder;

constexpr std::string_view kStyle =
    "@charset \"utf-8\";\n"
    "body { font-family: serif; margin: 0 1em; }\n"
    "h1, h2.title { text-align: center; font-variant: small-caps; page-break-before: always; }\n"
    "p + p { text-indent: 1.5em; margin-top: 0 !important; }\n"
    "blockquote > p:first-child::first-letter { font-size: 2em; float: left; }\n"
    ".note, span[lang=\"fr\"] { font-style: italic; font-weight: bold; }\n"
    "@media print { .screen { display: none; } }\n"
    "hr { border-top: 1px solid #000; width: 40%; }\n";

constexpr std::string_view kChapter =
    "<h1 id=\"one\">Chapter One</h1>\n"
    "<p>It was a <em>cold</em> morning in <span lang=\"fr\">d\xC3\xA9\x63\x65mbre</span>\xE2\x80\x94the sort "
    "of morning when <strong>nobody</strong> goes out.<a epub:type=\"noteref\" href=\"#n1\">1</a></p>\n"
    "<p class=\"note\">A second paragraph, with an ellipsis\xE2\x80\xA6 and \xE2\x80\x9Cquotes.\xE2\x80\x9D</p>\n"
    "<blockquote><p>Call it what you will.</p></blockquote>\n"
    "<ul><li>one</li><li>two<ol><li>nested</li></ol></li></ul>\n"
    "<table><tr><th>A</th><td>B</td></tr></table>\n"
    "<p><img src=\"picture.png\" alt=\"A picture\"/></p>\n"
    "<hr/><pre>  kept   spaces</pre>\n"
    "<aside epub:type=\"footnote\" id=\"n1\"><p>The note.</p></aside>\n";

constexpr std::string_view kMarkdown =
    "# Loomings\n\n"
    "Call me *Ishmael*. Some years ago\xE2\x80\x94never mind how long precisely\xE2\x80\x94having little or no "
    "money in my purse, I thought I would sail about a little.[^1]\n\n"
    "## A table\n\n| a | b |\n|---|:-:|\n| 1 | ~~2~~ |\n\n"
    "> A quotation, with \"smart\" quotes and -- dashes.\n\n"
    "1. one\n2. two\n   - nested\n\n```\ncode block\n```\n\n---\n\n"
    "[^1]: Flowing, fluffy, officious affliction: the ligatures ff, fi, fl, ffi and ffl.\n";

// A few kilobytes whose declared entity, written out, would be one word of a megabyte with no
// break in it: the expansion's bounds and the setting of a word wider than any line.
std::string longWordDocument() {
  std::string value;
  for (int i = 0; i < 4000; ++i) value += static_cast<char>('a' + (i * 7) % 26);
  std::string text = "<?xml version=\"1.0\"?><!DOCTYPE html [<!ENTITY w '" + value +
                     "'>]><html><head><title>Long</title></head><body><p>";
  for (int i = 0; i < 262; ++i) text += "&w;";
  return text + "</p></body></html>";
}

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// An HTML book of one body for the layout_book target, with a poem's indent classes.
std::string shapeBook(std::string_view body) {
  return "<!DOCTYPE html><html lang=\"en\"><head><title>Shapes</title><style>"
         "span.i7 { padding-left: 7em; } span.i8 { padding-left: 8em; } span.i12 { padding-left: 12em; } "
         "span.i13 { padding-left: 13em; } span.i15 { padding-left: 15em; }"
         "</style></head><body>" +
         std::string(body) + "</body></html>";
}

std::string shapeRepeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// The shapes typesetting finds hardest, each as a small book: stretches without a break point
// wider than a line, deep indents, scripts without spaces, a letter under a pile of marks.
std::vector<std::pair<std::string, std::string>> layoutShapes() {
  const std::string chain =
      "the&#160;quick&#160;brown&#160;fox&#160;jumps&#160;over&#160;the&#160;lazy&#160;dog";
  std::string styled;
  for (int i = 0; i < 60; ++i) {
    const std::string letters(8, static_cast<char>('a' + i % 26));
    styled += i % 2 == 0 ? "<b>" + letters + "</b>" : "<i>" + letters + "</i>";
  }
  // One long word in each of several scripts, and the same again in small capitals.
  const std::pair<const char*, const char*> scripts[] = {
      {"en", "antidisestablishmentarianism"},
      {"el",
       "\u03B1\u03BD\u03C4\u03B9\u03C3\u03C5\u03BD\u03C4\u03B1\u03B3\u03BC\u03B1\u03C4\u03B9\u03BA\u03CC"
       "\u03C2"},
      {"ru",
       "\u0434\u043E\u0441\u0442\u043E\u043F\u0440\u0438\u043C\u0435\u0447\u0430\u0442\u0435\u043B\u044C"},
      {"ar", "\u0623\u0646\u0627\u0633\u062A\u0643\u0645\u0627\u0647\u0627"},
      {"he", "\u05D5\u05DB\u05E9\u05D4\u05DC\u05DE\u05D9\u05DC\u05D5\u05EA"},
      {"hi", "\u0905\u0928\u094D\u0924\u0930\u094D\u0930\u093E\u0937\u094D\u091F\u094D\u0930\u0940\u092F"},
      {"th",
       "\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22\u0E44\u0E21\u0E48\u0E21\u0E35\u0E0A\u0E48\u0E2D\u0E07"},
      {"bo", "\u0F56\u0F66\u0F92\u0FB2\u0F74\u0F56\u0F0B\u0F54\u0F0B\u0F56\u0F66\u0F92\u0FB2\u0F74\u0F56"},
      {"ka", "\u10E1\u10D0\u10E5\u10D0\u10E0\u10D7\u10D5\u10D4\u10DA\u10DD"},
  };
  std::string words;
  for (const auto& [language, word] : scripts) {
    words += "<p lang=\"" + std::string(language) + "\">" + shapeRepeated(word, 12) + "</p>";
    words += "<p lang=\"" + std::string(language) + "\" style=\"font-variant: small-caps\">" +
             shapeRepeated(word, 6) + "</p>";
  }
  std::string poem = "<blockquote epub:type=\"z3998:poem\"><p>";
  for (const char* indent : {"i8", "i12", "i15", "", "i12"}) {
    poem += "<span class=\"" + std::string(indent) +
            "\">Is it a mendicant, dear father? unlawful\u2014improper</span><br/>";
  }
  poem += "</p></blockquote>";
  const std::string kana =
      "\u543E\u8F29\u306F\u732B\u3067\u3042\u308B\u3002\u540D\u524D\u306F\u307E\u3060\u7121\u3044\u3002";
  std::string spans;
  for (int i = 0; i < 12; ++i)
    spans += (i % 2 == 0 ? "<span>" : "<em>") + kana + (i % 2 == 0 ? "</span>" : "</em>");
  // Shapes real books carry: words in small capitals a little wider than a line, a note
  // reference of several words, a poem in a quotation in a definition, soft hyphens, code
  // written as it must be typed, ruby, spaces that join, Devanagari, and marks that a style
  // or a link parts from their letter.
  const std::string smallCaps =
      "<p style=\"font-variant:small-caps\">cellcellcellcellcellcellcellce</p>"
      "<p>A name, <span style=\"font-variant: small-caps\">supercalifragilisticexpialidocious</span>, "
      "and <span class=\"sc\" style=\"font-variant: small-caps\">Antidisestablishmentarianism</span> too.</p>";
  const std::string noteReference =
      "<p>Text<a epub:type=\"noteref\" href=\"#n1\">see the long note on the history of the town and of its "
      "unreasonably long-winded founders</a> and more text after it.</p>"
      "<aside epub:type=\"footnote\" id=\"n1\"><p>The note, with words of its own.</p></aside>";
  std::string definedPoem = "<dl><dt>WHANGDEPOOTENAWAH</dt><dd><p>In the Ojibwa tongue, disaster.</p>"
                            "<blockquote epub:type=\"z3998:poem\"><p>";
  for (const char* indent : {"", "i7", "i13", "", "i7"}) {
    definedPoem += "<span class=\"" + std::string(indent) +
                   "\">And doubtless, there\u2019s little of joy in Whangdepootenawah!</span><br/>";
  }
  definedPoem += "</p></blockquote></dd></dl>";
  const std::string softHyphens =
      "<p lang=\"de\">" +
      shapeRepeated("Donau\u00ADdampf\u00ADschiff\u00ADfahrts\u00ADge\u00ADsell\u00ADschaft und "
                    "Kraft\u00ADfahr\u00ADzeug\u00ADhaft\u00ADpflicht\u00ADver\u00ADsiche\u00ADrung ",
                    6) +
      "</p>";
  const std::string code =
      "<pre>gcc --coverage -o \"out\" 'main.c' ... &amp;&amp; ./out --x</pre>"
      "<p>Run <code>cmake --build build -- -j3</code>, then <kbd>\"yes\"</kbd> and <samp>wait...</samp>.</p>"
      "<p><code>MaxListenersExceededWarning: Possible EventEmitter memory leak detected; "
      "subscriptions.delete(promise);</code></p>";
  const std::string ruby =
      "<p lang=\"ja\"><ruby>\u8D77<rp>(</rp><rt>\u304A</rt><rp>)</rp></ruby>\u3053\u308B\u3001"
      "<ruby>\u4E39\u9752<rt>\u305F\u3093\u305B\u3044</rt></ruby>\u306F</p>";
  const std::string spaces =
      "<p>" + shapeRepeated("Contributed by&#160; David&#160;Braithwaite, ", 4) +
      "</p><p lang=\"fr\">" + shapeRepeated("Bonjour\u202F! Quoi\u202F? Voil\u00E0\u202F; 1\u2007000\u00A0francs ", 8) +
      "</p>";
  const std::string devanagari =
      "<p lang=\"hi\">" +
      shapeRepeated("\u0905\u0928\u094D\u0924\u0930\u094D\u0930\u093E\u0937\u094D\u091F\u094D\u0930\u0940\u092F "
                    "\u0939\u093F\u0928\u094D\u0926\u0940 ",
                    10) +
      "</p>";
  const std::string splitMarks = "<p>A letter a<i>" + shapeRepeated("\u0301", 40) + "</i> and e<a href=\"#x\">" +
                                 shapeRepeated("\u0300", 40) + "</a> and o<b>\u0308</b>n.</p><p id=\"x\">End.</p>";
  return {
      {"small-caps-words", smallCaps},
      {"note-reference-of-words", noteReference},
      {"poem-in-a-definition", definedPoem},
      {"soft-hyphens", softHyphens},
      {"code-as-written", code},
      {"ruby", ruby},
      {"joining-spaces", spaces},
      {"devanagari", devanagari},
      {"marks-across-styles", splitMarks},
      {"items-of-several-blocks",
       "<ol start=\" 7\"><li><p>Step one.</p><p>Why it matters to whoever follows the steps.</p>"
       "<pre>make --jobs 3</pre></li><li value=\"3.5\">text<ul><li>inner</li></ul>tail after the inner list</li>"
       "</ol><ol reversed><div><li><h3>Aside</h3><blockquote><p>quoted</p></blockquote></li></div>"
       "<div><li>last</li></div></ol>"},
      {"no-break-chain",
       "<p>" + shapeRepeated(chain + "&#160;", 5) +
           "end.</p><p>Contributed&#160;by&#160; David&#160;Braithwaite</p>"
           "<p>&#160;&#160;&#160;&#160;&#160;&#160;&#160;&#160;An indented line of verse.</p>"},
      {"styled-pieces",
       "<p>" + styled + "</p><p>Small <span style=\"font-variant: small-caps\">" + styled + "</span>.</p>"},
      {"long-words", words},
      {"deep-indents", poem},
      {"verse-indents-and-stanzas",
       "<p>the margin line<br/>" + shapeRepeated("&emsp;", 30) + "a line of em spaces<br/>&#x3000;&#x3000;ideographic" +
           "<br/>&nbsp;<br/>a stanza after a blank line<br/>&#160; &#160;<br/>and another</p>"
           "<div class=\"poem\"><p>one<br/>two<br/>&nbsp;<br/>three<br/><br/>four</p></div>"},
      {"blocks-at-the-list-cap",
       shapeRepeated("<ul><li>", 14) + "<p>First paragraph of the item, long enough to wrap at any size.</p>" +
           "<p>Second paragraph of the item, long enough to wrap at any size.</p>" +
           shapeRepeated("<blockquote>", 6) + "<p>Quoted inside the item.</p>" + shapeRepeated("</blockquote>", 6) +
           shapeRepeated("</li></ul>", 14) + "<ol start=\"2147483648\"><li>a</li><li value=\"-2147483648\">b</li></ol>"},
      {"cjk-runs", "<p lang=\"ja\">" + shapeRepeated(kana, 20) + "</p><p lang=\"ja\">" + spans + "</p>"},
      {"marks", "<p>A letter e" + shapeRepeated("\u0301", 2000) + " under a pile of marks, and one a" +
                    shapeRepeated("\u0300", 30) + " under as many as may be.</p>"},
  };
}
std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A grey ramp with a transparent corner, so that dithering and alpha both have work.
images::Picture ramp(std::uint32_t width, std::uint32_t height) {
  images::Picture picture{width, height, {}};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto grey = static_cast<std::uint8_t>((x * 255) / (width - 1));
      const std::uint8_t alpha = x < 3 && y < 3 ? 0 : 255;
      picture.rgba.insert(picture.rgba.end(), {grey, grey, grey, alpha});
    }
  }
  return picture;
}

EpubBuilder epub3(const Bytes& png) {
  EpubBuilder book;
  book.chapter("c1", "c1.xhtml", kChapter, "<link rel=\"stylesheet\" href=\"style.css\"/>")
      .chapter("c2", "c2.xhtml", "<h2 class=\"title\">Two</h2><p>The end.</p>")
      .nav("nav.xhtml",
           "<nav epub:type=\"toc\"><ol><li><a href=\"c1.xhtml#one\">One</a></li>"
           "<li><a href=\"c2.xhtml\">Two</a></li></ol></nav>")
      .item({"css", "style.css", "text/css", "", std::string(kStyle), false, "", true})
      .item({"img", "picture.png", "image/png", "", textOf(png), false, "", true})
      .item({"cover", "cover.png", "image/png", "cover-image", textOf(png), false, "", true});
  return book;
}

EpubBuilder epub2() {
  const std::string ncx =
      "<ncx><navMap><navPoint><navLabel><text>From NCX</text></navLabel><content src='c1.xhtml'/>"
      "</navPoint></navMap></ncx>";
  EpubBuilder book;
  book.metadata(
          "<dc:title>Old Style</dc:title><dc:creator opf:file-as=\"Writer, A.\">A. Writer</dc:creator>"
          "<dc:language>en-GB</dc:language><dc:identifier id=\"id\">urn:isbn:9780000000000</dc:identifier>"
          "<meta name=\"cover\" content=\"cover\"/>")
      .spineAttributes("toc=\"ncx\"")
      .chapter("c1", "c1.xhtml", "<h1>One</h1><p>Text of the first chapter.</p>")
      .item({"ncx", "toc.ncx", "application/x-dtbncx+xml", "", ncx, false, "", true});
  return book;
}

// A pack from the engine's flat interface, as the application asks for one.
Bytes pack(std::string_view name, std::span<const std::uint8_t> book, std::string_view options) {
  const auto* n = reinterpret_cast<const std::uint8_t*>(name.data());
  const auto* o = reinterpret_cast<const std::uint8_t*>(options.data());
  if (vesk_engine_compile(book.data(), book.size(), n, name.size(), o, options.size()) != VESK_ENGINE_DONE) {
    throw std::runtime_error("the engine could not prepare " + std::string(name));
  }
  const std::uint8_t* data = vesk_engine_result_data(VESK_ENGINE_SLOT_PACK);
  return Bytes(data, data + vesk_engine_result_len(VESK_ENGINE_SLOT_PACK));
}

}  // namespace

void writeEngineSeeds(SeedWriter& seeds) {
  const Bytes png = images::encodePng(ramp(24, 16));
  const Bytes book3 = epub3(png).build();
  const Bytes book2 = epub2().build();
  seeds.write("book_epub", "epub3", book3);
  seeds.write("book_epub", "epub2", book2);
  // The same books as the lists of their files, which the target archives itself.
  seeds.write("book_epub", "epub3-files", joinEntries(epub3(png).entries()));
  seeds.write("book_epub", "epub2-files", joinEntries(epub2().entries()));

  // The HTML target reads an even-sized input as XHTML: give each document both sizes.
  const std::string xhtml = EpubBuilder::xhtml(kChapter, "<style>" + std::string(kStyle) + "</style>");
  const std::string html = "<!DOCTYPE html><html lang=\"en\"><head><title>A book</title><style>" +
                           std::string(kStyle) + "</style></head><body>" + std::string(kChapter) + "</body></html>";
  // XHTML whose doctype declares entities: the subset is dropped and its entities written out.
  const std::string subset =
      "<?xml version=\"1.0\"?><!DOCTYPE html [<!ENTITY press \"Example Press\"><!ENTITY % p 'x'>"
      "<!ENTITY e SYSTEM 'x.ent'><!-- ] --><!ENTITY q 'a \"q\" &#169;'>]><html><head><title>T</title></head>"
      "<body><h1>&press;</h1><p title=\"&q;\">&q; &e; &press;</p></body></html>";
  const std::string longWord = longWordDocument();
  for (const auto& [name, text] : {std::pair{"xhtml", xhtml}, std::pair{"html", html},
                                   std::pair{"xhtml-subset", subset}, std::pair{"xhtml-long-word", longWord}}) {
    seeds.write("book_html", std::string(name) + "-even", text.size() % 2 == 0 ? text : text + "\n");
    seeds.write("book_html", std::string(name) + "-odd", text.size() % 2 == 1 ? text : text + "\n");
  }
  // Texts the distribution's HTML parser asserts against: the tree gives up on them, and an
  // EPUB holding one leaves that document out.
  const std::pair<const char*, const char*> parserAsserts[] = {
      {"cdata-in-table-title", "<table><svg><title><![CDATA[x]]>'"},
      {"cdata-in-table-mi", "<table><math><mi><![CDATA[x]]>y"},
      {"cdata-in-row-desc", "<table><tr><svg><desc><![CDATA[ ]]> "},
      {"cdata-in-table-annotation", "<table><math><annotation-xml encoding=text/html><![CDATA[x]]>y"},
      {"foreign-cell", "<table><math><td><mtext><select></table>"},
      {"foreign-select-mi", "<table><math><select><mi><select><table>"},
      {"foreign-select-title", "<table><tr><td><svg><select><title><select><caption>"},
      {"foreign-select-template", "<table><svg><select><desc><template></template><tr>"},
      {"foreign-select-annotation", "<table><math><select><annotation-xml encoding=text/html><select></table>"},
  };
  for (const auto& [name, text] : parserAsserts) seeds.write("book_html", name, text);
  seeds.write("book_epub", "parser-asserts",
              EpubBuilder()
                  .chapter("c1", "c1.xhtml", kChapter)
                  .chapter("c2", "c2.xhtml", std::string("<p>Left out.</p>") + parserAsserts[0].second)
                  .build());

  seeds.write("book_epub", "long-word",
              EpubBuilder().item({"c1", "long.xhtml", "application/xhtml+xml", "", longWord, true, "", true}).build());

  seeds.write("book_css", "style", kStyle);
  seeds.write("book_css", "inline", "color: red; font-style: italic; text-indent: -2em; margin-left: 3%");
  seeds.write("book_markdown", "loomings", kMarkdown);

  // The hyphenation target's first byte picks the language, in this order.
  const std::pair<std::uint8_t, std::string_view> words[] = {
      {0, "hyphenation"},   {1, "colour"},         {2, "anticonstitutionnellement"},
      {3, "Silbentrennung"}, {4, "electroencefalograf\xC3\xAD" "a"}, {5, "precipitevolissimevolmente"},
      {6, "paralelep\xC3\xADpedo"}, {7, "kindercarnavalsoptochtvoorbereidingswerkzaamheden"},
      {0, "\xC4\x81nanda"}};
  int n = 0;
  for (const auto& [language, word] : words) seeds.writeTagged("hyphenation_words", "word" + std::to_string(n++), language, bytesOf(word));

  // The images target's first byte picks, modulo 5, a signature it puts in front (0 none,
  // 1 PNG, 2 GIF, 3 JPEG, 4 WebP); bit 6 also sets a cover, bit 7 dithers by error diffusion.
  // Seeds carry whole files after 65 (no signature, a cover) and the same files less their
  // signatures after 130 + the signature's number (error diffusion).
  const images::Picture picture = ramp(40, 30);
  const std::tuple<const char*, Bytes, std::size_t, std::uint8_t> pictures[] = {
      {"png", images::encodePng(picture), 8, 1},
      {"png-interlaced", images::encodePng(picture, true), 8, 1},
      {"gif", images::encodeGif(picture), 6, 2},
      {"gif-interlaced", images::encodeGif(picture, true), 6, 2},
      {"jpeg", images::encodeJpeg(picture), 3, 3},
      {"webp", images::encodeWebp(picture), 12, 4},
  };
  for (const auto& [name, bytes, signature, tag] : pictures) {
    seeds.writeTagged("layout_images", std::string(name) + "-whole", 65, bytes);
    seeds.writeTagged("layout_images", std::string(name) + "-tagged", static_cast<std::uint8_t>(130 + tag),
                      std::span(bytes).subspan(signature));
  }

  // The layout target's first byte picks the options: bits 0-1 the profile, 2-3 the size
  // (14, 18, 21, 24), 4 hyphenation off, 5 wide margins, 6 no hanging punctuation, 7 XHTML.
  for (const auto& [name, body] : layoutShapes()) {
    const Bytes book = bytesOf(shapeBook(body));
    seeds.writeTagged("layout_book", name + "-x4-largest-no-hang", 0x4D, book);
    seeds.writeTagged("layout_book", name + "-x3-middle-wide", 0x34, book);
    // As a person sets it, punctuation hanging: X4 at the largest type, and X4 Pro's smallest.
    seeds.writeTagged("layout_book", name + "-x4-largest", 0x0D, book);
    seeds.writeTagged("layout_book", name + "-x4pro-smallest-xhtml", 0x82, book);
    // A size down the marks' kept cluster is a little wider than the line of one layout only.
    if (name == "marks") seeds.writeTagged("layout_book", name + "-x4-18-no-hang", 0x45, book);
  }
  // What the target found, made small, each a line it once set past the measure; the first
  // byte is the options'.
  const std::pair<std::string, std::string> found[] = {
      // A word wider than the line, whose hyphen doesn't fit where its letters do.
      {"found-hyphen-past-the-line", "M\x03xPK\x03\x04" "dse#1dt>an0\x03xPKia s"},
      {"found-hyphen-past-the-line-2", "Mphras>ph\x13\x03phras4phraseShM\x0D" "D"},
      // A third hyphenated line in a row, in words joined by no-break spaces.
      {"found-third-hyphen-in-a-chain",
       "ooz\x03ntrbuty&# Dae0\x03\x0B" "bbvih\x02&#160bbp>\x03\x0B" "bbvih\x02&#160bbp"},
      // A verse line whose first line, wider than the rest, ends before a stretch cut to fit it.
      {"found-ragged-line-after-a-wider-first-line",
       "M<i epub:type=\"z3998:poem\"><p>#1/b><i>fhh06>6\x04\x03\x03\x04" "b>hh;"},
      // A character under marks without a glyph, wider than the line: as HTML, and as XHTML
      // for the x4c with wide margins.
      {"found-marks-wider-than-the-line", "M\x01" + shapeRepeated("\u0301", 25)},
      {"found-marks-wider-than-the-line-xhtml", "\xFF\x01" + shapeRepeated("\u0301", 24)},
      // A colon kept with the letter before it, each under marks without a glyph: each fits a
      // line, the two together don't. In one run, and the colon in a link.
      {"found-colon-under-marks-past-the-line",
       "M<p>e" + shapeRepeated("\u0300", 19) + ":" + shapeRepeated("\u0300", 20) + "</p>"},
      {"found-colon-under-marks-in-a-link",
       "M<p>e<a href=\"#x\">" + shapeRepeated("\u0300", 19) + ":" + shapeRepeated("\u0300", 20) + "</a> and o.</p>"},
      // Two colons under marks, each kept with the cluster before it: the three together run off.
      {"found-two-colons-under-marks",
       "M<p>e<a href=\"#x\">" + shapeRepeated("\u0300", 10) + ":" + shapeRepeated("\u0300", 9) + ":" +
           shapeRepeated("\u0300", 20) + "</a> and o.</p>"},
      // A private-use character of the book, set as U+FFFD: its text is still the book's.
      {"found-private-use-character", "M<p>a\xEE\x81\xAF b</p>"},
      // A note reference never closed holds its own note, whose text is two runs of bare marks
      // with a space between: on the note page the reference's hug took the space and the marks
      // ran together off the line (X4 Pro, largest type, wide margins, no hanging punctuation).
      {"found-marks-on-a-note-page",
       "n<a href=\"#n\"epub:type=\"noteref\">l<e epub:type=\"note\"id=\"n\">" + shapeRepeated("\u0301", 15) + " " +
           shapeRepeated("\u0301", 17)},
      // The same with control characters after the space: the reference's bare marks joined the
      // note's label, and its next word hugged them as if it were the reference's first.
      {"found-marks-on-a-note-page-2",
       "n<a href=\"#n\"epub:type=\"noteref\">l<e epub:type=\"note\"id=\"n\">" + shapeRepeated("\u0301", 15) + " " +
           std::string(18, '\x12') + shapeRepeated("\u0301", 17)},
      // Two clusters under too many marks side by side, a word of their own, both left out
      // (X4 Pro, size 14): the gap either side of them is one on the page.
      {"found-two-clusters-left-out-as-a-word",
       "\x82<p>A letter e" + shapeRepeated("\u0301", 40) + ">" + shapeRepeated("\u0301", 40) +
           " under a pile of marks, and more words after it.</p>"},
      // Tibetan syllables in code after a slash, where a tsheg is no break: each syllable fitted
      // the line, so the stretch got no breaks and ran past it (X3, 18, wide margins).
      {"found-tibetan-code-past-the-line",
       "4<code>/" + shapeRepeated(shapeRepeated("\u0F40", 8) + "\u0F0B", 4)},
      // Code wider than a line whose parts are joined by no-break or figure spaces: its marks'
      // breaks fill their lines, and yielded to a later break the line could not take, so the
      // line ran past the text area (X4 one size up, X4 at 21, X4 Pro at 14, X3 at 14, X4 C).
      {"found-code-no-break-spaces-make-command",
       "\x05<!DOCTYPE html><html lang=\"en\"><head><title>t</title></head><body><p>Use "
       "<tt>make&nbsp;-C&nbsp;build/release&nbsp;install&nbsp;DESTDIR=/tmp/stage</tt> first.</p></body></html>"},
      {"found-code-no-break-spaces-windows-path",
       "\x09<!DOCTYPE html><html lang=\"en\"><head><title>t</title></head><body><p>Open "
       "<code>C:\\Program&nbsp;Files\\Common&nbsp;Files\\Microsoft&nbsp;Shared\\ink</code> and look.</p></body></html>"},
      {"found-code-figure-spaces",
       "\x82<!DOCTYPE html><html lang=\"en\"><head><title>t</title></head><body><p>"
       "<code>MaxLi#8199;runs&#8199;away&#8199;from&#8199;the&#8199;huy leak</code></p></body></html>"},
      {"found-code-no-break-spaces-python",
       std::string(1, '\0') +
           "<!DOCTYPE html><html lang=\"en\"><head><title>t</title></head><body><p>Write "
           "<code>result&nbsp;=&nbsp;session.query(User).filter(User.name&nbsp;==&nbsp;\"ed\").first()</code> "
           "here.</p></body></html>"},
      {"found-code-no-break-space-minimal", "W<code>abcdefxxasb5#1pc&9;over&#160theov"},
  };
  for (const auto& [name, input] : found) seeds.write("layout_book", name, input);
  // Paragraphs whose demerits saturate, where the line breaker's dominance test overflowed an
  // integer (seen by the undefined-behaviour sanitizer), as found.
  static constexpr char kTotalFitOverflow[] =
      "n<!DOCTYPE html><httle>T</title><bryley dog and runs aawayr/><br/><br/><br/><br/><br/><br/><br/><br/\x18"
      "<br/><br/><br/><br/><br/>;MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM\xe0\xbc\x8c" "ay&#160lanMMMMMMMMMMMMMMMMMMM"
      "MMMMMMMMMMMMMM\x00\x00\x07MMMMMMMMMMMMMMMMMMMM<br/><br/><br/><br/><><br/><br/><br/><br/><br/><br/><br"
      "/><br/><br/><br/><br/><br/><br/><br/><br/><br/><br0><br/><br/><br/><b/><br/><br/><br/><MM</p></body>y"
      "></><br/\x3f><br/><br/><br/><br/><br/><br/><br/><br/><br/><br/><br/><br/><br/><br/><br/><br/><br/><br"
      "/><br/><br/><br/><br/><br/><br/><br/><br/><br/><br/><br/><br/><br/><br/><br/><br/><br/><br/><br/><br/"
      "><br/><br/><br/><br/><br/><br/><br/><br/><br/><br/><br/><br/><br/><br/><br/><br/><br/><br/><br/><br/>"
      "MMMMMMMMMMMMMM<br/><br/><br/><kr/><br/><br/><br/><br/><br/><br/><br/><br/><br/><br/><br/><br/><br/><b"
      "r/><br/><br/><br/><br/><br//></bodMMMM/body><l>/>html>";
  seeds.write("layout_book", "found-total-fit-overflow", std::string_view(kTotalFitOverflow, sizeof kTotalFitOverflow - 1));
  // Mangled code and kbd text (X4, largest type) whose line once ended in a hyphen standing
  // alone ("./out -" / "-x"): the text check lost the space before it, as found.
  static constexpr char kHyphenAloneAtLineEnd[] =
      "\x0d" "<!DOCTYPE hrml><html lang=\"en\"><head><title>Shapes</title><style>span.i7 { padding-left: 7e"
      "m; } span.i8 $$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$+$$$$$$$$$$$$$$$$$$$$${ padding-left: 8em; } spa"
      "n.i12 { padding-left: 12em; } span.i13 { padding-left: 13em; } span.i15 { padding-left: 15em; }</sty"
      "le></head><body><padding-left: 15em; }</style></head><body><p st{le=\"font-variant:small-caps\">cell"
      "cellcellcellcellcellcellce</p><p>A name, <span style=\"font-vari { padding-left: 7em; } span.i8 { pd"
      "tadding-left: 8em; } span.i12 { padding-left: 12em; } span.i13\x00" "{ padding-left: 13em; } span.i1"
      "5 { padding-left: 15em;# }</style></head><body><pre>gcc --coveraoo  g\"-eut\" 'main.c' ... &amp;&amp"
      "; ./out --x</pre><p>Run <code>cmake --build build -- -j3</code>, then <kbd>\"yes\"</tml><html lang="
      "\"en\"><head><title>Shapes</titl!e><style>span.i7 { padding-left: 7em; } span.i8 { pdtadding-left: 8"
      "em; } span.i12 { padding-left: 12em; } span.i13\x00" "{ padding-left: 13em; } span.i15 { padding-lef"
      "t: 15em; }</style></head><body><pre>gcc --coverage -o \"out\" 'main.c' ... &amp;&amp; ./out --x</pre"
      "><p>Rkbd> and <samp>wait...</samp>.</p><p><code>MaxListenersExceededWarn><title>Shapes</titl!e><styl"
      "e>span.i7 { padding-left: 7em; } span.i8 { pdtaant: small-caps\">supercalifragilisticexpialidoc;&amp"
      "; ./out --x</pre><p>Run <code>cmak html><html lang=\"en\"><head><title>Shapes</titl!e><style>sthen <"
      "kbd>\"yeode>MaxListenersExceededW~arning: Possibleious</span>, and <span class=\"slt ycs\"e=\"font-v"
      "ariant: small-caps\">Antidisestablishmentarianism</span> too.</p></body>$$$$$$$$$$$$$$$$$$$$$$$$$+$$"
      "$$$$$$$$$$$$$$$$$$${ padding-left: 8em; } span.i12 { padding-left: 12em; } span.i13 { padding-left: "
      "13em; } span.i15 { padding-left: 15em; }</style></head><body><padding-left: 15em; }</style></head><b"
      "ody><p st{le=\"font-variant:small-caps\">cellcellcellcellcellcellcellce</p><p>A name, <span style=\""
      "font-variant: small-caps\">supercalifragilisticexpialidoc;&amp; ./out --x</pre><p>Run <code>cmake --"
      "build build -- -j3</code>, then <kbp";
  seeds.write("layout_book", "found-hyphen-alone-at-a-line-end",
              std::string_view(kHyphenAloneAtLineEnd, sizeof kHyphenAloneAtLineEnd - 1));
  // A note reference never closed raises the paragraphs after it; a raised word too wide for
  // any line, cut at its soft hyphens, took a hyphen of the text's size, which stood above the
  // page's first line (X4, largest type, no hanging punctuation), as found.
  static constexpr char kRaisedWordHyphen[] =
      "M<!DOCTYPE html><html lang=\"en\"><heade\xc2" "\xad" "sell\xc2" "\xad" "schaft und Krand Kraft"
      "\xc2" "\xad" "fahr\xc2" "\xad" "zeug\xc2" "\xad" "pan.i15 { padding-left: q5em; }</style></head><bod"
      "y><p>Text<a epub:type=\"noteref\" href=\"#n1\">see the long note on the history of th\x0d" "<!DOCTYP"
      "E html><html lang=\"en\"><head><title>Shapes</title><style>span.i7 { padding-left: 7em; } span.i8 { "
      "padding-left: 8em; } span.i12 { padding-left: 12em; } span.i13 { padding-left: 13em; } span.i15 { pa"
      "dding-left: 15em; }</style></head><body><p>Contributed by&#160; David&#160;Braithwaite, Contributed "
      "by&#160; David&#e town and of its unreasonably long-wi\x00" "\x00" "\x00" "\x00" "\x00" "\x00"
      "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x00"
      "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x00"
      "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x00"
      "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x00"
      "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x00"
      "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x00"
      "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "nded founders<Z\x01" "\x00" "\x00"
      "\x00" "\x00" "\x00" "\x00" "/a> and more text afte? it.</p><aside pueb:type=\"footnote\" id=\"n1\"><"
      "p>The note, with words of its own.</p></a160;Braithwaite, Contributed by&#160; David&#160;Braithwait"
      "e, Contributed by&#160; David&#160;Braithwaite, </p><p lang=\"fr\">Bonjour\xe2" "\x80" "\xaf" "! Quo"
      "i\xe2" "\x80" "\xaf" "? Voil\xc3" "\xa0" "\xe2" "\x80" "\xaf" "; 1\xe2" "\x80" "\x87" "000\xc2"
      "\xa0" "francs Bonjour\xe2" "\x80" "\xaf" "! Quoi\xe2" "\x80" "\xaf" "? Voil\xc3" "\xa0" "\xe2"
      "\x80" "\xaf" "; 1\xe2" "\x80" "\x87" "000\xc2" "\xa0" "francs Bonjourhaft\xc2" "\xad" "pflicht"
      "\xc2" "\xad" "ver\xc2" "\xad" "siche\xc2" "\xad" "rung Donau\xc2" "\xad" "dampf\xc2" "\xad" "schiff"
      "\xc2" "\xad" "fahrts\xc2" "\xad" "ge\xc2" "\xad" "sell\xc2" "\xad" "schaft und Kraft\xc2" "\xad" "fa"
      "hr\xc2" "\xad" "zeug\xc2" "\xad" "haft\xc2" "\xad" "pflicht\xc2" "\xad" "ver\xc2" "\xad" "siche"
      "\xc2" "\xad" "rung Donau\xc2" "\xad" "dampf\xc2" "\xad" "schiff\xc2" "\xad" "fahrts\xc2" "\xad" "ge"
      "\xc2" "\xad" "sell\xc2" "\xad" "schaft und Kraft\xc2" "\xad" "fahr\xc2" "\xad" "zeug\xc2" "\xad" "ha"
      "ft\xc2" "\xad" "pflicht\xc2" "\xad" "ver\xc2" "\xad" "siche\xc2" "\xad" "rung Donau\xc2" "\xad" "dam"
      "pf\xc2" "\xad" "schiff\xc2" "\xad" "fahrts\xc2" "\xad" "ge\xc2" "\xad" "sell\xc2" "\xad" "schaft und"
      " Kraft\xc2" "\xad" "fahr\xc2" "\xad" "zeug\xc2" "\xad" "haft\xc2" "\xad" "pflicht\xc2" "\xad" "ver"
      "\xc2" "\xad" "siche\xc2" "\xad" "rung </p></body></html>";
  seeds.write("layout_book", "found-raised-word-hyphen", std::string_view(kRaisedWordHyphen, sizeof kRaisedWordHyphen - 1));
  // An address of slashes and capitals under stacks of marks (X4, size 24, no hanging): a sleeping
  // pattern point kept in place of the address break at its place took that break with it when
  // dropped, and a line ran past the text area, as found.
  static const char kSleepingPointInAnAddress[] =
      "M<p>e\xcc\x80\xcc\x80\xcc\x80\xcc\x80\xcc\x80\xcc\x80\xcc\x80\xcc\x80\xcc\x80\xcc\x80\xcc\x80\xcc"
      "\x80\xcc\x80\xcc\x80\xcc\x80\xcc\x80\xcc\x80\xcc\x80\xcc\x80:\xcc\x80\xcc\x80\xcc\x80\xcc\x80\xcc"
      "\x80\xcc\x80\xcc\x80\xcc\x80/////////////////////////////////////////////////\xcc\x80\xcc\x80\xcc"
      "\x80\xcc\x80\xcc\x80\xcc\x80IIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIII"
      "IIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIII\xcc\x80\xcc\x80\xcc\x80\xcc\x80\xcc\x80\xcc\x80"
      "</p>";
  seeds.write("layout_book", "found-sleeping-point-in-an-address",
              std::string_view(kSleepingPointInAnAddress, sizeof kSleepingPointInAnAddress - 1));
  // A justified first line "See Wiki*pedia*" whose one space must stretch past what a run's
  // byte holds, the long word after it on the next line (X4, largest type): the words of the
  // run moved back and the italic run stood apart, "Wiki pedia"; then the same with a note
  // reference after "Wikipedia". As found.
  static constexpr char kStretchedSpaceItalicTail[] =
      "\x8d<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" xml"
      "ns:epub=\"http://www.idpf.org/2007/ops\" lang=\"en\" xml:lang=\"en\"><head><title>T</title></hea"
      "d><body><p>See Wiki<i>pedia</i> Internationalisierungsbestrebungen and more words follow here to"
      " fill the paragraph out to a few lines of ordinary prose for the reader.</p></body></html>";
  seeds.write("layout_book", "found-stretched-space-italic-tail",
              std::string_view(kStretchedSpaceItalicTail, sizeof kStretchedSpaceItalicTail - 1));
  static constexpr char kStretchedSpaceNoteReference[] =
      "\x8d<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" xml"
      "ns:epub=\"http://www.idpf.org/2007/ops\" lang=\"en\" xml:lang=\"en\"><head><title>T</title></hea"
      "d><body><p>See Wikipedia<a href=\"#n1\" epub:type=\"noteref\">1</a> Internationalisierungsbestre"
      "bungen and more words follow here to fill the paragraph out to a few lines of ordinary prose for"
      " the reader.</p><aside epub:type=\"footnote\" id=\"n1\"><p>A note.</p></aside></body></html>";
  seeds.write("layout_book", "found-stretched-space-noteref",
              std::string_view(kStretchedSpaceNoteReference, sizeof kStretchedSpaceNoteReference - 1));
  // An italic paragraph of words each followed by a zero-width space and a space (X3, size 14,
  // hanging punctuation off): a line ending in the zero-width space keeps its last letter's
  // italic tail, as found.
  std::string zeroWidthLineEnds =
      "@<!DOCTYPE html><html lang=\"en\"><head><title>T</title></head><body><p><i>";
  for (int i = 0; i < 6; ++i) {
    for (const char* word : {"the", "quick", "brown", "fox", "jumps", "over", "the", "lazy", "dog", "and", "runs", "away",
                             "from", "the", "hunter"}) {
      zeroWidthLineEnds += std::string(word) + "\u200B ";
    }
  }
  zeroWidthLineEnds.pop_back();
  seeds.write("layout_book", "found-zero-width-space-line-end", zeroWidthLineEnds + "</i></p></body></html>");
  // A note reference whose word ends in some sixty slashes, " ]" after it (X3, size 18, wide
  // margins, no hyphenation): the slashes, held with the address as marks that close it, were
  // set as one piece past the line's end. As found.
  static constexpr char kSlashesClosingARaisedAddress[] =
      "4<!DOCTYPE html><html lang=\"en\"><head><title>Shapes</title><style>i7.pnas { padding-left: 7e"
      "dy><p>Text<a epub:type=\"noteref\" href=\"#n1\">see the long note on the history of the town a"
      "nd of its unreasonably ]long-winded founders</a> and more text after it.</p><aside epub:type="
      "\"foft: 13em; } span.i15 { padding-left: 15em; }</style></head><body><p>Text<a epub:tyes</titl"
      "e><style>i7.pnas { padding-left: 7em; } span.i7 { padding-left: 8em' } spa.\x00\x00\x00n.i12 {"
      " padding-left: 12em; } span.i13 { padding-le><title>Shapes</title><style>span.i7 { padding-lef"
      "t: 7em; } span.i8 { padding-left: 8em; } span.i12 { padding-left: 12em; } span.i13 { padding-l"
      "eft: 13em; } span.i15 { padding-left: 15em; }</style></head><body><p>Text<a epub:type=\"notere"
      "f\" href=\"#n1\">see the long note on the history of the town and of its unreasonably ]long-wi"
      "nded founders</a> and more text after it.</p><aside epub:type=\"foft: 13em; } span.i15 { paddi"
      "ng-left: 15em; }</style></head><body><p>Text<a epub:type=\"noterpe=\"noteref\" href=\"#n1\">se"
      "e the long note on the history of the town and of its unreasonably ]long-winded fotyle></head>"
      "<body><p>the&#160;quick&#160;bde epub:type=\"footnote\" id=\"n1\"><p>The note, with words of i"
      "ts own.</p></aside></body></html>m; } span.i8 { padding-left: 8em; } span.i12 { padding-left: "
      "12em; } span.i13 { padding-le><title>Shapes</title><style>span.i7 { padding-left: 7em; } span."
      "i8 { padding-left: 8em; } span.i12 { padding-left: 12em; } span.i13 { padding-left: 13em; } sp"
      "an.i15 { padding-left: 15em; }</style></head><body><p>Text<a epub:type=\"noteref\" href=\"#n2"
      "\">see the long note on the history of the town and of itroots unreasonably ]long-winded found"
      "ers</a> and more text after it.</p><aside epub:tle><style>span.i7 { padding-left: 7em; } span."
      "i8 { padding-left: 8em; } span.i12 { padding-leleft: 7edy><p>Text<a epub:type=\"noteref\" href"
      "=\"#n1\">see the long note on the history of the town and of its unreasonably ]long-winded fou"
      "nders</a> and more text after it.</p><aside epub:type=\"foft: 13em; } span.i15 { padding-left:"
      " 15em; }</style></head><body><p>Text<a epub:tyes</title><style>i7.pnas { padding-left: 7em; } "
      "span.i7 { padding-left: 8em' } span.i12 { padding-left: 12em; } span.i13 { padding-le>e the lo"
      "ng note on the history of the town and of its unreasonably ]long-winded founders</a> and more "
      "text after it.</p><aside epub:type=\"foft: 13em; } span.i15 { padding-left: 15em; }</style></h"
      "ead><body><p>Text<a epub:tyes</title><style>i7.pnas }</style></head><body><p>Text<a epub:type="
      "\"noteref\" href=\"#n1\">see the long note on the history of the town and of its unreasonably "
      "]long-winded founders</a> and more text after it.</p><aside epub:type=\"foft: 13em; } span.i15"
      " { padding-left: 15em; }</style></head><body><p>Text<a epub:type=\"noterpe=%noteref\" href=\"#"
      "n1\">see the long note on the history of the town and of its unreasonably/////////////////////"
      "//////////////////////////////////////////// ]long-winded fotyle></head><body><p>the&#160;quic"
      "k&#160;bde&#160;quick&#160;bde epub:type=\"footnote\" id=\"n1\"><p>The note, with words of its"
      " own.</p></aside></body></html>";
  seeds.write("layout_book", "found-slashes-closing-a-raised-address",
              std::string_view(kSlashesClosingARaisedAddress, sizeof kSlashesClosingARaisedAddress - 1));
  // A word in small capitals, measured in lower case, set past the text area.
  seeds.write("layout_book", "found-small-caps-off-the-page",
              "M<!DOCTYPE html><html lang=\"en\"><head><title>T</title></head><body><p style=\"font-variant:small-caps\">"
              "cellcellcellcellcellcellcellce</p></body></html>");

  seeds.write("renderer_pack", "markdown-x4", pack("loomings.md", bytesOf(kMarkdown), "profile=x4"));
  seeds.write("renderer_pack", "epub-x4", pack("book.epub", book3, "profile=x4\nfooter=hairline\nsize=2"));
  seeds.write("renderer_pack", "epub2-x3", pack("old.epub", book2, "profile=x3\nmargins=wide"));
  seeds.write("renderer_pack", "long-word-x4", pack("long.xhtml", bytesOf(longWord), "profile=x4"));
}

}  // namespace vesk::fuzz
