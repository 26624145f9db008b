#pragma once

#include "engine/book/limits.h"
#include "engine/book/refusal.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct zip;

namespace vesk::book::epub {

// An EPUB opened over the input bytes, which it borrows. Entries are decompressed one at a
// time on request, within the per-entry and per-book limits.
class EpubArchive {
public:
    // Opens the archive and runs the checks that come before any text is read: entry count,
    // DRM signs, encryption, container and package.
    static Read<EpubArchive> open(std::span<const std::uint8_t> bytes, const Limits& limits);

    EpubArchive(EpubArchive&&) noexcept;
    EpubArchive& operator=(EpubArchive&&) noexcept;
    ~EpubArchive();

    // The entry's bytes; nothing when it is absent, encrypted, over the limits or damaged.
    std::optional<std::vector<std::uint8_t>> readEntry(const std::string& name);
    bool has(const std::string& name) const { return names_.contains(name); }
    // Whether the entry is there but compressed with a method other than storing and deflate,
    // which readEntry can't undo: its absence then is no absence.
    bool unsupportedCompression(const std::string& name) const;

    const std::string& packagePath() const { return packagePath_; }
    const std::string& packageText() const { return packageText_; }

private:
    struct ZipCloser {
        void operator()(zip* archive) const;
    };
    EpubArchive(std::unique_ptr<zip, ZipCloser> archive, const Limits& limits);

    std::unique_ptr<zip, ZipCloser> archive_;
    std::map<std::string, std::uint64_t> names_;  // the later of two equal names wins
    Limits limits_;
    std::uint64_t bytesRead_ = 0;
    std::string packagePath_;
    std::string packageText_;
};

// The refusal of a book whose container or package file is compressed with a method vesk
// doesn't read.
Refusal unsupportedCompressionRefusal(const std::string& name);

// A leading byte-order mark dropped, invalid sequences replaced: archive text never refuses.
std::string decodeText(std::span<const std::uint8_t> bytes);

}  // namespace vesk::book::epub
