/*
 * Converts text between UTF-8, UTF-32 and code page 437, and answers questions about single
 * characters, with ICU's help beyond ASCII. One strict decoder, sequenceLength, decides what is
 * well-formed; isValidUtf8 calls it directly and the other readers go through next, so they agree
 * on what is invalid. Writing non-ASCII text pairs encodedLength, which sizes the buffer, with
 * put, which fills it. No state is kept between calls.
 */
#include "engine/book/unicode.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace vesk::book::unicode {

namespace {

// Length of the well-formed UTF-8 sequence at `pos`, or 0 when it is not one.
std::size_t sequenceLength(std::string_view s, std::size_t pos, char32_t& out) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b0 = byte(pos);
    if (b0 < 0x80) {
        out = b0;
        return 1;
    }
    std::size_t length = 0;
    char32_t c = 0;
    char32_t minimum = 0;
    // C0 and C1 are left out because they could only start overlong forms, and F5 and above
    // because they would exceed U+10FFFF; 80 to BF are continuation bytes and start nothing.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2, c = b0 & 0x1F, minimum = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3, c = b0 & 0x0F, minimum = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4, c = b0 & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    if (pos + length > s.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char b = byte(pos + i);
        if ((b & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 80 94 starts as 2, becomes 0x80, then 0x2014.
        c = (c << 6) | (b & 0x3F);
    }
    // The lead byte alone does not rule these out: E0 80 80 gives 0, below the three-byte minimum,
    // F4 90 80 80 gives 0x110000, and ED A0 80 gives the surrogate U+D800. out is written only
    // after this check passes.
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    out = c;
    return length;
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        // ASCII fast path: most book text is plain.
        if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
            ++pos;
            continue;
        }
        char32_t c;
        const std::size_t n = sequenceLength(bytes, pos, c);
        if (n == 0) return false;
        pos += n;
    }
    return true;
}

// Requires pos < text.size(), as the first byte is read without a check. pos advances by at least
// one, which is what makes the callers' loops end.
char32_t next(std::string_view text, std::size_t& pos) {
    char32_t c;
    const std::size_t n = sequenceLength(text, pos, c);
    if (n == 0) {
        // Only the first byte is skipped, so a good character inside a broken sequence survives:
        // E2 80 41 yields two replacements and then A.
        ++pos;
        return kReplacement;
    }
    pos += n;
    return c;
}

namespace {

// Writes the UTF-8 form of c at `at`; answers the byte after it.
char* put(char* at, char32_t c) {
    if (c < 0x80) {
        *at++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *at++ = static_cast<char>(0xC0 | (c >> 6));
        *at++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *at++ = static_cast<char>(0xE0 | (c >> 12));
        *at++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *at++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *at++ = static_cast<char>(0xF0 | (c >> 18));
        *at++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *at++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *at++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return at;
}

// Keep these limits equal to put's, which writes unchecked: too small a length here would let it
// run past the buffer's end.
std::size_t encodedLength(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

}  // namespace

void append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
        return;
    }
    // The old size is kept as an offset rather than a pointer because resize may move the buffer.
    const std::size_t at = out.size();
    out.resize(at + encodedLength(c));
    put(out.data() + at, c);
}

std::u32string decode(std::string_view text) {
    // At most one code point per byte; written in place with plain ASCII taken directly.
    std::u32string out(text.size(), U'\0');
    char32_t* at = out.data();
    for (std::size_t pos = 0; pos < text.size();) {
        const auto b = static_cast<unsigned char>(text[pos]);
        if (b < 0x80) {
            *at++ = b;
            ++pos;
        } else {
            *at++ = next(text, pos);
        }
    }
    // Multi-byte sequences leave unused slots at the end: C3 A9 reserves two and fills one, so one
    // is cut.
    out.resize(static_cast<std::size_t>(at - out.data()));
    return out;
}

