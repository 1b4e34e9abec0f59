// The switch to a release in this process, over a small shell program that
// answers --version: which programs count as installed, what the switch
// leaves beside the new version, and going back.

#include "updater/release_install.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "data_fixture.hpp"
#include "kill_at_each_change.hpp"
#include "release_archive_writer.hpp"
#include "vx/platform/release_archive.hpp"
#include "vx/platform/unique_fd.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using vx::platform::testing::file_item;
using vx::platform::testing::write_tar;

// The script ignores its arguments, so it gives this answer to `--version` as to anything else.
// Its exact text also serves later to tell which program `current` leads to.
std::string program_of(const std::string& version) { return "#!/bin/sh\necho 'Quillora " + version + "'\n"; }

// The program needs its execute bits, since an install runs it before switching. The second file
// lies outside `bin`, to show that the rest of the archive arrives too.
std::vector<std::uint8_t> release_of(const std::string& version) {
  return write_tar({file_item("bin/quillora", program_of(version), 0755),
                    file_item("share/quillora/Help/Quillora-Guide-en.pdf", "%PDF")});
}

class ReleaseInstall : public ::testing::Test {
 protected:
  void SetUp() override { make_installation(); }
  // Starts from an empty root, so it can be called again in the middle of a test to undo whatever
  // an earlier install left.
  void make_installation() {
    fs::remove_all(root());
    for (const char* version : {"0.8.0", "0.9.0", "1.0.0"}) {
      fs::create_directories(root() / "versions" / version / "bin");
      write_file(root() / "versions" / version / "bin" / "quillora", "old");
    }
    // The target is relative to the root, and the tests compare it as that text, as in
    // `versions/1.0.0`.
    fs::create_directory_symlink("versions/1.0.0", root() / "current");
  }
  fs::path root() const { return tmp_.path() / "opt"; }
  // Names 1.0.0 as the running version wherever `current` points, even after a switch.
  Installation installation() const { return Installation{root(), "1.0.0"}; }

  TempDir tmp_;
};

// The first path is accepted; the others differ from it in the version's folder, the place or the
// program's name.
TEST_F(ReleaseInstall, OnlyAProgramInItsVersionsFolderWithACurrentLinkIsInstalled) {
  const struct {
    const char* name;
    fs::path exe;
    bool installed;
  } cases[] = {
      {"the running version's program", root() / "versions/1.0.0/bin/quillora", true},
      {"another version's folder", root() / "versions/0.9.0/bin/quillora", false},
      {"a build tree", tmp_.path() / "build/bin/quillora", false},
      {"another program name", root() / "versions/1.0.0/bin/quillora-next", false},
  };
  for (const auto& c : cases) {
    auto found = installation_of(c.exe, "1.0.0");
    EXPECT_EQ(found.has_value(), c.installed) << c.name;
    if (found) { EXPECT_EQ(found->root, root()) << c.name; }
  }
  // The path is the one accepted above, so the missing link alone decides.
  fs::remove(root() / "current");
  EXPECT_FALSE(installation_of(root() / "versions/1.0.0/bin/quillora", "1.0.0")) << "no current link";
}

TEST_F(ReleaseInstall, SwitchesCurrentKeepsThePreviousVersionAndClearsWhatEarlierInstallsLeft) {
  fs::create_directories(root() / "versions" / ".incoming-0011223344556677" / "bin");
  fs::create_directories(root() / "versions" / "2.0.0");  // a stale unpack of the same version
  write_file(root() / "versions" / "2.0.0" / "stale", "x");
  auto switched = install_release(installation(), release_of("2.0.0"), "2.0.0");
  ASSERT_TRUE(switched) << switched.error();
  EXPECT_EQ(switched->program, root() / "current" / "bin" / "quillora");
  // The link's text from before the switch, in the form `restore_current` takes below.
  EXPECT_EQ(switched->previous_link, "versions/1.0.0");
  EXPECT_EQ(fs::read_symlink(root() / "current"), "versions/2.0.0");
  EXPECT_EQ(read_file(root() / "current" / "share/quillora/Help/Quillora-Guide-en.pdf"), "%PDF");
  // Besides the new version only the one `current` named before is kept, so 0.8.0 and 0.9.0 go
  // along with the unfinished unpack.
  EXPECT_EQ(names_in(root() / "versions"), (std::vector<std::string>{"1.0.0", "2.0.0"}));
  EXPECT_EQ(names_in(root()), (std::vector<std::string>{"current", "versions"}));

  // Going back is possible because the switch left the folder of 1.0.0 in place; no temporary link
  // may stay beside `current`.
  restore_current(root(), switched->previous_link);
  EXPECT_EQ(fs::read_symlink(root() / "current"), "versions/1.0.0");
  EXPECT_EQ(names_in(root()), (std::vector<std::string>{"current", "versions"}));
}

