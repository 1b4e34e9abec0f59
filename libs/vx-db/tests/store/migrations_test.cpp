// The migration runner: versions, one transaction per migration, the upgrade
// of an older database with its data, and the file steps around an upgrade.

#include "vx/db/store/migrations.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "vx/db/store/sql_functions.hpp"
#include "store/memory_db.hpp"
#include "vx/platform/file_read.hpp"

namespace vx::db {
namespace {

namespace fs = std::filesystem;

using vx::db::testing::open_db;

// ASSERT_TRUE needs a function that returns void and leaves just this helper on failure: the
// calling test goes on with the failure recorded. When a test shows several failures, the
// statement printed here is the first one to look at.
void exec_ok(Connection& conn, const std::string& sql) {
  auto r = conn.exec(sql);
  ASSERT_TRUE(r.has_value()) << r.error().describe() << "\n" << sql;
}

// For queries that must give a row. ASSERT macros cannot be used in a function that returns a
// value, so a query that does not prepare is recorded as a failure and gives -1, and a missing row
// is recorded too, so that the test fails whatever number comes back.
std::int64_t migrated_int(Connection& conn, const std::string& sql) {
  auto st = conn.prepare(sql);
  EXPECT_TRUE(st.has_value()) << sql;
  if (!st) return -1;
  auto row = st->step();
  EXPECT_TRUE(row.has_value() && *row) << sql;
  return st->column_int64(0);
}

// SQL NULL comes back as the text "<null>", so a comparison can tell it from an empty string. This
// also catches a chain of `||` in which one part was NULL, since SQLite then makes the whole
// result NULL.
std::string migrated_text(Connection& conn, const std::string& sql) {
  auto st = conn.prepare(sql);
  EXPECT_TRUE(st.has_value()) << sql;
  if (!st) return {};
  auto row = st->step();
  EXPECT_TRUE(row.has_value() && *row) << sql;
  return st->column_is_null(0) ? std::string("<null>") : st->column_text(0);
}

// Collects column 0 of the rows in the order the query gives them, so a caller that compares with
// a fixed list has to write an ORDER BY. An error while stepping is recorded and ends the loop;
// the rows read until then are still returned.
std::vector<std::string> query_texts(Connection& conn, const std::string& sql) {
  std::vector<std::string> out;
  auto st = conn.prepare(sql);
  EXPECT_TRUE(st.has_value()) << sql;
  if (!st) return out;
  while (true) {
    auto row = st->step();
    EXPECT_TRUE(row.has_value()) << sql;
    if (!row || !*row) break;
    out.push_back(st->column_text(0));
  }
  return out;
}

// Both texts are put between single quotes as they are, so neither may hold a single quote. A
// double quote inside a name is fine and must be written once, as sqlite_master stores it.
bool has_object(Connection& conn, const std::string& type, const std::string& name) {
  return migrated_int(conn, "SELECT count(*) FROM sqlite_master WHERE type = '" + type + "' AND name = '" + name +
                             "'") == 1;
}

// An unreadable version becomes -1, which matches no version expected by the tests here.
std::int64_t version_of(Connection& conn) {
  auto v = schema_version(conn);
  EXPECT_TRUE(v.has_value());
  return v.value_or(-1);
}

// The standard columns of a row written before triggers exist, as a fixture
// database from the field would hold them.
std::string std_values(const std::string& id, std::int64_t at, const std::string& hlc, const char* deleted_at) {
  // The values stand in the order of kStdCols; change both together. An `at` of 1000 gives
  // created_at 1000 and updated_at 1005, and the creating and updating user and device differ too,
  // so a migration that mixed up two of these columns would show. `deleted_at` goes in unquoted:
  // pass "NULL" for a live row or a number such as "2500".
  return "'" + id + "', 'org-1', " + std::to_string(at) + ", 'user-1', 'dev-A', " + std::to_string(at + 5) +
         ", 'user-2', 'dev-B', '" + hlc + "', " + deleted_at;
}

// Tests append a table's own columns after this list and their values after std_values, in the
// same order.
constexpr const char* kStdCols =
    "id, org_id, created_at, created_by_user, created_by_device, updated_at, updated_by_user, "
    "updated_by_device, hlc, deleted_at";

// Checks the text first and then lets SQLite parse it, so both the wording and the columns that
// result from it are held.
TEST(SyncCols, ExpandsToTheTenStandardColumnDefinitions) {
  std::string_view cols = sync_cols_sql();
  // The two checks below see just the ends of the text; the exact length also catches an added or
  // lost character in the middle, spaces included.
  EXPECT_EQ(cols.size(), 355u);
  // The text starts without an indent and ends without a comma, because the token stands in an
  // already indented line and the template writes the comma after it, as the CREATE TABLE below
  // does.
  EXPECT_TRUE(cols.starts_with("id                TEXT    PRIMARY KEY NOT NULL,\n  org_id "));
  EXPECT_TRUE(cols.ends_with(",\n  deleted_at        INTEGER"));

  // Every occurrence is replaced, comments included.
  EXPECT_EQ(expand_sync_cols("a {SYNC_COLS} b -- {SYNC_COLS}"),
            "a " + std::string(cols) + " b -- " + std::string(cols));
  EXPECT_EQ(expand_sync_cols("no token"), "no token");

  Connection conn = open_db();
  exec_ok(conn, expand_sync_cols("CREATE TABLE t (\n  {SYNC_COLS},\n  extra TEXT\n);"));
  struct Col {
    const char* name;
    const char* type;
    int notnull;
    int pk;
  };
  // In the order of declaration, with `extra` last to show that a table's own columns follow the
  // standard ones. The two user columns and deleted_at may be NULL; the other standard columns may
  // not.
  const Col expected[] = {
      {"id", "TEXT", 1, 1},           {"org_id", "TEXT", 1, 0},          {"created_at", "INTEGER", 1, 0},
      {"created_by_user", "TEXT", 0, 0}, {"created_by_device", "TEXT", 1, 0}, {"updated_at", "INTEGER", 1, 0},
      {"updated_by_user", "TEXT", 0, 0}, {"updated_by_device", "TEXT", 1, 0}, {"hlc", "TEXT", 1, 0},
      {"deleted_at", "INTEGER", 0, 0},   {"extra", "TEXT", 0, 0},
  };
  // `notnull` is a keyword in SQLite and has to be quoted to be read as a column name. Ordering by
  // cid gives the order of declaration, which the loop relies on.
  auto st = conn.prepare("SELECT name, type, \"notnull\", pk FROM pragma_table_info('t') ORDER BY cid");
  ASSERT_TRUE(st.has_value());
  for (const Col& c : expected) {
    auto row = st->step();
    ASSERT_TRUE(row.has_value() && *row);
    EXPECT_EQ(st->column_text(0), c.name);
    EXPECT_EQ(st->column_text(1), c.type) << c.name;
    EXPECT_EQ(st->column_int64(2), c.notnull) << c.name;
    EXPECT_EQ(st->column_int64(3), c.pk) << c.name;
  }
  // One more step must find no row; otherwise the table has a column that the list above does not
  // know.
  auto end = st->step();
  ASSERT_TRUE(end.has_value());
  EXPECT_FALSE(*end);
}

// The version is the index plus one, so the entry at index 4 must be version 5. A gap, a duplicate
// or two swapped entries break the equality at the first wrong place.
TEST(Migrations, ListHoldsEveryVersionFromOneInOrder) {
  ASSERT_EQ(MIGRATIONS.size(), SCHEMA_VERSION);
  for (std::size_t i = 0; i < MIGRATIONS.size(); ++i) {
    EXPECT_EQ(MIGRATIONS[i].version, i + 1);
    EXPECT_FALSE(MIGRATIONS[i].sql.empty());
  }
  EXPECT_EQ(MIGRATIONS.back().version, SCHEMA_VERSION);
}

// A database that was never migrated reads as version 0, SQLite's default for user_version, so the
// run starts at migration 1.
TEST(Migrations, NewDatabaseReachesTheCurrentVersion) {
  Connection conn = open_db();
  ASSERT_EQ(version_of(conn), 0);
  auto r = run_migrations(conn);
  ASSERT_TRUE(r.has_value()) << db_error_display(r.error());
  EXPECT_EQ(version_of(conn), static_cast<std::int64_t>(SCHEMA_VERSION));
  // Autocommit is 1 when no transaction is open: the run has to close the last one it began.
  EXPECT_EQ(sqlite3_get_autocommit(conn.raw()), 1);
  EXPECT_FALSE(has_object(conn, "table", "patient_search"));
  EXPECT_TRUE(has_object(conn, "view", "v_trash"));
  EXPECT_TRUE(has_object(conn, "trigger", "patients__vx_bi"));
  EXPECT_TRUE(check_after_migration(conn).has_value());
}

// The calls share one database, so each continues where the one before stopped: 0 to 2, 2 to 3, 3
// to 12, 12 to 19. Stopping at 19 leaves one migration for the full run at the end.
TEST(Migrations, StepwiseRunsStopAtTheRequestedVersion) {
  Connection conn = open_db();
  for (std::uint64_t k : {2u, 3u, 12u, 19u}) {
    ASSERT_TRUE(run_migrations_through(conn, k).has_value()) << k;
    EXPECT_EQ(version_of(conn), static_cast<std::int64_t>(k));
  }
  // Version 2 built the full-text table and version 3 removed it again.
  EXPECT_FALSE(has_object(conn, "table", "patient_search"));
  // The partial runner never installs triggers.
  EXPECT_EQ(migrated_int(conn, "SELECT count(*) FROM sqlite_master WHERE type = 'trigger'"), 0);
  ASSERT_TRUE(run_migrations(conn).has_value());
  EXPECT_EQ(version_of(conn), static_cast<std::int64_t>(SCHEMA_VERSION));
}

// The version is already current when the trigger and the view are dropped, so no migration can
// bring them back. Their return shows that the full run generates them whether or not it had a
// migration to apply.
TEST(Migrations, CurrentDatabaseRunsNoMigrationButRegeneratesTriggers) {
  Connection conn = open_db();
  ASSERT_TRUE(run_migrations(conn).has_value());
  exec_ok(conn, "DROP TRIGGER \"patients__vx_bi\"");
  exec_ok(conn, "DROP VIEW v_trash");
  ASSERT_TRUE(run_migrations(conn).has_value());
  EXPECT_EQ(version_of(conn), static_cast<std::int64_t>(SCHEMA_VERSION));
  EXPECT_TRUE(has_object(conn, "trigger", "patients__vx_bi"));
  EXPECT_TRUE(has_object(conn, "view", "v_trash"));
}

// 25 lies above the current version 20. The run must neither fail nor set the number back, which
// would make a later program repeat migrations; the view still has to be made again.
TEST(Migrations, NewerDatabaseKeepsItsVersion) {
  Connection conn = open_db();
  ASSERT_TRUE(run_migrations(conn).has_value());
  exec_ok(conn, "PRAGMA user_version = 25");
  exec_ok(conn, "DROP VIEW v_trash");
  auto r = run_migrations(conn);
  ASSERT_TRUE(r.has_value()) << db_error_display(r.error());
  EXPECT_EQ(version_of(conn), 25);
  EXPECT_TRUE(has_object(conn, "view", "v_trash"));
}

TEST(Migrations, FailedMigrationLeavesThePreviousVersionWhole) {
  Connection conn = open_db();
  ASSERT_TRUE(run_migrations_through(conn, 3).has_value());
  // A table in the way makes migration 4 fail part-way through its text.
  exec_ok(conn, "CREATE TABLE chairs (x)");
  auto r = run_migrations(conn);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is(DbErrorKind::Sqlite));
  // The version number moves in the same transaction as the tables. If it were written separately,
  // the database could say 4 without holding the tables of version 4.
  EXPECT_EQ(version_of(conn), 3);
  EXPECT_EQ(sqlite3_get_autocommit(conn.raw()), 1);
  // doctors comes before chairs in migration 4 and was rolled back with it.
  EXPECT_FALSE(has_object(conn, "table", "doctors"));
  // What the earlier, committed migrations made has to survive the rollback of the failed one.
  EXPECT_TRUE(has_object(conn, "table", "patient_digit_index"));

