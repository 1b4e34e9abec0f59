#pragma once
// Picture files written by the tests themselves: PNG through the codec's own
// encoder, JPEG and TIFF through libjpeg and libtiff, a PNG read back with
// libpng, and a PNG padded with a private chunk. Header-only; shared by the
// codec, logo-store and logo-command tests and the logo benchmark.

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "vx/imaging/image_codec.hpp"

namespace vx::imaging::testing {

using Bytes = std::vector<std::uint8_t>;

// The CRC-32 of PNG chunks, bit by bit (a few chunks per test).
inline std::uint32_t png_crc(const std::uint8_t* data, std::size_t n) {
  std::uint32_t c = 0xffffffffu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= data[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
  }
  return c ^ 0xffffffffu;
}

// Every sample `value` (a 16-bit picture takes it as its 16-bit value).
inline Picture uniform_picture(std::uint32_t w, std::uint32_t h, std::uint32_t channels, std::uint32_t depth,
                               std::uint16_t value) {
  Picture p{w, h, channels, depth, {}};
  p.samples.resize(p.row_bytes() * h);
  for (std::size_t i = 0; i < p.samples.size(); i += p.bytes_per_sample()) {
    if (depth == 16) {
      p.samples[i] = static_cast<std::uint8_t>(value >> 8);
      p.samples[i + 1] = static_cast<std::uint8_t>(value);
    } else {
      p.samples[i] = static_cast<std::uint8_t>(value);
    }
  }
  return p;
}

// Samples of a smooth gradient, which compresses like a drawn logo.
inline Picture gradient_picture(std::uint32_t w, std::uint32_t h, std::uint32_t channels, std::uint32_t depth = 8) {
  Picture p{w, h, channels, depth, {}};
  p.samples.resize(p.row_bytes() * h);
  std::size_t i = 0;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      for (std::uint32_t c = 0; c < channels; ++c) {
        const unsigned v = (x * 255 / std::max(w, 1u) + c * 40 + y * 255 / std::max(h, 1u) / 2) & 0xff;
        if (depth == 16) {
          p.samples[i++] = static_cast<std::uint8_t>(v);
          p.samples[i++] = static_cast<std::uint8_t>(x);
        } else {
          p.samples[i++] = static_cast<std::uint8_t>(v);
        }
      }
    }
  }
  return p;
}

inline Picture noise_picture(std::uint32_t w, std::uint32_t h, std::uint32_t channels, std::uint32_t depth) {
  Picture p{w, h, channels, depth, {}};
  p.samples.resize(p.row_bytes() * h);
  std::mt19937 rng(7);
  for (auto& b : p.samples) b = static_cast<std::uint8_t>(rng());
  return p;
}

inline Bytes png_file(const Picture& p) {
  auto png = encode_png(p);
  return png ? *png : Bytes{};
}

// A PNG with a private ancillary chunk "prVt" after IHDR, grown so that the
// whole file is exactly `total` bytes.
inline Bytes padded_png(const Bytes& png, std::size_t total) {
  const std::size_t ihdr_end = 8 + 8 + 13 + 4;
  const std::size_t data = total - png.size() - 12;
  Bytes chunk(12 + data, 0);
  chunk[0] = static_cast<std::uint8_t>(data >> 24);
  chunk[1] = static_cast<std::uint8_t>(data >> 16);
  chunk[2] = static_cast<std::uint8_t>(data >> 8);
  chunk[3] = static_cast<std::uint8_t>(data);
  std::memcpy(chunk.data() + 4, "prVt", 4);
  const std::uint32_t crc = png_crc(chunk.data() + 4, 4 + data);
  for (int i = 0; i < 4; ++i) chunk[8 + data + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  Bytes out(png.begin(), png.begin() + ihdr_end);
  out.insert(out.end(), chunk.begin(), chunk.end());
  out.insert(out.end(), png.begin() + ihdr_end, png.end());
  return out;
}

// The IHDR of a PNG declaring `w` × `h` 8-bit RGBA, then one tiny IDAT and IEND.
inline Bytes png_declaring(std::uint32_t w, std::uint32_t h) {
  Bytes png = png_file(uniform_picture(1, 1, 4, 8, 9));
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = static_cast<std::uint8_t>(w >> (24 - 8 * i));
    png[20 + i] = static_cast<std::uint8_t>(h >> (24 - 8 * i));
  }
  const std::uint32_t crc = png_crc(png.data() + 12, 17);
  for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  return png;
}

