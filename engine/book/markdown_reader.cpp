#include "engine/book/markdown_reader.h"

#include "engine/book/html_reader.h"
#include "engine/book/stop_check.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace vesk::book::text {

namespace {

constexpr int kOptions = CMARK_OPT_SMART | CMARK_OPT_FOOTNOTES | CMARK_OPT_UNSAFE;

// Text is fed to the parser in pieces of this size, a stop heard between them.
constexpr std::size_t kFeedPiece = 256 << 10;

struct ParserDeleter {
    void operator()(cmark_parser* parser) const { cmark_parser_free(parser); }
};
struct NodeDeleter {
    void operator()(cmark_node* node) const { cmark_node_free(node); }
};

// The memory of one parse. Every block the parser and its tree take is kept in a list, so that a
// parse left for a stop, part-way through the parser's own calls, frees them all. While `guarded`
// runs, a stop is heard every so many allocations: the parser's one call that parses the inlines
// of a whole large book, and the one that writes it out, take seconds.
class ParserMemory {
public:
    ParserMemory() : outer_(tCurrent) { tCurrent = this; }
    ~ParserMemory() {
        tCurrent = outer_;
        while (blocks_.next != &blocks_) {
            Block* block = blocks_.next;
            unlink(block);
            std::free(block);
        }
    }
    ParserMemory(const ParserMemory&) = delete;
    ParserMemory& operator=(const ParserMemory&) = delete;

    cmark_mem* mem() { return &mem_; }

    // Runs `step`, made of the parser's calls only; false when a stop was heard inside it.
    bool guarded(void (*step)(void*), void* context) {
        std::jmp_buf guard;
        if (setjmp(guard) != 0) {
            guard_ = nullptr;
            return false;
        }
        guard_ = &guard;
        step(context);
        guard_ = nullptr;
        return true;
    }

private:
    struct alignas(std::max_align_t) Block {
        Block* previous;
        Block* next;
    };

    void link(Block* block) {
        block->previous = &blocks_;
        block->next = blocks_.next;
        blocks_.next->previous = block;
        blocks_.next = block;
    }
    static void unlink(Block* block) {
        block->previous->next = block->next;
        block->next->previous = block->previous;
    }
    // Leaves the guarded step when a stop is asked: only the parser's C frames lie between.
    void listen(std::size_t bytes) {
        if (guard_ == nullptr) return;
        if (++asked_ % 64 != 0 && bytes < (64 << 10)) return;
        if (stopAsked()) std::longjmp(*guard_, 1);
    }

    static void* allocate(std::size_t count, std::size_t size) {
        ParserMemory& self = *tCurrent;
        if (size != 0 && count > (SIZE_MAX - sizeof(Block)) / size) std::abort();
        self.listen(count * size);
        auto* block = static_cast<Block*>(std::calloc(1, sizeof(Block) + count * size));
        if (block == nullptr) std::abort();  // as the parser's own allocator does
        self.link(block);
        return block + 1;
    }
    static void* reallocate(void* pointer, std::size_t size) {
        if (pointer == nullptr) return allocate(1, size);
        ParserMemory& self = *tCurrent;
        if (size > SIZE_MAX - sizeof(Block)) std::abort();
        self.listen(size);
        Block* block = static_cast<Block*>(pointer) - 1;
        unlink(block);
        auto* moved = static_cast<Block*>(std::realloc(block, sizeof(Block) + size));
        if (moved == nullptr) std::abort();
        self.link(moved);
        return moved + 1;
    }
    static void release(void* pointer) {
        if (pointer == nullptr) return;
        Block* block = static_cast<Block*>(pointer) - 1;
        unlink(block);
        std::free(block);
    }

    // The parser's allocator takes no context: the parse in hand on this thread is found here.
    static thread_local ParserMemory* tCurrent;

