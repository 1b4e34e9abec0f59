// The print settings and print logo commands in this process: the settings'
// defaults, reading rules and footers, and the logo picked through the
// scripted dialog, shrunk, refused, read back and cleared.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "picture_bombs.hpp"
#include "picture_files.hpp"
#include "command_fixture.hpp"
#include "commands/print/print_group.hpp"
#include "temp_dir.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/print/print_logo.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using nlohmann::json;
using vx::imaging::testing::Bytes;

// Compared as text with the reply and with the stored value, so the order of the members counts as
// well as their values.
constexpr const char* kDefaults =
    R"({"showLogo":true,"showName":true,"showAddress":true,"showPhones":true,"showTaxNumber":false,)"
    R"("showFooter":true,"footerAr":null,"footerEn":null,"thermalLogo":false})";
// What one accepted save or logo change announces: a single change naming a single table.
const std::vector<std::string> kOneChange = {R"(["org_settings"])"};

// The logo pick with a dialog that locks the session before it answers with
// a file that does not exist: reading it would fail with file_unreadable.
void pick_while_locking(App& app, Invocation& call) {
  pick_print_logo_with(app, call, [](App& a, std::string, FileFilter, PathAnswer done) {
    auto state = try_app_state(a);
    {
      // The lock is held only in this inner block and is released before done runs, because the
      // rest of the command goes on from there and has to look at the session again.
      std::lock_guard lock(state->session_mutex);
      state->session.locked = true;
    }
    // The session is locked by now and the file is missing as well. An answer of "locked"
    // therefore proves that the session is checked again before the file is read.
    done(std::optional<std::filesystem::path>("/nonexistent/logo.png"));
  });
}

// Runs the settings and logo commands with a scripted dialog: answers are read from queue.json and
// requests are written to requests.log, both in a directory that belongs to the single test.
class PrintSettingsCommandsTest : public CommandFixture {
 protected:
  std::vector<CommandEntry> commands() override {
    auto table = print_commands();
    // Registered beside the real commands, so the variant with the locking dialog passes through
    // the same dispatch as they do.
    table.push_back({"print_logo_pick_locking", CommandMode::Async, pick_while_locking});
    return table;
  }
  void SetUp() override {
    CommandFixture::SetUp();
    ::setenv("QUILLORA_DIALOGS", (dir_.path() / "queue.json").c_str(), 1);
    ::setenv("QUILLORA_DIALOGS_LOG", (dir_.path() / "requests.log").c_str(), 1);
  }
  // Environment variables belong to the whole process, so they are removed again to keep later
  // tests from finding a dialog script in a deleted directory.
  void TearDown() override {
    ::unsetenv("QUILLORA_DIALOGS");
    ::unsetenv("QUILLORA_DIALOGS_LOG");
    CommandFixture::TearDown();
  }
  CommandAnswer save(const json& settings) { return call("print_settings_save", {{"settings", settings}}); }
  std::string stored(const char* key) { return q(std::string("SELECT value FROM org_settings WHERE key = '") + key + "'"); }

  std::filesystem::path write(const std::string& name, const Bytes& bytes) {
    const auto p = dir_.path() / name;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    return p;
  }
  // Picks `path` (none: the dialog is cancelled) through the scripted dialog.
  CommandAnswer pick(const std::optional<std::filesystem::path>& path) {
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // command reads it. Every pick replaces the queue with one answer, and null stands for a
    // cancelled dialog.
    std::ofstream(dir_.path() / "queue.json") << (path ? json::array({path->string()}) : json::array({nullptr})).dump();
    return call("print_logo_pick", {{"title", "Choose the clinic logo"}});
  }
  static vx::imaging::testing::PngFacts png_of(const CommandAnswer& a) {
    // A refused or cancelled pick gives empty facts, so the caller's comparisons fail with a
    // readable message instead of an exception.
    if (!a.value || !a.value->is_string()) return {};
    // Skips the 22 characters of "data:image/png;base64," to reach the encoded picture.
    auto bytes = vx::core::base64_decode_with_alphabet(a.value->get<std::string>().substr(22),
                                                       vx::core::Base64Alphabet::Standard, true);
    return bytes ? vx::imaging::testing::read_png(*bytes) : vx::imaging::testing::PngFacts{};
  }

