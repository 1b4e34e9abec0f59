// The print settings and the logo through the real program over its loopback
// transport: the defaults of a new clinic, a save and its one change notice,
// an argument refused on the request text, and a logo picked through the
// scripted dialog.

#include <gtest/gtest.h>

#include <fstream>

#include "picture_files.hpp"
#include "running_program.hpp"
#include "temp_dir.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using Topics = std::vector<std::string>;

// One running program serves every step, so the order matters: each check of the notices covers
// what was sent since the one before it.
TEST(PrintSettingsProcess, SettingsAndTheLogoTravelOverTheTransport) {
  TempDir root;
  const auto queue = root.path() / "dialogs.json";
  const auto log = root.path() / "dialogs.log";
  Running app(root.path(), {"QUILLORA_DIALOGS=" + queue.string(), "QUILLORA_DIALOGS_LOG=" + log.string()});
  ASSERT_TRUE(app.ready());
  // The body is sent as raw text because a Json object keeps one value per key and could not carry
  // showLogo twice. No clinic has been set up at this point.
  EXPECT_EQ(app.post_text("print_settings_save", R"({"settings":{"showLogo":true,"showLogo":true}})").status, 400)
      << "a repeated key is refused before the session";
  ASSERT_EQ(app.post("setup_create_org", {{"input", clinic_setup_input("عيادة النور", "Al Noor", "97531")}}).status, 200);
  ASSERT_EQ(app.post("recovery_skip").status, 200);
  auto events = app.events();
  ASSERT_TRUE(events->open());
  // Drops whatever notices the setup steps left, so the check after the save sees that save alone.
  events->drain();

  EXPECT_EQ(app.post("print_settings_get").text,
            R"({"showLogo":true,"showName":true,"showAddress":true,"showPhones":true,"showTaxNumber":false,)"
            R"("showFooter":true,"footerAr":null,"footerEn":null,"thermalLogo":false})");
  // The footer loses its outer spaces but keeps the line break inside it.
  auto saved = app.post("print_settings_save", {{"settings", {{"footerAr", " شكرًا لزيارتكم\nنتمنى لكم الصحة "}}}});
  EXPECT_EQ(saved.status, 200) << saved.text;
  EXPECT_EQ(events->data_changed(), (Topics{R"(["org_settings"])"}));
  EXPECT_EQ(app.post("print_settings_get").body.at("footerAr"), "شكرًا لزيارتكم\nنتمنى لكم الصحة");
  // A notice from this refused save would appear as a second entry in the check after the logo
  // pick, which expects exactly one.
  auto long_footer = app.post("print_settings_save", {{"settings", {{"footerEn", std::string(501, 'x')}}}});
  EXPECT_EQ(long_footer.status, 422);
  EXPECT_EQ(long_footer.code(), "text_too_long");

  const auto picture = root.path() / "logo.jpg";
  const auto bytes = vx::imaging::testing::jpeg_file(vx::imaging::testing::gradient_picture(1200, 800, 3));
  // The temporary stream closes at the end of the statement, so the whole picture is on disk
  // before the pick. The queue file below relies on the same, and is first written long after the
  // program was started with its path.
  std::ofstream(picture, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  std::ofstream(queue) << Json::array({picture.string()}).dump();
  auto picked = app.post("print_logo_pick", {{"title", "اختر شعار العيادة"}});
  ASSERT_EQ(picked.status, 200) << picked.text;
  // Searching backwards from position 0 tests the prefix alone: a JPEG was picked and a PNG comes
  // back.
  EXPECT_EQ(picked.body.get<std::string>().rfind("data:image/png;base64,", 0), 0u);
  EXPECT_EQ(app.post("print_logo_get").body, picked.body);
  EXPECT_EQ(events->data_changed(), (Topics{R"(["org_settings"])"}));
  std::ifstream requests(log);
  std::string line;
  std::getline(requests, line);
  EXPECT_EQ(line, R"({"routine":"ask_open_path","title":"اختر شعار العيادة","defaultName":null,)"
                  R"("filters":[{"name":"صور","extensions":["png","jpg","jpeg","tif","tiff"]}]})");
}

}  // namespace
}  // namespace vx::app
