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

int compileSlot(std::string_view book, std::string_view name, std::string_view options) {
  return vesk_engine_compile(reinterpret_cast<const std::uint8_t*>(book.data()), book.size(),
                             reinterpret_cast<const std::uint8_t*>(name.data()), name.size(),
                             reinterpret_cast<const std::uint8_t*>(options.data()), options.size());
}

std::string repeated(std::string_view text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// Words wider than any line in every shape that breaks them anywhere: plain and kerned
// letters with ligatures, an address, combining marks, small capitals, Tibetan stacks with and
// without syllable marks, hyphenable letters, styles and a link inside a word, dashes and
// hyphens, characters of two and four bytes; justified, flush and centred.
std::string longWordBook() {
  const std::string letters = repeated("AVToWafflefinflyoffice", 60);
  std::string book = "<html><head><title>Long words</title></head><body>\n";
  auto paragraph = [&](std::string_view attributes, std::string_view body) {
    book += "<p" + std::string(attributes) + ">" + std::string(body) + "</p>\n";
  };
  paragraph("", "Words before it " + letters + " and after it.");
  paragraph(" style=\"text-align: left\"", "Flush " + letters + " left.");
  paragraph(" style=\"text-align: center\"", "Centred " + letters + " too.");
  paragraph("", "See https://example.org/" + repeated("a/b-c.d_e?f=g&amp;h#ij@kl", 40) + " for it.");
  paragraph("", "Marks " + repeated("e\u0301a\u0300o\u0308", 300) + " done.");
  paragraph("", "Small <span class=\"sc\">" + repeated("AbcDefghIj\u00E9a\u0301", 150) + "</span> capitals.");
  paragraph("", repeated("\u0F40\u0FB2\u0F42\u0F7C", 400) + " \u0F56\u0F7C\u0F51\u0F0B" +
                    repeated("\u0F66\u0F90\u0F74\u0F62", 200) + "\u0F0B\u0F54\u0F0D");
  paragraph("", "Hyphens " + repeated("extraordinarily", 120) + " and " + repeated("well-known", 150) + " end.");
  paragraph("", "Styled " + repeated("abc", 300) + "<i>" + repeated("def", 300) + "</i><a href=\"#n\">" +
                    repeated("ghi", 300) + "</a>" + repeated("jk\u2014l/m", 100) + " end.");
  paragraph("", "Bytes " + repeated("\u0105\u0119\u00DF\U0001F600\u2060x", 300) + " end.");
  paragraph(" id=\"n\"", "Note.");
  return book + "</body></html>\n";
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

TEST(PackGolden, LongWordsAreSetByteForByteTheSame) {
  const std::string book = longWordBook();
  const struct {
    std::string_view options, pack, report;
  } cases[] = {
      {"profile=x4", "5142c12405305f1a31b86cd78784753e43b059f322c2e44534137dc745a4f9e5",
       "e620c789cee93985a437948e82925f59fa25d97e417da416b9242264b4d8405a"},
      {"profile=x4\nhyphenate=0\nhang=0\nmargins=wide", "33b372d021afcd322619e29d9795c03e6940a6b23809002b0de5f95f9737cd78",
       "d0f42419424437049dc461abd3bbfc65c0609c99910cd143a4747fe7d56e6233"},
  };
  for (const auto& [options, pack, report] : cases) {
    ASSERT_EQ(compileSlot(book, "long.html", options), VESK_ENGINE_DONE) << options;
    EXPECT_EQ(slotDigest(VESK_ENGINE_SLOT_PACK), pack) << options;
    EXPECT_EQ(slotDigest(VESK_ENGINE_SLOT_REPORT), report) << options;
  }
}

}  // namespace
}  // namespace vesk::engine
