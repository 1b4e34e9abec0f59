/*
 * Saves chairs through save_chair() as the owner and reads the stored rows back with plain SQL.
 * The tests cover how names are cleaned, which branch a chair gets when none is named, and how its
 * sort number is set once and then kept. Branches are inserted directly, so that their age,
 * default mark and deletion can be chosen freely.
 */
#include "vx/db/scheduling/chairs.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "clinic/clinic_fixture.hpp"

namespace vx::db {
namespace {

using testing::outcome;

class ChairsTest : public testing::ClinicFixture {
 protected:
  DbResult<std::string> save(const std::optional<std::string>& id, const ChairInput& in) {
    return as_owner([&](WriteTx& tx) { return save_chair(tx, id, in); });
  }
  // Gives the row as name_ar|name_en|branch_id|active|sort. Joining NULL with || makes the whole
  // text NULL in SQL, hence the coalesce on the columns that may be empty.
  std::string chair(const std::string& id) {
    return q("SELECT coalesce(name_ar, 'NULL') || '|' || coalesce(name_en, 'NULL') || '|' || "
             "coalesce(branch_id, 'NULL') || '|' || active || '|' || sort FROM chairs WHERE id = '" + id + "'");
  }
  // A branch as sync could bring it, with its own creation time.
  void add_branch(const std::string& id, int is_default, std::int64_t created_at, bool deleted = false) {
    // Selecting from local_device gives the branch the organisation and clock value of this
    // database. created_at is what decides which branch is the oldest.
    apply_as_remote(
        "INSERT INTO branches (id, org_id, created_at, created_by_device, updated_at, updated_by_device, hlc, "
        "is_default, deleted_at) SELECT '" + id + "', org_id, " + std::to_string(created_at) + ", 'dev-t', 1, "
        "'dev-t', hlc_last, " + std::to_string(is_default) + ", " + (deleted ? "1" : "NULL") + " FROM local_device");
  }
  // A null pointer leaves the field unset, whereas "" or blanks set it, which lets tests tell a
  // missing value from a blank one.
  ChairInput named(const char* ar, const char* en = nullptr, const char* branch = nullptr, bool active = true) {
    ChairInput in;
    if (ar) in.name_ar = ar;
    if (en) in.name_en = en;
    if (branch) in.branch_id = branch;
    in.active = active;
    return in;
  }
};

TEST_F(ChairsTest, NamesAreTrimmedAndOneIsRequired) {
  EXPECT_EQ(outcome(save(std::nullopt, named("   "))), "name_required");
  // A no-break space counts as blank too.
  EXPECT_EQ(outcome(save(std::nullopt, named(nullptr, "\u00A0"))), "name_required");
  EXPECT_EQ(qi("SELECT count(*) FROM chairs"), 0);
  auto id = save(std::nullopt, named(nullptr, "  Chair 1 ", nullptr, false));
  ASSERT_TRUE(id);
  // Names no id, so it relies on the fixture's branch being the sole one; the next test reads it
  // before adding others for the same reason.
  const std::string main_branch = q("SELECT id FROM branches");
  EXPECT_EQ(chair(*id), "NULL|Chair 1|" + main_branch + "|0|1");
  EXPECT_EQ(notes().back(), std::vector<std::string>{"chairs"});
}

TEST_F(ChairsTest, AChairWithoutABranchGoesToTheDefaultOne) {
  const std::string main_branch = q("SELECT id FROM branches");
  auto id = save(std::nullopt, named("كرسي", nullptr, " branch-x "));
  ASSERT_TRUE(id);
  EXPECT_EQ(chair(*id), "كرسي|NULL|branch-x|1|1");  // taken as given, unchecked

  // The cases build on each other and must keep their order. The deleted default, created at 2, is
  // passed over for the one created at 5. Once no branch is default, the plain one created at 3
  // wins over that one.
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string expected_branch;
  } cases[] = {
      {"the only default branch", [] {}, main_branch},
      {"the oldest of the default branches",
       [this] {
         add_branch("older-default", 1, 5);
         add_branch("deleted-default", 1, 2, true);
       },
       "older-default"},
      {"the oldest branch when none is default",
       [this] {
         apply_as_remote("UPDATE branches SET is_default = 0");
         add_branch("oldest-plain", 0, 3);
       },
       "oldest-plain"},
      {"none without live branches", [this] { apply_as_remote("UPDATE branches SET deleted_at = 1"); },
       "NULL"},
  };
  for (const auto& c : cases) {
    c.arrange();
    // The blank branch is trimmed to nothing, so the default is looked up afresh on this update
    // instead of the chair keeping its old branch.
    auto r = save(*id, named("كرسي", nullptr, "  "));  // an update moves it too
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(*r, *id);
    EXPECT_EQ(chair(*id), "كرسي|NULL|" + c.expected_branch + "|1|1") << c.what;
  }
}

// A deleted chair still holds its number: after 1 and a deleted 2 the next chair gets 3. Saving an
// existing chair leaves its sort alone.
TEST_F(ChairsTest, SortIsFixedAtCreationAboveEveryRowEverMade) {
  auto first = save(std::nullopt, named("a"));
  auto second = save(std::nullopt, named("b"));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(qi("SELECT sort FROM chairs WHERE id = '" + *second + "'"), 2);
  ASSERT_TRUE(as_owner([&](WriteTx& tx) { return soft_delete_row(tx, "chairs", *second); }));
  auto third = save(std::nullopt, named("c"));
  ASSERT_TRUE(third);
  EXPECT_EQ(qi("SELECT sort FROM chairs WHERE id = '" + *third + "'"), 3);
  ASSERT_TRUE(save(*first, named("a2")));
  EXPECT_EQ(qi("SELECT sort FROM chairs WHERE id = '" + *first + "'"), 1);
  EXPECT_EQ(outcome(save(*second, named("b2"))), "not found");
  // An unknown id is refused just like a deleted one; saving under an id does not create a chair.
  EXPECT_EQ(outcome(save(std::string("missing"), named("x"))), "not found");
}

}  // namespace
}  // namespace vx::db
