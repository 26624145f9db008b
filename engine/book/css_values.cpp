/*
 * Reads small pieces of CSS by plain string scanning. Declarations are split and lower-cased
 * first; the value tests for weight and colour then work on such a value alone, and text they
 * can't read counts as not bold or not coloured rather than as an error.
 */
#include "engine/book/css_values.h"

#include "engine/book/unicode.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace vesk::book::css {

namespace {

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// Takes an optional sign, digits and one point, with at least one digit and nothing after them:
// "-.5" and "5." are numbers, while "50%" and "1e3" are not. The copy gives strtod the terminating
// null that a string_view lacks.
std::optional<double> decimal(std::string_view s) {
    if (s.empty()) return std::nullopt;
    std::size_t i = 0;
    if (s[i] == '+' || s[i] == '-') ++i;
    bool digits = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, digits = true;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, digits = true;
    }
    if (!digits || i != s.size()) return std::nullopt;
    return std::strtod(std::string(s).c_str(), nullptr);
}

// Channels that lie close together look grey: 128, 136, 144 differ by 16 and do not count as a
// colour, while 128, 64, 64 differ by 64 and do.
bool spread(int r, int g, int b) { return std::max({r, g, b}) - std::min({r, g, b}) > 24; }

}  // namespace

std::vector<std::pair<std::string, std::string>> declarations(std::string_view block) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t start = 0;
    while (start <= block.size()) {
        std::size_t end = block.find(';', start);
        if (end == std::string_view::npos) end = block.size();
        const std::string_view piece = block.substr(start, end - start);
        // Only the first colon divides, so later ones stay in the value. A piece without a colon,
        // such as the empty one after a final semicolon, is skipped.
        if (const std::size_t colon = piece.find(':'); colon != std::string_view::npos) {
            std::string property = unicode::asciiLower(unicode::trim(piece.substr(0, colon)));
            std::string value = unicode::asciiLower(unicode::trim(piece.substr(colon + 1)));
            constexpr std::string_view kImportant = "!important";
            // Trimming after each cut lets a repeated mark go too: "red !important !important"
            // ends as "red".
            while (value.ends_with(kImportant)) {
                value.resize(value.size() - kImportant.size());
                value = std::string(unicode::trim(value));
            }
            out.emplace_back(std::move(property), std::move(value));
        }
        start = end + 1;
    }
    return out;
}

std::optional<unsigned long long> unsignedNumber(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    // Nineteen digits reach at most 9,999,999,999,999,999,999, which is below 2^64, so the loop
    // further down can't overflow.
    if (text.empty() || text.size() > 19) {
        // Twenty or more digits overflow; only a number's size matters here, so treat them as huge.
        if (!text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return ~0ULL;
        }
        return std::nullopt;
    }
    unsigned long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
}

bool isBoldWeight(std::string_view value) {
    if (value == "bold" || value == "bolder") return true;
    // A weight with a minus sign or a decimal point is no unsigned number, and so not bold.
    const auto number = unsignedNumber(value);
    return number && *number >= 600;
}

bool isColoured(std::string_view value) {
    if (value.empty()) return false;
    if (value.front() == '#') {
        std::string digits;
        for (char c : value.substr(1)) {
            if (isHexDigit(c)) digits += c;
        }
        if (digits.size() == 3 || digits.size() == 4) {
            // Multiplying by 17 doubles a short digit: f is 15 and gives 255, the same as ff. A
            // fourth digit, the alpha, is ignored.
            return spread(hexValue(digits[0]) * 17, hexValue(digits[1]) * 17, hexValue(digits[2]) * 17);
        }
        if (digits.size() == 6 || digits.size() == 8) {
            const auto pair = [&](int i) { return hexValue(digits[i]) * 16 + hexValue(digits[i + 1]); };
            return spread(pair(0), pair(2), pair(4));
        }
        return false;
    }
    if (value.starts_with("rgb(") || value.starts_with("rgba(")) {
        std::string_view rest = value.substr(value.find('(') + 1);
        while (rest.ends_with(')')) rest.remove_suffix(1);
        std::vector<int> numbers;
        std::size_t start = 0;
        while (start <= rest.size()) {
            std::size_t end = rest.find_first_of(", /", start);
            if (end == std::string_view::npos) end = rest.size();
            // Splitting "200, 30" at both comma and space leaves an empty piece between them,
            // which decimal refuses, so only the numbers are collected.
            if (const auto n = decimal(unicode::trim(rest.substr(start, end - start)))) {
                numbers.push_back(static_cast<int>(std::clamp(*n, 0.0, 255.0)));
            }
            start = end + 1;
        }
        return numbers.size() >= 3 && spread(numbers[0], numbers[1], numbers[2]);
    }
    const bool letters = std::all_of(value.begin(), value.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
    if (!letters) return false;
    // Compared in lower case, the form in which declarations returns values.
    static constexpr std::array<std::string_view, 11> kNeutral = {
        "black", "white", "unset", "revert", "silver", "inherit", "initial", "currentcolor",
        "transparent", "gray", "grey"};
    if (std::find(kNeutral.begin(), kNeutral.end(), value) != kNeutral.end()) return false;
    if (value.size() <= 4) return true;
    // Catches compound names such as "darkgray" and "lightslategrey". Names of up to four letters
    // need no such search, since "gray" and "grey" themselves were ruled out above.
    return value.find("gray") == std::string_view::npos && value.find("grey") == std::string_view::npos;
}

}  // namespace vesk::book::css
