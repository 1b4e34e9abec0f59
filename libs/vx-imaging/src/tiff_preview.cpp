#include "vx/imaging/tiff_preview.hpp"

#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace vx::imaging {

namespace {

// A read-only TIFF stream over bytes in memory.
struct MemoryStream {
  std::span<const std::uint8_t> bytes;
  std::uint64_t pos = 0;
};

tmsize_t stream_read(thandle_t h, void* buf, tmsize_t size) {
  auto* s = static_cast<MemoryStream*>(h);
  if (size < 0 || s->pos >= s->bytes.size()) return 0;
  const auto n = std::min<std::uint64_t>(static_cast<std::uint64_t>(size), s->bytes.size() - s->pos);
  std::memcpy(buf, s->bytes.data() + s->pos, n);
  s->pos += n;
  return static_cast<tmsize_t>(n);
}
tmsize_t stream_write(thandle_t, void*, tmsize_t) { return 0; }
toff_t stream_seek(thandle_t h, toff_t off, int whence) {
  auto* s = static_cast<MemoryStream*>(h);
  std::uint64_t base = whence == SEEK_CUR ? s->pos : whence == SEEK_END ? s->bytes.size() : 0;
  s->pos = base + off;
  return s->pos;
}
int stream_close(thandle_t) { return 0; }
toff_t stream_size(thandle_t h) { return static_cast<MemoryStream*>(h)->bytes.size(); }
int no_map(thandle_t, void**, toff_t*) { return 0; }
void no_unmap(thandle_t, void*, toff_t) {}
// The library's complaints are not ours to print: a damaged file simply has no preview.
int quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffClose {
  void operator()(TIFF* t) const { TIFFClose(t); }
};

struct Rgba {
  ImageSize size;
  std::vector<std::uint8_t> pixels;  // 4 bytes a pixel, top row first
};

std::optional<Rgba> decode(std::span<const std::uint8_t> bytes) {
  MemoryStream stream{bytes};
  std::unique_ptr<TIFFOpenOptions, decltype(&TIFFOpenOptionsFree)> options(TIFFOpenOptionsAlloc(),
                                                                          &TIFFOpenOptionsFree);
  if (!options) return std::nullopt;
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), quiet, nullptr);
  std::unique_ptr<TIFF, TiffClose> tiff(TIFFClientOpenExt("preview", "rm", &stream, stream_read, stream_write,
                                                          stream_seek, stream_close, stream_size, no_map, no_unmap,
                                                          options.get()));
  if (!tiff) return std::nullopt;
  std::uint32_t w = 0, h = 0;
  if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &h))
    return std::nullopt;
  if (w == 0 || h == 0 || std::uint64_t{w} * h > DECODE_MAX_PIXELS) return std::nullopt;
  char message[1024] = {};
  if (!TIFFRGBAImageOK(tiff.get(), message)) return std::nullopt;
  std::vector<std::uint32_t> raster(std::size_t{w} * h);
  // The RGBA reader scales 16-bit samples down to 8 bits itself.
  if (!TIFFReadRGBAImageOriented(tiff.get(), w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) return std::nullopt;
  Rgba out{{w, h}, std::vector<std::uint8_t>(raster.size() * 4)};
  for (std::size_t i = 0; i < raster.size(); ++i) {
    const std::uint32_t p = raster[i];
    out.pixels[i * 4 + 0] = static_cast<std::uint8_t>(TIFFGetR(p));
    out.pixels[i * 4 + 1] = static_cast<std::uint8_t>(TIFFGetG(p));
    out.pixels[i * 4 + 2] = static_cast<std::uint8_t>(TIFFGetB(p));
    out.pixels[i * 4 + 3] = static_cast<std::uint8_t>(TIFFGetA(p));
  }
  return out;
}

// The weights of a triangle filter from `src` samples onto `dst`, widened by
// the scale when shrinking so every source sample counts.
struct Taps {
  std::vector<std::uint32_t> first;
  std::vector<std::vector<float>> weights;
};

Taps triangle_taps(std::uint32_t src, std::uint32_t dst) {
  Taps taps;
  const double scale = static_cast<double>(src) / dst;
  const double support = std::max(1.0, scale);
  for (std::uint32_t x = 0; x < dst; ++x) {
    const double centre = (x + 0.5) * scale;
    const auto lo = static_cast<std::int64_t>(std::floor(centre - support));
    const auto hi = static_cast<std::int64_t>(std::ceil(centre + support));
    const auto begin = static_cast<std::uint32_t>(std::max<std::int64_t>(lo, 0));
    const auto end = static_cast<std::uint32_t>(std::min<std::int64_t>(hi, src));
    std::vector<float> w;
    double sum = 0;
    for (std::uint32_t i = begin; i < end; ++i) {
      const double t = std::abs((i + 0.5 - centre) / support);
      const double v = std::max(0.0, 1.0 - t);
      w.push_back(static_cast<float>(v));
      sum += v;
    }
    if (sum <= 0) {
      w.assign(1, 1.0f);
      taps.first.push_back(std::min(static_cast<std::uint32_t>(centre), src - 1));
    } else {
      for (float& v : w) v = static_cast<float>(v / sum);
      taps.first.push_back(begin);
    }
    taps.weights.push_back(std::move(w));
  }
  return taps;
}

