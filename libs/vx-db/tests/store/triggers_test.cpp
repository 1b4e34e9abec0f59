/*
 * Runs SQL on an in-memory SQLite connection and checks what the triggers generated from registry
 * entries refuse, stamp into sync_clock and write to audit_log, and what the v_trash view lists. A
 * write takes its identity and clock from the single _write_ctx row, so a test fills that row
 * first and then writes rows whose metadata columns agree with it. One fixture builds plain tables
 * from registry entries and shows each generated rule alone; the other runs the migrations and
 * repeats the checks over every registered table. Groups of refusal cases run inside savepoints,
 * so that no case sees the rows or the context of another.
 */
#include "vx/db/store/triggers.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vx/db/store/migrations.hpp"
#include "vx/db/store/sql_functions.hpp"

namespace vx::db {
namespace {

// The write-context and clock tables of the schema, as the triggers read and
// write them; synced tables are built from their registry entries.
constexpr std::string_view kFoundation = R"sql(
CREATE TABLE _write_ctx (
  singleton INTEGER PRIMARY KEY CHECK (singleton = 1),
  org_id TEXT NOT NULL, user_id TEXT, device_id TEXT NOT NULL, hlc TEXT NOT NULL,
  now_ms INTEGER NOT NULL, origin_seq INTEGER NOT NULL,
  applying_remote INTEGER NOT NULL DEFAULT 0,
  source TEXT NOT NULL DEFAULT 'ui');
CREATE TABLE sync_clock (
  tbl TEXT NOT NULL, row_id TEXT NOT NULL, col TEXT NOT NULL, hlc TEXT NOT NULL,
  origin_device TEXT NOT NULL, origin_seq INTEGER NOT NULL,
  PRIMARY KEY (tbl, row_id, col)) WITHOUT ROWID;
)sql";

// The ten metadata columns come first, then the registry's own columns, which are nullable and
// have no default. A test insert may therefore leave out any registry column, and no NOT NULL
// error can hide the trigger text it is meant to meet.
std::string create_table_sql(const TableSpec& t) {
  std::string s = "CREATE TABLE \"" + std::string(t.name) +
                  "\" (id TEXT PRIMARY KEY NOT NULL, org_id TEXT NOT NULL, created_at INTEGER NOT NULL, "
                  "created_by_user TEXT, created_by_device TEXT NOT NULL, updated_at INTEGER NOT NULL, "
                  "updated_by_user TEXT, updated_by_device TEXT NOT NULL, hlc TEXT NOT NULL, deleted_at INTEGER";
  for (const ColumnSpec& c : t.columns) {
    s += ", \"" + std::string(c.name) + "\" ";
    s += c.kind == ColumnKind::integer ? "INTEGER" : c.kind == ColumnKind::blob ? "BLOB" : "TEXT";
  }
  return s + ")";
}

// A registry entry without its hand-written triggers, whose tables the
// fixture does not have.
TableSpec without_extra(std::string_view name) {
  // Works on a copy, so the registry's entry keeps its `extra` list. The lookup result is
  // dereferenced at once, so `name` has to be a registered table.
  TableSpec t = *find_table(name);
  t.extra = {};
  return t;
}

// 120 columns c000..c119: more than two groups of the insert snapshot.
struct WideTable {
  std::vector<std::string> names;
  std::vector<ColumnSpec> columns;
  WideTable() {
    for (int i = 0; i < 120; ++i) {
      // The number is padded to three digits (7 gives c007), so the names sort in the same order
      // as the columns.
      char buf[8];
      std::snprintf(buf, sizeof buf, "c%03d", i);
      names.emplace_back(buf);
    }
    // A second pass, run when `names` has its final size: no string moves after a ColumnSpec has
    // been made from it.
    for (const auto& n : names) columns.push_back(ColumnSpec{n, ColumnKind::text, false, false});
  }
};

// Built on the first call and kept until the program ends, so a spec that refers to these columns
// stays valid for as long as a fixture holds it.
const WideTable& wide_table() {
  static const WideTable w;
  return w;
}

std::vector<TableSpec> fixture_registry() {
  TableSpec wide{std::nullopt, "wide", wide_table().columns, {}, false, true};
  // Seven mutable tables and two append-only ones (alert_acknowledgements and audit_log); the
  // trigger count in the regeneration test rests on this mix. audit_log has to be here because the
  // audit triggers of the others insert into it.
  return {without_extra("devices"),     without_extra("users"),   without_extra("patients"),
          without_extra("attachments"), without_extra("alert_acknowledgements"),
          without_extra("appointments"), without_extra("number_series"), wide, without_extra("audit_log")};
}

// The variable part of the _write_ctx row. The defaults agree with kStamps1, so `set_context({})`
// followed by an insert with those stamps is accepted; a designated initializer changes some
// fields and leaves the rest at these values.
struct Context {
  std::string hlc = "hlc1";
  std::int64_t now_ms = 1000;
  std::int64_t origin_seq = 7;
  int applying_remote = 0;
  std::string source = "ui";
  // With nullopt, the context row gets a NULL user_id.
  std::optional<std::string> user = "user1";
};

// A connection with the SQL functions, and helpers to write under a context.
class DbTest : public ::testing::Test {
 protected:
  // SQLite keeps SQL functions per connection, so they are registered anew for each test's
  // database, before any trigger is created or fired.
  void open() {
    auto c = Connection::open_memory();
    ASSERT_TRUE(c.has_value());
    conn_ = std::move(*c);
    ASSERT_TRUE(register_sql_functions(conn_).has_value());
  }

  // A failed assertion here leaves only this helper: the failure is recorded and the calling test
  // goes on with its next statement.
  void exec(std::string_view sql) {
    auto r = conn_.exec(sql);
    ASSERT_TRUE(r.has_value()) << sql << "\n" << r.error().describe();
  }

  // Runs `sql`; the Rule text when a trigger refused it, "ok" when it ran.
  std::string outcome(std::string_view sql) {
    auto r = conn_.exec(sql);
    if (r) return "ok";
    // A trigger's refusal arrives as an ordinary SQLite error and is sorted out by its kind. Any
    // other error gets the "sqlite: " prefix, so a broken constraint or a syntax error can't be
    // taken for a rule's text.
    DbError e = db_error_from_sqlite(r.error());
    if (e.is(DbErrorKind::Rule)) return e.text();
    return "sqlite: " + db_error_display(e);
  }

