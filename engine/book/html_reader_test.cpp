#include "engine/book/html_reader.h"
#include "engine/book/html_tree.h"
#include "engine/book/stop_check.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vesk::book::html {
namespace {

// A compact picture of blocks: kind, its fields and the plain text, e.g. "H1 Title", "L3. a";
// the marker of an item a block of another kind opens follows the kind, as in "I0(2./1)".
std::string describe(const Block& block) {
    std::string out;
    std::visit(
        [&](const auto& k) {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, kind::Heading>) out = "H" + std::to_string(k.level);
            if constexpr (std::is_same_v<K, kind::Paragraph>) out = "P";
            if constexpr (std::is_same_v<K, kind::VerseLine>)
                out = "V" + std::to_string(k.stanzaStart) + "/" + std::to_string(k.indent);
            if constexpr (std::is_same_v<K, kind::ListItem>) out = "L" + k.marker + "/" + std::to_string(k.depth);
            if constexpr (std::is_same_v<K, kind::SceneBreak>) out = "S";
            if constexpr (std::is_same_v<K, kind::Image>) out = "I" + std::to_string(k.image);
            if constexpr (std::is_same_v<K, kind::Caption>) out = "C";
            if constexpr (std::is_same_v<K, kind::TableRow>) out = "R" + std::to_string(k.header);
            if constexpr (std::is_same_v<K, kind::Preformatted>) out = "Pre";
        },
        block.kind);
    if (block.item) out += "(" + block.item->marker + "/" + std::to_string(block.item->depth) + ")";
    if (block.indent != 0) out += ">" + std::to_string(block.indent);
    const std::string text = plainText(block);
    return text.empty() ? out : out + " " + text;
}

std::vector<std::string> describe(const ParsedDocument& doc) {
    std::vector<std::string> out;
    for (const Block& b : doc.blocks) out.push_back(describe(b));
    return out;
}

ParsedDocument read(std::string_view html, Diagnostics* diagnostics = nullptr, bool xhtml = false,
                    const StyleRules& rules = {}, const Limits& limits = {}) {
    Diagnostics own;
    return readDocument(html, xhtml, diagnostics ? *diagnostics : own, limits, rules);
}

// Text runs as "text|style bits".
std::vector<std::string> runs(const Block& block) {
    std::vector<std::string> out;
    for (const vesk::book::Run& r : block.runs) {
        if (const auto* t = std::get_if<run::Text>(&r)) {
            out.push_back(t->text + "|" + std::to_string(t->style.bits));
        } else if (std::holds_alternative<run::LineBreak>(r)) {
            out.push_back("<br>");
        } else {
            out.push_back("<img " + std::to_string(std::get<run::Image>(r).image) + ">");
        }
    }
    return out;
}

using Lines = std::vector<std::string>;

std::string nbsp(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += "\xC2\xA0";
    return out;
}