std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

Rgba resize(const Rgba& in, ImageSize to) {
  // Horizontal pass into an 8-bit image of the new width, then vertical.
  const Taps hx = triangle_taps(in.size.width, to.width);
  std::vector<std::uint8_t> mid(std::size_t{to.width} * in.size.height * 4);
  for (std::uint32_t y = 0; y < in.size.height; ++y) {
    const std::uint8_t* row = in.pixels.data() + std::size_t{y} * in.size.width * 4;
    for (std::uint32_t x = 0; x < to.width; ++x) {
      float acc[4] = {};
      const auto& w = hx.weights[x];
      for (std::size_t k = 0; k < w.size(); ++k) {
        const std::uint8_t* p = row + (std::size_t{hx.first[x]} + k) * 4;
        for (int c = 0; c < 4; ++c) acc[c] += w[k] * p[c];
      }
      for (int c = 0; c < 4; ++c) mid[(std::size_t{y} * to.width + x) * 4 + c] = to_byte(acc[c]);
    }
  }
  const Taps vy = triangle_taps(in.size.height, to.height);
  Rgba out{to, std::vector<std::uint8_t>(std::size_t{to.width} * to.height * 4)};
  std::vector<float> acc(std::size_t{to.width} * 4);
  for (std::uint32_t y = 0; y < to.height; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    const auto& w = vy.weights[y];
    for (std::size_t k = 0; k < w.size(); ++k) {
      const std::uint8_t* row = mid.data() + (std::size_t{vy.first[y]} + k) * to.width * 4;
      for (std::size_t i = 0; i < acc.size(); ++i) acc[i] += w[k] * row[i];
    }
    for (std::size_t i = 0; i < acc.size(); ++i) out.pixels[std::size_t{y} * to.width * 4 + i] = to_byte(acc[i]);
  }
  return out;
}

void png_append(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}
void png_flush(png_structp) {}
void png_quiet_warning(png_structp, png_const_charp) {}

// Only plain values live in this frame: libpng leaves it by longjmp on failure.
bool write_png(const Rgba& image, std::vector<std::uint8_t>* out, std::vector<png_const_bytep>* rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, png_quiet_warning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, png_append, png_flush);
  png_set_IHDR(png, info, image.size.width, image.size.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 6);
  png_write_info(png, info);
  png_write_image(png, const_cast<png_bytepp>(rows->data()));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

ImageSize fit_within(ImageSize size, std::uint32_t max_side) {
  const std::uint32_t longer = std::max(size.width, size.height);
  if (longer <= max_side || longer == 0) return size;
  const double k = static_cast<double>(max_side) / longer;
  auto side = [&](std::uint32_t v) {
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(v * k)));
  };
  return {std::min(side(size.width), max_side), std::min(side(size.height), max_side)};
}

std::optional<std::vector<std::uint8_t>> make_tiff_preview(std::span<const std::uint8_t> tiff) {
  auto image = decode(tiff);
  if (!image) return std::nullopt;
  const ImageSize to = fit_within(image->size, PREVIEW_MAX_SIDE);
  if (!(to == image->size)) image = resize(*image, to);
  std::vector<png_const_bytep> rows(image->size.height);
  for (std::uint32_t y = 0; y < image->size.height; ++y) {
    rows[y] = image->pixels.data() + std::size_t{y} * image->size.width * 4;
  }
  std::vector<std::uint8_t> out;
  if (!write_png(*image, &out, &rows)) return std::nullopt;
  return out;
}

std::optional<ImageSize> png_size(std::span<const std::uint8_t> png) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (png.size() < 24 || !std::equal(kSignature, kSignature + 8, png.begin())) return std::nullopt;
  auto be32 = [&](std::size_t at) {
    return (std::uint32_t{png[at]} << 24) | (std::uint32_t{png[at + 1]} << 16) | (std::uint32_t{png[at + 2]} << 8) |
           std::uint32_t{png[at + 3]};
  };
  return ImageSize{be32(16), be32(20)};
}

}  // namespace vx::imaging
