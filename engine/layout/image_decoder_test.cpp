#include "engine/layout/image_decoder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/layout/image_fixtures_for_tests.h"

namespace vesk::engine::images {
namespace {

using fixtures::Bytes;
using fixtures::Picture;

// Left half grey 64, right half grey 200; the top-left pixel fully transparent.
Picture twoTones() {
  Picture p = Picture::filled(16, 8, 200);
  for (std::uint32_t y = 0; y < 8; ++y) {
    for (std::uint32_t x = 0; x < 8; ++x) std::fill_n(&p.rgba[(y * 16 + x) * 4], 3, 64);
  }
  p.rgba[3] = 0;
  return p;
}

struct Encoder {
  const char* name;
  std::function<Bytes(const Picture&)> encode;
  ImageFormat format;
  int tolerance;  // lossy formats may drift a little
  bool alpha;
};

const Encoder kEncoders[] = {
    {"png", [](const Picture& p) { return fixtures::encodePng(p); }, ImageFormat::Png, 0, true},
    {"interlaced png", [](const Picture& p) { return fixtures::encodePng(p, true); }, ImageFormat::Png, 0, true},
    {"jpeg", fixtures::encodeJpeg, ImageFormat::Jpeg, 6, false},
    {"webp", fixtures::encodeWebp, ImageFormat::Webp, 0, true},
    {"gif", [](const Picture& p) { return fixtures::encodeGif(p); }, ImageFormat::Gif, 0, true},
    {"interlaced gif", [](const Picture& p) { return fixtures::encodeGif(p, true); }, ImageFormat::Gif, 0, true},
};

TEST(ImageDecoder, EveryFormatDecodesToGreyOnWhite) {
  const Picture picture = twoTones();
  for (const Encoder& encoder : kEncoders) {
    const Bytes bytes = encoder.encode(picture);
    const auto header = readImageHeader(bytes);
    ASSERT_TRUE(header) << encoder.name;
    EXPECT_EQ(header->format, encoder.format) << encoder.name;
    EXPECT_EQ(header->width, 16u) << encoder.name;
    EXPECT_EQ(header->height, 8u) << encoder.name;

    const Decoded decoded = decodeGrey(bytes);
    ASSERT_TRUE(decoded.image) << encoder.name;
    EXPECT_EQ(decoded.problem, DecodeProblem::None);
    const GreyImage& image = *decoded.image;
    ASSERT_EQ(image.width, 16u);
    ASSERT_EQ(image.height, 8u);
    EXPECT_NEAR(image.at(3, 5), 64, encoder.tolerance) << encoder.name;
    EXPECT_NEAR(image.at(12, 2), 200, encoder.tolerance) << encoder.name;
    if (encoder.alpha) {
      EXPECT_EQ(image.at(0, 0), 255) << encoder.name << ": transparent lies on white";
    }
  }
}

TEST(ImageDecoder, ColourAndAlphaRules) {
  EXPECT_EQ(greyOnWhite(0, 0, 0, 128), 127);
  EXPECT_EQ(greyOnWhite(10, 20, 30, 0), 255);
  EXPECT_EQ(greyOnWhite(255, 0, 0, 255), 54);   // 0.2126 × 255
  EXPECT_EQ(greyOnWhite(0, 255, 0, 255), 182);  // 0.7152 × 255
  EXPECT_EQ(greyOnWhite(0, 0, 255, 255), 18);   // 0.0722 × 255
}

TEST(ImageDecoder, HostileBytesLeaveThePictureOut) {
  const Picture picture = twoTones();
  for (const Encoder& encoder : kEncoders) {
    const Bytes bytes = encoder.encode(picture);
    // Every truncation and a flipped byte at every place: never a crash, never a wrong size.
    for (std::size_t cut = 0; cut < bytes.size(); cut += 3) {
      const Decoded decoded = decodeGrey(std::span(bytes).first(cut));
      if (decoded.image) {
        EXPECT_EQ(decoded.image->width, 16u) << encoder.name;
        EXPECT_EQ(decoded.image->height, 8u) << encoder.name;
      }
    }
    for (std::size_t at = 0; at < bytes.size(); ++at) {
      Bytes broken = bytes;
      broken[at] ^= 0x5A;
      const Decoded decoded = decodeGrey(broken);
      if (decoded.image) {
        EXPECT_EQ(decoded.image->pixels.size(), std::size_t{decoded.image->width} * decoded.image->height);
      }
    }
  }
}

TEST(ImageDecoder, SizesAreCheckedBeforeDecoding) {
  auto png = [](std::uint32_t w, std::uint32_t h) {
    Bytes bytes = fixtures::encodePng(Picture::filled(2, 2, 9));
    for (int i = 0; i < 4; ++i) {
      bytes[16 + i] = static_cast<std::uint8_t>(w >> (24 - 8 * i));
      bytes[20 + i] = static_cast<std::uint8_t>(h >> (24 - 8 * i));
    }
    return bytes;
  };
  struct Case {
    const char* name;
    Bytes bytes;
    DecodeProblem expected;
  };
  const Case cases[] = {
      {"nothing", {}, DecodeProblem::Unrecognised},
      {"text", Bytes{'h', 'e', 'l', 'l', 'o'}, DecodeProblem::Unrecognised},
      {"huge png header", png(20000, 20000), DecodeProblem::TooLarge},
      {"png area past the limit", png(16000, 16000), DecodeProblem::TooLarge},
      {"zero-width png", png(0, 5), DecodeProblem::Broken},
  };
  for (const Case& c : cases) {
    const Decoded decoded = decodeGrey(c.bytes);
    EXPECT_FALSE(decoded.image) << c.name;
    EXPECT_EQ(decoded.problem, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace vesk::engine::images
