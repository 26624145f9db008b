#pragma once

#include <string>
#include <string_view>

namespace vesk::book::text {

// "The Old Man" → "Old Man, The"; likewise "A " and "An ". Anything else unchanged.
std::string sortTitle(std::string_view title);

// "Jane Austen" → "Austen, Jane"; a name with a comma or without a space is only trimmed.
std::string sortAuthor(std::string_view name);

}  // namespace vesk::book::text