  // With the obstacle gone, the next run starts again at migration 4. This works because nothing
  // of the first attempt stayed behind: a leftover doctors table could make its CREATE TABLE fail.
  exec_ok(conn, "DROP TABLE chairs");
  ASSERT_TRUE(run_migrations(conn).has_value());
  EXPECT_EQ(version_of(conn), static_cast<std::int64_t>(SCHEMA_VERSION));
}

// The name decides: triggers with `__vx_` in their name go, others stay. The table is one the
// schema does not know, so the match cannot depend on a list of known tables.
TEST(Migrations, GeneratedTriggersAreDroppedBeforeEachMigration) {
  Connection conn = open_db();
  ASSERT_TRUE(run_migrations_through(conn, 5).has_value());
  exec_ok(conn, "CREATE TABLE side (x)");
  exec_ok(conn, "CREATE TRIGGER \"side__vx_stale\" AFTER INSERT ON side BEGIN SELECT 1; END");
  // The doubled quote is SQL's escape, so the stored name is `odd"name__vx_`. To drop it, the
  // runner has to escape the quote again. The marker also counts when nothing follows it.
  exec_ok(conn, "CREATE TRIGGER \"odd\"\"name__vx_\" AFTER INSERT ON side BEGIN SELECT 1; END");
  exec_ok(conn, "CREATE TRIGGER side_keep AFTER INSERT ON side BEGIN SELECT 1; END");
  // Going from 5 to 6 applies a single migration, and that is enough to remove the marked
  // triggers. The partial run does not put generated ones back, so their absence can be seen
  // afterwards.
  ASSERT_TRUE(run_migrations_through(conn, 6).has_value());
  EXPECT_FALSE(has_object(conn, "trigger", "side__vx_stale"));
  EXPECT_FALSE(has_object(conn, "trigger", "odd\"name__vx_"));
  EXPECT_TRUE(has_object(conn, "trigger", "side_keep"));
}

// This connection is opened directly and not through open_db, so it lacks the SQL functions that
// migration 3 calls. Migrations 1 and 2 have their own transactions and stay committed, which is
// why the version ends at 2 and not at 0.
TEST(Migrations, MissingSqlFunctionsFailTheIndexMigration) {
  auto raw = Connection::open_memory();
  ASSERT_TRUE(raw.has_value());
  auto r = run_migrations(*raw);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(version_of(*raw), 2);
}

// A database at version 2, as the field has them: patients and phones but no
// search indexes yet. Migration 3 fills the indexes by the triggers' rules.
TEST(Migrations, UpgradeFromVersionTwoFillsTheSearchIndexes) {
  Connection conn = open_db();
  ASSERT_TRUE(run_migrations_through(conn, 2).has_value());
  const std::string cols = std::string(kStdCols);
  // The patient has a name of two words and a national id, and so feeds both the name index and
  // the digit index.
  exec_ok(conn, "INSERT INTO patients (" + cols + ", name_en, national_id) VALUES (" +
                    std_values("p1", 100, "h1", "NULL") + ", 'Ahmed Ali', '29001011234567')");
  // A NULL name and an empty national id are the empty inputs of the fill: they must add no rows
  // and must not make the migration fail.
  exec_ok(conn, "INSERT INTO patients (" + cols + ", name_ar, national_id) VALUES (" +
                    std_values("p2", 100, "h2", "NULL") + ", NULL, '')");
  exec_ok(conn, "INSERT INTO patient_phones (" + cols + ", patient_id, e164) VALUES (" +
                    std_values("ph1", 100, "h3", "NULL") + ", 'p1', '+201001234567')");
  exec_ok(conn, "INSERT INTO patient_phones (" + cols + ", patient_id, e164) VALUES (" +
                    std_values("ph2", 100, "h4", "NULL") + ", 'p2', '+14155550123')");
  // A soft-deleted phone and a phone of a patient not on this device add nothing.
  exec_ok(conn, "INSERT INTO patient_phones (" + cols + ", patient_id, e164) VALUES (" +
                    std_values("ph3", 100, "h5", "300") + ", 'p1', '+201119998877')");
  exec_ok(conn, "INSERT INTO patient_phones (" + cols + ", patient_id, e164) VALUES (" +
                    std_values("ph4", 100, "h6", "NULL") + ", 'p9', '+201005556666')");

  ASSERT_TRUE(run_migrations(conn).has_value());

  // The indexes refer to a patient by rowid and not by the text id, so the queries look the rowid
  // up first.
  const std::string p1 = "(SELECT rowid FROM patients WHERE id = 'p1')";
  const std::string p2 = "(SELECT rowid FROM patients WHERE id = 'p2')";
  // '+201001234567' loses its +20 and is stored as 1001234567 together with its endings down to
  // three digits, eight rows from length 10 to length 3. That lets a search find a patient by the
  // last digits of a number. The lengths all differ, so ordering by length gives one fixed order.
  EXPECT_EQ(query_texts(conn, "SELECT digits FROM patient_digit_index WHERE kind = 1 AND patient_rowid = " + p1 +
                                  " ORDER BY length(digits) DESC"),
            (std::vector<std::string>{"1001234567", "001234567", "01234567", "1234567", "234567", "34567", "4567",
                                      "567"}));
  // A number without the +20 prefix keeps its country code: the longest entry is the whole number
  // without the plus sign.
  EXPECT_EQ(query_texts(conn, "SELECT digits FROM patient_digit_index WHERE kind = 1 AND patient_rowid = " + p2 +
                                  " ORDER BY length(digits) DESC LIMIT 1"),
            (std::vector<std::string>{"14155550123"}));
  // A national id is stored whole, without endings. The query is not limited to one patient, so it
  // also shows that the empty id of p2 added no row.
  EXPECT_EQ(query_texts(conn, "SELECT digits FROM patient_digit_index WHERE kind = 2 ORDER BY digits"),
            (std::vector<std::string>{"29001011234567"}));
  // This is the form the soft-deleted phone '+201119998877' would have been stored in.
  EXPECT_EQ(migrated_int(conn, "SELECT count(*) FROM patient_digit_index WHERE digits = '1119998877'"), 0);
  // 'Ahmed Ali' gives each word in lower case and its endings down to two letters: ahmed, hmed,
  // med, ed, then ali, li. The query has no ORDER BY, so the terms are compared as a set.
  std::set<std::string> terms;
  for (auto& t : query_texts(conn, "SELECT term FROM patient_name_index WHERE patient_rowid = " + p1)) terms.insert(t);
  EXPECT_EQ(terms, (std::set<std::string>{"ahmed", "hmed", "med", "ed", "ali", "li"}));
  EXPECT_EQ(migrated_int(conn, "SELECT count(*) FROM pragma_table_info('attachments') WHERE name = 'preview_sha256'"),
            1);
}

// A store that reached version 20 before the name triggers were bounded and
// before the audit log's operation index and the invoices' reissue index
// existed gets them at its next open, without a new version; the terms
// already stored stay as they are.
TEST(Migrations, AVersionTwentyStoreGetsTheBoundedNameTriggersAndTheUpkeepIndexes) {
  Connection conn = open_db();
  // The partial run applies the numbered migrations alone, without the work that the full run does
  // after them. That gives a store at version 20 which still lacks that work.
  ASSERT_TRUE(run_migrations_through(conn, 20).has_value());
  // The numbered migrations create this index themselves, so it has to be dropped to get a store
  // without it.
  exec_ok(conn, "DROP INDEX audit_op_time");
  // The numbered migrations do not create these, so at this point they are just checked to be
  // absent. Without that check, finding them after the full run would prove nothing.
  const char* const added_later[] = {"invoices_reissue",         "installment_plans_visit", "installment_plans_plan",
                                     "installment_plans_invoice", "tooth_findings_performed", "plan_items_phase"};
  for (const char* index : added_later) EXPECT_FALSE(has_object(conn, "index", index)) << index;
  const std::string cols = std::string(kStdCols);
  // No name triggers exist yet, so this patient gets no terms. If the next open filled the name
  // index again, 'Ahmed' would add rows and the count below would change.
  exec_ok(conn, "INSERT INTO patients (" + cols + ", name_en) VALUES (" + std_values("p1", 100, "h1", "NULL") +
                    ", 'Ahmed')");
  // A term of 100 characters, longer than the bound of 64, as an unbounded trigger could have
  // stored it. Rowid 1 is the patient just inserted into the empty table.
  exec_ok(conn, "INSERT INTO patient_name_index (term, patient_rowid) VALUES ('" + std::string(100, 'x') + "', 1)");
  const std::int64_t rows_before = migrated_int(conn, "SELECT count(*) FROM patient_name_index");

  ASSERT_TRUE(run_migrations(conn).has_value());
  EXPECT_EQ(version_of(conn), 20);
  EXPECT_EQ(migrated_int(conn, "SELECT count(*) FROM patient_name_index"), rows_before);
  EXPECT_TRUE(has_object(conn, "index", "audit_op_time"));
  for (const char* index : added_later) EXPECT_TRUE(has_object(conn, "index", index)) << index;
  // The insert and the update trigger are separate objects, and both need the bound. The test
  // looks for the text of the call in the stored SQL, so a change in its spacing or argument order
  // fails here even if the trigger does the same.
  for (const char* trigger : {"patients__vx_names_ai", "patients__vx_names_au"}) {
    EXPECT_NE(migrated_text(conn, std::string("SELECT sql FROM sqlite_master WHERE name = '") + trigger + "'")
                  .find("coalesce(NEW.name_en, ''), 64)"),
              std::string::npos)
        << trigger;
  }
}

// The schema is version 20, which other installations of the clinic read: a new
// store says 20 and already carries the bound and the index.
TEST(Migrations, ANewStoreIsVersionTwentyWithTheBoundAndTheIndex) {
  // Written as a number on purpose: the other tests follow SCHEMA_VERSION and would pass after any
  // change to it, while this one makes a new version a deliberate step.
  EXPECT_EQ(SCHEMA_VERSION, 20u);
  Connection conn = open_db();
  ASSERT_TRUE(run_migrations(conn).has_value());
  EXPECT_EQ(version_of(conn), 20);
  EXPECT_TRUE(has_object(conn, "index", "audit_op_time"));
  EXPECT_NE(migrated_text(conn, "SELECT sql FROM sqlite_master WHERE name = 'patients__vx_names_ai'")
                .find("coalesce(NEW.name_en, ''), 64)"),
            std::string::npos);
  // The rebuild of the audit log keeps the index too.
  Connection stepwise = open_db();
  // A partial run does none of the work that follows the migrations, so an index found here can
  // come from the migrations alone.
  ASSERT_TRUE(run_migrations_through(stepwise, 16).has_value());
  EXPECT_TRUE(has_object(stepwise, "index", "audit_op_time"));
}

// A database at version 12 with rows in the tables that later migrations
// rebuild or extend keeps every id, stamp, clock and deletion time.
TEST(Migrations, UpgradeFromVersionTwelveKeepsRowsAndClocks) {
  Connection conn = open_db();
  // Version 12 is the last one before the migration that admits 'declined', so the inserts below
  // meet the old form of the table.
  ASSERT_TRUE(run_migrations_through(conn, 12).has_value());
  const std::string cols = std::string(kStdCols);

  // This row fills the plan columns with values that differ from one another, so that columns
  // copied in the wrong order would be seen.
  exec_ok(conn, "INSERT INTO treatment_plan_items (" + cols +
                    ", plan_id, tooth_fdi, qty, unit_price_pt, status, sort) VALUES (" +
                    std_values("item-1", 1000, "hlc-item-1", "NULL") + ", 'plan-1', 16, 2, 5000, 'planned', 1)");
  // The second row is soft-deleted at 2500 and leaves most plan columns out, so the copy is tested
  // with a deletion time and with missing values as well.
  exec_ok(conn, "INSERT INTO treatment_plan_items (" + cols + ", plan_id, status) VALUES (" +
                    std_values("item-2", 2000, "hlc-item-2", "2500") + ", 'plan-1', 'done')");
  // 'declined' is not admitted before migration 13.
  EXPECT_FALSE(conn.exec("INSERT INTO treatment_plan_items (" + cols + ", status) VALUES (" +
                         std_values("item-3", 1, "h", "NULL") + ", 'declined')")
                   .has_value());
  // The old and new values carry their own double quotes as part of the text, and these must come
  // through the rebuild unchanged.
  exec_ok(conn, "INSERT INTO audit_log (" + cols + ", tbl, row_id, op, field, old_value, new_value, source) VALUES (" +
                    std_values("audit-1", 3000, "hlc-audit-1", "NULL") +
                    ", 'patients', 'p1', 'update', 'name_en', '\"a\"', '\"b\"', 'ui')");
  exec_ok(conn, "INSERT INTO treatment_plans (" + cols + ", patient_id, status) VALUES (" +
                    std_values("plan-1", 900, "hlc-plan-1", "NULL") + ", 'p1', 'draft')");
  exec_ok(conn,
          "INSERT INTO local_device (singleton, device_id, hlc_last, installed_at, app_version) "
          "VALUES (1, 'dev-A', 'hlc-last', 42, '1.0.0')");
  // Three clock rows but two transactions: both cells of item-1 carry dev-A with sequence 7, and
  // the one of item-2 carries dev-B with sequence 3. The sync_tx check below therefore expects two
  // entries and not three.
  exec_ok(conn,
          "INSERT INTO sync_clock (tbl, row_id, col, hlc, origin_device, origin_seq) VALUES "
          "('treatment_plan_items', 'item-1', 'qty', 'hlc-item-1', 'dev-A', 7), "
          "('treatment_plan_items', 'item-1', 'status', 'hlc-item-1', 'dev-A', 7), "
          "('treatment_plan_items', 'item-2', 'status', 'hlc-item-2', 'dev-B', 3)");
  exec_ok(conn, "INSERT INTO blob_store (sha256, size_bytes, mime, rel_path, stored_at) "
                "VALUES ('abc', 3, 'image/png', 'ab/abc', 5)");

  auto r = run_migrations(conn);
  ASSERT_TRUE(r.has_value()) << db_error_display(r.error());
  ASSERT_EQ(version_of(conn), static_cast<std::int64_t>(SCHEMA_VERSION));

  // The inner query sorts the rows so that group_concat joins them in a known order. deleted_at
  // goes through coalesce because a single NULL in a chain of `||` would make the text of that row
  // NULL, and group_concat would then leave the row out.
  EXPECT_EQ(migrated_text(conn,
                       "SELECT group_concat(id || '|' || created_at || '|' || updated_at || '|' || hlc || '|' || "
                       "coalesce(deleted_at, 'live') || '|' || created_by_device || '|' || updated_by_user, ';') "
                       "FROM (SELECT * FROM treatment_plan_items ORDER BY id)"),
            "item-1|1000|1005|hlc-item-1|live|dev-A|user-2;item-2|2000|2005|hlc-item-2|2500|dev-A|user-2");
  // The first two values join without a separator: 'plan-1' and tooth 16 read as plan-116.
  EXPECT_EQ(migrated_text(conn, "SELECT plan_id || tooth_fdi || '/' || qty || '/' || unit_price_pt || status || sort "
                             "FROM treatment_plan_items WHERE id = 'item-1'"),
            "plan-116/2/5000planned1");
  EXPECT_EQ(migrated_int(conn, "SELECT count(*) FROM treatment_plan_items "
                            "WHERE declined_on IS NULL AND declined_reason IS NULL"),
            2);
  // Dropping a table drops its indexes as well, so a migration that rebuilds the table has to
  // create them again on the new one.
  EXPECT_EQ(migrated_int(conn, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = "
                            "'treatment_plan_items' AND name IN ('plan_items_plan', 'plan_items_tooth')"),
            2);
  // The name must not outlive the migration: a table left under it would mean that the rebuild was
  // not finished with a rename.
  EXPECT_FALSE(has_object(conn, "table", "treatment_plan_items_new"));

  // The parts are joined without separators, so id 'audit-1' and created_at 3000 read as
  // audit-13000. A column lost on the way would be NULL and turn the whole text into "<null>".
  EXPECT_EQ(migrated_text(conn, "SELECT id || created_at || hlc || op || field || old_value || new_value || source "
                             "FROM audit_log"),
            "audit-13000hlc-audit-1updatename_en\"a\"\"b\"ui");
  // Names that start with sqlite belong to indexes SQLite makes itself, such as the one for a text
  // primary key. Leaving them out counts just the indexes the migrations declare.
  EXPECT_EQ(migrated_int(conn, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'audit_log' "
                            "AND name NOT LIKE 'sqlite%'"),
            4);

  // Read as text so that NULL would show as "<null>"; read as an integer, NULL would also give 0
  // and pass.
  EXPECT_EQ(migrated_text(conn, "SELECT is_opening_balance FROM treatment_plans WHERE id = 'plan-1'"), "0");
  EXPECT_EQ(migrated_text(conn, "SELECT device_id || hlc_last || '|' || coalesce(device_secret, 'none') || '|' || "
                             "wall_last FROM local_device"),
            "dev-Ahlc-last|none|0");
  EXPECT_EQ(migrated_text(conn, "SELECT cloud_uploaded FROM blob_store"), "0");

  // History before version 19 knows only itself: one entry per transaction.
  EXPECT_EQ(query_texts(conn, "SELECT origin_device || ':' || origin_seq || ':' || coalesce(user_id, 'null') || "
                              "':' || vv FROM sync_tx ORDER BY origin_device"),
            (std::vector<std::string>{"dev-A:7:null:{\"dev-A\":7}", "dev-B:3:null:{\"dev-B\":3}"}));
  // The transaction history is derived from the clock rows, which must themselves stay: a
  // migration that used them up would leave fewer than three.
  EXPECT_EQ(migrated_int(conn, "SELECT count(*) FROM sync_clock"), 3);

  // The rebuilt table admits declined items, here as a change from another device.
  exec_ok(conn, "BEGIN; INSERT INTO _write_ctx (singleton, org_id, device_id, hlc, now_ms, origin_seq, "
                "applying_remote, source) VALUES (1, 'org-1', 'dev-B', 'h', 1, 1, 1, 'sync'); "
                "INSERT INTO treatment_plan_items (" + cols + ", status, declined_on) VALUES (" +
                    std_values("item-3", 1, "h", "NULL") + ", 'declined', '2024-05-01'); "
                "DELETE FROM _write_ctx; COMMIT;");
  EXPECT_EQ(migrated_text(conn, "SELECT declined_on FROM treatment_plan_items WHERE id = 'item-3'"), "2024-05-01");
  EXPECT_TRUE(check_after_migration(conn).has_value());
}

// Both tables are made by hand, which keeps the check apart from the real schema.
TEST(CheckAfterMigration, ReportsBrokenReferences) {
  Connection conn = open_db();
  exec_ok(conn, "CREATE TABLE parent (id INTEGER PRIMARY KEY)");
  exec_ok(conn, "CREATE TABLE child (pid INTEGER REFERENCES parent (id))");
  EXPECT_TRUE(check_after_migration(conn).has_value());
  // The parent table is empty, so these rows go in just because the connection does not enforce
  // foreign keys. The check therefore has to search the stored rows itself; it counts one broken
  // reference for each of the three.
  exec_ok(conn, "INSERT INTO child VALUES (1), (2), (3)");
  auto r = check_after_migration(conn);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "3 broken references after the migration");
}

