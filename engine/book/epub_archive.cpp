#include "engine/book/epub_archive.h"

#include "engine/book/unicode.h"
#include "engine/book/xml_util.h"

#include <zip.h>

#include <algorithm>
#include <array>

namespace vesk::book::epub {

namespace {

const Refusal kDrm{"drm",
                   "This book is DRM-protected, so vesk cannot read it. Books bought from shops that use DRM need "
                   "to be DRM-free to be set."};

constexpr std::string_view kIdpfFontObfuscation = "http://www.idpf.org/2008/embedding";
constexpr std::string_view kAdobeFontObfuscation = "http://ns.adobe.com/pdf/enc#RC";

bool isFont(std::string_view uri) {
    const std::string lower = unicode::asciiLower(uri);
    return lower.ends_with(".otf") || lower.ends_with(".ttf") || lower.ends_with(".woff") ||
           lower.ends_with(".woff2") || lower.find("font") != std::string::npos;
}

// Only obfuscated fonts are tolerated; encryption of anything else is DRM.
bool onlyObfuscatedFonts(const pugi::xml_document& encryption) {
    bool passes = true;
    xml::forEachElement(encryption, [&](const pugi::xml_node& element) {
        if (!passes || xml::localName(element) != "EncryptedData") return;
        const pugi::xml_node method = xml::firstElement(element, "EncryptionMethod");
        const auto algorithm = method ? xml::attribute(method, "Algorithm") : std::nullopt;
        if (!algorithm || (*algorithm != kIdpfFontObfuscation && *algorithm != kAdobeFontObfuscation)) {
            passes = false;
            return;
        }
        const pugi::xml_node reference = xml::firstElement(element, "CipherReference");
        const auto uri = reference ? xml::attribute(reference, "URI") : std::nullopt;
        if (!isFont(uri.value_or(""))) passes = false;
    });
    return passes;
}

}  // namespace

void EpubArchive::ZipCloser::operator()(zip* archive) const { zip_discard(archive); }

EpubArchive::EpubArchive(std::unique_ptr<zip, ZipCloser> archive, const Limits& limits)
    : archive_(std::move(archive)), limits_(limits) {}
EpubArchive::EpubArchive(EpubArchive&&) noexcept = default;
EpubArchive& EpubArchive::operator=(EpubArchive&&) noexcept = default;
EpubArchive::~EpubArchive() = default;

std::string decodeText(std::span<const std::uint8_t> bytes) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return unicode::fromLossy(text);
}

Read<EpubArchive> EpubArchive::open(std::span<const std::uint8_t> bytes, const Limits& limits) {
    const Refusal damaged{"not-epub", "This file is damaged: it is not a readable EPUB archive."};
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source == nullptr) {
        zip_error_fini(&error);
        return damaged;
    }
    zip_t* opened = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (opened == nullptr) {
        zip_source_free(source);
        return damaged;
    }
    EpubArchive archive(std::unique_ptr<zip, ZipCloser>(opened), limits);

    const zip_int64_t count = zip_get_num_entries(opened, 0);
    if (count < 0) return damaged;
    if (static_cast<std::uint64_t>(count) > limits.maxEntries) {
        return Refusal{"too-large", "This book has too many files inside it to be set."};
    }
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        const char* raw = zip_get_name(opened, i, ZIP_FL_ENC_RAW);
        if (raw == nullptr) continue;
        const std::string_view name(raw);
        archive.names_[unicode::isValidUtf8(name) ? std::string(name) : unicode::fromCp437(name)] = i;
    }

    if (archive.has("META-INF/license.lcpl") || archive.has("META-INF/sinf.xml")) return kDrm;

    // An encryption file that is there but can't be read is treated as one that can't be
    // parsed: without it the book can't be shown to hold only obfuscated fonts.
    if (archive.has("META-INF/encryption.xml")) {
        const auto encryption = archive.readEntry("META-INF/encryption.xml");
        if (!encryption) return kDrm;
        pugi::xml_document document;
        if (!xml::parse(document, decodeText(*encryption)) || !onlyObfuscatedFonts(document)) return kDrm;
    }

    const auto container = archive.readEntry("META-INF/container.xml");
    if (!container) {
        if (archive.unsupportedCompression("META-INF/container.xml")) {
            return unsupportedCompressionRefusal("META-INF/container.xml");
        }
        return Refusal{"not-epub", "This file is not an EPUB: it has no META-INF/container.xml."};
    }
    pugi::xml_document containerDocument;
    const Refusal noPackage{"not-epub", "This EPUB does not say where its package is."};
    if (!xml::parse(containerDocument, decodeText(*container))) return noPackage;
    const pugi::xml_node rootfile = xml::firstElement(containerDocument, "rootfile");
    const auto fullPath = rootfile ? xml::attribute(rootfile, "full-path") : std::nullopt;
    if (!fullPath) return noPackage;
    archive.packagePath_ = std::string(*fullPath);

    const auto package = archive.readEntry(archive.packagePath_);
    if (!package) {
        if (archive.unsupportedCompression(archive.packagePath_)) return unsupportedCompressionRefusal(archive.packagePath_);
        return Refusal{"not-epub", "This EPUB's package file is missing."};
    }
    archive.packageText_ = decodeText(*package);
    return archive;
}

Refusal unsupportedCompressionRefusal(const std::string& name) {
    return Refusal{"compression", "This EPUB is compressed with a method vesk does not support (" + name + ")."};
}

bool EpubArchive::unsupportedCompression(const std::string& name) const {
    const auto found = names_.find(name);
    if (found == names_.end()) return false;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive_.get(), found->second, ZIP_FL_ENC_RAW, &stat) != 0) return false;
    return (stat.valid & ZIP_STAT_COMP_METHOD) && stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE;
}

std::optional<std::vector<std::uint8_t>> EpubArchive::readEntry(const std::string& name) {
    const auto found = names_.find(name);
    if (found == names_.end()) return std::nullopt;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive_.get(), found->second, ZIP_FL_ENC_RAW, &stat) != 0) return std::nullopt;
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE) return std::nullopt;
    if ((stat.valid & ZIP_STAT_SIZE) && stat.size > limits_.maxEntry) return std::nullopt;
    // Only stored and deflated entries belong in a book; any other method counts as damage.
    if (!(stat.valid & ZIP_STAT_COMP_METHOD) ||
        (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE)) {
        return std::nullopt;
    }

    zip_file_t* file = zip_fopen_index(archive_.get(), found->second, 0);
    if (file == nullptr) return std::nullopt;
    // Never trust the declared size: read at most one byte past the limit.
    const std::uint64_t cap = limits_.maxEntry + 1;
    std::vector<std::uint8_t> data;
    data.reserve(std::min<std::uint64_t>((stat.valid & ZIP_STAT_SIZE) ? stat.size : 0, cap));
    std::array<std::uint8_t, 65536> chunk;
    bool failed = false;
    while (data.size() < cap) {
        const zip_uint64_t want = std::min<std::uint64_t>(chunk.size(), cap - data.size());
        const zip_int64_t got = zip_fread(file, chunk.data(), want);
        if (got < 0) {
            failed = true;
            break;
        }
        if (got == 0) break;
        data.insert(data.end(), chunk.data(), chunk.data() + got);
    }
    zip_fclose(file);
    if (failed || data.size() > limits_.maxEntry) return std::nullopt;
    bytesRead_ += data.size();
    if (bytesRead_ > limits_.maxTotal) return std::nullopt;
    return data;
}

}  // namespace vesk::book::epub
