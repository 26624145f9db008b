#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::links {

// One decoded line of a reader's state log. Fields not used by a kind stay empty.
struct ReaderEvent {
  enum class Kind { position, passage, bookmark, unbookmark };

  static std::optional<Kind> kindFromRaw(std::string_view raw);
  static std::string_view raw(Kind kind);

  Kind kind = Kind::position;
  std::string book;
  std::string line;  // the whole line as received, without its line feed
  std::optional<std::string> anchor;
  std::optional<std::uint32_t> generation;
  std::optional<int> size;
  std::optional<int> progress;
  std::vector<std::string> bookmarks;
  std::optional<std::string> source;
  std::optional<std::uint32_t> fingerprint;
  std::optional<bool> exists;
  std::optional<std::uint32_t> interaction;
  std::optional<std::uint32_t> readAt;
  std::optional<std::uint32_t> seq;
  std::optional<std::string> epoch;
  std::optional<std::string> start;
  std::optional<std::string> end;
  std::optional<std::string> quote;
  std::optional<std::string> prefix;
  std::optional<std::string> suffix;

  bool operator==(const ReaderEvent&) const = default;
};

// A resume point in a reader's state log.
struct LogCursor {
  std::string epoch;  // 16 lower-case hexadecimal digits
  std::uint32_t offset = 0;
  bool operator==(const LogCursor&) const = default;
};

// Saved as a JSON object with exactly the keys "epoch" and "offset"; decoding needs both, the
// offset as an unsigned 32-bit number, else it throws nlohmann::json::exception.
void to_json(nlohmann::json& json, const LogCursor& cursor);
void from_json(const nlohmann::json& json, LogCursor& cursor);

// Where one state snapshot ended.
struct StateReceipt {
  std::string epoch;
  std::uint32_t from = 0;
  std::uint32_t offset = 0;
  std::uint32_t boundary = 0;
  int positions = 0;
  std::string snapshot;
  std::uint32_t generation = 0;
  bool more = false;
  std::optional<std::uint32_t> interaction;

  LogCursor cursor() const { return {epoch, offset}; }
  bool operator==(const StateReceipt&) const = default;
};

struct StateSnapshot {
  std::vector<ReaderEvent> events;
  StateReceipt receipt;
  bool operator==(const StateSnapshot&) const = default;
};

}  // namespace vesk::links
