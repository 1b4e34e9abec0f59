/*
 * Tests the copying of an older data folder into a new place and the checks around it.
 * copy_legacy_tree copies files, folders and links and counts what it copied; tree_manifest lists
 * a tree as names with sizes, so that source and copy can be compared. list_entry_names and
 * any_entry_exists answer whether names from one folder are already taken in another. The tests
 * build real trees in temporary folders, links included, because links are where a copy most
 * easily goes astray.
 */
#include "vx/db/store/legacy.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "vx/platform/file_read.hpp"
#include "vx/test_support/temp_dir.hpp"

namespace vx::db {
namespace {

namespace fs = std::filesystem;

using vx::test_support::TempDir;

void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// A file that cannot be read gives the same empty text as an empty one, so compare with text that
// is not empty.
std::string read_file(const fs::path& p) {
  return vx::platform::read_file_text(p, "test file", std::size_t{1} << 30).value_or("");
}

// Nested folders, an empty folder, a file link, a folder link and a link that
// leads out of the tree.
void build_legacy_tree(const fs::path& root, const fs::path& outside) {
  write_file(root / "db" / "dental.db", std::string(4096, 'd'));
  write_file(root / "blobs" / "ab" / "cd" / "blob.bin", "blob bytes");
  write_file(root / "settings.json", "{}");
  fs::create_directories(root / "empty");
  // Relative targets resolve from the link's own folder, so after the copy this link leads to the
  // copied database and not back to the source.
  fs::create_symlink("db/dental.db", root / "current.db");
  fs::create_symlink("blobs/ab", root / "blobs-link");
  write_file(outside / "secret.txt", "outside the tree");
  fs::create_symlink(outside, root / "escape");
}

TEST(CopyLegacyTree, CopiesTheTreeAndKeepsLinksAsLinks) {
  TempDir tmp;
  const fs::path source = tmp.path() / "legacy";
  const fs::path target = tmp.path() / "staging" / "deeper";
  build_legacy_tree(source, tmp.path() / "outside");

  const auto counts = copy_legacy_tree(source, target);
  ASSERT_TRUE(counts.has_value()) << counts.error().message();

  const auto source_manifest = tree_manifest(source);
  const auto target_manifest = tree_manifest(target);
  ASSERT_TRUE(source_manifest && target_manifest);
  EXPECT_EQ(*source_manifest, *target_manifest);
  const std::string outside = (tmp.path() / "outside").string();
  // Folders have a trailing slash and size 0, files their byte count, and links the length of
  // their target text, with no slash even when they lead to a folder. Nothing appears below
  // "blobs-link" or "escape", which shows that links are not followed.
  EXPECT_EQ(*target_manifest, (TreeManifest{
                                  {"blobs-link", std::string("blobs/ab").size()},
                                  {"blobs/", 0},
                                  {"blobs/ab/", 0},
                                  {"blobs/ab/cd/", 0},
                                  {"blobs/ab/cd/blob.bin", 10},
                                  {"current.db", std::string("db/dental.db").size()},
                                  {"db/", 0},
                                  {"db/dental.db", 4096},
                                  {"empty/", 0},
                                  {"escape", outside.size()},
                                  {"settings.json", 2},
                              }));

  // Three files and three links, each link counted with its own size.
  EXPECT_EQ(counts->files, 6u);
  // Folders add nothing to either count. The 12 and 8 are the lengths of the link targets
  // "db/dental.db" and "blobs/ab".
  EXPECT_EQ(counts->bytes, 4096u + 10u + 2u + 12u + 8u + outside.size());

  for (const char* link : {"current.db", "blobs-link", "escape"}) {
    // symlink_status looks at the link itself; a plain status would follow it and report the file
    // or folder behind it.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(target / link))) << link;
    EXPECT_EQ(fs::read_symlink(target / link), fs::read_symlink(source / link)) << link;
  }
  EXPECT_EQ(read_file(target / "current.db"), std::string(4096, 'd'));  // resolves inside the copy
  EXPECT_TRUE(fs::is_directory(target / "empty"));
  EXPECT_FALSE(fs::exists(target / "secret.txt"));
}

// The missing parent "a" is created along with "b", and the root folder is not counted.
TEST(CopyLegacyTree, EmptySourceCreatesTheTarget) {
  TempDir tmp;
  fs::create_directories(tmp.path() / "legacy");
  const auto counts = copy_legacy_tree(tmp.path() / "legacy", tmp.path() / "a" / "b");
  ASSERT_TRUE(counts.has_value());
  EXPECT_EQ(*counts, (CopyCounts{0, 0}));
  EXPECT_TRUE(fs::is_directory(tmp.path() / "a" / "b"));
}

TEST(CopyLegacyTree, ReplacesFilesAndLinksAlreadyInTheTarget) {
  TempDir tmp;
  write_file(tmp.path() / "legacy" / "a.txt", "new");
  fs::create_symlink("a.txt", tmp.path() / "legacy" / "l");
  // The old text is longer than the new one, so bytes left over from it would show if the file
  // were overwritten without being cut short.
  write_file(tmp.path() / "staging" / "a.txt", "old and longer");
  write_file(tmp.path() / "victim.txt", "must stay");
  // A link in the target is replaced, never written through.
  fs::create_symlink(tmp.path() / "victim.txt", tmp.path() / "staging" / "l");
  const auto counts = copy_legacy_tree(tmp.path() / "legacy", tmp.path() / "staging");
  ASSERT_TRUE(counts.has_value()) << counts.error().message();
  EXPECT_EQ(read_file(tmp.path() / "staging" / "a.txt"), "new");
  EXPECT_EQ(fs::read_symlink(tmp.path() / "staging" / "l"), fs::path("a.txt"));
  EXPECT_EQ(read_file(tmp.path() / "victim.txt"), "must stay");
}

TEST(CopyLegacyTree, ErrorsAreTheSystemsOwn) {
  TempDir tmp;
  // The error code is compared with the standard condition, so callers can tell a missing source
  // from other failures.
  const auto missing = copy_legacy_tree(tmp.path() / "absent", tmp.path() / "staging");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);

