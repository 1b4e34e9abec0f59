#include "pg.hpp"

#include <charconv>
#include <limits>

namespace vx::cloudsvc {

namespace {

// libpq's messages run over several lines (a hint on a second, indented);
// the log takes one line an entry.
std::string one_line(std::string text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (c == '\n' || c == '\r' || c == '\t' || c == ' ') {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

PgError error_of(PGconn* conn, const PGresult* result) {
  PgError e;
  e.message = PQerrorMessage(conn);
  e.connection_lost = PQstatus(conn) != CONNECTION_OK;
  if (result != nullptr) {
    // The primary message only: the detail of a failed statement may quote a
    // row's values, which the log must not hold.
    const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
    if (primary != nullptr) e.message = primary;
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    if (state != nullptr) e.sqlstate = state;
  }
  e.message = one_line(std::move(e.message));
  return e;
}

}  // namespace

bool PgError::database_away() const {
  // Class 08: connection exceptions; 57P01..57P03: shut down by the
  // administrator, crash shutdown, cannot connect now (starting up).
  return connection_lost || sqlstate.starts_with("08") || sqlstate == "57P01" || sqlstate == "57P02" ||
         sqlstate == "57P03";
}

bool PgError::refuses_writes() const {
  // 25006: read-only transaction; class 53: insufficient resources (a full disk).
  return sqlstate == kReadOnlyTransaction || sqlstate.starts_with("53");
}

std::int64_t PgResult::integer(int row, int col) const {
  const char* value = PQgetvalue(result_.get(), row, col);
  std::int64_t n = 0;
  std::from_chars(value, value + PQgetlength(result_.get(), row, col), n);
  return n;
}

std::string PgResult::bytes(int row, int col) const {
  if (PQfformat(result_.get(), col) == 1) {
    return std::string(PQgetvalue(result_.get(), row, col), static_cast<std::size_t>(PQgetlength(result_.get(), row, col)));
  }
  std::size_t length = 0;
  unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(PQgetvalue(result_.get(), row, col)), &length);
  if (raw == nullptr) return {};
  std::string out(reinterpret_cast<const char*>(raw), length);
  PQfreemem(raw);
  return out;
}

std::int64_t PgResult::affected() const {
  const char* n = PQcmdTuples(result_.get());
  return n == nullptr || *n == '\0' ? 0 : std::atoll(n);
}

std::expected<PgConnection, PgError> PgConnection::open(const std::string& conninfo) {
  PGconn* raw = PQconnectdb(conninfo.c_str());
  PgConnection conn(raw);
  if (raw == nullptr || PQstatus(raw) != CONNECTION_OK) {
    std::string message = raw != nullptr ? PQerrorMessage(raw) : "out of memory";
    return std::unexpected(PgError{one_line(std::move(message)), {}, true});
  }
  // Notices (a table that already exists, ...) are no business of the log.
  PQsetNoticeProcessor(raw, [](void*, const char*) {}, nullptr);
  return conn;
}

namespace {

// The parameters in libpq's form: texts, lengths and formats (bytes binary).
struct WireParams {
  explicit WireParams(const std::vector<PgParam>& params)
      : texts(params.size()), values(params.size(), nullptr), lengths(params.size(), 0), formats(params.size(), 0) {
    for (std::size_t i = 0; i < params.size(); ++i) {
      const PgParam& p = params[i];
      if (std::holds_alternative<std::nullptr_t>(p)) continue;
      if (const auto* s = std::get_if<std::string>(&p)) {
        values[i] = s->c_str();
      } else if (const auto* n = std::get_if<std::int64_t>(&p)) {
        texts[i] = std::to_string(*n);
        values[i] = texts[i].c_str();
      } else if (const auto* b = std::get_if<bool>(&p)) {
        texts[i] = *b ? "true" : "false";
        values[i] = texts[i].c_str();
      } else {
        const Bytes& bytes = std::get<Bytes>(p);
        values[i] = bytes.data.data() != nullptr ? bytes.data.data() : "";
        lengths[i] = static_cast<int>(bytes.data.size());
        formats[i] = 1;
      }
    }
  }
  int count() const { return static_cast<int>(values.size()); }

