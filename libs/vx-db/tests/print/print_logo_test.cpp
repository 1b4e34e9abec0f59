/*
 * Feeds picture files to the logo store and checks what ends up in the print_logo setting. A file
 * is decoded, shrunk into a 600-pixel box if it is larger, encoded as PNG and saved as a data URL
 * inside a JSON string; the tests undo those last steps to inspect the PNG. Refusals are tested
 * against a logo stored beforehand, which must survive unchanged. Other tests cover the size
 * limits, clearing, and reading the setting back.
 */
#include "vx/db/print/print_logo.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "clinic/clinic_fixture.hpp"
#include "picture_bombs.hpp"
#include "picture_files.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/clinic/org_settings.hpp"
#include "vx/test_support/peak_memory.hpp"

namespace vx::db {
namespace {

using namespace vx::db::testing;
using namespace vx::imaging;
using namespace vx::imaging::testing;

class PrintLogoTest : public ClinicFixture {
 protected:
  DbResult<std::string> store(const Bytes& bytes) {
    return as_owner([&](WriteTx& tx) { return store_print_logo(tx, bytes); });
  }
  std::string stored() { return q("SELECT value FROM org_settings WHERE key = 'print_logo'"); }
  static PngFacts png_of(const std::string& url) {
    // Cuts the prefix by length without checking it, so the caller must pass a logo data URL;
    // substr throws if the text is shorter than the prefix.
    auto bytes = vx::core::base64_decode_with_alphabet(url.substr(kLogoDataUrlPrefix.size()),
                                                       vx::core::Base64Alphabet::Standard, true);
    return bytes ? read_png(*bytes) : PngFacts{};
  }
};

TEST_F(PrintLogoTest, PicturesAreShrunkIntoTheBoxInTheirOwnForm) {
  // The longer side becomes 600 and the other follows: 601 x 600 gives 600 * 600 / 601, about 599.
  // For 10000 x 1 the height would come to 0.06, so it is held at 1. Colour types are PNG's own: 0
  // grey, 2 RGB, 6 RGBA.
  struct Case {
    const char* what;
    Bytes file;
    std::uint32_t w, h;
    int color_type, depth;
  } cases[] = {
      {"600 x 600 stays", png_file(gradient_picture(600, 600, 3)), 600, 600, 2, 8},
      {"601 x 600", png_file(gradient_picture(601, 600, 3)), 600, 599, 2, 8},
      {"JPEG 1200 x 800", jpeg_file(gradient_picture(1200, 800, 3)), 600, 400, 2, 8},
      {"alpha kept", png_file(gradient_picture(300, 200, 4)), 300, 200, 6, 8},
      {"16-bit grey kept", png_file(gradient_picture(200, 100, 1, 16)), 200, 100, 0, 16},
      {"10000 x 1", png_file(gradient_picture(10000, 1, 1)), 600, 1, 0, 8},
  };
  for (const auto& c : cases) {
    auto url = store(c.file);
    ASSERT_TRUE(url) << c.what << ": " << db_error_display(url.error());
    EXPECT_EQ(url->rfind(kLogoDataUrlPrefix, 0), 0u);
    EXPECT_EQ(stored(), nlohmann::json(*url).dump()) << "the data URL between quotes";
    PngFacts f = png_of(*url);
    ASSERT_TRUE(f.ok) << c.what;
    EXPECT_EQ(f.width, c.w) << c.what;
    EXPECT_EQ(f.height, c.h) << c.what;
    EXPECT_EQ(f.color_type, c.color_type) << c.what;
    EXPECT_EQ(f.bit_depth, c.depth) << c.what;
  }
  auto flat = store(jpeg_file(uniform_picture(1200, 800, 3, 8, 128), 100));
  ASSERT_TRUE(flat);
  PngFacts f = png_of(*flat);
  // JPEG may shift the grey slightly from 128, so the expected picture is built from the first
  // pixel that came out; the test is that shrinking adds no variation.
  Picture expect = uniform_picture(600, 400, 3, 8, f.first_pixel.at(0));
  EXPECT_EQ(f.samples, expect.samples) << "a uniform picture keeps its one colour exactly";
}

TEST_F(PrintLogoTest, RefusalsLeaveThePreviousLogoByteForByte) {
  ASSERT_TRUE(store(png_file(gradient_picture(50, 40, 3))));
  const std::string before = stored();
  const std::string text = "hello, not a picture";
  // The noise picture already fits the box, but noise hardly compresses and its samples alone take
  // 600 * 600 * 4 * 2 = 2,880,000 bytes, so it is refused for the size of its result.
  struct Case {
    const char* what;
    Bytes file;
    const char* code;
  } cases[] = {
      {"text", Bytes(text.begin(), text.end()), "invalid_image"},
      {"empty", {}, "invalid_image"},
      {"huge declared", png_declaring(30000, 30000), "logo_too_large"},
      {"16-bit RGBA noise", png_file(noise_picture(600, 600, 4, 16)), "logo_too_large"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(store(c.file)), c.code) << c.what;
    EXPECT_EQ(stored(), before) << c.what;
  }
}

// Just above 4,096 × 4,096 pixels (the smallest bomb would decode to 16 MiB),
// and the canvas of a real 379 KB PNG that decoded to 419 MB: refused from
// the header, the peak memory of the call well below one such picture.
TEST_F(PrintLogoTest, APictureDeclaringMoreThanTheLargestLogoIsRefusedBeforeItIsDecoded) {
  ASSERT_TRUE(store(png_file(gradient_picture(50, 40, 3))));
  const std::string before = stored();
  // 4097 x 4096 is a single column over the largest accepted canvas, which the end of this test
  // shows to be 4096 x 4096.
  std::vector<PictureBomb> bombs = picture_bombs(4097, 4096, true);
  for (auto& b : picture_bombs(10240, 10240, false)) bombs.push_back(std::move(b));
  for (const auto& b : bombs) {
    ASSERT_FALSE(b.bytes.empty()) << b.what;
    // The file itself is within the byte limit, so the refusal can only come from the dimensions
    // it declares.
    ASSERT_LE(b.bytes.size(), kMaxLogoFileBytes) << b.what;
    EXPECT_EQ(outcome(store(b.bytes)), "logo_too_large") << b.what;
    EXPECT_EQ(stored(), before) << b.what;
    // Calls make_logo_png directly, so that database work does not count towards the measured
    // peak.
    auto grew = vx::test_support::peak_growth_kib([&] { (void)make_logo_png(b.bytes); });
    ASSERT_TRUE(grew) << b.what;
    // 4 MiB, a quarter of the 16 MiB that the smallest of these pictures would need.
    EXPECT_LT(*grew, 4 * 1024) << b.what << ": the peak rose by this many KiB";
  }
  // The largest picture decoded, in each format.
  const struct {
    const char* what;
    Bytes bytes;
  } largest[] = {{"PNG", uniform_png(4096, 4096, 1)}, {"JPEG", uniform_jpeg(4096, 4096)}, {"TIFF", uniform_tiff(4096, 4096)}};
  for (const auto& c : largest) {
    auto url = store(c.bytes);
    ASSERT_TRUE(url) << c.what << ": " << db_error_display(url.error());
    EXPECT_EQ(png_of(*url).width, kLogoBoxPixels) << c.what;
  }
}

TEST_F(PrintLogoTest, AFilePaddedToTheLimitWithAPrivateChunkIsStored) {
  // Exactly at the byte limit, which is therefore inclusive. The picture is smaller than the box
  // and keeps its 64 pixels, as nothing is enlarged.
  Bytes padded = padded_png(png_file(gradient_picture(64, 64, 3)), kMaxLogoFileBytes);
  ASSERT_EQ(padded.size(), kMaxLogoFileBytes);
  auto url = store(padded);
  ASSERT_TRUE(url) << db_error_display(url.error());
  EXPECT_EQ(png_of(*url).width, 64u);
}

TEST_F(PrintLogoTest, ClearLeavesTheRowWithNullAndAPickUpdatesIt) {
  auto c = [&] { return as_owner([&](WriteTx& tx) { return clear_print_logo(tx); }); };
  // Clearing when no logo was ever stored still creates the row, with a NULL value.
  ASSERT_TRUE(c());
  EXPECT_EQ(q("SELECT value IS NULL FROM org_settings WHERE key = 'print_logo'"), "1");
  const std::string id = q("SELECT id FROM org_settings WHERE key = 'print_logo'");
  ASSERT_TRUE(store(png_file(gradient_picture(10, 10, 3))));
  // The same id shows that the pick updated the cleared row instead of adding another.
  EXPECT_EQ(q("SELECT id FROM org_settings WHERE key = 'print_logo'"), id);
  EXPECT_EQ(qi("SELECT count(*) FROM org_settings WHERE key = 'print_logo'"), 1);
  // Written past the logo code, with blanks around the JSON string. Loading parses the JSON and
  // returns the text inside, without requiring it to be a data URL.
  auto r = as_owner([&](WriteTx& tx) { return org_setting_set(tx, kPrintLogoKey, " \"not a data url\" "); });
  ASSERT_TRUE(r);
  auto conn = db_->lock_reader();
  EXPECT_EQ(load_print_logo(*conn).value(), std::optional<std::string>("not a data url"));
}

}  // namespace
}  // namespace vx::db