TEST(HtmlReader, MakesBlocksFromElements) {
    struct Case {
        const char* html;
        Lines blocks;
    };
    const Case cases[] = {
        {"<p>a</p><p> </p><p>b</p>", {"P a", "P b"}},
        {"<hgroup><h1>Title</h1><p>Sub</p></hgroup>", {"H1 Title", "H2 Sub"}},
        {"<h2>Part<p>x</p></h2>", {"H2 Part", "H3 x"}},
        {"<ol start=3><li>a</li><li>b</li></ol>", {"L3./1 a", "L4./1 b"}},
        {"<ul><li>a<ul><li>b</li></ul></li></ul>", {"L\xE2\x80\xA2/1 a", "L\xE2\x80\xA2/2 b"}},
        {"<ol start=x><li>a</li></ol>", {"L1./1 a"}},
        {"<ul><li>one<p>two</p>three</li></ul>", {"L\xE2\x80\xA2/1 one", "P two", "P three"}},
        {"<ol><li><p>a</p></li><li>b</li></ol>", {"L1./1 a", "L2./1 b"}},
        // The em space between cells is white space like any other once the row is normalised.
        {"<table><tr><th>A</th><th>B</th></tr><tr><th>A</th><td>B</td></tr></table>", {"R1 A B", "R0 A B"}},
        {"<div class=scene-break>* * *</div><div class=scene-break>Later</div>", {"S", "P Later"}},
        {"<p>before</p><hr/><p>after</p>", {"P before", "S", "P after"}},
        {"<div class=poem><p>one<br/><span class=i2>two</span><br/>three</p></div>", {"V1/0 one", "V0/2 two", "V0/0 three"}},
        // A line's own indent stays on its line; the stanza's indent is every line's.
        {"<div class=poem><p><span class=i8>one</span><br/><span>two</span><br/>three</p></div>",
         {"V1/8 one", "V0/0 two", "V0/0 three"}},
        {"<div class=poem><p class=i1><span class=i8>one</span><br/>two<br/><span class=i3>three</span></p></div>",
         {"V1/8 one", "V0/1 two", "V0/3 three"}},
        {"<div class=stanza><p class=line>one</p><p class=line>two</p></div><div class=stanza><p class=line>three</p></div>",
         {"V1/0 one", "V0/0 two", "V1/0 three"}},
        {"<blockquote><blockquote><p>deep</p></blockquote></blockquote>", {"P>2 deep"}},
        {"<nav><p>menu</p></nav><p hidden>x</p><p style='display:none'>y</p><p>z</p>", {"P z"}},
        {"<pre>a\n  b\n</pre>", {"Pre a \xC2\xA0\xC2\xA0" "b"}},
        // Only a line's leading spaces indent it, whatever elements its tokens come in.
        {"<pre><i>a</i> <i>b</i><i> c</i>\n<i>  </i><i>  d</i><i>  e</i></pre>",
         {"Pre a b c \xC2\xA0\xC2\xA0\xC2\xA0\xC2\xA0" "d  e"}},
        // A tab reaches the next eighth column, counted from the indent that stands before it
        // in elements of its own, and in characters inside a line, where each space stays.
        {"<pre>a\n\tb\n  \tc\n\t  d e\tf\n<i> </i><i>\tg</i></pre>",
         {"Pre a " + nbsp(8) + "b " + nbsp(8) + "c " + nbsp(10) + "d e   f " + nbsp(8) + "g"}},
        // Every mix of spaces, no-break spaces and tabs that opens a line is its indent, as word
        // processors write it too.
        {"<pre>&nbsp;&nbsp;\tline_nb2tab()\n&nbsp;\tline_nb1tab()\n&nbsp;&nbsp;  line_nb2sp2()\n"
         " &nbsp;\tline_sp1nb1tab()\n&nbsp; &nbsp; wp4()\n&nbsp;   wp4b()\n\t&nbsp;&nbsp;tab_nb2()</pre>",
         {"Pre " + nbsp(8) + "line_nb2tab() " + nbsp(8) + "line_nb1tab() " + nbsp(4) + "line_nb2sp2() " + nbsp(8) +
          "line_sp1nb1tab() " + nbsp(4) + "wp4() " + nbsp(4) + "wp4b() " + nbsp(10) + "tab_nb2()"}},
        // Inside a line the gaps stay as written, a tab to its next eighth column; after a
        // highlighter's line number the code keeps its indent as spaces.
        {"<pre>return b + c;\t\t/* two tabs */\n//     at Promise (*)\nx\u00E9\u0301\ty\n"
         "<span class=\"lineno\"> 2 </span>    with open(p):\n<b>if</b>  <i>x</i>:   </pre>",
         {"Pre return b + c;           /* two tabs */ //     at Promise (*) x\u00E9\u0301      y " + nbsp(1) +
          "2     with open(p): if  x:"}},
        {"<p><img src=a.png></p><p>see <img src=a.png> here</p>", {"I0", "P see \xEF\xBF\xBC here"}},
        {"<figure><img src=f.png><figcaption>Fig</figcaption></figure>", {"I0", "C Fig"}},
        {"<p><q>hi</q></p>", {"P \xE2\x80\x9Chi\xE2\x80\x9D"}},
        {"<dl><dt>Term</dt><dd>Meaning</dd></dl>", {"P Term", "P>1 Meaning"}},
        {"<p>x<span epub:type=pagebreak>12</span>y</p>", {"P xy"}},
        {"<my-tag>unknown</my-tag><My:Note>elements</My:Note>", {"P unknownelements"}},
        // Ruby readings are left out, as readers without ruby do, rather than doubling the words.
        {"<p><ruby>\xE8\xB5\xB7<rp>(</rp><rt>\xE3\x81\x8A\xE3\x81\x93</rt><rp>)</rp></ruby>\xE3\x82\x8B</p>",
         {"P \xE8\xB5\xB7\xE3\x82\x8B"}},
        // Code keeps its characters; the prose around it is set as ever.
        {"<pre>cc --coverage -o \"a.out\" ...</pre>", {"Pre cc --coverage -o \"a.out\" ..."}},
        {"<p>Use <code>--coverage</code>, <kbd>Ctrl+'</kbd> or <samp>\"done...\"</samp> -- \"so\".</p>",
         {"P Use --coverage, Ctrl+' or \"done...\" \xE2\x80\x94 \xE2\x80\x9Cso\xE2\x80\x9D."}},
    };
    for (const Case& c : cases) EXPECT_EQ(describe(read(c.html)), c.blocks) << c.html;
}

