/*
 * Joins separately parsed files into one book in which documents, notes, links and images are
 * numbered book-wide. assembleBook works in passes over the same list of sources: it numbers
 * documents and notes, builds the anchor and document maps from those numbers, resolves links
 * against the maps, loads images, and then moves the blocks over while rewriting their file-local
 * indexes. Later passes read tables filled by earlier ones, so the order of the steps matters. The
 * path helpers turn an href into the same form of key that the maps use, and splitChapters
 * supplies the block ranges for a file that is to become several documents.
 */
#include "engine/book/assemble.h"

#include "engine/book/data_uri.h"
#include "engine/book/image_header.h"
#include "engine/book/marker_handover.h"
#include "engine/book/normalize.h"
#include "engine/book/unicode.h"

#include <algorithm>
#include <array>
#include <set>

namespace vesk::book::assemble {

namespace {

// Document numbers are stored in 16 bits. With at most 65,535 documents the highest number is
// 65,534, so the casts to uint16_t below cannot wrap.
constexpr std::size_t kMaxDocuments = 65'535;

// Ties a block range of one source, its end not included, to the book-wide number of the document
// made from it.
struct PartPlace {
    std::uint16_t document = 0;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
};

// The last part whose start is at most `block`; the first part when none is.
const PartPlace& partHolding(const std::vector<PartPlace>& parts, std::uint32_t block) {
    // The list must not be empty, which is why callers skip sources without parts first. The scan
    // has no early exit and keeps the latest match, so a block that lies in a gap between two
    // parts belongs to the earlier one.
    const PartPlace* found = &parts.front();
    for (const PartPlace& part : parts) {
        if (part.start <= block) found = &part;
    }
    return *found;
}

// Returns -1 for anything but a hex digit; percentDecode relies on that to tell an escape from a
// plain percent sign.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Trims brackets of either kind from both ends but keeps inner ones: "[3]" gives "3", "a[1]b"
// stays as it is, and "[]" gives an empty label, which assembleBook treats as no label.
std::string stripBrackets(std::string_view label) {
    while (!label.empty() && (label.front() == '[' || label.front() == ']')) label.remove_prefix(1);
    while (!label.empty() && (label.back() == '[' || label.back() == ']')) label.remove_suffix(1);
    return std::string(label);
}

// An href such as "#x" has an empty path and means the file it stands in. resolvePath would give
// the folder instead: "t" for the base "t/a.xhtml".
std::string targetPath(const std::string& base, std::string_view pathPart) {
    return pathPart.empty() ? base : resolvePath(base, pathPart);
}

}  // namespace

bool isExternal(std::string_view href) {
    const std::string lower = unicode::asciiLower(href);
    return lower.find("://") != std::string::npos || lower.starts_with("mailto:") || lower.starts_with("tel:") ||
           lower.starts_with("data:");
}

std::string percentDecode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text and be hex; otherwise the percent sign is copied
        // literally, so "%zz%4" comes out unchanged. For "%20" the sum is 2 * 16 + 0 = 32, a
        // space.
        if (text[i] == '%' && i + 2 < text.size() + 0 && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            bytes += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            bytes += text[i];
        }
    }
    // The conversion waits until every byte is collected, because one character may be spread over
    // several escapes, as in "%C3%A9". Bytes that do not form valid UTF-8 are replaced: "%FF"
    // becomes U+FFFD.
    return unicode::fromLossy(bytes);
}

