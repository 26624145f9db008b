#pragma once

#include <initializer_list>
#include <string_view>

// Small tests on tag names that the HTML readers share.
namespace vesk::book::html {

constexpr bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

inline bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    for (std::string_view n : names) {
        if (n == name) return true;
    }
    return false;
}

}  // namespace vesk::book::html