// Every item keeps its marker before its first line of text, whether the text stands in the item
// itself (a tight item) or in the first block it holds (a loose one); the rest of the item
// follows as its own blocks.
TEST(HtmlReader, ListItemsKeepTheirMarkersWhateverBlockOpensThem) {
    struct FirstBlock {
        const char* open;
        const char* close;
        const char* block;  // the item's first block, "#" standing for its marker
    };
    const FirstBlock firsts[] = {
        {"", "", "L#/1 one"},
        {"<p>", "</p>", "L#/1 one"},
        {"<div> <p>", "</p></div>", "L#/1 one"},
        {"<blockquote><p>", "</p></blockquote>", "L#/1>1 one"},
        {"<h3>", "</h3>", "H3(#/1) one"},
        {"<pre>", "</pre>", "Pre(#/1) one"},
        {"<ul><li>", "</li></ul>", "L#\xC2\xA0\xE2\x80\xA2/2 one"},
        {"<ol start=7><li><p>", "</p></li></ol>", "L#\xC2\xA0" "7./2 one"},
    };
    const auto marked = [](std::string block, const std::string& marker) {
        return block.replace(block.find('#'), 1, marker);
    };
    for (const FirstBlock& first : firsts) {
        for (const std::string list : {"ol", "ul"}) {
            const std::string item = std::string("<li>\n") + first.open + "one" + first.close + "<p>more</p></li>\n";
            const std::string html = "<" + list + ">\n" + item + item + "</" + list + ">";
            const bool ordered = list == "ol";
            const Lines expected = {marked(first.block, ordered ? "1." : "\xE2\x80\xA2"), "P more",
                                    marked(first.block, ordered ? "2." : "\xE2\x80\xA2"), "P more"};
            EXPECT_EQ(describe(read(html)), expected) << html;
        }
    }
}

// What opens an item carries its marker, a picture as much as text; a block of another kind
// than a paragraph keeps its own text, which a heading's title and the contents quote.
TEST(HtmlReader, AnItemsMarkerStandsBeforeWhatOpensItNotInIt) {
    struct Case {
        const char* html;
        Lines blocks;
    };
    const Case cases[] = {
        {"<ol><li><img src=a.png></li><li><img src=b.png></li><li><img src=a.png> text after</li>"
         "<li><figure><img src=b.png><figcaption>cap</figcaption></figure></li></ol>",
         {"I0(1./1)", "I1(2./1)", "I0(3./1)", "P text after", "I1(4./1)", "C cap"}},
        {"<ol><li><figure><figcaption>cap</figcaption></figure></li></ol>", {"C(1./1) cap"}},
        {"<ol><li><h2>heading only</h2></li><li><h2>next</h2><p>t</p></li></ol>",
         {"H2(1./1) heading only", "H2(2./1) next", "P t"}},
        {"<ol><li><ul><li><h3>deep</h3></li></ul></li></ol>", {"H3(1.\xC2\xA0\xE2\x80\xA2/2) deep"}},
        {"<ul><li><table><tr><td>a</td><td>b</td></tr></table></li></ul>", {"R0(\xE2\x80\xA2/1) a b"}},
        {"<ol><li><hr><p>after a break</p></li></ol>", {"S", "L1./1 after a break"}},
    };
    for (const Case& c : cases) EXPECT_EQ(describe(read(c.html)), c.blocks) << c.html;
    EXPECT_EQ(read("<ol><li><h2>heading only</h2></li></ol>").firstHeading, "heading only");
}

