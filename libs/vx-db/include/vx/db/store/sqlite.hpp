#pragma once
// Thin RAII layer over the SQLite C interface: a connection and its prepared
// statements, with every failure returned as a SqliteError value.
// A Connection is not thread-safe; callers guard it with their own mutex.
// A Statement must not outlive the Connection that prepared it, and one taken
// from the statement cache is given back on the thread holding the connection.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace vx::db {

class StatementCache;

// An error of the SQLite layer: either a SQLite failure with its result codes
// and message, or one of this wrapper's own failures.
struct SqliteError {
  enum class Kind {
    Failure,        // SQLite returned an error code
    NoRow,          // a single-row query found no row
    ColumnType,     // a column held an unexpected storage class
    ParamCount,     // a parameter index or count did not match the statement
    InvalidInput,   // text with an interior NUL or similar, refused before SQLite
  };
  Kind kind = Kind::Failure;
  int code = 0;           // primary result code (Failure only)
  int extended_code = 0;  // extended result code (Failure only)
  std::optional<std::string> message;

  bool is_no_row() const { return kind == Kind::NoRow; }
  // The SQLite message when there is one, else a description of the failure.
  std::string describe() const;
};

template <class T>
using SqliteResult = std::expected<T, SqliteError>;

// The storage class of a column value.
enum class StorageClass { Integer, Real, Text, Blob, Null };

// A prepared statement. One taken from its connection's cache goes back to the
// cache, reset and unbound, when it is destroyed; any other is finalised.
class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Binds by 1-based index; fails with ParamCount for an index out of range.
  SqliteResult<void> bind_null(int index);
  SqliteResult<void> bind_int64(int index, std::int64_t value);
  SqliteResult<void> bind_double(int index, double value);
  SqliteResult<void> bind_text(int index, std::string_view value);
  // The same without a copy: the text must stay as it is until the statement
  // is reset (bulk writes bind texts that outlive their statement anyway).
  SqliteResult<void> bind_text_kept(int index, std::string_view value);
  SqliteResult<void> bind_blob(int index, std::span<const std::uint8_t> value);
  int parameter_count() const;

  // Runs one step: true when a row is ready, false when the statement is done.
  SqliteResult<bool> step();
  // Steps until done, ignoring rows.
  SqliteResult<void> run();
  // Resets for another run and clears the bindings.
  void reset();

  int column_count() const;
  std::string column_name(int col) const;
  StorageClass column_storage(int col) const;
  std::int64_t column_int64(int col) const;
  double column_double(int col) const;
  std::string column_text(int col) const;
  std::vector<std::uint8_t> column_blob(int col) const;
  bool column_is_null(int col) const { return column_storage(col) == StorageClass::Null; }

  sqlite3_stmt* raw() const { return stmt_; }

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  SqliteError last_error() const;
  SqliteResult<void> check_bind(int rc);
  // Gives the statement back to its cache, or finalises it.
  void release();

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  // Set while the statement is lent out by a cache: where it goes back, under
  // which of the cache's generations and text. A cache already gone (the
  // connection closed) no longer takes it.
  std::weak_ptr<StatementCache> home_;
  std::uint64_t generation_ = 0;
  std::string cache_key_;
};

class Connection {
 public:
  Connection() = default;
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Opens (creating when `create`) the database file at `path`.
  static SqliteResult<Connection> open(const std::string& path, bool create = true);
  // Opens a private in-memory database (tests, scratch work).
  static SqliteResult<Connection> open_memory();

  // Runs one or more statements with no parameters.
  SqliteResult<void> exec(std::string_view sql);
  // Prepares one statement.
  SqliteResult<Statement> prepare(std::string_view sql);
  // The statement of a fixed text from this connection's cache, prepared when
  // none is idle; reset and unbound. Goes back to the cache when destroyed.
  SqliteResult<Statement> cached(std::string_view sql);
  // Drops every idle cached statement and keeps the ones lent out from coming
  // back: run after the schema changed (migrations, trigger regeneration).
  void clear_statement_cache();
  // Rows changed by the last statement.
  std::int64_t changes() const;
  // True while a transaction is open (the connection is not in autocommit mode).
  bool in_transaction() const;
  void set_busy_timeout(int ms);

  bool is_open() const { return db_ != nullptr; }
  sqlite3* raw() const { return db_; }
  void close();

 private:
  explicit Connection(sqlite3* db);
  SqliteError last_error() const;
  sqlite3* db_ = nullptr;
  // Shared with the statements it lends out, which hold it weakly; its address
  // stays the same when the connection is moved.
  std::shared_ptr<StatementCache> cache_;
};

// A SqliteError from a result code and the connection's current message.
SqliteError sqlite_error_from(sqlite3* db, int rc);

}  // namespace vx::db
