#pragma once
// Small files that declare huge pictures, for the bounds every decode checks
// before it decodes: a header alone of each format (a tiny PNG or JPEG with
// its size patched, a TIFF directory without data), and whole uniform
// pictures written row by row, valid through their last pixel, so that they
// would decode in full were the bound not checked first. Header-only; shared
// by the codec, logo and clinical image tests and the decode-bound benchmark.

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "picture_files.hpp"
#include "tiff_sample.hpp"

namespace vx::imaging::testing {

// A tiny grey JPEG whose frame header declares `w` × `h` (each at most 65,535).
inline Bytes jpeg_declaring(std::uint32_t w, std::uint32_t h) {
  Bytes jpeg = jpeg_file(uniform_picture(8, 8, 1, 8, 100));
  for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xff && jpeg[i + 1] == 0xc0) {  // baseline frame: length, precision, height, width
      jpeg[i + 5] = static_cast<std::uint8_t>(h >> 8);
      jpeg[i + 6] = static_cast<std::uint8_t>(h);
      jpeg[i + 7] = static_cast<std::uint8_t>(w >> 8);
      jpeg[i + 8] = static_cast<std::uint8_t>(w);
      break;
    }
  }
  return jpeg;
}

// A TIFF directory declaring `w` × `h` RGB, with no image data.
inline Bytes tiff_declaring(std::uint32_t w, std::uint32_t h) {
  return make_tiff(TiffSpec{.width = w, .height = h, .samples = 3, .bits = 8, .with_pixels = false});
}

// A whole `w` × `h` picture of one grey (1 channel) or RGBA (4) value as PNG.
inline Bytes uniform_png(std::uint32_t w, std::uint32_t h, int channels) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return {};
  }
  png_set_write_fn(
      png, &out, [](png_structp p, png_bytep data, png_size_t n) {
        auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      [](png_structp) {});
  png_set_IHDR(png, info, w, h, 8, channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_write_info(png, info);
  std::vector<std::uint8_t> row(std::size_t{w} * channels, 0x80);
  for (std::uint32_t y = 0; y < h; ++y) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// A whole `w` × `h` grey picture of one value as baseline JPEG.
inline Bytes uniform_jpeg(std::uint32_t w, std::uint32_t h) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 50, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<std::uint8_t> row(w, 0x80);
  JSAMPROW r = row.data();
  while (c.next_scanline < c.image_height) jpeg_write_scanlines(&c, &r, 1);
  jpeg_finish_compress(&c);
  Bytes out(buf, buf + size);
  jpeg_destroy_compress(&c);
  std::free(buf);
  return out;
}

// A whole `w` × `h` grey picture of one value as deflated TIFF.
inline Bytes uniform_tiff(std::uint32_t w, std::uint32_t h) {
  static std::atomic<int> serial{0};
  const auto path = std::filesystem::temp_directory_path() /
                    ("vx-bomb-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".tif");
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) return {};
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 256u);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  std::vector<std::uint8_t> row(w, 0x80);
  bool ok = true;
  for (std::uint32_t y = 0; ok && y < h; ++y) ok = TIFFWriteScanline(t, row.data(), y, 0) >= 0;
  TIFFClose(t);
  Bytes out;
  if (ok) {
    std::ifstream in(path, std::ios::binary);
    out.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::remove(path);
  return out;
}

struct PictureBomb {
  std::string what;
  Bytes bytes;
};

// Each format declaring `w` × `h`: the header alone, and with `whole` the
// complete uniform picture too (grey; the PNG also as RGBA).
inline std::vector<PictureBomb> picture_bombs(std::uint32_t w, std::uint32_t h, bool whole) {
  const std::string size = std::to_string(w) + " x " + std::to_string(h);
  std::vector<PictureBomb> out = {
      {"PNG header of " + size, png_declaring(w, h)},
      {"JPEG header of " + size, jpeg_declaring(w, h)},
      {"TIFF header of " + size, tiff_declaring(w, h)},
  };
  if (whole) {
    out.push_back({"whole grey PNG of " + size, uniform_png(w, h, 1)});
    out.push_back({"whole RGBA PNG of " + size, uniform_png(w, h, 4)});
    out.push_back({"whole JPEG of " + size, uniform_jpeg(w, h)});
    out.push_back({"whole TIFF of " + size, uniform_tiff(w, h)});
  }
  return out;
}

}  // namespace vx::imaging::testing
