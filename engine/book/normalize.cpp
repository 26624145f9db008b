#include "engine/book/normalize.h"

#include "engine/book/unicode.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace vesk::book::text {

namespace {

constexpr char32_t kNoBreakSpace = 0x00A0;
constexpr char32_t kEnDash = 0x2013;
constexpr char32_t kEmDash = 0x2014;
constexpr char32_t kEllipsis = 0x2026;
constexpr char32_t kTwoEmDash = 0x2E3A;
constexpr char32_t kThreeEmDash = 0x2E3B;

// No-break, figure and narrow no-break spaces are kept as written.
bool isCollapsible(char32_t c) {
    return unicode::isWhiteSpace(c) && c != 0x00A0 && c != 0x2007 && c != 0x202F;
}

// The en quad to the hair space and the ideographic space: spaces of a width of their own,
// which CSS never collapses. Here they collapse as any white space does, except where they
// indent a line.
bool isFixedWidthSpace(char32_t c) { return (c >= 0x2000 && c <= 0x200A) || c == 0x3000; }

// A space a line may open with as its indent: one that collapsing keeps, or a fixed-width one.
bool indentsLine(char32_t c) { return (unicode::isWhiteSpace(c) && !isCollapsible(c)) || isFixedWidthSpace(c); }

bool isAsciiDigit(char32_t c) { return c >= '0' && c <= '9'; }
bool isAsciiLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isWordChar(char32_t c) {
    if (c < 0x80) return isAsciiLetter(c) || isAsciiDigit(c);
    return (c > 0xA9 && unicode::isAlphabetic(c)) || (c > 0xB1 && unicode::isNumeric(c));
}

bool isCapital(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z';
    return unicode::isUppercase(c);
}

// No previous character counts as the start of the block.
bool isOpeningContext(const char32_t* prev) {
    if (prev == nullptr) return true;
    const char32_t c = *prev;
    if (unicode::isWhiteSpace(c)) return true;
    switch (c) {
        case '(': case '[': case '{': case '-': case '/':
        case 0x2013: case 0x2014: case 0x2018: case 0x201C:
            return true;
        default:
            return false;
    }
}

// Removes one trailing space from the text run before `index`, going back over runs that
// are or become empty, as long as they are text runs.
void dropTrailingSpace(std::vector<Run>& runs, std::size_t index) {
    while (index > 0) {
        auto* t = std::get_if<run::Text>(&runs[index - 1]);
        if (t == nullptr) return;
        if (!t->text.empty() && t->text.back() == ' ') t->text.pop_back();
        if (!t->text.empty()) return;
        --index;
    }
}

// The white space that opens each line, before it collapses. Where it holds a space that
// indents and text follows on the line, it is the line's indent, as a browser sets it: what
// would collapse before the first such space goes, and each stretch of it after one becomes a
// no-break space, so the indent never breaks. A first line set as prose (`firstLineIndents`
// false) takes the paragraph's own first-line indent instead, and its opening white space
// goes. Without text after it, a line's fixed-width spaces collapse as they do elsewhere.
void settleLineOpenings(std::vector<Run>& runs, bool firstLineIndents) {
    const auto isBreak = [](const Run& r) { return std::holds_alternative<run::LineBreak>(r); };
    bool indents = firstLineIndents;
    for (std::size_t i = 0; i < runs.size();) {
        // The stretch: the white space from run i on, up to byte `stop` of the run `last` that
        // holds text, or up to the line's end. A picture stands after the lines: it ends nothing.
        std::size_t last = i, stop = 0;
        bool textFollows = false, holdsIndent = false;
        for (; last < runs.size() && !isBreak(runs[last]) && !textFollows; ++last) {
            const auto* t = std::get_if<run::Text>(&runs[last]);
            if (t == nullptr) continue;
            for (stop = 0; stop < t->text.size();) {
                std::size_t pos = stop;
                const char32_t c = unicode::next(t->text, pos);
                if (!unicode::isWhiteSpace(c)) break;
                holdsIndent = holdsIndent || indentsLine(c);
                stop = pos;
            }
            textFollows = stop < t->text.size();
        }
        if (textFollows) --last;
        const std::size_t end = textFollows ? last + 1 : last;
        bool seenIndent = false, collapsed = false;
        // A line of white space alone that holds a no-break space is a blank line (a stanza's
        // break): its ordinary spaces go, as they would between two no-break spaces, so that
        // "&#160; &#160;" stands as "&#160;" does.
        bool blankLine = false;
        for (std::size_t r = i; r < end && holdsIndent && !textFollows && !blankLine; ++r) {
            if (const auto* t = std::get_if<run::Text>(&runs[r])) {
                for (std::size_t pos = 0; pos < t->text.size() && !blankLine;) {
                    const char32_t c = unicode::next(t->text, pos);
                    blankLine = indentsLine(c) && !isFixedWidthSpace(c);
                }
            }
        }
        for (std::size_t r = i; r < end && holdsIndent; ++r) {
            auto* t = std::get_if<run::Text>(&runs[r]);
            if (t == nullptr) continue;
            const std::size_t length = textFollows && r == last ? stop : t->text.size();
            std::string out;
            for (std::size_t pos = 0; pos < length;) {
                const std::size_t start = pos;
                const char32_t c = unicode::next(t->text, pos);
                if (!textFollows) {
                    if (blankLine) {
                        if (indentsLine(c) && !isFixedWidthSpace(c)) out.append(t->text, start, pos - start);
                    } else if (isFixedWidthSpace(c)) {
                        out += ' ';
                    } else {
                        out.append(t->text, start, pos - start);
                    }
                } else if (indents && indentsLine(c)) {
                    if (collapsed && seenIndent) out += "\u00A0";
                    out.append(t->text, start, pos - start);
                    seenIndent = true;
                    collapsed = false;
                } else {
                    collapsed = true;
                }
            }
            if (textFollows && r == last && collapsed && seenIndent && indents) out += "\u00A0";
            t->text.replace(0, length, out);
        }
        // The rest of the line, then the next one.
        i = end;
        while (i < runs.size() && !isBreak(runs[i])) ++i;
        if (i < runs.size()) ++i;
        indents = true;
    }
}

void collapseRuns(std::vector<Run>& runs) {
    bool afterSpace = true;
    bool opening = true;  // nothing but the spaces that indent it on the line so far
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (auto* t = std::get_if<run::Text>(&runs[i])) {
            // Collapsing never lengthens the text: written in place into a buffer of its size.
            const std::string& text = t->text;
            std::string out(text.size(), '\0');
            char* at = out.data();
            for (std::size_t pos = 0; pos < text.size();) {
                const auto byte = static_cast<unsigned char>(text[pos]);
                if (byte > ' ' && byte < 0x80) {
                    *at++ = static_cast<char>(byte);
                    afterSpace = false;
                    opening = false;
                    ++pos;
                    continue;
                }
                if (byte < 0x80) {
                    ++pos;
                    if (byte == ' ' || (byte >= 0x09 && byte <= 0x0D)) {
                        if (!afterSpace) *at++ = ' ';
                        afterSpace = true;
                    } else {
                        *at++ = static_cast<char>(byte);
                        afterSpace = false;
                        opening = false;
                    }
                    continue;
                }
                const std::size_t start = pos;
                const char32_t c = unicode::next(text, pos);
                // The fixed-width spaces left at a line's opening are its indent (settleLineOpenings).
                if (opening && isFixedWidthSpace(c)) {
                    at = std::copy(text.data() + start, text.data() + pos, at);
                    afterSpace = false;
                } else if (isCollapsible(c)) {
                    if (!afterSpace) *at++ = ' ';
                    afterSpace = true;
                } else {
                    at = std::copy(text.data() + start, text.data() + pos, at);
                    afterSpace = false;
                    opening = opening && indentsLine(c);
                }
            }
            out.resize(static_cast<std::size_t>(at - out.data()));
            t->text = std::move(out);
        } else if (std::holds_alternative<run::LineBreak>(runs[i])) {
            dropTrailingSpace(runs, i);
            afterSpace = true;
            opening = true;
        } else {
            afterSpace = false;
        }
    }
    dropTrailingSpace(runs, runs.size());
    std::erase_if(runs, [](const Run& r) {
        const auto* t = std::get_if<run::Text>(&r);
        return t != nullptr && t->text.empty();
    });
}

