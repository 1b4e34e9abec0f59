/*
 * Hands archives built in memory by write_tar to unpack_release_archive, then checks the names,
 * bytes and modes on disk, or the text of the refusal. Each case works below a TempDir of its own
 * and unpacks into a folder not made beforehand, since the unpacker creates that folder itself and
 * refuses one that exists. The refusals run under the default limits; the last test passes small
 * ones to reach the byte limit with little data.
 */
#include "vx/platform/release_archive.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "release_archive_writer.hpp"
#include "vx/test_support/temp_dir.hpp"

namespace vx::platform {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveItem;
using testing::file_item;
using testing::folder_item;
using testing::write_tar;

// Reads the entry itself, not what a link points at. The mask keeps the set-id and sticky bits, so
// an expected 0755 also says that none of them is set. When lstat fails the zeroed struct gives 0,
// which no test expects.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// A missing file reads as empty too, so an empty file has to be checked by its mode.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ReleaseArchive, UnpacksFoldersAndFilesWithTheirTwoModes) {
  vx::test_support::TempDir dir;
  // The modes given are not the ones expected: 0711 has execute bits and becomes 0755, while 0600
  // and 0664 have none and both become 0644.
  const auto archive = write_tar({folder_item("./"), folder_item("./bin"), file_item("./bin/quillora", "#!program", 04711 & 0777),
                                  file_item("share/quillora/Help/Quillora-Guide-en.pdf", "%PDF en", 0600),
                                  file_item("share/empty", "", 0664)});
  ASSERT_FALSE(archive.empty());
  const fs::path into = dir.path() / "incoming";
  auto unpacked = unpack_release_archive(archive, into);
  ASSERT_TRUE(unpacked) << unpacked.error();
  EXPECT_EQ(read_all(into / "bin" / "quillora"), "#!program");
  EXPECT_EQ(mode_of(into / "bin" / "quillora"), 0755u);
  EXPECT_EQ(read_all(into / "share/quillora/Help/Quillora-Guide-en.pdf"), "%PDF en");
  EXPECT_EQ(mode_of(into / "share/quillora/Help/Quillora-Guide-en.pdf"), 0644u);
  EXPECT_EQ(mode_of(into / "share/empty"), 0644u);
  // Folders the archive only implies are made all the same.
  for (const char* folder : {"", "bin", "share", "share/quillora", "share/quillora/Help"}) {
    EXPECT_EQ(mode_of(into / folder), 0755u) << folder;
  }
}

TEST(ReleaseArchive, RefusesWhatNoReleaseHolds) {
  auto many = std::vector<ArchiveItem>();
  // One entry above the default limit of 10000.
  for (int i = 0; i < 10'001; ++i) many.push_back(folder_item("d" + std::to_string(i)));
  const struct {
    const char* name;
    std::vector<std::uint8_t> archive;
    const char* says;
  } cases[] = {
      {"a name climbing out", write_tar({file_item("../x", "x")}), "leaves its folder"},
      {"a name climbing out further in", write_tar({file_item("bin/../../x", "x")}), "leaves its folder"},
      {"an absolute name", write_tar({file_item("/tmp/x", "x")}), "leaves its folder"},
      {"a symbolic link", write_tar({{"bin", ArchiveItem::Kind::Symlink, 0777, "/usr/bin"}}), "is a link"},
      {"a hard link", write_tar({file_item("a", "x"), {"b", ArchiveItem::Kind::Hardlink, 0644, "a"}}), "is a link"},
      {"a set-uid file", write_tar({file_item("bin/quillora", "x", 04755)}), "set-id bit"},
      {"a set-gid folder", write_tar({{"bin", ArchiveItem::Kind::Folder, 02755, {}}}), "set-id bit"},
      {"10,001 entries", write_tar(many), "more than 10000 entries"},
      {"the same file twice", write_tar({file_item("a", "1"), file_item("a", "2")}), "cannot create a"},
      {"a plain tar", write_tar({file_item("a", "1")}, false), "not compressed with zstd"},
      {"no archive at all", std::vector<std::uint8_t>(100, 'x'), "archive: "},
  };
  for (const auto& c : cases) {
    vx::test_support::TempDir dir;
    // write_tar returns nothing when it fails, and a refusal of that would prove nothing about the
    // case.
    ASSERT_FALSE(c.archive.empty()) << c.name;
    // One level below the TempDir, so that both "../x" and "bin/../../x" would land at "x" in the
    // TempDir, where the last check looks.
    auto unpacked = unpack_release_archive(c.archive, dir.path() / "incoming");
    ASSERT_FALSE(unpacked) << c.name;
    EXPECT_NE(unpacked.error().find(c.says), std::string::npos) << c.name << ": " << unpacked.error();
    EXPECT_TRUE(unpacked.error().starts_with("archive: ")) << c.name;
    // Nothing is written outside the folder.
    EXPECT_FALSE(fs::exists(dir.path() / "x")) << c.name;
  }
}

TEST(ReleaseArchive, BoundsTheUnpackedBytesAndNeedsANewFolder) {
  vx::test_support::TempDir dir;
  // 600 + 600 = 1200 bytes of content: too many for a limit of 1000, and exactly at the limit of
  // 1200, which is still allowed.
  const auto archive = write_tar({file_item("a", std::string(600, 'a')), file_item("b", std::string(600, 'b'))});
  auto over = unpack_release_archive(archive, dir.path() / "over", {.max_entries = 10, .max_bytes = 1'000});
  ASSERT_FALSE(over);
  EXPECT_NE(over.error().find("more than 1000 bytes"), std::string::npos) << over.error();
  EXPECT_TRUE(unpack_release_archive(archive, dir.path() / "fits", {.max_entries = 10, .max_bytes = 1'200}));
  // A folder that is there already is not unpacked into.
  auto again = unpack_release_archive(archive, dir.path() / "fits");
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().find("cannot create the folder"), std::string::npos) << again.error();
}

}  // namespace
}  // namespace vx::platform
