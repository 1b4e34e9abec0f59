// What the program creates under its data folder is for its own account
// alone, whatever umask it was started with: a first start, a clinic, a
// backup, then every folder and file under the data folder is checked.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "running_program.hpp"
#include "temp_dir.hpp"

namespace vx::app::testing {
namespace {

namespace fs = std::filesystem;

// Sets the umask for the children started while it lives.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t previous_;
};

TEST(PrivateFilesProcess, AFreshStartUnderAnOpenUmaskLeavesNothingForOthers) {
  TempDir root;
  {
    ScopedUmask open_mask(022);
    Running app(root.path(), {});
    ASSERT_TRUE(app.ready());
    ASSERT_EQ(app.post("setup_create_org", {{"input", clinic_setup_input("عيادة", "Clinic", "13579")}}).status, 200);
    ASSERT_EQ(app.post("recovery_skip").status, 200);
    auto backup = app.post("backup_run_now");
    ASSERT_EQ(backup.status, 200) << backup.text;
    ASSERT_EQ(app.stop(), 0);
  }
  const fs::path data = root.path() / "Quillora";
  std::size_t checked = 0;
  std::vector<std::string> seen;
  auto check = [&](const fs::path& p) {
    struct stat st {};
    ASSERT_EQ(::lstat(p.c_str(), &st), 0) << p;
    if (S_ISLNK(st.st_mode)) return;
    EXPECT_EQ(st.st_mode & 077, 0u) << p << " has mode " << std::oct << (st.st_mode & 0777);
    seen.push_back(fs::relative(p, data).string());
    ++checked;
  };
  check(data);
  for (const auto& entry : fs::recursive_directory_iterator(data)) check(entry.path());
  // The store, its key, the log and the backup were all among them.
  for (const std::string name : {"db/dental.db", "keys/db.key", "logs/quillora.log"})
    EXPECT_NE(std::find(seen.begin(), seen.end(), name), seen.end()) << name;
  EXPECT_NE(std::find_if(seen.begin(), seen.end(), [](const std::string& s) { return s.ends_with(".qlbak"); }),
            seen.end());
}

// A data folder that exists keeps the modes its administrator gave it.
TEST(PrivateFilesProcess, AnExistingDataFolderKeepsItsMode) {
  TempDir root;
  const fs::path data = root.path() / "Quillora";
  fs::create_directories(data);
  ::chmod(data.c_str(), 02770);
  {
    Running app(root.path(), {});
    ASSERT_TRUE(app.ready());
    ASSERT_EQ(app.stop(), 0);
  }
  struct stat st {};
  ASSERT_EQ(::stat(data.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 02770u);
}

}  // namespace
}  // namespace vx::app::testing