// Whatever follows an item's first block stands in the item, at its depth, in HTML as in
// XHTML; the text after an inner list ("tail") too; what follows the list stands outside it.
TEST(HtmlReader, EveryBlockOfAnItemStandsInItsList) {
    struct Follower {
        const char* html;  // what follows the item's first paragraph
        Lines blocks;      // each block after it as "list depth: block"
    };
    const Follower followers[] = {
        {"<p>Why it matters</p>", {"1: P Why it matters"}},
        {"<p>why</p><p>and how</p>", {"1: P why", "1: P and how"}},
        {"more words", {"1: P more words"}},
        {"<h3>Aside</h3><p>text</p>", {"1: H3 Aside", "1: P text"}},
        {"<pre>code()</pre>", {"1: Pre code()"}},
        {"<blockquote><p>quoted</p></blockquote>", {"1: P>1 quoted"}},
        {"<table><tr><td>a</td><td>b</td></tr></table>", {"1: R0 a b"}},
        {"<div class=\"poem\"><p>sung</p></div>", {"1: V1/0 sung"}},
        {"<ul><li>inner</li></ul>tail", {"2: L\xE2\x80\xA2/2 inner", "1: P tail"}},
        {"<ol><li><p>inner</p><p>deeper</p></li></ol><p>tail</p>", {"2: L1./2 inner", "2: P deeper", "1: P tail"}},
    };
    for (const Follower& follower : followers) {
        const std::string body = std::string("<ol><li><p>one</p>") + follower.html + "</li></ol><p>after</p>";
        Lines expected = {"1: L1./1 one"};
        expected.insert(expected.end(), follower.blocks.begin(), follower.blocks.end());
        expected.push_back("0: P after");
        for (const bool xhtml : {false, true}) {
            const std::string html =
                xhtml ? "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body>" + body + "</body></html>" : body;
            Lines blocks;
            for (const Block& block : read(html, nullptr, xhtml).blocks) {
                blocks.push_back(std::to_string(block.listDepth) + ": " + describe(block));
            }
            EXPECT_EQ(blocks, expected) << html;
        }
    }
}

TEST(HtmlReader, ListItemsAreNumberedAsTheirListCounts) {
    struct Case {
        const char* html;
        Lines blocks;
    };
    const Case cases[] = {
        {"<ol start=3><li><p>a</p></li><li>b</li></ol>", {"L3./1 a", "L4./1 b"}},
        {"<ol><li>a</li><li value=10><p>b</p></li><li>c</li></ol>", {"L1./1 a", "L10./1 b", "L11./1 c"}},
        {"<ol reversed><li>a</li><li><p>b</p></li><li>c</li></ol>", {"L3./1 a", "L2./1 b", "L1./1 c"}},
        {"<ol reversed start=1><li>a</li><li>b</li></ol>", {"L1./1 a", "L0./1 b"}},
        {"<ol reversed><li>a</li><li value=7>b</li><li>c</li></ol>", {"L3./1 a", "L7./1 b", "L6./1 c"}},
        {"<ol start=-2><li>a</li><li>b</li></ol>", {"L-2./1 a", "L-1./1 b"}},
        {"<ol start=0><li>a</li></ol>", {"L0./1 a"}},
        {"<ol start=+-1><li>a</li><li value=x>b</li></ol>", {"L1./1 a", "L2./1 b"}},
        // Numbers read as a browser reads them: white space first, anything after the digits left.
        {"<ol start=\" 7\"><li>a</li><li value=\"3.5\">b</li><li value=\"\t+9th\">c</li></ol>",
         {"L7./1 a", "L3./1 b", "L9./1 c"}},
        {"<ol start=\"-4e2\"><li>a</li><li value=\" -\">b</li><li value=\".5\">c</li></ol>",
         {"L-4./1 a", "L-3./1 b", "L-2./1 c"}},
        // A number past a signed 32-bit integer is no number: the list counts as without it.
        {"<ol start=2147483647><li>a</li><li>b</li></ol>", {"L2147483647./1 a", "L2147483648./1 b"}},
        {"<ol start=-2147483648><li>a</li></ol>", {"L-2147483648./1 a"}},
        {"<ol start=2147483648><li>a</li><li>b</li></ol>", {"L1./1 a", "L2./1 b"}},
        {"<ol start=-2147483649><li>a</li></ol>", {"L1./1 a"}},
        {"<ol start=99999999999><li>a</li></ol>", {"L1./1 a"}},
        {"<ol reversed start=4294967295><li>a</li><li>b</li></ol>", {"L2./1 a", "L1./1 b"}},
        {"<ol start=5><li>a</li><li value=3000000000>b</li><li>c</li></ol>", {"L5./1 a", "L6./1 b", "L7./1 c"}},
        // A reversed list counts its items wherever they stand, as it numbers them: not those of
        // the lists it holds, nor those left out.
        {"<ol reversed><div><li>a</li></div><div><li>b</li><li>c</li></div></ol>", {"L3./1 a", "L2./1 b", "L1./1 c"}},
        {"<ol reversed><li>a<ul><li>x</li><li>y</li></ul></li><section><li>b</li></section>"
         "<li hidden>no</li><div style=\"display:none\"><li>no</li></div></ol>",
         {"L2./1 a", "L\xE2\x80\xA2/2 x", "L\xE2\x80\xA2/2 y", "L1./1 b"}},
        // An item with nothing in it keeps its number alone; a picture opening one takes it.
        {"<ol><li><p> </p></li><li><img src=a.png><p>b</p></li></ol>", {"L1./1", "I0(2./1)", "P b"}},
        // A list in a list's item: the outer marker leads, the inner list counts on its own.
        {"<ol><li>a</li><li><ol><li>x</li><li>y</li></ol></li><li>b</li></ol>",
         {"L1./1 a", "L2.\xC2\xA0" "1./2 x", "L2./2 y", "L3./1 b"}},
    };
    for (const Case& c : cases) EXPECT_EQ(describe(read(c.html)), c.blocks) << c.html;
}

