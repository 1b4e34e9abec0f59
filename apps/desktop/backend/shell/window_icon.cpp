/*
 * Turns decoded pictures into the flat list of 32-bit values an X11 icon property takes.
 * program_icon_property() decodes the pictures carried in the program and passes them to
 * icon_property(), which checks and packs them. A single bad picture fails the whole result, so no
 * partial icon is returned.
 */
#include "shell/window_icon.hpp"

#include "shell/window_icon_images.hpp"

namespace vx::app {

namespace {

// No icon picture the build makes comes near this; it bounds what a damaged
// carried file could make the decoder allocate.
constexpr std::uint64_t kMaxIconSampleBytes = 1024ull * 1024 * 4 * 2;

}  // namespace

std::expected<std::vector<std::uint32_t>, std::string> icon_property(std::span<const vx::imaging::Picture> pictures) {
  std::vector<std::uint32_t> values;
  for (const auto& picture : pictures) {
    if (picture.channels < 1 || picture.channels > 4 || (picture.bit_depth != 8 && picture.bit_depth != 16)) {
      return std::unexpected("an icon picture of " + std::to_string(picture.channels) + " channels of " +
                             std::to_string(picture.bit_depth) + " bits cannot be an X11 icon");
    }
    const std::size_t pixels = std::size_t{picture.width} * picture.height;
    const std::size_t step = picture.bytes_per_sample();
    // This exact match keeps each index sample() computes within the buffer. A 48 x 48 RGBA
    // picture of 8 bits needs 2304 * 4 * 1 = 9216 bytes, and twice that at 16 bits.
    if (pixels == 0 || picture.samples.size() != pixels * picture.channels * step) {
      return std::unexpected("an icon picture's samples do not fill its " + std::to_string(picture.width) + " x " +
                             std::to_string(picture.height) + " pixels");
    }
    values.reserve(values.size() + 2 + pixels);
    values.push_back(picture.width);
    values.push_back(picture.height);
    // A 16-bit sample's first byte is its most significant one.
    const auto sample = [&](std::size_t pixel, std::uint32_t channel) -> std::uint32_t {
      // For 16-bit RGBA, pixel 2, channel 1 is byte (2 * 4 + 1) * 2 = 18; the low byte at 19 is
      // dropped.
      return picture.samples[(pixel * picture.channels + channel) * step];
    };
    const bool colour = picture.channels >= 3;
    // Alpha is the last channel where there is one: index 1 beside grey, index 3 beside RGB.
    // Without it the pixel is opaque.
    const bool alpha = picture.channels == 2 || picture.channels == 4;
    for (std::size_t p = 0; p < pixels; ++p) {
      const std::uint32_t r = sample(p, 0);
      const std::uint32_t g = colour ? sample(p, 1) : r;
      const std::uint32_t b = colour ? sample(p, 2) : r;
      const std::uint32_t a = alpha ? sample(p, picture.channels - 1) : 0xff;
      // Alpha 0xff with red 0x12, green 0x34 and blue 0x56 gives 0xff123456.
      values.push_back(a << 24 | r << 16 | g << 8 | b);
    }
  }
  return values;
}

std::expected<std::vector<std::uint32_t>, std::string> program_icon_property() {
  const auto carried = window_icons::carried();
  // Reported as an error because icon_property() would return an empty list for no pictures, which
  // looks like success.
  if (carried.empty()) return std::unexpected(std::string("the program carries no icon pictures"));
  std::vector<vx::imaging::Picture> pictures;
  for (const auto& png : carried) {
    auto picture = vx::imaging::decode_picture({png.begin, png.end}, kMaxIconSampleBytes);
    if (!picture) return std::unexpected("the carried " + std::to_string(png.size) + " pixel icon: " + picture.error().text);
    pictures.push_back(std::move(*picture));
  }
  return icon_property(pictures);
}

}  // namespace vx::app