TEST_F(ReleaseInstall, AProgramThatDoesNotAnswerItsVersionIsNotSwitchedTo) {
  const struct {
    const char* name;
    std::string program;
    const char* says;
  } cases[] = {
      {"another version", "#!/bin/sh\necho 'Quillora 2.0.1'\n", "says it is \"Quillora 2.0.1\""},
      {"a failing one", "#!/bin/sh\nexit 3\n", "ended with status 3"},
      {"one that hangs", "#!/bin/sh\nexec sleep 30\n", "within 10 s"},
  };
  // The hanging program is waited for until the 10 s its message names, so this loop takes at
  // least that long.
  for (const auto& c : cases) {
    auto switched = install_release(installation(), write_tar({file_item("bin/quillora", c.program, 0755)}), "2.0.0");
    ASSERT_FALSE(switched) << c.name;
    EXPECT_NE(switched.error().find(c.says), std::string::npos) << c.name << ": " << switched.error();
    EXPECT_EQ(fs::read_symlink(root() / "current"), "versions/1.0.0") << c.name;
    // Even 0.8.0 is still there: older versions may be cleared only after the new program has
    // answered, and the refused unpack must be gone.
    EXPECT_EQ(names_in(root() / "versions"), (std::vector<std::string>{"0.8.0", "0.9.0", "1.0.0"})) << c.name;
  }
  // This program would answer 1.0.0 as asked, so the refusal rests on that being the running
  // version.
  EXPECT_FALSE(install_release(installation(), release_of("1.0.0"), "1.0.0")) << "the running version";
  // The version names a folder under `versions`, and this one would lead out of it to the root.
  EXPECT_FALSE(install_release(installation(), release_of("2.0.0"), "../2.0.0")) << "no version";
}