    ParserMemory* outer_;
    cmark_mem mem_{&allocate, &reallocate, &release};
    Block blocks_{&blocks_, &blocks_};
    std::jmp_buf* guard_ = nullptr;
    std::size_t asked_ = 0;
};

thread_local ParserMemory* ParserMemory::tCurrent = nullptr;

std::string renderedHtml(cmark_node* node, cmark_llist* extensions, cmark_mem* mem) {
    char* html = cmark_render_html_with_mem(node, kOptions, extensions, mem);
    std::string out(html != nullptr ? html : "");
    mem->free(html);
    return out;
}

// The footnote's name as the library writes it into its own markup after `marker`
// (already escaped for an href), e.g. href="#fn-note" gives "note".
std::string nameAfter(const std::string& html, std::string_view marker) {
    const std::size_t start = html.find(marker);
    if (start == std::string::npos) return {};
    const std::size_t from = start + marker.size();
    const std::size_t end = html.find('"', from);
    return end == std::string::npos ? std::string() : html.substr(from, end - from);
}

cmark_node* htmlNode(cmark_node_type type, const std::string& literal, cmark_mem* mem) {
    cmark_node* node = cmark_node_new_with_mem(type, mem);
    cmark_node_set_literal(node, literal.c_str());
    return node;
}

// Rewrites footnotes into the shapes the HTML reader takes as note references and notes:
// <sup class="footnote-reference"><a href="#name">n</a></sup> and
// <div class="footnote-definition" id="name"><sup class="footnote-definition-label">n</sup>…</div>.
void reshapeFootnotes(cmark_node* document, cmark_llist* extensions, cmark_mem* mem) {
    std::vector<cmark_node*> references;
    std::vector<cmark_node*> definitions;
    cmark_iter* iter = cmark_iter_new(document);
    for (cmark_event_type event; (event = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
        if (event != CMARK_EVENT_ENTER) continue;
        cmark_node* node = cmark_iter_get_node(iter);
        if (cmark_node_get_type(node) == CMARK_NODE_FOOTNOTE_REFERENCE) references.push_back(node);
        if (cmark_node_get_type(node) == CMARK_NODE_FOOTNOTE_DEFINITION) definitions.push_back(node);
    }
    cmark_iter_free(iter);

    for (cmark_node* reference : references) {
        const char* number = cmark_node_get_literal(reference);
        const std::string name = nameAfter(renderedHtml(reference, extensions, mem), "href=\"#fn-");
        cmark_node* replacement = htmlNode(CMARK_NODE_HTML_INLINE,
                                           "<sup class=\"footnote-reference\"><a href=\"#" + name + "\">" +
                                               (number ? number : "") + "</a></sup>",
                                           mem);
        cmark_node_replace(reference, replacement);
        cmark_node_free(reference);
    }
    // The library numbers the definitions it keeps in order of first reference.
    for (std::size_t i = 0; i < definitions.size(); ++i) {
        cmark_node* definition = definitions[i];
        const std::string name = nameAfter(renderedHtml(definition, extensions, mem), "id=\"fn-");
        cmark_node_insert_before(definition, htmlNode(CMARK_NODE_HTML_BLOCK,
                                                      "<div class=\"footnote-definition\" id=\"" + name +
                                                          "\"><sup class=\"footnote-definition-label\">" +
                                                          std::to_string(i + 1) + "</sup>\n",
                                                      mem));
        while (cmark_node* child = cmark_node_first_child(definition)) {
            cmark_node_unlink(child);
            cmark_node_insert_before(definition, child);
        }
        cmark_node_insert_before(definition, htmlNode(CMARK_NODE_HTML_BLOCK, "</div>\n", mem));
        cmark_node_unlink(definition);
        cmark_node_free(definition);
    }
}

// Sets each paragraph its hard breaks cut into lines in a block of verse, as the HTML reader
// knows one: its lines stand as written, with no first-line indent of prose, and a line too long
// wraps into a part that stands further in, told from a line of its own at a page's top too.
// A paragraph opening a list item stays as it is: its marker hangs before its lines, which
// stand at the item's text, where verse would set the marker in its first line.
void markLinesAsVerse(cmark_node* document, cmark_mem* mem) {
    std::vector<cmark_node*> paragraphs;
    cmark_iter* iter = cmark_iter_new(document);
    for (cmark_event_type event; (event = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
        cmark_node* node = cmark_iter_get_node(iter);
        if (event != CMARK_EVENT_ENTER || cmark_node_get_type(node) != CMARK_NODE_LINEBREAK) continue;
        cmark_node* paragraph = cmark_node_parent(node);
        while (paragraph != nullptr && cmark_node_get_type(paragraph) != CMARK_NODE_PARAGRAPH) {
            paragraph = cmark_node_parent(paragraph);
        }
        if (paragraph == nullptr || (!paragraphs.empty() && paragraphs.back() == paragraph)) continue;
        cmark_node* holder = cmark_node_parent(paragraph);
        if (holder != nullptr && cmark_node_get_type(holder) == CMARK_NODE_ITEM &&
            cmark_node_previous(paragraph) == nullptr) {
            continue;
        }
        paragraphs.push_back(paragraph);
    }
    cmark_iter_free(iter);
    for (cmark_node* paragraph : paragraphs) {
        cmark_node_insert_before(paragraph, htmlNode(CMARK_NODE_HTML_BLOCK, "<div class=\"verse\">\n", mem));
        cmark_node_insert_after(paragraph, htmlNode(CMARK_NODE_HTML_BLOCK, "</div>\n", mem));
    }
}

}  // namespace

std::string renderMarkdown(std::string_view text) {
    static std::once_flag registered;
    std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });
    // Declared first, so that it goes last, after the parser and the tree it holds.
    ParserMemory memory;
    std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new_with_mem(kOptions, memory.mem()));
    std::unique_ptr<cmark_node, NodeDeleter> document;
    // Left for a stop, the parser and its tree may be half-made: they are not freed through the
    // parser's calls but with the rest of the memory.
    const auto stopped = [&] {
        parser.release();
        document.release();
        return StopAsked{};
    };
    for (const char* name : {"table", "strikethrough"}) {
        cmark_parser_attach_syntax_extension(parser.get(), cmark_find_syntax_extension(name));
    }
    for (std::size_t at = 0; at < text.size(); at += kFeedPiece) {
        if (stopAsked()) throw stopped();
        cmark_parser_feed(parser.get(), text.data() + at, std::min(kFeedPiece, text.size() - at));
    }
    struct Finish {
        cmark_parser* parser;
        cmark_node* document = nullptr;
    } finish{parser.get()};
    if (!memory.guarded([](void* c) { auto& f = *static_cast<Finish*>(c); f.document = cmark_parser_finish(f.parser); },
                        &finish))
        throw stopped();
    document.reset(finish.document);
    cmark_llist* extensions = cmark_parser_get_syntax_extensions(parser.get());
    reshapeFootnotes(document.get(), extensions, memory.mem());
    markLinesAsVerse(document.get(), memory.mem());

    struct Render {
        cmark_node* document;
        cmark_llist* extensions;
        cmark_mem* mem;
        char* html = nullptr;
    } render{document.get(), extensions, memory.mem()};
    if (!memory.guarded(
            [](void* c) {
                auto& r = *static_cast<Render*>(c);
                r.html = cmark_render_html_with_mem(r.document, kOptions, r.extensions, r.mem);
            },
            &render))
        throw stopped();
    std::string page;
    const std::string_view body(render.html != nullptr ? render.html : "");
    page.reserve(body.size() + 64);
    page += "<!DOCTYPE html>\n<html><head></head><body>\n";
    page += body;
    page += "</body></html>";
    memory.mem()->free(render.html);
    return page;
}

Read<ParsedBook> readMarkdown(std::string_view text, std::string_view name, const Limits& limits) {
    auto book = html::readHtmlBook(renderMarkdown(text), name, SourceFormat::Markdown, limits);
    if (!book) return book;
    for (const Document& document : book->documents) {
        for (const Block& block : document.blocks) {
            const auto* heading = std::get_if<kind::Heading>(&block.kind);
            if (heading != nullptr && heading->level == 1) {
                book->title = plainText(block);
                return book;
            }
        }
    }
    return book;
}

}  // namespace vesk::book::text