// Builds a stack of folder names from the base, then applies the href to it. For the base
// "OEBPS/Text/a.xhtml" and "../Text/ch%201.xhtml" the stack starts as OEBPS, Text; ".." removes
// Text, and then "Text" and "ch 1.xhtml" are added.
std::string resolvePath(std::string_view base, std::string_view href) {
    const std::string decoded = percentDecode(href);
    // The segments are views into `decoded` and `base`, so both must outlive the join at the end.
    std::vector<std::string_view> segments;
    const auto split = [&](std::string_view text) {
        std::size_t start = 0;
        // The test is <= so that the last segment, which has no slash after it, is taken as well;
        // after it, start is size + 1 and the loop ends.
        while (start <= text.size()) {
            std::size_t end = text.find('/', start);
            if (end == std::string_view::npos) end = text.size();
            const std::string_view segment = text.substr(start, end - start);
            if (segment == "..") {
                // A ".." above the root of the book is dropped, so "../../../etc/passwd" seen from
                // "a.xhtml" gives "etc/passwd".
                if (!segments.empty()) segments.pop_back();
            } else if (!segment.empty() && segment != ".") {
                segments.push_back(segment);
            }
            start = end + 1;
        }
    };
    // A leading slash means the root of the book: the base folder is left out, and the empty first
    // segment disappears in split.
    if (!decoded.starts_with('/')) {
        const std::size_t slash = base.rfind('/');
        // The base's folder is taken segment by segment as it stands.
        if (slash != std::string_view::npos) {
            const std::string_view folder = base.substr(0, slash);
            std::size_t start = 0;
            while (start <= folder.size()) {
                std::size_t end = folder.find('/', start);
                if (end == std::string_view::npos) end = folder.size();
                segments.push_back(folder.substr(start, end - start));
                start = end + 1;
            }
        }
    }
    split(decoded);
    std::string out;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) out += '/';
        out += segments[i];
    }
    return out;
}

// Tries the most exact target first: an external address, then a note or anchor, then the start of
// the document, and lastly a broken link that keeps the href as written.
LinkTarget resolveLink(const DocumentMap& documents, const AnchorMap& anchors, const std::string& base,
                       std::string_view href) {
    if (isExternal(href)) return link::External{std::string(href)};
    const std::size_t hash = href.find('#');
    const std::string_view pathPart = href.substr(0, hash);
    const std::string path = targetPath(base, pathPart);
    // An href that ends in a bare "#" has no fragment to look up and leads to the document itself.
    if (hash != std::string_view::npos && hash + 1 < href.size()) {
        const auto found = anchors.find({path, percentDecode(href.substr(hash + 1))});
        if (found != anchors.end()) {
            // An anchor that belongs to a note yields the note and not its position, so the link
            // can carry the note's number.
            if (found->second.note) return link::Note{*found->second.note};
            return link::Internal{found->second.position};
        }
    }
    // Also reached when the path is known but the fragment is not: "n.xhtml#nowhere" leads to the
    // start of n.xhtml and does not count as broken.
    if (const auto document = documents.find(path); document != documents.end()) {
        return link::Internal{Position{0, 0, document->second}};
    }
    return link::Broken{std::string(href)};
}

