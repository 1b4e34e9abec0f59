/*
 * Runs `Chromium` against real child processes. The fixture's tests need an installed browser and
 * are skipped without one; the others launch small shell scripts in its place, to fix the exit
 * status, the standard error text and the environment seen. Exits are reported through `on_exit`,
 * which sets an atomic flag that the test polls, up to a limit, before it looks at the results.
 */
#include "vx/platform/chromium.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <sys/wait.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace vx::platform {
namespace {

// Gives each test a profile folder of its own, so that no browser shares state with another test's
// or the user's.
class ChromiumTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(kChromiumPath, X_OK) != 0) GTEST_SKIP() << "no Chromium on this machine";
    std::string pattern = (std::filesystem::temp_directory_path() / "vx-chromium-XXXXXX").string();
    // `mkdtemp` writes the chosen name over the X's in place, so `pattern` holds the real path
    // afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    profile_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    // `TearDown` also runs after a skip, when no folder was made and `profile_` is still empty.
    if (!profile_.empty()) std::filesystem::remove_all(profile_, ec);
  }

  ChromiumOptions headless_options() {
    ChromiumOptions o;
    o.arguments = {"--headless",          "--no-sandbox",    "--disable-gpu",
                   "--disable-background-networking", "--disable-component-update",
                   "--disable-sync",      "--no-first-run",  "--user-data-dir=" + profile_.string(),
                   "about:blank"};
    // The browser's own scratch (its singleton socket) goes with the profile.
    o.environment = {"TMPDIR=" + profile_.string()};
    return o;
  }

  std::filesystem::path profile_;
};

TEST_F(ChromiumTest, AnswersDevToolsCallsOverThePipeAndEndsWithTheObject) {
  auto browser = Chromium::launch(headless_options());
  ASSERT_TRUE(browser.has_value()) << browser.error().text;
  auto version = (*browser)->call("Browser.getVersion", nlohmann::json::object());
  ASSERT_TRUE(version.has_value()) << version.error().text;
  EXPECT_NE(version->value("product", "").find("Chrome"), std::string::npos);

  // A method the browser does not know must come back as an error, not as an empty result.
  auto unknown = (*browser)->call("No.suchMethod", nlohmann::json::object());
  EXPECT_FALSE(unknown.has_value());

  const pid_t pid = (*browser)->pid();
  // Must not return before the child is reaped: signal 0 only probes, and it would still succeed
  // on a zombie.
  browser->reset();
  // Reaped: the pid no longer names our child.
  EXPECT_EQ(::kill(pid, 0), -1);
}

TEST_F(ChromiumTest, ReportsABrowserThatExitsOnItsOwn) {
  std::atomic<bool> exited{false};
  ChromiumOptions options = headless_options();
  options.on_exit = [&](const ChromiumExit&) { exited = true; };
  auto browser = Chromium::launch(std::move(options));
  ASSERT_TRUE(browser.has_value());
  // An answered call shows the browser is up, so the signal below ends a running browser and not
  // one still starting.
  ASSERT_TRUE((*browser)->call("Browser.getVersion", nlohmann::json::object()).has_value());
  ::kill((*browser)->pid(), SIGTERM);
  // The reader sees end of file, reaps the browser and then calls back: once
  // called back (waited for within a hang guard), it is no longer running.
  for (int i = 0; i < 6000 && !exited; ++i) ::usleep(10'000);
  // The loop above waits at most 6000 times 10 ms, a minute, and leaves as soon as the flag is
  // set.
  EXPECT_TRUE(exited);
  EXPECT_FALSE((*browser)->running());
  // A call after the exit must fail rather than wait for an answer that cannot come.
  EXPECT_FALSE((*browser)->call("Browser.getVersion", nlohmann::json::object()).has_value());
}

// A stand-in that fails at once: its status and its last words are kept,
// whether or not that line ended.
TEST(ChromiumExit, KeepsTheStatusAndTheLastLineOfStandardError) {
  std::string pattern = (std::filesystem::temp_directory_path() / "vx-chromium-standin-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path folder = pattern;
  const struct {
    const char* script;
    int status;
    const char* last_line;
  } cases[] = {
      {"printf 'first\\n\\nmissing X server\\n' >&2; exit 3", 3, "missing X server"},
      {"printf 'only words' >&2; exit 1", 1, "only words"},
      {"exit 0", 0, ""},
  };
  // The first script ends its last line and has a blank one before it, the second leaves its line
  // open, and the third writes nothing, which gives an empty text.
  for (const auto& c : cases) {
    const std::filesystem::path program = folder / "browser";
    std::filesystem::remove(program);
    std::ofstream(program) << "#!/bin/sh\n" << c.script << "\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    // Declared before `browser`, as is `end`: the callback refers to both, so they must outlive
    // it.
    std::atomic<bool> exited{false};
    ChromiumExit end;
    ChromiumOptions options;
    options.executable = program.string();
    options.on_exit = [&](const ChromiumExit& e) {
      // Stored before the flag is set: the loop below takes the flag as the sign that `end` is
      // complete.
      end = e;
      exited = true;
    };
    auto browser = Chromium::launch(std::move(options));
    ASSERT_TRUE(browser.has_value()) << browser.error().text;
    for (int i = 0; i < 3000 && !exited; ++i) ::usleep(10'000);
    ASSERT_TRUE(exited) << c.script;
    // `status` is the raw wait status, so the exit code has to be taken out with the macros.
    EXPECT_TRUE(WIFEXITED(end.status));
    EXPECT_EQ(WEXITSTATUS(end.status), c.status) << c.script;
    EXPECT_EQ(end.last_error_line, c.last_line) << c.script;
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

// What it is told goes into its environment over this process's own
// variables of the same names, once each; the rest it inherits.
TEST(ChromiumEnvironment, TheBrowserGetsTheGivenVariablesOverThisProcesssOwn) {
  std::string pattern = (std::filesystem::temp_directory_path() / "vx-chromium-env-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path folder = pattern;
  const std::filesystem::path program = folder / "browser";
  const std::filesystem::path seen = folder / "seen";
  // The script writes three values and then the number of `VX_ENV_GIVEN` entries in its
  // environment, which would be 2 if the inherited one were left beside the given one.
  std::ofstream(program) << "#!/bin/sh\nprintf '%s|%s|%s|%s' \"$VX_ENV_GIVEN\" \"$VX_ENV_KEPT\" \"$VX_ENV_NEW\" "
                            "\"$(env | grep -c '^VX_ENV_GIVEN=')\" > \""
                         << seen.string() << "\"\n";
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  ::setenv("VX_ENV_GIVEN", "this process's", 1);
  ::setenv("VX_ENV_KEPT", "inherited", 1);
  std::atomic<bool> exited{false};
  ChromiumOptions options;
  options.executable = program.string();
  // The second value holds an equals sign itself: only the first one separates name from value, so
  // the script sees `a=b`.
  options.environment = {"VX_ENV_GIVEN=given", "VX_ENV_NEW=a=b"};
  options.on_exit = [&](const ChromiumExit&) { exited = true; };
  auto browser = Chromium::launch(std::move(options));
  ASSERT_TRUE(browser.has_value()) << browser.error().text;
  for (int i = 0; i < 3000 && !exited; ++i) ::usleep(10'000);
  ASSERT_TRUE(exited);
  // Read only after the exit was reported, when the script has finished writing.
  std::ifstream in(seen);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "given|inherited|a=b|1");
  ::unsetenv("VX_ENV_GIVEN");
  ::unsetenv("VX_ENV_KEPT");
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

}  // namespace
}  // namespace vx::platform