// Removes the spaces that end the text before run `index`, going back over the text runs
// they empty: a line of code ends at its last character.
void dropSpacesBefore(std::vector<Run>& runs, std::size_t index) {
    while (index > 0) {
        auto* t = std::get_if<run::Text>(&runs[index - 1]);
        if (t == nullptr) return;
        while (!t->text.empty() && t->text.back() == ' ') t->text.pop_back();
        if (!t->text.empty()) return;
        --index;
    }
}

// White space in preformatted text: each space stays a space, a tab becomes the spaces to the
// next tab stop, counted in characters from the line's start (its indent's no-break spaces
// among them), and any other white space is one space. Nothing is merged.
void spaceCodeRuns(std::vector<Run>& runs) {
    std::size_t column = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (auto* t = std::get_if<run::Text>(&runs[i])) {
            const std::string& text = t->text;
            std::string out;
            out.reserve(text.size());
            for (std::size_t pos = 0; pos < text.size();) {
                const auto byte = static_cast<unsigned char>(text[pos]);
                if (byte == '\t') {
                    const std::size_t spaces = kTabStop - column % kTabStop;
                    out.append(spaces, ' ');
                    column += spaces;
                    ++pos;
                } else if (byte < 0x80) {
                    out += byte >= 0x0A && byte <= 0x0D ? ' ' : static_cast<char>(byte);
                    ++column;
                    ++pos;
                } else {
                    const std::size_t start = pos;
                    const char32_t c = unicode::next(text, pos);
                    if (isCollapsible(c)) {
                        out += ' ';
                    } else {
                        out.append(text, start, pos - start);
                    }
                    if (unicode::takesColumn(c)) ++column;
                }
            }
            t->text = std::move(out);
        } else if (std::holds_alternative<run::LineBreak>(runs[i])) {
            dropSpacesBefore(runs, i);
            column = 0;
        } else {
            ++column;
        }
    }
    dropSpacesBefore(runs, runs.size());
    std::erase_if(runs, [](const Run& r) {
        const auto* t = std::get_if<run::Text>(&r);
        return t != nullptr && t->text.empty();
    });
}

