#pragma once
// The one picture codec of the program: PNG, JPEG and TIFF decoded by their
// content, a box-averaging shrink, and PNG encoding. A decoded picture keeps
// its own form (grey or colour, with or without alpha, 8 or 16 bits per
// sample). The dimensions are read from the header first and a picture whose
// samples would need more than the caller's bound is refused before any pixel
// buffer exists, so a small file cannot make the decoder allocate gigabytes.
// Pure functions; thread-safe.

#include <cstdint>
#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace vx::imaging {

// Samples row by row, channel by channel; a 16-bit sample is two bytes, most
// significant first (PNG's own order). Channels: 1 grey, 2 grey and alpha,
// 3 RGB, 4 RGBA.
struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t channels = 0;
  std::uint32_t bit_depth = 8;
  std::vector<std::uint8_t> samples;

  std::size_t bytes_per_sample() const { return bit_depth == 16 ? 2 : 1; }
  std::size_t row_bytes() const { return std::size_t{width} * channels * bytes_per_sample(); }
};

enum class ImageFormat { Png, Jpeg, Tiff };

enum class ImageErrorKind {
  UnknownFormat,  // no PNG, JPEG or TIFF signature
  TooLarge,       // the declared picture exceeds the caller's bound
  Unsupported,    // a form the codec does not keep (floating-point samples)
  Damaged,        // the decoder or encoder failed on the data, or a side is 0
};

struct ImageError {
  ImageErrorKind kind = ImageErrorKind::Damaged;
  std::string text;
};

// The format named by the first bytes; none for anything else.
std::expected<ImageFormat, ImageError> sniff_image_format(std::span<const std::uint8_t> bytes);

// Decodes `bytes` (the first page of a TIFF). `max_sample_bytes` bounds
// width × height × channels × bytes per sample of the decoded picture, and
// `max_pixels` its width × height.
std::expected<Picture, ImageError> decode_picture(std::span<const std::uint8_t> bytes, std::uint64_t max_sample_bytes,
                                                  std::uint64_t max_pixels = UINT64_MAX);

// The size that fits `picture` into `box` × `box`, aspect kept: the smaller
// ratio in double precision, each side rounded half away from zero and at
// least 1. A picture that already fits keeps its size.
struct PictureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PictureSize&) const = default;
};
PictureSize fit_within(std::uint32_t width, std::uint32_t height, std::uint32_t box);

// The picture resampled to `size` (no larger than the picture) by box
// averaging, every channel alike, alpha included: each result pixel is the
// rounded mean of the source block mapping onto it. One pass over the source.
Picture shrink_picture(const Picture& picture, PictureSize size);

// The PNG file of the picture in its own form, adaptively filtered.
std::expected<std::vector<std::uint8_t>, ImageError> encode_png(const Picture& picture);

}  // namespace vx::imaging
