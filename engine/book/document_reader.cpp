// The walk that turns an HTML5 tree into blocks and runs.
#include "engine/book/html_reader.h"

#include "engine/book/block_split.h"
#include "engine/book/css_values.h"
#include "engine/book/html_tree.h"
#include "engine/book/inline_style.h"
#include "engine/book/normalize.h"
#include "engine/book/stop_check.h"
#include "engine/book/tag_names.h"
#include "engine/book/unicode.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <map>
#include <set>

namespace vesk::book::html {

namespace {

using Tokens = std::vector<std::string>;

bool hasAny(const Tokens& tokens, std::initializer_list<std::string_view> names) {
    return std::any_of(tokens.begin(), tokens.end(), [&](const std::string& token) {
        return std::find(names.begin(), names.end(), token) != names.end();
    });
}

Tokens splitTokens(std::string_view value) {
    Tokens tokens;
    std::size_t pos = 0;
    while (pos < value.size()) {
        std::size_t start = pos;
        // Split at any Unicode white space.
        while (start < value.size()) {
            std::size_t after = start;
            if (!unicode::isWhiteSpace(unicode::next(value, after))) break;
            start = after;
        }
        std::size_t end = start;
        while (end < value.size()) {
            std::size_t after = end;
            if (unicode::isWhiteSpace(unicode::next(value, after))) break;
            end = after;
        }
        if (end > start) tokens.push_back(unicode::asciiLower(value.substr(start, end - start)));
        pos = end;
    }
    return tokens;
}

Tokens classesOf(const GumboNode* node) { return splitTokens(attribute(node, "class").value_or("")); }

// The epub:type tokens followed by the role tokens.
Tokens typesOf(const GumboNode* node) {
    Tokens types = splitTokens(attribute(node, "epub:type").value_or(""));
    Tokens roles = splitTokens(attribute(node, "role").value_or(""));
    types.insert(types.end(), roles.begin(), roles.end());
    return types;
}

std::uint8_t saturatingIncrement(std::uint8_t v) { return v == 255 ? v : static_cast<std::uint8_t>(v + 1); }

std::optional<std::string> elementLanguage(const GumboNode* node) {
    auto value = attribute(node, "xml:lang");
    if (!value) value = attribute(node, "lang");
    if (!value) return std::nullopt;
    const std::string_view trimmed = unicode::trim(*value);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

bool isHiddenElement(const GumboNode* node) {
    if (attribute(node, "hidden")) return true;
    const auto style = attribute(node, "style");
    return style && inlineStyle(*style).hidden;
}

bool isLineClass(const Tokens& classes) { return hasAny(classes, {"verseline", "verse-line", "line", "l"}); }

bool isBlankText(const Run& run) {
    const auto* t = std::get_if<run::Text>(&run);
    return t != nullptr && unicode::trim(t->text).empty();
}

constexpr std::string_view kLeftQuote = "\xE2\x80\x9C";
constexpr std::string_view kRightQuote = "\xE2\x80\x9D";
constexpr std::string_view kEmSpace = "\xE2\x80\x83";
constexpr std::string_view kNoBreakSpace = "\xC2\xA0";

// The indent standing on the line of preformatted text that text added after `runs` goes
// on: how many no-break spaces stand since the block's start or its last line break, when
// nothing else does; nothing once the line holds more than its indent. A highlighter puts
// each token of a line in an element of its own, so most text nodes start mid-line, and the
// spaces they open with part words there as the line's other spaces do.
std::optional<std::size_t> preformattedIndent(const std::vector<Run>& runs) {
    std::size_t columns = 0;
    for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
        if (std::holds_alternative<run::LineBreak>(*it)) return columns;
        const auto* t = std::get_if<run::Text>(&*it);
        if (t == nullptr) return std::nullopt;
        for (std::size_t at = 0; at < t->text.size(); at += kNoBreakSpace.size()) {
            if (t->text.compare(at, kNoBreakSpace.size(), kNoBreakSpace) != 0) return std::nullopt;
            ++columns;
        }
    }
    return columns;
}

// An item number as a list's start or an item's value gives it, read as a browser reads an
// integer: white space, an optional sign, and the digits up to the first thing that isn't one
// (" 7" is 7, "3.5" is 3). A number a signed 32-bit integer can't hold is none, as in a browser,
// which then counts as if the attribute were not there.
std::optional<std::int64_t> itemNumber(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' ||
                             text.front() == '\f' || text.front() == '\r')) {
        text.remove_prefix(1);
    }
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+')) text.remove_prefix(1);
    const std::size_t digits = std::min(text.find_first_not_of("0123456789"), text.size());
    const auto magnitude = css::unsignedNumber(text.substr(0, digits));
    if (digits == 0 || !magnitude || *magnitude > (negative ? 0x80000000u : 0x7FFFFFFFu)) return std::nullopt;
    const auto value = static_cast<std::int64_t>(*magnitude);
    return negative ? -value : value;
}

