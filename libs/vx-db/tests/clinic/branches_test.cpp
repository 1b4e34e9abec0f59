/*
 * Checks how list_branches orders, filters and converts branch rows. Both tests soft-delete the
 * live branches first, so that the expected lists hold just the rows they insert as synced
 * changes, with values that a clinic's own writes might not produce.
 */
#include "vx/db/clinic/branches.hpp"

#include <gtest/gtest.h>

#include "clinic_fixture.hpp"

namespace vx::db {
namespace {

class BranchesTest : public testing::ClinicFixture {
 protected:
  // A branch as sync could bring it, with its own creation time.
  void add_branch(const std::string& id, const std::string& is_default, std::int64_t created_at,
                  const std::string& name_en = "NULL") {
    // Both is_default and name_en are spliced in as raw SQL, so a text needs its own quotes:
    // "'Young'" is a name, "''" an empty text and the default "NULL" no name.
    apply_as_remote(
        "INSERT INTO branches (id, org_id, created_at, created_by_device, updated_at, updated_by_device, hlc, "
        "is_default, name_en) SELECT '" + id + "', org_id, " + std::to_string(created_at) + ", 'dev-t', 1, "
        "'dev-t', hlc_last, " + is_default + ", " + name_en + " FROM local_device");
  }
  std::vector<std::string> listed_ids() {
    auto listed = list_branches(*db_);
    EXPECT_TRUE(listed) << db_error_display(listed.error());
    std::vector<std::string> ids;
    if (listed)
      for (const auto& b : *listed) ids.push_back(b.id);
    return ids;
  }
};

TEST_F(BranchesTest, DefaultsFirstThenOldestFirst) {
  apply_as_remote("UPDATE branches SET deleted_at = 1");
  EXPECT_TRUE(listed_ids().empty());
  add_branch("old", "0", 100, "''");
  add_branch("default-new", "1", 300);
  add_branch("default-old", "1", 200);
  add_branch("two", "2", 400);
  add_branch("young", "0", 500, "'Young'");
  // The flag sorts as a number, descending, then created_at ascending: 2 leads, the two 1s follow
  // as 200 before 300, and the two 0s as 100 before 500.
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"two", "default-old", "default-new", "old", "young"}));
  auto listed = list_branches(*db_);
  ASSERT_TRUE(listed);
  EXPECT_TRUE((*listed)[0].flag);
  EXPECT_FALSE((*listed)[3].flag);
  EXPECT_EQ((*listed)[3].name_en, std::nullopt);  // the empty text is absent
  EXPECT_EQ((*listed)[4].name_en, "Young");
}

TEST_F(BranchesTest, AValueOfAnotherKindFailsTheWholeList) {
  for (const std::string& bad : {std::string("name_ar = X'00'"), std::string("name_en = CAST(X'C3' AS TEXT)"),
                                 std::string("is_default = 'yes'")}) {
    apply_as_remote("UPDATE branches SET deleted_at = 1");
    // The soft-deleted rows of earlier rounds keep their ids, so the id takes the length of the
    // bad assignment, 15, 29 or 18, to stay unique.
    add_branch("b-" + std::to_string(bad.size()), "0", 100, "'B'");
    apply_as_remote("UPDATE branches SET " + bad + " WHERE deleted_at IS NULL");
    auto listed = list_branches(*db_);
    EXPECT_FALSE(listed) << bad;
  }
}

}  // namespace
}  // namespace vx::db
