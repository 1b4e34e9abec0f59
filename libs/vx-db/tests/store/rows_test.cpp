/*
 * Checks what inserting, updating, soft-deleting and restoring a row leave behind, and what they
 * refuse. Changes go through with_write_tx, mostly by way of write(), and the tests then read the
 * row, its audit_log entries and its sync_clock stamps through a reader. An update answers with a
 * bool that tells whether anything changed, while a refusal comes back as an error. The last test
 * covers audit_operation, which records an event that is not a row change.
 */
#include "vx/db/store/rows.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "store_fixture.hpp"
#include "vx/db/store/audit.hpp"

namespace vx::db {
namespace {

using testing::query_int;
using testing::query_text;
using testing::StoreFixture;
namespace fs = std::filesystem;

// Each test has a store of its own, which is why many queries name a table without a WHERE clause.
class Rows : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    db_ = open_with_org();
    ASSERT_TRUE(db_);
  }
  // Runs `f` in one write transaction as a fixed user working from the Ui source. The result of
  // `f` is handed back, so a refusal inside it reaches the test as an error value.
  template <class F>
  auto write(F&& f) {
    return with_write_tx(*db_, Actor{std::string("0194a000-0000-7000-8000-0000000000aa"), WriteSource::Ui},
                         std::forward<F>(f));
  }
  // A failed insert is recorded but the id is returned all the same. The hash is stored as given,
  // so tests that do not look at it pass just "h".
  std::string add_user(const std::string& name, const std::string& hash) {
    std::string id = vx::core::new_uuid7_text();
    auto r = write([&](WriteTx& tx) {
      return insert_row(tx, "users", id,
                        {{"username", name},
                         {"secret_kind", std::string("pin")},
                         {"secret_hash", hash},
                         {"is_owner", std::int64_t{0}},
                         {"active", std::int64_t{1}}});
    });
    EXPECT_TRUE(r) << (r ? "" : db_error_display(r.error()));
    return id;
  }
  // Takes the reader for this one query only. A null is returned as the text "NULL", which the
  // checks on deleted_at depend on.
  std::string q(const std::string& sql) {
    auto c = db_->lock_reader();
    return query_text(*c, sql);
  }
  std::int64_t qi(const std::string& sql) {
    auto c = db_->lock_reader();
    return query_int(*c, sql);
  }
  std::unique_ptr<Db> db_;
};

TEST_F(Rows, RenamingAUserStampsAndAuditsOnlyThatColumn) {
  std::string id = add_user("sara", "$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHQ$aGFzaGhhc2g");
  EXPECT_EQ(q("SELECT json_extract(new_value, '$.secret_hash') FROM audit_log WHERE op = 'insert' AND row_id = '" +
              id + "'"),
            "[redacted]");
  // The hash passed here is the stored one, so only the name really changes. If update_row took
  // every column it is given as changed, the audit query below would list secret_hash too.
  auto r = write([&](WriteTx& tx) {
    return update_row(tx, "users", id,
                      {{"username", std::string("sara.k")},
                       {"secret_hash", std::string("$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHQ$aGFzaGhhc2g")}});
  });
  ASSERT_TRUE(r);
  EXPECT_TRUE(*r);
  EXPECT_EQ(q("SELECT group_concat(field) FROM audit_log WHERE op = 'update' AND row_id = '" + id + "'"), "username");
  // Audit values are kept as JSON, hence the quotation marks around both names.
  EXPECT_EQ(q("SELECT old_value || '>' || new_value FROM audit_log WHERE op = 'update'"), "\"sara\">\"sara.k\"");
  std::string row_hlc = q("SELECT hlc FROM users WHERE id = '" + id + "'");
  // The changed column carries the same stamp as the row. The hash was passed but not changed, so
  // its clock must not have moved along; otherwise an untouched value would look newly written.
  EXPECT_EQ(q("SELECT hlc FROM sync_clock WHERE tbl = 'users' AND col = 'username' AND row_id = '" + id + "'"),
            row_hlc);
  EXPECT_NE(q("SELECT hlc FROM sync_clock WHERE tbl = 'users' AND col = 'secret_hash' AND row_id = '" + id + "'"),
            row_hlc);

  // Changing the hash itself is audited without the hash.
  ASSERT_TRUE(write([&](WriteTx& tx) {
    return update_row(tx, "users", id, {{"secret_hash", std::string("$argon2id$v=19$m=8,t=1,p=1$bmV3c2FsdA$bmV3aGFzaA")}});
  }));
  // The entry still shows that the hash changed, but both the old and the new value are masked.
  EXPECT_EQ(q("SELECT old_value || '>' || new_value FROM audit_log WHERE field = 'secret_hash'"),
            "\"[redacted]\">\"[redacted]\"");
}