// Whether the walk leaves an element out with everything it holds, by its name, its epub:type
// and role tokens and whether it is hidden. Ruby readings (rt) and their fallback parentheses
// (rp) are left out, as readers without ruby do: set inline, they would double the words they gloss.
bool isLeftOut(std::string_view name, const Tokens& types, bool hidden) {
    return hidden ||
           isOneOf(name, {"svg", "math", "head", "nav", "style", "input", "script", "iframe", "object", "button",
                          "select", "template", "noscript", "textarea", "rt", "rp"}) ||
           hasAny(types, {"backlink", "pagebreak", "doc-backlink", "doc-pagebreak"});
}

// The items a list numbers: its own, wherever they stand inside it (page builders wrap them in
// divs), and not those of the lists it holds.
std::size_t itemCount(const GumboNode* list) {
    std::size_t count = 0;
    std::vector<const GumboNode*> open{list};
    while (!open.empty()) {
        const GumboVector& children = open.back()->v.element.children;
        open.pop_back();
        for (unsigned i = 0; i < children.length; ++i) {
            const auto* child = static_cast<const GumboNode*>(children.data[i]);
            if (!isElement(child) || isLeftOut(tagName(child), typesOf(child), isHiddenElement(child))) continue;
            const GumboTag tag = child->v.element.tag;
            if (tag == GUMBO_TAG_OL || tag == GUMBO_TAG_UL) continue;
            if (tag == GUMBO_TAG_LI) ++count;
            open.push_back(child);
        }
    }
    return count;
}

bool isOrnamentOnly(const GumboNode* element);

}  // namespace

// "indent" + N, "ind" + N or "i" + N with N from 0 to 255; the first class that qualifies. Past 12,
// the deepest indent a line holds, a class still sets its line deepest rather than flush.
std::optional<std::uint8_t> indentClass(const std::vector<std::string>& classes) {
    for (const std::string& c : classes) {
        for (std::string_view prefix : {"indent", "ind", "i"}) {
            if (!std::string_view(c).starts_with(prefix)) continue;
            const auto n = css::unsignedNumber(std::string_view(c).substr(prefix.size()));
            if (n && *n <= 255) return static_cast<std::uint8_t>(std::min(*n, 12ULL));
        }
    }
    return std::nullopt;
}

namespace {

struct ReadContext {
    std::optional<std::string> language;
    std::optional<std::uint32_t> note;
    std::optional<std::uint32_t> link;
    bool headingGroup = false;
    std::uint8_t headingLevel = 0;
    bool verse = false;
    bool footnote = false;
    bool preformatted = false;
    std::uint8_t align = 0;
    Style style;
    std::uint8_t quoteDepth = 0;
    std::uint8_t listDepth = 0;
    std::uint8_t itemDepth = 0;  // the depth of the marked list item the walk is in
};

// How an open list numbers its items: a bulleted list doesn't; an ordered one counts up from its
// start, or down when reversed.
struct ListCounter {
    bool ordered = false;
    bool reversed = false;
    std::int64_t next = 1;
};

class DocumentBuilder {
public:
    DocumentBuilder(Diagnostics& diagnostics, const Limits& limits, const StyleRules& rules)
        : diagnostics_(diagnostics), limits_(limits), rules_(rules) {}

    ParsedDocument read(const GumboNode* root);

private:
    struct OpenBlock {
        BlockKind kind;
        ReadContext context;
    };
    // The marker of a list item that holds no text before its first block of its own (a
    // paragraph, a heading, code, a nested list, a picture): that block carries it.
    struct PendingMarker {
        kind::ListItem item;
        std::optional<std::uint32_t> note;
        std::size_t since = 0;  // the blocks stored when it was kept
    };