TEST(CheckAfterMigration, ReportsOnlyTheFirstIntegrityProblem) {
  // The database has to be a file, because the changed schema takes effect when a second
  // connection reads it; one in memory would be gone with the first. The process id keeps test
  // runs at the same time apart.
  auto tmp = fs::temp_directory_path() / ("vx-migcheck-" + std::to_string(::getpid()));
  fs::create_directories(tmp);
  const std::string path = (tmp / "dental.db").string();
  {
    auto conn = Connection::open(path);
    ASSERT_TRUE(conn.has_value());
    exec_ok(*conn, "CREATE TABLE t (a TEXT)");
    exec_ok(*conn, "INSERT INTO t VALUES (NULL), (NULL)");
    // Declare the column NOT NULL behind SQLite's back: both rows now break it.
    exec_ok(*conn, "PRAGMA writable_schema = ON");
    exec_ok(*conn, "UPDATE sqlite_master SET sql = 'CREATE TABLE t (a TEXT NOT NULL)' WHERE name = 't'");
    exec_ok(*conn, "PRAGMA writable_schema = OFF");
  }
  {
    // Opening the file again makes SQLite read the edited definition, under which both stored
    // NULLs are invalid.
    auto conn = Connection::open(path);
    ASSERT_TRUE(conn.has_value());
    auto r = check_after_migration(*conn);
    ASSERT_FALSE(r.has_value());
    // Two rows are wrong, and the integrity check gives a line for each. A message without a line
    // break that still names the column shows that the first problem alone is passed on.
    EXPECT_TRUE(r.error().starts_with("integrity check failed: ")) << r.error();
    EXPECT_NE(r.error().find("t.a"), std::string::npos) << r.error();
    EXPECT_EQ(r.error().find('\n'), std::string::npos) << r.error();
  }
  fs::remove_all(tmp);
}

