/*
 * Swaps long plain text runs for eight-byte markers before parsing and puts them back afterwards.
 * shortenTextRuns first turns away text that could yield marker characters of its own. Shortener
 * then walks from tag to tag and gives the text between them to textRun, which records a run and
 * writes its number as a marker. At the first construct it can't follow the walk ends and the rest
 * is copied unchanged. restoreTextRuns turns the numbers back into text. The runs are views into
 * the input, which must stay alive until then.
 */
#include "engine/book/text_runs.h"

#include "engine/book/unicode.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace vesk::book::html {

namespace {

constexpr auto npos = std::string_view::npos;
// UTF-8 writes U+C0000 to U+FFFFF with this lead byte, so both characters of a marker start with
// it; U+F0000 is F3 B0 80 80.
constexpr char kMarkerLead = '\xF3';
constexpr std::size_t kMarkerBytes = 8;
// A marker is two private-use characters of plane 15: U+F0000 + number / 0x4000, then
// U+F8000 + number % 0x4000; neither is a noncharacter the parser would replace.
constexpr char32_t kHighBase = 0xF0000;
constexpr char32_t kLowBase = 0xF8000;
constexpr std::size_t kLowSpan = 0x4000;
// The limit keeps the first character at or below U+F7FFF, clear of the range of the second. Run
// 20000 is 1 * 0x4000 + 0xE20 and becomes U+F0001, U+F8E20.
constexpr std::size_t kMaxRuns = 0x8000 * kLowSpan;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `lowerName` must already be in lower case; only `written` is folded.
bool equalsLower(std::string_view written, std::string_view lowerName) {
    if (written.size() != lowerName.size()) return false;
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (lower(written[i]) != lowerName[i]) return false;
    }
    return true;
}

// Elements after which the tokenizer's state or the text's treatment depends on more than
// the tags seen: foreign content, script data, raw text we don't follow, text dropped.
bool endsShortening(std::string_view name) {
    static constexpr std::array<std::string_view, 13> kNames = {
        "svg",     "math",     "script",   "noscript", "plaintext", "xmp",     "iframe",
        "noembed", "noframes", "textarea", "frameset", "template",  "select"};
    for (std::string_view n : kNames) {
        if (equalsLower(name, n)) return true;
    }
    return false;
}

// Whether the parser reads these characters as exactly themselves.
bool isPlain(std::string_view core) {
    for (std::size_t i = 0; i < core.size();) {
        const auto b = static_cast<unsigned char>(core[i]);
        if (b >= 0x20 && b < 0x7F && b != '&') {
            ++i;
            continue;
        }
        if (b < 0x80) {
            // This turns away NUL, DEL and the other controls, and CR, which the parser would turn
            // into a line feed.
            if (b != '\t' && b != '\n' && b != '\f') return false;
            ++i;
            continue;
        }
        const std::size_t start = i;
        const char32_t c = unicode::next(core, i);
        // A U+FFFD written in the text takes three bytes, so a replacement that used up only one
        // stands for a malformed byte.
        if (c == unicode::kReplacement && i - start == 1) return false;
        // C1 controls and noncharacters; the mask catches the last two code points of every plane,
        // such as U+1FFFE and U+1FFFF.
        if (c <= 0x9F || (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE) return false;
    }
    return true;
}

// The ">" that closes the tag whose name starts at `i`, read as the HTML tokenizer reads
// it (quotes count only around attribute values); npos when the text ends first.
std::size_t tagEnd(std::string_view s, std::size_t i, std::string_view& name) {
    const std::size_t n = s.size();
    const std::size_t nameStart = i;
    while (i < n && !isSpace(s[i]) && s[i] != '/' && s[i] != '>') ++i;
    name = s.substr(nameStart, i - nameStart);
    while (i < n) {
        if (s[i] == '>') return i;
        if (isSpace(s[i]) || s[i] == '/') {
            ++i;
            continue;
        }
        // The step is unconditional, so the loop always moves on, even at a stray "=" or quote.
        ++i;  // an attribute name, which may start with "="
        while (i < n && !isSpace(s[i]) && s[i] != '/' && s[i] != '>' && s[i] != '=') ++i;
        while (i < n && isSpace(s[i])) ++i;
        if (i >= n || s[i] != '=') continue;
        ++i;
        while (i < n && isSpace(s[i])) ++i;
        if (i >= n) return npos;
        // A ">" between quotes belongs to the value, so title='a > b' doesn't end the tag early.
        // An unquoted value runs to a space or ">", and a "/" is part of it.
        if (s[i] == '"' || s[i] == '\'') {
            const std::size_t close = s.find(s[i], i + 1);
            if (close == npos) return npos;
            i = close + 1;
        } else {
            while (i < n && !isSpace(s[i]) && s[i] != '>') ++i;
        }
    }
    return npos;
}

// Where the end tag that closes raw text or RCDATA of element `name` starts.
std::size_t rawTextEnd(std::string_view s, std::size_t from, std::string_view name) {
    for (std::size_t at = s.find("</", from); at != npos; at = s.find("</", at + 2)) {
        const std::size_t after = at + 2 + name.size();
        // Later candidates lie even nearer the end, so none of them could fit the name and the
        // character after it.
        if (after >= s.size()) return npos;
        // The character after the name has to end it: "</titles>" doesn't close a title.
        if (equalsLower(s.substr(at + 2, name.size()), name) && (isSpace(s[after]) || s[after] == '/' || s[after] == '>')) {
            return at;
        }
    }
    return npos;
}

// Writes the four-byte form by hand, so `c` must lie above U+FFFF. U+F8E20 becomes F3 B8 B8 A0.
void putMarkerChar(std::string& out, char32_t c) {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
}

// Undoes putMarkerChar; the caller makes sure that four bytes are there.
char32_t markerChar(std::string_view s, std::size_t at) {
    const auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[at + i])); };
    return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
}