    void readHead(const GumboNode* head);
    void walkElement(const GumboNode* element, const ReadContext& context);
    void walkChildren(const GumboNode* element, const ReadContext& context);
    void blockElement(const GumboNode* element, const std::string& name, const Tokens& classes,
                      bool ownVerseMark, ReadContext child);
    void listItem(const GumboNode* element, ReadContext child);
    std::string nextMarker(const GumboNode* item);
    void keepMarker(const BlockKind& kind, const ReadContext& context);
    // Gives the marker kept for the block about to be stored: a paragraph becomes the item, an
    // item's marker follows it; a block of another kind has it returned, to stand before it.
    std::optional<kind::ListItem> giveMarker(BlockKind& kind, const ReadContext& context);
    void tableRow(const GumboNode* element, const ReadContext& child);
    void openBlock(BlockKind kind, const ReadContext& context);
    void finishBlock();
    // markerAlone: the block is an item's marker that no block of its item took, set with no text.
    void storeBlock(BlockKind kind, std::vector<Run> runs, const ReadContext& context, bool markerAlone = false);
    // The marker kept for the item `context` stands in, if no block took it, on a block of its own.
    void storeMarkerAlone(const ReadContext& context);
    void addText(std::string_view text, const ReadContext& context);
    void addImage(const GumboNode* element, const ReadContext& context);
    void applyInline(const std::string& name, const Tokens& classes, const InlineStyle& style,
                     const ReadContext& parent, ReadContext& child) const;
    bool currentLineEmpty() const;
    std::uint8_t stanzaStart(const GumboNode* element, const Tokens& classes) const;

    Diagnostics& diagnostics_;
    const Limits& limits_;
    const StyleRules& rules_;
    ParsedDocument doc_;
    std::optional<OpenBlock> open_;
    std::vector<Run> runs_;
    std::vector<std::uint8_t> lineIndents_;
    std::vector<std::pair<std::string, std::optional<std::uint32_t>>> pendingIds_;
    std::vector<ListCounter> counters_;
    std::optional<PendingMarker> pendingMarker_;
    std::uint64_t depth_ = 0;
    bool depthWarned_ = false;
    bool inNotesList_ = false;
    std::map<std::string, std::uint32_t, std::less<>> imageIndex_;  // source → index in images
    std::set<std::pair<std::uint32_t, std::string>> noteIds_;       // (note, id) already listed
};

ParsedDocument DocumentBuilder::read(const GumboNode* root) {
    doc_.language = elementLanguage(root);
    ReadContext context;
    context.language = doc_.language;
    const GumboVector& children = root->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(children.data[i]);
        if (!isElement(child)) continue;
        if (child->v.element.tag == GUMBO_TAG_HEAD) {
            readHead(child);
        } else {
            walkElement(child, context);
        }
    }
    finishBlock();
    const auto heading = std::find_if(doc_.blocks.begin(), doc_.blocks.end(), [](const Block& b) {
        return std::holds_alternative<kind::Heading>(b.kind);
    });
    if (heading != doc_.blocks.end()) {
        std::string text = plainText(*heading);
        if (!text.empty()) doc_.firstHeading = std::move(text);
    }
    return std::move(doc_);
}

void DocumentBuilder::readHead(const GumboNode* head) {
    forEachDescendant(head, [&](const GumboNode* child) {
        if (!isElement(child)) return true;
        if (child->v.element.tag == GUMBO_TAG_TITLE) {
            doc_.title = text::collapseWhitespace(allText(child));
        } else if (child->v.element.tag == GUMBO_TAG_META) {
            const auto name = attribute(child, "name");
            const auto content = attribute(child, "content");
            if (name && content) doc_.meta.emplace_back(unicode::asciiLower(*name), std::string(*content));
        }
        return true;
    });
}

void DocumentBuilder::applyInline(const std::string& name, const Tokens& classes, const InlineStyle& style,
                                  const ReadContext& parent, ReadContext& child) const {
    // Alignment: the style attribute, else the last matching sheet rule; alignment classes last.
    if (style.align) {
        child.align = *style.align;
    } else {
        for (auto it = rules_.alignments.rbegin(); it != rules_.alignments.rend(); ++it) {
            if (classesMatch(it->first, classes)) {
                child.align = it->second;
                break;
            }
        }
    }
    if (hasAny(classes, {"center", "centre", "centered", "text-center", "align-center"})) child.align = 2;
    if (hasAny(classes, {"align-right", "text-right", "right"})) child.align = 3;

    // Italic: nested emphasis toggles back to upright.
    if (name == "i" || name == "em") {
        child.style.set(Style::Italic, !parent.style.has(Style::Italic));
    } else if (isOneOf(name, {"cite", "dfn", "var"}) || hasAny(classes, {"italic", "italics"})) {
        child.style.set(Style::Italic, true);
    }
    if (style.italic) child.style.set(Style::Italic, *style.italic);

    if (name == "strong" || name == "b") {
        child.style.set(Style::Bold, true);
    } else if (hasAny(classes, {"bold"}) || style.bold == true || classesMatch(rules_.emphasis, classes)) {
        child.style.set(Style::Bold, true);
    }
    if (style.bold == false) child.style.set(Style::Bold, false);

    if (style.smallCaps || hasAny(classes, {"sc", "smcp", "caps", "smallcaps", "small-caps"})) {
        child.style.set(Style::SmallCaps, true);
    }
    if (isOneOf(name, {"code", "samp", "kbd", "tt"})) child.style.set(Style::Monospaced, true);
    if (name == "sup") child.style.set(Style::Superscript, true);
    if (name == "sub") child.style.set(Style::Subscript, true);
}

