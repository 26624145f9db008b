/*
 * Turns a JPEG, PNG, GIF or WebP picture held in memory into grey pixels. decodeGrey reads the
 * format and size straight from the bytes, checks the size against the limits, and only then hands
 * over to the decoder for that format. Each decoder compares the size its library reports with the
 * one already checked before it allocates the picture, so a file whose two readings differ ends as
 * SizeMismatch. Colours go through greyOnWhite, and a failure comes back as a Decoded with no
 * image and a DecodeProblem.
 */
#include "engine/layout/image_decoder.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/demux.h>

namespace vesk::engine::images {

namespace {

// These readers check no bounds, so callers must first make sure the bytes exist. Big-endian 01 2C
// and little-endian 2C 01 both give 300.
std::uint32_t be16(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }
std::uint32_t be32(const std::uint8_t* p) { return (be16(p) << 16) | be16(p + 2); }
std::uint32_t le16(const std::uint8_t* p) { return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8); }
std::uint32_t le24(const std::uint8_t* p) { return le16(p) | (std::uint32_t{p[2]} << 16); }

// The length test comes first, so memcmp stays inside the span. The text is measured by strlen and
// therefore cannot contain a NUL byte.
bool startsWith(std::span<const std::uint8_t> bytes, std::size_t at, const char* text) {
  const std::size_t n = std::strlen(text);
  return bytes.size() >= at + n && std::memcmp(bytes.data() + at, text, n) == 0;
}

// Walks the segments from just after the two-byte start marker to the first frame header, which
// holds the size. The caller has already matched the opening bytes.
std::optional<ImageHeader> jpegHeader(std::span<const std::uint8_t> bytes) {
  std::size_t at = 2;
  while (at + 4 <= bytes.size()) {
    if (bytes[at] != 0xFF) return std::nullopt;
    const std::uint8_t marker = bytes[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    // These markers stand alone with no length field; reading one would take the following bytes
    // for a length and lose the segment boundaries.
    if (marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    // The length counts its own two bytes but not the marker, so anything below 2 is malformed. A
    // length of 16 moves the walk on by 18 bytes.
    const std::uint32_t length = be16(&bytes[at + 2]);
    if (length < 2) return std::nullopt;
    // C4, C8 and CC lie inside the frame range but mark Huffman tables, a reserved extension and
    // arithmetic-coding conditions, none of which carries a size.
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      // After the marker, the length and one precision byte come the height at offset 5 and the
      // width at offset 7, so nine bytes must be present.
      if (at + 9 > bytes.size()) return std::nullopt;
      return ImageHeader{ImageFormat::Jpeg, be16(&bytes[at + 7]), be16(&bytes[at + 5])};
    }
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // image data before any frame
    at += 2 + length;
  }
  return std::nullopt;
}

std::optional<ImageHeader> webpHeader(std::span<const std::uint8_t> bytes) {
  // The first chunk starts at byte 12 and its payload at byte 20. The furthest read below is
  // payload byte 9, which is byte 29 of the file, so this one test covers all three branches.
  if (bytes.size() < 30) return std::nullopt;
  const std::uint8_t* chunk = bytes.data() + 12;
  if (std::memcmp(chunk, "VP8 ", 4) == 0) {
    const std::uint8_t* frame = chunk + 8;
    // A lossy key frame has a three-byte tag and then this fixed start code, with the size right
    // behind it.
    if (frame[3] != 0x9D || frame[4] != 0x01 || frame[5] != 0x2A) return std::nullopt;
    // Each side is the low 14 bits of its field; the upper two are a scaling hint. A field of
    // 0x4140 thus gives 0x0140, or 320.
    return ImageHeader{ImageFormat::Webp, le16(frame + 6) & 0x3FFF, le16(frame + 8) & 0x3FFF};
  }
  if (std::memcmp(chunk, "VP8L", 4) == 0) {
    const std::uint8_t* frame = chunk + 8;
    if (frame[0] != 0x2F) return std::nullopt;
    // Lossless files pack both sides, each less one, into consecutive 14-bit fields. For 300 by
    // 200 the low field holds 299 and the next 199.
    const std::uint32_t bits = le16(frame + 1) | (le16(frame + 3) << 16);
    return ImageHeader{ImageFormat::Webp, (bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
  }
  if (std::memcmp(chunk, "VP8X", 4) == 0) {
    const std::uint8_t* body = chunk + 8;
    // Four bytes of flags and reserved space come before the canvas width and height, which are
    // 24-bit values stored less one.
    return ImageHeader{ImageFormat::Webp, le24(body + 4) + 1, le24(body + 7) + 1};
  }
  return std::nullopt;
}

// The product is taken in 64 bits, since in 32 bits 65536 × 65536 would wrap to 0 and pass the
// limit. Zero sides are refused too, which decodeGrey reports separately.
bool sizeAllowed(std::uint32_t width, std::uint32_t height, std::uint64_t maxPixels) {
  return width >= 1 && height >= 1 && width <= kMaxImageSide && height <= kMaxImageSide &&
         std::uint64_t{width} * height <= maxPixels;
}

Decoded failed(DecodeProblem problem) { return Decoded{std::nullopt, problem}; }

// --- JPEG: rows streamed to grey; libjpeg reports errors by longjmp, so every call that
// may fail runs inside a function that holds no object with a destructor.

struct JpegError {
  // Must stay the first member: libjpeg knows only the jpeg_error_mgr, and jpegFail casts that
  // pointer back to the whole JpegError.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// libjpeg requires error_exit not to return, and its default handler ends the process. The jump
// lands in whichever of jpegStart or jpegDecompress armed the buffer last.
void jpegFail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
void jpegQuiet(j_common_ptr, int) {}

// Each function that calls into libjpeg arms its own setjmp, because jumping into a function that
// has already returned is undefined.
bool jpegStart(jpeg_decompress_struct& info, JpegError& error, std::span<const std::uint8_t> bytes) {
  if (setjmp(error.jump)) return false;
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  // libjpeg can turn YCCK into CMYK but not CMYK into RGB, so four-ink pictures are requested as
  // CMYK and jpegDecompress finishes the conversion.
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  return true;
}

// Needs a row buffer of four bytes per pixel and a grey buffer of width times height, both owned
// by the caller so that a longjmp skips no destructor here.
bool jpegDecompress(jpeg_decompress_struct& info, JpegError& error, std::uint8_t* row, std::uint8_t* grey) {
  if (setjmp(error.jump)) return false;
  jpeg_start_decompress(&info);
  const bool cmyk = info.out_color_space == JCS_CMYK;
  const std::uint32_t width = info.output_width;
  while (info.output_scanline < info.output_height) {
    JSAMPROW rows[1] = {row};
    // Taken before the read, because jpeg_read_scanlines advances output_scanline.
    const std::uint32_t y = info.output_scanline;
    if (jpeg_read_scanlines(&info, rows, 1) != 1) return false;
    std::uint8_t* out = grey + static_cast<std::size_t>(y) * width;
    for (std::uint32_t x = 0; x < width; ++x) {
      if (cmyk) {
        // Inverted CMYK as such files store it: each ink times the black.
        const std::uint8_t* p = row + 4 * x;
        // In integer arithmetic, an ink byte of 200 with a black byte of 128 becomes 25600 / 255 =
        // 100.
        out[x] = greyOnWhite(p[0] * p[3] / 255, p[1] * p[3] / 255, p[2] * p[3] / 255, 255);
      } else {
        const std::uint8_t* p = row + 3 * x;
        out[x] = greyOnWhite(p[0], p[1], p[2], 255);
      }
    }
  }
  jpeg_finish_decompress(&info);
  return true;
}

Decoded decodeJpeg(std::span<const std::uint8_t> bytes, const ImageHeader& header) {
  jpeg_decompress_struct info{};
  JpegError error{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jpegFail;
  error.manager.emit_message = jpegQuiet;
  // The error manager has to be in place before this call, and info.mem exists only after it,
  // which is why the memory limit follows.
  jpeg_create_decompress(&info);
  // Progressive pictures keep every coefficient in memory; past this the decoder gives up.
  info.mem->max_memory_to_use = static_cast<long>(kMaxDecoderBytes);
  // The guard and the vectors live in this function, outside the reach of the longjmp. The helpers
  // turn a jump into false, and the ordinary returns below then run the destructors.
  struct Destroy {
    jpeg_decompress_struct* info;
    ~Destroy() { jpeg_destroy_decompress(info); }
  } destroy{&info};

  if (!jpegStart(info, error, bytes)) return failed(DecodeProblem::Broken);
  if (info.image_width != header.width || info.image_height != header.height) return failed(DecodeProblem::SizeMismatch);
  // Four bytes per pixel fit a CMYK row; an RGB row uses only three of them.
  std::vector<std::uint8_t> row(static_cast<std::size_t>(info.image_width) * 4);
  GreyImage image(info.image_width, info.image_height);
  if (!jpegDecompress(info, error, row.data(), image.pixels.data())) return failed(DecodeProblem::Broken);
  if (info.output_width != header.width || info.output_height != header.height) return failed(DecodeProblem::SizeMismatch);
  return Decoded{std::move(image), DecodeProblem::None};
}

// --- PNG: expanded to 8-bit RGBA; rows streamed unless interlaced.

struct PngSource {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
};

// `at` never passes the end, so the subtraction cannot wrap, and comparing against what is left
// avoids overflowing at + length. png_error does not return, so the copy runs only when all the
// bytes are there.
void pngRead(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (length > source->bytes.size() - source->at) png_error(png, "truncated");
  std::memcpy(out, source->bytes.data() + source->at, length);
  source->at += length;
}

// libpng takes a chunk's claimed size before reading it and only warns when the size passes
// its chunk limit, so every allocation it makes is counted against one budget: past it,
// the allocation fails and libpng gives the chunk or the picture up.
struct PngBudget {
  std::size_t left = kMaxDecoderBytes;
};

// Each block starts with a header recording its size. Making it as wide as the strictest alignment
// keeps the pointer handed to libpng as well aligned as the one from malloc.
constexpr std::size_t kBlockHeader = alignof(std::max_align_t);

png_voidp pngAllocate(png_structp png, png_alloc_size_t size) {
  auto* budget = static_cast<PngBudget*>(png_get_mem_ptr(png));
  // The first test keeps the subtraction in the second from wrapping. The header is charged as
  // well, so many tiny allocations still use up the budget.
  if (size > budget->left || budget->left - size < kBlockHeader) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(kBlockHeader + size));
  if (block == nullptr) return nullptr;
  budget->left -= kBlockHeader + size;
  std::memcpy(block, &size, sizeof size);
  return block + kBlockHeader;
}

// Steps back to the header to learn the size and returns exactly what pngAllocate charged. Only
// pointers from pngAllocate may come here.
void pngRelease(png_structp png, png_voidp pointer) {
  if (pointer == nullptr) return;
  auto* block = static_cast<unsigned char*>(pointer) - kBlockHeader;
  std::size_t size = 0;
  std::memcpy(&size, block, sizeof size);
  static_cast<PngBudget*>(png_get_mem_ptr(png))->left += kBlockHeader + size;
  std::free(block);
}

// libpng expects its error handler not to return; this one jumps to the setjmp of pngStart or
// pngRows, whichever is running.
void pngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngQuiet(png_structp, png_const_charp) {}

void rgbaRowToGrey(const std::uint8_t* rgba, std::uint32_t width, std::uint8_t* out) {
  for (std::uint32_t x = 0; x < width; ++x) {
    const std::uint8_t* p = rgba + 4 * x;
    out[x] = greyOnWhite(p[0], p[1], p[2], p[3]);
  }
}

struct PngGeometry {
  std::uint32_t width = 0, height = 0;
  int passes = 1;
};

// Reads the header and asks for the conversions that bring every colour type to RGBA. They must be
// requested after png_read_info and before png_read_update_info, which applies them to the
// reported row size.
bool pngStart(png_structp png, png_infop info, PngGeometry& geometry) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  geometry.width = png_get_image_width(png, info);
  geometry.height = png_get_image_height(png, info);
  // Expands palettes, grey below 8 bits and transparency entries, so that the later steps meet
  // only 8- or 16-bit samples.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  // Adds an opaque alpha byte only where the picture has no alpha of its own.
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  // Gives 7 for an Adam7 picture and 1 otherwise; pngRows and the buffer size in decodePng both
  // depend on it.
  geometry.passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // The row buffers are sized at four bytes per pixel, so any other layout stops here before a row
  // is written.
  return png_get_rowbytes(png, info) == std::size_t{geometry.width} * 4;
}

// With one pass, rgba is a single row used over and over; with more, it must hold the whole
// picture.
bool pngRows(png_structp png, png_infop info, const PngGeometry& geometry, std::uint8_t* rgba, std::uint8_t* grey) {
  if (setjmp(png_jmpbuf(png))) return false;
  const std::size_t stride = std::size_t{geometry.width} * 4;
  if (geometry.passes == 1) {
    for (std::uint32_t y = 0; y < geometry.height; ++y) {
      png_read_row(png, rgba, nullptr);
      rgbaRowToGrey(rgba, geometry.width, grey + std::size_t{y} * geometry.width);
    }
  } else {
    // Each pass fills in only some of the pixels and relies on those left by earlier passes, so a
    // row must get the same memory every time. Conversion to grey waits until the last pass is
    // done.
    for (int pass = 0; pass < geometry.passes; ++pass) {
      for (std::uint32_t y = 0; y < geometry.height; ++y) png_read_row(png, rgba + y * stride, nullptr);
    }
    for (std::uint32_t y = 0; y < geometry.height; ++y) {
      rgbaRowToGrey(rgba + y * stride, geometry.width, grey + std::size_t{y} * geometry.width);
    }
  }
  // Reads on to the end chunk, so a file cut off after its last row still counts as broken.
  png_read_end(png, info);
  return true;
}

Decoded decodePng(std::span<const std::uint8_t> bytes, const ImageHeader& header) {
  // Declared before the guard so that it is destroyed after it: destroying the read struct calls
  // pngRelease, which still writes to the budget.
  PngBudget budget;
  png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngQuiet, &budget, pngAllocate,
                                             pngRelease);
  if (png == nullptr) return failed(DecodeProblem::Broken);
  png_infop info = png_create_info_struct(png);
  // Set up before info is tested, so that png is freed even when the info struct could not be
  // created.
  struct Destroy {
    png_structp png;
    png_infop info;
    ~Destroy() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
  } destroy{png, info};
  if (info == nullptr) return failed(DecodeProblem::Broken);
  png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
  png_set_chunk_malloc_max(png, 8u << 20);
  PngSource source{bytes};
  png_set_read_fn(png, &source, pngRead);

  PngGeometry geometry;
  if (!pngStart(png, info, geometry)) return failed(DecodeProblem::Broken);
  if (geometry.width != header.width || geometry.height != header.height) return failed(DecodeProblem::SizeMismatch);
  const bool buffered = geometry.passes > 1;
  // An interlaced picture is held whole in RGBA, so it has a pixel limit of its own. At 1000 by
  // 1000 it needs 4,000,000 bytes, where a streamed one needs a 4,000-byte row.
  if (buffered && !sizeAllowed(geometry.width, geometry.height, kMaxBufferedPixels)) return failed(DecodeProblem::TooLarge);
  std::vector<std::uint8_t> rgba(std::size_t{geometry.width} * 4 * (buffered ? geometry.height : 1));
  GreyImage image(geometry.width, geometry.height);
  if (!pngRows(png, info, geometry, rgba.data(), image.pixels.data())) return failed(DecodeProblem::Broken);
  return Decoded{std::move(image), DecodeProblem::None};
}

// --- GIF: the first frame laid on the logical screen; transparent and uncovered pixels white.

struct GifSource {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
};

// Near the end it delivers fewer bytes than asked and returns that smaller count, which is how
// giflib learns that the data ran out.
int gifRead(GifFileType* gif, GifByteType* out, int length) {
  auto* source = static_cast<GifSource*>(gif->UserData);
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(length, 0)), source->bytes.size() - source->at);
  std::memcpy(out, source->bytes.data() + source->at, n);
  source->at += n;
  return static_cast<int>(n);
}

Decoded decodeGif(std::span<const std::uint8_t> bytes, const ImageHeader& header) {
  GifSource source{bytes};
  int error = 0;
  GifFileType* gif = DGifOpen(&source, gifRead, &error);
  if (gif == nullptr) return failed(DecodeProblem::Broken);
  struct Close {
    GifFileType* gif;
    ~Close() { DGifCloseFile(gif, nullptr); }
  } close{gif};
  const auto width = static_cast<std::uint32_t>(std::max(gif->SWidth, 0));
  const auto height = static_cast<std::uint32_t>(std::max(gif->SHeight, 0));
  if (width != header.width || height != header.height) return failed(DecodeProblem::SizeMismatch);
  if (!sizeAllowed(width, height, kMaxImagePixels)) return failed(DecodeProblem::TooLarge);

  // -1 matches no palette index, so without a transparency entry every index keeps its colour. The
  // loop returns at the first image, so a value set here comes from an extension before that
  // frame.
  int transparent = -1;
  GifRecordType record = UNDEFINED_RECORD_TYPE;
  do {
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) return failed(DecodeProblem::Broken);
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* extension = nullptr;
      if (DGifGetExtension(gif, &code, &extension) == GIF_ERROR) return failed(DecodeProblem::Broken);
      while (extension != nullptr) {
        // extension[0] is the block's length, the lowest bit of extension[1] says whether a
        // transparent index is given, and extension[4] is that index.
        if (code == GRAPHICS_EXT_FUNC_CODE && extension[0] >= 4 && (extension[1] & 1) != 0) transparent = extension[4];
        if (DGifGetExtensionNext(gif, &extension) == GIF_ERROR) return failed(DecodeProblem::Broken);
        // Later sub-blocks of the same extension must not be read as another graphics control
        // block.
        code = CONTINUE_EXT_FUNC_CODE;
      }
    } else if (record == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif) == GIF_ERROR) return failed(DecodeProblem::Broken);
      const GifImageDesc& frame = gif->Image;
      // A frame's own palette takes precedence over the one shared by the whole file.
      const ColorMapObject* map = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
      // The frame is checked apart from the screen because its sides are stored separately and may
      // be larger; they set the size of the line buffer and the number of rows read.
      if (map == nullptr || frame.Width <= 0 || frame.Height <= 0 || frame.Left < 0 || frame.Top < 0 ||
          !sizeAllowed(static_cast<std::uint32_t>(frame.Width), static_cast<std::uint32_t>(frame.Height), kMaxImagePixels)) {
        return failed(DecodeProblem::Broken);
      }
      std::uint8_t shade[256];
      // All 256 entries are filled, so any pixel byte can index the table; indices past the
      // palette take its first colour.
      for (int i = 0; i < 256; ++i) {
        const GifColorType& c = map->Colors[i < map->ColorCount ? i : 0];
        shade[i] = i == transparent ? 255 : greyOnWhite(c.Red, c.Green, c.Blue, 255);
      }
      GreyImage image(width, height);
      std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
      const auto frameWidth = static_cast<std::uint32_t>(frame.Width);
      const auto frameHeight = static_cast<std::uint32_t>(frame.Height);
      // Places one frame row on the screen and drops what falls outside. On a screen 100 wide, a
      // frame 20 wide at Left 90 shows its first ten pixels. Sums are in 64 bits so that an offset
      // cannot wrap back into view.
      auto put = [&](std::uint32_t row) {
        const std::uint64_t y = std::uint64_t{row} + static_cast<std::uint32_t>(frame.Top);
        if (y >= height) return;
        for (std::uint32_t x = 0; x < frameWidth; ++x) {
          const std::uint64_t screenX = std::uint64_t{x} + static_cast<std::uint32_t>(frame.Left);
          if (screenX < width) image.at(static_cast<std::uint32_t>(screenX), static_cast<std::uint32_t>(y)) = shade[line[x]];
        }
      };
      if (frame.Interlace) {
        // Interlaced rows arrive in four passes. For a height of 10 the order is 0, 8, then 4,
        // then 2, 6, then 1, 3, 5, 7, 9. Rows that put will drop are still read, to keep the
        // decoder in step.
        static constexpr std::uint32_t kStart[] = {0, 4, 2, 1};
        static constexpr std::uint32_t kStep[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass) {
          for (std::uint32_t row = kStart[pass]; row < frameHeight; row += kStep[pass]) {
            if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) return failed(DecodeProblem::Broken);
            put(row);
          }
        }
      } else {
        for (std::uint32_t row = 0; row < frameHeight; ++row) {
          if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) return failed(DecodeProblem::Broken);
          put(row);
        }
      }
      return Decoded{std::move(image), DecodeProblem::None};
    }
  } while (record != TERMINATE_RECORD_TYPE);
  // The file ended without a single image.
  return failed(DecodeProblem::Broken);
}