// Gives each test a real folder of its own, since the functions under test work on files by name.
// The contents are short marker texts and not databases.
class CopyFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vx-migcopies-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are used again, so a folder left by an earlier run could have this name; its
    // files would upset the comparisons of names().
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& name, const std::string& content) {
    // The stream is a temporary and closes at the end of the statement, so the content is in the
    // file before the next call looks at it.
    std::ofstream(dir_ / name, std::ios::binary) << content;
  }
  // A file that cannot be read gives an empty string, the same as an empty file; use names() to
  // test whether a file exists.
  std::string read(const std::string& name) {
    return vx::platform::read_file_text(dir_ / name, "test file", std::size_t{1} << 30).value_or("");
  }
  // Gives all entries of the folder, so comparing with a full set catches files left behind as
  // well as files wrongly deleted.
  std::set<std::string> names() {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.insert(e.path().filename().string());
    return out;
  }

  fs::path dir_;
};

TEST_F(CopyFiles, CopyPathNamesTheOldVersionBesideTheDatabase) {
  EXPECT_EQ(pre_migrate_copy_path(dir_ / "dental.db", 12), dir_ / "dental.db.pre-migrate-v12");
  // The name is fixed, whatever the database file is called.
  EXPECT_EQ(pre_migrate_copy_path(dir_ / "other.sqlite", 3), dir_ / "dental.db.pre-migrate-v3");
}

