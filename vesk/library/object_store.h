#pragma once

#include <array>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vesk::library {

// The content-addressed store of every file the library owns besides the catalog. Each object is
// named by the SHA-256 of its bytes (64 lower-case hex digits), written once, read-only, and
// never changed in place. A plain value without state beyond its folders: safe from any thread.
class ObjectStore {
 public:
  enum class Kind { originals, packs, firmware };
  static constexpr std::array<Kind, 3> allKinds{Kind::originals, Kind::packs, Kind::firmware};
  static std::string_view rawText(Kind kind);
  static std::optional<Kind> kindFromRawText(std::string_view text);

  // A store failure. It carries no sentence: the caller that reports it words it.
  struct Problem : std::exception {
    enum class Kind {
      damaged,      // the object no longer hashes to its name
      invalidName,  // the name is not 64 lower-case hex digits; nothing was touched
      fileError,    // the file system refused; `errnoValue` says why
    };
    Kind kind;
    std::string name;  // the object name concerned
    int errnoValue = 0;
    // For `putFile`: the file copied in failed to be read, not the store's own disk.
    bool reading = false;

    Problem(Kind k, std::string n, int e = 0) : kind(k), name(std::move(n)), errnoValue(e) {}
    bool isNotFound() const { return kind == Kind::fileError && errnoValue == ENOENT; }
    const char* what() const noexcept override;
  };

  // Creates "originals", "packs", "firmware" and "incoming" under `root` and removes whatever an
  // earlier run left in "incoming" (files being written when it stopped).
  // Throws Problem (fileError) when a folder can't be created. Run once, under the library lock.
  explicit ObjectStore(std::filesystem::path root);

  const std::filesystem::path& root() const { return root_; }

  // The one gate through which an object name becomes a path: names come from catalog rows,
  // readers and backups, so anything but 64 lower-case hex digits is refused.
  static bool isObjectName(std::string_view sha256);

  // The object's path. Throws Problem (invalidName) for a name that is not an object name.
  std::filesystem::path url(Kind kind, std::string_view sha256) const;

  // Stores `bytes` durably under their hash; returns the object name. An existing object that
  // verifies costs no write; a damaged one is replaced. Concurrent puts of the same bytes are safe.
  std::string put(std::span<const std::uint8_t> bytes, Kind kind) const;
  // The same for bytes whose hash the caller has just taken from these very bytes (a capture's):
  // an original is hashed once on its way in. `sha256` must be their hash; it names the object.
  std::string putHashed(std::span<const std::uint8_t> bytes, std::string_view sha256, Kind kind) const;
  // The same for the bytes read from `fd` to its end, streamed in pieces: a large file is
  // never held whole in memory. The object is named by what was read. `between` is called
  // before each piece is read: what it throws ends the copy, leaves no part of the file behind
  // and reaches the caller. Given `expected`, bytes that hash to another name are not stored:
  // Problem damaged, naming `expected`.
  std::string putFile(int fd, Kind kind, const std::function<void()>& between = {},
                      std::string_view expected = {}) const;

  // Succeeds when the object reads back and hashes to its name. Throws Problem: fileError
  // (ENOENT for a missing object), damaged, or invalidName. `between` is called before each
  // piece is hashed: what it throws ends the reading and reaches the caller.
  void verify(Kind kind, std::string_view sha256, const std::function<void()>& between = {}) const;

  // The object's byte count; absent when it can't be read (missing, or not an object name).
  std::optional<std::int64_t> size(Kind kind, std::string_view sha256) const;

  bool contains(Kind kind, std::string_view sha256) const;

  // Deletes a pack; throws Problem (fileError) when it is not there.
  void removePack(std::string_view sha256) const;

 private:
  std::filesystem::path folder(Kind kind) const;
  std::filesystem::path incoming() const;
  void settleIncoming() const;

  std::filesystem::path root_;
};

}  // namespace vesk::library
