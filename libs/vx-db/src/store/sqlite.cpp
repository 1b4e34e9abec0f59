/*
 * Wraps SQLite connections and prepared statements in movable owners that turn result codes into
 * SqliteError values. A connection hands out statements either freshly prepared or from its cache;
 * a cached one carries a weak link to that cache, its SQL text and the cache's generation, so that
 * dropping it gives it back, or finalises it if the cache is gone. A statement is bound, stepped,
 * read by column while on a row, and reset before it is bound again. Error details come from the
 * connection, so they are read right after the failing call, before another call replaces them.
 */
#include "vx/db/store/sqlite.hpp"

#include <sqlite3.h>

#include <utility>

#include "vx/db/store/statement_cache.hpp"

namespace vx::db {

std::string SqliteError::describe() const {
  if (message && !message->empty()) return *message;
  switch (kind) {
    case Kind::Failure: return sqlite3_errstr(extended_code ? extended_code : code);
    case Kind::NoRow: return "query returned no rows";
    case Kind::ColumnType: return "unexpected column type";
    case Kind::ParamCount: return "wrong number of parameters";
    case Kind::InvalidInput: return "invalid input";
  }
  return "sqlite error";
}

SqliteError sqlite_error_from(sqlite3* db, int rc) {
  SqliteError e;
  e.kind = SqliteError::Kind::Failure;
  // The low byte is the primary code: 2067, a unique constraint failure, gives 19, the general
  // constraint code.
  e.code = rc & 0xff;
  e.extended_code = db ? sqlite3_extended_errcode(db) : rc;
  if (db) {
    const char* msg = sqlite3_errmsg(db);
    // SQLite reports a generic text when it has none of its own; keep that too,
    // since callers need the text of trigger refusals.
    if (msg) e.message = std::string(msg);
  }
  return e;
}

namespace {

// The first statement of `sql`, or the failure; never a null statement.
SqliteResult<sqlite3_stmt*> prepare_one(sqlite3* db, std::string_view sql, unsigned flags) {
  sqlite3_stmt* stmt = nullptr;
  // The length is passed because the view need not end in NUL. Only the first statement is
  // compiled, and text after it is ignored.
  int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), flags, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    SqliteError e = sqlite_error_from(db, rc);
    if (stmt) sqlite3_finalize(stmt);
    return std::unexpected(std::move(e));
  }
  // SQL holding only blanks or comments prepares without an error and yields no statement.
  if (!stmt) return std::unexpected(SqliteError{SqliteError::Kind::InvalidInput, 0, 0, "empty statement"});
  return stmt;
}

}  // namespace

// ---- Statement ----

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      home_(std::move(other.home_)),
      generation_(other.generation_),
      cache_key_(std::move(other.cache_key_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    release();
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
    home_ = std::move(other.home_);
    generation_ = other.generation_;
    cache_key_ = std::move(other.cache_key_);
  }
  return *this;
}

Statement::~Statement() { release(); }

void Statement::release() {
  // Cleared before anything else, so that a second release, or one after a move, does nothing.
  sqlite3_stmt* stmt = std::exchange(stmt_, nullptr);
  // Locking keeps the cache alive during give_back. It yields null for a statement made by
  // prepare, and once the connection has closed.
  std::shared_ptr<StatementCache> home = home_.lock();
  home_.reset();
  if (!stmt) return;
  if (home) {
    home->give_back(std::move(cache_key_), generation_, stmt);
  } else {
    sqlite3_finalize(stmt);
  }
}

SqliteError Statement::last_error() const { return sqlite_error_from(db_, sqlite3_errcode(db_)); }

SqliteResult<void> Statement::check_bind(int rc) {
  if (rc == SQLITE_OK) return {};
  // SQLite answers RANGE when the index lies outside the statement's parameters, which count from
  // 1.
  if (rc == SQLITE_RANGE) return std::unexpected(SqliteError{SqliteError::Kind::ParamCount, rc, rc, {}});
  return std::unexpected(sqlite_error_from(db_, rc));
}

SqliteResult<void> Statement::bind_null(int index) { return check_bind(sqlite3_bind_null(stmt_, index)); }

SqliteResult<void> Statement::bind_int64(int index, std::int64_t value) {
  return check_bind(sqlite3_bind_int64(stmt_, index, value));
}

SqliteResult<void> Statement::bind_double(int index, double value) {
  return check_bind(sqlite3_bind_double(stmt_, index, value));
}

SqliteResult<void> Statement::bind_text(int index, std::string_view value) {
  return check_bind(sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT,
                                        SQLITE_UTF8));
}

// Binds without a copy: the bytes must stay alive and unchanged until the parameter is bound
// again, the bindings are cleared or the statement is finalised.
SqliteResult<void> Statement::bind_text_kept(int index, std::string_view value) {
  return check_bind(sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_STATIC, SQLITE_UTF8));
}

SqliteResult<void> Statement::bind_blob(int index, std::span<const std::uint8_t> value) {
  // A zero-length blob is still a blob, not NULL.
  static const std::uint8_t empty = 0;
  // An empty span may hold a null pointer, which SQLite would bind as NULL.
  const void* p = value.empty() ? &empty : value.data();
  return check_bind(sqlite3_bind_blob64(stmt_, index, p, value.size(), SQLITE_TRANSIENT));
}

int Statement::parameter_count() const { return sqlite3_bind_parameter_count(stmt_); }

SqliteResult<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(sqlite_error_from(db_, rc));
}

