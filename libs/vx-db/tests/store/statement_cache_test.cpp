#include "vx/db/store/statement_cache.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <string>

#include "store_fixture.hpp"
#include "vx/db/store/migrations.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/sql_functions.hpp"
#include "vx/db/store/triggers.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {
namespace {

using testing::query_int;
using testing::StoreFixture;

// How often the statement has been started: 0 for one just prepared, so a
// statement handed out again by the cache shows its earlier runs.
int runs(const Statement& st) { return sqlite3_stmt_status(st.raw(), SQLITE_STMTSTATUS_RUN, 0); }

class CachedStatements : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = Connection::open_memory();
    ASSERT_TRUE(c);
    conn_ = std::move(*c);
    ASSERT_TRUE(conn_.exec("CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (1), (2), (3)"));
  }
  Connection conn_;
};

constexpr std::string_view kRowsWithParameter = "SELECT x, ?1 FROM t ORDER BY x";

TEST_F(CachedStatements, AStatementGivenBackIsHandedOutAgainAndNeverToTwoHolders) {
  {
    auto st = conn_.cached(kRowsWithParameter);
    ASSERT_TRUE(st);
    EXPECT_EQ(runs(*st), 0);
    ASSERT_TRUE(st->run());
  }
  auto outer = conn_.cached(kRowsWithParameter);
  ASSERT_TRUE(outer);
  EXPECT_EQ(runs(*outer), 1);
  ASSERT_TRUE(outer->bind_text(1, "outer"));
  ASSERT_TRUE(outer->step().value_or(false));
  {
    // The same text while the first is in use: a statement of its own, which
    // leaves the outer one's row and binding alone.
    auto inner = conn_.cached(kRowsWithParameter);
    ASSERT_TRUE(inner);
    EXPECT_NE(inner->raw(), outer->raw());
    EXPECT_EQ(runs(*inner), 0);
    ASSERT_TRUE(inner->run());
  }
  ASSERT_TRUE(outer->step().value_or(false));
  EXPECT_EQ(outer->column_int64(0), 2);
  EXPECT_EQ(outer->column_text(1), "outer");
}

TEST_F(CachedStatements, ALeftoverBindingOrUnfinishedStepIsResetBeforeTheNextUse) {
  {
    // A caller that bound a value, read one row and failed.
    auto st = conn_.cached(kRowsWithParameter);
    ASSERT_TRUE(st);
    ASSERT_TRUE(st->bind_text(1, "left over"));
    ASSERT_TRUE(st->step().value_or(false));
  }
  // Nothing of it is still running: the table can be dropped and made again.
  ASSERT_TRUE(conn_.exec("DROP TABLE t; CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (1), (2), (3)"));
  auto st = conn_.cached(kRowsWithParameter);
  ASSERT_TRUE(st);
  EXPECT_EQ(runs(*st), 1);
  ASSERT_TRUE(st->step().value_or(false));
  EXPECT_EQ(st->column_int64(0), 1);
  EXPECT_TRUE(st->column_is_null(1));
}

TEST_F(CachedStatements, AFailedStepLeavesTheStatementUsable) {
  ASSERT_TRUE(conn_.exec("CREATE TABLE u (x INTEGER PRIMARY KEY)"));
  const struct {
    std::int64_t x;
    bool written;
  } inserts[] = {{1, true}, {1, false}, {2, true}};
  for (const auto& insert : inserts) {
    auto st = conn_.cached("INSERT INTO u (x) VALUES (?1)");
    ASSERT_TRUE(st);
    ASSERT_TRUE(st->bind_int64(1, insert.x));
    EXPECT_EQ(st->run().has_value(), insert.written) << insert.x;
  }
  EXPECT_EQ(testing::query_text(conn_, "SELECT group_concat(x) FROM u"), "1,2");
}

TEST_F(CachedStatements, EmptyingTheCacheKeepsEveryEarlierStatementFromComingBack) {
  { ASSERT_TRUE(conn_.cached("SELECT count(*) FROM t")->run()); }
  auto lent = conn_.cached(kRowsWithParameter);
  ASSERT_TRUE(lent);
  ASSERT_TRUE(lent->run());
  conn_.clear_statement_cache();
  lent = conn_.cached("SELECT 1");  // the one lent out before the clear is given back here
  ASSERT_TRUE(lent);
  for (std::string_view sql : {std::string_view("SELECT count(*) FROM t"), kRowsWithParameter}) {
    auto st = conn_.cached(sql);
    ASSERT_TRUE(st);
    EXPECT_EQ(runs(*st), 0) << sql;
  }
}

TEST_F(CachedStatements, AStatementOutlivingItsConnectionsCloseIsStillReleased) {
  auto st = conn_.cached(kRowsWithParameter);
  ASSERT_TRUE(st);
  ASSERT_TRUE(st->step().value_or(false));
  conn_.close();
  // Destroying `st` now finalises it on the closed connection (checked by the sanitizers).
}