// The -wal file belongs to the migrated database. If it stayed beside the restored one, SQLite
// could take its pages for changes to that file and mix the two states.
TEST_F(CopyFiles, RestorePutsTheCopyBackAndDropsTheLog) {
  write("dental.db", "migrated");
  write("dental.db-wal", "log");
  write("dental.db-shm", "shm");
  write("dental.db.pre-migrate-v12", "original");
  EXPECT_TRUE(restore_pre_migrate_copy(dir_ / "dental.db", dir_ / "dental.db.pre-migrate-v12"));
  EXPECT_EQ(read("dental.db"), "original");
  // The copy itself stays in place, so the restore can be repeated, as the next step does.
  EXPECT_EQ(names(), (std::set<std::string>{"dental.db", "dental.db.pre-migrate-v12"}));

  // Missing log files are no failure; a missing copy is.
  EXPECT_TRUE(restore_pre_migrate_copy(dir_ / "dental.db", dir_ / "dental.db.pre-migrate-v12"));
  // With no copy to put back, the database file must be left as it was, because it is then the one
  // version that remains.
  EXPECT_FALSE(restore_pre_migrate_copy(dir_ / "dental.db", dir_ / "dental.db.pre-migrate-v99"));
  EXPECT_EQ(read("dental.db"), "original");
}