void trimLineBreaks(std::vector<Run>& runs, bool leading) {
    const auto isBreak = [](const Run& r) { return std::holds_alternative<run::LineBreak>(r); };
    if (leading) runs.erase(runs.begin(), std::find_if_not(runs.begin(), runs.end(), isBreak));
    while (!runs.empty() && isBreak(runs.back())) runs.pop_back();
}

// NFC, then dashes and ellipses, inside one run; appended to `out`, answering the length added.
// The two- and three-em dashes become two and three em dashes: the reader's fonts have the
// em dash, and long dashes are common in older books.
std::size_t typeset(std::string_view text, std::u32string& out, std::uint32_t& dashes, std::uint32_t& ellipses) {
    const std::u32string in = unicode::decode(unicode::toNfc(text));
    const std::size_t before = out.size();
    out.reserve(before + in.size() + 2);
    const std::size_t n = in.size();
    for (std::size_t i = 0; i < n;) {
        const char32_t c = in[i];
        if (c == '-' && i + 1 < n && in[i + 1] == '-') {
            if (i + 2 < n && in[i + 2] == '-') {
                out += kEmDash;
                i += 3;
            } else {
                const bool digits = i > 0 && isAsciiDigit(in[i - 1]) && i + 2 < n && isAsciiDigit(in[i + 2]);
                out += digits ? kEnDash : kEmDash;
                i += 2;
            }
            ++dashes;
        } else if (c == kTwoEmDash || c == kThreeEmDash) {
            out.append(c == kTwoEmDash ? 2 : 3, kEmDash);
            ++i;
            ++dashes;
        } else if (c == '.' && i + 2 < n && in[i + 1] == '.' && in[i + 2] == '.') {
            out += kEllipsis;
            i += 3;
            while (i < n && in[i] == '.') out += in[i++];
            ++ellipses;
        } else if (c == '.' && i + 4 < n && in[i + 1] == ' ' && in[i + 2] == '.' && in[i + 3] == ' ' &&
                   in[i + 4] == '.') {
            out += kEllipsis;
            i += 5;
            ++ellipses;
        } else {
            out += c;
            ++i;
        }
    }
    return out.size() - before;
}