// Gets the bytes from the data URI or the loader, rejects SVG, measures the picture, and appends
// it only after all the checks have passed. Nothing is added to `images` on failure, so the
// indexes already handed out stay valid.
std::optional<std::uint32_t> resolveImage(const std::string& path, const ResourceLoader& loader, const Limits& limits,
                                          Diagnostics& diagnostics, std::vector<Image>& images) {
    // A picture written into the document is the book's own; it is named by its media type.
    std::string name = path;
    std::optional<Resource> resource;
    // This test has to come before isExternal, which also answers true for "data:" and would
    // report the picture as one on the web.
    if (isDataUri(path)) {
        std::optional<DataUri> data = decodeDataUri(path, limits.maxEntry);
        // The short name replaces the whole payload in warnings and in the stored path. It must be
        // built before the media type is moved out below.
        name = "data:" + (data ? data->mediaType : std::string("\xE2\x80\xA6"));
        if (!data) {
            diagnostics.warn("bad-image", "An image could not be read (" + name + "): left out.");
            return std::nullopt;
        }
        resource = Resource{std::move(data->bytes), std::move(data->mediaType)};
    } else if (isExternal(path)) {
        diagnostics.warn("external-image", "Images on the web are not fetched: vesk sets only what is in the book.");
        return std::nullopt;
    } else {
        resource = loader ? loader(path) : std::nullopt;
        if (!resource) {
            diagnostics.warn("missing-image", "An image is missing from the book (" + path + ").");
            return std::nullopt;
        }
        if (resource->unsupportedCompression) {
            diagnostics.warn("compression", "An image of the book is compressed with a method vesk does not "
                                            "support (" + path + "): left out.");
            return std::nullopt;
        }
    }
    // The name is tested as well as the declared type, since that type may be empty.
    if (resource->mediaType.find("svg") != std::string::npos || unicode::asciiLower(name).ends_with(".svg")) {
        diagnostics.warn("svg", "SVG images are not set yet: they are left out.");
        return std::nullopt;
    }
    std::string mediaType = std::move(resource->mediaType);
    // A type recognised from the bytes takes precedence over the declared one, which remains only
    // when sniffing finds nothing.
    if (const auto sniffed = sniffImageType(resource->bytes)) mediaType = std::string(*sniffed);
    const auto size = readImageSize(resource->bytes);
    if (!size) {
        diagnostics.warn("bad-image", "An image could not be read (" + name + "): left out.");
        return std::nullopt;
    }
    // One factor is widened to 64 bits before multiplying, so the area cannot wrap at 32 bits and
    // slip under the limit.
    if (size->width == 0 || size->height == 0 || size->width > limits.maxImageSide ||
        size->height > limits.maxImageSide ||
        std::uint64_t{size->width} * size->height > limits.maxImagePixels) {
        diagnostics.warn("image-too-large", "An image is too large to set (" + std::to_string(size->width) + " \xC3\x97 " +
                                                std::to_string(size->height) + "): left out.");
        return std::nullopt;
    }
    images.push_back(Image{std::move(name), std::move(mediaType), std::move(resource->bytes), size->width, size->height});
    return static_cast<std::uint32_t>(images.size() - 1);
}