  TempDir dir_;
};

TEST_F(PrintSettingsCommandsTest, ArgumentsAreReadBeforeTheSession) {
  struct Case {
    const char* what;
    std::string body;
  } cases[] = {
      {"no settings", "{}"},
      {"settings null", R"({"settings":null})"},
      {"showName null", R"({"settings":{"showName":null}})"},
      {"a text for a boolean", R"({"settings":{"showLogo":"true"}})"},
      {"a number for a footer", R"({"settings":{"footerAr":5}})"},
      {"a key written twice", R"({"settings":{"showLogo":true,"showLogo":false}})"},
      {"settings written twice", R"({"settings":{},"settings":{}})"},
  };
  for (const auto& c : cases) {
    // The body goes along as raw text, because the parsed value would have lost the second copy of
    // a repeated key.
    EXPECT_EQ(call("print_settings_save", json::parse(c.body), c.body).code, "bridge") << c.what;
  }
  // An empty object is a complete argument, as every setting has a default, so only the missing
  // session can refuse it.
  EXPECT_EQ(save(json::object()).code, "not_authenticated");
  EXPECT_EQ(call("print_settings_get").code, "not_authenticated");
  EXPECT_EQ(call("print_logo_pick").code, "bridge") << "no title";
  EXPECT_EQ(call("print_logo_pick", {{"title", 5}}).code, "bridge");
  EXPECT_EQ(call("print_logo_pick", {{"title", "Logo"}}).code, "not_authenticated") << "no dialog opens";
  // The log would exist if a dialog had been asked for, so its absence shows that the session is
  // checked before the dialog opens.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "requests.log"));
}

TEST_F(PrintSettingsCommandsTest, SettingsAreSavedWholeWithTheirFootersTrimmed) {
  create_finished_clinic();
  changed_topics();
  EXPECT_EQ(call("print_settings_get").raw, kDefaults);
  // Saving an empty object stores every member with its default, so what is kept is always the
  // full set and not just what was sent.
  EXPECT_EQ(save(json::object()).raw, "null");
  EXPECT_EQ(stored("print"), kDefaults);
  EXPECT_EQ(changed_topics(), kOneChange);

  std::string letters_499;
  // The letter takes two bytes in UTF-8, which makes 499 letters 998 bytes, and the four spaces
  // bring the text to 503 characters. It is refused, not shortened, and the stored settings stay.
  for (int i = 0; i < 499; ++i) letters_499 += "ب";
  EXPECT_EQ(save({{"footerAr", "  " + letters_499 + "  "}}).code, "text_too_long");
  EXPECT_EQ(stored("print"), kDefaults);
  EXPECT_TRUE(changed_topics().empty()) << "a refusal announces nothing";

  // The outer spaces go but the line break inside the Arabic footer stays. The English one holds
  // only spaces and line breaks and becomes null, and the unknown member is dropped.
  EXPECT_TRUE(save({{"footerAr", " شكرًا لزيارتكم\nنتمنى لكم الصحة "}, {"footerEn", " \n \n"},
                    {"thermalLogo", true}, {"showLogo", false}, {"unknown", 1}})
                  .value);
  EXPECT_EQ(changed_topics(), kOneChange);
  const std::string expect =
      R"({"showLogo":false,"showName":true,"showAddress":true,"showPhones":true,"showTaxNumber":false,)"
      R"("showFooter":true,"footerAr":"شكرًا لزيارتكم\nنتمنى لكم الصحة","footerEn":null,"thermalLogo":true})";
  EXPECT_EQ(stored("print"), expect);
  EXPECT_EQ(call("print_settings_get").raw, expect);
}