void DocumentBuilder::walkElement(const GumboNode* element, const ReadContext& context) {
    const std::string name = tagName(element);
    if (isOneOf(name, {"svg", "math"})) {
        diagnostics_.warn("unsupported", "<" + name + "> is not set yet: left out.");
        return;
    }
    const Tokens types = typesOf(element);
    const auto styleAttribute = attribute(element, "style");
    const InlineStyle style = styleAttribute ? inlineStyle(*styleAttribute) : InlineStyle{};
    if (isLeftOut(name, types, style.hidden || attribute(element, "hidden"))) return;

    if (depth_ >= limits_.maxDepth) {
        // Too deep to follow: keep the words, drop the structure.
        addText(allText(element), context);
        if (!depthWarned_) {
            diagnostics_.warn("depth", "A document nests deeper than vesk follows: its innermost structure was flattened.");
            depthWarned_ = true;
        }
        return;
    }
    ++depth_;

    const Tokens classes = classesOf(element);
    ReadContext child = context;
    if (auto language = elementLanguage(element)) child.language = std::move(language);
    applyInline(name, classes, style, context, child);
    const bool ownVerseMark =
        hasAny(classes, {"poem", "song", "verse", "lines", "poetry", "stanza", "lyrics", "linegroup"}) ||
        hasAny(types, {"z3998:verse", "z3998:poem", "z3998:song", "z3998:hymn", "z3998:lyrics"});
    if (ownVerseMark) child.verse = true;

    // Notes.
    std::optional<std::uint32_t> startedNote;
    const auto id = attribute(element, "id");
    if (!child.note &&
        (hasAny(types, {"note", "endnote", "footnote", "rearnote", "doc-endnote", "doc-footnote"}) ||
         hasAny(classes, {"endnote", "footnote", "footnote-definition"}) || (name == "li" && inNotesList_))) {
        finishBlock();
        NoteRef note;
        if (id) {
            note.ids.emplace_back(*id);
            noteIds_.emplace(static_cast<std::uint32_t>(doc_.notes.size()), std::string(*id));
        }
        note.first = static_cast<std::uint32_t>(doc_.blocks.size());
        note.footnote = name == "aside" || hasAny(types, {"doc-footnote", "footnote"});
        startedNote = static_cast<std::uint32_t>(doc_.notes.size());
        child.note = startedNote;
        child.footnote = note.footnote;
        doc_.notes.push_back(std::move(note));
    }
    if (id) {
        pendingIds_.emplace_back(std::string(*id), child.note);
        if (child.note && noteIds_.emplace(*child.note, std::string(*id)).second) {
            doc_.notes[*child.note].ids.emplace_back(*id);
        }
    }
    const bool notesList = isOneOf(name, {"div", "section", "ol", "ul"}) &&
                           (hasAny(types, {"footnotes", "rearnotes", "endnotes", "doc-endnotes"}) ||
                            hasAny(classes, {"endnotes", "footnotes"}));
    const bool savedNotesList = inNotesList_;
    if (notesList) inNotesList_ = true;

    if (name == "a") {
        if (const auto href = attribute(element, "href")) {
            const bool noteRef = hasAny(types, {"doc-noteref", "noteref"}) ||
                                 hasAny(classes, {"noteref", "fnanchor", "footnote-ref", "footnote-reference"}) ||
                                 (context.style.has(Style::Superscript) && href->starts_with('#'));
            doc_.links.push_back(LinkRef{std::string(*href), text::collapseWhitespace(allText(element)), noteRef});
            child.link = static_cast<std::uint32_t>(doc_.links.size() - 1);
            if (noteRef) {
                child.style.set(Style::Superscript, true);
                if (id) doc_.noteRefs.emplace_back(*id);
            }
        }
    }

    if (name == "br") {
        runs_.emplace_back(run::LineBreak{});
        // The new line starts at the stanza's own indent, not at the one its first line's class gave.
        if (const auto* verse = open_ ? std::get_if<kind::VerseLine>(&open_->kind) : nullptr) {
            lineIndents_.push_back(verse->indent);
        }
    } else if (name == "wbr") {
        // A break opportunity of no width, as the zero-width space is to typesetting; where
        // nothing stands before it there is nothing to break from.
        if (!std::all_of(runs_.begin(), runs_.end(), isBlankText)) addText("\u200B", child);
    } else if (name == "hr") {
        finishBlock();
        storeBlock(kind::SceneBreak{}, {}, child);
    } else if (name == "img" || name == "image") {
        addImage(element, child);
    } else if (name == "q") {
        addText(kLeftQuote, child);
        walkChildren(element, child);
        addText(kRightQuote, child);
    } else if (isOneOf(name, {"p", "div", "h1", "h2", "h3", "h4", "h5", "h6", "li", "blockquote", "pre",
                              "figure", "figcaption", "table", "tr", "section", "article", "aside", "header",
                              "footer", "main", "body", "dl", "dt", "dd", "ul", "ol", "hgroup", "address"})) {
        blockElement(element, name, classes, ownVerseMark, std::move(child));
    } else {
        walkChildren(element, child);
    }

    inNotesList_ = savedNotesList;
    if (startedNote) {
        finishBlock();
        doc_.notes[*startedNote].end = static_cast<std::uint32_t>(doc_.blocks.size());
    }
    --depth_;
}

