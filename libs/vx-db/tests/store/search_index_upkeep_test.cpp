// A store as an earlier program left it (a sync that sent phones before their
// patients, so no phone entries for them) gets the search entries its rows
// give at the next open, once: a later open does not rebuild, and a store
// that lacks nothing has only its record written.

#include "vx/db/store/search_index_upkeep.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "store/derived_tables.hpp"
#include "store/memory_db.hpp"
#include "store/remote_change.hpp"
#include "store/store_fixture.hpp"
#include "vx/db/store/migrations.hpp"
#include "vx/db/store/sql_functions.hpp"
#include "vx/db/store/triggers.hpp"

namespace vx::db {
namespace {

using namespace vx::db::testing;

std::string insert_patient(const std::string& id, const std::string& columns, const std::string& values) {
  return "INSERT INTO patients (id, org_id, created_at, created_by_device, updated_at, updated_by_device, hlc, " +
         columns + ") SELECT '" + id + "', org_id, 1, 'remote-device', 1, 'remote-device', hlc_last, " + values +
         " FROM local_device";
}

std::string insert_phone(const std::string& id, const std::string& patient, const std::string& e164,
                         const std::string& deleted_at = "NULL") {
  return "INSERT INTO patient_phones (id, org_id, created_at, created_by_device, updated_at, updated_by_device, hlc, "
         "deleted_at, patient_id, e164) SELECT '" + id + "', org_id, 1, 'remote-device', 1, 'remote-device', "
         "hlc_last, " + deleted_at + ", '" + patient + "', '" + e164 + "' FROM local_device";
}

class SearchIndexUpkeep : public StoreFixture {
 protected:
  // What an earlier program left: patients p1 and p3 got by sync after their
  // phones, so without phone entries; p2's phone came after it and was
  // indexed.
  void make_earlier_store() {
    auto db = open_with_org();
    ASSERT_TRUE(db);
    ASSERT_TRUE(apply_as_remote(
        *db, insert_phone("ph1", "p1", "+201001112233") + ";" + insert_phone("ph2", "p1", "+201005556666") + ";" +
                 insert_phone("ph-gone", "p1", "+201009990000", "7") + ";" +
                 insert_phone("ph5", "p3", "+14155550123") + ";" +
                 insert_patient("p1", "name_ar, name_en, national_id", "'سارة عادل', 'Sara Adel', '29001010123467'") +
                 ";" + insert_patient("p2", "name_en", "'Omar'") + ";" + insert_phone("ph3", "p2", "+201112223344") +
                 ";" + insert_patient("p3", "name_en", "'Far Row'")));
    auto c = db->lock_writer();
    ASSERT_TRUE(c->exec(
        "DELETE FROM patient_digit_index WHERE kind = 1 AND patient_rowid IN "
        "(SELECT rowid FROM patients WHERE id IN ('p1', 'p3'));"
        "DELETE FROM app_kv WHERE key = 'search_index.generation'"));
  }
};

TEST_F(SearchIndexUpkeep, AnEarlierStoreGetsWhatItsRowsGiveAtTheNextOpenAndOnlyOnce) {
  make_earlier_store();
  ASSERT_FALSE(HasFatalFailure());
  {
    // The shortfall as it stands, read without opening through the upkeep.
    auto db = open_database(db_path(), key_.span(), "1.0.0-test", [](Connection&) -> DbResult<void> { return {}; });
    ASSERT_TRUE(db);
    const DerivedTables stored = derived_tables(**db);
    const DerivedTables wanted = derived_tables_from_rows(**db);
    EXPECT_EQ(stored.phone_digits.size(), 8u);  // p2's only
    EXPECT_EQ(wanted.phone_digits.size(), 8u + 16u + 9u);
    EXPECT_FALSE(same_derived_tables(stored, wanted));
    EXPECT_TRUE(found_ids(**db, "112233").empty());
  }
  {
    auto db = open();
    ASSERT_TRUE(db);
    EXPECT_TRUE(same_derived_tables(derived_tables(*db), derived_tables_from_rows(*db)));
    EXPECT_EQ(found_ids(*db, "112233"), std::vector<std::string>{"p1"});
    EXPECT_EQ(found_ids(*db, "٥٥٥٦٦٦٦"), std::vector<std::string>{"p1"});
    EXPECT_EQ(found_ids(*db, "4155550123"), std::vector<std::string>{"p3"});
    EXPECT_TRUE(found_ids(*db, "9990000").empty());
    auto c = db->lock_writer();
    EXPECT_EQ(query_text(*c, "SELECT value FROM app_kv WHERE key = 'search_index.generation'"), "1");
    // Taken away again, the entries stay away: the next open does not rebuild.
    ASSERT_TRUE(c->exec("DELETE FROM patient_digit_index WHERE kind = 1 AND patient_rowid = "
                        "(SELECT rowid FROM patients WHERE id = 'p1')"));
  }
  {
    auto db = open();
    ASSERT_TRUE(db);
    const DerivedTables stored = derived_tables(*db);
    const DerivedTables wanted = derived_tables_from_rows(*db);
    EXPECT_EQ(stored.phone_digits.size() + 16, wanted.phone_digits.size());
    EXPECT_EQ(stored.name_terms, wanted.name_terms);
    // A store recorded at an older generation is reconciled once more.
    auto c = db->lock_writer();
    ASSERT_TRUE(c->exec("UPDATE app_kv SET value = '0' WHERE key = 'search_index.generation'"));
  }
  auto db = open();
  ASSERT_TRUE(db);
  EXPECT_TRUE(same_derived_tables(derived_tables(*db), derived_tables_from_rows(*db)));
}

// What the previous version does to a store this one has reconciled: its
// trigger rebuild leaves out the trigger that indexes a patient's phones
// that came before it, and sync then sends a new patient's phone first. The
// next open of this version makes the entries whole, also after an open that
// rebuilt the triggers and stopped before the fill.
class SearchIndexUpkeepAfterThePreviousVersion : public SearchIndexUpkeep,
                                                  public ::testing::WithParamInterface<bool> {};

TEST_P(SearchIndexUpkeepAfterThePreviousVersion, PhonesThatCameMeanwhileAreIndexedAtTheNextOpen) {
  const bool interrupted = GetParam();
  {
    auto db = open_with_org();
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->lock_writer()->exec("DROP TRIGGER \"patients__vx_phones_ai\""));
    ASSERT_TRUE(apply_as_remote(*db, insert_phone("ph1", "p1", "+201001112233")));
    ASSERT_TRUE(apply_as_remote(*db, insert_patient("p1", "name_en", "'Sara Adel'")));
    ASSERT_TRUE(found_ids(*db, "112233").empty());
  }
  if (interrupted) {
    auto db = open_database(db_path(), key_.span(), "1.0.0-test", [](Connection& conn) -> DbResult<void> {
      if (auto r = run_migrations_through(conn, SCHEMA_VERSION); !r) return r;
      return regenerate_triggers(conn);
    });
    ASSERT_TRUE(db);
    ASSERT_TRUE(found_ids(**db, "112233").empty());
  }
  auto db = open();
  ASSERT_TRUE(db);
  EXPECT_EQ(found_ids(*db, "112233"), std::vector<std::string>{"p1"});
  EXPECT_TRUE(same_derived_tables(derived_tables(*db), derived_tables_from_rows(*db)));
}

INSTANTIATE_TEST_SUITE_P(OpenedAgain, SearchIndexUpkeepAfterThePreviousVersion, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "AfterAnOpenThatStoppedBeforeTheFill" : "Directly";
                         });