// NFC alone, for code: its hyphens, full stops and quotes are what the reader types.
std::size_t composeOnly(std::string_view text, std::u32string& out) {
    const std::u32string in = unicode::decode(unicode::toNfc(text));
    out += in;
    return in.size();
}

bool isElision(std::u32string_view lowered) {
    static constexpr std::array<std::u32string_view, 14> kWords = {
        U"n", U"em", U"tis", U"til", U"twas", U"bout", U"cept", U"twere", U"twill", U"cause",
        U"round", U"neath", U"twixt", U"twould"};
    return std::find(kWords.begin(), kWords.end(), lowered) != kWords.end();
}

// `fixed` marks the characters of code, which are context but never changed.
std::uint32_t curlQuotes(std::u32string& s, const std::vector<bool>& fixed) {
    std::uint32_t count = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (fixed[i]) continue;
        const char32_t* prev = i > 0 ? &s[i - 1] : nullptr;
        const bool hasNext = i + 1 < s.size();
        if (s[i] == '"') {
            const bool opens = isOpeningContext(prev) && hasNext && !unicode::isWhiteSpace(s[i + 1]);
            s[i] = opens ? 0x201C : 0x201D;
            ++count;
        } else if (s[i] == '\'') {
            char32_t result;
            if ((prev != nullptr && isWordChar(*prev)) || !isOpeningContext(prev)) {
                result = 0x2019;
            } else {
                std::u32string word;
                std::size_t bytes = 0;
                for (std::size_t j = i + 1; j < s.size() && isWordChar(s[j]); ++j) {
                    const char32_t w = s[j];
                    word += (w >= 'A' && w <= 'Z') ? w - 'A' + 'a' : w;
                    bytes += w < 0x80 ? 1 : w < 0x800 ? 2 : w < 0x10000 ? 3 : 4;
                }
                const bool year = word.size() >= 2 && isAsciiDigit(word[0]) && isAsciiDigit(word[1]) && bytes < 4;
                if (isElision(word) || year || !hasNext || unicode::isWhiteSpace(s[i + 1])) {
                    result = 0x2019;
                } else {
                    result = 0x2018;
                }
            }
            s[i] = result;
            ++count;
        }
    }
    return count;
}

bool isTitle(std::u32string_view word) {
    if (word.size() < 3 || word.size() > 7 || word.back() != '.') return false;
    static constexpr std::array<std::u32string_view, 8> kTitles = {U"Mr.", U"Ms.", U"Dr.", U"St.",
                                                                   U"Mt.", U"No.", U"Mrs.", U"Messrs."};
    return std::find(kTitles.begin(), kTitles.end(), word) != kTitles.end();
}

bool isUnit(std::u32string_view word) {
    static constexpr std::array<std::u32string_view, 22> kUnits = {
        U"g",  U"h",  U"m",  U"s",  U"%",  U"km", U"cm", U"mm",  U"kg",     U"mg",     U"lb",
        U"oz", U"mi", U"ft", U"in", U"yd", U"°",  U"ms", U"lbs", U"°C", U"°F", U"min"};
    return std::find(kUnits.begin(), kUnits.end(), word) != kUnits.end();
}

bool endsUnitWord(char32_t c) {
    return unicode::isWhiteSpace(c) || c == '!' || c == ')' || c == ',' || c == '.' || c == ':' ||
           c == ';' || c == '?';
}