// An EPUB's XHTML may hold its indents as literal no-break spaces, mixed with tabs and spaces.
TEST(HtmlReader, TakesLiteralNoBreakSpacesInAnXhtmlIndent) {
    const ParsedDocument doc = read(
        "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><pre>\xC2\xA0\xC2\xA0\tnb2tab()\n"
        "\xC2\xA0\tnb1tab()\n\xC2\xA0\xC2\xA0  nb2sp2()\n \xC2\xA0\tsp1nb1tab()</pre></body></html>",
        nullptr, true);
    EXPECT_EQ(describe(doc), Lines{"Pre " + nbsp(8) + "nb2tab() " + nbsp(8) + "nb1tab() " + nbsp(4) + "nb2sp2() " +
                                   nbsp(8) + "sp1nb1tab()"});
}

TEST(HtmlReader, SetsStylesFromElementsClassesAndStyleAttributes) {
    struct Case {
        const char* html;
        Lines runs;
    };
    const Case cases[] = {
        {"<p>a<!-- c -->b</p>", {"ab|0"}},
        {"<p>a<span>b</span>c</p>", {"abc|0"}},
        {"<p>a<em>b</em>c</p>", {"a|0", "b|1", "c|0"}},
        {"<p><em>a<em>b</em>c</em></p>", {"a|1", "b|0", "c|1"}},
        {"<p><cite><em>x</em></cite></p>", {"x|0"}},
        {"<p><i><cite>x</cite></i></p>", {"x|1"}},
        {"<p><span class=bold style=font-weight:normal>x</span></p>", {"x|0"}},
        {"<p><b style=font-weight:400>x</b></p>", {"x|0"}},
        {"<p><span style=font-weight:700>x</span></p>", {"x|2"}},
        {"<p><span style=font-variant:all-small-caps>x</span></p>", {"x|4"}},
        {"<p><span style=font-variant:unicase>x</span></p>", {"x|0"}},
        {"<p><code>x</code><sup>2</sup><sub>3</sub></p>", {"x|32", "2|8", "3|16"}},
        {"<p><span class=sc>x</span></p>", {"x|4"}},
        {"<table><tr><th>A</th><td>B</td></tr></table>", {"A|2", " B|0"}},
    };
    for (const Case& c : cases) {
        const ParsedDocument doc = read(c.html);
        ASSERT_EQ(doc.blocks.size(), 1u) << c.html;
        EXPECT_EQ(runs(doc.blocks[0]), c.runs) << c.html;
    }
}

TEST(HtmlReader, AlignmentComesFromStyleRulesThenClasses) {
    StyleRules rules;
    rules.alignments.push_back({{"x"}, 3});
    rules.alignments.push_back({{"x"}, 1});
    rules.emphasis.push_back({"loud"});
    struct Case {
        const char* html;
        std::uint8_t align;
        std::uint8_t style;
    };
    const Case cases[] = {{"<p style=text-align:justify class=center>x</p>", 2, 0},
                          {"<p class=center style=text-align:left>x</p>", 2, 0},
                          {"<p style=text-align:right>x</p>", 3, 0},
                          {"<p class=x>x</p>", 1, 0},
                          {"<p class='x right'>x</p>", 3, 0},
                          {"<p class=loud>x</p>", 0, Style::Bold}};
    for (const Case& c : cases) {
        const ParsedDocument doc = read(c.html, nullptr, false, rules);
        ASSERT_EQ(doc.blocks.size(), 1u) << c.html;
        EXPECT_EQ(doc.blocks[0].align, c.align) << c.html;
        EXPECT_EQ(std::get<run::Text>(doc.blocks[0].runs[0]).style.bits, c.style) << c.html;
    }
}

