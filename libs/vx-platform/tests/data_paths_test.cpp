/*
 * Checks how the data, runtime and cache folders are chosen from environment variables. Each case
 * sets its variables through `EnvScope`, whose destructor restores them, so neither the machine's
 * settings nor an earlier case affects the result.
 */
#include "vx/platform/data_paths.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace vx::platform {
namespace {

// Sets or clears environment variables for one test and puts them back.
class EnvScope {
 public:
  // A null `value` removes the variable, while "" sets it empty; the cases need both.
  void set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    // The old value is copied, since the pointer from `getenv` may not survive the change below.
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvScope() {
    // Newest first: a variable set three times in one scope has three entries, and the oldest,
    // holding the original value, must be applied last.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(DataPaths, ProgramDataComesFromTheEnvironmentInOrder) {
  const struct {
    const char* programdata;
    const char* xdg_data_home;
    const char* home;
    const char* expected;
  } cases[] = {
      {"/srv/pd", "/x/data", "/home/u", "/srv/pd"},
      {nullptr, "/x/data", "/home/u", "/x/data"},
      {"", "/x/data", "/home/u", "/x/data"},
      {nullptr, "relative/data", "/home/u", "/home/u/.local/share"},
      {nullptr, nullptr, "/home/u", "/home/u/.local/share"},
  };
  for (const auto& c : cases) {
    // Made anew in each round, so the variables are restored before the next case.
    EnvScope env;
    env.set("PROGRAMDATA", c.programdata);
    env.set("XDG_DATA_HOME", c.xdg_data_home);
    env.set("HOME", c.home);
    auto dir = program_data_dir();
    ASSERT_TRUE(dir.has_value());
    EXPECT_EQ(dir->string(), c.expected);
  }
}

// No fallback here: a relative or missing value gives none, unlike the data and cache folders.
TEST(DataPaths, RuntimeFolderOnlyWhenAbsolute) {
  EnvScope env;
  env.set("XDG_RUNTIME_DIR", "/run/user/1000");
  EXPECT_EQ(runtime_dir()->string(), "/run/user/1000");
  env.set("XDG_RUNTIME_DIR", "run/user");
  EXPECT_FALSE(runtime_dir().has_value());
  env.set("XDG_RUNTIME_DIR", nullptr);
  EXPECT_FALSE(runtime_dir().has_value());
}

// Empty, relative and unset values all fall back to `.cache` under the home folder.
TEST(DataPaths, CacheFolderFromTheEnvironmentElseTheHome) {
  const struct {
    const char* xdg_cache_home;
    const char* expected;
  } cases[] = {
      {"/x/cache", "/x/cache"},
      {"", "/home/u/.cache"},
      {"relative/cache", "/home/u/.cache"},
      {nullptr, "/home/u/.cache"},
  };
  for (const auto& c : cases) {
    EnvScope env;
    env.set("XDG_CACHE_HOME", c.xdg_cache_home);
    env.set("HOME", "/home/u");
    auto dir = cache_dir();
    ASSERT_TRUE(dir.has_value());
    EXPECT_EQ(dir->string(), c.expected);
  }
}

}  // namespace
}  // namespace vx::platform
