// The encrypted store's engine: keyed with a raw 256-bit key, RETURNING works,
// a second connection sees committed rows, and the file is not plain SQLite.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "vx/db/store/error.hpp"
#include "vx/db/store/sqlite.hpp"

namespace fs = std::filesystem;
using vx::db::Connection;

namespace {

// The x'...' form passes 64 hex digits as the key itself, without deriving it from a passphrase.
// It has to be run on every connection before anything touches the database.
const std::string kRawKey =
    "PRAGMA key = \"x'2DD29CA851E7B56E4697B0E1F08507293D761A05CE4D1B628663F411A8086D99'\";";

fs::path temp_db() {
  // The process id keeps test runs at the same time out of each other's directory.
  fs::path dir = fs::temp_directory_path() / ("vx-smoke-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path p = dir / "smoke.db";
  fs::remove(p);
  return p;
}

}  // namespace

TEST(SqlcipherSmoke, RawKeyReturningSecondConnectionAndEncryptedHeader) {
  fs::path path = temp_db();
  {
    auto w = Connection::open(path.string());
    ASSERT_TRUE(w) << w.error().describe();
    ASSERT_TRUE(w->exec(kRawKey));
    ASSERT_TRUE(w->exec("PRAGMA journal_mode=WAL; CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT);"));
    auto ins = w->prepare("INSERT INTO t(name) VALUES (?1) RETURNING id");
    ASSERT_TRUE(ins);
    ASSERT_TRUE(ins->bind_text(1, "first"));
    auto row = ins->step();
    ASSERT_TRUE(row && *row);
    EXPECT_EQ(ins->column_int64(0), 1);
    // The step above returned a row and left the statement active. In autocommit mode the insert
    // commits once the statement finishes, and the reader below depends on that.
    ASSERT_TRUE(ins->run());

    auto r = Connection::open(path.string(), false);
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->exec(kRawKey));
    auto sel = r->prepare("SELECT name FROM t WHERE id = 1");
    ASSERT_TRUE(sel);
    auto got = sel->step();
    ASSERT_TRUE(got && *got);
    EXPECT_EQ(sel->column_text(0), "first");
  }
  // Both connections are closed by now. Closing the last one moves the WAL into the main file, so
  // the header is read from there.
  std::ifstream f(path, std::ios::binary);
  char head[16] = {};
  f.read(head, sizeof head);
  // The plain header is 15 characters and a NUL; the explicit length keeps the NUL in the
  // comparison.
  EXPECT_NE(std::string(head, 16), std::string("SQLite format 3\0", 16));
  fs::remove_all(path.parent_path());
}

TEST(SqlcipherSmoke, WrongKeyCannotRead) {
  fs::path path = temp_db();
  {
    auto w = Connection::open(path.string());
    // Gives the file an encrypted page; an empty database would have nothing for a wrong key to
    // fail on.
    ASSERT_TRUE(w && w->exec(kRawKey) && w->exec("CREATE TABLE t(x);"));
  }
  auto r = Connection::open(path.string(), false);
  ASSERT_TRUE(r);
  // Setting a key succeeds whatever its value, since SQLCipher first uses it when a page is read.
  // The query after it is what fails.
  ASSERT_TRUE(r->exec("PRAGMA key = \"x'0000000000000000000000000000000000000000000000000000000000000000'\";"));
  auto q = r->exec("SELECT count(*) FROM sqlite_master;");
  ASSERT_FALSE(q);
  EXPECT_EQ(q.error().code, SQLITE_NOTADB);
  fs::remove_all(path.parent_path());
}

TEST(SqlcipherSmoke, EngineHasFts5TrigramAndJson) {
  auto c = Connection::open_memory();
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->exec("CREATE VIRTUAL TABLE f USING fts5(x, tokenize='trigram');"));
  // json_quote marks its result as JSON, so json_object embeds it as "x" without quoting it a
  // second time.
  auto s = c->prepare("SELECT json_patch('{\"a\":1}', json_object('b', json_quote('x')))");
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->step());
  EXPECT_EQ(s->column_text(0), R"({"a":1,"b":"x"})");
}