  void set_context(const Context& c) {
    // The table holds at most one row (singleton = 1), so the old row must go before a new one can
    // be inserted.
    exec("DELETE FROM _write_ctx");
    // The organisation and device are fixed as org1 and dev1; the stamps of a local write have to
    // name the same two.
    auto st = conn_.prepare(
        "INSERT INTO _write_ctx (singleton, org_id, user_id, device_id, hlc, now_ms, origin_seq, applying_remote, "
        "source) VALUES (1, 'org1', ?1, 'dev1', ?2, ?3, ?4, ?5, ?6)");
    ASSERT_TRUE(st.has_value());
    if (c.user) {
      ASSERT_TRUE(st->bind_text(1, *c.user).has_value());
    } else {
      ASSERT_TRUE(st->bind_null(1).has_value());
    }
    ASSERT_TRUE(st->bind_text(2, c.hlc).has_value());
    ASSERT_TRUE(st->bind_int64(3, c.now_ms).has_value());
    ASSERT_TRUE(st->bind_int64(4, c.origin_seq).has_value());
    ASSERT_TRUE(st->bind_int64(5, c.applying_remote).has_value());
    ASSERT_TRUE(st->bind_text(6, c.source).has_value());
    ASSERT_TRUE(st->run().has_value());
  }

  void clear_context() { exec("DELETE FROM _write_ctx"); }

  // Rows of a query, each row's columns joined by "|" (NULL as "NULL").
  std::vector<std::string> rows(std::string_view sql) {
    // Values are not escaped, so expected lines are easy to read only while no value holds a "|"
    // itself. A row (username, 8) becomes "username|8".
    std::vector<std::string> out;
    auto st = conn_.prepare(sql);
    EXPECT_TRUE(st.has_value()) << sql;
    if (!st) return out;
    for (;;) {
      auto row = st->step();
      EXPECT_TRUE(row.has_value()) << sql;
      // Ends the loop both at the last row and on an error; the error has already failed the
      // expectation above.
      if (!row || !*row) break;
      std::string line;
      for (int i = 0; i < st->column_count(); ++i) {
        if (i) line += "|";
        line += st->column_is_null(i) ? "NULL" : st->column_text(i);
      }
      out.push_back(line);
    }
    return out;
  }

  // Expects exactly one row, so a check through it also proves that there is no second one. With
  // no row it returns "" after recording the failure; SQL NULL comes back as the word "NULL",
  // which keeps it apart from an empty text.
  std::string one(std::string_view sql) {
    auto r = rows(sql);
    EXPECT_EQ(r.size(), 1u) << sql;
    return r.empty() ? "" : r.front();
  }

  // Sorted by type and name, so dropping and recreating an object doesn't count as a change, while
  // the `sql` column shows any difference in its body.
  std::vector<std::string> schema() {
    return rows("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name");
  }

  Connection conn_;
};

// Tables built from registry entries (without their hand-written triggers),
// so that each generated rule is seen on its own.
class Triggers : public DbTest {
 protected:
  void SetUp() override {
    // An assertion that fails inside open() returns only from open(); this wrapper stops SetUp as
    // well.
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_TRUE(conn_.exec(kFoundation).has_value());
    registry_ = fixture_registry();
    // All tables must exist before the triggers are made, because SQLite refuses to create a
    // trigger on a table it doesn't have.
    for (const TableSpec& t : registry_) ASSERT_TRUE(conn_.exec(create_table_sql(t)).has_value()) << t.name;
    auto r = regenerate_triggers(conn_, registry_);
    ASSERT_TRUE(r.has_value()) << db_error_display(r.error());
  }

