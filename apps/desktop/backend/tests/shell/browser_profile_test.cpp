// What a browser profile holds before its browser starts: the password
// manager off whatever the Preferences file there said, every other key kept,
// and the logins an earlier browser saved gone.

#include "shell/browser_profile.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "temp_dir.hpp"

namespace vx::app {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::string read(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void expect_password_manager_off(const nlohmann::json& preferences, const char* where) {
  EXPECT_EQ(preferences.value("credentials_enable_service", true), false) << where;
  EXPECT_EQ(preferences.value("credentials_enable_autosignin", true), false) << where;
  ASSERT_TRUE(preferences.contains("profile") && preferences["profile"].is_object()) << where;
  EXPECT_EQ(preferences["profile"].value("password_manager_enabled", true), false) << where;
}

TEST(BrowserProfile, ThePasswordManagerIsTurnedOffAndEveryOtherPreferenceKept) {
  const struct {
    const char* where;
    const char* preferences;  // nullptr: no file
    nlohmann::json kept;      // what must still be there afterwards
  } cases[] = {
      {"a new profile", nullptr, nlohmann::json::object()},
      {"one the browser used, with the manager on",
       R"({"credentials_enable_service":true,"profile":{"password_manager_enabled":true,"name":"Person 1",
           "exit_type":"Normal"},"autofill":{"profile_enabled":true},"intl":{"selected_languages":"ar,en"}})",
       {{"profile", {{"name", "Person 1"}, {"exit_type", "Normal"}}},
        {"autofill", {{"profile_enabled", true}}},
        {"intl", {{"selected_languages", "ar,en"}}}}},
      {"one whose profile key is no object",
       R"({"profile":7,"session":{"restore_on_startup":4}})",
       {{"session", {{"restore_on_startup", 4}}}}},
      {"one that is not JSON", "{\"profile\": {", nlohmann::json::object()},
      {"one that is a JSON array", "[1,2]", nlohmann::json::object()},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    const fs::path profile = tmp.path() / "window-1";
    if (c.preferences != nullptr) {
      fs::create_directories(profile / "Default");
      std::ofstream(profile / "Default" / "Preferences") << c.preferences;
    }
    ASSERT_TRUE(prepare_browser_profile(profile)) << c.where;
    const nlohmann::json written = nlohmann::json::parse(read(profile / "Default" / "Preferences"), nullptr, false);
    ASSERT_TRUE(written.is_object()) << c.where;
    expect_password_manager_off(written, c.where);
    for (const auto& [key, value] : c.kept.items()) {
      if (!value.is_object()) {
        EXPECT_EQ(written[key], value) << c.where << ": " << key;
        continue;
      }
      for (const auto& [inner, inner_value] : value.items()) {
        EXPECT_EQ(written[key][inner], inner_value) << c.where << ": " << key << "." << inner;
      }
    }
    // Ready for the browser's configuration home, which it does not make itself.
    EXPECT_TRUE(fs::is_directory(browser_config_home(profile))) << c.where;
  }
}

TEST(BrowserProfile, LoginsSavedByAnEarlierBrowserAreRemovedAndTheRestOfTheProfileStays) {
  TempDir tmp;
  const fs::path profile = tmp.path() / "window-1";
  fs::create_directories(profile / "Default");
  for (const std::string& name : saved_login_files()) std::ofstream(profile / "Default" / name) << "owner 1234";
  for (const char* name : {"History", "Web Data", "Cookies"}) std::ofstream(profile / "Default" / name) << "kept";

  ASSERT_TRUE(prepare_browser_profile(profile));
  for (const std::string& name : saved_login_files()) EXPECT_FALSE(fs::exists(profile / "Default" / name)) << name;
  EXPECT_THAT(saved_login_files(), ::testing::IsSupersetOf({"Login Data", "Login Data For Account"}));
  for (const char* name : {"History", "Web Data", "Cookies"}) EXPECT_EQ(read(profile / "Default" / name), "kept");
  // A second start finds nothing to remove and is as content.
  EXPECT_TRUE(prepare_browser_profile(profile));
}

TEST(BrowserProfile, AProfileThatCannotBeMadeIsAnErrorNamingIt) {
  TempDir tmp;
  std::ofstream(tmp.path() / "file") << "x";
  auto prepared = prepare_browser_profile(tmp.path() / "file" / "window-1");
  ASSERT_FALSE(prepared);
  EXPECT_THAT(prepared.error(), ::testing::HasSubstr((tmp.path() / "file" / "window-1").string()));
}

}  // namespace
}  // namespace vx::app
