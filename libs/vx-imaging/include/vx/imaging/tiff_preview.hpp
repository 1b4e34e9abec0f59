#pragma once
// Previews of TIFF images for the attachment and clinical image imports:
// the image decoded, shrunk to fit a square bound with a triangle filter and
// encoded as PNG. The dimensions are read before anything is decoded, and an
// image above the pixel bound is not decoded at all. Stateless; safe from any
// thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vx::imaging {

// The longer side of a preview.
inline constexpr std::uint32_t PREVIEW_MAX_SIDE = 4096;
// Images with more pixels than this are not decoded.
inline constexpr std::uint64_t DECODE_MAX_PIXELS = 100'000'000;

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const ImageSize&) const = default;
};

// The size that fits `size` within max_side x max_side keeping the aspect
// ratio, each side rounded to the nearest pixel and at least 1; the size
// itself when it already fits.
ImageSize fit_within(ImageSize size, std::uint32_t max_side);

// PNG bytes of the first image of `tiff`; none when it does not decode, has
// more than DECODE_MAX_PIXELS pixels, or the PNG cannot be written. Samples
// wider than 8 bits are scaled to 8 bits.
std::optional<std::vector<std::uint8_t>> make_tiff_preview(std::span<const std::uint8_t> tiff);

// Width and height of a PNG's header; none when `png` is no PNG.
std::optional<ImageSize> png_size(std::span<const std::uint8_t> png);

}  // namespace vx::imaging