TEST_F(CachedStatements, ACacheKeepsAtMostItsCapacityAndDropsTheLeastRecentlyUsed) {
  StatementCache cache(2);
  auto give = [&](const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(conn_.raw(), sql.c_str(), -1, &stmt, nullptr), SQLITE_OK);
    cache.give_back(sql, cache.generation(), stmt);
  };
  auto take_and_finalise = [&](std::string_view sql) {
    auto [stmt, key] = cache.take(sql);
    if (stmt) { EXPECT_EQ(key, sql); }
    sqlite3_finalize(stmt);
    return stmt != nullptr;
  };
  give("SELECT 1");
  give("SELECT 2");
  {
    // Used again, "SELECT 1" becomes the most recent: the next one pushes out "SELECT 2".
    auto [stmt, key] = cache.take("SELECT 1");
    ASSERT_NE(stmt, nullptr);
    cache.give_back(std::move(key), cache.generation(), stmt);
  }
  give("SELECT 3");
  EXPECT_EQ(cache.idle_count(), 2u);
  EXPECT_FALSE(take_and_finalise("SELECT 2"));
  EXPECT_TRUE(take_and_finalise("SELECT 1"));
  EXPECT_TRUE(take_and_finalise("SELECT 3"));
  // Two idle statements of one text are two entries, taken one at a time.
  give("SELECT 1");
  give("SELECT 1");
  EXPECT_TRUE(take_and_finalise("SELECT 1"));
  EXPECT_TRUE(take_and_finalise("SELECT 1"));
  EXPECT_FALSE(take_and_finalise("SELECT 1"));
}

// The schema steps after which nothing prepared before may be handed out.
struct SchemaStep {
  const char* name;
  std::uint64_t from_version;
  std::function<DbResult<void>(Connection&)> run;
};

TEST(CachedStatementsAcrossSchemaChanges, NoStatementOfTheOldSchemaIsHandedOut) {
  const SchemaStep steps[] = {
      {"last migration", SCHEMA_VERSION - 1, [](Connection& c) { return run_migrations_through(c, SCHEMA_VERSION); }},
      {"trigger regeneration", SCHEMA_VERSION, [](Connection& c) { return regenerate_triggers(c); }},
      {"failed trigger regeneration", SCHEMA_VERSION,
       [](Connection& c) -> DbResult<void> {
         std::vector<TableSpec> broken(TABLES.begin(), TABLES.end());
         broken.push_back(TableSpec{std::nullopt, "no_such_table", {}, {}, false, false});
         auto r = regenerate_triggers(c, broken);
         if (r) return std::unexpected(DbError::not_found());
         return {};
       }},
  };
  for (const SchemaStep& step : steps) {
    SCOPED_TRACE(step.name);
    auto c = Connection::open_memory();
    ASSERT_TRUE(c);
    ASSERT_TRUE(register_sql_functions(*c));
    ASSERT_TRUE(run_migrations_through(*c, step.from_version));
    constexpr std::string_view idle_sql = "SELECT count(*) FROM sqlite_master";
    constexpr std::string_view lent_sql = "SELECT count(*) FROM users";
    { ASSERT_TRUE(c->cached(idle_sql)->run()); }
    {
      auto again = c->cached(idle_sql);
      ASSERT_TRUE(again);
      EXPECT_EQ(runs(*again), 1);
    }
    auto lent = c->cached(lent_sql);
    ASSERT_TRUE(lent);
    ASSERT_TRUE(lent->run());
    ASSERT_TRUE(step.run(*c));
    lent = c->cached("SELECT 1");
    for (std::string_view sql : {idle_sql, lent_sql}) {
      auto st = c->cached(sql);
      ASSERT_TRUE(st);
      EXPECT_EQ(runs(*st), 0) << sql;
    }
  }
}

class CachedWritePath : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    db_ = open_with_org();
    ASSERT_TRUE(db_);
  }
  DbResult<void> insert_branches(const std::vector<std::string>& ids) {
    return with_write_tx(*db_, Actor{}, [&](WriteTx& tx) -> DbResult<void> {
      for (const std::string& id : ids) {
        if (auto r = insert_row(tx, "branches", id, {{"name_en", "Branch " + id}, {"is_default", std::int64_t{0}}});
            !r)
          return r;
      }
      return {};
    });
  }
  std::unique_ptr<Db> db_;
};

TEST_F(CachedWritePath, AWriteTransactionFailingMidwayLeavesTheCacheUsable) {
  const std::string a = vx::core::new_uuid7_text(), b = vx::core::new_uuid7_text();
  ASSERT_TRUE(insert_branches({a}));
  // The second row repeats an id: the insert fails inside its triggers' statement
  // after the first row and the clock, context and sync steps have run.
  auto failed = insert_branches({b, a});
  ASSERT_FALSE(failed);
  auto again = insert_branches({b});
  ASSERT_TRUE(again) << db_error_display(again.error());
  auto updated = with_write_tx(*db_, Actor{}, [&](WriteTx& tx) {
    return update_row(tx, "branches", b, {{"name_en", std::string("Renamed")}});
  });
  ASSERT_TRUE(updated) << db_error_display(updated.error());
  auto c = db_->lock_writer();
  EXPECT_EQ(query_int(*c, "SELECT count(*) FROM branches"), 2);
  EXPECT_EQ(query_int(*c, "SELECT count(*) FROM sync_tx"), 3);
  EXPECT_EQ(query_int(*c, "SELECT count(*) FROM _write_ctx"), 0);
  EXPECT_FALSE(c->in_transaction());
}

}  // namespace
}  // namespace vx::db