  std::vector<std::string> texts;
  std::vector<const char*> values;
  std::vector<int> lengths;
  std::vector<int> formats;
};

bool succeeded(const PGresult* raw) {
  const auto status = PQresultStatus(raw);
  return raw != nullptr && (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK);
}

}  // namespace

std::expected<PgResult, PgError> PgConnection::exec_in(std::string_view sql, const std::vector<PgParam>& params,
                                                       int result_format) {
  const WireParams wire(params);
  const std::string text(sql);
  PGresult* raw = PQexecParams(conn_.get(), text.c_str(), wire.count(), nullptr, wire.values.data(),
                               wire.lengths.data(), wire.formats.data(), result_format);
  PgResult result(raw);
  if (!succeeded(raw)) return std::unexpected(error_of(conn_.get(), raw));
  return result;
}

std::expected<PgResult, PgError> PgConnection::exec(std::string_view sql, const std::vector<PgParam>& params) {
  return exec_in(sql, params, 0);
}

std::expected<PgResult, PgError> PgConnection::exec_binary(std::string_view sql, const std::vector<PgParam>& params) {
  auto result = exec_in(sql, params, 1);
  if (!result) return result;
  const PGresult* raw = result->raw();
  for (int row = 0; row < PQntuples(raw) && !outgrown_; ++row) {
    for (int col = 0; col < PQnfields(raw); ++col) {
      if (static_cast<std::size_t>(PQgetlength(raw, row, col)) > kStreamedBytes) outgrown_ = true;
    }
  }
  return result;
}

namespace {

// A COPY's data is sent in pieces of this size: libpq's buffer grows to one.
constexpr std::size_t kCopyPiece = std::size_t{64} << 10;

void append_big_endian(std::string& out, std::uint32_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xff);
}

}  // namespace

std::expected<void, PgError> PgConnection::copy_in_bytes(std::string_view copy_sql, std::string_view value) {
  PGconn* conn = conn_.get();
  if (value.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    return std::unexpected(PgError{"a value too large to send", "54000"});
  }
  {
    const std::string text(copy_sql);
    PGresult* raw = PQexec(conn, text.c_str());
    PgResult started(raw);
    if (PQresultStatus(raw) != PGRES_COPY_IN) return std::unexpected(error_of(conn, raw));
  }
  // COPY's binary form: its signature, no flags and no header extension;
  // one row of one field (its length, then its bytes); the end mark.
  std::string head("PGCOPY\n\377\r\n\0", 11);
  append_big_endian(head, 0, 4);
  append_big_endian(head, 0, 4);
  append_big_endian(head, 1, 2);
  append_big_endian(head, static_cast<std::uint32_t>(value.size()), 4);
  bool sent = PQputCopyData(conn, head.data(), static_cast<int>(head.size())) == 1;
  for (std::size_t at = 0; sent && at < value.size(); at += kCopyPiece) {
    const std::string_view piece = value.substr(at, kCopyPiece);
    sent = PQputCopyData(conn, piece.data(), static_cast<int>(piece.size())) == 1;
  }
  const char end_mark[2] = {'\xff', '\xff'};
  sent = sent && PQputCopyData(conn, end_mark, 2) == 1;
  std::optional<PgError> failure;
  if (PQputCopyEnd(conn, sent ? nullptr : "the value was not sent whole") != 1 || !sent) failure = error_of(conn, nullptr);
  // The COPY's own result, then the end of its results.
  while (PGresult* raw = PQgetResult(conn)) {
    PgResult result(raw);
    if (PQresultStatus(raw) != PGRES_COMMAND_OK && !failure) failure = error_of(conn, raw);
  }
  if (failure) return std::unexpected(std::move(*failure));
  return {};
}

std::expected<PgResult, PgError> PgConnection::exec_then_commit(std::string_view sql, const std::vector<PgParam>& params) {
  PGconn* conn = conn_.get();
  const WireParams wire(params);
  const std::string text(sql);
  if (PQenterPipelineMode(conn) != 1) return std::unexpected(error_of(conn, nullptr));
  const bool sent = PQsendQueryParams(conn, text.c_str(), wire.count(), nullptr, wire.values.data(), wire.lengths.data(),
                                      wire.formats.data(), 0) == 1 &&
                    PQsendQueryParams(conn, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0) == 1 &&
                    PQpipelineSync(conn) == 1;
  // Each statement's results end with a null; the sync point's comes last.
  // The first of them that failed is the answer; the rest are read through.
  std::optional<PgResult> first;
  std::optional<PgError> failure;
  if (!sent) failure = error_of(conn, nullptr);
  for (int ended = 0; sent && ended <= 2;) {
    PGresult* raw = PQgetResult(conn);
    if (raw == nullptr) {
      if (PQstatus(conn) != CONNECTION_OK) {
        if (!failure) failure = error_of(conn, nullptr);
        break;
      }
      ++ended;
      continue;
    }
    PgResult result(raw);
    const auto status = PQresultStatus(raw);
    if (status == PGRES_PIPELINE_SYNC) break;
    if (status == PGRES_PIPELINE_ABORTED) continue;
    if (!succeeded(raw)) {
      if (!failure) failure = error_of(conn, raw);
    } else if (ended == 0 && !first) {
      first.emplace(std::move(result));
    }
  }
  if (PQexitPipelineMode(conn) != 1 && !failure) failure = error_of(conn, nullptr);
  if (failure) return std::unexpected(std::move(*failure));
  if (!first) return std::unexpected(PgError{"no result", {}, PQstatus(conn) != CONNECTION_OK});
  return std::move(*first);
}

std::expected<void, PgError> PgConnection::exec_script(const std::string& sql) {
  PGresult* raw = PQexec(conn_.get(), sql.c_str());
  PgResult result(raw);
  const auto status = PQresultStatus(raw);
  if (raw == nullptr || (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)) {
    return std::unexpected(error_of(conn_.get(), raw));
  }
  return {};
}

std::expected<PgTransaction, PgError> PgTransaction::begin(PgConnection& conn) {
  auto started = conn.exec("BEGIN");
  if (!started) return std::unexpected(started.error());
  return PgTransaction(conn);
}

std::expected<PgTransaction, PgError> PgTransaction::begin_read_only(PgConnection& conn) {
  auto started = conn.exec("BEGIN READ ONLY");
  if (!started) return std::unexpected(started.error());
  return PgTransaction(conn);
}

PgTransaction::~PgTransaction() {
  if (conn_ != nullptr) (void)conn_->exec("ROLLBACK");
}

std::expected<PgResult, PgError> PgTransaction::exec_and_commit(std::string_view sql, const std::vector<PgParam>& params) {
  auto result = conn_->exec_then_commit(sql, params);
  if (result) conn_ = nullptr;
  return result;
}

std::expected<std::string, PgError> PgTransaction::bytes_argument(std::string_view value, std::vector<PgParam>& params) {
  if (value.size() <= kStreamedBytes) {
    params.emplace_back(Bytes{value});
    return "$" + std::to_string(params.size());
  }
  // Dropped with the transaction, however it ends; kept as it came (its
  // statement's own table compresses it if anything does).
  if (auto made = conn_->exec_script("CREATE TEMP TABLE streamed_value (value bytea) ON COMMIT DROP; "
                                     "ALTER TABLE streamed_value ALTER COLUMN value SET STORAGE EXTERNAL");
      !made) {
    return std::unexpected(made.error());
  }
  if (auto copied = conn_->copy_in_bytes("COPY streamed_value (value) FROM STDIN (FORMAT binary)", value); !copied) {
    return std::unexpected(copied.error());
  }
  return std::string("(SELECT value FROM streamed_value)");
}

std::expected<void, PgError> PgTransaction::commit() {
  PgConnection* conn = conn_;
  conn_ = nullptr;
  auto done = conn->exec("COMMIT");
  if (!done) return std::unexpected(done.error());
  return {};
}

std::expected<PgPool::Lease, PgError> PgPool::take() {
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [&] { return !idle_.empty() || open_ < size_; });
  while (!idle_.empty()) {
    auto conn = std::move(idle_.back());
    idle_.pop_back();
    if (conn->healthy()) return Lease(*this, std::move(conn));
    --open_;
  }
  ++open_;
  lock.unlock();
  auto conn = open_counted();
  if (!conn) return std::unexpected(conn.error());
  return Lease(*this, std::move(*conn));
}

