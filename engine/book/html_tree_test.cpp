#include "engine/book/html_tree.h"

#include <gtest/gtest.h>

#include <string>

// The C library's assertion handler; declared by <cassert> only when assertions are on.
extern "C" [[noreturn]] void __assert_fail(const char* assertion, const char* file, unsigned int line,
                                           const char* function) noexcept;

namespace vesk::book::html {
namespace {

// Texts the distribution's parser asserts against; each once ended the process.
const char* const kParserAsserts[] = {
    // CDATA text in an integration point still pending when a table takes characters.
    "<table><svg><title><![CDATA[x]]>'",
    "<table><math><mi><![CDATA[x]]>y",
    "<table><tr><svg><desc><![CDATA[ ]]> ",
    "<table><math><annotation-xml encoding=text/html><![CDATA[x]]>y",
    "<p>Ordinary text first.</p><table><svg><foreignObject><![CDATA[x]]>y</foreignObject></svg></table>",
    // Foreign elements named like table and select parts, taken for the HTML ones.
    "<table><math><td><mtext><select></table>",
    "<table><math><select><mi><select><table>",
    "<table><tr><td><svg><select><title><select><caption>",
    "<table><svg><select><desc><template></template><tr>",
    "<table><math><select><annotation-xml encoding=text/html><select></table>",
};

TEST(HtmlTree, GivesUpOnTextsTheParserAssertsAgainst) {
    for (const char* text : kParserAsserts) {
        const HtmlTree tree(text);
        EXPECT_TRUE(tree.failed()) << text;
        EXPECT_EQ(tagName(tree.root()), "html") << text;
        EXPECT_EQ(allText(tree.root()), "") << text;
    }
    // The next parse on the same thread is whole again.
    const HtmlTree after("<table><tr><td><svg><title>A title</title></svg> and a cell</td></tr></table>");
    EXPECT_FALSE(after.failed());
    EXPECT_EQ(allText(after.root()), "A title and a cell");
}

TEST(HtmlTreeDeathTest, AssertionsOutsideTheParserStillEndTheProcess) {
    EXPECT_DEATH(__assert_fail("ready", "queue.cpp", 42, "drain"),
                 "queue\\.cpp:42: drain: Assertion `ready' failed\\.");
}

}  // namespace
}  // namespace vesk::book::html