// The start-up sweep: what an install stopped part-way left goes, what
// `current` names stays, and an install in progress elsewhere is left alone.
TEST_F(ReleaseInstall, TheSweepRemovesUnfinishedUnpacksButNeverCurrentOrAnInstallInProgress) {
  // Three kinds of leftover: an unpack with a file in it, an empty one, and a link that was not
  // yet put in the place of `current`.
  auto leave_leftovers = [&] {
    fs::create_directories(root() / "versions" / ".incoming-aa" / "bin");
    write_file(root() / "versions" / ".incoming-aa" / "bin" / "quillora", "half");
    fs::create_directories(root() / "versions" / ".incoming-bb");
    fs::create_directory_symlink("versions/1.0.0", root() / ".current-cc");
  };
  const std::vector<std::string> versions = {"0.8.0", "0.9.0", "1.0.0"};
  leave_leftovers();
  {
    // Another process's install holds the installation.
    vx::platform::UniqueFd held(::open((root() / "versions").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A flock belongs to the open file description, so this descriptor shuts out another one
    // opened in the same process, just as a second process would.
    ASSERT_EQ(::flock(held.get(), LOCK_EX | LOCK_NB), 0);
    remove_install_leftovers(installation());
    EXPECT_EQ(names_in(root() / "versions"), (std::vector<std::string>{".incoming-aa", ".incoming-bb", "0.8.0", "0.9.0", "1.0.0"}));
    // An install that finds the lock taken must fail at once with a reason; waiting would hang
    // here, as the lock is held until the block ends.
    auto refused = install_release(installation(), release_of("2.0.0"), "2.0.0");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("another install"), std::string::npos) << refused.error();
  }
  // The lock went with `held` at the end of the block, so the same call now clears what it left
  // alone before.
  remove_install_leftovers(installation());
  EXPECT_EQ(names_in(root() / "versions"), versions) << "no version is touched";
  EXPECT_EQ(names_in(root()), (std::vector<std::string>{"current", "versions"}));

  // However it came to name one, the folder `current` names stays.
  leave_leftovers();
  fs::remove(root() / "current");
  fs::create_directory_symlink("versions/.incoming-aa", root() / "current");
  remove_install_leftovers(installation());
  // `.incoming-aa` survives because `current` names it, while `.incoming-bb`, of the same kind,
  // goes.
  EXPECT_EQ(names_in(root() / "versions"), (std::vector<std::string>{".incoming-aa", "0.8.0", "0.9.0", "1.0.0"}));
  EXPECT_EQ(read_file(root() / "current" / "bin" / "quillora"), "half");
}

// Another program of the installation may have installed the same version
// already, or left a folder of it. Killed at any step of the install, the
// installation keeps a whole program where `current` points, and the next
// start's sweep leaves nothing of the install behind.
TEST_F(ReleaseInstall, AKillAtAnyStepOfInstallingAVersionAlreadyThereLeavesCurrentWhole) {
  // Unlike the text "half" in the last case, this is a script that runs but fails.
  const std::string damaged = "#!/bin/sh\nexit 3\n";
  const struct {
    const char* name;
    const char* current;  // what `current` names before
    std::optional<std::string> program;  // what the copy of 2.0.0 holds instead of the release's program
  } cases[] = {
      {"a whole copy current names", "versions/2.0.0", std::nullopt},
      {"a damaged copy current names", "versions/2.0.0", damaged},
      {"a stale copy beside current", "versions/1.0.0", "half"},
  };
  // The path goes through `current`, so reading it gives the program of whichever version the link
  // names at that moment.
  const fs::path program = root() / "current" / "bin" / "quillora";
  for (const auto& c : cases) {
    // Run before each attempt, since a killed install leaves the folders half changed. An ASSERT
    // inside the lambda ends only the lambda, not the test.
    auto prepare = [&] {
      make_installation();
      ASSERT_TRUE(vx::platform::unpack_release_archive(release_of("2.0.0"), root() / "versions" / "2.0.0"));
      if (c.program) write_file(root() / "versions" / "2.0.0" / "bin" / "quillora", *c.program);
      fs::remove(root() / "current");
      fs::create_directory_symlink(c.current, root() / "current");
    };
    prepare();
    const std::string before = read_file(program);
    struct stat first{};
    std::optional<TracedRun> run;
    int n = 0;
    // `n` rises until an install runs to its end unkilled, which shows that the changes before
    // were each tried; 500 merely bounds the loop.
    for (; n < 500; ++n) {
      prepare();
      ASSERT_EQ(::stat((root() / "versions" / "2.0.0").c_str(), &first), 0);
      // The lambda's 0 or 1 is what `exit_status` is checked for once a run is not killed.
      run = run_killed_at_change(n, [&] { return install_release(installation(), release_of("2.0.0"), "2.0.0") ? 0 : 1; });
      ASSERT_TRUE(run) << c.name << ": the install cannot be traced";
      if (!run->killed) break;
      const std::string now = read_file(program);
      // Either the old program or the new one, whole: in the stale case "old" from 1.0.0 or the
      // script of 2.0.0, but never "half".
      EXPECT_TRUE(now == before || now == program_of("2.0.0")) << c.name << ", killed at change " << n << ": \"" << now << "\"";
      remove_install_leftovers(installation());
      // The sweep may clear folders but must not change what `current` leads to, so the text read
      // before it has to come back.
      EXPECT_EQ(read_file(program), now) << c.name << ", killed at change " << n << ", then swept";
      for (const std::string& name : names_in(root() / "versions")) {
        EXPECT_FALSE(name.starts_with(".")) << c.name << ", killed at change " << n << ": " << name << " stays";
      }
    }
    // Still killed here means that the loop ran out at 500 without one complete install.
    ASSERT_FALSE(run->killed) << c.name << ": killed at each of " << n << " changes";
    EXPECT_EQ(run->exit_status, 0) << c.name;
    EXPECT_EQ(fs::read_symlink(root() / "current"), "versions/2.0.0") << c.name;
    EXPECT_EQ(read_file(program), program_of("2.0.0")) << c.name;
    EXPECT_EQ(read_file(root() / "current" / "share/quillora/Help/Quillora-Guide-en.pdf"), "%PDF") << c.name;
    if (!c.program) {
      // Taken as done: the copy `current` names is the one that was there.
      struct stat after{};
      ASSERT_EQ(::stat((root() / "versions" / "2.0.0").c_str(), &after), 0);
      // The inode tells the folder that was kept from one unpacked anew under the same name.
      EXPECT_EQ(after.st_ino, first.st_ino) << c.name;
    }
    // Installed once more, as the program that restarts into it would.
    auto again = install_release(installation(), release_of("2.0.0"), "2.0.0");
    ASSERT_TRUE(again) << c.name << ": " << again.error();
    EXPECT_EQ(again->program, program) << c.name;
    EXPECT_EQ(read_file(program), program_of("2.0.0")) << c.name;
  }
}

}  // namespace
}  // namespace vx::app