// An 8-bit grey or RGB picture as baseline JPEG; `cmyk` writes four
// inverted-ink channels from the RGB samples, as Adobe's files do.
inline Bytes jpeg_file(const Picture& p, int quality = 90, bool cmyk = false) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = p.width;
  c.image_height = p.height;
  c.input_components = cmyk ? 4 : static_cast<int>(p.channels);
  c.in_color_space = cmyk ? JCS_CMYK : p.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<std::uint8_t> row(std::size_t{p.width} * 4);
  while (c.next_scanline < c.image_height) {
    const std::uint8_t* src = p.samples.data() + std::size_t{c.next_scanline} * p.row_bytes();
    JSAMPROW r = const_cast<JSAMPROW>(src);
    if (cmyk) {
      for (std::uint32_t x = 0; x < p.width; ++x) {
        for (int k = 0; k < 3; ++k) row[x * 4 + k] = src[x * 3 + k];  // inverted C, M, Y
        row[x * 4 + 3] = 255;                                          // inverted K: no black
      }
      r = row.data();
    }
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  Bytes out(buf, buf + size);
  jpeg_destroy_compress(&c);
  std::free(buf);
  return out;
}

// A TIFF of the picture (one strip per 64 rows, `compression` a libtiff
// scheme) written to `path`, its pages all alike.
inline bool tiff_file(const std::string& path, const Picture& p, int pages = 1, int compression = COMPRESSION_NONE) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) return false;
  for (int page = 0; page < pages; ++page) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.height);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(p.channels));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(p.bit_depth));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, p.channels >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 64u);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    if (p.channels == 2 || p.channels == 4) {
      const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
      TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    std::vector<std::uint8_t> row(p.row_bytes());
    for (std::uint32_t y = 0; y < p.height; ++y) {
      std::memcpy(row.data(), p.samples.data() + std::size_t{y} * p.row_bytes(), row.size());
      if (p.bit_depth == 16) {
        for (std::size_t i = 0; i + 1 < row.size(); i += 2) {
          const std::uint16_t v = static_cast<std::uint16_t>((row[i] << 8) | row[i + 1]);
          std::memcpy(row.data() + i, &v, 2);
        }
      }
      if (TIFFWriteScanline(t, row.data(), y, 0) < 0) {
        TIFFClose(t);
        return false;
      }
    }
    TIFFWriteDirectory(t);
  }
  TIFFClose(t);
  return true;
}

// A TIFF of 32-bit floating-point grey samples.
inline bool float_tiff_file(const std::string& path, std::uint32_t w, std::uint32_t h) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) return false;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 32);
  TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  std::vector<float> row(w, 0.5f);
  for (std::uint32_t y = 0; y < h; ++y) TIFFWriteScanline(t, row.data(), y, 0);
  TIFFClose(t);
  return true;
}

// What libpng reads back from a PNG file.
struct PngFacts {
  bool ok = false;
  std::uint32_t width = 0, height = 0;
  int color_type = -1, bit_depth = 0;
  std::vector<std::uint8_t> first_pixel;
  Bytes samples;
};

inline PngFacts read_png(const Bytes& png) {
  PngFacts f;
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  // The simplified API gives the size; the IHDR gives type and depth.
  if (png.size() < 33 || !png_image_begin_read_from_memory(&img, png.data(), png.size())) return f;
  png_image_free(&img);
  f.width = (png[16] << 24) | (png[17] << 16) | (png[18] << 8) | png[19];
  f.height = (png[20] << 24) | (png[21] << 16) | (png[22] << 8) | png[23];
  f.bit_depth = png[24];
  f.color_type = png[25];
  auto decoded = decode_picture(png, 1ull << 30);
  if (!decoded) return f;
  f.samples = decoded->samples;
  f.first_pixel.assign(decoded->samples.begin(),
                       decoded->samples.begin() + static_cast<long>(decoded->channels * decoded->bytes_per_sample()));
  f.ok = true;
  return f;
}

}  // namespace vx::imaging::testing
