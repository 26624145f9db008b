#include "engine/book/html_reader.h"

#include "engine/book/tag_names.h"
#include "engine/book/unicode.h"

#include <array>

namespace vesk::book::html {

namespace {

bool isExpandedNameChar(char c) { return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == ':'; }

bool isVoid(std::string_view name) {
    static constexpr std::array<std::string_view, 14> kVoid = {"area", "base", "br",   "col",    "embed",
                                                               "hr",   "img",  "input", "link", "meta",
                                                               "param", "source", "track", "wbr"};
    const std::string lower = unicode::asciiLower(name);
    for (std::string_view v : kVoid) {
        if (lower == v) return true;
    }
    return false;
}

}  // namespace

std::string expandSelfClosing(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t lt = text.find('<', pos);
        if (lt == std::string_view::npos || lt + 1 >= text.size()) break;
        if (!isAsciiLetter(text[lt + 1])) {
            out.append(text.substr(pos, lt + 1 - pos));
            pos = lt + 1;
            continue;
        }
        // The tag ends at the first ">" outside quotes.
        std::size_t end = lt + 1;
        char quote = 0;
        for (; end < text.size(); ++end) {
            const char c = text[end];
            if (quote != 0) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            }
        }
        if (end >= text.size()) break;  // an unclosed tag: copy the rest as it is
        std::size_t nameEnd = lt + 1;
        while (nameEnd < end && isExpandedNameChar(text[nameEnd])) ++nameEnd;
        const std::string_view name = text.substr(lt + 1, nameEnd - lt - 1);
        out.append(text.substr(pos, lt - pos));
        if (text[end - 1] == '/' && !isVoid(name)) {
            out.append(text.substr(lt, end - 1 - lt));
            out += "></";
            out += name;
            out += '>';
        } else {
            out.append(text.substr(lt, end + 1 - lt));
        }
        pos = end + 1;
    }
    out.append(text.substr(pos));
    return out;
}

}  // namespace vesk::book::html
