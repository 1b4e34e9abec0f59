// What a browser profile holds before its browser starts: the password
// manager, autofill and the history off whatever the Preferences file there
// said, every other key kept, and what an earlier browser saved of the logins,
// the typed texts, the pages and the sessions, and its crash dumps, gone; and
// after it ends, none of its session stores.

#include "shell/browser_profile.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <tuple>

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

void expect_keeping_off(const nlohmann::json& preferences, const char* where) {
  EXPECT_EQ(preferences.value("credentials_enable_service", true), false) << where;
  EXPECT_EQ(preferences.value("credentials_enable_autosignin", true), false) << where;
  for (const auto& [object, key, off] :
       {std::tuple{"profile", "password_manager_enabled", false}, std::tuple{"autofill", "profile_enabled", false},
        std::tuple{"autofill", "credit_card_enabled", false}, std::tuple{"history", "saving_disabled", true}}) {
    ASSERT_TRUE(preferences.contains(object) && preferences[object].is_object()) << where << ": " << object;
    EXPECT_EQ(preferences[object].value(key, !off), off) << where << ": " << object << "." << key;
  }
}

TEST(BrowserProfile, ThePasswordManagerAutofillAndHistoryAreTurnedOffAndEveryOtherPreferenceKept) {
  const struct {
    const char* where;
    const char* preferences;  // nullptr: no file
    nlohmann::json kept;      // what must still be there afterwards
  } cases[] = {
      {"a new profile", nullptr, nlohmann::json::object()},
      {"one the browser used, with the manager, autofill and history on",
       R"({"credentials_enable_service":true,"profile":{"password_manager_enabled":true,"name":"Person 1",
           "exit_type":"Normal"},"autofill":{"profile_enabled":true,"last_version_deduped":156},
           "history":{"saving_disabled":false,"deleting_enabled":true},"intl":{"selected_languages":"ar,en"}})",
       {{"profile", {{"name", "Person 1"}, {"exit_type", "Normal"}}},
        {"autofill", {{"last_version_deduped", 156}}},
        {"history", {{"deleting_enabled", true}}},
        {"intl", {{"selected_languages", "ar,en"}}}}},
      {"one whose objects are no objects",
       R"({"profile":7,"autofill":false,"history":"on","session":{"restore_on_startup":4}})",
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
    expect_keeping_off(written, c.where);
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

TEST(BrowserProfile, WhatAnEarlierBrowserKeptOfWhatWasTypedIsRemovedAndTheSiteStorageStays) {
  TempDir tmp;
  const fs::path profile = tmp.path() / "window-1";
  const fs::path folder = profile / "Default";
  fs::create_directories(folder / "Sessions");
  fs::create_directories(folder / "Local Storage" / "leveldb");
  for (const std::string& name : saved_login_files()) std::ofstream(folder / name) << "owner 1234";
  for (const std::string& name : typed_text_files()) std::ofstream(folder / name) << "Zephyrine Quodlibet";
  std::ofstream(folder / "Sessions" / "Session_1") << "Zephyrine Quodlibet";
  // What a killed program's browser left of its encrypted session.
  fs::create_directories(folder / "Sessions_Encrypted");
  std::ofstream(folder / "Sessions_Encrypted" / "Apps_1") << "v10 sealed title";
  std::ofstream(folder / "Cookies") << "kept";
  std::ofstream(folder / "Local Storage" / "leveldb" / "000003.log") << "kept";
  // The dumps of crashed browsers, with the memory of the screens they showed.
  const fs::path crashes = profile / "config" / "chromium" / "Crash Reports";
  for (const char* dump : {"pending/1.dmp", "pending/1.meta", "completed/2.dmp", "new/3.dmp"}) {
    fs::create_directories((crashes / dump).parent_path());
    std::ofstream(crashes / dump) << "Zephyrine Quodlibet";
  }

  ASSERT_TRUE(prepare_browser_profile(profile));
  EXPECT_FALSE(fs::exists(crashes));
  EXPECT_TRUE(fs::is_directory(profile / "config"));
  for (const std::string& name : saved_login_files()) EXPECT_FALSE(fs::exists(folder / name)) << name;
  for (const std::string& name : typed_text_files()) EXPECT_FALSE(fs::exists(folder / name)) << name;
  EXPECT_FALSE(fs::exists(folder / "Sessions"));
  EXPECT_FALSE(fs::exists(folder / "Sessions_Encrypted"));
  EXPECT_THAT(saved_login_files(), ::testing::IsSupersetOf({"Login Data", "Login Data For Account"}));
  EXPECT_THAT(typed_text_files(), ::testing::IsSupersetOf({"Web Data", "Web Data-journal", "History"}));
  EXPECT_EQ(read(folder / "Cookies"), "kept");
  EXPECT_EQ(read(folder / "Local Storage" / "leveldb" / "000003.log"), "kept");
  // A second start finds nothing to remove and is as content.
  EXPECT_TRUE(prepare_browser_profile(profile));
}

// Every session store the browser writes beside "Sessions" (the encrypted
// one its version 156 keeps, whose records open with the browser's fixed
// key, and the older layout's files) goes, folders with what they hold; the
// page's own storage and the preferences stay.
TEST(BrowserProfile, AnEndedBrowsersSessionStoresAreForgottenAndNothingElse) {
  TempDir tmp;
  const fs::path profile = tmp.path() / "window-1";
  const fs::path folder = profile / "Default";
  const char* stores[] = {"Sessions", "Sessions_Encrypted", "Current Session", "Last Session", "Current Tabs",
                          "Last Tabs"};
  const char* kept[] = {"Preferences", "Session Storage", "Local Storage", "Cookies", "Last Version"};
  fs::create_directories(folder / "Sessions");
  fs::create_directories(folder / "Sessions_Encrypted");
  for (const char* name : {"Session_13412345678901234", "Tabs_13412345678901234"}) {
    std::ofstream(folder / "Sessions" / name) << "Zephyrine Quodlibet";
  }
  std::ofstream(folder / "Sessions_Encrypted" / "Apps_13443213496129081") << "v10 sealed title";
  for (const char* name : {"Current Session", "Last Session", "Current Tabs", "Last Tabs"}) {
    std::ofstream(folder / name) << "Zephyrine Quodlibet";
  }
  for (const char* name : kept) std::ofstream(folder / name) << "kept";

  ASSERT_TRUE(forget_browser_session(profile));
  for (const char* name : stores) {
    EXPECT_TRUE(is_browser_session_store(name)) << name;
    EXPECT_FALSE(fs::exists(folder / name)) << name;
  }
  for (const char* name : kept) {
    EXPECT_FALSE(is_browser_session_store(name)) << name;
    EXPECT_EQ(read(folder / name), "kept") << name;
  }
  // A profile the browser never wrote a session in, or none at all.
  EXPECT_TRUE(forget_browser_session(profile));
  EXPECT_TRUE(forget_browser_session(tmp.path() / "never-made"));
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