  // Kept after SetUp so that the regeneration tests can pass the same entries again, or a changed
  // copy of them.
  std::vector<TableSpec> registry_;
};

// Stamps of a local insert at context hlc1/1000.
constexpr std::string_view kStamps1 = "'org1', 1000, 'user1', 'dev1', 1000, 'user1', 'dev1', 'hlc1'";
// Nine columns against the eight values of kStamps1: the id comes first and each insert supplies
// it. deleted_at is left out, so the row starts live.
constexpr std::string_view kStampCols =
    "id, org_id, created_at, created_by_user, created_by_device, updated_at, updated_by_user, updated_by_device, hlc";

// `stamps` lets a case replace one metadata value and keep the rest valid. The secret_hash value
// 'h1' is there so that the audit tests can see it redacted.
std::string insert_user(std::string_view id, std::string_view username, std::string_view stamps = kStamps1) {
  return "INSERT INTO users (" + std::string(kStampCols) + ", username, secret_hash) VALUES ('" + std::string(id) +
         "', " + std::string(stamps) + ", '" + std::string(username) + "', 'h1')";
}

// An update made under context hlc2/2000.
std::string update_user(std::string_view set, std::string_view id = "u1") {
  // The caller's assignments come first and valid stamps follow: "created_at = 5" gives "SET
  // created_at = 5, updated_at = 2000, ...". A refusal is then due to the caller's part alone,
  // provided the context is hlc2/2000 with user1.
  return "UPDATE users SET " + std::string(set) +
         ", updated_at = 2000, updated_by_user = 'user1', updated_by_device = 'dev1', hlc = 'hlc2' WHERE id = '" +
         std::string(id) + "'";
}

TEST_F(Triggers, RefuseEveryWriteOutsideTheDiscipline) {
  // Rows present before each case: a user and an acknowledgement, both live.
  set_context({});
  // Inserted while the default context is in force. SQLite triggers fire once per affected row, so
  // an update or delete case that matched no row would report "ok" whatever the rule.
  exec(insert_user("u1", "bob"));
  exec("INSERT INTO alert_acknowledgements (" + std::string(kStampCols) + ", patient_id, alerts) VALUES ('k1', " +
       std::string(kStamps1) + ", 'p1', '[]')");
  // Gives the immutable-column cases a row to change: sha256 locally and size_bytes from sync.
  exec("INSERT INTO attachments (" + std::string(kStampCols) + ", sha256, mime, size_bytes) VALUES ('a1', " +
       std::string(kStamps1) + ", 'abc', 'image/png', 10)");

  struct Case {
    std::string_view what;
    std::optional<Context> context;  // none: no write context row
    std::string sql;
    std::string outcome;
  };
  // Later than the inserts above, so an update that leaves a metadata column alone still carries
  // hlc1 or 1000 and is caught.
  const Context local2{.hlc = "hlc2", .now_ms = 2000, .origin_seq = 8};
  // With applying_remote = 1 the stamps need not match the context, but the rules on id, org_id,
  // immutable columns, append-only tables and hard deletes still hold.
  const Context remote{.hlc = "hlc9", .now_ms = 9000, .origin_seq = 9, .applying_remote = 1, .source = "sync"};
  // Assigns a column to itself, which shows that the attempt is refused and not only a change of
  // value.
  const std::string ack_update = "UPDATE alert_acknowledgements SET alerts = alerts";
  // Each metadata case departs from local2 in one respect, so the text can be put down to that:
  // created_at 1999, for instance, against a now_ms of 2000. The created_* columns come in pairs
  // with opposite results in the case of created_at: refused locally, accepted from sync.
  const std::vector<Case> cases = {
      {"insert without context", std::nullopt, insert_user("u2", "ann"), "no write context"},
      {"update without context", std::nullopt, update_user("username = 'x'"), "no write context"},
      {"append-only update without context", std::nullopt, ack_update,
       "append-only table; record a correction instead"},
      {"append-only update changing nothing", local2, ack_update, "append-only table; record a correction instead"},
      {"append-only update from sync", remote, ack_update, "append-only table; record a correction instead"},
      {"insert with another created_at", local2,
       insert_user("u2", "ann", "'org1', 1999, 'user1', 'dev1', 2000, 'user1', 'dev1', 'hlc2'"),
       "metadata does not match write context"},
      {"insert with another organisation", local2,
       insert_user("u2", "ann", "'org2', 2000, 'user1', 'dev1', 2000, 'user1', 'dev1', 'hlc2'"),
       "metadata does not match write context"},
      {"insert with another user", local2,
       insert_user("u2", "ann", "'org1', 2000, NULL, 'dev1', 2000, NULL, 'dev1', 'hlc2'"),
       "metadata does not match write context"},
      {"insert with another clock", local2,
       insert_user("u2", "ann", "'org1', 2000, 'user1', 'dev1', 2000, 'user1', 'dev1', 'hlc1'"),
       "metadata does not match write context"},
      {"insert already deleted", local2,
       "INSERT INTO users (" + std::string(kStampCols) +
           ", deleted_at) VALUES ('u2', 'org1', 2000, 'user1', 'dev1', 2000, 'user1', 'dev1', 'hlc2', 5)",
       "metadata does not match write context"},
      {"insert with mismatching stamps from sync", remote, insert_user("u3", "cy"), "ok"},
      {"update with stale clock", local2,
       "UPDATE users SET username = 'x', updated_at = 2000, updated_by_user = 'user1', updated_by_device = 'dev1' "
       "WHERE id = 'u1'",
       "metadata does not match write context"},
      {"update with stale time", local2, "UPDATE users SET username = 'x', hlc = 'hlc2' WHERE id = 'u1'",
       "metadata does not match write context"},
      {"update by another device", local2,
       "UPDATE users SET username = 'x', updated_at = 2000, updated_by_user = 'user1', updated_by_device = 'dev2', "
       "hlc = 'hlc2' WHERE id = 'u1'",
       "metadata does not match write context"},
      {"update changing id", local2, update_user("id = 'u9'"), "immutable column changed"},
      {"update changing id from sync", remote, "UPDATE users SET id = 'u9' WHERE id = 'u1'",
       "immutable column changed"},
      {"update changing organisation from sync", remote, "UPDATE users SET org_id = 'org2' WHERE id = 'u1'",
       "immutable column changed"},
      {"update changing created_at", local2, update_user("created_at = 5"), "immutable column changed"},
      {"update changing created_by_user", local2, update_user("created_by_user = 'user2'"),
       "immutable column changed"},
      {"update changing created_by_device", local2, update_user("created_by_device = 'dev2'"),
       "immutable column changed"},
      {"update changing created_at from sync", remote, "UPDATE users SET created_at = 5 WHERE id = 'u1'", "ok"},
      {"update changing an immutable column", local2,
       "UPDATE attachments SET sha256 = 'def', updated_at = 2000, updated_by_user = 'user1', "
       "updated_by_device = 'dev1', hlc = 'hlc2' WHERE id = 'a1'",
       "immutable column changed"},
      {"update changing an immutable column from sync", remote,
       "UPDATE attachments SET size_bytes = 11 WHERE id = 'a1'", "immutable column changed"},
      {"update from sync keeping its own stamps", remote,
       "UPDATE users SET username = 'y', updated_at = 1, hlc = 'other' WHERE id = 'u1'", "ok"},
      {"delete", local2, "DELETE FROM users WHERE id = 'u1'", "hard delete is forbidden; use soft delete"},
      {"delete from sync", remote, "DELETE FROM users WHERE id = 'u1'", "hard delete is forbidden; use soft delete"},
      {"delete without context", std::nullopt, "DELETE FROM users", "hard delete is forbidden; use soft delete"},
      {"delete of an append-only row", remote, "DELETE FROM alert_acknowledgements",
       "hard delete is forbidden; use soft delete"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Opened before the context is set, so the rollback restores the _write_ctx row along with the
    // data.
    exec("SAVEPOINT one_case");
    if (c.context) {
      set_context(*c.context);
    } else {
      clear_context();
    }
    EXPECT_EQ(outcome(c.sql), c.outcome);
    // ROLLBACK TO undoes the changes but leaves the savepoint open; RELEASE then closes it. Both
    // would fail if a refusal had ended the whole transaction instead of its own statement.
    exec("ROLLBACK TO one_case");
    exec("RELEASE one_case");
  }
}

TEST_F(Triggers, LocalInsertStampsTrackedColumnsAndAuditsASnapshot) {
  set_context({});
  exec(insert_user("u1", "bob"));
  // Ten registry columns and deleted_at make eleven stamps. Columns the insert didn't mention are
  // stamped too, while metadata such as updated_at has no clock row of its own.
  EXPECT_EQ(rows("SELECT col, hlc, origin_device, origin_seq FROM sync_clock WHERE tbl = 'users' ORDER BY col"),
            (std::vector<std::string>{"active|hlc1|dev1|7", "deleted_at|hlc1|dev1|7", "display_name_ar|hlc1|dev1|7",
                                      "display_name_en|hlc1|dev1|7", "doctor_id|hlc1|dev1|7", "is_owner|hlc1|dev1|7",
                                      "preferred_language|hlc1|dev1|7", "secret_changed_at|hlc1|dev1|7",
                                      "secret_hash|hlc1|dev1|7", "secret_kind|hlc1|dev1|7",
                                      "username|hlc1|dev1|7"}));
  // The entry's own metadata repeats the write context. An insert is audited as one entry for the
  // whole row, so field and old_value are NULL and new_value holds the snapshot.
  EXPECT_EQ(one("SELECT org_id, created_at, created_by_user, created_by_device, updated_at, updated_by_user, "
                "updated_by_device, hlc, deleted_at, tbl, row_id, op, field, old_value, source FROM audit_log"),
            "org1|1000|user1|dev1|1000|user1|dev1|hlc1|NULL|users|u1|insert|NULL|NULL|ui");
  // Members follow the registry's column order and unset columns stay as null. The stored hash
  // 'h1' must not appear, so its member reads "[redacted]".
  EXPECT_EQ(one("SELECT new_value FROM audit_log"),
            R"({"username":"bob","display_name_ar":null,"display_name_en":null,"secret_kind":null,)"
            R"("secret_hash":"[redacted]","is_owner":null,"doctor_id":null,"preferred_language":null,)"
            R"("active":null,"secret_changed_at":null})");
  const std::string audit_id = one("SELECT id FROM audit_log");
  EXPECT_EQ(audit_id.size(), 36u);
  // The version digit of a UUID in text form: 8 digits, a hyphen, 4 digits and another hyphen take
  // positions 0 to 13, so 14 holds the 7 of a version 7 id.
  EXPECT_EQ(audit_id[14], '7');
  // The audit entry is itself an append-only row: one whole-row stamp, and no
  // audit entry about it.
  EXPECT_EQ(one("SELECT col || '|' || hlc FROM sync_clock WHERE tbl = 'audit_log'"), "*|hlc1");
  EXPECT_EQ(one("SELECT count(*) FROM audit_log WHERE tbl = 'audit_log'"), "0");
}

TEST_F(Triggers, AppendOnlyInsertStampsTheWholeRowOnce) {
  set_context({});
  exec("INSERT INTO alert_acknowledgements (" + std::string(kStampCols) + ", patient_id, alerts) VALUES ('k1', " +
       std::string(kStamps1) + ", 'p1', '[1]')");
  // Such a row can't change later, so one stamp under the column name "*" stands for all of it,
  // however many columns it has.
  EXPECT_EQ(rows("SELECT row_id, col FROM sync_clock WHERE tbl = 'alert_acknowledgements'"),
            (std::vector<std::string>{"k1|*"}));
  EXPECT_EQ(one("SELECT op || ' ' || new_value FROM audit_log"), R"(insert {"patient_id":"p1","alerts":"[1]"})");
}

TEST_F(Triggers, LocalUpdateStampsAndAuditsOnlyChangedColumns) {
  set_context({});
  exec(insert_user("u1", "bob"));
  set_context({.hlc = "hlc2", .now_ms = 2000, .origin_seq = 8});
  // display_name_en is in the SET list but keeps its value. The triggers must compare old and new
  // values, not go by which columns the statement names.
  exec(update_user("username = 'bobby', display_name_en = display_name_en"));
  EXPECT_EQ(rows("SELECT col, origin_seq FROM sync_clock WHERE tbl = 'users' AND hlc = 'hlc2'"),
            (std::vector<std::string>{"username|8"}));
  // Old and new values are stored as JSON text, hence the quotes around "bob" and "bobby".
  EXPECT_EQ(rows("SELECT field, old_value, new_value, created_at, hlc FROM audit_log WHERE op = 'update'"),
            (std::vector<std::string>{R"(username|"bob"|"bobby"|2000|hlc2)"}));

  // Changes two columns in one statement, one secret and one not, which must give two entries.
  set_context({.hlc = "hlc3", .now_ms = 3000, .origin_seq = 9});
  exec("UPDATE users SET secret_hash = 'h2', is_owner = 1, updated_at = 3000, updated_by_user = 'user1', "
       "updated_by_device = 'dev1', hlc = 'hlc3' WHERE id = 'u1'");
  // The lower-case null is JSON text for an unset value; a SQL NULL would print as "NULL". The
  // change of hash from h1 to h2 is recorded, but both sides are redacted. A later check sorts by
  // id instead, and so also needs ids made within one update to increase.
  EXPECT_EQ(rows("SELECT field, old_value, new_value FROM audit_log WHERE op = 'update' AND hlc = 'hlc3' "
                 "ORDER BY field"),
            (std::vector<std::string>{"is_owner|null|1", R"(secret_hash|"[redacted]"|"[redacted]")"}));
  // The entries of one update come in the registry's column order.
  EXPECT_EQ(rows("SELECT field FROM audit_log WHERE hlc = 'hlc3' ORDER BY id"),
            (std::vector<std::string>{"secret_hash", "is_owner"}));

  // Setting a column to its current value leaves no trace.
  set_context({.hlc = "hlc4", .now_ms = 4000, .origin_seq = 10});
  // The stamps do change here, and the statement passes the context check, but metadata columns
  // are not tracked, so neither table gets a row.
  exec("UPDATE users SET username = 'bobby', updated_at = 4000, updated_by_user = 'user1', "
       "updated_by_device = 'dev1', hlc = 'hlc4' WHERE id = 'u1'");
  EXPECT_EQ(one("SELECT count(*) FROM sync_clock WHERE hlc = 'hlc4'"), "0");
  EXPECT_EQ(one("SELECT count(*) FROM audit_log WHERE hlc = 'hlc4'"), "0");
}

TEST_F(Triggers, SoftDeleteAndRestoreAreStampedAndAudited) {
  set_context({});
  exec(insert_user("u1", "bob"));
  set_context({.hlc = "hlc2", .now_ms = 2000, .origin_seq = 8});
  // The deletion time differs from the context's now_ms of 2000 and is still accepted: deleted_at
  // is a tracked value on update, not a stamp to be matched.
  exec(update_user("deleted_at = 1700000000000"));
  set_context({.hlc = "hlc3", .now_ms = 3000, .origin_seq = 9});
  exec("UPDATE users SET deleted_at = NULL, updated_at = 3000, updated_by_user = 'user1', "
       "updated_by_device = 'dev1', hlc = 'hlc3' WHERE id = 'u1'");
  // The op follows from the change of deleted_at: null to a value is "delete", a value back to
  // null is "restore". Neither is logged as a plain "update".
  EXPECT_EQ(rows("SELECT op, field, old_value, new_value, hlc FROM audit_log WHERE op IN ('delete', 'restore') "
                 "ORDER BY created_at"),
            (std::vector<std::string>{"delete|deleted_at|null|1700000000000|hlc2",
                                      "restore|deleted_at|1700000000000|null|hlc3"}));
  // sync_clock has one row per table, row and column, so hlc1 from the insert is replaced by hlc2
  // and then hlc3; a single result proves that nothing piled up.
  EXPECT_EQ(one("SELECT hlc FROM sync_clock WHERE tbl = 'users' AND col = 'deleted_at'"), "hlc3");
}

TEST_F(Triggers, ChangesFromSyncAreNeitherStampedNorAudited) {
  set_context({.hlc = "hlc9", .now_ms = 9000, .origin_seq = 9, .applying_remote = 1, .source = "sync"});
  // These stamps say hlc1/1000 under a context of hlc9/9000, which only a write from sync may do.
  exec(insert_user("u1", "bob"));
  exec("UPDATE users SET username = 'bobby', deleted_at = 5 WHERE id = 'u1'");
  exec("INSERT INTO alert_acknowledgements (" + std::string(kStampCols) + ", patient_id, alerts) VALUES ('k1', " +
       std::string(kStamps1) + ", 'p1', '[]')");
  EXPECT_EQ(one("SELECT count(*) FROM sync_clock"), "0");
  EXPECT_EQ(one("SELECT count(*) FROM audit_log"), "0");
  // Shows that the writes did take effect, so the empty clock and audit tables are not the result
  // of refused statements.
  EXPECT_EQ(one("SELECT username || ' ' || deleted_at FROM users"), "bobby 5");
}

TEST_F(Triggers, BlobColumnsAreAuditedAsUpperCaseHex) {
  set_context({});
  exec("INSERT INTO devices (" + std::string(kStampCols) + ", name) VALUES ('d1', " + std::string(kStamps1) +
       ", 'front desk')");
  // device_pubkey was left unset. An unset blob is audited as an empty string and not as null: a
  // JSON null, or a missing member, would come back here as "NULL".
  EXPECT_EQ(one("SELECT json_extract(new_value, '$.device_pubkey') FROM audit_log"), "");
  EXPECT_NE(one("SELECT new_value FROM audit_log").find(R"("device_pubkey":"")"), std::string::npos);
  set_context({.hlc = "hlc2", .now_ms = 2000, .origin_seq = 8});
  exec("UPDATE devices SET device_pubkey = x'00abff', updated_at = 2000, updated_by_user = 'user1', "
       "updated_by_device = 'dev1', hlc = 'hlc2' WHERE id = 'd1'");
  // The three bytes 00 ab ff give six digits; the leading zero byte must survive.
  EXPECT_EQ(one("SELECT old_value || ' ' || new_value FROM audit_log WHERE op = 'update'"), R"("" "00ABFF")");
}

TEST_F(Triggers, UnauditedTableIsStampedOnly) {
  set_context({});
  exec("INSERT INTO number_series (" + std::string(kStampCols) +
       ", series, device_id, last_issued) VALUES ('n1', " + std::string(kStamps1) + ", 'invoice', 'dev1', 0)");
  set_context({.hlc = "hlc2", .now_ms = 2000, .origin_seq = 8});
  exec("UPDATE number_series SET last_issued = 1, updated_at = 2000, updated_by_user = 'user1', "
       "updated_by_device = 'dev1', hlc = 'hlc2' WHERE id = 'n1'");
  // Only last_issued moves to hlc2. The insert also set series and device_id, yet they have no
  // clock rows.
  EXPECT_EQ(rows("SELECT col, hlc FROM sync_clock WHERE tbl = 'number_series' ORDER BY col"),
            (std::vector<std::string>{"deleted_at|hlc1", "last_issued|hlc2", "prefix|hlc1"}));
  EXPECT_EQ(one("SELECT count(*) FROM audit_log"), "0");
}

TEST_F(Triggers, SnapshotOfAWideTableKeepsEveryColumnInOrder) {
  set_context({});
  // Values sit at both ends and on either side of columns 50 and 100, so a snapshot that lost or
  // swapped members where its groups meet would show it.
  exec("INSERT INTO wide (" + std::string(kStampCols) + ", c000, c049, c050, c099, c100, c119) VALUES ('w1', " +
       std::string(kStamps1) + ", 'a', 'b', 'c', 'd', 'e', 'f')");
  const std::string snapshot = one("SELECT new_value FROM audit_log");
  // json_each gives one row per top-level member, so groups nested in each other instead of merged
  // would not count to 120.
  EXPECT_EQ(one("SELECT count(*) FROM json_each((SELECT new_value FROM audit_log))"), "120");
  std::vector<std::string> expected_keys(wide_table().names.begin(), wide_table().names.end());
  std::vector<std::string> keys;
  // json_each walks an object in the order of its text, so the keys come out as the snapshot wrote
  // them.
  for (const auto& r : rows("SELECT key FROM json_each((SELECT new_value FROM audit_log))")) keys.push_back(r);
  EXPECT_EQ(keys, expected_keys);
  // Columns of later groups keep their null members.
  EXPECT_EQ(one("SELECT json_type(new_value, '$.c075') || json_extract(new_value, '$.c050') || "
                "json_extract(new_value, '$.c119') FROM audit_log"),
            "nullcf");
  // rfind with position 0 tests only the start of the text: it returns 0 when the snapshot begins
  // this way.
  EXPECT_EQ(snapshot.rfind(R"({"c000":"a","c001":null,)", 0), 0u);
}

TEST_F(Triggers, TrashViewListsSoftDeletedRowsOfTablesWithALabel) {
  set_context({});
  // name_ar is NULL, so the label has to fall back to name_en; together with the file number it
  // reads "12 - Ahmed Ali".
  exec("INSERT INTO patients (" + std::string(kStampCols) + ", file_number, name_ar, name_en) VALUES ('p1', " +
       std::string(kStamps1) + ", 12, NULL, 'Ahmed Ali')");
  exec("INSERT INTO appointments (" + std::string(kStampCols) + ", status) VALUES ('ap1', " + std::string(kStamps1) +
       ", 'booked')");
  // Another user deletes than the one who created the rows, so deleted_by can't be confused with
  // created_by_user.
  set_context({.hlc = "hlc2", .now_ms = 2000, .origin_seq = 8, .user = "user2"});
  const std::string stamps2 =
      ", updated_at = 2000, updated_by_user = 'user2', updated_by_device = 'dev1', hlc = 'hlc2' WHERE id = ";
  exec("UPDATE patients SET deleted_at = 2000" + stamps2 + "'p1'");
  exec("UPDATE appointments SET deleted_at = 2000" + stamps2 + "'ap1'");
  // Both rows are deleted by now, but only the patient is listed, since appointments has no trash
  // label.
  EXPECT_EQ(rows("SELECT tbl, id, label, deleted_at, deleted_by, deleted_by_device FROM v_trash"),
            (std::vector<std::string>{"patients|p1|12 - Ahmed Ali|2000|user2|dev1"}));

  set_context({.hlc = "hlc3", .now_ms = 3000, .origin_seq = 9, .user = "user2"});
  exec("UPDATE patients SET deleted_at = NULL, updated_at = 3000, updated_by_user = 'user2', "
       "updated_by_device = 'dev1', hlc = 'hlc3' WHERE id = 'p1'");
  EXPECT_TRUE(rows("SELECT * FROM v_trash").empty());
}

TEST(TriggerStatements, ComeInInstallOrder) {
  // Takes the text between the first two double quotes of each statement, which is the trigger's
  // name: CREATE TRIGGER "users__vx_bi" gives users__vx_bi.
  auto names = [](const TableSpec& t) {
    std::vector<std::string> out;
    for (const std::string& sql : install_table_triggers(t)) {
      const auto open = sql.find('"');
      out.push_back(sql.substr(open + 1, sql.find('"', open + 1) - open - 1));
    }
    return out;
  };
  EXPECT_EQ(names(*find_table("users")),
            (std::vector<std::string>{"users__vx_bi", "users__vx_ai", "users__vx_bu", "users__vx_au", "users__vx_bd"}));
  // An append-only table has no "au" trigger: its updates are refused before they happen, so there
  // is nothing to stamp or audit afterwards.
  EXPECT_EQ(names(*find_table("payments")),
            (std::vector<std::string>{"payments__vx_bi", "payments__vx_ai", "payments__vx_bu", "payments__vx_bd"}));
  // Hand-written triggers come after the generated ones, in the order of the registry entry.
  EXPECT_EQ(names(*find_table("invoice_lines")),
            (std::vector<std::string>{"invoice_lines__vx_bi", "invoice_lines__vx_ai", "invoice_lines__vx_bu",
                                      "invoice_lines__vx_au", "invoice_lines__vx_bd", "invoice_lines__vx_frozen_u",
                                      "invoice_lines__vx_frozen_i"}));

  constexpr std::string_view extra[] = {"\n  CREATE TRIGGER \"t__vx_x\" AFTER INSERT ON \"t\" BEGIN SELECT 1; END\n\t"};
  // The statement in `extra` has white space around it, which must be trimmed from the installed
  // text while the rest stays as written.
  const TableSpec t{std::nullopt, "t", {}, extra, false, false};
  const auto statements = install_table_triggers(t);
  EXPECT_EQ(statements.back(), "CREATE TRIGGER \"t__vx_x\" AFTER INSERT ON \"t\" BEGIN SELECT 1; END");
  // A table without columns snapshots as an empty object.
  const TableSpec audited{std::nullopt, "t", {}, {}, false, true};
  // Index 1 is the after-insert trigger, the one that writes the snapshot.
  EXPECT_NE(install_table_triggers(audited)[1].find("json_object()"), std::string::npos);
}

TEST(TrashViewSql, JoinsOneSelectPerLabelledTable) {
  const std::string sql = trash_view_sql();
  EXPECT_EQ(sql.rfind("CREATE VIEW v_trash AS\nSELECT 'branches' AS tbl, id, COALESCE(name_ar, name_en) AS label", 0),
            0u);
  std::size_t selects = 0;
  // Counts the separators, so 21 of them mean 22 selects. The assignment in the condition finds
  // the next one, and ++at steps past its first character so that it isn't found again.
  for (std::size_t at = 0; (at = sql.find("\nUNION ALL\nSELECT ", at)) != std::string::npos; ++at) ++selects;
  EXPECT_EQ(selects + 1, 22u);  // the tables that have a trash label
  EXPECT_EQ(sql.find("appointments"), std::string::npos);
  EXPECT_LT(sql.find("'patients'"), sql.find("'invoices'"));
}

using Regeneration = Triggers;

// The alias gives these tests a suite name of their own on the same fixture, so the triggers have
// already been installed once when a test starts.
TEST_F(Regeneration, RunTwiceYieldsTheSameSchemaAndKeepsOtherTriggers) {
  // The two triggers differ in their names: "__vx_" marks old__vx_gone as a generated one, which
  // goes because no registry entry makes it, while keep_me lacks the mark and is left alone.
  exec("CREATE TRIGGER keep_me AFTER INSERT ON users BEGIN SELECT 1; END");
  exec("CREATE TRIGGER \"old__vx_gone\" AFTER INSERT ON users BEGIN SELECT 1; END");
  ASSERT_TRUE(regenerate_triggers(conn_, registry_).has_value());
  // Taken after the first run, since the two added triggers had made the schema differ from what
  // regeneration leaves behind.
  const auto first = schema();
  ASSERT_TRUE(regenerate_triggers(conn_, registry_).has_value());
  EXPECT_EQ(schema(), first);
  EXPECT_EQ(one("SELECT count(*) FROM sqlite_master WHERE name = 'keep_me'"), "1");
  EXPECT_EQ(one("SELECT count(*) FROM sqlite_master WHERE name = 'old__vx_gone'"), "0");
  // Five triggers per mutable table, four per append-only one.
  EXPECT_EQ(one("SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE '%\\_\\_vx\\_%' ESCAPE '\\'"),
            std::to_string(7 * 5 + 2 * 4));
  EXPECT_EQ(one("SELECT count(*) FROM sqlite_master WHERE type = 'view' AND name = 'v_trash'"), "1");
}

// Triggers and view already as the registry makes them are left alone (the
// schema's change counter stays); any difference rebuilds all of them.
TEST_F(Regeneration, LeavesCurrentTriggersAloneAndRebuildsOnAnyDifference) {
  const auto current = schema();
  // SQLite raises schema_version whenever the schema changes. An equal value proves that nothing
  // was dropped and recreated, which a comparison of the schema text alone couldn't show.
  const std::string cookie = one("PRAGMA schema_version");
  ASSERT_TRUE(regenerate_triggers(conn_, registry_).has_value());
  EXPECT_EQ(one("PRAGMA schema_version"), cookie);

  // A missing trigger, a missing view, a trigger with the right name but another body, and a
  // surplus one. The third would pass if only names were compared.
  const std::vector<std::string> changes = {
      "DROP TRIGGER \"users__vx_bd\"",
      "DROP VIEW v_trash",
      "DROP TRIGGER \"users__vx_bd\"; CREATE TRIGGER \"users__vx_bd\" BEFORE DELETE ON users BEGIN SELECT 1; END",
      "CREATE TRIGGER \"users__vx_extra\" AFTER INSERT ON users BEGIN SELECT 1; END",
  };
  for (const std::string& change : changes) {
    exec(change);
    // Makes sure the change took effect; without it the comparison after regeneration could pass
    // on a schema that was never disturbed.
    ASSERT_NE(schema(), current) << change;
    ASSERT_TRUE(regenerate_triggers(conn_, registry_).has_value()) << change;
    EXPECT_EQ(schema(), current) << change;
  }
}

TEST_F(Regeneration, FailureLeavesThePreviousTriggersInPlace) {
  const auto before = schema();
  std::vector<TableSpec> broken = registry_;
  // Added last, so the entries for existing tables come before the one whose triggers can't be
  // created.
  broken.push_back(TableSpec{std::nullopt, "no_such_table", {}, {}, false, false});
  auto r = regenerate_triggers(conn_, broken);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is(DbErrorKind::Sqlite));
  EXPECT_EQ(schema(), before);
  // Autocommit is on again only when no transaction is open, so the failed run has closed the one
  // it worked in.
  EXPECT_TRUE(sqlite3_get_autocommit(conn_.raw()));
}

// Values for NOT NULL columns limited to a closed set, by table.column.
const std::map<std::string, std::string> kClosedSetValues = {
    {"audit_log.op", "'insert'"},
    {"print_log.doc_kind", "'invoice'"},
    {"print_log.language", "'ar'"},
    {"print_log.output", "'pdf'"},
};

// The database as the migrations build it, with every hand-written trigger.
class MigratedSchema : public DbTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(open());
    // The tests of this fixture rely on the migrations to leave the triggers and the trash view in
    // place, and don't install them first.
    auto r = run_migrations(conn_);
    ASSERT_TRUE(r.has_value()) << db_error_display(r.error());
  }

  // An INSERT of a row of `table` with the context-1 stamps and a value in
  // every NOT NULL column that has no default; `created_at` as given.
  std::string minimal_insert(const TableSpec& table, std::string_view id, std::string_view created_at = "1000") {
    // created_at alone can be varied: "999" under a now_ms of 1000 breaks one stamp and keeps the
    // others valid.
    std::string cols = std::string(kStampCols);
    std::string values = "'" + std::string(id) + "', 'org1', " + std::string(created_at) +
                         ", 'user1', 'dev1', 1000, 'user1', 'dev1', 'hlc1'";
    // Columns 0 to 9 are the metadata columns already listed, so the query starts at 10; this
    // holds only while each table declares those ten first. The name "notnull" is quoted because
    // it is also an SQL keyword.
    for (const auto& r : rows("SELECT name, type FROM pragma_table_info('" + std::string(table.name) +
                              "') WHERE \"notnull\" = 1 AND dflt_value IS NULL AND cid >= 10")) {
      // rows() joins name and type with a bar: "op|TEXT" splits into op and TEXT.
      const auto bar = r.find('|');
      const std::string name = r.substr(0, bar);
      const std::string type = r.substr(bar + 1);
      cols += ", \"" + name + "\"";
      // A column limited to a closed set would reject the general filler, so its value is looked
      // up under a key such as "print_log.output". A new column of that kind needs an entry in the
      // map.
      if (const auto v = kClosedSetValues.find(std::string(table.name) + "." + name); v != kClosedSetValues.end()) {
        values += ", " + v->second;
      } else {
        values += type == "INTEGER" ? ", 1" : ", '[]'";  // '[]' also passes the JSON checks
      }
    }
    return "INSERT INTO \"" + std::string(table.name) + "\" (" + cols + ") VALUES (" + values + ")";
  }
};

