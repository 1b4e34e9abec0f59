/*
 * Gives conflict tests their starting rows and short helpers for making and reading conflicts.
 * Rows are written by two routes: insert, update and remove act as local writes, while lost()
 * builds raw SQL and sends it through apply_as_remote. The reading helpers report a failure to the
 * test and return an empty result, so the test goes on to its own comparisons.
 */
#pragma once
// A clinic with two doctors and a chair, and the traces merges leave: schedule
// conflict rows written through write transactions, and lost values written
// as the sync engine's apply writes them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scheduling/scheduling_fixture.hpp"
#include "vx/db/admin/conflicts.hpp"

namespace vx::db::testing {

// One lost value; every member is an SQL expression.
struct LostValue {
  // lost() puts the quotes around the id, so it is given as plain text. The members below are
  // pasted in as they stand, so text needs its own single quotes and NULL or a number needs none.
  std::string id;
  std::string created_at = "1000";
  std::string deleted_at = "NULL";
  std::string table = "'patients'";
  std::string row_id = "'row-1'";
  std::string field = "'name_en'";
  // Quoted twice: the outer quotes are SQL, the inner ones belong to the stored JSON string.
  std::string old_value = "'\"Old\"'";
  std::string device = "'dev-b'";
};

class ConflictsFixture : public SchedulingFixture {
 protected:
  void SetUp() override {
    SchedulingFixture::SetUp();
    doctor_ = insert("doctors", {{"name_ar", std::string("د. سارة")}, {"name_en", std::string("Dr Sara")}});
    other_doctor_ = insert("doctors", {{"name_en", std::string("Dr Omar")}});
    chair_ = insert("chairs", {{"name_en", std::string("Chair 1")}, {"branch_id", std::string("branch-1")}});
  }

  std::vector<ScheduleConflict> listing() {
    auto r = list_schedule_conflicts(*db_);
    EXPECT_TRUE(r) << db_error_display(r.error());
    return r ? *r : std::vector<ScheduleConflict>{};
  }

  ConflictCounts counts() {
    auto r = conflict_counts(*db_);
    EXPECT_TRUE(r) << db_error_display(r.error());
    return r ? *r : ConflictCounts{};
  }

  std::string label(const std::string& table, const std::string& id) {
    auto c = db_->lock_reader();
    return conflict_record_label(*c, table, id);
  }

  // Status and conflict_on are SqlValue so that a test can pass an empty one to store NULL.
  std::string conflict(const std::string& a, const std::string& b, SqlValue status = std::string("open"),
                       SqlValue on = std::string("doctor")) {
    return insert("schedule_conflicts",
                  {{"appointment_a_id", a}, {"appointment_b_id", b}, {"conflict_on", on}, {"status", status}});
  }

  // Selecting from local_device supplies the org_id. The device expression fills both the created
  // and the updated column.
  void lost(const LostValue& v) {
    apply_as_remote(
        "INSERT INTO audit_log (id, org_id, created_at, created_by_user, created_by_device, updated_at, "
        "updated_by_user, updated_by_device, hlc, deleted_at, tbl, row_id, op, field, old_value, new_value, source) "
        "SELECT '" + v.id + "', org_id, " + v.created_at + ", NULL, " + v.device + ", 0, NULL, " + v.device +
        ", 'h', " + v.deleted_at + ", " + v.table + ", " + v.row_id + ", 'conflict_lost', " + v.field + ", " +
        v.old_value + ", NULL, 'sync' FROM local_device");
  }

  void update(const std::string& table, const std::string& id, const ColumnValues& columns) {
    write([&](WriteTx& tx) -> DbResult<void> {
      auto r = update_row(tx, table, id, columns);
      if (!r) return std::unexpected(r.error());
      return {};
    });
  }
  // A soft delete: the row stays in the table, and tests read its status afterwards.
  void remove(const std::string& table, const std::string& id) {
    write([&](WriteTx& tx) { return soft_delete_row(tx, table, id); });
  }

  // Row ids set in SetUp, new for each test.
  std::string doctor_, other_doctor_, chair_;
};

}  // namespace vx::db::testing