// Between steps out_.text holds everything before copied_, with markers in place of its runs.
// run() moves the result out, so an object serves for one call.
class Shortener {
public:
    explicit Shortener(std::string_view s) : s_(s) {}

    ShortenedText run() {
        const std::size_t n = s_.size();
        std::size_t pos = 0;
        std::string_view name;
        // Each break ends only the walk: what lies past the last marker is still copied below.
        while (pos < n) {
            const std::size_t lt = s_.find('<', pos);
            if (lt == npos) {
                textRun(pos, n);
                break;
            }
            textRun(pos, lt);
            if (lt + 1 >= n) break;
            const char next = s_[lt + 1];
            if (isAsciiLetter(next)) {
                const std::size_t end = tagEnd(s_, lt + 1, name);
                if (end == npos || endsShortening(name)) break;
                // Inside these two a "<" opens no ordinary tag. Their text is jumped over
                // unshortened, and pos lands on the "<" of the end tag, which the next round
                // reads.
                if (equalsLower(name, "style") || equalsLower(name, "title")) {
                    pos = rawTextEnd(s_, end + 1, equalsLower(name, "style") ? "style" : "title");
                    if (pos == npos) break;
                } else {
                    pos = end + 1;
                }
            } else if (next == '/') {
                // "</" without a letter is a comment or text to the parser, not an end tag.
                if (lt + 2 >= n || !isAsciiLetter(s_[lt + 2])) break;
                const std::size_t end = tagEnd(s_, lt + 2, name);
                if (end == npos) break;
                pos = end + 1;
            } else if (next == '!') {
                if (s_.substr(lt, 4) == "<!--") {
                    // Abrupt and "--!>" endings are left to the parser with what follows.
                    const std::string_view body = s_.substr(lt + 4);
                    if (body.starts_with(">") || body.starts_with("->")) break;
                    const std::size_t close = body.find("-->");
                    if (close == npos || body.substr(0, close + 3).find("--!>") != npos) break;
                    pos = lt + 4 + close + 3;
                } else {
                    if (s_.substr(lt, 3) == "<![") break;  // CDATA depends on the namespace
                    // A doctype or a malformed comment ends at the first ">", quoted or not.
                    const std::size_t end = s_.find('>', lt + 2);
                    if (end == npos) break;
                    pos = end + 1;
                }
            } else if (next == '?') {
                // HTML has no processing instructions: "<?xml ... ?>" is a comment up to the first
                // ">".
                const std::size_t end = s_.find('>', lt + 2);
                if (end == npos) break;
                pos = end + 1;
            } else {
                // The "<" stays outside both runs, so the text before and after it is shortened
                // separately.
                pos = lt + 1;  // a "<" that opens nothing is text
            }
        }
        if (out_.runs.empty()) {
            out_.text = std::string(s_);
        } else {
            out_.text.append(s_.substr(copied_));
        }
        return std::move(out_);
    }

private:
    void textRun(std::size_t from, std::size_t to) {
        if (from == 0) return;  // a byte order mark before the first tag is the parser's
        while (from < to && isSpace(s_[from])) ++from;
        while (to > from && isSpace(s_[to - 1])) --to;
        // The spaces around a run stay in the text, because the parser treats them by context. A
        // run has to be longer than its marker to gain anything: "Call me Ishmael." shrinks from
        // 16 bytes to 8.
        if (to - from <= kMarkerBytes || out_.runs.size() >= kMaxRuns) return;
        const std::string_view core = s_.substr(from, to - from);
        if (!isPlain(core)) return;
        // Every marker is shorter than its run, so the input's size is enough for the whole
        // result.
        if (out_.runs.empty()) out_.text.reserve(s_.size());
        // Brings over the tags and spaces between the previous run and this one.
        out_.text.append(s_.substr(copied_, from - copied_));
        const std::size_t number = out_.runs.size();
        putMarkerChar(out_.text, kHighBase + static_cast<char32_t>(number / kLowSpan));
        putMarkerChar(out_.text, kLowBase + static_cast<char32_t>(number % kLowSpan));
        out_.runs.push_back(core);
        copied_ = to;
    }