TEST_F(PrintSettingsCommandsTest, PicturesAreShrunkIntoTheBoxThroughTheDialog) {
  using namespace vx::imaging::testing;
  create_finished_clinic();
  changed_topics();
  EXPECT_EQ(call("print_logo_get").raw, "null") << "never set";
  // The size, PNG colour type and bit depth expected of the stored picture. Both sides shrink by
  // one factor until they fit 600 by 600: 601 by 600 becomes 600 by 599, and 4000 by 3000 becomes
  // 600 by 450. The line of 10000 by 1 would end below one pixel and is kept at 1. Smaller
  // pictures are not enlarged, and a file's content counts, not its extension. Colour types are 0
  // for grey, 2 for RGB and 6 for RGBA.
  struct Case {
    const char* name;
    Bytes file;
    std::uint32_t w, h;
    int color_type;
    int depth = 8;
  } cases[] = {
      {"square.png", png_file(gradient_picture(600, 600, 3)), 600, 600, 2},
      {"a.png", png_file(gradient_picture(601, 600, 3)), 600, 599, 2},
      {"b.jpg", jpeg_file(gradient_picture(1200, 800, 3)), 600, 400, 2},
      {"c.jpeg", jpeg_file(gradient_picture(4000, 3000, 3), 50), 600, 450, 2},
      {"grey-jpeg-named.tif", jpeg_file(gradient_picture(3000, 4000, 1), 50), 450, 600, 0},
      {"line.png", png_file(gradient_picture(10000, 1, 3)), 600, 1, 2},
      {"png-named.jpg", png_file(gradient_picture(300, 200, 4)), 300, 200, 6},
      {"grey16.png", png_file(gradient_picture(200, 100, 1, 16)), 200, 100, 0, 16},
  };
  for (const auto& c : cases) {
    auto a = pick(write(c.name, c.file));
    ASSERT_TRUE(a.value) << c.name << ": " << a.code;
    const std::string url = a.value->get<std::string>();
    EXPECT_EQ(url.rfind("data:image/png;base64,", 0), 0u);
    const PngFacts f = png_of(a);
    EXPECT_EQ(f.width, c.w) << c.name;
    EXPECT_EQ(f.height, c.h) << c.name;
    EXPECT_EQ(f.color_type, c.color_type) << c.name;
    EXPECT_EQ(f.bit_depth, c.depth) << c.name;
    // The reply to the pick, the later read and the stored row must all hold the same picture. The
    // row is JSON, hence the quotes around the URL.
    EXPECT_EQ(call("print_logo_get").value, json(url));
    EXPECT_EQ(stored("print_logo"), "\"" + url + "\"");
    EXPECT_EQ(changed_topics(), kOneChange) << c.name;
  }
  std::ifstream log(dir_.path() / "requests.log");
  std::string first;
  std::getline(log, first);
  // The title is passed on from the caller, while the filter and its extensions come from the
  // command.
  EXPECT_EQ(first, R"({"routine":"ask_open_path","title":"Choose the clinic logo","defaultName":null,)"
                   R"("filters":[{"name":"صور","extensions":["png","jpg","jpeg","tif","tiff"]}]})");
}

