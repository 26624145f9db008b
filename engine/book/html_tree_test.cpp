#include "engine/book/html_tree.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <thread>
#include <vector>

// The assertion handler, the tree's own; <cassert> declares it only when assertions are on.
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

TEST(HtmlTree, GivesUpOnEachThreadAlone) {
    // Engine calls run on their callers' threads: each parse is guarded on its own thread.
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (std::size_t t = 0; t < wrong.size(); ++t) {
        threads.emplace_back([&wrong, t] {
            for (int i = 0; i < 200; ++i) {
                const bool hostile = (i + t) % 2 == 0;
                const HtmlTree tree(hostile ? kParserAsserts[i % std::size(kParserAsserts)] : "<p>plain text</p>");
                if (tree.failed() != hostile || allText(tree.root()) != (hostile ? "" : "plain text")) ++wrong[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong, std::vector<int>(wrong.size(), 0));
}

TEST(HtmlTreeDeathTest, AssertionsOutsideTheParserStillEndTheProcess) {
    EXPECT_DEATH(__assert_fail("ready", "queue.cpp", 42, "drain"),
                 "queue\\.cpp:42: drain: Assertion `ready' failed\\.");
}

}  // namespace
}  // namespace vesk::book::html