bool DocumentBuilder::currentLineEmpty() const {
    auto it = runs_.end();
    while (it != runs_.begin() && !std::holds_alternative<run::LineBreak>(*(it - 1))) --it;
    return std::all_of(it, runs_.end(), isBlankText);
}

void DocumentBuilder::walkChildren(const GumboNode* element, const ReadContext& context) {
    const GumboVector& children = element->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(children.data[i]);
        if (isText(child)) {
            addText(textOf(child), context);
        } else if (isElement(child)) {
            if (open_ && std::holds_alternative<kind::VerseLine>(open_->kind) && currentLineEmpty()) {
                if (const auto indent = indentClass(classesOf(child)); indent && !lineIndents_.empty()) {
                    lineIndents_.back() = *indent;
                }
            }
            walkElement(child, context);
        }
    }
}

std::uint8_t DocumentBuilder::stanzaStart(const GumboNode* element, const Tokens& classes) const {
    if (!isLineClass(classes) || element->parent == nullptr) return 1;
    const GumboVector& siblings = element->parent->v.element.children;
    for (std::size_t i = element->index_within_parent; i-- > 0;) {
        const auto* sibling = static_cast<const GumboNode*>(siblings.data[i]);
        if (!isElement(sibling)) continue;
        if (isHiddenElement(sibling) ||
            isOneOf(tagName(sibling), {"a", "b", "i", "br", "em", "wbr", "img", "sup", "sub", "span", "strong"})) {
            continue;
        }
        return isLineClass(classesOf(sibling)) ? 0 : 1;
    }
    return 1;
}

void DocumentBuilder::blockElement(const GumboNode* element, const std::string& name, const Tokens& classes,
                                   bool ownVerseMark, ReadContext child) {
    finishBlock();
    BlockKind kind = kind::Paragraph{};
    if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
        const auto level = static_cast<std::uint8_t>(name[1] - '0');
        if (!child.headingGroup) {
            child.headingGroup = true;
            child.headingLevel = level;
        }
        kind = kind::Heading{level};
    } else if (name == "p") {
        if (child.headingGroup) kind = kind::Heading{static_cast<std::uint8_t>(std::max<std::uint8_t>(child.headingLevel, 1) + 1)};
    } else if (name == "hgroup") {
        child.headingGroup = true;
        child.headingLevel = 0;
    } else if (name == "blockquote" || name == "dd") {
        child.quoteDepth = saturatingIncrement(child.quoteDepth);
    } else if (name == "dt") {
        child.style.set(Style::Bold, true);
    } else if (name == "pre") {
        child.preformatted = true;
        kind = kind::Preformatted{};
    } else if (name == "figcaption") {
        kind = kind::Caption{};
    } else if (name == "ul" || name == "ol") {
        child.listDepth = saturatingIncrement(child.listDepth);
        ListCounter counter;
        if (name == "ol") {
            counter.ordered = true;
            counter.reversed = attribute(element, "reversed").has_value();
            const auto start = itemNumber(attribute(element, "start").value_or(""));
            counter.next = start ? *start : counter.reversed ? static_cast<std::int64_t>(itemCount(element)) : 1;
        }
        counters_.push_back(counter);
        walkChildren(element, child);
        counters_.pop_back();
        finishBlock();
        return;
    } else if (name == "li") {
        listItem(element, child);
        return;
    } else if (name == "tr") {
        tableRow(element, child);
        return;
    } else if (name == "div" && hasAny(classes, {"scene-break", "space-break", "section-break", "asterism",
                                                 "transition", "scenebreak"})) {
        if (isOrnamentOnly(element)) {
            storeBlock(kind::SceneBreak{}, {}, child);
            return;
        }
    }
    if (child.verse && std::holds_alternative<kind::Paragraph>(kind) && !(ownVerseMark && name != "p")) {
        const std::uint8_t indent = indentClass(classes).value_or(0);
        kind = kind::VerseLine{ownVerseMark ? std::uint8_t{1} : stanzaStart(element, classes), indent};
    }
    openBlock(std::move(kind), child);
    walkChildren(element, child);
    finishBlock();
}

