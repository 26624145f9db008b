#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vesk::book::html {

// HTML text with its longer plain text runs replaced by two-character markers. The HTML5
// parser spends most of its time on text, one character token at a time; a marker is a
// run of ordinary non-space characters to it, so the tree comes out the same and the text
// goes back in afterwards. Only runs that parse as nothing but their own characters are
// replaced (no references, no NUL or CR, no characters the parser rewrites), and only
// where the tokenizer's state is known: the rest of a document after anything unusual
// (foreign content, scripts, odd comments) stays as written. A text holding plane-15
// characters, written or referred to, is left whole.
struct ShortenedText {
    std::string text;
    std::vector<std::string_view> runs;  // into the original, by marker number
};

ShortenedText shortenTextRuns(std::string_view text);

// `text` with every marker replaced by its run; `text` when it holds none.
std::string restoreTextRuns(std::string_view text, const std::vector<std::string_view>& runs);

// Whether `text` may hold a marker (markers are the only four-byte sequences starting F3).
bool mayHoldMarker(std::string_view text);

}  // namespace vesk::book::html
