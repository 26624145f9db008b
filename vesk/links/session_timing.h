#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace vesk::links {

// The reader's counters for one session, from the finish reply. Not interpreted here.
struct SessionTiming {
  static constexpr std::size_t replySize = 49;

  std::uint32_t bytes = 0, chunks = 0, aside = 0, receive = 0, write = 0, sync = 0, space = 0, begin = 0,
                verify = 0, commit = 0, screen = 0, books = 0;

  bool operator==(const SessionTiming&) const = default;

  // Nothing when the reply is shorter than 49 bytes or of another version.
  static std::optional<SessionTiming> fromReply(std::span<const std::uint8_t> reply);
};

}  // namespace vesk::links
