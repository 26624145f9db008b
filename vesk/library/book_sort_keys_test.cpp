/*
 * Pins the exact sort texts, odd spacing included, by running small tables of input and expected
 * text through both functions.
 */
#include "vesk/library/book_sort_keys.h"

#include <gtest/gtest.h>

namespace vesk::library {
namespace {

// Both texts are read as UTF-8.
struct Case {
  const char* input;
  const char* expected;
};

// An article needs its space and something after it, so "The" and "Another Day" stay. Only one
// moves: "The A Team" keeps its "A".
TEST(BookSortKeys, SortTitleMovesOneLeadingArticle) {
  for (const Case& c : {Case{"The Long Road", "Long Road, The"}, Case{"A Quiet House", "Quiet House, A"},
                        Case{"An Open Door", "Open Door, An"}, Case{"The", "The"}, Case{"The ", "The "},
                        Case{"the road", "the road"}, Case{"Another Day", "Another Day"}, Case{"A Day", "Day, A"},
                        Case{"The  Gap", " Gap, The"}, Case{"The A Team", "A Team, The"}, Case{"", ""}}) {
    EXPECT_EQ(sortTitle(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;
  }
}

// "Family, Given" gives "Family", since comma and space end the first author. Only the last space
// is dropped, so a double one leaves "Given " with a trailing space.
TEST(BookSortKeys, SortAuthorSwapsTheFirstAuthorsLastName) {
  for (const Case& c : {Case{"Given Family", "Family, Given"}, Case{"Given Middle Family", "Family, Given Middle"},
                        Case{"Given Family, Other Person", "Family, Given"}, Case{"", ""},
                        Case{"Anonymous", "Anonymous"}, Case{"Family,Given", "Family,Given"},
                        Case{"Family, Given", "Family"}, Case{" \tGiven Family\t ", "Family, Given"},
                        Case{"Given  Family", "Family, Given "}}) {
    EXPECT_EQ(sortAuthor(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;
  }
}

}  // namespace
}  // namespace vesk::library
