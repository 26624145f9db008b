#pragma once

// Book pictures decoded to grey laid on white. Formats are recognised by their own
// signatures, never by name; the size in the header is checked before any pixel memory
// is taken and again against what the decoder reports.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/layout/grey_image.h"

namespace vesk::engine::images {

enum class ImageFormat : std::uint8_t { Jpeg, Png, Gif, Webp };

struct ImageHeader {
  ImageFormat format = ImageFormat::Png;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The format and size a picture's header announces; none when unrecognised or truncated.
std::optional<ImageHeader> readImageHeader(std::span<const std::uint8_t> bytes);

enum class DecodeProblem : std::uint8_t {
  None,
  Unrecognised,   // not JPEG, PNG, GIF or WebP
  Broken,         // the decoder gave up
  SizeMismatch,   // decoded size differs from the header's
  TooLarge,       // would need more memory than a picture may take
};

struct Decoded {
  std::optional<GreyImage> image;
  DecodeProblem problem = DecodeProblem::None;
};

// Largest sides and areas a picture may have. Decoders that stream rows hold one grey byte
// per pixel; those that need the whole colour picture at once hold four more.
inline constexpr std::uint32_t kMaxImageSide = 16384;
inline constexpr std::uint64_t kMaxImagePixels = 60'000'000;
inline constexpr std::uint64_t kMaxBufferedPixels = 16'777'216;
// Most a decoder may take for its own work beside the pixels, whatever its chunks claim.
inline constexpr std::size_t kMaxDecoderBytes = std::size_t{128} << 20;

// Decodes the first frame, colour to grey with the BT.709 weights, then laid on white.
Decoded decodeGrey(std::span<const std::uint8_t> bytes);

// Colour and alpha to grey on white, as every decoder path does it.
constexpr std::uint8_t greyOnWhite(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t alpha) {
  const std::uint32_t grey = (2126 * r + 7152 * g + 722 * b + 5000) / 10000;
  return static_cast<std::uint8_t>((alpha * grey + (255 - alpha) * 255 + 127) / 255);
}

}  // namespace vesk::engine::images
