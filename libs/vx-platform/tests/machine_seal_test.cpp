/*
 * Seals a short secret under a label with a key kept in a file, and checks that it opens again
 * only with the same key, label and bytes. The fixture points MACHINE_KEY_ENV into a new folder,
 * so its tests work on a key of their own, which the first seal creates. Sealing may create that
 * file, unsealing must not, and a damaged one is reported and left as it is. Threads and then
 * forked processes race for the first use and have to end up with one key. The last test checks
 * only how the key's path is chosen from the environment.
 */
#include "planted_nodes.hpp"
#include "vx/platform/machine_seal.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vx/platform/file_read.hpp"

namespace vx::platform {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Sets or clears an environment variable for one test and puts it back after.
class ScopedEnv {
 public:
  // The old value is copied before the change, because the pointer from getenv may not survive
  // setenv or unsetenv. A nullopt clears the variable while an empty string sets it to empty, two
  // states the path test tells apart.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  // A variable that was unset before is unset again, not left empty.
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name has to outlive the object, as a literal does.
  const char* name_;
  std::optional<std::string> old_;
};

class MachineSeal : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vx-machine-seal-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // The "nested" folder is not made here, so the first seal has to create the folder as well as
    // the file.
    key_path_ = dir_ / "nested" / "machine.key";
    env_.emplace(MACHINE_KEY_ENV, key_path_.string());
  }
  void TearDown() override {
    env_.reset();
    fs::remove_all(dir_);
  }
  // emplace destroys the held ScopedEnv first, which restores the variable, and only then builds
  // the new one. The value saved is therefore still the one from before the test, not the
  // fixture's path.
  void use_key_file(const fs::path& path) { env_.emplace(MACHINE_KEY_ENV, path.string()); }

  fs::path dir_;
  fs::path key_path_;
  std::optional<ScopedEnv> env_;
};

// The zero byte in the middle would cut the secret short if it were ever handled as a C string.
const Bytes SECRET = {'d', 'b', ' ', 'k', 'e', 'y', 0, 1, 2, 3};
constexpr std::string_view LABEL = "quillora.test-label.v1";

TEST_F(MachineSeal, RoundTripCreatesAPrivateKeyFile) {
  EXPECT_FALSE(fs::exists(key_path_));
  auto blob = machine_seal(SECRET, LABEL);
  ASSERT_TRUE(blob);
  // Sealing adds a fixed 40 bytes, so this 10-byte secret gives a blob of 50. A change to the
  // blob's layout that alters its size shows up here.
  EXPECT_EQ(blob->size(), SECRET.size() + 40);

  struct stat st {};
  ASSERT_EQ(::stat(key_path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, static_cast<off_t>(MACHINE_KEY_BYTES));

  auto plain = machine_unseal(*blob, LABEL);
  ASSERT_TRUE(plain);
  EXPECT_EQ(Bytes(plain->span().begin(), plain->span().end()), SECRET);

  // The key stays: a second seal uses the same one, and the old blob still opens.
  auto again = machine_seal(SECRET, LABEL);
  ASSERT_TRUE(again);
  EXPECT_TRUE(machine_unseal(*blob, LABEL));
  EXPECT_TRUE(machine_unseal(*again, LABEL));
  // Only the key file is left in the folder: no temporary file.
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(key_path_.parent_path())) files.push_back(e.path());
  EXPECT_EQ(files, std::vector<fs::path>{key_path_});
}

