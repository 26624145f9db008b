#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::book {

// Something that went wrong with a book without stopping it from being read.
struct Warning {
    std::string code;     // short kebab-case word, such as "broken-links"
    std::string message;  // a full sentence for the person
    friend bool operator==(const Warning&, const Warning&) = default;
};

// What the readers gather while reading one book; moved into the book at the end.
struct Diagnostics {
    std::vector<Warning> warnings;  // in order first raised, no two equal
    // Typographic changes by counter name ("dashes", "ellipses", "non-breaking spaces",
    // "smart quotes"); a name is present only when its count is above 0.
    std::map<std::string, std::uint32_t> normalized;

    // Adds the warning unless an equal one is already listed (a hostile book can raise
    // very many distinct ones, so the test is a lookup, not a scan).
    void warn(std::string_view code, std::string message);
    // Adds n to the counter `name`; saturates rather than wrapping.
    void count(std::string_view name, std::uint32_t n);

    friend bool operator==(const Diagnostics& a, const Diagnostics& b) {
        return a.warnings == b.warnings && a.normalized == b.normalized;
    }

private:
    std::set<std::pair<std::string, std::string>> listed_;
};

}  // namespace vesk::book