TEST_F(MigratedSchema, EveryRegisteredTableHasItsTriggersAndNothingElse) {
  std::size_t expected = 0;
  for (const TableSpec& t : TABLES) {
    std::vector<std::string> want;
    for (const char* suffix : {"bi", "ai", "bu", "au", "bd"}) {
      if (t.append_only && std::string_view(suffix) == "au") continue;
      want.push_back(std::string(t.name) + "__vx_" + suffix);
    }
    for (const std::string_view sql : t.extra) {
      const auto open = sql.find('"');
      want.emplace_back(sql.substr(open + 1, sql.find('"', open + 1) - open - 1));
    }
    // The query returns names in byte order, and std::sort puts the expected ones in the same
    // order.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(rows("SELECT name FROM sqlite_master WHERE type = 'trigger' AND tbl_name = '" + std::string(t.name) +
                   "' ORDER BY name"),
              want)
        << t.name;
    expected += want.size();
  }
  // 38 mutable tables with five, 7 append-only ones with four, 15 hand-written.
  EXPECT_EQ(expected, 38u * 5 + 7 * 4 + 15);
  // The loop looks only at registered tables; the total also catches a trigger on any other table.
  EXPECT_EQ(one("SELECT count(*) FROM sqlite_master WHERE type = 'trigger'"), std::to_string(expected));
  EXPECT_EQ(one("SELECT count(*) FROM sqlite_master WHERE type = 'view'"), "1");
  EXPECT_EQ(one("SELECT sql FROM sqlite_master WHERE name = 'v_trash'"), trash_view_sql());
}

