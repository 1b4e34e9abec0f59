#pragma once
// PostgreSQL through libpq: a connection, a result, a transaction and a small
// pool, each owning its handle. Every statement takes its values as
// parameters ($1, $2, ...): no value is ever written into SQL text. Values
// go and come back as text, except `Bytes`, which go as binary and come back
// through `bytes()` (as binary, for a statement run with `exec_binary`).
// Failures are values.
//
// libpq builds each message whole in a buffer of its own, and keeps its
// buffers as large as they ever grew until the connection closes: a large
// value sent as a parameter would cost a second copy of it for as long as
// the connection lives. Such a value is streamed to the server instead
// (`bytes_argument`), and a connection that received one is closed once
// given back to its pool.

#include <libpq-fe.h>

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vx::cloudsvc {

// A write in a read-only transaction (the database's, or one begun so).
inline constexpr std::string_view kReadOnlyTransaction = "25006";

struct PgError {
  std::string message;
  std::string sqlstate;  // "23505" for a unique violation, ...
  bool connection_lost = false;  // the connection is broken (or could not be made)

  // The database went away or is not back yet: a broken connection, a
  // server shutting down or starting up. Worth trying again soon.
  bool database_away() const;
  // The database takes no writes now (made read-only, or its disk is full).
  bool refuses_writes() const;
  // The database refused a value the caller sent (text that is not UTF-8,
  // a number out of range): the request's fault, not the service's.
  bool bad_value() const { return sqlstate.starts_with("22"); }
};

// A binary parameter (bytea).
struct Bytes {
  std::string_view data;
};

// Values past this many bytes are streamed to the server rather than sent
// as a parameter, and a connection that read one is not kept.
inline constexpr std::size_t kStreamedBytes = std::size_t{1} << 20;

// One parameter: null, text, an integer, a boolean or bytes.
using PgParam = std::variant<std::nullptr_t, std::string, std::int64_t, bool, Bytes>;

class PgResult {
 public:
  explicit PgResult(PGresult* result) : result_(result, &PQclear) {}
  int rows() const { return PQntuples(result_.get()); }
  bool null(int row, int col) const { return PQgetisnull(result_.get(), row, col) != 0; }
  std::string text(int row, int col) const {
    return std::string(PQgetvalue(result_.get(), row, col), static_cast<std::size_t>(PQgetlength(result_.get(), row, col)));
  }
  std::optional<std::string> opt_text(int row, int col) const {
    if (null(row, col)) return std::nullopt;
    return text(row, col);
  }
  std::int64_t integer(int row, int col) const;
  std::optional<std::int64_t> opt_integer(int row, int col) const {
    if (null(row, col)) return std::nullopt;
    return integer(row, col);
  }
  bool boolean(int row, int col) const { return !null(row, col) && PQgetvalue(result_.get(), row, col)[0] == 't'; }
  // A bytea column: as it came in binary, or decoded from its text form.
  std::string bytes(int row, int col) const;
  // Rows a command changed.
  std::int64_t affected() const;
  const PGresult* raw() const { return result_.get(); }

 private:
  std::unique_ptr<PGresult, decltype(&PQclear)> result_;
};

class PgConnection {
 public:
  static std::expected<PgConnection, PgError> open(const std::string& conninfo);

  std::expected<PgResult, PgError> exec(std::string_view sql, const std::vector<PgParam>& params = {});
  // `exec` with every column of the result in binary: for columns read by `bytes`.
  std::expected<PgResult, PgError> exec_binary(std::string_view sql, const std::vector<PgParam>& params = {});
  // `copy_sql` (a COPY ... FROM STDIN (FORMAT binary) of one bytea column)
  // fed one row holding `value`, in pieces: libpq never holds it whole.
  std::expected<void, PgError> copy_in_bytes(std::string_view copy_sql, std::string_view value);
  // `sql`, then COMMIT, sent together: the server runs the commit right
  // after the statement, with no wait for this process in between. The
  // statement's result, or the first failure (after which the transaction
  // is still to be rolled back).
  std::expected<PgResult, PgError> exec_then_commit(std::string_view sql, const std::vector<PgParam>& params);
  // Several statements with no parameters (a migration file).
  std::expected<void, PgError> exec_script(const std::string& sql);
  bool healthy() const { return PQstatus(conn_.get()) == CONNECTION_OK; }
  // Whether a result held a value past kStreamedBytes: libpq's read buffer
  // is that large now, and stays so while the connection lives.
  bool outgrown() const { return outgrown_; }

 private:
  explicit PgConnection(PGconn* conn) : conn_(conn, &PQfinish) {}
  std::expected<PgResult, PgError> exec_in(std::string_view sql, const std::vector<PgParam>& params, int result_format);

  std::unique_ptr<PGconn, decltype(&PQfinish)> conn_;
  bool outgrown_ = false;
};

// BEGIN on creation; ROLLBACK when dropped without `commit` (or a
// successful `exec_and_commit`).
class PgTransaction {
 public:
  static std::expected<PgTransaction, PgError> begin(PgConnection& conn);
  // BEGIN READ ONLY: a statement that writes fails (25006) instead of being
  // undone with the rest.
  static std::expected<PgTransaction, PgError> begin_read_only(PgConnection& conn);
  PgTransaction(PgTransaction&& other) noexcept : conn_(other.conn_) { other.conn_ = nullptr; }
  PgTransaction(const PgTransaction&) = delete;
  PgTransaction& operator=(const PgTransaction&) = delete;
  PgTransaction& operator=(PgTransaction&&) = delete;
  ~PgTransaction();

  std::expected<PgResult, PgError> exec(std::string_view sql, const std::vector<PgParam>& params = {}) {
    return conn_->exec(sql, params);
  }
  std::expected<PgResult, PgError> exec_binary(std::string_view sql, const std::vector<PgParam>& params = {}) {
    return conn_->exec_binary(sql, params);
  }
  // `value` as the bytea of the statement that comes next, `params` being
  // that statement's parameters so far: up to kStreamedBytes, "$n" with the
  // value added as parameter n; past it, the value is streamed to the server
  // now, into a table of this transaction's own, and the expression that
  // reads it from there. Once a transaction for a value past kStreamedBytes.
  std::expected<std::string, PgError> bytes_argument(std::string_view value, std::vector<PgParam>& params);
  std::expected<void, PgError> commit();
  // The last statement and the commit in one round trip: a lock the
  // statement takes is held for the commit only, never while the answer
  // travels back to this process and the COMMIT comes. Committed when it
  // returns a result; rolled back when dropped otherwise.
  std::expected<PgResult, PgError> exec_and_commit(std::string_view sql, const std::vector<PgParam>& params);
  bool committed() const { return conn_ == nullptr; }

 private:
  explicit PgTransaction(PgConnection& conn) : conn_(&conn) {}
  PgConnection* conn_;
};

// Connections kept for reuse by one process; a broken one is dropped.
class PgPool {
 public:
  PgPool(std::string conninfo, std::size_t size) : conninfo_(std::move(conninfo)), size_(size) {}

  class Lease {
   public:
    Lease(PgPool& pool, std::unique_ptr<PgConnection> conn) : pool_(&pool), conn_(std::move(conn)) {}
    Lease(Lease&&) = default;
    Lease(const Lease&) = delete;
    ~Lease() {
      if (conn_) pool_->put_back(std::move(conn_));
    }
    PgConnection& operator*() { return *conn_; }
    PgConnection* operator->() { return conn_.get(); }

   private:
    PgPool* pool_;
    std::unique_ptr<PgConnection> conn_;
  };

  std::expected<Lease, PgError> take();
  // Opens every connection the pool may hold, until the first failure. A
  // pool filled before the first request has none to open under a burst,
  // when each new one (a new server process, its caches empty) would keep
  // its request, and the clinic's row lock that request comes to take,
  // waiting.
  std::expected<void, PgError> fill();
  // Closes the idle connections: after one was found broken, the others,
  // made to the same server, most likely are too.
  void discard_idle();

 private:
  // Opens a connection for a place already counted in open_, and gives the
  // place back when the server refuses.
  std::expected<std::unique_ptr<PgConnection>, PgError> open_counted();
  void put_back(std::unique_ptr<PgConnection> conn);

  std::string conninfo_;
  std::size_t size_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<std::unique_ptr<PgConnection>> idle_;
  std::size_t open_ = 0;
};

}  // namespace vx::cloudsvc