// --- WebP: still pictures decoded whole; animations give their first frame.

Decoded decodeWebp(std::span<const std::uint8_t> bytes, const ImageHeader& header) {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) return failed(DecodeProblem::Broken);
  const auto width = static_cast<std::uint32_t>(std::max(features.width, 0));
  const auto height = static_cast<std::uint32_t>(std::max(features.height, 0));
  if (width != header.width || height != header.height) return failed(DecodeProblem::SizeMismatch);
  // Both paths below hold the whole picture in RGBA, so the limit for buffered pictures applies,
  // as it does to interlaced PNG.
  if (!sizeAllowed(width, height, kMaxBufferedPixels)) return failed(DecodeProblem::TooLarge);
  GreyImage image(width, height);
  const std::size_t stride = std::size_t{width} * 4;

  // The animation decoder composes frames onto the full canvas, so its first result has the canvas
  // size even when the stored frame is smaller.
  if (features.has_animation) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return failed(DecodeProblem::Broken);
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    const WebPData data{bytes.data(), bytes.size()};
    std::unique_ptr<WebPAnimDecoder, decltype(&WebPAnimDecoderDelete)> decoder(WebPAnimDecoderNew(&data, &options),
                                                                               WebPAnimDecoderDelete);
    WebPAnimInfo info;
    if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info)) return failed(DecodeProblem::Broken);
    if (info.canvas_width != width || info.canvas_height != height) return failed(DecodeProblem::SizeMismatch);
    // The pixels belong to the decoder and are gone once it is deleted, so they are converted
    // before returning.
    std::uint8_t* frame = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &frame, &timestamp) || frame == nullptr) return failed(DecodeProblem::Broken);
    for (std::uint32_t y = 0; y < height; ++y) rgbaRowToGrey(frame + y * stride, width, image.pixels.data() + std::size_t{y} * width);
    return Decoded{std::move(image), DecodeProblem::None};
  }

  std::vector<std::uint8_t> rgba(stride * height);
  if (WebPDecodeRGBAInto(bytes.data(), bytes.size(), rgba.data(), rgba.size(), static_cast<int>(stride)) == nullptr) {
    return failed(DecodeProblem::Broken);
  }
  for (std::uint32_t y = 0; y < height; ++y) rgbaRowToGrey(rgba.data() + y * stride, width, image.pixels.data() + std::size_t{y} * width);
  return Decoded{std::move(image), DecodeProblem::None};
}

}  // namespace