TEST_F(PrintSettingsCommandsTest, RefusalsLeaveThePreviousLogoByteForByte) {
  using namespace vx::imaging::testing;
  create_finished_clinic();
  // A valid logo has to be in place first, otherwise the comparisons below could not show that a
  // refusal keeps it.
  ASSERT_TRUE(pick(write("first.png", png_file(gradient_picture(40, 30, 3)))).value);
  const std::string before = stored("print_logo");
  changed_topics();
  const std::string gif = "GIF89a\x01\x00\x01\x00\x00\x00\x00;";
  const std::string text = "this is not a picture";
  // The picture is only 8 by 8, so nothing but the size of the file, one byte over the limit, can
  // be the reason for its refusal.
  Bytes over = padded_png(png_file(gradient_picture(8, 8, 3)), vx::db::kMaxLogoFileBytes + 1);
  // Files that are no readable PNG, JPEG or TIFF give invalid_image, and those over a limit give
  // logo_too_large. A header declaring 30000 by 30000 is enough for the second, with no need for
  // pixel data, while one declaring 640 by 480 is within bounds and fails only for its missing
  // data. The noise picture already fits the box, but its 600 x 600 x 4 samples of two bytes,
  // 2,880,000 bytes, hardly compress.
  struct Case {
    const char* name;
    Bytes file;
    const char* code;
  } cases[] = {
      {"a.gif", Bytes(gif.begin(), gif.end()), "invalid_image"},
      {"a.bmp", {'B', 'M', 0x3a, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0}, "invalid_image"},
      {"a.webp", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B', 'P'}, "invalid_image"},
      {"a.svg", {'<', 's', 'v', 'g', '/', '>'}, "invalid_image"},
      {"text.png", Bytes(text.begin(), text.end()), "invalid_image"},
      {"empty.png", {}, "invalid_image"},
      {"huge-header.png", png_declaring(30000, 30000), "logo_too_large"},
      {"huge-header.jpg", jpeg_declaring(30000, 30000), "logo_too_large"},
      {"cut-short-behind-its-header.jpg", jpeg_declaring(640, 480), "invalid_image"},
      {"huge-header.tif", tiff_declaring(30000, 30000), "logo_too_large"},
      {"just-over-4096.png", uniform_png(4097, 4096, 4), "logo_too_large"},
      {"just-over-4096.jpg", uniform_jpeg(4096, 4097), "logo_too_large"},
      {"just-over-4096.tif", uniform_tiff(4097, 4096), "logo_too_large"},
      {"one-byte-over.png", over, "logo_too_large"},
      {"noise.png", png_file(noise_picture(600, 600, 4, 16)), "logo_too_large"},
  };
  for (const auto& c : cases) {
    auto a = pick(write(c.name, c.file));
    EXPECT_EQ(a.code, c.code) << c.name;
    EXPECT_EQ(a.message, std::string("validation failed: ") + c.code) << c.name;
    EXPECT_EQ(stored("print_logo"), before) << c.name;
  }
  // A file gone since the dialog closed cannot be read: said so, nothing stored.
  auto gone = pick(dir_.path() / "gone.png");
  EXPECT_EQ(gone.code, "file_unreadable");
  EXPECT_EQ(stored("print_logo"), before);
  // Covers every refusal since the last drain, the missing file included.
  EXPECT_TRUE(changed_topics().empty());
  // Exactly the limit passes, its private chunk skipped by the decoder.
  auto at_limit = pick(write("at-limit.png", padded_png(png_file(gradient_picture(8, 8, 3)), vx::db::kMaxLogoFileBytes)));
  ASSERT_TRUE(at_limit.value) << at_limit.code;
  EXPECT_EQ(png_of(at_limit).width, 8u);
}

TEST_F(PrintSettingsCommandsTest, ClearCancelAndLockLeaveWhatTheyShould) {
  using namespace vx::imaging::testing;
  create_finished_clinic();
  changed_topics();
  // The second round clears a logo that is already cleared: it is written and announced just the
  // same, and the row remains with a NULL value instead of being deleted.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(call("print_logo_clear").raw, "null");
    EXPECT_EQ(changed_topics(), kOneChange);
    EXPECT_EQ(q("SELECT value IS NULL FROM org_settings WHERE key = 'print_logo'"), "1");
    EXPECT_EQ(call("print_logo_get").raw, "null");
  }
  // The id of the cleared row. The pick below must fill this same row, so that id and count show
  // an update and not a second insert.
  const std::string id = q("SELECT id FROM org_settings WHERE key = 'print_logo'");
  EXPECT_EQ(pick(std::nullopt).raw, "null");
  EXPECT_TRUE(changed_topics().empty()) << "a cancelled dialog announces nothing";
  ASSERT_TRUE(pick(write("x.png", png_file(gradient_picture(600, 600, 3)))).value);
  EXPECT_EQ(q("SELECT id FROM org_settings WHERE key = 'print_logo'"), id);
  EXPECT_EQ(q("SELECT count(*) FROM org_settings WHERE key = 'print_logo'"), "1");
  // Takes away the announcement of the successful pick, so the last check speaks for the locked
  // one alone.
  changed_topics();
  const std::string before = stored("print_logo");
  EXPECT_EQ(call("print_logo_pick_locking", {{"title", "Logo"}}).code, "locked");
  EXPECT_EQ(stored("print_logo"), before);
  EXPECT_TRUE(changed_topics().empty());
}

}  // namespace
}  // namespace vx::app