    std::string_view s_;
    ShortenedText out_;
    std::size_t copied_ = 0;
};

// Whether a numeric character reference could put a plane-15 character, which restoring
// would take for a marker, into the tree.
bool mayReferToMarkerPlane(std::string_view s) {
    for (std::size_t at = s.find("&#"); at != npos; at = s.find("&#", at + 2)) {
        std::size_t i = at + 2;
        const bool hex = i < s.size() && (s[i] == 'x' || s[i] == 'X');
        if (hex) ++i;
        std::uint32_t value = 0;
        for (; i < s.size(); ++i) {
            const char c = s[i];
            std::uint32_t digit;
            if (c >= '0' && c <= '9') {
                digit = static_cast<std::uint32_t>(c - '0');
            } else if (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
                digit = static_cast<std::uint32_t>((c | 0x20) - 'a' + 10);
            } else {
                break;
            }
            // The cap stops overflow on long digit strings: 0x110000 * 16 + 15 still fits 32 bits.
            // It also lies above the range tested below, so a capped value can't match.
            value = std::min<std::uint32_t>(value * (hex ? 16 : 10) + digit, 0x110000);
        }
        // "&#983040;" gives 0xF0000 and matches. The closing semicolon isn't asked for, as the
        // parser does without it too.
        if (value >= 0xF0000 && value <= 0xFFFFF) return true;
    }
    return false;
}

}  // namespace

ShortenedText shortenTextRuns(std::string_view text) {
    // With no runs recorded, restoreTextRuns copies such characters through untouched.
    if (text.find(kMarkerLead) != npos || mayReferToMarkerPlane(text)) return {std::string(text), {}};
    return Shortener(text).run();
}

bool mayHoldMarker(std::string_view text) { return text.find(kMarkerLead) != npos; }

std::string restoreTextRuns(std::string_view text, const std::vector<std::string_view>& runs) {
    std::string out;
    std::size_t pos = 0;
    for (std::size_t at = text.find(kMarkerLead); at != npos; at = text.find(kMarkerLead, pos)) {
        if (at + kMarkerBytes > text.size()) break;
        // Reverses the split made in textRun: U+F0001, U+F8E20 gives 1 * 0x4000 + 0xE20 = 20000.
        const std::size_t number =
            (markerChar(text, at) - kHighBase) * kLowSpan + (markerChar(text, at + 4) - kLowBase);
        // A number without a run can't come from this document's markers; the rest is then copied
        // as it is.
        if (number >= runs.size()) break;
        out.append(text.substr(pos, at - pos));
        out.append(runs[number]);
        pos = at + kMarkerBytes;
    }
    out.append(text.substr(pos));
    return out;
}

}  // namespace vesk::book::html