std::string DocumentBuilder::nextMarker(const GumboNode* item) {
    if (counters_.empty() || !counters_.back().ordered) return "\xE2\x80\xA2";
    ListCounter& counter = counters_.back();
    if (const auto value = itemNumber(attribute(item, "value").value_or(""))) counter.next = *value;
    const std::string marker = std::to_string(counter.next) + ".";
    counter.next += counter.reversed ? -1 : 1;
    return marker;
}

void DocumentBuilder::listItem(const GumboNode* element, ReadContext child) {
    BlockKind kind = kind::Paragraph{};
    if (!(child.note && (child.listDepth == 0 || inNotesList_))) {
        child.itemDepth = std::max<std::uint8_t>(child.listDepth, 1);
        kind = kind::ListItem{nextMarker(element), child.itemDepth};
        // An item that opens with a list of its own: both markers stand before its first line.
        giveMarker(kind, child);
    }
    if (child.verse && std::holds_alternative<kind::Paragraph>(kind)) {
        kind = kind::VerseLine{stanzaStart(element, classesOf(element)), indentClass(classesOf(element)).value_or(0)};
    }
    openBlock(std::move(kind), child);
    walkChildren(element, child);
    finishBlock();
    // An item with nothing to set (blank, blank code, only a scene break) keeps its number on a
    // line of its own, as a browser draws it.
    storeMarkerAlone(child);
    pendingMarker_.reset();
}

void DocumentBuilder::tableRow(const GumboNode* element, const ReadContext& child) {
    const GumboVector& cells = element->v.element.children;
    bool header = true;
    for (unsigned i = 0; i < cells.length; ++i) {
        const auto* cell = static_cast<const GumboNode*>(cells.data[i]);
        if (isElement(cell) && cell->v.element.tag != GUMBO_TAG_TH) header = false;
    }
    openBlock(kind::TableRow{static_cast<std::uint8_t>(header ? 1 : 0)}, child);
    bool first = true;
    for (unsigned i = 0; i < cells.length; ++i) {
        const auto* cell = static_cast<const GumboNode*>(cells.data[i]);
        if (!isElement(cell)) continue;
        const GumboTag tag = cell->v.element.tag;
        if (tag != GUMBO_TAG_TD && tag != GUMBO_TAG_TH) continue;
        if (!first) runs_.emplace_back(run::Text{std::string(kEmSpace), std::nullopt, std::nullopt, child.style});
        first = false;
        ReadContext cellContext = child;
        if (tag == GUMBO_TAG_TH) cellContext.style.set(Style::Bold, true);
        walkChildren(cell, cellContext);
    }
    finishBlock();
}

bool isOrnamentOnly(const GumboNode* element) {
    return forEachDescendant(element, [](const GumboNode* child) {
        if (!isText(child)) return true;
        const std::string_view text = unicode::trim(textOf(child));
        for (std::size_t pos = 0; pos < text.size();) {
            const char32_t c = unicode::next(text, pos);
            if (c != ' ' && c != '*' && c != 0x00A0 && c != 0x00B7 && c != 0x2042) return false;
        }
        return true;
    });
}

void DocumentBuilder::openBlock(BlockKind kind, const ReadContext& context) {
    lineIndents_.clear();
    if (const auto* verse = std::get_if<kind::VerseLine>(&kind)) lineIndents_.push_back(verse->indent);
    open_ = OpenBlock{std::move(kind), context};
}

