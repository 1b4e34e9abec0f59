// The print engine's browser profiles a killed program left in the cache
// folder go at the next start; those of programs still running, a window's
// profile and anything else there stay.

#include "print/print_profiles.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "temp_dir.hpp"

namespace vx::app {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A process id that no process has now: a child's, once it has been reaped.
pid_t ended_process() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST(PrintProfiles, TheProfilesOfProgramsThatHaveGoneAreRemovedAndNothingElse) {
  TempDir tmp;
  const fs::path base = tmp.path() / "quillora";
  const std::string alive = std::to_string(::getpid());
  const std::string gone = std::to_string(ended_process());
  const struct {
    const char* what;
    std::string name;
    std::string lock_holder;  // the SingletonLock's target, "" for none
    bool folder;
    bool kept;
  } cases[] = {
      {"this program's", "print-" + alive + "-a1b2c3", "", true, true},
      {"a killed program's", "print-" + gone + "-a1b2c3", "", true, false},
      {"an earlier naming's, its browser running", "print-Q1w2E3", "host-" + alive, true, true},
      {"an earlier naming's, its browser gone", "print-R4t5Y6", "host-" + gone, true, false},
      {"an earlier naming's, no lock", "print-U7i8O9", "", true, false},
      {"a window's profile", "window-0123456789abcdef", "", true, true},
      {"a file named like one", "print-" + gone + "-file", "", false, true},
  };
  for (const auto& c : cases) {
    const fs::path path = base / c.name;
    if (c.folder) {
      fs::create_directories(path / "Default");
      std::ofstream(path / "Default" / "History") << "kept pages";
      if (!c.lock_holder.empty()) fs::create_symlink(c.lock_holder, path / "SingletonLock");
    } else {
      fs::create_directories(base);
      std::ofstream(path) << "x";
    }
  }
  // A link to a folder of another program's is not followed.
  fs::create_directories(tmp.path() / "elsewhere");
  std::ofstream(tmp.path() / "elsewhere" / "file") << "x";
  fs::create_directory_symlink(tmp.path() / "elsewhere", base / ("print-" + gone + "-link"));

  remove_dead_print_profiles(base);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(base / c.name), c.kept) << c.what;
  EXPECT_TRUE(fs::exists(tmp.path() / "elsewhere" / "file"));
  // None at all is as content.
  remove_dead_print_profiles(tmp.path() / "never-made");
}

TEST(PrintProfiles, ANewProfileIsNamedAfterThisProgramAndEmpty) {
  TempDir tmp;
  auto made = make_print_profile(tmp.path() / "quillora");
  ASSERT_TRUE(made) << made.error();
  EXPECT_TRUE(made->filename().string().starts_with("print-" + std::to_string(::getpid()) + "-"));
  EXPECT_TRUE(fs::is_empty(*made));
  // It is this program's own: a sweep leaves it.
  remove_dead_print_profiles(tmp.path() / "quillora");
  EXPECT_TRUE(fs::exists(*made));
}

}  // namespace
}  // namespace vx::app