TEST_F(MachineSeal, OtherLabelsKeysAndChangedBlobsDoNotOpen) {
  auto blob = machine_seal(SECRET, LABEL);
  ASSERT_TRUE(blob);

  // Labels have to match exactly: an empty one or a trailing space counts as another label.
  for (std::string_view other : {"quillora.test-label.v2", "", "quillora.test-label.v1 "}) {
    auto plain = machine_unseal(*blob, other);
    ASSERT_FALSE(plain) << other;
    EXPECT_EQ(plain.error().kind, MachineSealErrorKind::Unseal);
  }
  // In the 50-byte blob these are bytes 0, 23, 24 and 49. A single flipped bit at any of them has
  // to make the blob unopenable.
  for (std::size_t at : {std::size_t{0}, std::size_t{23}, std::size_t{24}, blob->size() - 1}) {
    Bytes changed = *blob;
    changed[at] ^= 0x80;
    EXPECT_EQ(machine_unseal(changed, LABEL).error().kind, MachineSealErrorKind::Unseal) << at;
  }
  // Ten bytes are fewer than the 40 that sealing adds. The key file exists by now, so the error
  // concerns the blob and not the key.
  EXPECT_EQ(machine_unseal(Bytes(10), LABEL).error().kind, MachineSealErrorKind::Unseal);

  // Another key file is another computer.
  use_key_file(dir_ / "other" / "machine.key");
  // This seal creates the second key. Without it the unseal below would fail with KeyFile for want
  // of a key, and would say nothing about a wrong one.
  ASSERT_TRUE(machine_seal(SECRET, LABEL));
  EXPECT_EQ(machine_unseal(*blob, LABEL).error().kind, MachineSealErrorKind::Unseal);
}

TEST_F(MachineSeal, UnsealingNeverCreatesAKey) {
  // Sixty bytes are more than the 40 of overhead, so the length is not what fails here; the absent
  // key is, with ENOENT.
  auto plain = machine_unseal(Bytes(60), LABEL);
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().kind, MachineSealErrorKind::KeyFile);
  EXPECT_EQ(plain.error().code, ENOENT);
  EXPECT_FALSE(fs::exists(key_path_));
}

TEST_F(MachineSeal, DamagedKeyFileIsReportedAndKept) {
  fs::create_directories(key_path_.parent_path());
  // An empty, a short and a long key are all invalid; a file that is too long is not cut to fit.
  for (const std::size_t size : {0u, 31u, 33u}) {
    {
      // The inner block closes the stream, so the bytes are in the file before the seal reads it.
      std::ofstream out(key_path_, std::ios::binary | std::ios::trunc);
      out << std::string(size, 'k');
    }
    auto blob = machine_seal(SECRET, LABEL);
    ASSERT_FALSE(blob) << size;
    EXPECT_EQ(blob.error().kind, MachineSealErrorKind::KeyInvalid) << size;
    EXPECT_EQ(machine_unseal(Bytes(60), LABEL).error().kind, MachineSealErrorKind::KeyInvalid) << size;
    // Replacing it would orphan everything sealed under it.
    EXPECT_EQ(fs::file_size(key_path_), size);
  }
}

// A FIFO, a socket or a folder at the key's name is a damaged key, told at
// once: none is opened (a FIFO would hold the start in the open) or replaced.
TEST_F(MachineSeal, WhatIsNoFileAtTheKeysNameIsAnInvalidKeyAndStays) {
  fs::create_directories(key_path_.parent_path());
  for (const auto kind : {testing::NodeKind::Fifo, testing::NodeKind::Socket, testing::NodeKind::Folder}) {
    SCOPED_TRACE(testing::node_kind_name(kind));
    ASSERT_TRUE(testing::plant_node(kind, key_path_, {}));
    auto blob = machine_seal(SECRET, LABEL);
    ASSERT_FALSE(blob);
    EXPECT_EQ(blob.error().kind, MachineSealErrorKind::KeyInvalid);
    // symlink_status looks at the node by name without opening it, so the check itself cannot
    // block on the FIFO.
    EXPECT_EQ(fs::symlink_status(key_path_).type(), testing::node_file_type(kind));
    // Frees the name for the next kind.
    fs::remove(key_path_);
  }
}

