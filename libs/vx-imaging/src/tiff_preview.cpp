#include "vx/imaging/tiff_preview.hpp"

#include "vx/imaging/image_codec.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace vx::imaging {

namespace {

struct Rgba {
  ImageSize size;
  std::vector<std::uint8_t> pixels;  // 4 bytes a pixel, top row first
};

// The largest decoded form of an image within the pixel bound: RGBA, 16 bits.
constexpr std::uint64_t kMaxSampleBytes = DECODE_MAX_PIXELS * 4 * 2;

// Row `y` of the decoded picture as 8-bit RGBA into `out` (4 bytes a pixel):
// grey spread to the three colours, an absent alpha opaque, 16-bit samples
// scaled to 8 bits.
void row_to_rgba(const Picture& p, std::uint32_t y, std::uint8_t* out) {
  const std::size_t step = p.bytes_per_sample();
  const bool grey = p.channels <= 2;
  const bool alpha = p.channels == 2 || p.channels == 4;
  const std::uint8_t* row = p.samples.data() + std::size_t{y} * p.width * p.channels * step;
  for (std::uint32_t x = 0; x < p.width; ++x) {
    const std::uint8_t* px = row + std::size_t{x} * p.channels * step;
    auto sample = [&](std::uint32_t c) { return px[c * step]; };  // the most significant byte
    std::uint8_t* o = out + std::size_t{x} * 4;
    o[0] = sample(0);
    o[1] = grey ? sample(0) : sample(1);
    o[2] = grey ? sample(0) : sample(2);
    o[3] = alpha ? sample(p.channels - 1) : 255;
  }
}

// The whole decoded picture as 8-bit RGBA.
Rgba to_rgba(const Picture& p) {
  Rgba out{{p.width, p.height}, std::vector<std::uint8_t>(std::size_t{p.width} * p.height * 4)};
  for (std::uint32_t y = 0; y < p.height; ++y) row_to_rgba(p, y, out.pixels.data() + std::size_t{y} * p.width * 4);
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

// The decoded picture as 8-bit RGBA of size `to`.
Rgba resize(const Picture& in, ImageSize to) {
  // Horizontal pass into an 8-bit image of the new width, then vertical. The
  // source is made RGBA one row at a time: a whole RGBA copy of a large scan
  // beside its decoded samples would hold both at once.
  const Taps hx = triangle_taps(in.width, to.width);
  std::vector<std::uint8_t> mid(std::size_t{to.width} * in.height * 4);
  std::vector<std::uint8_t> source_row(std::size_t{in.width} * 4);
  for (std::uint32_t y = 0; y < in.height; ++y) {
    row_to_rgba(in, y, source_row.data());
    const std::uint8_t* row = source_row.data();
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
  const Taps vy = triangle_taps(in.height, to.height);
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

}  // namespace

ImageSize fit_within(ImageSize size, std::uint32_t max_side) {
  if (size.width == 0 || size.height == 0) return size;
  const PictureSize fitted = fit_within(size.width, size.height, max_side);
  return {fitted.width, fitted.height};
}

std::optional<std::vector<std::uint8_t>> make_tiff_preview(std::span<const std::uint8_t> tiff) {
  auto format = sniff_image_format(tiff);
  if (!format || *format != ImageFormat::Tiff) return std::nullopt;
  Rgba image;
  {
    auto decoded = decode_picture(tiff, kMaxSampleBytes, DECODE_MAX_PIXELS);
    if (!decoded) return std::nullopt;
    const ImageSize size{decoded->width, decoded->height};
    const ImageSize to = fit_within(size, PREVIEW_MAX_SIDE);
    image = to == size ? to_rgba(*decoded) : resize(*decoded, to);
  }  // the decoded samples go before the PNG is made
  Picture out;
  out.width = image.size.width;
  out.height = image.size.height;
  out.channels = 4;
  out.samples = std::move(image.pixels);
  auto png = encode_png(out);
  if (!png) return std::nullopt;
  return std::move(*png);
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
