// XHTML may declare entities in its doctype's internal subset. An HTML5 parser ends the doctype at
// the first ">" inside the subset and sets the rest as text, so the subset is dropped before
// parsing and the plain-text entities it declares are written out where they are referred to.
#include "engine/book/html_reader.h"
#include "engine/book/html_tree.h"

#include <algorithm>
#include <map>
#include <set>

namespace vesk::book::html {

namespace {

// Bounds on what a book can make the expansion do: no entity refers to another, so the output
// grows by at most the values written, and that growth is capped as a whole and against the
// document's own size, so that a few kilobytes can't stand for a megabyte to set.
constexpr std::size_t kMaxEntities = 256;
constexpr std::size_t kMaxValue = 4096;
constexpr std::size_t kMaxGrowth = 1 << 20;
constexpr std::size_t kMaxGrowthPerByte = 8;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
           c == '.' || c == '-' || static_cast<unsigned char>(c) >= 0x80;
}

bool startsWithNoCase(std::string_view text, std::size_t at, std::string_view word) {
    if (text.size() - at < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        char c = text[at + i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != word[i]) return false;
    }
    return true;
}

// The position just past `close`, or npos.
std::size_t skipPast(std::string_view text, std::size_t at, std::string_view close) {
    const std::size_t found = text.find(close, at);
    return found == std::string_view::npos ? found : found + close.size();
}

std::string_view readName(std::string_view text, std::size_t& at) {
    const std::size_t start = at;
    while (at < text.size() && isNameChar(text[at])) ++at;
    return text.substr(start, at - start);
}

void skipSpaces(std::string_view text, std::size_t& at) {
    while (at < text.size() && isSpace(text[at])) ++at;
}

// A value is plain text when it holds no markup and refers to no other entity; character
// references are kept for the parser to decode.
bool isPlainValue(std::string_view value) {
    if (value.size() > kMaxValue || value.find_first_of("<%") != std::string_view::npos) return false;
    for (std::size_t amp = value.find('&'); amp != std::string_view::npos; amp = value.find('&', amp + 1)) {
        if (amp + 1 >= value.size() || value[amp + 1] != '#') return false;
    }
    return true;
}

using EntityValues = std::map<std::string, std::string, std::less<>>;

// `<!ENTITY name "value">` of the general kind with a literal value; parameter and external
// entities are passed over. The first declaration of a name wins, as in XML; names past the
// count go to `overflow`.
void readEntity(std::string_view declaration, EntityValues& entities,
                std::set<std::string, std::less<>>& overflow) {
    std::size_t at = 0;
    skipSpaces(declaration, at);
    if (at < declaration.size() && declaration[at] == '%') return;
    const std::string_view name = readName(declaration, at);
    if (name.empty()) return;
    skipSpaces(declaration, at);
    if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) return;
    const char quote = declaration[at];
    const std::size_t close = declaration.find(quote, at + 1);
    if (close == std::string_view::npos) return;
    const std::string_view value = declaration.substr(at + 1, close - at - 1);
    if (!isPlainValue(value)) return;
    if (entities.size() >= kMaxEntities) {
        if (!entities.contains(name)) overflow.emplace(name);
        return;
    }
    std::string escaped;
    for (const char c : value) {
        if (c == '"') escaped += "&quot;";
        else if (c == '\'') escaped += "&#39;";
        else if (c == '>') escaped += "&gt;";
        else escaped += c;
    }
    entities.try_emplace(std::string(name), std::move(escaped));
}

}  // namespace

std::optional<std::string> expandInternalSubset(std::string_view text, bool* cut) {
    // The prolog: a byte-order mark, white space, processing instructions and comments.
    std::size_t at = 0;
    if (text.starts_with("\xEF\xBB\xBF")) at = 3;
    for (;;) {
        skipSpaces(text, at);
        if (text.substr(at).starts_with("<?")) {
            at = skipPast(text, at, "?>");
        } else if (text.substr(at).starts_with("<!--")) {
            at = skipPast(text, at + 4, "-->");
        } else {
            break;
        }
        if (at == std::string_view::npos) return std::nullopt;
    }
    if (!startsWithNoCase(text, at, "<!DOCTYPE")) return std::nullopt;
    char quote = 0;
    for (at += 9; at < text.size(); ++at) {
        const char c = text[at];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return std::nullopt;  // no internal subset
        } else if (c == '[') {
            break;
        }
    }
    if (at >= text.size()) return std::nullopt;
    const std::size_t subsetStart = at;

    EntityValues entities;
    std::set<std::string, std::less<>> overflow;
    ++at;
    while (at < text.size() && text[at] != ']') {
        if (text.substr(at).starts_with("<!--")) {
            at = skipPast(text, at + 4, "-->");
        } else if (text.substr(at).starts_with("<?")) {
            at = skipPast(text, at, "?>");
        } else if (text.substr(at).starts_with("<!")) {
            const std::size_t end = tagEnd(text, at + 1);
            if (end == std::string_view::npos) return std::nullopt;
            if (startsWithNoCase(text, at, "<!ENTITY") && end > at + 8 && isSpace(text[at + 8])) {
                readEntity(text.substr(at + 8, end - at - 8), entities, overflow);
            }
            at = end + 1;
        } else {
            ++at;  // white space and parameter entity references
        }
        if (at == std::string_view::npos) return std::nullopt;
    }
    const std::size_t subsetEnd = tagEnd(text, at);
    if (subsetEnd == std::string_view::npos) return std::nullopt;

    std::string out;
    out.reserve(text.size());
    out.append(text.substr(0, subsetStart));
    while (!out.empty() && isSpace(out.back())) out.pop_back();
    out += '>';

    const std::size_t maxGrowth = std::min(kMaxGrowth, kMaxGrowthPerByte * text.size());
    std::size_t growth = 0;
    std::size_t copied = subsetEnd + 1;
    for (std::size_t amp = text.find('&', copied); amp != std::string_view::npos && !entities.empty();
         amp = text.find('&', amp + 1)) {
        std::size_t nameEnd = amp + 1;
        const std::string_view name = readName(text, nameEnd);
        if (name.empty() || nameEnd >= text.size() || text[nameEnd] != ';') continue;
        const auto found = entities.find(name);
        const bool overGrowth = found != entities.end() && growth + found->second.size() > maxGrowth;
        const bool overCount = found == entities.end() && overflow.contains(name);
        if (cut != nullptr && (overGrowth || overCount)) *cut = true;
        if (found == entities.end() || overGrowth) continue;
        growth += found->second.size();
        out.append(text.substr(copied, amp - copied));
        out += found->second;
        copied = nameEnd + 1;
        amp = nameEnd;
    }
    out.append(text.substr(copied));
    return out;
}

std::string prepareXhtml(std::string_view text, bool* entitiesCut) {
    const std::optional<std::string> expanded = expandInternalSubset(text, entitiesCut);
    return expandSelfClosing(expanded ? std::string_view(*expanded) : text);
}

}  // namespace vesk::book::html
