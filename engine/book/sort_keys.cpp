/*
 * Derives sort keys by moving words around a comma: a leading English article goes to the end of a
 * title, the last word of a name to its front.
 */
#include "engine/book/sort_keys.h"

#include "engine/book/unicode.h"

#include <array>

namespace vesk::book::text {

std::string sortTitle(std::string_view title) {
    static constexpr std::array<std::string_view, 3> kArticles = {"The ", "A ", "An "};
    for (std::string_view article : kArticles) {
        // The strict size comparison leaves a title that is nothing but an article, such as "The
        // ", as it stands. The match is case-sensitive.
        if (title.size() > article.size() && title.starts_with(article)) {
            std::string out(title.substr(article.size()));
            out += ", ";
            out += article.substr(0, article.size() - 1);
            return out;
        }
    }
    return std::string(title);
}

std::string sortAuthor(std::string_view name) {
    const std::string_view trimmed = unicode::trim(name);
    if (trimmed.find(',') != std::string_view::npos) return std::string(trimmed);
    const std::size_t space = trimmed.rfind(' ');
    if (space == std::string_view::npos) return std::string(trimmed);
    std::string out(trimmed.substr(space + 1));
    out += ", ";
    out += trimmed.substr(0, space);
    return out;
}

}  // namespace vesk::book::text
