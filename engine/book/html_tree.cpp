#include "engine/book/html_tree.h"

#include "engine/book/unicode.h"

#include <cstdlib>
#include <new>

namespace vesk::book::html {

// Bump allocation in large chunks; nothing is freed until the tree goes.
struct HtmlTree::Arena {
    static constexpr std::size_t kChunk = 1 << 20;
    std::vector<void*> chunks;
    char* next = nullptr;
    std::size_t left = 0;

    ~Arena() {
        for (void* chunk : chunks) std::free(chunk);
    }

    void* allocate(std::size_t size) {
        size = (size + 15) & ~std::size_t{15};
        if (size > left) {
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

HtmlTree::HtmlTree(std::string_view text) : arena_(std::make_unique<Arena>()) {
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &Arena::allocateFor;
    options.deallocator = &Arena::release;
    options.userdata = arena_.get();
    options.max_errors = 0;  // errors are repaired, never reported; keep none
    output_ = gumbo_parse_with_options(&options, text.data(), text.size());
}

// The output lives in the arena; gumbo_destroy_output is deliberately never called.
HtmlTree::~HtmlTree() = default;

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
    GumboStringPiece piece = element.original_tag;
    if (piece.data == nullptr || piece.length == 0) return {};
    gumbo_tag_from_original_text(&piece);
    return unicode::asciiLower(std::string_view(piece.data, piece.length));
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
        stack.emplace_back(child, 0);
    }
    return out;
}

}  // namespace vesk::book::html
