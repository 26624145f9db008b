#pragma once

// The Tibetan stacks the font set draws as whole private-use glyphs: the root letters and
// the standard clusters of the orthography (superscribed ra, la and sa; subscribed ya, ra,
// la and wa; their combinations) with their vowel signs, in a fixed order.

#include <string>
#include <vector>

namespace vesk::tools {

// Candidate stacks as UTF-8 texts, 2 to 5 characters each, without repeats, most common first.
std::vector<std::string> tibetanStackCandidates();

}  // namespace vesk::tools
