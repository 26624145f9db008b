/*
 * Checks that the first byte is 1, then reads twelve little-endian 32-bit counters; bytes past the
 * 49th are ignored.
 */
#include "vesk/links/session_timing.h"

#include "base/little_endian.h"

namespace vesk::links {

std::optional<SessionTiming> SessionTiming::fromReply(std::span<const std::uint8_t> reply) {
  if (reply.size() < replySize || reply[0] != 1) return std::nullopt;
  SessionTiming t;
  // This is the wire order: counter i starts at byte 1 + 4 * i, so books fills bytes 45 to 48.
  std::uint32_t* ordered[] = {&t.bytes, &t.chunks, &t.aside,  &t.receive, &t.write,  &t.sync,
                              &t.space, &t.begin,  &t.verify, &t.commit,  &t.screen, &t.books};
  for (std::size_t i = 0; i < 12; ++i) *ordered[i] = loadLE32(reply.data() + 1 + 4 * i);
  return t;
}

}  // namespace vesk::links