TEST_F(Rows, UpdateWritesOnlyWhatChanged) {
  std::string id = add_user("omar", "h");
  // Joins both markers of a write into one text, so a move of either one shows up.
  std::string stamp = q("SELECT updated_at || hlc FROM users");
  struct Case {
    const char* what;
    ColumnValues cols;
    bool changed;
  };
  // The cases that change nothing come first, because the stamp is taken once and any real write
  // moves it. A real 1.0 counts as different from the stored integer 1, so type matters as well as
  // value. NaN is unequal even to itself and so counts as a change.
  const Case cases[] = {
      {"empty list", {}, false},
      {"same values", {{"username", std::string("omar")}, {"active", std::int64_t{1}}}, false},
      {"integer given as real", {{"active", 1.0}}, true},
      {"NaN never equals", {{"display_name_en", std::nan("")}}, true},
  };
  for (const auto& c : cases) {
    auto r = write([&](WriteTx& tx) { return update_row(tx, "users", id, c.cols); });
    ASSERT_TRUE(r) << c.what << ": " << db_error_display(r.error());
    EXPECT_EQ(*r, c.changed) << c.what;
    if (!c.changed) { EXPECT_EQ(q("SELECT updated_at || hlc FROM users"), stamp) << c.what; }
  }
}

TEST_F(Rows, Refusals) {
  std::string user = add_user("lina", "h");
  std::string setting = vx::core::new_uuid7_text();
  ASSERT_TRUE(write([&](WriteTx& tx) {
    return insert_row(tx, "org_settings", setting, {{"key", std::string("currency")}, {"value", std::string("\"EGP\"")}});
  }));
  // The id of an existing audit row, so that the append-only cases are refused for the table's
  // rule and not because the row is missing.
  std::string audit_id = q("SELECT id FROM audit_log LIMIT 1");
  struct Case {
    const char* what;
    std::function<DbResult<void>(WriteTx&)> op;
    std::string display;
  };
  // update_row returns a bool but the cases share one signature without a value; this drops the
  // bool and keeps the error.
  auto void_of = [](DbResult<bool> r) -> DbResult<void> {
    if (!r) return std::unexpected(r.error());
    return {};
  };
  // Covers the less obvious refusals: id and deleted_at exist in the table but count as unknown
  // columns, because callers may not set them. An update with no columns still looks for its row,
  // and restoring a row that is not deleted answers "not found".
  const std::vector<Case> cases = {
      {"case differs", [&](WriteTx& tx) { return insert_row(tx, "Users", "x", {}); }, "forbidden: unknown table"},
      {"local table", [&](WriteTx& tx) { return soft_delete_row(tx, "sync_clock", "x"); }, "forbidden: unknown table"},
      {"standard column",
       [&](WriteTx& tx) { return void_of(update_row(tx, "users", user, {{"deleted_at", std::int64_t{1}}})); },
       "forbidden: unknown column"},
      {"id column", [&](WriteTx& tx) { return void_of(update_row(tx, "users", user, {{"id", std::string("y")}})); },
       "forbidden: unknown column"},
      {"immutable even when unchanged",
       [&](WriteTx& tx) { return void_of(update_row(tx, "org_settings", setting, {{"key", std::string("currency")}})); },
       "forbidden: immutable column"},
      {"append-only update",
       [&](WriteTx& tx) { return void_of(update_row(tx, "audit_log", audit_id, {{"field", std::string("x")}})); },
       "forbidden: append-only table"},
      {"append-only delete", [&](WriteTx& tx) { return soft_delete_row(tx, "audit_log", audit_id); },
       "forbidden: append-only table"},
      {"update missing row",
       [&](WriteTx& tx) { return void_of(update_row(tx, "users", "no-such-row", {})); }, "not found"},
      {"restore live row", [&](WriteTx& tx) { return restore_row(tx, "users", user); }, "not found"},
  };
  for (const auto& c : cases) {
    // Each case has a transaction of its own, so one refusal cannot affect the next.
    auto r = write(c.op);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(db_error_display(r.error()), c.display) << c.what;
  }
}