// Goes by the leading bytes alone. The size is reported as stored, zero included; judging it is
// left to the caller.
std::optional<ImageHeader> readImageHeader(std::span<const std::uint8_t> bytes) {
  if (startsWith(bytes, 0, "\x89PNG\r\n\x1a\n")) {
    // The signature takes 8 bytes and the chunk length and type 4 each, which puts the width at 16
    // and the height at 20. IHDR must be the first chunk.
    if (bytes.size() < 24 || !startsWith(bytes, 12, "IHDR")) return std::nullopt;
    return ImageHeader{ImageFormat::Png, be32(&bytes[16]), be32(&bytes[20])};
  }
  if (startsWith(bytes, 0, "GIF87a") || startsWith(bytes, 0, "GIF89a")) {
    if (bytes.size() < 10) return std::nullopt;
    return ImageHeader{ImageFormat::Gif, le16(&bytes[6]), le16(&bytes[8])};
  }
  // The third byte already belongs to the next marker, where jpegHeader starts its walk.
  if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return jpegHeader(bytes);
  if (startsWith(bytes, 0, "RIFF") && startsWith(bytes, 8, "WEBP")) return webpHeader(bytes);
  return std::nullopt;
}

Decoded decodeGrey(std::span<const std::uint8_t> bytes) {
  const auto header = readImageHeader(bytes);
  if (!header) return failed(DecodeProblem::Unrecognised);
  if (!sizeAllowed(header->width, header->height, kMaxImagePixels)) {
    // sizeAllowed refuses empty and oversized pictures alike; a zero side means a damaged file,
    // not a large one.
    return failed(header->width == 0 || header->height == 0 ? DecodeProblem::Broken : DecodeProblem::TooLarge);
  }
  switch (header->format) {
    case ImageFormat::Jpeg: return decodeJpeg(bytes, *header);
    case ImageFormat::Png: return decodePng(bytes, *header);
    case ImageFormat::Gif: return decodeGif(bytes, *header);
    case ImageFormat::Webp: return decodeWebp(bytes, *header);
  }
  return failed(DecodeProblem::Unrecognised);
}

}  // namespace vesk::engine::images