// Versions are compared as numbers: as text, v5 would rank above v12. The names that parse are 3,
// 5, 12, -1 and +7, so 12 and 7 stay while 3, 5 and -1 go. Names that do not parse are neither
// deleted nor counted towards the two.
TEST_F(CopyFiles, PruneKeepsTheTwoHighestVersions) {
  const char* files[] = {
      "dental.db",
      "dental.db.pre-migrate-v3",
      "dental.db.pre-migrate-v5",
      "dental.db.pre-migrate-v12",
      "dental.db.pre-migrate-v12-wal",               // not an integer: untouched
      "dental.db.pre-migrate-vx",                    // letters: untouched
      "dental.db.pre-migrate-v",                     // empty remainder: untouched
      "dental.db.pre-migrate-v99999999999999999999",  // out of range: untouched
      "dental.db.pre-migrate-v+-4",                  // two signs: untouched
      "dental.db.pre-migrate-v-1",
      "dental.db.pre-migrate-v+7",
      "other.pre-migrate-v1",
  };
  for (const char* f : files) write(f, "x");
  prune_pre_migrate_copies(dir_ / "dental.db");
  EXPECT_EQ(names(), (std::set<std::string>{
                         "dental.db",
                         "dental.db.pre-migrate-v12",
                         "dental.db.pre-migrate-v+7",
                         "dental.db.pre-migrate-v12-wal",
                         "dental.db.pre-migrate-vx",
                         "dental.db.pre-migrate-v",
                         "dental.db.pre-migrate-v99999999999999999999",
                         "dental.db.pre-migrate-v+-4",
                         "other.pre-migrate-v1",
                     }));
}

// Two copies are exactly the number that is kept. A bare file name has no folder part, and the
// last call names a folder that does not exist; neither may throw or touch the copies in the test
// folder.
TEST_F(CopyFiles, PruneWithFewCopiesOrNoFolderDeletesNothing) {
  write("dental.db.pre-migrate-v3", "x");
  write("dental.db.pre-migrate-v5", "x");
  prune_pre_migrate_copies(dir_ / "dental.db");
  EXPECT_EQ(names().size(), 2u);
  prune_pre_migrate_copies("dental.db");
  prune_pre_migrate_copies(dir_ / "missing" / "dental.db");
  EXPECT_EQ(names().size(), 2u);
}

}  // namespace
}  // namespace vx::db
