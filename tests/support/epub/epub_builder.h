#pragma once

#include "tests/support/epub/zip_writer.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::test {

// Builds small EPUB books in memory. The defaults make a readable EPUB 3 book with one
// title, author, language and identifier; every part can be replaced to make a broken one.
class EpubBuilder {
public:
    struct Item {
        std::string id;
        std::string href;  // relative to the package document, as written in the manifest
        std::string mediaType;
        std::string properties;
        std::string content;  // stored at the resolved path; nothing stored when `stored` is false
        bool inSpine = false;
        std::string itemrefProperties;
        bool stored = true;
    };

    EpubBuilder();

    // The package's <metadata> content; the default names a title, an author, a language
    // and an identifier.
    EpubBuilder& metadata(std::string xml);
    // Replaces the whole package text (the manifest and spine are then not written).
    EpubBuilder& packageText(std::string text);
    EpubBuilder& packagePath(std::string path);     // default "OEBPS/content.opf"
    EpubBuilder& containerText(std::string text);   // replaces the generated container.xml
    EpubBuilder& withoutContainer();
    EpubBuilder& spineAttributes(std::string attributes);  // e.g. toc="ncx"

    // An XHTML spine document whose <body> holds `body`.
    EpubBuilder& chapter(std::string id, std::string href, std::string_view body,
                         std::string_view head = {});
    // An EPUB 3 navigation document holding `navBody` inside <body>.
    EpubBuilder& nav(std::string href, std::string_view navBody);
    EpubBuilder& item(Item item);
    // A file of the archive that the manifest doesn't name (or names through item()).
    EpubBuilder& file(ZipEntry entry);
    EpubBuilder& file(std::string name, std::string_view content);
    // Writes the named file, generated or added, as compressed by another ZIP method (12 bzip2,
    // 14 LZMA …): its bytes go in as they are, for a reader that must not try to undo them.
    EpubBuilder& compressedWith(std::string name, std::uint16_t method);

    std::vector<std::uint8_t> build() const;
    // The files build() archives, in order.
    std::vector<ZipEntry> entries() const;

    static std::string xhtml(std::string_view body, std::string_view head = {});

private:
    std::string package() const;
    std::string resolve(const std::string& href) const;

    std::string metadata_;
    std::string packageText_;
    std::string packagePath_ = "OEBPS/content.opf";
    std::string containerText_;
    bool container_ = true;
    std::string spineAttributes_;
    std::vector<Item> items_;
    std::vector<ZipEntry> files_;
    std::vector<std::pair<std::string, std::uint16_t>> methods_;
};

}  // namespace vesk::test
