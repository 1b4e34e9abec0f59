// The window icon's property values: width, height and the pixels as
// 0xAARRGGBB, picture after picture, from every form of picture the codec
// decodes; and the icon the program carries, at 48, 128 and 256 pixels.

#include "shell/window_icon.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vx::app {
namespace {

using vx::imaging::Picture;

TEST(WindowIcon, EachFormOfPictureBecomesWidthHeightAndArgbPixels) {
  const struct {
    const char* form;
    Picture picture;
    std::vector<std::uint32_t> values;
  } cases[] = {
      {"RGBA", {2, 1, 4, 8, {0x11, 0x22, 0x33, 0x80, 0xff, 0x00, 0x01, 0x00}}, {2, 1, 0x80112233, 0x00ff0001}},
      {"RGB", {1, 2, 3, 8, {0x11, 0x22, 0x33, 0xa0, 0xb0, 0xc0}}, {1, 2, 0xff112233, 0xffa0b0c0}},
      {"grey and alpha", {1, 1, 2, 8, {0x7f, 0x40}}, {1, 1, 0x407f7f7f}},
      {"grey", {1, 1, 1, 8, {0x7f}}, {1, 1, 0xff7f7f7f}},
      // Of a 16-bit sample the first byte counts.
      {"RGBA of 16 bits", {1, 1, 4, 16, {0x12, 0xff, 0x34, 0x00, 0x56, 0x01, 0x78, 0x99}}, {1, 1, 0x78123456}},
  };
  for (const auto& c : cases) {
    const auto values = icon_property(std::span(&c.picture, 1));
    ASSERT_TRUE(values) << c.form << ": " << values.error();
    EXPECT_EQ(*values, c.values) << c.form;
  }
}

TEST(WindowIcon, PicturesFollowOneAnotherInTheirOrder) {
  const std::vector<Picture> pictures = {{1, 1, 1, 8, {0x00}}, {2, 1, 3, 8, {1, 2, 3, 4, 5, 6}}};
  const auto values = icon_property(pictures);
  ASSERT_TRUE(values) << values.error();
  EXPECT_EQ(*values, (std::vector<std::uint32_t>{1, 1, 0xff000000, 2, 1, 0xff010203, 0xff040506}));
}

TEST(WindowIcon, APictureThatCannotBeAnIconIsRefused) {
  const struct {
    const char* fault;
    Picture picture;
  } cases[] = {
      {"five channels", {1, 1, 5, 8, {1, 2, 3, 4, 5}}},
      {"four bits", {1, 1, 1, 4, {1}}},
      {"samples short of the size", {2, 2, 4, 8, {1, 2, 3, 4}}},
      {"no pixels", {0, 0, 4, 8, {}}},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(icon_property(std::span(&c.picture, 1))) << c.fault;
  }
}

// The pictures' sizes, walking the values as the desktop does.
std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes_in(const std::vector<std::uint32_t>& values) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
  for (std::size_t at = 0; at + 2 <= values.size();) {
    sizes.emplace_back(values[at], values[at + 1]);
    at += 2 + std::size_t{values[at]} * values[at + 1];
    if (at > values.size()) return {};
  }
  return sizes;
}

TEST(WindowIcon, TheProgramCarriesItsIconAt48128And256PixelsWithSomethingDrawn) {
  const auto values = program_icon_property();
  ASSERT_TRUE(values) << values.error() << " (the build renders the icon with rsvg-convert, librsvg2-bin)";
  using Size = std::pair<std::uint32_t, std::uint32_t>;
  EXPECT_EQ(sizes_in(*values), (std::vector<Size>{{48, 48}, {128, 128}, {256, 256}}));
  // The logo is a square with rounded corners: opaque in the middle, clear in a corner.
  EXPECT_EQ((*values)[2 + 24 * 48 + 24] >> 24, 0xffu);
  EXPECT_EQ((*values)[2] >> 24, 0u);
}

}  // namespace
}  // namespace vx::app