TEST(HtmlReader, RecordsLinksNoteReferencesAndNotes) {
    const ParsedDocument doc = read(
        "<p>Text<sup><a href=#fn-a>1</a></sup> and <a epub:type=noteref id=ref1 href=notes.xhtml#fn-b>[2]</a>"
        " and <a href=#x>plain <ruby>text<rp>(</rp><rt>reading</rt><rp>)</rp></ruby></a>.</p>"
        "<aside epub:type=footnote id=fn-a><p id=inner>Note A.</p></aside>"
        "<ol class=footnotes><li id=fn-b>Note B.</li></ol>");
    ASSERT_EQ(doc.links.size(), 3u);
    EXPECT_EQ(doc.links[0], (LinkRef{"#fn-a", "1", true}));
    EXPECT_EQ(doc.links[1], (LinkRef{"notes.xhtml#fn-b", "[2]", true}));
    EXPECT_EQ(doc.links[2], (LinkRef{"#x", "plain text", false}));  // a label without its ruby reading
    EXPECT_EQ(doc.noteRefs, std::vector<std::string>{"ref1"});
    ASSERT_EQ(doc.notes.size(), 2u);
    EXPECT_EQ(doc.notes[0], (NoteRef{{"fn-a", "inner"}, 1, 2, true}));
    EXPECT_EQ(doc.notes[1], (NoteRef{{"fn-b"}, 2, 3, false}));
    EXPECT_EQ(describe(doc.blocks[2]), "P Note B.");
    EXPECT_TRUE(doc.blocks[1].footnote);
    EXPECT_EQ(doc.blocks[1].note, 0u);
    EXPECT_FALSE(doc.blocks[2].footnote);
    EXPECT_EQ(doc.anchors.at("fn-a").block, 1u);
    EXPECT_EQ(doc.anchors.at("fn-a").note, 0u);
    const auto& first = std::get<run::Text>(doc.blocks[0].runs[1]);
    EXPECT_EQ(first.text, "1");
    EXPECT_TRUE(first.style.has(Style::Superscript));
    EXPECT_EQ(first.link, 0u);
}

TEST(HtmlReader, AnchorsKeepTheFirstOccurrenceAndWaitForAStoredBlock) {
    const ParsedDocument doc = read("<div id=x></div><p>one</p><p id=x>two</p><span id=y></span>");
    EXPECT_EQ(doc.anchors.at("x").block, 0u);
    EXPECT_FALSE(doc.anchors.contains("y"));
}

TEST(HtmlReader, ReadsTheHead) {
    const ParsedDocument doc = read(
        "<html lang=' fr '><head><title> A \n Title </title><meta name=Author content='Doe, John'>"
        "<meta name=x></head><body><h2></h2><h1>Real</h1></body></html>");
    EXPECT_EQ(doc.title, "A Title");
    EXPECT_EQ(doc.language, "fr");
    EXPECT_EQ(doc.meta, (std::vector<std::pair<std::string, std::string>>{{"author", "Doe, John"}}));
    EXPECT_EQ(doc.firstHeading, "Real");
    EXPECT_EQ(doc.blocks[0].language, "fr");
}

TEST(HtmlReader, LeavesOutSvgAndMathWithOneWarningEach) {
    Diagnostics d;
    read("<p>a<svg><text>no</text></svg><math><mi>x</mi></math><svg hidden></svg></p>", &d);
    ASSERT_EQ(d.warnings.size(), 2u);
    EXPECT_EQ(d.warnings[0], (Warning{"unsupported", "<svg> is not set yet: left out."}));
    EXPECT_EQ(d.warnings[1], (Warning{"unsupported", "<math> is not set yet: left out."}));
}

TEST(HtmlReader, FlattensNestingPastTheLimitWithOneWarning) {
    std::string html;
    for (int n = 0; n < 2; ++n) {
        for (int i = 0; i < 300; ++i) html += "<div>";
        html += "deep <b>text</b>";
        for (int i = 0; i < 300; ++i) html += "</div>";
    }
    Diagnostics d;
    const ParsedDocument doc = read(html, &d);
    EXPECT_EQ(describe(doc), (Lines{"P deep text", "P deep text"}));
    EXPECT_EQ(d.warnings, (std::vector<Warning>{{"depth",
                                                 "A document nests deeper than vesk follows: its innermost structure "
                                                 "was flattened."}}));
}