std::uint32_t bindSpaces(std::u32string& s, const std::vector<bool>& fixed) {
    std::uint32_t count = 0;
    for (std::size_t p = 0; p + 1 < s.size(); ++p) {
        if (s[p] != ' ' || fixed[p]) continue;
        const char32_t next = s[p + 1];
        bool bind = false;
        if (p > 0 && s[p - 1] == '.') {
            // Titles are short: a longer word needs no scan to its start.
            std::size_t wordStart = p;
            while (wordStart > 0 && p - wordStart < 8 && !unicode::isWhiteSpace(s[wordStart - 1])) --wordStart;
            const std::u32string_view before(s.data() + wordStart, p - wordStart);
            bind = isTitle(before) && (isCapital(next) || isAsciiDigit(next));
        }
        if (!bind && p > 0 && isAsciiDigit(s[p - 1])) {
            std::size_t end = p + 1;
            while (end < s.size() && !endsUnitWord(s[end])) ++end;
            bind = isUnit(std::u32string_view(s.data() + p + 1, end - p - 1));
        }
        if (!bind && p >= 2 && s[p - 1] == '.' && isCapital(s[p - 2]) && isCapital(next)) {
            bind = p == 2 || !isWordChar(s[p - 3]);
        }
        if (bind) {
            s[p] = kNoBreakSpace;
            ++count;
        }
    }
    return count;
}

}  // namespace

void normalizeBlock(std::vector<Run>& runs, Diagnostics& diagnostics, bool preformatted, bool verse) {
    if (preformatted) {
        spaceCodeRuns(runs);
    } else {
        const bool setAsLines =
            verse || std::any_of(runs.begin(), runs.end(), [](const Run& r) { return std::holds_alternative<run::LineBreak>(r); });
        settleLineOpenings(runs, setAsLines);
        collapseRuns(runs);
    }
    // Code keeps the blank lines it opens with, as written: a list's marker stands on the first.
    trimLineBreaks(runs, !preformatted);

    std::uint32_t dashes = 0;
    std::uint32_t ellipses = 0;
    std::vector<std::size_t> lengths;  // of each text run in the sequence, in order
    std::u32string sequence;
    std::vector<bool> fixed;  // per character of the sequence: code, kept as written
    for (const Run& r : runs) {
        if (const auto* t = std::get_if<run::Text>(&r)) {
            const bool code = preformatted || t->style.has(Style::Monospaced);
            lengths.push_back(code ? composeOnly(t->text, sequence) : typeset(t->text, sequence, dashes, ellipses));
            fixed.resize(sequence.size(), code);
        } else {
            sequence += std::holds_alternative<run::LineBreak>(r) ? char32_t('\n') : char32_t(0xFFFC);
            fixed.push_back(false);
        }
    }
    diagnostics.count("dashes", dashes);
    diagnostics.count("ellipses", ellipses);
    diagnostics.count("smart quotes", curlQuotes(sequence, fixed));
    diagnostics.count("non-breaking spaces", bindSpaces(sequence, fixed));

    // Quotes and spaces replace one character by one, so each run takes back its own length.
    std::size_t pos = 0;
    std::size_t textIndex = 0;
    for (Run& r : runs) {
        if (auto* t = std::get_if<run::Text>(&r)) {
            const std::size_t length = lengths[textIndex++];
            t->text = unicode::encode(std::u32string_view(sequence).substr(pos, length));
            pos += length;
        } else {
            ++pos;
        }
    }
    std::erase_if(runs, [](const Run& r) {
        const auto* t = std::get_if<run::Text>(&r);
        return t != nullptr && t->text.empty();
    });
}

std::string collapseWhitespace(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool pendingSpace = false;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        const char32_t c = unicode::next(text, pos);
        if (isCollapsible(c)) {
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace) out += ' ';
        pendingSpace = false;
        if (c == unicode::kReplacement && pos - start == 1) {
            unicode::append(out, c);
        } else {
            out.append(text, start, pos - start);
        }
    }
    return out;
}

}  // namespace vesk::book::text