// Returns half-open block ranges that together cover the whole file without gaps, in rising order.
// At least one range comes back, even for a file without blocks, which gives {0, 0}.
std::vector<std::pair<std::uint32_t, std::uint32_t>> splitChapters(const ParsedDocument& parsed) {
    const auto count = static_cast<std::uint32_t>(parsed.blocks.size());
    // Slots 1 to 6 count the headings per level. Slot 0 stays unused, because levels are clamped
    // into 1 to 6 before they are used as an index.
    std::array<std::size_t, 7> perLevel{};
    for (const Block& block : parsed.blocks) {
        if (const auto* heading = std::get_if<kind::Heading>(&block.kind)) {
            ++perLevel[std::clamp<int>(heading->level, 1, 6)];
        }
    }
    // Zero means no cut. Just levels 1 to 3 are considered: one h1 and three h2 give counts of 1
    // and 3, so the cut is made at level 2, while a file that repeats nothing above h4 stays
    // whole.
    int cut = 0;
    for (int level = 1; level <= 3 && cut == 0; ++level) {
        if (perLevel[level] >= 2) cut = level;
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> parts;
    if (cut == 0) return {{0, count}};
    std::uint32_t start = 0;
    for (std::uint32_t j = 0; j < count; ++j) {
        const Block& block = parsed.blocks[j];
        const auto* heading = std::get_if<kind::Heading>(&block.kind);
        // The test j > start avoids an empty part when the file opens with a heading of the cut
        // level. Headings inside notes do not cut, as that would tear a note's body apart.
        if (heading && std::clamp<int>(heading->level, 1, 6) == cut && j > start && !block.footnote && !block.note) {
            parts.emplace_back(start, j);
            start = j;
        }
    }
    parts.emplace_back(start, count);
    return parts;
}

// Takes the sources by value because the blocks are moved out of them in step 9; whatever needs
// the parsed blocks in place has to run before that.
Read<ParsedBook> assembleBook(std::vector<SourceDocument> sources, std::vector<ContentsSource> contents,
                              Metadata metadata, SourceFormat format, Diagnostics diagnostics,
                              const ResourceLoader& loader, const Limits& limits) {
    ParsedBook book;

    // 1. Documents, one per part.
    std::size_t documentCount = 0;
    for (const SourceDocument& source : sources) documentCount += source.parts.size();
    if (documentCount > kMaxDocuments) {
        return Refusal{"too-large", "This book has more documents than vesk can set."};
    }
    // One list per source, in the same order as `sources`. A source without parts gets an empty
    // list and contributes no documents, notes, anchors or blocks.
    std::vector<std::vector<PartPlace>> places(sources.size());
    for (std::size_t s = 0; s < sources.size(); ++s) {
        for (const auto& [start, end] : sources[s].parts) {
            places[s].push_back({static_cast<std::uint16_t>(book.documents.size()), start, end});
            book.documents.push_back(Document{sources[s].path, {}, std::nullopt});
        }
    }

    // 2. Notes, numbered book-wide.
    std::vector<std::uint32_t> noteBase(sources.size());
    for (std::size_t s = 0; s < sources.size(); ++s) {
        // Adding this base to a note number local to the file gives the book-wide one: if earlier
        // files hold 5 notes, local note 2 becomes 7.
        noteBase[s] = static_cast<std::uint32_t>(book.notes.size());
        if (places[s].empty()) continue;
        for (const NoteRef& ref : sources[s].parsed.notes) {
            const PartPlace& part = partHolding(places[s], ref.first);
            // The body is cut at the end of its part, because a note lies within one document, and
            // never ends before it begins. With a part of blocks 2 to 5 and a note from 3 to 6,
            // the end becomes 5, so the note covers blocks 1 to 3 of its document.
            const std::uint32_t end = std::max(std::min(ref.end, part.end), ref.first);
            Note note;
            note.anchor = Position{ref.first - part.start, 0, part.document};
            note.bodyDocument = part.document;
            note.bodyFirst = ref.first - part.start;
            note.bodyEnd = end - part.start;
            book.notes.push_back(std::move(note));
        }
    }

    // 3. Anchors and the ids of note references (whose return links are dropped).
    AnchorMap anchors;
    std::set<std::pair<std::string, std::string>> backLinks;
    for (std::size_t s = 0; s < sources.size(); ++s) {
        if (places[s].empty()) continue;
        const auto blockCount = static_cast<std::uint32_t>(sources[s].parsed.blocks.size());
        for (const auto& [id, target] : sources[s].parsed.anchors) {
            // An anchor may point past the last block, for example an id at the very end of a
            // file; it is moved back to the last block.
            const std::uint32_t b = blockCount == 0 ? 0 : std::min(target.block, blockCount - 1);
            const PartPlace& part = partHolding(places[s], b);
            std::optional<std::uint32_t> note;
            if (target.note) note = *target.note + noteBase[s];
            // try_emplace keeps the entry that came first when a path and id occur twice.
            anchors.try_emplace({sources[s].path, id}, AnchorEntry{Position{b - part.start, 0, part.document}, note});
        }
    }
    for (const SourceDocument& source : sources) {
        for (const std::string& id : source.parsed.noteRefs) backLinks.emplace(source.path, id);
    }

    // 4. Every id of a note body leads to the note.
    for (std::size_t s = 0; s < sources.size(); ++s) {
        for (std::size_t n = 0; n < sources[s].parsed.notes.size(); ++n) {
            for (const std::string& id : sources[s].parsed.notes[n].ids) {
                // Just ids already in the map are changed. This overrides the plain position
                // recorded in step 3, so a link into the middle of a note's body also opens the
                // note.
                if (auto found = anchors.find({sources[s].path, id}); found != anchors.end()) {
                    found->second.note = noteBase[s] + static_cast<std::uint32_t>(n);
                }
            }
        }
    }

    // 5. Document map: the earliest source of a path wins.
    DocumentMap documentMap;
    for (std::size_t s = 0; s < sources.size(); ++s) {
        // A source that was cut into several documents is represented by its first one, which is
        // where a link without a fragment leads.
        if (!places[s].empty()) documentMap.try_emplace(sources[s].path, places[s].front().document);
    }

    // 6. Links.
    std::vector<std::vector<std::optional<std::uint32_t>>> linkResults(sources.size());
    std::uint64_t broken = 0;
    for (std::size_t s = 0; s < sources.size(); ++s) {
        const std::string& base = sources[s].path;
        for (const LinkRef& ref : sources[s].parsed.links) {
            LinkTarget target = resolveLink(documentMap, anchors, base, ref.href);
            const std::size_t hash = ref.href.find('#');
            const std::string_view pathPart = std::string_view(ref.href).substr(0, hash);
            const std::string fragment =
                hash == std::string::npos ? std::string() : percentDecode(std::string_view(ref.href).substr(hash + 1));
            // A link back to a note reference gets an empty result: its text remains but it is
            // neither stored in the book nor counted as broken.
            if (backLinks.contains({targetPath(base, pathPart), fragment})) {
                linkResults[s].push_back(std::nullopt);
                continue;
            }
            if (std::holds_alternative<link::Broken>(target)) {
                ++broken;
                if (ref.noteRef) diagnostics.warn("broken-note", "A note reference (" + ref.href + ") points to nothing.");
            } else if (const auto* note = std::get_if<link::Note>(&target)) {
                std::string label = stripBrackets(ref.label);
                // The first reference with a usable label names the note; later references do not
                // change it.
                if (book.notes[note->note].label.empty() && !label.empty()) book.notes[note->note].label = std::move(label);
            }
            // Broken targets are stored too, so their runs keep a valid link number.
            book.links.push_back(std::move(target));
            linkResults[s].push_back(static_cast<std::uint32_t>(book.links.size() - 1));
        }
    }
    if (broken > 0) {
        diagnostics.warn("broken-links",
                         std::to_string(broken) + " links point to nothing in the book and are set as plain text.");
    }

    // 7. Notes without a written label are numbered.
    for (std::size_t n = 0; n < book.notes.size(); ++n) {
        // The number is the note's place in the whole book, not a count of unlabelled notes: an
        // unlabelled second note becomes "2" even if the first is labelled "3".
        if (book.notes[n].label.empty()) book.notes[n].label = std::to_string(n + 1);
    }

    // 8. Images, each distinct path loaded and checked once.
    std::map<std::string, std::optional<std::uint32_t>> imageMap;
    std::vector<std::vector<std::optional<std::uint32_t>>> imageResults(sources.size());
    for (std::size_t s = 0; s < sources.size(); ++s) {
        for (const std::string& entry : sources[s].parsed.images) {
            const std::string key = isExternal(entry) ? entry : resolvePath(sources[s].path, entry);
            auto found = imageMap.find(key);
            if (found == imageMap.end()) {
                // Failures are remembered as well, so a missing picture used ten times is asked
                // for once and warned about once.
                found = imageMap.emplace(key, resolveImage(key, loader, limits, diagnostics, book.images)).first;
            }
            imageResults[s].push_back(found->second);
        }
    }

    // 9. Blocks move into their documents with book-wide numbers.
    for (std::size_t s = 0; s < sources.size(); ++s) {
        std::vector<Block>& blocks = sources[s].parsed.blocks;
        const auto& links = linkResults[s];
        const auto& images = imageResults[s];
        std::size_t partIndex = 0;
        for (std::uint32_t j = 0; j < blocks.size(); ++j) {
            if (places[s].empty()) break;
            while (partIndex + 1 < places[s].size() && places[s][partIndex + 1].start <= j) ++partIndex;
            Block block = std::move(blocks[j]);
            if (block.note) *block.note += noteBase[s];
            if (auto* image = std::get_if<kind::Image>(&block.kind)) {
                // The index in the block counts the file's own images; one outside the table is
                // treated like a picture that could not be placed.
                const auto placed = image->image < images.size() ? images[image->image] : std::nullopt;
                if (placed) {
                    image->image = *placed;
                } else {
                    // The block is emptied instead of removed. Note and anchor positions were
                    // computed as block number minus part start, and removing a block would shift
                    // the ones after it.
                    block.kind = kind::Paragraph{};
                    block.runs.clear();
                }
            }
            // A picture within a line is dropped with its run when it could not be placed, and the
            // text on either side stays.
            std::erase_if(block.runs, [&](Run& r) {
                auto* image = std::get_if<run::Image>(&r);
                if (image == nullptr) return false;
                const auto placed = image->image < images.size() ? images[image->image] : std::nullopt;
                if (placed) image->image = *placed;
                return !placed;
            });
            for (Run& r : block.runs) {
                if (auto* t = std::get_if<run::Text>(&r); t && t->link) {
                    // Swaps the file-local number for the book-wide one. A dropped return link has
                    // an empty entry here, which turns its text plain.
                    t->link = *t->link < links.size() ? links[*t->link] : std::nullopt;
                }
            }
            book.documents[places[s][partIndex].document].blocks.push_back(std::move(block));
        }
    }
    // A picture left out leaves its item's marker to what the item sets next.
    for (Document& document : book.documents) handOnMarkers(document.blocks);
    for (Document& document : book.documents) {
        // Runs after the move because it needs the blocks in their documents. Just the first
        // heading is tried; if its text is empty, the document keeps no title.
        const auto heading = std::find_if(document.blocks.begin(), document.blocks.end(), [](const Block& b) {
            return std::holds_alternative<kind::Heading>(b.kind);
        });
        if (heading != document.blocks.end()) {
            std::string title = plainText(*heading);
            if (!title.empty()) document.title = std::move(title);
        }
    }

    // 10. Contents from the navigation, else from the level-1 and level-2 headings.
    for (const ContentsSource& source : contents) {
        for (const NavEntry& entry : source.entries) {
            const LinkTarget target = resolveLink(documentMap, anchors, source.path, entry.href);
            Position position;
            // An entry that leads to a note is placed at the note's first block. External and
            // broken entries are skipped, since they have no position in the book.
            if (const auto* note = std::get_if<link::Note>(&target)) {
                position = book.notes[note->note].anchor;
            } else if (const auto* internal = std::get_if<link::Internal>(&target)) {
                position = internal->position;
            } else {
                continue;
            }
            book.contents.push_back(ContentsEntry{text::collapseWhitespace(entry.title), position, entry.depth});
        }
    }
    // The fallback applies when not one navigation entry led into the book; a single usable entry
    // is enough to prevent it.
    if (book.contents.empty()) {
        for (std::size_t d = 0; d < book.documents.size(); ++d) {
            const auto& blocks = book.documents[d].blocks;
            for (std::size_t b = 0; b < blocks.size(); ++b) {
                const auto* heading = std::get_if<kind::Heading>(&blocks[b].kind);
                // Headings inside notes are left out, as are levels other than 1 and 2. The level
                // minus one gives the depth: 0 for h1 and 1 for h2.
                if (heading == nullptr || heading->level > 2 || heading->level == 0 || blocks[b].note) continue;
                book.contents.push_back(ContentsEntry{
                    plainText(blocks[b]),
                    Position{static_cast<std::uint32_t>(b), 0, static_cast<std::uint16_t>(d)},
                    static_cast<std::uint8_t>(heading->level - 1)});
            }
        }
    }

    // 11. The book.
    book.title = std::move(metadata.title);
    book.sortTitle = std::move(metadata.sortTitle);
    book.authors = std::move(metadata.authors);
    book.sortAuthor = std::move(metadata.sortAuthor);
    book.language = std::move(metadata.language);
    book.identifier = std::move(metadata.identifier);
    book.diagnostics = std::move(diagnostics);
    book.format = format;
    return book;
}

}  // namespace vesk::book::assemble