TEST(HtmlReader, SurvivesHostileNesting) {
    // Far past any stack: the tree is freed as a whole and every walk is bounded or iterative.
    std::string html;
    for (int i = 0; i < 200'000; ++i) html += "<span><div>";
    html += "x";
    Diagnostics d;
    const ParsedDocument doc = read(html, &d);
    ASSERT_EQ(doc.blocks.size(), 1u);
    EXPECT_EQ(plainText(doc.blocks[0]), "x");

    // Lists and misnested formatting that the tree builder reopens: both bounded, text kept.
    std::string lists;
    for (int i = 0; i < 100'000; ++i) lists += "<ul><li>";
    lists += "end";
    EXPECT_EQ(plainText(read(lists).blocks.back()), "end");
    std::string reopened;
    for (int i = 0; i < 20'000; ++i) reopened += "<b id=" + std::to_string(i) + "><p></b>x";
    EXPECT_FALSE(read(reopened).blocks.empty());
}

TEST(CapNesting, DropsOnlyTheStartTagsPastTheCap) {
    EXPECT_EQ(capNesting("<div><div><div>x</div></div></div>", 2), "<div><div>x</div></div></div>");
    EXPECT_EQ(capNesting("<p>a</p><p>b</p><p>c</p>", 1), "<p>a</p><p>b</p><p>c</p>");
    EXPECT_EQ(capNesting("<br><img src=x><div/><div>y", 1), "<br><img src=x><div/><div>y");
    EXPECT_EQ(capNesting("<script>if (a<b) {}</script><div>x", 1), "<script>if (a<b) {}</script><div>x");
    EXPECT_EQ(capNesting("<!-- <div> --><div>x", 1), "<!-- <div> --><div>x");
}

TEST(HtmlReader, KeepsNoMoreBlocksThanTheLimit) {
    Limits limits;
    limits.maxBlocks = 3;
    const ParsedDocument doc = read("<p>1</p><p>2</p><p>3</p><p>4</p><p id=late>5</p>", nullptr, false, {}, limits);
    EXPECT_EQ(describe(doc), (Lines{"P 1", "P 2", "P 3"}));
    EXPECT_FALSE(doc.anchors.contains("late"));
}

TEST(HtmlReader, XhtmlSelfClosingElementsSwallowNothing) {
    const ParsedDocument doc = read("<?xml version='1.0'?><html><body><p>a<br/>b</p><div/><p>c</p></body></html>",
                                    nullptr, true);
    EXPECT_EQ(describe(doc), (Lines{"P a b", "P c"}));
}

TEST(ExpandSelfClosing, RewritesOnlyNonVoidElements) {
    const std::pair<const char*, const char*> cases[] = {
        {"<div class=a/>", "<div class=a></div>"},
        {"<a id=fn-a />", "<a id=fn-a ></a>"},
        {"<br/><IMG src='x/'/>", "<br/><IMG src='x/'/>"},
        {"<p title='a>b/'/>x", "<p title='a>b/'></p>x"},
        {"a < b <div/", "a < b <div/"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(expandSelfClosing(in), out) << in;
}

TEST(HtmlReader, XhtmlInternalSubsetIsDroppedAndItsEntitiesWrittenOut) {
    const ParsedDocument doc = read(
        "<?xml version='1.0'?>\n<!DOCTYPE html [\n  <!ENTITY publisher \"Example Press\">\n]>\n"
        "<html><head><title>Head</title></head><body><h1>&publisher;</h1><p title='&publisher;'>By &publisher;."
        "</p></body></html>",
        nullptr, true);
    EXPECT_EQ(describe(doc), (Lines{"H1 Example Press", "P By Example Press."}));
    EXPECT_EQ(doc.title, "Head");
}

TEST(ExpandInternalSubset, WritesOutOnlyPlainGeneralEntitiesWithinBounds) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"<!DOCTYPE html><p>&a;</p>", std::nullopt},
        {"<html><!DOCTYPE x [<!ENTITY a 'b'>]>", std::nullopt},
        {"<!-- c --><!doctype html [<!ENTITY a 'x\"y>z'>]><p title=\"&a;\">&a;&amp;&a</p>",
         "<!-- c --><!doctype html><p title=\"x&quot;y&gt;z\">x&quot;y&gt;z&amp;&a</p>"},
        // First declaration wins; external, parameter, nested and markup values stay unexpanded.
        {"<!DOCTYPE html [<!ENTITY a 'one'><!ENTITY a 'two'><!ENTITY e SYSTEM 'file:///etc/passwd'>"
         "<!ENTITY % p 'x'><!ENTITY n '&a;'><!ENTITY m '<b>x</b>'><!ENTITY c '&#169; ]>'>]>&a;&e;&n;&m;&c;",
         "<!DOCTYPE html>one&e;&n;&m;&#169; ]&gt;"},
        {"<!DOCTYPE html [<!ENTITY a 'never closed'", std::nullopt},
    };
    for (const auto& [in, out] : cases) {
        bool cut = false;
        EXPECT_EQ(expandInternalSubset(in, &cut), out) << in;
        EXPECT_FALSE(cut) << in;
    }

    std::string many = "<!DOCTYPE html [";
    for (int i = 0; i < 300; ++i) many += "<!ENTITY e" + std::to_string(i) + " '" + std::string(4000, 'x') + "'>";
    many += "]>&e0;&e255;&e256;";
    for (int i = 0; i < 400; ++i) many += "&e1;";
    bool manyCut = false;
    const std::optional<std::string> expanded = expandInternalSubset(many, &manyCut);
    ASSERT_TRUE(expanded);
    EXPECT_TRUE(manyCut);
    EXPECT_TRUE(expanded->find("&e256;") != std::string::npos);  // past the entity count
    EXPECT_LE(expanded->size(), many.size() + (std::size_t{1} << 20));
    EXPECT_TRUE(expanded->ends_with("&e1;"));  // past the growth cap

    // A small document can't stand for a large one: its growth is bounded by its own size too.
    std::string small = "<!DOCTYPE html [<!ENTITY w '" + std::string(4000, 'x') + "'>]><p>";
    for (int i = 0; i < 250; ++i) small += "&w;";
    small += "</p>";
    bool smallCut = false;
    const std::optional<std::string> bounded = expandInternalSubset(small, &smallCut);
    ASSERT_TRUE(bounded);
    EXPECT_TRUE(smallCut);
    const auto written = static_cast<std::size_t>(std::count(bounded->begin(), bounded->end(), 'x'));
    EXPECT_LE(written, 8 * small.size());
    EXPECT_GT(written + 4000, 8 * small.size());  // as many values as fit
    EXPECT_TRUE(bounded->ends_with("&w;&w;</p>"));
}

// References a bound leaves as they stand are set as text: the book says its entities were cut,
// once, whichever bound it was; a document within them says nothing.
TEST(HtmlReader, XhtmlEntitiesPastTheBoundsAreToldOnce) {
    const auto warningsOf = [](const std::string& text) {
        Diagnostics diagnostics;
        read(text, &diagnostics, true);
        return diagnostics.warnings;
    };
    const std::string value(4000, 'x');
    std::string count = "<!DOCTYPE html [";
    for (int i = 0; i < 257; ++i) count += "<!ENTITY e" + std::to_string(i) + " 'v'>";
    std::string growth = "<!DOCTYPE html [<!ENTITY w '" + value + "'>]><html><body><p>";
    for (int i = 0; i < 250; ++i) growth += "&w;";
    const std::vector<Warning> cut{{"entities", "A document refers to more entity text than vesk writes out: "
                                                "the rest of its entities are set as they stand."}};
    EXPECT_EQ(warningsOf(count + "]><html><body><p>&e0; &e256; &e256;</p></body></html>"), cut);
    EXPECT_EQ(warningsOf(growth + "</p><p>&w;</p></body></html>"), cut);
    EXPECT_EQ(warningsOf(count + "]><html><body><p>&e0; &e255; &undeclared;</p></body></html>"),
              std::vector<Warning>{});
}

TEST(IndentClass, AcceptsTheThreeFormsDeepestAtTwelve) {
    EXPECT_EQ(indentClass({"x", "i2"}), 2);
    EXPECT_EQ(indentClass({"ind3"}), 3);
    EXPECT_EQ(indentClass({"indent12"}), 12);
    EXPECT_EQ(indentClass({"i13"}), 12);  // deeper than a line holds: deepest, not flush
    EXPECT_EQ(indentClass({"i256"}), std::nullopt);
    EXPECT_EQ(indentClass({"indent-1"}), std::nullopt);
    EXPECT_EQ(indentClass({"italic"}), std::nullopt);
}

}  // namespace
}  // namespace vesk::book::html

namespace vesk::book::html {
namespace {

// A long document is heard while the parser runs, not only once its paragraphs are stored: a
// chapter of one paragraph is asked many times, and a stop then abandons the parse.
TEST(HtmlTreeStop, AStopIsHeardWhileTheParserRuns) {
    std::string html = "<html><body><p>";
    for (int i = 0; i < 50'000; ++i) html += "<b>word</b> ";
    html += "</p></body></html>";
    int asks = 0;
    {
        const StopCheck counted([&] {
            ++asks;
            return true;
        });
        const HtmlTree tree(html);
        EXPECT_FALSE(tree.failed());
    }
    EXPECT_GT(asks, 10);

    for (const int stopAt : {1, asks / 2}) {
        SCOPED_TRACE(stopAt);
        int asked = 0;
        const StopCheck stopping([&] { return ++asked < stopAt; });
        EXPECT_THROW(HtmlTree tree(html), StopAsked);
        EXPECT_EQ(asked, stopAt) << "left at the ask that stopped it";
    }
    // Without a check, and after one, the parse is whole.
    EXPECT_FALSE(HtmlTree(html).failed());
}

}  // namespace
}  // namespace vesk::book::html