// The upkeep itself: every patient with live phones and no phone entry gets
// all of them, however many; a store that lacks nothing has only its record
// written.
TEST(SearchIndexReconcile, LackingPatientsGetEveryPhoneAndAWholeStoreOnlyTheRecord) {
  Connection conn = open_db();
  ASSERT_TRUE(run_migrations(conn));
  std::string rows;
  const auto phone = [&](const std::string& id, const std::string& patient, const std::string& e164,
                         const char* deleted_at) {
    rows += "INSERT INTO patient_phones (id, org_id, created_at, created_by_device, updated_at, updated_by_device, "
            "hlc, deleted_at, patient_id, e164) VALUES ('" + id + "', 'o', 1, 'd', 1, 'd', 'h', " + deleted_at +
            ", '" + patient + "', '" + e164 + "');";
  };
  for (const char* id : {"p1", "p2", "p3"}) {
    rows += "INSERT INTO patients (id, org_id, created_at, created_by_device, updated_at, updated_by_device, hlc, "
            "name_en, national_id) VALUES ('" + std::string(id) + "', 'o', 1, 'd', 1, 'd', 'h', 'Name', "
            "'29001010123467');";
  }
  phone("a1", "p1", "+201001112233", "NULL");
  phone("a2", "p1", "+201005556666", "NULL");
  phone("a3", "p1", "+441632960961", "NULL");
  phone("a4", "p1", "+201009990000", "9");
  phone("b1", "p2", "+201112223344", "NULL");
  phone("c1", "p3", "+201223334455", "9");
  ASSERT_TRUE(conn.exec("BEGIN; INSERT INTO _write_ctx (singleton, org_id, user_id, device_id, hlc, now_ms, "
                        "origin_seq, applying_remote, source) VALUES (1, 'o', NULL, 'd', 'h', 0, 0, 1, 'sync');" +
                        rows + "DELETE FROM _write_ctx; COMMIT;"));
  const std::string whole = testing::query_text(
      conn, "SELECT group_concat(kind || digits || patient_rowid, ',') FROM "
            "(SELECT * FROM patient_digit_index ORDER BY kind, digits, patient_rowid)");
  ASSERT_TRUE(conn.exec("DELETE FROM app_kv WHERE key = 'search_index.generation'; "
                        "DELETE FROM patient_digit_index WHERE kind = 1"));
  ASSERT_TRUE(reconcile_search_indexes(conn));
  EXPECT_EQ(testing::query_text(conn, "SELECT group_concat(kind || digits || patient_rowid, ',') FROM "
                                      "(SELECT * FROM patient_digit_index ORDER BY kind, digits, patient_rowid)"),
            whole);
  EXPECT_EQ(testing::query_int(conn, "SELECT count(*) FROM patient_digit_index WHERE kind = 1 AND patient_rowid = "
                                     "(SELECT rowid FROM patients WHERE id = 'p1')"),
            8 + 8 + 10);

  ASSERT_TRUE(conn.exec("DELETE FROM app_kv WHERE key = 'search_index.generation'"));
  const int changes_before = sqlite3_total_changes(conn.raw());
  ASSERT_TRUE(reconcile_search_indexes(conn));
  EXPECT_EQ(sqlite3_total_changes(conn.raw()) - changes_before, 2);  // the generation and its schema cookie
}

// An open that finds the record current only reads: while another connection
// holds the write lock, it neither waits nor fails.
TEST(SearchIndexReconcile, ARecordedStoreIsCheckedWithoutTheWriteLock) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("vx-upkeep-" + std::to_string(::getpid()) + ".db");
  std::filesystem::remove(file);
  {
    auto conn = Connection::open(file.string());
    ASSERT_TRUE(conn);
    ASSERT_TRUE(register_sql_functions(*conn));
    ASSERT_TRUE(run_migrations(*conn));
    auto other = Connection::open(file.string());
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->exec("BEGIN IMMEDIATE"));
    EXPECT_TRUE(reconcile_search_indexes(*conn));
    // With work to do it takes the lock, and so answers that it is busy.
    ASSERT_TRUE(other->exec("DELETE FROM app_kv WHERE key = 'search_index.schema_cookie'"));
    ASSERT_TRUE(other->exec("COMMIT; BEGIN IMMEDIATE"));
    EXPECT_FALSE(reconcile_search_indexes(*conn));
    ASSERT_TRUE(other->exec("ROLLBACK"));
    EXPECT_TRUE(reconcile_search_indexes(*conn));
  }
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace vx::db