TEST_F(MachineSeal, KeyFileThatCannotBeCreatedIsAnError) {
  const fs::path blocker = dir_ / "file";
  std::ofstream(blocker) << "x";
  use_key_file(blocker / "machine.key");  // a folder that is a file
  auto blob = machine_seal(SECRET, LABEL);
  ASSERT_FALSE(blob);
  EXPECT_EQ(blob.error().kind, MachineSealErrorKind::KeyFile);
  EXPECT_NE(blob.error().code, 0);
}

TEST_F(MachineSeal, RacingFirstUsesShareOneKey) {
  constexpr int THREADS = 16;
  // One slot per thread, sized before any starts: the vector never grows while they run, and
  // writes to separate elements need no lock.
  std::vector<std::optional<Bytes>> blobs(THREADS);
  std::vector<std::thread> threads;
  for (int i = 0; i < THREADS; ++i) {
    threads.emplace_back([&blobs, i] {
      auto blob = machine_seal(SECRET, LABEL);
      if (blob) blobs[i] = std::move(*blob);
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < THREADS; ++i) {
    ASSERT_TRUE(blobs[i]) << i;
    // Had two threads kept different keys, only the blobs sealed under the key left in the file
    // would open.
    EXPECT_TRUE(machine_unseal(*blobs[i], LABEL)) << i;
  }
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(key_path_.parent_path())) ++files;
  // A temporary file left behind by a thread that lost the race would be counted too.
  EXPECT_EQ(files, 1u);
}

TEST_F(MachineSeal, RacingProcessesShareOneKey) {
  constexpr int CHILDREN = 6;
  std::vector<pid_t> pids;
  for (int i = 0; i < CHILDREN; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      auto blob = machine_seal(SECRET, LABEL);
      // The child leaves through _exit on each path, so it never returns into the test framework,
      // whose teardown would delete the folder the parent and the other children still use. Status
      // 1 means the seal failed, 2 that the blob could not be written.
      if (!blob) ::_exit(1);
      std::ofstream out(dir_ / ("blob-" + std::to_string(i)), std::ios::binary);
      out.write(reinterpret_cast<const char*>(blob->data()), static_cast<std::streamsize>(blob->size()));
      // _exit runs no destructors, so the stream is closed by hand; this also lets a failed flush
      // show in the status below.
      out.close();
      ::_exit(out ? 0 : 2);
    }
    pids.push_back(pid);
  }
  for (const pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int i = 0; i < CHILDREN; ++i) {
    // A blob that cannot be read becomes an empty one, which then fails to open below.
    const Bytes blob = read_file_bytes(dir_ / ("blob-" + std::to_string(i)), "sealed blob", 4096).value_or(Bytes{});
    EXPECT_TRUE(machine_unseal(blob, LABEL)) << i;
  }
}

TEST(MachineKeyPath, ResolutionOrder) {
  struct Case {
    const char* name;
    std::optional<std::string> named, xdg, home;
    std::string expected;
  };
  const Case cases[] = {
      {"named path wins", "/srv/q/machine.key", "/x", "/h", "/srv/q/machine.key"},
      {"XDG_CONFIG_HOME", std::nullopt, "/x/cfg", "/h", "/x/cfg/quillora/machine.key"},
      {"empty variable is unset", "", "", "/h", "/h/.config/quillora/machine.key"},
      {"relative XDG_CONFIG_HOME is ignored", std::nullopt, "cfg", "/h", "/h/.config/quillora/machine.key"},
      {"home default", std::nullopt, std::nullopt, "/home/ana", "/home/ana/.config/quillora/machine.key"},
  };
  for (const Case& c : cases) {
    // Each case sets or clears all three variables, so the environment the tests run in cannot
    // decide the result. They are restored at the end of each turn.
    ScopedEnv named(MACHINE_KEY_ENV, c.named);
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    auto path = machine_key_path();
    ASSERT_TRUE(path) << c.name;
    EXPECT_EQ(path->string(), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace vx::platform
