/*
 * Turns the bytes of one file into a finished book or a refusal. The work runs in a fixed order:
 * size, digest, format, the reader for that format, then the fields the reader left blank, and
 * last a check that something can be set. The first failure ends it, so each step may rely on the
 * ones before. Cover lookup is a shorter path that takes zip input alone and skips the readers.
 */
#include "engine/book/read_book.h"

#include "engine/book/epub_reader.h"
#include "engine/book/html_reader.h"
#include "engine/book/markdown_reader.h"
#include "engine/book/normalize.h"
#include "engine/book/sort_keys.h"
#include "engine/book/unicode.h"

#include "base/sha256.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace vesk::book {

namespace {

// The signature that opens a zip archive's first entry. Other zip files match it too, so a match
// only picks the EPUB reader, which may still refuse the file.
constexpr std::string_view kZipSignature = "PK\x03\x04";

bool startsWith(std::span<const std::uint8_t> bytes, std::string_view prefix) {
    // The size is compared first, so that memcmp doesn't read past the end of a short input.
    return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

enum class Format { Epub, Markdown, Html };

Refusal unsupported(std::string message) { return Refusal{"unsupported-format", std::move(message)}; }

const char* const kPdfMessage = "This is a PDF, which vesk does not set. Try an EPUB of the same book.";

// The first rule that applies wins; only the first 512 bytes are looked at for markup.
Read<Format> recognise(std::span<const std::uint8_t> bytes, std::string_view fileName) {
    // Bytes are asked before the name: an EPUB called "notes.md" is still read as an EPUB, and a
    // PDF called "book.epub" gets the PDF message.
    if (bytes.size() >= 4 && startsWith(bytes, kZipSignature)) return Format::Epub;
    if (bytes.size() >= 4 && startsWith(bytes, "%PDF")) return unsupported(kPdfMessage);
    const std::string name = unicode::asciiLower(fileName);
    if (name.ends_with(".pdf")) return unsupported(kPdfMessage);
    // A known ending outranks the markup search below, so a ".md" file that begins with "<html" is
    // read as Markdown.
    if (name.ends_with(".md") || name.ends_with(".markdown")) return Format::Markdown;
    if (name.ends_with(".html") || name.ends_with(".htm") || name.ends_with(".xhtml")) return Format::Html;
    const std::size_t head = std::min<std::size_t>(bytes.size(), 512);
    // The text isn't validated yet, and the cut at 512 bytes may fall inside a UTF-8 sequence,
    // hence the lossy conversion.
    const std::string start = unicode::asciiLower(
        unicode::fromLossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), head)));
    if (start.find("<html") != std::string::npos || start.find("<!doctype html") != std::string::npos) {
        return Format::Html;
    }
    // Stands after the markup search, so a ".txt" file that holds "<html" near its start is read
    // as HTML and not refused.
    if (name.ends_with(".txt")) {
        return unsupported("Plain text files are not set by vesk: convert it to Markdown (add a # title) and try again.");
    }
    for (std::string_view kindle : {".mobi", ".azw", ".azw3", ".kfx"}) {
        if (name.ends_with(kindle)) return unsupported("This is a Kindle book. vesk sets EPUB, Markdown and HTML.");
    }
    return unsupported("vesk sets EPUB, Markdown and HTML files, and could not tell what this file is.");
}

// An empty book is often one whose every document or picture was left out: the refusal says
// why, with the first few warnings that tell what was left out.
std::string emptyBookMessage(const Diagnostics& diagnostics) {
    // Codes of warnings that can explain an empty book. Others, such as "language", are passed
    // over in the message.
    static constexpr std::array<std::string_view, 9> kLeftOut = {
        "spine", "missing", "unreadable", "unsupported", "svg", "missing-image", "external-image", "bad-image",
        "image-too-large"};
    std::string message = "This book has no text that vesk can set.";
    int told = 0;
    for (const Warning& warning : diagnostics.warnings) {
        if (told == 3 || std::find(kLeftOut.begin(), kLeftOut.end(), warning.code) == kLeftOut.end()) continue;
        message += " " + warning.message;
        ++told;
    }
    return message;
}

// One block that isn't empty, in whichever document, is enough.
bool hasSomethingToSet(const ParsedBook& book) {
    for (const Document& document : book.documents) {
        for (const Block& block : document.blocks) {
            if (!blockIsEmpty(block)) return true;
        }
    }
    return false;
}

}  // namespace

Read<ParsedBook> readBook(std::span<const std::uint8_t> bytes, std::string_view fileName, const Limits& limits) {
    if (bytes.size() > limits.maxInput) {
        return Refusal{"too-large", "This file is larger than " + std::to_string(limits.maxInput / 1'048'576) +
                                        " MB, which vesk does not set."};
    }
    // Taken over the input as given, before a byte order mark is cut off, so the same text with
    // and without the mark gets different digests.
    const auto digest = vesk::sha256(bytes);

    const auto format = recognise(bytes, fileName);
    if (!format) return format.refusal();

    Read<ParsedBook> read = Refusal{};
    if (*format == Format::Epub) {
        read = epub::readEpub(bytes, limits);
    } else {
        std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        // The mark is dropped before the readers see the text; otherwise it would count as the
        // first character.
        if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
        if (!unicode::isValidUtf8(text)) return Refusal{"encoding", "This file is not UTF-8 text."};
        read = *format == Format::Markdown ? text::readMarkdown(text, fileName, limits)
                                           : html::readHtmlBook(text, fileName, SourceFormat::Html, limits);
    }
    if (!read) return read;

    ParsedBook& book = *read;
    std::copy(digest.begin(), digest.end(), book.sourceSha256.begin());
    // Collapsing comes before the test for empty, so a title of white space alone also falls back
    // to the first document that has a title, then to "Untitled".
    book.title = text::collapseWhitespace(book.title);
    if (book.title.empty()) {
        const auto titled = std::find_if(book.documents.begin(), book.documents.end(),
                                         [](const Document& d) { return d.title.has_value(); });
        book.title = titled != book.documents.end() ? *titled->title : "Untitled";
    }
    // Needs the final title: a fallback title gets its sort key here too. A sort title from the
    // source is kept.
    if (book.sortTitle.empty()) book.sortTitle = text::sortTitle(book.title);
    if (book.sortAuthor.empty() && !book.authors.empty()) book.sortAuthor = text::sortAuthor(book.authors.front());
    if (book.language.empty()) {
        book.language = "en";
        book.diagnostics.warn("language",
                              "The book does not say what language it is in: English hyphenation is used.");
    }
    // Runs last because the message is built from the warnings gathered so far.
    if (!hasSomethingToSet(book)) return Refusal{"empty", emptyBookMessage(book.diagnostics)};
    return read;
}

std::optional<Cover> readCover(std::span<const std::uint8_t> bytes) {
    const Limits limits;
    // The default limits apply here, whatever limits the caller gives readBook.
    if (bytes.size() < 4 || bytes.size() > limits.maxInput || !startsWith(bytes, kZipSignature)) return std::nullopt;
    return epub::findCover(bytes, limits);
}

}  // namespace vesk::book
