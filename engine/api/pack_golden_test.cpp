// The pack and report of one small book, byte for byte: any change to reading, typesetting
// or pack writing that moves a single byte shows here. When a change is meant to alter the
// output, check the pages it draws, then take the new digests.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "engine/api/vesk_engine.h"
#include "base/sha256.h"

namespace vesk::engine {
namespace {

// Long paragraphs of hyphenable English with kerned pairs, ligatures, styles, a note and a
// run of capitals, so line breaking takes every pass.
constexpr std::string_view kBook = R"(# Loomings

Call me Ishmael. Some years ago—never mind how long precisely—having little or no money in my purse, and nothing particular to interest me on shore, I thought I would sail about a little and see the watery part of the world. It is a way I have of driving off the spleen and regulating the circulation. Whenever I find myself growing grim about the mouth; whenever it is a damp, drizzly November in my soul; whenever I find myself involuntarily pausing before coffin warehouses, and bringing up the rear of every funeral I meet; and especially whenever my hypos get such an upper hand of me, that it requires a strong moral principle to prevent me from deliberately stepping into the street, and methodically knocking people’s hats off—then, I account it high time to get to sea as soon as I can.

*This is my substitute for pistol and ball.* With a philosophical flourish **Cato** throws himself upon his sword; I quietly take to the ship. There is nothing surprising in this. If they but knew it, almost all men in their degree, some time or other, cherish very nearly the same feelings towards the ocean with me.[^1] AVAST, TOWARDS THE WAVES: “To Yonder Vale,” said Tom, “Wait.”

## The Carpet-Bag

I stuffed a shirt or two into my old carpet-bag, tucked it under my arm, and started for Cape Horn and the Pacific. Quitting the good city of old Manhatto, I duly arrived in New Bedford. It was a Saturday night in December. Much was I disappointed upon learning that the little packet for Nantucket had already sailed, and that no way of reaching that place would offer, till the following Monday.

[^1]: Flowing, fluffy, officious affliction: the ligatures ff, fi, fl, ffi and ffl.
)";

std::string slotDigest(std::uint32_t slot) {
  return sha256Hex(std::span(vesk_engine_result_data(slot), vesk_engine_result_len(slot)));
}

TEST(PackGolden, SmallBookForTheX4IsByteForByteTheSame) {
  const std::string_view name = "loomings.md", options = "profile=x4";
  ASSERT_EQ(vesk_engine_compile(reinterpret_cast<const std::uint8_t*>(kBook.data()), kBook.size(),
                                reinterpret_cast<const std::uint8_t*>(name.data()), name.size(),
                                reinterpret_cast<const std::uint8_t*>(options.data()), options.size()),
            VESK_ENGINE_DONE);
  EXPECT_EQ(slotDigest(VESK_ENGINE_SLOT_PACK), "ca1d357c441c123178fc05d5dfe04d1bb612b413682211551f099bb0d721644d");
  EXPECT_EQ(slotDigest(VESK_ENGINE_SLOT_REPORT), "26a9b8c57e3bc2a541e032c6939e6bb897b63d88600124cfe714d494d91c736d");
}

}  // namespace
}  // namespace vesk::engine
