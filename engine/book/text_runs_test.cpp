/*
 * Checks that shortening leaves no trace in the tree. Each sample is parsed once through HtmlTree
 * and once by Gumbo directly, and describe writes both trees out as strings, so one comparison
 * covers structure, attributes and text. The samples also go through shortening and restoring
 * without a parser in between. A last test pins which runs are replaced at all, since the
 * comparisons would hold just as well if none were.
 */
#include "engine/book/text_runs.h"
#include "engine/book/html_tree.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk::book::html {
namespace {

// Every node of a tree in document order: kind, name, attributes, text.
void describe(const GumboNode* node, std::string& out) {
    // The output is built depth first into one string, so two trees compare equal only if their
    // nodes also come in the same order.
    switch (node->type) {
        case GUMBO_NODE_DOCUMENT:
            for (unsigned i = 0; i < node->v.document.children.length; ++i)
                describe(static_cast<const GumboNode*>(node->v.document.children.data[i]), out);
            return;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
            // The namespace is written out because an SVG title and an HTML title would otherwise
            // look alike.
            out += "<" + tagName(node) + " ns" + std::to_string(node->v.element.tag_namespace);
            const GumboVector& attributes = node->v.element.attributes;
            for (unsigned i = 0; i < attributes.length; ++i) {
                const auto* a = static_cast<const GumboAttribute*>(attributes.data[i]);
                out += std::string(" ") + a->name + "=[" + a->value + "]";
            }
            out += ">";
            for (unsigned i = 0; i < node->v.element.children.length; ++i)
                describe(static_cast<const GumboNode*>(node->v.element.children.data[i]), out);
            out += "</>";
            return;
        }
        // Text, whitespace, CDATA and comments share v.text in Gumbo. The type number keeps them
        // apart, so a whitespace node that turned into a text node would show up.
        default:
            out += "{" + std::to_string(node->type) + ":" + node->v.text.text + "}";
    }
}

std::string plainParse(std::string_view text) {
    // The whole text goes to Gumbo with default options; its tree is the yardstick for the other
    // parse.
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, text.data(), text.size());
    std::string out;
    // The nodes belong to `output`, so the description has to be finished before it is destroyed.
    describe(output->document, out);
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return out;
}

std::string treeParse(std::string_view text) {
    const HtmlTree tree(text);
    std::string out;
    // The parent of the root element is the document node, where plainParse starts too; this
    // brings in comments that stand outside the root.
    describe(tree.root()->parent, out);
    return out;
}

TEST(TextRuns, TreesMatchTheParserOnTheWholeText) {
    using namespace std::string_literals;
    // The samples mix plain runs with places where the tokenizer changes state or the parser
    // rewrites characters. The two with numeric references show why such text is left whole:
    // "&#xF0000;&#xF8000;" parses to the very characters of marker 0, and restoring would put "a
    // first long run of text" in their place. The sample with a NUL needs the s suffix, as a plain
    // literal would end there.
    const std::string cases[] = {
        "<p>Call me Ishmael. Some years ago, never mind how long</p><p>short</p>",
        "<p>Fish &amp; chips &c are served daily</p>",
        "<pre>\nthe first line of code\n</pre><listing>\nlisted lines here</listing>",
        "<table>stray words before the row<tr><td>a cell that is long</td></tr> \n</table>",
        "<p><b>bold and <i>italic words</b> go on here</i> and end</p>",
        "<p>before a comment<!-- a comment --> and after the comment</p><!--> text after it</p>",
        "<p>before odd comment<!-- odd --!> swallowed or not -->text after the comment</p>",
        "<p>one is < two and three > two in plain text</p>",
        "<head><title>A long title here</title><style>p { color: red }</style></head><body><p>body text here</p>",
        "<TITLE>a title in capitals</TITLE ><p>and some text afterwards</p>",
        "<svg><title>an svg title text</title><text>text in the svg</text></svg><p>after the svg text</p>",
        "<p>carriage\r\nreturns inside\rthe text</p>",
        "<p>a bad \xC3 byte in this text</p><p>a control \x01 character here</p><p>C1 \xC2\x85 in the text</p>",
        "\xEF\xBB\xBFsome text before any tag<p>and a paragraph after it</p>",
        "<p>private \xF3\xB0\x80\x80 use character here</p>",
        "<p>a first long run of text</p><p>&#xF0000;&#xF8000; as references</p>",
        "<p>a first long run of text</p><p>&#983040;&#x000f8000 in decimal and hex</p>",
        "<p title='a > b' class=\"x\"y>quoted attribute text</p><p a\"b=c d=e>odd attribute name text</p>",
        "<body><p>in the body</p></body>trailing text after the body</html> and after the html",
        "<html><head>text in the head section<meta charset=utf-8></head>after the head itself",
        "<p>a nul\0 inside the text</p>"s,
        "<script>if (a < b) document.write('</p>')</script><p>text after the script</p>",
        "<p>paragraph text here <div>a div inside the paragraph</div> the rest of the text</p>",
        "<p>non-breaking\xC2\xA0space and \xE2\x80\x94 dash \xF0\x9F\x98\x80 emoji text</p><p>\xEF\xB7\x90 nonchar</p>",
        "<ul><li>first item text<li>second item text</ul><a href=x>link text one<a href=y>link text two</a>",
        "<p>text ending without a tag <",
        "<p>unclosed tag text <span class='never closed",
        // CDATA as books hold it: in a script, in SVG style sheets, in MathML, stray in the body.
        "<p>the contents</p><script type=\"text/javascript\">\n<![CDATA[\nvar a = b < c;\n]]>\n</script>",
        "<svg><defs/><style type=\"text/css\"><![CDATA[.ps00 {stroke:none;fill:#221F1F; }]]></style></svg><p>a</p>",
        "<p>an equation <math><mi><![CDATA[x < y]]></mi><mo>=</mo><mn>2</mn></math> in the text</p>",
        "<svg><title><![CDATA[a title & more]]></title></svg><p>and <![CDATA[stray]]> in the body</p>",
        "<table><tr><td><svg><style><![CDATA[a {}]]></style></svg> a cell with svg</td></tr></table>",
    };
    for (const std::string& html : cases) {
        EXPECT_EQ(treeParse(html), plainParse(html)) << html;
        // The runs point into `html`, which outlives them here.
        const ShortenedText shortened = shortenTextRuns(html);
        // This holds for every sample, shortened or not: without runs the text must come back as
        // it went in.
        EXPECT_EQ(restoreTextRuns(shortened.text, shortened.runs), html) << html;
    }
}

TEST(TextRuns, ShortensPlainRunsAndLeavesTheRest) {
    // The first paragraph has 16 plain bytes between its spaces and is replaced. The second
    // contains a reference, which keeps its whole run as written, not just the "&amp;".
    const ShortenedText plain = shortenTextRuns("<p>  Call me Ishmael.  </p><p>&amp; not this one</p>");
    ASSERT_EQ(plain.runs.size(), 1u);
    EXPECT_EQ(plain.runs[0], "Call me Ishmael.");
    // The words must be gone from the text as well as listed among the runs.
    EXPECT_EQ(plain.text.find("Ishmael"), std::string::npos);
    // The two spaces stay in front of the marker, whose first byte is F3.
    EXPECT_NE(plain.text.find("<p>  \xF3"), std::string::npos);
    EXPECT_NE(plain.text.find("&amp; not this one"), std::string::npos);

    // After foreign content the rest is the parser's alone.
    EXPECT_TRUE(shortenTextRuns("<svg></svg><p>some text after the svg</p>").runs.empty());
}

}  // namespace
}  // namespace vesk::book::html