TEST_F(MigratedSchema, RegeneratingTwiceLeavesTheSchemaAsItWas) {
  const auto migrated = schema();
  // The first call starts from what the migrations left, the second from its own result; neither
  // may change anything.
  ASSERT_TRUE(regenerate_triggers(conn_).has_value());
  ASSERT_TRUE(regenerate_triggers(conn_).has_value());
  EXPECT_EQ(schema(), migrated);
}

TEST_F(MigratedSchema, EveryGeneratedRefusalOnEveryTable) {
  const Context local1{};
  const Context local2{.hlc = "hlc2", .now_ms = 2000, .origin_seq = 8};
  const Context remote{.hlc = "hlc9", .now_ms = 9000, .origin_seq = 9, .applying_remote = 1, .source = "sync"};
  constexpr std::string_view kNoContext = "no write context";
  constexpr std::string_view kMetadata = "metadata does not match write context";
  constexpr std::string_view kImmutable = "immutable column changed";
  constexpr std::string_view kAppendOnly = "append-only table; record a correction instead";
  constexpr std::string_view kHardDelete = "hard delete is forbidden; use soft delete";
  const std::string stamps2 = "updated_at = 2000, updated_by_user = 'user1', updated_by_device = 'dev1', hlc = 'hlc2'";

  for (const TableSpec& t : TABLES) {
    SCOPED_TRACE(t.name);
    const std::string name = "\"" + std::string(t.name) + "\"";
    // Every case runs against one live row "r1", written locally.
    exec("SAVEPOINT table_rows");
    set_context(local1);
    // Fatal on purpose: the update and delete cases need r1, and without it they would match no
    // row and say nothing about the rules.
    ASSERT_EQ(outcome(minimal_insert(t, "r1")), "ok");

    struct Case {
      std::string what;
      std::optional<Context> context;
      std::string sql;
      std::string_view outcome;
    };
    // Inserts use r2 to stay clear of r1's primary key. A delete gets the same answer in all three
    // contexts, so that rule doesn't depend on the context row.
    std::vector<Case> cases = {
        {"insert without context", std::nullopt, minimal_insert(t, "r2"), kNoContext},
        {"insert with another created_at", local1, minimal_insert(t, "r2", "999"), kMetadata},
        {"insert with any stamps from sync", remote, minimal_insert(t, "r2", "999"), "ok"},
        {"delete", local2, "DELETE FROM " + name + " WHERE id = 'r1'", kHardDelete},
        {"delete from sync", remote, "DELETE FROM " + name + " WHERE id = 'r1'", kHardDelete},
        {"delete without context", std::nullopt, "DELETE FROM " + name, kHardDelete},
    };
    if (t.append_only) {
      // No context, a local one and one from sync all give the same text; the append-only rule
      // must therefore win over the missing-context rule.
      for (const auto& ctx : {std::optional<Context>{}, std::optional<Context>{local2}, std::optional<Context>{remote}}) {
        cases.push_back({"update of an append-only row", ctx, "UPDATE " + name + " SET hlc = hlc", kAppendOnly});
      }
    } else {
      const std::string where = " WHERE id = 'r1'";
      cases.push_back({"update without context", std::nullopt, "UPDATE " + name + " SET hlc = 'x'" + where, kNoContext});
      // The row still has hlc1/1000 from its insert, which doesn't match hlc2/2000.
      cases.push_back({"update with the old stamps", local2, "UPDATE " + name + " SET deleted_at = 5" + where, kMetadata});
      cases.push_back({"soft delete", local2, "UPDATE " + name + " SET deleted_at = 5, " + stamps2 + where, "ok"});
      cases.push_back({"update of id", local2, "UPDATE " + name + " SET id = 'r9', " + stamps2 + where, kImmutable});
      cases.push_back({"update of id from sync", remote, "UPDATE " + name + " SET id = 'r9'" + where, kImmutable});
      cases.push_back({"update of org_id from sync", remote, "UPDATE " + name + " SET org_id = 'o2'" + where, kImmutable});
      // The created_* columns are fixed for local writes but may be corrected by sync, so each is
      // tried both ways.
      for (const char* stamp : {"created_at = 5", "created_by_user = 'u2'", "created_by_device = 'd2'"}) {
        cases.push_back({std::string("local update of ") + stamp, local2,
                         "UPDATE " + name + " SET " + stamp + ", " + stamps2 + where, kImmutable});
        cases.push_back({std::string("update from sync of ") + stamp, remote,
                         "UPDATE " + name + " SET " + stamp + where, "ok"});
      }
      // Tried from sync only, where the stamps are not compared, so a refusal can come only from
      // the column itself.
      for (const ColumnSpec& c : t.columns) {
        if (!c.immutable) continue;
        // Differs from what minimal_insert wrote (1, '[]' or a closed-set value), so the column
        // really changes.
        const std::string value = c.kind == ColumnKind::integer ? "77" : "'changed'";
        cases.push_back({"update of " + std::string(c.name) + " from sync", remote,
                         "UPDATE " + name + " SET \"" + std::string(c.name) + "\" = " + value + where, kImmutable});
      }
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      exec("SAVEPOINT one_case");
      if (c.context) {
        set_context(*c.context);
      } else {
        clear_context();
      }
      EXPECT_EQ(outcome(c.sql), c.outcome);
      // Undoes this case alone; r1 belongs to the outer savepoint and stays for the next case.
      exec("ROLLBACK TO one_case");
      exec("RELEASE one_case");
    }
    // Removes r1 together with its clock and audit rows, so each table starts from the freshly
    // migrated state.
    exec("ROLLBACK TO table_rows");
    exec("RELEASE table_rows");
  }
}