std::expected<void, PgError> PgPool::fill() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (open_ >= size_) return {};
      ++open_;
    }
    auto conn = open_counted();
    if (!conn) return std::unexpected(conn.error());
    put_back(std::move(*conn));
  }
}

std::expected<std::unique_ptr<PgConnection>, PgError> PgPool::open_counted() {
  auto conn = PgConnection::open(conninfo_);
  if (!conn) {
    std::lock_guard lock(mutex_);
    --open_;
    freed_.notify_one();
    return std::unexpected(conn.error());
  }
  return std::make_unique<PgConnection>(std::move(*conn));
}

void PgPool::discard_idle() {
  std::vector<std::unique_ptr<PgConnection>> closing;
  {
    std::lock_guard lock(mutex_);
    closing.swap(idle_);
    open_ -= closing.size();
    freed_.notify_all();
  }
  // Closed outside the lock: PQfinish may wait on the network.
}

void PgPool::put_back(std::unique_ptr<PgConnection> conn) {
  std::lock_guard lock(mutex_);
  // One whose buffers a large value grew is closed: a new one is opened when needed.
  if (conn->healthy() && !conn->outgrown()) {
    idle_.push_back(std::move(conn));
  } else {
    --open_;
  }
  freed_.notify_one();
}

}  // namespace vx::cloudsvc
