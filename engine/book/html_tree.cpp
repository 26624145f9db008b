#include "engine/book/html_tree.h"

#include "engine/book/stop_check.h"
#include "engine/book/tag_names.h"
#include "engine/book/text_runs.h"
#include "engine/book/unicode.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

namespace {

// Where an assertion inside the parser on this thread goes instead of ending the process.
thread_local std::jmp_buf* parserGuard = nullptr;
// What the parser's guard is given when the parse is left for a stop, not an assertion.
constexpr int kStopAsked = 2;

}  // namespace

// The distribution's HTML parser is built with its assertions on, and a few hostile
// documents reach states it asserts against (foreign content inside tables, CDATA in
// integration points, foreign elements named like table or select parts). An assertion
// raised while it parses abandons that parse; every other one ends the process as before.
// The parser is linked in statically, so its calls reach this handler and not the C
// library's; the libraries loaded beside it keep the C library's.
extern "C" [[noreturn]] void __assert_fail(const char* assertion, const char* file, unsigned int line,
                                           const char* function) noexcept {
    if (parserGuard != nullptr) std::longjmp(*parserGuard, 1);
    std::fprintf(stderr, "%s: %s:%u: %s%sAssertion `%s' failed.\n", program_invocation_short_name, file, line,
                 function != nullptr ? function : "", function != nullptr ? ": " : "", assertion);
    std::abort();
}

namespace vesk::book::html {

// Bump allocation in large chunks; nothing is freed until the tree goes.
struct HtmlTree::Arena {
    // Below the C library's mmap threshold, so chunks are recycled rather than mapped afresh.
    static constexpr std::size_t kChunk = 64 << 10;
    std::vector<void*> chunks;
    char* next = nullptr;
    std::size_t left = 0;

    ~Arena() {
        for (void* chunk : chunks) std::free(chunk);
    }

    void* allocate(std::size_t size) {
        size = (size + 15) & ~std::size_t{15};
        if (size > left) {
            // A stop heard while the parser runs abandons the parse, as its assertions do; the
            // parser's allocations come here, so a long document is heard every block of them.
            if (parserGuard != nullptr && stopAsked()) std::longjmp(*parserGuard, kStopAsked);
            const std::size_t chunkSize = size > kChunk / 4 ? size : kChunk;
            void* chunk = std::malloc(chunkSize);
            if (chunk == nullptr) throw std::bad_alloc();
            chunks.push_back(chunk);
            if (chunkSize != kChunk) return chunk;  // a large block of its own
            next = static_cast<char*>(chunk);
            left = kChunk;
        }
        void* out = next;
        next += size;
        left -= size;
        return out;
    }