TEST_F(Rows, SoftDeleteAndRestore) {
  std::string id = add_user("nour", "h");
  ASSERT_TRUE(write([&](WriteTx& tx) { return soft_delete_row(tx, "users", id); }));
  EXPECT_NE(q("SELECT deleted_at FROM users"), "NULL");
  auto again = write([&](WriteTx& tx) { return soft_delete_row(tx, "users", id); });
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), DbErrorKind::NotFound);
  // Even an empty update is refused on a deleted row, whereas on a live row it succeeds and
  // returns false.
  auto upd = write([&](WriteTx& tx) { return update_row(tx, "users", id, {}); });
  ASSERT_FALSE(upd);
  EXPECT_EQ(upd.error().kind(), DbErrorKind::NotFound);
  ASSERT_TRUE(write([&](WriteTx& tx) { return restore_row(tx, "users", id); }));
  EXPECT_EQ(q("SELECT deleted_at FROM users"), "NULL");
  // The inner query fixes the order before the operations are joined. The refused second delete
  // and the refused update left no entry.
  EXPECT_EQ(q("SELECT group_concat(op) FROM (SELECT op FROM audit_log WHERE row_id = '" + id + "' ORDER BY rowid)"),
            "insert,delete,restore");

  // A table without a trash label and not append-only still soft-deletes.
  std::string series = vx::core::new_uuid7_text();
  ASSERT_TRUE(write([&](WriteTx& tx) {
    return insert_row(tx, "number_series", series,
                      {{"series", std::string("invoice")}, {"device_id", db_->device_id()},
                       {"prefix", std::string("INV-")}, {"last_issued", std::int64_t{0}}});
  }));
  ASSERT_TRUE(write([&](WriteTx& tx) { return soft_delete_row(tx, "number_series", series); }));
}

TEST_F(Rows, InsertFillsTheStandardColumns) {
  std::string id = vx::core::new_uuid7_text();
  // An actor without a user: both user columns stay null, which the check below reads as
  // "nonenone", while the device is still filled in.
  ASSERT_TRUE(with_write_tx(*db_, Actor{}, [&](WriteTx& tx) {
    return insert_row(tx, "branches", id, {{"name_ar", std::string("الفرع الرئيسي")}, {"is_default", std::int64_t{1}}});
  }));
  // Compared inside SQL, which gives "1" only when both times are equal and neither is null.
  EXPECT_EQ(q("SELECT created_at = updated_at FROM branches"), "1");
  EXPECT_EQ(q("SELECT coalesce(created_by_user, 'none') || coalesce(updated_by_user, 'none') FROM branches"),
            "nonenone");
  EXPECT_EQ(q("SELECT created_by_device FROM branches"), db_->device_id());
  EXPECT_EQ(q("SELECT name_ar FROM branches"), "الفرع الرئيسي");
}

TEST_F(Rows, OperationAuditEntry) {
  std::vector<std::string> told;
  // Set before the operation, so that `told` receives the tables named by that one write.
  set_change_listener(*db_, [&](const std::vector<std::string>& t) { told = t; });
  ASSERT_TRUE(audit_operation(*db_, Actor{std::nullopt, WriteSource::System}, "backup", "backup", "file",
                              nlohmann::json{{"name", "a.qlbak"}}));
  // old_value needs the coalesce, since a single null would make the whole joined text null.
  EXPECT_EQ(q("SELECT tbl || '|' || op || '|' || field || '|' || new_value || '|' || source || '|' || "
              "coalesce(old_value, 'NULL') FROM audit_log"),
            "backup|backup|file|{\"name\":\"a.qlbak\"}|system|NULL");
  EXPECT_EQ(told, std::vector<std::string>{"audit_log"});
  std::string row_id = q("SELECT row_id FROM audit_log");
  ASSERT_EQ(row_id.size(), 36u);
  // In the 36-character form of a UUID the version digit follows eight digits, a hyphen, four
  // digits and another hyphen, at index 14. A 7 there means the entry was given a time-ordered id
  // of its own.
  EXPECT_EQ(row_id[14], '7');

  // The error kind is Sqlite, so it is the database that turns the unknown operation down.
  auto bad = audit_operation(*db_, Actor{}, "backup", "no_such_op", "x", nullptr);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), DbErrorKind::Sqlite);
}

}  // namespace
}  // namespace vx::db
