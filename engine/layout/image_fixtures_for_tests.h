#pragma once

// Encoders for small test pictures, used only by the image tests: every decoder path is
// checked against bytes its own library wrote.

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>

namespace vesk::engine::images::fixtures {

using Bytes = std::vector<std::uint8_t>;

// RGBA pixels, rows top to bottom.
struct Picture {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  static Picture filled(std::uint32_t w, std::uint32_t h, std::uint8_t grey, std::uint8_t alpha = 255) {
    Picture p{w, h, {}};
    p.rgba.resize(std::size_t{w} * h * 4, grey);
    for (std::size_t i = 3; i < p.rgba.size(); i += 4) p.rgba[i] = alpha;
    return p;
  }
};

inline Bytes encodePng(const Picture& picture, bool interlaced = false) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = picture.width;
  image.height = picture.height;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, picture.rgba.data(), 0, nullptr);
  Bytes out(size);
  png_image_write_to_memory(&image, out.data(), &size, 0, picture.rgba.data(), 0, nullptr);
  out.resize(size);
  if (interlaced) {
    // Written by the low-level interface, the only one that interlaces.
    out.clear();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
          auto* sink = static_cast<Bytes*>(png_get_io_ptr(p));
          sink->insert(sink->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_ADAM7,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_bytep> rows(picture.height);
    for (std::uint32_t y = 0; y < picture.height; ++y) rows[y] = const_cast<png_bytep>(picture.rgba.data() + y * picture.width * 4);
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
  }
  return out;
}

inline Bytes encodeJpeg(const Picture& picture) {
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = picture.width;
  info.image_height = picture.height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<std::uint8_t> row(picture.width * 3);
  while (info.next_scanline < info.image_height) {
    for (std::uint32_t x = 0; x < picture.width; ++x) {
      std::memcpy(&row[x * 3], &picture.rgba[(info.next_scanline * picture.width + x) * 4], 3);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  Bytes out(buffer, buffer + size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return out;
}

inline Bytes encodeWebp(const Picture& picture) {
  std::uint8_t* output = nullptr;
  const std::size_t size = WebPEncodeLosslessRGBA(picture.rgba.data(), static_cast<int>(picture.width),
                                                  static_cast<int>(picture.height), static_cast<int>(picture.width * 4),
                                                  &output);
  Bytes out(output, output + size);
  WebPFree(output);
  return out;
}

// Greys only: palette entry i is grey i; a pixel with alpha 0 uses the transparent entry 0.
inline Bytes encodeGif(const Picture& picture, bool interlaced = false) {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(
      &out,
      [](GifFileType* g, const GifByteType* data, int n) {
        auto* sink = static_cast<Bytes*>(g->UserData);
        sink->insert(sink->end(), data, data + n);
        return n;
      },
      &error);
  GifColorType colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = {static_cast<GifByteType>(i), static_cast<GifByteType>(i), static_cast<GifByteType>(i)};
  ColorMapObject* map = GifMakeMapObject(256, colours);
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, static_cast<int>(picture.width), static_cast<int>(picture.height), 8, 0, map);
  const GifByteType control[4] = {1, 0, 0, 0};  // transparent entry 0
  EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control);
  EGifPutImageDesc(gif, 0, 0, static_cast<int>(picture.width), static_cast<int>(picture.height), interlaced, nullptr);
  std::vector<GifPixelType> line(picture.width);
  auto putRow = [&](std::uint32_t y) {
    for (std::uint32_t x = 0; x < picture.width; ++x) {
      const std::uint8_t* p = &picture.rgba[(y * picture.width + x) * 4];
      line[x] = p[3] == 0 ? 0 : p[0];
    }
    EGifPutLine(gif, line.data(), static_cast<int>(picture.width));
  };
  if (interlaced) {
    const std::uint32_t start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
      for (std::uint32_t y = start[pass]; y < picture.height; y += step[pass]) putRow(y);
    }
  } else {
    for (std::uint32_t y = 0; y < picture.height; ++y) putRow(y);
  }
  GifFreeMapObject(map);
  EGifCloseFile(gif, &error);
  return out;
}

}  // namespace vesk::engine::images::fixtures