TEST_F(MigratedSchema, TrashViewShowsDeletedPatientsButNeverAppointments) {
  set_context({});
  // No file number is given, so the label expected below is the name alone, without a "12 - " in
  // front.
  exec("INSERT INTO patients (" + std::string(kStampCols) + ", name_ar, name_en) VALUES ('p1', " +
       std::string(kStamps1) + ", NULL, 'Ahmed Ali')");
  exec("INSERT INTO appointments (" + std::string(kStampCols) + ") VALUES ('ap1', " + std::string(kStamps1) + ")");
  set_context({.hlc = "hlc2", .now_ms = 2000, .origin_seq = 8});
  const std::string stamps2 =
      ", updated_at = 2000, updated_by_user = 'user1', updated_by_device = 'dev1', hlc = 'hlc2' WHERE id = ";
  // Both rows are deleted with valid stamps; the appointment's absence from the view is then due
  // to its missing label and not to a refused update.
  exec("UPDATE patients SET deleted_at = 2000" + stamps2 + "'p1'");
  exec("UPDATE appointments SET deleted_at = 2000" + stamps2 + "'ap1'");
  EXPECT_EQ(rows("SELECT tbl, id, label, deleted_by FROM v_trash"),
            (std::vector<std::string>{"patients|p1|Ahmed Ali|user1"}));
  set_context({.hlc = "hlc3", .now_ms = 3000, .origin_seq = 9});
  exec("UPDATE patients SET deleted_at = NULL, updated_at = 3000, updated_by_user = 'user1', "
       "updated_by_device = 'dev1', hlc = 'hlc3' WHERE id = 'p1'");
  // The view reads the live state of the tables, so clearing deleted_at is enough to take the
  // patient off the list.
  EXPECT_TRUE(rows("SELECT * FROM v_trash").empty());
}

}  // namespace
}  // namespace vx::db