void DocumentBuilder::finishBlock() {
    if (!open_) {
        runs_.clear();
        return;
    }
    OpenBlock block = std::move(*open_);
    open_.reset();
    std::vector<Run> runs = std::move(runs_);
    runs_.clear();
    if (std::holds_alternative<kind::SceneBreak>(block.kind) || std::holds_alternative<kind::Image>(block.kind)) {
        storeBlock(std::move(block.kind), std::move(runs), block.context);
    } else if (const auto* verse = std::get_if<kind::VerseLine>(&block.kind)) {
        const std::vector<std::uint8_t> indents = std::move(lineIndents_);
        lineIndents_.clear();
        std::size_t lineNumber = 0;
        bool firstStored = true;
        bool blankBefore = false;  // a blank line stood between the last line stored and this one
        std::vector<Run> line;
        const auto storeLine = [&] {
            const std::uint8_t indent = lineNumber < indents.size() ? indents[lineNumber] : verse->indent;
            ++lineNumber;
            if (std::all_of(line.begin(), line.end(), isBlankText)) {
                // A blank line between two lines (`<br/>&nbsp;<br/>`) parts two stanzas.
                blankBefore = !firstStored;
                line.clear();
                return;
            }
            const std::uint8_t stanzaStart = firstStored ? verse->stanzaStart : static_cast<std::uint8_t>(blankBefore);
            storeBlock(kind::VerseLine{stanzaStart, indent}, std::move(line), block.context);
            line.clear();
            firstStored = false;
            blankBefore = false;
        };
        for (Run& r : runs) {
            if (std::holds_alternative<run::LineBreak>(r)) {
                storeLine();
            } else {
                line.push_back(std::move(r));
            }
        }
        storeLine();
    } else {
        const bool content = std::any_of(runs.begin(), runs.end(), [](const Run& r) {
            return std::holds_alternative<run::Image>(r) || (std::holds_alternative<run::Text>(r) && !isBlankText(r));
        });
        if (content) {
            storeBlock(std::move(block.kind), std::move(runs), block.context);
        } else {
            keepMarker(block.kind, block.context);
        }
    }
}

void DocumentBuilder::keepMarker(const BlockKind& kind, const ReadContext& context) {
    if (const auto* item = std::get_if<kind::ListItem>(&kind)) {
        pendingMarker_ = PendingMarker{*item, context.note, doc_.blocks.size()};
    }
}

std::optional<kind::ListItem> DocumentBuilder::giveMarker(BlockKind& kind, const ReadContext& context) {
    if (!pendingMarker_ || pendingMarker_->note != context.note) return std::nullopt;
    kind::ListItem pending = std::move(pendingMarker_->item);
    pendingMarker_.reset();
    if (std::holds_alternative<kind::Paragraph>(kind)) {
        kind = std::move(pending);
    } else if (auto* inner = std::get_if<kind::ListItem>(&kind)) {
        inner->marker = pending.marker + std::string(kNoBreakSpace) + inner->marker;
    } else {
        // A heading, a line of verse, a caption, a row, code or a picture keeps its kind and its
        // text: the marker stands before it, not in it.
        return pending;
    }
    return std::nullopt;
}

void DocumentBuilder::storeMarkerAlone(const ReadContext& context) {
    if (!pendingMarker_ || pendingMarker_->note != context.note) return;
    PendingMarker pending = std::move(*pendingMarker_);
    pendingMarker_.reset();
    // A scene break takes no marker: where the item holds only breaks, its number stands before
    // them, where it was kept.
    const std::size_t at = pending.since;
    const auto isBreak = [](const Block& b) { return std::holds_alternative<kind::SceneBreak>(b.kind); };
    const bool onlyBreaks =
        at < doc_.blocks.size() &&
        std::all_of(doc_.blocks.begin() + static_cast<std::ptrdiff_t>(at), doc_.blocks.end(), isBreak);
    if (!onlyBreaks) {
        storeBlock(std::move(pending.item), {}, context, true);
        return;
    }
    if (doc_.blocks.size() >= limits_.maxBlocks) return;
    doc_.blocks.insert(doc_.blocks.begin() + static_cast<std::ptrdiff_t>(at),
                       Block{{}, context.language, std::move(pending.item), context.note, context.footnote,
                             context.align, context.quoteDepth, context.itemDepth, std::nullopt});
    for (auto& [id, target] : doc_.anchors) {
        if (target.block >= at) ++target.block;
    }
    for (NoteRef& note : doc_.notes) {
        if (note.first >= at) ++note.first;
        if (note.end >= at && note.end != 0) ++note.end;
    }
}

