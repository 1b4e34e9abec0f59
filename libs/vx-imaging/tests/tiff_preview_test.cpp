/*
 * Builds TIFF bytes in memory or through libtiff, turns them into PNG previews, and checks the
 * size and decoded pixels of each result. A preview's sides are bounded by PREVIEW_MAX_SIDE, and
 * the sizes expected here put that at 4096. Input that is damaged or declares too many pixels must
 * give no preview, and for the latter the growth in peak memory is measured too. Helpers report
 * failure as an empty vector, so tests assert on emptiness or size before indexing.
 */
#include "vx/imaging/tiff_preview.hpp"

#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "picture_bombs.hpp"
#include "tiff_sample.hpp"
#include "vx/test_support/peak_memory.hpp"

namespace vx::imaging {
namespace {

using testing::make_tiff;
using testing::TiffSpec;

// The RGBA pixels of a PNG, decoded with libpng's simplified reader.
std::vector<std::uint8_t> png_pixels(const std::vector<std::uint8_t>& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // This call fills in the size and format from the header; the format is then overridden, so grey
  // and RGB files both decode to four bytes a pixel. PNG_IMAGE_SIZE depends on that format, so it
  // must come after the override.
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> out(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return {};
  return out;
}

TEST(FitWithin, KeepsTheAspectAndRoundsEachSide) {
  struct Case {
    ImageSize in, out;
  };
  // 4097x10 scales to a height of 9.998, which rounds to 10; 100000x1 would round to a height of
  // 0, so a side is kept at 1 or more.
  const std::vector<Case> cases = {
      {{6000, 3000}, {4096, 2048}}, {{3000, 2000}, {3000, 2000}}, {{4096, 4096}, {4096, 4096}},
      {{4097, 10}, {4096, 10}},     {{100000, 1}, {4096, 1}},     {{3, 9000}, {1, 4096}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.in.width) + "x" + std::to_string(c.in.height));
    EXPECT_EQ(fit_within(c.in, PREVIEW_MAX_SIDE), c.out);
  }
}

TEST(TiffPreview, ShrinksLargeImagesAndKeepsSmallOnesAtTheirSize) {
  TiffSpec large{.width = 6000, .height = 3000, .samples = 1};
  large.value = [](std::uint32_t, std::uint32_t, int) { return 200; };
  auto png = make_tiff_preview(make_tiff(large));
  ASSERT_TRUE(png);
  EXPECT_EQ(png_size(*png), (ImageSize{4096, 2048}));
  const auto pixels = png_pixels(*png);
  ASSERT_FALSE(pixels.empty());
  // A flat image stays flat through the filter, grey in every channel, opaque.
  EXPECT_EQ(pixels[0], 200);
  // Half the buffer is the start of row 1024, so this is the green sample of that row's first
  // pixel.
  EXPECT_EQ(pixels[pixels.size() / 2 + 1], 200);
  EXPECT_EQ(pixels[3], 255);

  TiffSpec small{.width = 30, .height = 20};
  small.value = [](std::uint32_t x, std::uint32_t, int s) { return s == 0 ? (x < 15 ? 255 : 0) : 10; };
  png = make_tiff_preview(make_tiff(small));
  ASSERT_TRUE(png);
  EXPECT_EQ(png_size(*png), (ImageSize{30, 20}));
  const auto exact = png_pixels(*png);
  ASSERT_EQ(exact.size(), 30u * 20 * 4);
  // Red changes from 255 to 0 at x = 15, so the last pixel of the top row (x = 29) shows that
  // columns keep their place.
  EXPECT_EQ((std::vector<int>{exact[0], exact[1], exact[2], exact[29 * 4]}), (std::vector<int>{255, 10, 10, 0}));
}

TEST(TiffPreview, ScalesSixteenBitSamplesToEightBits) {
  TiffSpec deep{.width = 4, .height = 2, .samples = 3, .bits = 16};
  deep.value = [](std::uint32_t, std::uint32_t, int s) { return s == 0 ? 0xffff : s == 1 ? 0x8000 : 0; };
  auto png = make_tiff_preview(make_tiff(deep));
  ASSERT_TRUE(png);
  const auto px = png_pixels(*png);
  ASSERT_EQ(px.size(), 4u * 2 * 4);
  EXPECT_EQ(px[0], 255);
  // 0x8000 is 32768, and 32768 / 257 is just over 127.5, so 128 is the rounded value; truncating
  // that quotient would give 127.
  EXPECT_EQ(px[1], 128);
  EXPECT_EQ(px[2], 0);
}

// A TIFF written by libtiff itself, in the byte order asked for, every
// sample at a mid value; read back as the file's bytes.
std::vector<std::uint8_t> libtiff_file(std::uint32_t width, std::uint32_t height, std::uint16_t samples,
                                       std::uint16_t bits, bool big_endian) {
  // A writable array, because mkstemp replaces the X's in place. The descriptor is closed at once,
  // since libtiff reopens the file by name.
  char name[] = "/tmp/vx-tiff-XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd < 0) return {};
  ::close(fd);
  std::vector<std::uint8_t> out;
  // In libtiff's modes "b" means big-endian, not binary, and "l" little-endian.
  if (TIFF* tif = TIFFOpen(name, big_endian ? "wb" : "wl")) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    // Splits the picture into several strips, where make_tiff writes a single one: 3000 rows
    // become 46 strips of 64 and a last one of 56.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 64);
    // A 16-bit sample made of two 0x80 bytes is 0x8080 in either byte order, and 0x8080 / 257 is
    // exactly 0x80, so one expected value serves every case.
    std::vector<std::uint8_t> row(std::size_t{width} * samples * (bits / 8), 0x80);
    bool ok = true;
    for (std::uint32_t y = 0; y < height && ok; ++y) ok = TIFFWriteScanline(tif, row.data(), y, 0) == 1;
    // Closing writes out the last strip and the directory, so the file can be read back only after
    // it.
    TIFFClose(tif);
    std::ifstream in(name, std::ios::binary);
    if (ok) out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ::unlink(name);
  return out;
}

TEST(TiffPreview, FilesWrittenByLibtiffInEitherByteOrderShrinkToTheBound) {
  struct Case {
    ImageSize in, out;
    std::uint16_t samples, bits;
    bool big_endian;
  };
  // 3000 * 4096 / 5000 is 2457.6, hence the height of 2458.
  const std::vector<Case> cases = {
      {{5000, 3000}, {4096, 2458}, 1, 8, false},  {{5000, 3000}, {4096, 2458}, 3, 8, true},
      {{4096, 1000}, {4096, 1000}, 3, 16, false}, {{4000, 4000}, {4000, 4000}, 1, 16, true},
      {{1, 9000}, {1, 4096}, 3, 8, true},         {{1, 9000}, {1, 4096}, 1, 16, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.in.width) + "x" + std::to_string(c.in.height) + " " + std::to_string(c.samples) +
                 "x" + std::to_string(c.bits) + (c.big_endian ? " MM" : " II"));
    const auto tiff = libtiff_file(c.in.width, c.in.height, c.samples, c.bits, c.big_endian);
    ASSERT_FALSE(tiff.empty());
    EXPECT_EQ(tiff[0], c.big_endian ? 'M' : 'I');
    auto png = make_tiff_preview(tiff);
    ASSERT_TRUE(png);
    EXPECT_EQ(png_size(*png), c.out);
    const auto pixels = png_pixels(*png);
    ASSERT_EQ(pixels.size(), std::size_t{c.out.width} * c.out.height * 4);
    EXPECT_EQ(pixels[0], 0x80);
  }
}

// Above the clinical bound of 100,000,000 pixels (the whole grey one would
// take 95 MiB of samples and 381 MiB as RGBA): refused from the directory,
// the peak memory of the call well below one such picture.
TEST(TiffPreview, AHugeDeclaredPictureIsRefusedWithoutALargeAllocation) {
  // 10001 x 10000 is 100,010,000 pixels and the last is a single pixel over, so both sit close
  // above the bound.
  std::vector<testing::PictureBomb> bombs = {
      {"20000 x 20000 declared", make_tiff(TiffSpec{.width = 20000, .height = 20000, .with_pixels = false})},
      {"whole 10001 x 10000", testing::uniform_tiff(10001, 10000)},
      {"whole 100,000,001 x 1", testing::uniform_tiff(100'000'001, 1)},
  };
  for (const auto& b : bombs) {
    ASSERT_FALSE(b.bytes.empty()) << b.what;
    EXPECT_LT(b.bytes.size(), 1u << 20) << b.what;
    EXPECT_FALSE(make_tiff_preview(b.bytes)) << b.what;
    // The refusal was already checked by an earlier call, so this one is made only for its memory
    // growth and its result is dropped.
    auto grew = vx::test_support::peak_growth_kib([&] { (void)make_tiff_preview(b.bytes); });
    ASSERT_TRUE(grew) << b.what;
    EXPECT_LT(*grew, 4 * 1024) << b.what << ": the peak rose by this many KiB";
  }
}

TEST(TiffPreview, GivesNoneForDamagedOrOversizedImages) {
  auto good = make_tiff(TiffSpec{.width = 8, .height = 8});
  // 40 bytes hold the 8-byte header, the 2-byte entry count and two and a half of the ten 12-byte
  // entries, so the cut falls inside the directory.
  std::vector<std::uint8_t> truncated(good.begin(), good.begin() + 40);
  // The header is valid little-endian, but its directory offset reads 0x7fffffff in a file of 11
  // bytes.
  std::vector<std::uint8_t> garbage = {'I', 'I', 42, 0, 0xff, 0xff, 0xff, 0x7f, 1, 2, 3};
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  const std::vector<Case> cases = {
      {"no bytes", {}},
      {"not a TIFF", {'%', 'P', 'D', 'F', '-', '1'}},
      {"cut short", truncated},
      {"directory past the end", garbage},
      {"20000 x 20000 declared", make_tiff(TiffSpec{.width = 20000, .height = 20000, .with_pixels = false})},
      {"one pixel over the bound", make_tiff(TiffSpec{.width = 100'000'001, .height = 1, .with_pixels = false})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(make_tiff_preview(c.bytes));
  }
  // A sound TIFF is still no PNG, so png_size must give nothing for it.
  EXPECT_FALSE(png_size(good));
}

}  // namespace
}  // namespace vx::imaging