// Steps to the end and drops any rows. The statement is not reset here, so it needs a reset before
// the next bind.
SqliteResult<void> Statement::run() {
  for (;;) {
    auto r = step();
    if (!r) return std::unexpected(r.error());
    if (!*r) return {};
  }
}

// The result of sqlite3_reset is ignored: it reports the failure that the last step already
// returned.
void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

std::string Statement::column_name(int col) const {
  const char* n = sqlite3_column_name(stmt_, col);
  return n ? n : "";
}

StorageClass Statement::column_storage(int col) const {
  switch (sqlite3_column_type(stmt_, col)) {
    case SQLITE_INTEGER: return StorageClass::Integer;
    case SQLITE_FLOAT: return StorageClass::Real;
    case SQLITE_TEXT: return StorageClass::Text;
    case SQLITE_BLOB: return StorageClass::Blob;
    default: return StorageClass::Null;
  }
}

std::int64_t Statement::column_int64(int col) const { return sqlite3_column_int64(stmt_, col); }

double Statement::column_double(int col) const { return sqlite3_column_double(stmt_, col); }

std::string Statement::column_text(int col) const {
  const unsigned char* t = sqlite3_column_text(stmt_, col);
  // Asked after the text, because column_text may convert the value and the length must be that of
  // the UTF-8 result.
  int n = sqlite3_column_bytes(stmt_, col);
  return t ? std::string(reinterpret_cast<const char*>(t), static_cast<std::size_t>(n)) : std::string();
}

std::vector<std::uint8_t> Statement::column_blob(int col) const {
  const void* b = sqlite3_column_blob(stmt_, col);
  int n = sqlite3_column_bytes(stmt_, col);
  // NULL and a zero-length blob both come back empty; column_storage tells them apart.
  if (!b || n <= 0) return {};
  auto p = static_cast<const std::uint8_t*>(b);
  return std::vector<std::uint8_t>(p, p + n);
}

// ---- Connection ----

Connection::Connection(sqlite3* db) : db_(db), cache_(std::make_shared<StatementCache>()) {}

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    cache_ = std::move(other.cache_);
  }
  return *this;
}

Connection::~Connection() { close(); }

void Connection::close() {
  // Cached statements are finalised first, so that the close is not deferred
  // behind them; one still lent out is finalised when its holder drops it.
  if (cache_) {
    cache_->clear();
    // Once this reference is gone, a lent statement finds no cache to return to and finalises
    // itself.
    cache_.reset();
  }
  if (db_) {
    // close_v2 defers until outstanding statements are finalised.
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

SqliteError Connection::last_error() const { return sqlite_error_from(db_, sqlite3_errcode(db_)); }

SqliteResult<Connection> Connection::open(const std::string& path, bool create) {
  // c_str would end at the NUL, and a shorter path than the one given would be opened.
  if (path.find('\0') != std::string::npos)
    return std::unexpected(SqliteError{SqliteError::Kind::InvalidInput, 0, 0, "path contains NUL"});
  sqlite3* db = nullptr;
  // Each connection is guarded by its owner's mutex, so SQLite's own is not needed.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI | (create ? SQLITE_OPEN_CREATE : 0);
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open can still give a handle: it holds the message, and it has to be closed.
    SqliteError e = sqlite_error_from(db, rc);
    sqlite3_close_v2(db);
    return std::unexpected(std::move(e));
  }
  // From here on result codes carry the extended value, hence the mask in sqlite_error_from.
  sqlite3_extended_result_codes(db, 1);
  return Connection(db);
}

SqliteResult<Connection> Connection::open_memory() { return open(":memory:", true); }

SqliteResult<void> Connection::exec(std::string_view sql) {
  std::string text(sql);
  char* err = nullptr;
  // Statements run in order up to the first failure; without a surrounding transaction, those
  // before it stay in effect.
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    SqliteError e = sqlite_error_from(db_, rc);
    if (err) {
      e.message = std::string(err);
      sqlite3_free(err);
    }
    return std::unexpected(std::move(e));
  }
  return {};
}

SqliteResult<Statement> Connection::prepare(std::string_view sql) {
  auto stmt = prepare_one(db_, sql, 0);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  return Statement(db_, *stmt);
}

SqliteResult<Statement> Connection::cached(std::string_view sql) {
  if (!cache_) return prepare(sql);
  // take removes the statement from the cache, so two live statements with the same SQL never
  // share one handle or its bindings.
  auto [stmt, key] = cache_->take(sql);
  if (!stmt) {
    // Kept for many uses: SQLite then takes its memory from the heap rather
    // than from the lookaside meant for short-lived statements.
    auto fresh = prepare_one(db_, sql, SQLITE_PREPARE_PERSISTENT);
    if (!fresh) return std::unexpected(std::move(fresh.error()));
    stmt = *fresh;
    key = std::string(sql);
  }
  Statement out(db_, stmt);
  out.home_ = cache_;
  // If the cache is cleared while the statement is out, the generations differ and give_back
  // finalises it instead of storing it.
  out.generation_ = cache_->generation();
  out.cache_key_ = std::move(key);
  return out;
}

void Connection::clear_statement_cache() {
  if (cache_) cache_->clear();
}

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

bool Connection::in_transaction() const { return db_ != nullptr && sqlite3_get_autocommit(db_) == 0; }

void Connection::set_busy_timeout(int ms) { sqlite3_busy_timeout(db_, ms); }

}  // namespace vx::db