  write_file(tmp.path() / "blocker", "x");
  fs::create_directories(tmp.path() / "legacy");
  // A plain file stands where a parent folder is needed, so the target cannot be created. Just the
  // failure is checked here, not which error it is.
  const auto blocked = copy_legacy_tree(tmp.path() / "legacy", tmp.path() / "blocker" / "staging");
  EXPECT_FALSE(blocked.has_value());
}

TEST(TreeManifest, FolderKeysEndInSlashAndSortByBytes) {
  TempDir tmp;
  write_file(tmp.path() / "root" / "db" / "dental.db", std::string(4096, 'x'));
  const auto manifest = tree_manifest(tmp.path() / "root");
  ASSERT_TRUE(manifest.has_value());
  // Copying the entries into a vector keeps the order in which the manifest yields them, so the
  // comparison covers order as well as content.
  const std::vector<std::pair<const std::string, std::uint64_t>> entries(manifest->begin(), manifest->end());
  EXPECT_EQ(entries, (std::vector<std::pair<const std::string, std::uint64_t>>{{"db/", 0}, {"db/dental.db", 4096}}));
  // A root that does not exist is an error, not an empty manifest; otherwise two absent trees
  // would compare as equal.
  EXPECT_FALSE(tree_manifest(tmp.path() / "absent").has_value());
}

// A manifest knows names and sizes, not content: "ab" changed to "zz" still compares equal, while
// "12345" cut to "1234" does not. Equal manifests therefore do not prove equal bytes.
TEST(TreeManifest, DifferencesThatMatter) {
  TempDir tmp;
  const fs::path a = tmp.path() / "a";
  write_file(a / "x" / "one.txt", "12345");
  write_file(a / "two.txt", "ab");
  struct Case {
    const char* name;
    void (*change)(const fs::path&);
    bool equal;
  };
  const Case cases[] = {
      {"same sizes, other content", [](const fs::path& b) { write_file(b / "two.txt", "zz"); }, true},
      {"file missing", [](const fs::path& b) { fs::remove(b / "two.txt"); }, false},
      {"extra file", [](const fs::path& b) { write_file(b / "three.txt", ""); }, false},
      {"other size", [](const fs::path& b) { write_file(b / "x" / "one.txt", "1234"); }, false},
      {"extra empty folder", [](const fs::path& b) { fs::create_directories(b / "y"); }, false},
  };
  for (const Case& c : cases) {
    // The case name is also the folder name, so names must be unique and valid as file names. Each
    // case then changes a fresh copy, untouched by the others.
    const fs::path b = tmp.path() / c.name;
    ASSERT_TRUE(copy_legacy_tree(a, b).has_value());
    c.change(b);
    EXPECT_EQ(*tree_manifest(a) == *tree_manifest(b), c.equal) << c.name;
  }
}

TEST(ListEntryNames, NamesInListingOrder) {
  TempDir tmp;
  write_file(tmp.path() / "keys" / "db.key", "k");
  write_file(tmp.path() / "dental.db", "d");
  auto names = list_entry_names(fs::directory_iterator(tmp.path()));
  // A directory iterator gives entries in no set order, so the names are sorted before comparing.
  // They are bare names without the folder, and "keys" is listed without the file inside it.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<fs::path>{"dental.db", "keys"}));
}

TEST(AnyEntryExists, ChecksNamesInOrder) {
  TempDir tmp;
  write_file(tmp.path() / "dental.db", "d");
  fs::create_symlink(tmp.path() / "nowhere", tmp.path() / "dangling");
  const std::vector<fs::path> none;
  // With no names to look for, the answer is false even though the folder has entries.
  EXPECT_FALSE(any_entry_exists(none, tmp.path()));
  // The one name that exists comes last, so a check that stopped at the first absent name would
  // fail.
  const std::vector<fs::path> last_exists{"keys", "blobs", "dental.db"};
  EXPECT_TRUE(any_entry_exists(last_exists, tmp.path()));
  const std::vector<fs::path> absent{"keys", "blobs"};
  EXPECT_FALSE(any_entry_exists(absent, tmp.path()));
  // A dangling link still occupies the name: moving onto it would replace it.
  const std::vector<fs::path> link{"dangling"};
  // A check that follows links would find nothing behind this one and report the name as free, so
  // the link itself has to be looked at.
  EXPECT_TRUE(any_entry_exists(link, tmp.path()));
}

}  // namespace
}  // namespace vx::db