    static void* allocateFor(void* self, std::size_t size) { return static_cast<Arena*>(self)->allocate(size); }
    static void release(void*, void*) {}
};

namespace {

// The parse, or null when the parser asserted; a stop heard meanwhile is thrown. Everything it
// allocated is in the arena, and it keeps no other state, so leaving it mid-parse loses nothing.
GumboOutput* guardedParse(const GumboOptions& options, const std::string& text) {
    std::jmp_buf guard;
    switch (setjmp(guard)) {
        case 0: break;
        case kStopAsked: parserGuard = nullptr; throw StopAsked{};
        default: parserGuard = nullptr; return nullptr;
    }
    parserGuard = &guard;
    try {
        GumboOutput* output = gumbo_parse_with_options(&options, text.data(), text.size());
        parserGuard = nullptr;
        return output;
    } catch (...) {
        // The arena's bad_alloc: the guard must not outlive this frame.
        parserGuard = nullptr;
        throw;
    }
}

}  // namespace

HtmlTree::HtmlTree(std::string_view text) : arena_(std::make_unique<Arena>()) {
    // The tree points into the text it was parsed from, so the text lives as long as the tree.
    text_ = capNesting(text, kMaxNesting);
    ShortenedText shortened = shortenTextRuns(text_);
    parsed_ = std::move(shortened.text);
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &Arena::allocateFor;
    options.deallocator = &Arena::release;
    options.userdata = arena_.get();
    options.max_errors = 0;  // errors are repaired, never reported; keep none
    output_ = guardedParse(options, parsed_);
    if (output_ == nullptr) {
        failed_ = true;
        text_.clear();
        parsed_.clear();
        arena_ = std::make_unique<Arena>();
        options.userdata = arena_.get();
        output_ = gumbo_parse_with_options(&options, parsed_.data(), 0);
        return;
    }
    if (!shortened.runs.empty()) restoreText(shortened.runs);
}

void HtmlTree::restoreText(const std::vector<std::string_view>& runs) {
    // Explicit stack: nesting depth is the input's to choose.
    std::vector<GumboNode*> stack{output_->document};
    while (!stack.empty()) {
        GumboNode* node = stack.back();
        stack.pop_back();
        if (isText(node)) {
            const std::string_view text = node->v.text.text;
            if (!mayHoldMarker(text)) continue;
            const std::string restored = restoreTextRuns(text, runs);
            auto* copy = static_cast<char*>(arena_->allocate(restored.size() + 1));
            std::memcpy(copy, restored.c_str(), restored.size() + 1);
            node->v.text.text = copy;
            continue;
        }
        if (node->type != GUMBO_NODE_DOCUMENT && !isElement(node)) continue;
        const GumboVector& children =
            node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
        for (unsigned i = 0; i < children.length; ++i) stack.push_back(static_cast<GumboNode*>(children.data[i]));
    }
}

// The output lives in the arena; gumbo_destroy_output is deliberately never called.
HtmlTree::~HtmlTree() = default;

// The end of the tag that starts at `lt`: the first ">" outside quotes, or npos.
std::size_t tagEnd(std::string_view text, std::size_t lt) {
    char quote = 0;
    for (std::size_t i = lt + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return std::string_view::npos;
}

namespace {

bool isTagNameChar(char c) {
    return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == ':' || c == '_' || c == '.';
}

std::size_t findInsensitive(std::string_view text, std::string_view needle, std::size_t from) {
    for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
        bool match = true;
        for (std::size_t j = 0; j < needle.size() && match; ++j) {
            char c = text[i + j];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            match = c == needle[j];
        }
        if (match) return i;
    }
    return std::string_view::npos;
}

}  // namespace

std::string capNesting(std::string_view text, std::size_t maxDepth) {
    std::string out;
    std::vector<std::string> open;  // lower-case names of the elements taken to be open
    std::size_t reopened = 0;       // misnested formatting elements the builder may reopen
    std::size_t pos = 0;
    std::size_t copied = 0;
    while (pos < text.size()) {
        const std::size_t lt = text.find('<', pos);
        if (lt == std::string_view::npos || lt + 1 >= text.size()) break;
        const char next = text[lt + 1];
        if (text.substr(lt, 4) == "<!--") {
            const std::size_t close = text.find("-->", lt + 4);
            if (close == std::string_view::npos) break;
            pos = close + 3;
            continue;
        }
        const bool endTag = next == '/';
        if (!isAsciiLetter(endTag ? (lt + 2 < text.size() ? text[lt + 2] : ' ') : next)) {
            pos = lt + 1;
            continue;
        }
        const std::size_t end = tagEnd(text, lt);
        if (end == std::string_view::npos) break;
        std::size_t nameStart = lt + (endTag ? 2 : 1);
        std::size_t nameEnd = nameStart;
        while (nameEnd < end && isTagNameChar(text[nameEnd])) ++nameEnd;
        std::string name(text.substr(nameStart, nameEnd - nameStart));
        for (char& c : name) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        pos = end + 1;
        if (endTag) {
            for (std::size_t i = open.size(); i-- > 0;) {
                if (open[i] != name) continue;
                if (i + 1 != open.size() &&
                    isOneOf(name, {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike",
                                   "strong", "tt", "u"})) {
                    ++reopened;
                }
                open.resize(i);
                break;
            }
            continue;
        }
        const bool selfClosing = text[end - 1] == '/';
        const bool isVoid = isOneOf(name, {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta",
                                           "param", "source", "track", "wbr", "keygen", "basefont", "bgsound",
                                           "frame", "image"});
        if (!selfClosing && !isVoid) {
            if (open.size() + reopened >= maxDepth) {
                // Too deep: drop the tag and keep going.
                out.append(text.substr(copied, lt - copied));
                copied = pos;
                continue;
            }
            open.push_back(name);
        }
        if (name == "plaintext") break;
        if (!selfClosing && isOneOf(name, {"script", "style", "textarea", "title", "xmp", "iframe", "noembed",
                                           "noframes", "noscript"})) {
            const std::size_t close = findInsensitive(text, "</" + name, pos);
            if (close == std::string_view::npos) break;
            pos = close;
        }
    }
    if (copied == 0) return std::string(text);
    out.append(text.substr(copied));
    return out;
}

bool isElement(const GumboNode* node) {
    return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

bool isText(const GumboNode* node) {
    return node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
           node->type == GUMBO_NODE_CDATA;
}

const char* textOf(const GumboNode* node) { return node->v.text.text; }

std::string tagName(const GumboNode* node) {
    const GumboElement& element = node->v.element;
    if (element.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(element.tag);
    // The written tag, such as "<my-tag a=b>"; elements the parser made up have none.
    const GumboStringPiece piece = element.original_tag;
    if (piece.data == nullptr || piece.length < 2 || piece.data[0] != '<') return {};
    const std::string_view written(piece.data + 1, piece.length - 1);
    std::size_t end = 0;
    while (end < written.size() && isTagNameChar(written[end])) ++end;
    return unicode::asciiLower(written.substr(0, end));
}

std::optional<std::string_view> attribute(const GumboNode* node, const char* name) {
    const GumboAttribute* a = gumbo_get_attribute(&node->v.element.attributes, name);
    if (a == nullptr) return std::nullopt;
    return std::string_view(a->value);
}

std::string allText(const GumboNode* node) {
    std::string out;
    // Explicit stack: nesting depth is the input's to choose.
    std::vector<std::pair<const GumboNode*, unsigned>> stack{{node, 0}};
    while (!stack.empty()) {
        auto& [current, index] = stack.back();
        if (isText(current)) {
            out += textOf(current);
            stack.pop_back();
            continue;
        }
        if (!isElement(current) || index >= current->v.element.children.length) {
            stack.pop_back();
            continue;
        }
        const auto* child = static_cast<const GumboNode*>(current->v.element.children.data[index++]);
        // Ruby readings are not part of the text, as in the document's blocks.
        if (isElement(child) && (child->v.element.tag == GUMBO_TAG_RT || child->v.element.tag == GUMBO_TAG_RP)) continue;
        stack.emplace_back(child, 0);
    }
    return out;
}

}  // namespace vesk::book::html
