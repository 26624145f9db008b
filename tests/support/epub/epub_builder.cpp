#include "tests/support/epub/epub_builder.h"

namespace vesk::test {

EpubBuilder::EpubBuilder()
    : metadata_("<dc:title>A Test Book</dc:title>"
                "<dc:creator>Jane Austen</dc:creator>"
                "<dc:language>en-GB</dc:language>"
                "<dc:identifier id=\"uid\">urn:uuid:0000-test</dc:identifier>") {}

EpubBuilder& EpubBuilder::metadata(std::string xml) {
    metadata_ = std::move(xml);
    return *this;
}

EpubBuilder& EpubBuilder::packageText(std::string text) {
    packageText_ = std::move(text);
    return *this;
}

EpubBuilder& EpubBuilder::packagePath(std::string path) {
    packagePath_ = std::move(path);
    return *this;
}

EpubBuilder& EpubBuilder::containerText(std::string text) {
    containerText_ = std::move(text);
    return *this;
}

EpubBuilder& EpubBuilder::withoutContainer() {
    container_ = false;
    return *this;
}

EpubBuilder& EpubBuilder::spineAttributes(std::string attributes) {
    spineAttributes_ = std::move(attributes);
    return *this;
}

EpubBuilder& EpubBuilder::chapter(std::string id, std::string href, std::string_view body,
                                  std::string_view head) {
    return item(Item{std::move(id), std::move(href), "application/xhtml+xml", "", xhtml(body, head),
                     true, "", true});
}

EpubBuilder& EpubBuilder::nav(std::string href, std::string_view navBody) {
    return item(Item{"nav", std::move(href), "application/xhtml+xml", "nav", xhtml(navBody), false,
                     "", true});
}

EpubBuilder& EpubBuilder::item(Item item) {
    items_.push_back(std::move(item));
    return *this;
}

EpubBuilder& EpubBuilder::file(ZipEntry entry) {
    files_.push_back(std::move(entry));
    return *this;
}

EpubBuilder& EpubBuilder::file(std::string name, std::string_view content) {
    return file(ZipEntry{std::move(name), bytesOf(content), true, false, {}, false});
}

std::string EpubBuilder::xhtml(std::string_view body, std::string_view head) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\" "
        "xmlns:epub=\"http://www.idpf.org/2007/ops\"><head><title>t</title>";
    out += head;
    out += "</head><body>";
    out += body;
    out += "</body></html>";
    return out;
}

std::string EpubBuilder::resolve(const std::string& href) const {
    const std::size_t slash = packagePath_.rfind('/');
    return slash == std::string::npos ? href : packagePath_.substr(0, slash + 1) + href;
}

std::string EpubBuilder::package() const {
    if (!packageText_.empty()) return packageText_;
    std::string opf =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"uid\">"
        "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">";
    opf += metadata_;
    opf += "</metadata><manifest>";
    for (const Item& i : items_) {
        opf += "<item id=\"" + i.id + "\" href=\"" + i.href + "\" media-type=\"" + i.mediaType + "\"";
        if (!i.properties.empty()) opf += " properties=\"" + i.properties + "\"";
        opf += "/>";
    }
    opf += "</manifest><spine";
    if (!spineAttributes_.empty()) opf += " " + spineAttributes_;
    opf += ">";
    for (const Item& i : items_) {
        if (!i.inSpine) continue;
        opf += "<itemref idref=\"" + i.id + "\"";
        if (!i.itemrefProperties.empty()) opf += " properties=\"" + i.itemrefProperties + "\"";
        opf += "/>";
    }
    opf += "</spine></package>";
    return opf;
}

std::vector<std::uint8_t> EpubBuilder::build() const {
    ZipWriter zip;
    for (ZipEntry& entry : entries()) zip.add(std::move(entry));
    return zip.finish();
}

std::vector<ZipEntry> EpubBuilder::entries() const {
    std::vector<ZipEntry> entries;
    const auto add = [&](std::string name, std::string_view text, bool deflate = true) {
        entries.push_back(ZipEntry{std::move(name), bytesOf(text), deflate, false, {}, false});
    };
    add("mimetype", "application/epub+zip", false);
    if (container_) {
        const std::string container =
            !containerText_.empty()
                ? containerText_
                : "<?xml version=\"1.0\"?>\n"
                  "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
                  "<rootfiles><rootfile full-path=\"" +
                      packagePath_ +
                      "\" media-type=\"application/oebps-package+xml\"/></rootfiles></container>";
        add("META-INF/container.xml", container);
    }
    add(packagePath_, package());
    for (const Item& i : items_) {
        if (i.stored) add(resolve(i.href), i.content);
    }
    entries.insert(entries.end(), files_.begin(), files_.end());
    for (ZipEntry& entry : entries) {
        for (const auto& [name, method] : methods_) {
            if (entry.name == name && !entry.precompressed) entry.precompressed = ZipEntry::Precompressed{method, entry.data};
        }
    }
    return entries;
}

EpubBuilder& EpubBuilder::compressedWith(std::string name, std::uint16_t method) {
    methods_.emplace_back(std::move(name), method);
    return *this;
}

}  // namespace vesk::test
