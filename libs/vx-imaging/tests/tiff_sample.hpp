#pragma once
// Uncompressed baseline TIFF files made in memory for tests: grey or RGB,
// 8 or 16 bits a sample, or a header alone that declares any size.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace vx::imaging::testing {

struct TiffSpec {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint16_t samples = 3;  // 1 grey, 3 RGB
  std::uint16_t bits = 8;     // 8 or 16
  bool with_pixels = true;    // false: the directory only, no image data
  // The value of sample `s` of pixel (x, y), in the sample's full range.
  std::function<std::uint16_t(std::uint32_t x, std::uint32_t y, int s)> value = [](std::uint32_t, std::uint32_t,
                                                                                   int) { return 0; };
};

inline std::vector<std::uint8_t> make_tiff(const TiffSpec& spec) {
  std::vector<std::uint8_t> out;
  auto u16 = [&](std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  auto u32 = [&](std::uint32_t v) {
    u16(v & 0xffff);
    u16(v >> 16);
  };
  constexpr std::uint16_t kEntries = 10;
  const std::uint32_t ifd_end = 8 + 2 + kEntries * 12 + 4;
  const std::uint32_t bits_at = ifd_end;
  const std::uint32_t pixels_at = bits_at + 2u * spec.samples;
  const std::uint64_t row_bytes = std::uint64_t{spec.width} * spec.samples * (spec.bits / 8);
  const auto strip_bytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(row_bytes * spec.height, 0xffffffffu));
  for (int b : {0x49, 0x49, 42, 0}) out.push_back(static_cast<std::uint8_t>(b));  // "II", 42: little-endian
  u32(8);
  u16(kEntries);
  auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
    u16(tag);
    u16(type);
    u32(count);
    if (type == 3 && count == 1) {
      u16(value);
      u16(0);
    } else {
      u32(value);
    }
  };
  entry(256, 4, 1, spec.width);
  entry(257, 4, 1, spec.height);
  if (spec.samples == 1) entry(258, 3, 1, spec.bits);
  else entry(258, 3, spec.samples, bits_at);
  entry(259, 3, 1, 1);
  entry(262, 3, 1, spec.samples == 1 ? 1 : 2);
  entry(273, 4, 1, pixels_at);
  entry(277, 3, 1, spec.samples);
  entry(278, 4, 1, spec.height);
  entry(279, 4, 1, strip_bytes);
  entry(284, 3, 1, 1);
  u32(0);
  for (int s = 0; s < spec.samples; ++s) u16(spec.bits);
  if (!spec.with_pixels) return out;
  out.reserve(out.size() + row_bytes * spec.height);
  for (std::uint32_t y = 0; y < spec.height; ++y) {
    for (std::uint32_t x = 0; x < spec.width; ++x) {
      for (int s = 0; s < spec.samples; ++s) {
        const std::uint16_t v = spec.value(x, y, s);
        if (spec.bits == 16) u16(v);
        else out.push_back(static_cast<std::uint8_t>(v));
      }
    }
  }
  return out;
}

}  // namespace vx::imaging::testing
