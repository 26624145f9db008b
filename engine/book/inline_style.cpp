/*
 * Goes through a style attribute's declarations in order and gathers the few properties the reader
 * honours, a later alignment, slant, weight or small-caps value replacing an earlier one.
 */
#include "engine/book/inline_style.h"

#include "engine/book/css_values.h"

namespace vesk::book::html {

InlineStyle inlineStyle(std::string_view styleAttribute) {
    InlineStyle style;
    for (const auto& [property, value] : css::declarations(styleAttribute)) {
        if (property == "display" && value == "none") style.hidden = true;
        if (property == "visibility" && value == "hidden") style.hidden = true;
        // Other values, such as "normal", give false rather than unset, so an explicit upright
        // differs from no statement.
        if (property == "font-style") style.italic = value == "italic" || value == "oblique";
        if (property == "font-weight") style.bold = css::isBoldWeight(value);
        if (property == "text-align") {
            if (value == "left") {
                style.align = 1;
            } else if (value == "center") {
                style.align = 2;
            } else if (value == "right") {
                style.align = 3;
            } else {
                // An alignment such as "justify" also clears an earlier "left".
                style.align.reset();
            }
        }
        if (property == "font-variant" || property == "font-variant-caps") {
            style.smallCaps = value == "small-caps" ||
                              (value.size() > 10 && value.find("small-caps") != std::string::npos);
        }
    }
    return style;
}

}  // namespace vesk::book::html
