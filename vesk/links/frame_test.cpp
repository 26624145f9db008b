/*
 * Exercises frame encoding and stream decoding: the byte layout, splits at arbitrary points,
 * recovery after bad frames, the limit on kept console bytes and the filtering of console lines.
 * Expected values depend on the decoder holding back fewer than ten trailing bytes, so several
 * inputs are padded or counted with that in mind.
 */
#include "vesk/links/frame.h"

#include "base/crc32.h"

#include <gtest/gtest.h>

namespace vesk::links {
namespace {

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) append(out, part);
  return out;
}

TEST(Frame, EmptyPayloadIsTenBytesWithCrcOverTypeSeqAndLength) {
  const Bytes frame = Frame::encode(0x81, 0x1234, {});
  ASSERT_EQ(frame.size(), 10u);
  EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 6), (Bytes{0xA5, 0x81, 0x34, 0x12, 0, 0}));
  Bytes crc;
  appendLE32(crc, vesk::crc32(std::span(frame).subspan(1, 5)));
  EXPECT_EQ(Bytes(frame.begin() + 6, frame.end()), crc);
}

TEST(FrameDecoder, FindsFramesAmongConsoleTextAndSplits) {
  const Bytes a = Frame::encode(0x81, 1, text("one"));
  const Bytes b = Frame::encode(0x82, 2, text("two"));
  FrameDecoder decoder;
  // Five bytes cannot hold a frame, so they are not yet classed as text; they surface below as the
  // start of "short text".
  EXPECT_TRUE(decoder.feed(text("short")).empty()) << "fewer than ten bytes wait";
  EXPECT_TRUE(decoder.skipped().empty());

  const Bytes stream = concat({text(" text\n"), a, text("between"), b, text("tail")});
  std::vector<Frame> frames;
  for (const std::uint8_t byte : stream) {  // one byte at a time: each frame exactly once
    for (auto& frame : decoder.feed(std::span(&byte, 1))) frames.push_back(std::move(frame));
  }
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0], (Frame{0x81, 1, text("one")}));
  EXPECT_EQ(frames[1], (Frame{0x82, 2, text("two")}));
  EXPECT_EQ(decoder.skipped(), text("short text\nbetween"));
  EXPECT_EQ(decoder.buffered(), text("tail")) << "up to nine trailing bytes wait";
}

TEST(FrameDecoder, ResynchronisesAfterABadChecksumAndAnImpossibleLength) {
  Bytes corrupt = Frame::encode(0x81, 1, text("bad"));
  // Damages just the stored checksum. The length stays plausible, so it is the CRC comparison that
  // must reject the frame.
  corrupt.back() ^= 1;
  const Bytes good = Frame::encode(0x81, 2, text("good"));
  // A marker with a length above 4160 is text at once.
  const Bytes impossible = {0xA5, 0x81, 0, 0, 0x41, 0x10};
  FrameDecoder decoder;
  const auto frames = decoder.feed(concat({impossible, corrupt, good}));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].seq, 2);
  // Both rejected inputs pass to the console text byte by byte: 6 + 13 = 19 bytes.
  EXPECT_EQ(decoder.skipped().size(), impossible.size() + corrupt.size());

  // A valid frame starting one byte into a rejected one is still found.
  // Read as a frame at the first byte, the bytes make an empty frame with a wrong CRC.
  Bytes nested = {0xA5};
  append(nested, Frame::encode(0x81, 2, {}));
  FrameDecoder second;
  ASSERT_EQ(second.feed(nested).size(), 1u);
  EXPECT_EQ(second.skipped(), Bytes{0xA5});
}

TEST(FrameDecoder, KeepsOnlyTheNewest2048ConsoleBytes) {
  FrameDecoder decoder;
  Bytes noise(3000);
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>('a' + i % 26);
  decoder.feed(noise);
  decoder.feed(Bytes(20, 'z'));
  ASSERT_EQ(decoder.skipped().size(), 2048u);
  EXPECT_EQ(decoder.skipped().back(), 'z');
  // Of 3020 bytes fed, the last nine stay buffered, so 3011 were skipped: the 3000 noise bytes and
  // 11 of 'z'. The newest 2048 of those begin at index 3011 - 2048 = 963.
  EXPECT_EQ(decoder.skipped().front(), noise[3000 + 11 - 2048]);
}

TEST(FrameDecoder, ConsoleLinesKeepPrefixedAndLongLines) {
  FrameDecoder decoder;
  // The nine bytes held back are " short\n" and the last two bytes of the U+2028 separator. The
  // console text therefore ends in a lone 0xE2, which is filtered out, and the end of the text
  // closes the final piece.
  decoder.feed(
      text("seven77\n[vesk] ok 1\rfive5\r\na longer console line\n13 characters\n"
           "\t\x01"
           "ctrl\xc3\xa9 stripped here \xe2\x80\xa8 short\n"));
  EXPECT_EQ(decoder.consoleLines(), (std::vector<std::string>{"[vesk] ok 1", "a longer console line",
                                                              "13 characters", "ctrl stripped here"}));

  FrameDecoder many;
  std::string lines;
  for (int i = 0; i < 15; ++i) lines += "console line number " + std::to_string(i) + "\n";
  many.feed(text(lines + std::string(9, '\n')));  // the last nine bytes wait in the buffer
  const auto kept = many.consoleLines();
  ASSERT_EQ(kept.size(), 12u);
  EXPECT_EQ(kept.front(), "console line number 3");
  EXPECT_EQ(kept.back(), "console line number 14");
}

}  // namespace
}  // namespace vesk::links
