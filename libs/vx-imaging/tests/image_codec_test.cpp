/*
 * Builds small pictures, encodes them as PNG, JPEG or TIFF with the shared helpers, and holds what
 * `decode_picture` returns against the samples that went in. Lossless forms must match byte for
 * byte, while JPEG gets a tolerance of a few levels. Scaling is tested apart from decoding, with
 * sizes from `fit_within` or set by hand. The refusal tests feed damaged, foreign or oversized
 * input and look for an error, in places also for its kind and for the memory spent before it.
 */
#include "vx/imaging/image_codec.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "picture_bombs.hpp"
#include "picture_files.hpp"
#include "vx/test_support/peak_memory.hpp"

namespace vx::imaging {
namespace {

using namespace vx::imaging::testing;

// Bytes of decoded samples, 512 MiB. The smallest bomb below, one grey byte a pixel at 30000 x
// 30000, needs 900,000,000 and so exceeds it.
constexpr std::uint64_t kBound = 536'870'912;

// A file that cannot be opened gives an empty vector, which `decode_picture` refuses, so a missing
// file shows up as a failed decode.
Bytes read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(ImageCodecTest, FitKeepsTheAspectRoundingHalvesAwayAndNeverBelowOne) {
  // 601 x 600 gives 600 * 600 / 601 = 599.001, hence 599; 5000 x 3 gives 0.36, raised to 1. Sizes
  // already within 600 stay as they are.
  struct Case {
    std::uint32_t w, h, nw, nh;
  } cases[] = {{600, 600, 600, 600}, {601, 600, 600, 599}, {601, 601, 600, 600}, {1200, 800, 600, 400},
               {800, 2000, 240, 600}, {4000, 3000, 600, 450}, {3000, 4000, 450, 600}, {10000, 1, 600, 1},
               {5000, 3, 600, 1},     {300, 200, 300, 200},   {100, 50, 100, 50},   {1, 601, 1, 600}};
  for (const auto& c : cases) {
    EXPECT_EQ(fit_within(c.w, c.h, 600), (PictureSize{c.nw, c.nh})) << c.w << "x" << c.h;
  }
}

TEST(ImageCodecTest, EveryFormKeepsItsLayoutThroughPng) {
  struct Case {
    std::uint32_t channels, depth;
    int color_type;
  } cases[] = {{1, 8, 0}, {2, 8, 4}, {3, 8, 2}, {4, 8, 6}, {1, 16, 0}, {2, 16, 4}, {3, 16, 2}, {4, 16, 6}};
  for (const auto& c : cases) {
    // At 16 bits the gradient puts different values in the two bytes of a sample, so swapped bytes
    // would fail the comparison.
    Picture p = gradient_picture(37, 21, c.channels, c.depth);
    Bytes png = png_file(p);
    auto back = decode_picture(png, kBound);
    ASSERT_TRUE(back) << back.error().text;
    EXPECT_EQ(back->channels, c.channels);
    EXPECT_EQ(back->bit_depth, c.depth);
    EXPECT_EQ(back->samples, p.samples) << "lossless";
    // Taken from the IHDR itself: a grey picture stored as RGB and narrowed again on decoding
    // would pass the checks above but not this one.
    EXPECT_EQ(read_png(png).color_type, c.color_type);
  }
}

TEST(ImageCodecTest, BoxAveragingIsExactOnUniformPicturesAndAveragesBlocks) {
  for (std::uint32_t depth : {8u, 16u}) {
    Picture flat = uniform_picture(1200, 800, 4, depth, depth == 16 ? 0x1234 : 0x5a);
    Picture small = shrink_picture(flat, fit_within(1200, 800, 600));
    ASSERT_EQ(small.width, 600u);
    ASSERT_EQ(small.height, 400u);
    EXPECT_EQ(small.samples, uniform_picture(600, 400, 4, depth, depth == 16 ? 0x1234 : 0x5a).samples);
  }
  // Two-by-two blocks of one grey picture with alpha: the mean per channel.
  Picture p{4, 2, 2, 8, {0, 0, 10, 255, 20, 100, 30, 101, 0, 0, 10, 255, 20, 100, 30, 101}};
  // Left block: grey (0 + 10 + 0 + 10) / 4 = 5, alpha 127.5 rounded up to 128. Right block: grey
  // 25, alpha 100.5 to 101. Alpha does not weight the grey, or the left grey would be 10.
  Picture s = shrink_picture(p, {2, 1});
  EXPECT_EQ(s.samples, (std::vector<std::uint8_t>{5, 128, 25, 101}));
}

TEST(ImageCodecTest, JpegAndTiffDecodeByContent) {
  Picture rgb = uniform_picture(64, 48, 3, 8, 200);
  auto jpeg = decode_picture(jpeg_file(rgb), kBound);
  ASSERT_TRUE(jpeg) << jpeg.error().text;
  EXPECT_EQ(jpeg->channels, 3u);
  EXPECT_EQ(jpeg->width, 64u);
  EXPECT_NEAR(jpeg->samples[0], 200, 2);

  auto grey = decode_picture(jpeg_file(uniform_picture(16, 16, 1, 8, 90)), kBound);
  ASSERT_TRUE(grey);
  EXPECT_EQ(grey->channels, 1u);

  auto cmyk = decode_picture(jpeg_file(rgb, 95, true), kBound);
  ASSERT_TRUE(cmyk) << cmyk.error().text;
  EXPECT_EQ(cmyk->channels, 3u) << "CMYK comes out as RGB";
  EXPECT_NEAR(cmyk->samples[0], 200, 3);

  // The process id keeps test processes running at the same time out of each other's files.
  const auto dir = std::filesystem::temp_directory_path() / ("vx-codec-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // 130 rows at 64 a strip make three strips, the last of only 2 rows.
  Picture wide = gradient_picture(70, 130, 4, 16);
  ASSERT_TRUE(tiff_file((dir / "a.tif").string(), wide, 2));
  auto tif = decode_picture(read_all(dir / "a.tif"), kBound);
  ASSERT_TRUE(tif) << tif.error().text;
  EXPECT_EQ(tif->bit_depth, 16u);
  EXPECT_EQ(tif->channels, 4u);
  EXPECT_EQ(tif->samples, wide.samples) << "the first page, samples kept";

  ASSERT_TRUE(float_tiff_file((dir / "f.tif").string(), 8, 8));
  auto floats = decode_picture(read_all(dir / "f.tif"), kBound);
  ASSERT_FALSE(floats);
  EXPECT_EQ(floats.error().kind, ImageErrorKind::Unsupported);
  std::filesystem::remove_all(dir);
}

TEST(ImageCodecTest, OtherFormatsAndDamagedDataAreRefused) {
  Bytes png = png_file(gradient_picture(40, 40, 3));
  Bytes cut(png.begin(), png.begin() + static_cast<long>(png.size() / 2));
  // libjpeg by itself only warns when data ends early and fills in the rest, so a refusal needs
  // that warning taken as failure.
  Bytes jpeg = jpeg_file(gradient_picture(40, 40, 3));
  Bytes cut_jpeg(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2));
  const std::string gif = "GIF89a\x01\x00\x01\x00\x00\x00\x00;";
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {{"empty", {}},
               {"GIF", Bytes(gif.begin(), gif.end())},
               {"BMP", {'B', 'M', 0x3a, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0}},
               {"WebP", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B', 'P'}},
               {"SVG", {'<', 's', 'v', 'g', '/', '>'}},
               {"PNG cut in half", cut},
               {"JPEG cut in half", cut_jpeg},
               // An 8 × 8 picture's data behind a frame header patched to declare
               // 640 × 480: its data stops at the end marker long before the frame's end.
               {"JPEG cut short behind its frame header", jpeg_declaring(640, 480)},
               {"TIFF header only", {'I', 'I', 42, 0, 8, 0, 0, 0}}};
  for (const auto& c : cases) EXPECT_FALSE(decode_picture(c.bytes, kBound)) << c.what;
}

TEST(ImageCodecTest, AHugeDeclaredPictureIsRefusedBeforeAnyBufferExists) {
  for (const auto& b : picture_bombs(30000, 30000, false)) {
    ASSERT_LT(b.bytes.size(), 1000u) << b.what;
    auto r = decode_picture(b.bytes, kBound);
    ASSERT_FALSE(r) << b.what;
    EXPECT_EQ(r.error().kind, ImageErrorKind::TooLarge) << b.what;
    auto grew = vx::test_support::peak_growth_kib([&] { (void)decode_picture(b.bytes, kBound); });
    ASSERT_TRUE(grew) << b.what;
    EXPECT_LT(*grew, 4 * 1024) << b.what << ": the peak rose by this many KiB";
  }
  // The helper recomputes the IHDR checksum, so the zero width is the damage found. Its 0 bytes of
  // samples would pass any upper bound.
  auto zero = decode_picture(png_declaring(0, 5), kBound);
  ASSERT_FALSE(zero) << "a zero side";
  EXPECT_EQ(zero.error().kind, ImageErrorKind::Damaged) << "a zero side is no size to refuse";
  // The bound is the caller's: the same picture passes a bound it fits.
  Picture p = uniform_picture(100, 100, 4, 8, 1);
  // The picture decodes to 40,000 bytes: a bound of 39,999 refuses it and one of exactly 40,000
  // lets it through.
  EXPECT_FALSE(decode_picture(png_file(p), 100 * 100 * 4 - 1));
  EXPECT_TRUE(decode_picture(png_file(p), 100 * 100 * 4));
}

}  // namespace
}  // namespace vx::imaging