std::string encode(std::u32string_view text) {
    // Written in place: typesetting encodes every word it measures, most of them ASCII.
    std::string out(text.size(), '\0');
    std::size_t ascii = 0;
    while (ascii < text.size() && text[ascii] < 0x80) {
        out[ascii] = static_cast<char>(text[ascii]);
        ++ascii;
    }
    if (ascii == text.size()) return out;
    // The exact length is summed first so that the buffer grows once: for a, é, — it is 1 + 2 + 3
    // = 6. resize keeps the ASCII prefix already written.
    std::size_t length = ascii;
    for (char32_t c : text.substr(ascii)) length += encodedLength(c);
    out.resize(length);
    char* at = out.data() + ascii;
    for (char32_t c : text.substr(ascii)) {
        if (c < 0x80) {
            *at++ = static_cast<char>(c);
        } else {
            at = put(at, c);
        }
    }
    return out;
}

std::string fromLossy(std::string_view bytes) {
    if (isValidUtf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 16);
    for (std::size_t pos = 0; pos < bytes.size();) append(out, next(bytes, pos));
    return out;
}

std::string fromCp437(std::string_view bytes) {
    // Indexed by byte minus 0x80: byte 0x82 takes entry 2, U+00E9.
    static constexpr char16_t kHigh[128] = {
        0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
        0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
        0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
        0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
        0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
        0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
        0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
        0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
        0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
        0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
        0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
        0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char b : bytes) append(out, b < 0x80 ? char32_t(b) : char32_t(kHigh[b - 0x80]));
    return out;
}

std::uint64_t countScalars(std::string_view text) {
    std::uint64_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); ++count) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
        } else {
            // Only the advance of pos matters here; an invalid byte counts as one, as it does in
            // decode.
            next(text, pos);
        }
    }
    return count;
}

bool isWhiteSpace(char32_t c) {
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool takesColumn(char32_t c) {
    if (c < 0x80) return true;
    const std::int8_t category = u_charType(static_cast<UChar32>(c));
    // Spacing combining marks are not listed, so they do take a column.
    return category != U_NON_SPACING_MARK && category != U_ENCLOSING_MARK && category != U_FORMAT_CHAR;
}

bool isAlphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }

bool isNumeric(char32_t c) {
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isUppercase(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE); }

std::string_view trim(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t pos = begin;
        if (!isWhiteSpace(next(text, pos))) break;
        begin = pos;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last code point.
        std::size_t start = end - 1;
        // A UTF-8 sequence has at most four bytes, so the step back is bounded even in a long run
        // of stray continuation bytes.
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 &&
               end - start < 4) {
            --start;
        }
        std::size_t pos = start;
        const char32_t c = next(text, pos);
        // If next stops short of end, the tail is malformed and is kept: in 61 E2 80 it starts at
        // E2 and advances one byte only. In 61 C2 A0 it decodes U+00A0 right up to end, so end
        // drops to 1.
        if (pos != end || !isWhiteSpace(c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

namespace {

// Whether the text is surely composed already without asking ICU to convert it: every code
// point below U+0300 (no combining marks, no singletons) or one that never changes nor
// combines with a neighbour. Invalid UTF-8 is left to the full check.
bool isSurelyComposed(std::string_view text, const icu::Normalizer2& nfc) {
    for (std::size_t pos = 0; pos < text.size();) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const std::size_t start = pos;
        const char32_t c = next(text, pos);
        // A real U+FFFD in the text takes three bytes, so a one-byte advance marks an invalid
        // byte.
        if (c == kReplacement && pos - start == 1) return false;
        if (c >= 0x300 && !nfc.isInert(static_cast<UChar32>(c))) return false;
    }
    return true;
}

}  // namespace

std::string toNfc(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // The failure test comes first so that nfc is not dereferenced when ICU could not supply it.
    // The instance belongs to ICU and must not be deleted.
    if (U_FAILURE(status) || isSurelyComposed(text, *nfc)) return std::string(text);
    const icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // fromUTF8 turns invalid bytes into U+FFFD, so the original text is returned rather than the
    // converted one; that keeps a bad byte in text that is otherwise composed.
    if (nfc->isNormalized(source, status) && U_SUCCESS(status)) return std::string(text);
    // ICU calls do nothing when handed a failed status, so an error from the check above must be
    // cleared first.
    status = U_ZERO_ERROR;
    const icu::UnicodeString composed = nfc->normalize(source, status);
    if (U_FAILURE(status)) return std::string(text);
    std::string out;
    composed.toUTF8String(out);
    return out;
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Bytes of multi-byte UTF-8 sequences are 0x80 or higher, so they are never touched.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace vesk::book::unicode
