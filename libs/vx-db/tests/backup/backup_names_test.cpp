/*
 * Checks how automatic backups are named, how a name is read back to a date and time, and how
 * pruning uses those stamps to choose what stays. The naming, parsing and week functions are
 * tested with plain tables of values. The prune tests work on real files in a temporary folder
 * that is made for each test. Age comes from the stamp in the name, not from the file's own time,
 * so tiny files written moments apart can stand for years of backups.
 */
#include "vx/db/backup/backup_names.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "planted_nodes.hpp"

namespace vx::db {
namespace {

namespace fs = std::filesystem;

// The time is given as minutes since midnight: 1265 is 21 * 60 + 5 and is written 2105. Year 999
// is padded to 0999, which keeps the date at the eight characters the parser requires.
TEST(BackupNames, NameCarriesClinicDateMinuteAndKind) {
  EXPECT_EQ(backup_file_name({2025, 1, 31}, 1260, BackupKind::Auto), "quillora-20250131-2100-auto.qlbak");
  EXPECT_EQ(backup_file_name({2025, 1, 31}, 1265, BackupKind::Manual), "quillora-20250131-2105-manual.qlbak");
  EXPECT_EQ(backup_file_name({999, 12, 5}, 0, BackupKind::Auto), "quillora-09991205-0000-auto.qlbak");
  EXPECT_EQ(backup_file_name({2025, 3, 1}, 1439, BackupKind::Auto), "quillora-20250301-2359-auto.qlbak");
}

TEST(BackupNames, RecognisesOnlyAutomaticBackupNames) {
  struct Case {
    std::string name;
    std::optional<AutoBackupStamp> stamp;
  };
  // Two prefixes and two extensions are accepted, in any pairing, with letter case exact. The date
  // field must be eight characters and the time four, but one leading plus may be among them:
  // "+2025013" reads as 2025013. The calendar is not consulted, so month 13 yields a stamp.
  const std::vector<Case> cases = {
      {"quillora-20250131-2100-auto.qlbak", AutoBackupStamp{20250131, 2100}},
      {"tallowmere-20250131-2100-auto.qlbak", AutoBackupStamp{20250131, 2100}},
      {"quillora-20250131-2100-auto.vxbak", AutoBackupStamp{20250131, 2100}},
      {"tallowmere-20251399-0000-auto.vxbak", AutoBackupStamp{20251399, 0}},
      {"quillora-+2025013-+210-auto.qlbak", AutoBackupStamp{2025013, 210}},
      {"quillora-20250131-2100-manual.qlbak", std::nullopt},
      {"Quillora-20250131-2100-auto.qlbak", std::nullopt},
      {"quillora-20250131-2100-AUTO.qlbak", std::nullopt},
      {"quillora-20250131-2100-auto.QLBAK", std::nullopt},
      {"quillora-20250131-2100-auto.qlbak.tmp", std::nullopt},
      {"quillora-2025013-2100-auto.qlbak", std::nullopt},
      {"quillora-20250131-210-auto.qlbak", std::nullopt},
      {"quillora-20250131-21000-auto.qlbak", std::nullopt},
      {"quillora-2025-131-2100-auto.qlbak", std::nullopt},
      {"quillora-2025013a-2100-auto.qlbak", std::nullopt},
      {"quillora-++025013-2100-auto.qlbak", std::nullopt},
      {"quillora-20250131--100-auto.qlbak", std::nullopt},
      {"quillora--auto.qlbak", std::nullopt},
      {"quillora-20250131-2100.qlbak", std::nullopt},
      {"notes.txt", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_auto_backup_name(c.name), c.stamp) << c.name;
}

TEST(BackupNames, IsoWeeksAcrossTheTurnOfTheYear) {
  struct Case {
    std::uint32_t date;
    std::optional<IsoWeek> week;
  };
  // An ISO week belongs to the year that holds its Thursday: 30 December 2024 is already in week 1
  // of 2025, and 1 January 2021 still in week 53 of 2020. Days that do not exist have no week,
  // among them 29 February 1900, since that year was no leap year.
  const std::vector<Case> cases = {
      {20241230, IsoWeek{2025, 1}},  {20250105, IsoWeek{2025, 1}},  {20210101, IsoWeek{2020, 53}},
      {20201228, IsoWeek{2020, 53}}, {20250129, IsoWeek{2025, 5}},  {20250126, IsoWeek{2025, 4}},
      {20240229, IsoWeek{2024, 9}},  {20000229, IsoWeek{2000, 9}},  {20230229, std::nullopt},
      {19000229, std::nullopt},      {20251301, std::nullopt},      {20250100, std::nullopt},
      {20250431, std::nullopt},      {99991231, IsoWeek{9999, 52}},
  };
  for (const Case& c : cases) EXPECT_EQ(iso_week_of_date_number(c.date), c.week) << c.date;
}

// A fresh folder for one prune, removed afterwards.
class PruneFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vx-prune-XXXXXX").string();
    // mkdtemp replaces the X's inside the string itself, so the pattern must be writable and is
    // read for the folder's name only after the call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void touch(const std::string& name) { std::ofstream(dir_ / name) << "x"; }
  // Directory iteration has no fixed order; the sorted set lets the result be compared whole.
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.insert(e.path().filename().string());
    return out;
  }
  fs::path dir_;
};

// Takes the date as a bare number, so a test can name days that are not in the calendar, such as
// 20251301.
std::string auto_name(std::uint32_t date, std::uint32_t time = 2100, std::string_view prefix = "quillora-") {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%08u-%04u", date, time);
  return std::string(prefix) + buf + "-auto.qlbak";
}

// Daily names at 21:00 from `first` (inclusive) for `days` days.
std::vector<std::string> daily(std::int32_t y, std::uint8_t m, std::uint8_t d, int days) {
  std::vector<std::string> out;
  vx::core::CivilDate date{y, m, d};
  for (int i = 0; i < days; ++i) {
    // Minute 1260 gives the same 2100 that auto_name uses by default, so expected survivors can be
    // written with auto_name.
    out.push_back(backup_file_name(date, 1260, BackupKind::Auto));
    date = *vx::core::date_add_days(date, 1);
  }
  return out;
}

TEST_F(PruneFolder, RetentionTable) {
  struct Case {
    std::string what;
    std::vector<std::string> files;
    std::vector<std::string> dirs;
    std::uint32_t keep_daily;
    std::uint32_t keep_weekly;
    std::set<std::string> survivors;  // empty: computed below where noted
    std::uint32_t pruned;
  };
  std::vector<std::string> winter = daily(2024, 12, 1, 60);  // 1 December 2024 to 29 January 2025
  // The seven daily places go to 23 to 29 January. Of the four weekly ones, weeks 5 and 4 have
  // their newest files, the 29th and 26th, among those already, so only 19 January (week 3) and 12
  // January (week 2) are added. Nine of sixty stay and 51 go.
  std::set<std::string> winter_kept = {auto_name(20250119), auto_name(20250112)};
  for (int d = 23; d <= 29; ++d) winter_kept.insert(auto_name(20250100 + d));
  // Each name misses the automatic form in one way or another, so it must survive even though its
  // date is the oldest.
  const std::vector<std::string> untouchable = {"quillora-20200101-2100-manual.qlbak",
                                                "QUILLORA-20200101-2100-auto.qlbak",
                                                "quillora-20200101-2100-auto.qlbak.bak",
                                                "quillora-2020011-2100-auto.qlbak",
                                                "quillora-20200101-2100-Auto.qlbak",
                                                "copy.qlbak"};
  std::vector<std::string> old_and_untouchable = untouchable;
  // Two real automatic names go with them. With one daily place, 20200103 stays and 20200102 is
  // the single file pruned, which shows the other names use up no place.
  old_and_untouchable.push_back(auto_name(20200102));
  old_and_untouchable.push_back(auto_name(20200103));
  std::set<std::string> untouchable_kept(untouchable.begin(), untouchable.end());
  untouchable_kept.insert(auto_name(20200103));

  // A file stays if either rule keeps it. 20251301 is the highest number and so takes a daily
  // place, but it has no ISO week: with only a weekly place, 20251231 stays instead. 20250101 and
  // 20241230 share week 1 of 2025, so only the later one stays and the second place goes to
  // 20241229.
  const std::vector<Case> cases = {
      {"sixty winter days", winter, {}, 7, 4, winter_kept, 51},
      {"two on one date", {auto_name(20250110, 900), auto_name(20250110, 2100)}, {}, 7, 4,
       {auto_name(20250110, 2100)}, 1},
      {"keep weekly 0", daily(2025, 1, 1, 10), {}, 3, 0,
       {auto_name(20250108), auto_name(20250109), auto_name(20250110)}, 7},
      {"keep daily 0", daily(2025, 1, 1, 10), {}, 0, 1, {auto_name(20250110)}, 9},
      {"month 13 is a day without a week", {auto_name(20251301), auto_name(20251231), auto_name(20251230)}, {}, 2,
       0, {auto_name(20251301), auto_name(20251231)}, 1},
      {"month 13 takes no week", {auto_name(20251301), auto_name(20251231), auto_name(20251230)}, {}, 0, 1,
       {auto_name(20251231)}, 2},
      {"a week across the turn of the year", {auto_name(20250101), auto_name(20241230), auto_name(20241229)}, {},
       0, 2, {auto_name(20250101), auto_name(20241229)}, 1},
      {"week 53 of 2020", {auto_name(20210103), auto_name(20210101), auto_name(20201228), auto_name(20201227)}, {},
       0, 2, {auto_name(20210103), auto_name(20201227)}, 2},
      {"other names never go", old_and_untouchable, {}, 1, 0, untouchable_kept, 1},
      {"a directory of a matching name stays", {auto_name(20250110)}, {auto_name(20250101), auto_name(20250102)},
       1, 0, {auto_name(20250110), auto_name(20250101), auto_name(20250102)}, 0},
      {"empty folder", {}, {}, 7, 4, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share the fixture's folder, so what the previous one left must be cleared first.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    for (const auto& f : c.files) touch(f);
    for (const auto& d : c.dirs) {
      fs::create_directory(dir_ / d);
      // A full directory would withstand a plain remove anyway; the empty one would not, so its
      // survival shows that directories are passed over.
      if (d == c.dirs.front()) std::ofstream(dir_ / d / "inside") << "x";  // one full, the others empty
    }
    auto pruned = prune_auto_backups(dir_, c.keep_daily, c.keep_weekly);
    ASSERT_TRUE(pruned);
    EXPECT_EQ(*pruned, c.pruned);
    std::set<std::string> left = names();
    EXPECT_EQ(left, c.survivors);
  }
}

// Nodes under backup names that are no regular file (a shared folder lets
// anyone put them there) take no day or week from the clinic's backups and
// are never removed, however old their names.
TEST_F(PruneFolder, ANodeThatIsNoFileTakesNoPlaceAndStays) {
  using vx::platform::testing::NodeKind;
  // Lies beside the pruned folder, not in it, so it does not appear in names(), and its name is
  // derived from the unique folder name.
  const fs::path victim = dir_.parent_path() / (dir_.filename().string() + "-victim");
  std::ofstream(victim) << "keep";
  struct Node {
    std::string name;
    NodeKind kind;
  };
  // The 2099 names would take the only daily place if they counted, and the 2020 names would be
  // the first to go if they could be removed. The dates therefore test both halves of the rule.
  const std::vector<Node> nodes = {
      {auto_name(20990101), NodeKind::Fifo},   {auto_name(20990102), NodeKind::Link},
      {auto_name(20990103), NodeKind::Folder}, {auto_name(20200101), NodeKind::Link},
      {auto_name(20200102), NodeKind::Fifo},
  };
  for (const Node& n : nodes) ASSERT_TRUE(vx::platform::testing::plant_node(n.kind, dir_ / n.name, victim)) << n.name;
  touch(auto_name(20250110));
  touch(auto_name(20250109));
  auto pruned = prune_auto_backups(dir_, 1, 0);
  ASSERT_TRUE(pruned);
  // Only 20250109 goes: the one daily place falls to 20250110, despite three later-dated nodes.
  EXPECT_EQ(*pruned, 1u);
  std::set<std::string> expected = {auto_name(20250110)};
  for (const Node& n : nodes) {
    expected.insert(n.name);
    // symlink_status reports the node itself, so a link must still be a link and not merely lead
    // to a file.
    EXPECT_EQ(fs::symlink_status(dir_ / n.name).type(), vx::platform::testing::node_file_type(n.kind)) << n.name;
  }
  EXPECT_EQ(names(), expected);
  // Pruning must not reach through a link to the file outside either.
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
  // TearDown clears only dir_, so this file has to be removed here.
  fs::remove(victim);
}

// Both names read to the same date and minute, and a date keeps one file. Which of the two stays
// is left open, so only the counts are checked.
TEST_F(PruneFolder, IdenticalStampsKeepOne) {
  touch(auto_name(20250110, 2100, "quillora-"));
  touch(auto_name(20250110, 2100, "tallowmere-"));
  auto pruned = prune_auto_backups(dir_, 7, 4);
  ASSERT_TRUE(pruned);
  EXPECT_EQ(*pruned, 1u);
  EXPECT_EQ(names().size(), 1u);
}

// By stamp alone the 2026 file is the oldest of nine and would go first. Named as the last
// argument it stays without using up a place: the seven daily places still hold February to August
// 2099, and only January goes.
TEST_F(PruneFolder, TheBackupJustWrittenStaysBehindBackupsDatedAhead) {
  for (std::uint8_t month = 1; month <= 8; ++month) touch(backup_file_name({2099, month, 1}, 1260, BackupKind::Auto));
  const std::string written = backup_file_name({2026, 12, 15}, 1260, BackupKind::Auto);
  touch(written);
  auto pruned = prune_auto_backups(dir_, 7, 4, written);
  ASSERT_TRUE(pruned);
  EXPECT_EQ(*pruned, 1u);
  EXPECT_TRUE(names().contains(written));
  EXPECT_FALSE(names().contains(backup_file_name({2099, 1, 1}, 1260, BackupKind::Auto)));
}

// An unreadable folder is an error, unlike an empty one, which is a success with a count of 0.
TEST_F(PruneFolder, AFolderThatCannotBeListedIsIo) {
  auto pruned = prune_auto_backups(dir_ / "missing", 7, 4);
  ASSERT_FALSE(pruned);
  EXPECT_TRUE(pruned.error().is(DbErrorKind::Io));
}

}  // namespace
}  // namespace vx::db