void DocumentBuilder::storeBlock(BlockKind kind, std::vector<Run> runs, const ReadContext& context,
                                 bool markerAlone) {
    stopIfAsked();  // a chapter of a hundred thousand paragraphs takes seconds
    if (doc_.blocks.size() >= limits_.maxBlocks) return;
    text::normalizeBlock(runs, diagnostics_, context.preformatted || std::holds_alternative<kind::Preformatted>(kind),
                         std::holds_alternative<kind::VerseLine>(kind));
    const bool keepsEmpty =
        markerAlone || std::holds_alternative<kind::SceneBreak>(kind) || std::holds_alternative<kind::Image>(kind);
    if (runs.empty() && !keepsEmpty) {
        keepMarker(kind, context);
        return;
    }
    // A picture takes the marker of the item it opens; a scene break leaves it to what follows.
    std::optional<kind::ListItem> item;
    if (!std::holds_alternative<kind::SceneBreak>(kind)) item = giveMarker(kind, context);
    for (auto& [id, note] : pendingIds_) {
        doc_.anchors.try_emplace(std::move(id), AnchorTarget{static_cast<std::uint32_t>(doc_.blocks.size()), note});
    }
    pendingIds_.clear();
    Block block{std::move(runs), context.language, std::move(kind), context.note, context.footnote, context.align,
                context.quoteDepth, context.itemDepth, std::move(item)};
    appendSplitting(doc_.blocks, std::move(block), limits_.maxBlocks, diagnostics_);
}

void DocumentBuilder::addText(std::string_view text, const ReadContext& context) {
    if (text.empty()) return;
    if (!open_) {
        if (unicode::trim(text).empty()) return;
        openBlock(context.verse ? BlockKind{kind::VerseLine{1, 0}} : BlockKind{kind::Paragraph{}}, context);
    }
    if (context.preformatted) {
        std::size_t start = 0;
        bool firstPiece = true;
        while (true) {
            const std::size_t end = text.find('\n', start);
            const std::string_view piece = text.substr(start, end == std::string_view::npos ? end : end - start);
            if (!firstPiece) runs_.emplace_back(run::LineBreak{});
            firstPiece = false;
            // The spaces, no-break spaces and tabs that open a line indent it, in whatever mix:
            // as no-break spaces, one a column, they are kept through normalisation, which
            // keeps the line's other spaces as written too (Python changes meaning without them).
            std::size_t used = 0, columns = 0;
            if (const auto standing = preformattedIndent(runs_)) {
                std::size_t column = *standing;
                while (used < piece.size()) {
                    if (piece[used] == ' ') {
                        ++column;
                        ++used;
                    } else if (piece[used] == '\t') {
                        column = (column / text::kTabStop + 1) * text::kTabStop;
                        ++used;
                    } else if (piece.compare(used, kNoBreakSpace.size(), kNoBreakSpace) == 0) {
                        ++column;
                        used += kNoBreakSpace.size();
                    } else {
                        break;
                    }
                }
                columns = column - *standing;
            }
            std::string out;
            for (std::size_t i = 0; i < columns; ++i) out += kNoBreakSpace;
            out += piece.substr(used);
            if (!out.empty()) runs_.emplace_back(run::Text{std::move(out), context.language, context.link, context.style});
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
        return;
    }
    if (!runs_.empty()) {
        if (auto* last = std::get_if<run::Text>(&runs_.back());
            last && last->style == context.style && last->link == context.link && last->language == context.language) {
            last->text += text;
            return;
        }
    }
    runs_.emplace_back(run::Text{std::string(text), context.language, context.link, context.style});
}

void DocumentBuilder::addImage(const GumboNode* element, const ReadContext& context) {
    auto source = attribute(element, "src");
    if (!source) source = attribute(element, "xlink:href");
    if (!source) source = attribute(element, "href");
    if (!source) return;
    const auto [found, added] =
        imageIndex_.try_emplace(std::string(*source), static_cast<std::uint32_t>(doc_.images.size()));
    if (added) doc_.images.emplace_back(*source);
    const std::uint32_t index = found->second;
    if (std::all_of(runs_.begin(), runs_.end(), isBlankText)) {
        finishBlock();
        storeBlock(kind::Image{index}, {}, context);
        return;
    }
    runs_.emplace_back(run::Image{index});
}

}  // namespace

ParsedDocument readDocument(std::string_view text, bool xhtml, Diagnostics& diagnostics, const Limits& limits,
                            const StyleRules& rules) {
    std::string expanded;
    if (xhtml) {
        bool entitiesCut = false;
        expanded = prepareXhtml(text, &entitiesCut);
        text = expanded;
        if (entitiesCut) {
            diagnostics.warn("entities", "A document refers to more entity text than vesk writes out: the "
                                         "rest of its entities are set as they stand.");
        }
    }
    const HtmlTree tree(text);
    if (tree.failed()) diagnostics.warn("unreadable", "A document of the book is too damaged to read: left out.");
    return DocumentBuilder(diagnostics, limits, rules).read(tree.root());
}

}  // namespace vesk::book::html
