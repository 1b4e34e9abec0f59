#include "vx/db/store/db.hpp"

#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <tuple>
#include <system_error>
#include <utility>

#include "vx/core/ids.hpp"
#include "vx/core/secret_bytes.hpp"
#include "vx/db/store/device_seed.hpp"
#include "vx/db/store/migrations.hpp"
#include "vx/db/store/sql_functions.hpp"
#include "vx/db/store/version_vector.hpp"
#include "vx/db/store/sqlite_err.hpp"

namespace fs = std::filesystem;

namespace vx::db {

namespace {

DbError no_row() { return DbError(SqliteError{SqliteError::Kind::NoRow, 0, 0, {}}); }

// Unix milliseconds of the precise system clock, truncated; 0 before 1970.
std::int64_t system_now_ms() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return ms < 0 ? 0 : ms;
}

constexpr const char* kSettingsBatch =
    "PRAGMA journal_mode = WAL;"
    "PRAGMA synchronous = NORMAL;"
    "PRAGMA foreign_keys = ON;"
    "PRAGMA busy_timeout = 5000;"
    "PRAGMA temp_store = MEMORY;"
    "PRAGMA recursive_triggers = OFF;"
    // Every page read from disk is decrypted: a large cache keeps hot pages.
    "PRAGMA cache_size = -65536;";

struct DeviceRow {
  std::string device_id;
  std::optional<std::string> org_id;
  std::string hlc_last;
};

DbResult<DeviceRow> ensure_device_row(Connection& conn, const std::string& app_version) {
  auto sel = conn.prepare("SELECT device_id, org_id, hlc_last FROM local_device");
  VX_DB_CHECK(sel);
  auto row = sel->step();
  VX_DB_CHECK(row);
  if (*row) {
    DeviceRow d{sel->column_text(0), std::nullopt, sel->column_text(2)};
    if (!sel->column_is_null(1)) d.org_id = sel->column_text(1);
    sel->reset();
    auto up = conn.prepare("UPDATE local_device SET app_version = ?1");
    VX_DB_CHECK(up);
    SqliteResult<void> b = up->bind_text(1, app_version);
    if (b) b = up->run();
    VX_DB_CHECK(b);
    return d;
  }
  sel->reset();
  vx::core::Uuid id = vx::core::new_uuid7();
  DeviceRow d;
  d.device_id = vx::core::uuid_to_text(id);
  std::uint64_t node = 0;
  for (int i = 8; i < 16; ++i) node = (node << 8) | id.bytes[i];
  d.hlc_last = format_hlc(Hlc{0, 0, node});
  auto ins = conn.prepare(
      "INSERT INTO local_device (singleton, device_id, hlc_last, installed_at, app_version) "
      "VALUES (1, ?1, ?2, ?3, ?4)");
  VX_DB_CHECK(ins);
  SqliteResult<void> b = ins->bind_text(1, d.device_id);
  if (b) b = ins->bind_text(2, d.hlc_last);
  if (b) b = ins->bind_int64(3, system_now_ms());
  if (b) b = ins->bind_text(4, app_version);
  if (b) b = ins->run();
  VX_DB_CHECK(b);
  return d;
}

DbResult<std::int64_t> read_user_version(Connection& conn) {
  auto st = conn.prepare("PRAGMA user_version");
  VX_DB_CHECK(st);
  auto row = st->step();
  VX_DB_CHECK(row);
  if (!*row) return std::unexpected(no_row());
  return st->column_int64(0);
}

// Upgrades a database of version 1..19 under the protection of a copy.
DbResult<void> migrate_with_copy(Connection& writer, const std::string& path, std::int64_t from_version,
                                 std::span<const std::uint8_t> key, const MigrationRunner& runner) {
  VX_DB_TRY(writer.exec("PRAGMA wal_checkpoint(TRUNCATE);"));
  fs::path db_path(path);
  fs::path copy = pre_migrate_copy_path(db_path, from_version);
  std::error_code ec;
  fs::copy_file(db_path, copy, fs::copy_options::overwrite_existing, ec);
  if (ec) return std::unexpected(DbError::io(ec));

  std::string message;
  if (auto r = runner(writer); !r) {
    message = db_error_display(r.error());
  } else if (auto check = check_after_migration(writer); !check) {
    message = check.error();
  } else {
    prune_pre_migrate_copies(db_path);
    return {};
  }
  writer.close();
  bool restored = false;
  if (restore_pre_migrate_copy(db_path, copy)) {
    auto probe = open_connection(path, key);
    restored = probe.has_value();
  }
  return std::unexpected(DbError::migration_failed(message, from_version, restored));
}

}  // namespace

// ---- Db ----

Db::Db(std::string device_id, Connection writer, Connection reader, ClockState clock,
       std::optional<std::string> org_id, ReaderOpener open_snapshot)
    : device_id_(std::move(device_id)),
      writer_(std::move(writer)),
      reader_(std::move(reader)),
      open_snapshot_(std::move(open_snapshot)),
      clock_(clock),
      org_id_(std::move(org_id)) {
  reader_open_ = reader_.is_open();
}

Db::Db(std::string device_id, Connection writer, ReaderOpener open_reader, ClockState clock,
       std::optional<std::string> org_id, ReaderOpener open_snapshot)
    : Db(std::move(device_id), std::move(writer), Connection(), clock, std::move(org_id), std::move(open_snapshot)) {
  open_reader_ = std::move(open_reader);
  start_reads_ = true;
}

// ---- snapshot reader ----

SnapshotReader::~SnapshotReader() {
  // A moved-from one holds no connection any more.
  if (conn_.is_open() && conn_.in_transaction()) (void)conn_.exec("ROLLBACK");
}

namespace {

// Begins the read transaction and takes its snapshot at once with a first read.
DbResult<void> begin_snapshot(Connection& conn) {
  VX_DB_TRY(conn.exec("BEGIN DEFERRED"));
  auto pin = conn.prepare("SELECT count(*) FROM sqlite_master");
  VX_DB_CHECK(pin);
  VX_DB_TRY(pin->step());
  return {};
}

}  // namespace

DbResult<SnapshotReader> Db::open_snapshot_reader() {
  if (!open_snapshot_) return std::unexpected(DbError::rule("this store handle opens no snapshot readers"));
  auto conn = open_snapshot_();
  if (!conn) return std::unexpected(conn.error());
  SnapshotReader own(std::move(*conn));
  if (auto r = begin_snapshot(*own); !r) return std::unexpected(r.error());
  return own;
}

ConnGuard Db::lock_reader() {
  if (!start_reads_.load(std::memory_order_acquire)) {
    std::unique_lock lock(reader_mu_, std::try_to_lock);
    // Opening the connection parses the whole schema: a read meanwhile goes
    // to the writing connection instead of waiting for it.
    if (!lock.owns_lock()) {
      if (!reader_open_.load(std::memory_order_acquire)) return lock_writer();
      lock.lock();
    }
    if (!reader_.is_open() && open_reader_) {
      if (auto opened = open_reader_()) {
        reader_ = std::move(*opened);
        open_reader_ = nullptr;
        reader_open_.store(true, std::memory_order_release);
      }
    }
    if (reader_.is_open()) return ConnGuard(std::move(lock), reader_);
  }
  return lock_writer();
}

Db::~Db() {
  {
    std::lock_guard lock(writer_mu_);
    writer_.close();
  }
  {
    std::lock_guard lock(reader_mu_);
    reader_.close();
  }
}

std::optional<std::string> Db::org_id() const {
  std::shared_lock lock(org_mu_);
  return org_id_;
}

void Db::set_org_id(std::optional<std::string> org_id) {
  std::unique_lock lock(org_mu_);
  org_id_ = std::move(org_id);
}

void Db::set_change_listener(ChangeListener listener) {
  auto fresh = std::make_shared<const ChangeListener>(std::move(listener));
  std::shared_ptr<const ChangeListener> old;
  {
    std::unique_lock lock(listener_mu_);
    old = std::exchange(listener_, std::move(fresh));
  }
  // `old` is released here, outside the lock; a call in progress keeps its own reference.
}

std::shared_ptr<const ChangeListener> Db::change_listener() const {
  std::shared_lock lock(listener_mu_);
  return listener_;
}

DbResult<Hlc> Db::tick_clock() {
  std::int64_t p = db_now_ms(*this);
  std::lock_guard lock(clock_mu_);
  auto next = hlc_tick(static_cast<std::uint64_t>(p), Hlc{clock_.wall, clock_.counter, clock_.node});
  if (!next) return std::unexpected(DbError(next.error()));
  clock_.wall = next->wall;
  clock_.counter = next->counter;
  return Hlc{clock_.wall, clock_.counter, clock_.node};
}

DbResult<Hlc> Db::receive_clock(const Hlc& remote) {
  std::int64_t p = db_now_ms(*this);
  std::lock_guard lock(clock_mu_);
  auto next = hlc_receive(static_cast<std::uint64_t>(p), Hlc{clock_.wall, clock_.counter, clock_.node}, remote);
  if (!next) return std::unexpected(DbError(next.error()));
  clock_.wall = next->wall;
  clock_.counter = next->counter;
  return Hlc{clock_.wall, clock_.counter, clock_.node};
}

ClockState Db::clock_snapshot() const {
  std::lock_guard lock(clock_mu_);
  return clock_;
}

std::string Db::device_id() const {
  std::shared_lock lock(device_mu_);
  return device_id_;
}

void Db::adopt_identity(std::string device_id, std::uint64_t node) {
  {
    std::unique_lock lock(device_mu_);
    device_id_ = std::move(device_id);
  }
  std::lock_guard lock(clock_mu_);
  clock_.node = node;
}

void Db::restore_clock(const ClockState& state) {
  std::lock_guard lock(clock_mu_);
  clock_.wall = state.wall;
  clock_.counter = state.counter;
}

// ---- opening ----

namespace {

// Runs "PRAGMA key" with the raw key; the statement text is wiped afterwards.
SqliteResult<void> apply_raw_key(Connection& conn, std::span<const std::uint8_t> key) {
  static constexpr char kHex[] = "0123456789abcdef";
  static constexpr std::string_view kHead = "PRAGMA key = \"x'";
  static constexpr std::string_view kTail = "'\";";
  vx::core::SecretBytes text(kHead.size() + key.size() * 2 + kTail.size() + 1);
  std::size_t at = 0;
  std::memcpy(text.data(), kHead.data(), kHead.size());
  at += kHead.size();
  for (std::uint8_t b : key) {
    text[at++] = static_cast<std::uint8_t>(kHex[b >> 4]);
    text[at++] = static_cast<std::uint8_t>(kHex[b & 0xf]);
  }
  std::memcpy(text.data() + at, kTail.data(), kTail.size());
  at += kTail.size();
  text[at] = 0;
  char* err = nullptr;
  int rc = sqlite3_exec(conn.raw(), reinterpret_cast<const char*>(text.data()), nullptr, nullptr, &err);
  if (err) sqlite3_free(err);
  if (rc != SQLITE_OK) return std::unexpected(sqlite_error_from(conn.raw(), rc));
  return {};
}

bool key_check_passes(Connection& conn) {
  auto st = conn.prepare("SELECT count(*) FROM sqlite_master");
  if (!st) return false;
  auto row = st->step();
  return row && *row;
}

}  // namespace

DbResult<Connection> open_keyed_database_file(const std::string& path, std::span<const std::uint8_t> key) {
  auto conn = Connection::open(path, true);
  VX_DB_CHECK(conn);
  conn->set_busy_timeout(5000);
  VX_DB_TRY(apply_raw_key(*conn, key));
  VX_DB_TRY(conn->exec("PRAGMA cipher_log_level = ERROR;"));
  // With SQLCipher a wrong key shows up as an unreadable file at the first read.
  if (!key_check_passes(*conn)) return std::unexpected(DbError::wrong_key());
  return std::move(*conn);
}

DbResult<Connection> open_connection(const std::string& path, std::span<const std::uint8_t> key) {
  auto conn = open_keyed_database_file(path, key);
  if (!conn) return std::unexpected(conn.error());
  VX_DB_TRY(conn->exec(kSettingsBatch));
  VX_DB_TRY(conn->exec("PRAGMA journal_size_limit = " + std::to_string(WAL_SIZE_LIMIT_BYTES)));
  if (auto r = register_sql_functions(*conn); !r) return std::unexpected(r.error());
  return std::move(*conn);
}

namespace {

DbResult<std::unique_ptr<Db>> open_store(const std::string& path, std::span<const std::uint8_t> key,
                                         const std::string& app_version, const MigrationRunner& runner,
                                         bool reader_after_start) {
  auto writer = open_connection(path, key);
  if (!writer) return std::unexpected(writer.error());
  auto version = read_user_version(*writer);
  if (!version) return std::unexpected(version.error());
  const auto latest = static_cast<std::int64_t>(SCHEMA_VERSION);
  // A store a later program has migrated is left as it is: this program does
  // not know its tables, and writing to it would lose what it does not know.
  if (*version > latest) {
    return std::unexpected(DbError::rule("the store has schema version " + std::to_string(*version) +
                                         ", newer than version " + std::to_string(latest) +
                                         " that this program knows: start the newer Quillora that made it"));
  }
  if (*version == 0 || *version == latest) {
    if (auto r = runner(*writer); !r) return std::unexpected(r.error());
  } else {
    if (auto r = migrate_with_copy(*writer, path, *version, key, runner); !r) return std::unexpected(r.error());
  }
  // After the writer, not beside it: two connections parsing the schema at
  // once in one process took longer together than one after the other.
  std::optional<Connection> reader;
  if (!reader_after_start) {
    auto opened = open_connection(path, key);
    if (!opened) return std::unexpected(opened.error());
    reader = std::move(*opened);
  }

  auto device = ensure_device_row(*writer, app_version);
  if (!device) return std::unexpected(device.error());
  if (auto r = ensure_device_seed(*writer); !r) return std::unexpected(r.error());
  auto node = node_from_device_id(device->device_id);
  if (!node) return std::unexpected(DbError::not_found());
  auto clock = parse_hlc(device->hlc_last);
  if (!clock) return std::unexpected(DbError(clock.error()));

  ClockState state{clock->wall, clock->counter, *node};
  // One copy of the key, zeroed when the last opener holding it goes.
  ReaderOpener open_same = [path, copy = std::make_shared<const vx::core::SecretBytes>(key)] {
    return open_connection(path, copy->span());
  };
  if (reader) {
    return std::make_unique<Db>(device->device_id, std::move(*writer), std::move(*reader), state,
                                std::move(device->org_id), std::move(open_same));
  }
  ReaderOpener open_reader = open_same;
  return std::make_unique<Db>(device->device_id, std::move(*writer), std::move(open_reader), state,
                              std::move(device->org_id), std::move(open_same));
}

}  // namespace

DbResult<std::unique_ptr<Db>> open_database(const std::string& path, std::span<const std::uint8_t> key,
                                            const std::string& app_version, const MigrationRunner& runner) {
  return open_store(path, key, app_version, runner, false);
}

DbResult<std::unique_ptr<Db>> open_database_for_start(const std::string& path, std::span<const std::uint8_t> key,
                                                      const std::string& app_version) {
  return open_store(path, key, app_version, MigrationRunner(run_migrations), true);
}

DbResult<std::unique_ptr<Db>> open_database(const std::string& path, std::span<const std::uint8_t> key,
                                            const std::string& app_version) {
  return open_database(path, key, app_version, MigrationRunner(run_migrations));
}

std::optional<std::uint64_t> node_from_device_id(std::string_view device_id) {
  auto id = vx::core::parse_uuid(device_id);
  if (!id) return std::nullopt;
  std::uint64_t node = 0;
  for (int i = 8; i < 16; ++i) node = (node << 8) | id->bytes[i];
  return node;
}

std::optional<std::string> db_org_id(const Db& db) { return db.org_id(); }

void set_change_listener(Db& db, ChangeListener listener) { db.set_change_listener(std::move(listener)); }

void notify_tables_changed(const Db& db, const std::vector<std::string>& tables) {
  if (tables.empty()) return;
  auto listener = db.change_listener();
  if (!listener || !*listener) return;
  (*listener)(tables);
}

// ---- clock ----

std::int64_t Db::wall_ms() const {
  std::shared_ptr<const WallClock> clock;
  {
    std::shared_lock lock(wall_clock_mu_);
    clock = wall_clock_;
  }
  return clock ? (*clock)() : system_now_ms();
}

void Db::set_wall_clock(WallClock clock) {
  auto fresh = clock ? std::make_shared<const WallClock>(std::move(clock)) : nullptr;
  std::unique_lock lock(wall_clock_mu_);
  wall_clock_ = std::move(fresh);
}

std::int64_t db_now_ms(const Db& db) {
  std::int64_t now = db.wall_ms() + db.clock_offset_ms();
  return now <= 0 ? 0 : now;
}

DbResult<std::pair<std::string, std::int64_t>> stamp_local_device(Connection& conn, const std::string& hlc_text,
                                                                  std::int64_t now_ms) {
  auto st = conn.cached(
      "UPDATE local_device SET hlc_last = ?1, wall_last = max(wall_last, ?2), "
      "next_origin_seq = next_origin_seq + 1 RETURNING next_origin_seq - 1");
  VX_DB_CHECK(st);
  SqliteResult<void> b = st->bind_text(1, hlc_text);
  if (b) b = st->bind_int64(2, now_ms);
  VX_DB_CHECK(b);
  auto row = st->step();
  VX_DB_CHECK(row);
  if (!*row) return std::unexpected(no_row());
  std::int64_t seq = st->column_int64(0);
  VX_DB_TRY(st->run());
  return std::pair{hlc_text, seq};
}

DbResult<std::pair<std::string, std::int64_t>> next_write_stamp(Db& db, Connection& conn) {
  auto stamp = db.tick_clock();
  if (!stamp) return std::unexpected(stamp.error());
  std::string text = format_hlc(*stamp);
  return stamp_local_device(conn, text, db_now_ms(db));
}

DbResult<void> observe_remote_hlc(Db& db, Connection& conn, std::string_view remote_text) {
  auto remote = parse_hlc(remote_text);
  if (!remote) return std::unexpected(DbError(remote.error()));
  auto next = db.receive_clock(*remote);
  if (!next) return std::unexpected(next.error());
  std::string text = format_hlc(*next);
  auto up = conn.cached("UPDATE local_device SET hlc_last = ?1");
  VX_DB_CHECK(up);
  SqliteResult<void> b = up->bind_text(1, text);
  if (b) b = up->run();
  VX_DB_CHECK(b);
  auto ctx = conn.cached("UPDATE _write_ctx SET hlc = ?1, now_ms = ?2");
  VX_DB_CHECK(ctx);
  b = ctx->bind_text(1, text);
  if (b) b = ctx->bind_int64(2, static_cast<std::int64_t>(next->wall));
  if (b) b = ctx->run();
  VX_DB_CHECK(b);
  return {};
}

namespace {

// Every read of the origin index below names it: where nearly every stamp is
// this device's, the statistics the start's PRAGMA optimize gathers lead
// SQLite to skip-scan the index and sort what it finds, reading every stamp
// past the sequence asked for.

// The first own stamp at or after origin sequence `from`: its sequence and
// whether it is at or past `prefix`; none past the last.
DbResult<std::optional<std::pair<std::int64_t, bool>>> first_own_stamp_from(Connection& conn, const std::string& device,
                                                                          std::int64_t from, const std::string& prefix) {
  auto st = conn.cached(
      "SELECT origin_seq, hlc >= ?3 FROM sync_clock INDEXED BY sync_clock_origin "
      "WHERE origin_device = ?1 AND origin_seq >= ?2 ORDER BY origin_seq LIMIT 1");
  VX_DB_CHECK(st);
  SqliteResult<void> b = st->bind_text(1, device);
  if (b) b = st->bind_int64(2, from);
  if (b) b = st->bind_text(3, prefix);
  VX_DB_CHECK(b);
  auto row = st->step();
  VX_DB_CHECK(row);
  std::optional<std::pair<std::int64_t, bool>> out;
  if (*row) out = std::pair{st->column_int64(0), st->column_int64(1) != 0};
  st->reset();
  return out;
}

// Own stamps past `prefix` among origin sequences [from, to], split at `acked`;
// `checked` reads each stamp, otherwise every entry of the range counts.
DbResult<std::pair<std::int64_t, std::int64_t>> own_stamps_in(Connection& conn, const std::string& device,
                                                              std::int64_t from, std::int64_t to,
                                                              const std::string& prefix, std::int64_t acked,
                                                              bool checked) {
  auto st = conn.cached(checked ? "SELECT coalesce(sum(origin_seq > ?4), 0), coalesce(sum(origin_seq <= ?4), 0) "
                                  "FROM sync_clock INDEXED BY sync_clock_origin "
                                  "WHERE origin_device = ?1 AND origin_seq BETWEEN ?2 AND ?3 AND hlc >= ?5"
                                : "SELECT coalesce(sum(origin_seq > ?4), 0), coalesce(sum(origin_seq <= ?4), 0) "
                                  "FROM sync_clock INDEXED BY sync_clock_origin "
                                  "WHERE origin_device = ?1 AND origin_seq BETWEEN ?2 AND ?3");
  VX_DB_CHECK(st);
  SqliteResult<void> b = st->bind_text(1, device);
  if (b) b = st->bind_int64(2, from);
  if (b) b = st->bind_int64(3, to);
  if (b) b = st->bind_int64(4, acked);
  if (b && checked) b = st->bind_text(5, prefix);
  VX_DB_CHECK(b);
  auto row = st->step();
  VX_DB_CHECK(row);
  if (!*row) return std::unexpected(no_row());
  std::pair<std::int64_t, std::int64_t> out{st->column_int64(0), st->column_int64(1)};
  st->reset();
  return out;
}

// The first row of `sql`, a read of the origin index with this device as ?1
// and an origin sequence as ?2, as `read` takes it from the statement; none
// without a row.
template <class Read>
auto own_index_row(Connection& conn, std::string_view sql, const std::string& device, std::int64_t seq, Read read)
    -> DbResult<std::optional<decltype(read(std::declval<Statement&>()))>> {
  auto st = conn.cached(sql);
  VX_DB_CHECK(st);
  SqliteResult<void> b = st->bind_text(1, device);
  if (b) b = st->bind_int64(2, seq);
  VX_DB_CHECK(b);
  auto row = st->step();
  VX_DB_CHECK(row);
  std::optional<decltype(read(*st))> out;
  if (*row) out = read(*st);
  st->reset();
  return out;
}

// The clock of the first (or last) own stamp of sequence `seq` in the
// origin index's order; none when the sequence has no stamp left.
DbResult<std::optional<std::string>> own_stamp_at_end(Connection& conn, const std::string& device, std::int64_t seq,
                                                      bool last) {
  return own_index_row(conn,
                       last ? "SELECT hlc FROM sync_clock INDEXED BY sync_clock_origin WHERE origin_device = ?1 "
                              "AND origin_seq = ?2 ORDER BY tbl DESC, row_id DESC, col DESC LIMIT 1"
                            : "SELECT hlc FROM sync_clock INDEXED BY sync_clock_origin WHERE origin_device = ?1 "
                              "AND origin_seq = ?2 ORDER BY tbl, row_id, col LIMIT 1",
                       device, seq, [](Statement& st) { return std::string(st.column_text(0)); });
}

// The greatest own origin sequence below `seq` that still has a stamp.
DbResult<std::optional<std::int64_t>> own_seq_before(Connection& conn, const std::string& device, std::int64_t seq) {
  return own_index_row(conn,
                       "SELECT origin_seq FROM sync_clock INDEXED BY sync_clock_origin WHERE origin_device = ?1 "
                       "AND origin_seq < ?2 ORDER BY origin_seq DESC LIMIT 1",
                       device, seq, [](Statement& st) { return st.column_int64(0); });
}

// Own stamps past `prefix` in the one sequence `seq`, split at `acked`. A
// write stamps every column it changes with its one tick, so a sequence
// whose first and last stamps carry the same clock is taken whole or not at
// all from the index; one whose ends differ (a merge keeps the clocks of the
// values it brings) has each of its stamps read.
DbResult<std::pair<std::int64_t, std::int64_t>> own_stamps_of_seq(Connection& conn, const std::string& device,
                                                                  std::int64_t seq, const std::string& prefix,
                                                                  std::int64_t acked) {
  auto first = own_stamp_at_end(conn, device, seq, false);
  if (!first) return std::unexpected(first.error());
  if (!*first) return std::pair<std::int64_t, std::int64_t>{0, 0};
  auto last = own_stamp_at_end(conn, device, seq, true);
  if (!last) return std::unexpected(last.error());
  if (*last == *first && **first < prefix) return std::pair<std::int64_t, std::int64_t>{0, 0};
  return own_stamps_in(conn, device, seq, seq, prefix, acked, *last != *first);
}

DbResult<bool> clock_was_repaired(Connection& conn) {
  auto st = conn.cached("SELECT 1 FROM app_kv WHERE key = 'clock.repair'");
  VX_DB_CHECK(st);
  auto row = st->step();
  VX_DB_CHECK(row);
  const bool found = *row;
  st->reset();
  return found;
}

}  // namespace

// Until a repair sets the clock back, every stamp of this device is later
// than the ones of its earlier origin sequences, and hlc_last is the latest:
// with hlc_last not past the bound nothing is, and otherwise the stamps past
// it are the tail of the (origin_device, origin_seq) index from the first one
// past it, found by halving. After a repair the acked stamps it left ahead
// break that order, so each stamp is read.
DbResult<OwnClockReport> own_clock_ahead_report(Db& db, std::int64_t now_ms, std::int64_t tolerance_ms) {
  auto conn = db.lock_reader();
  auto sel = conn->cached("SELECT hlc_last FROM local_device");
  VX_DB_CHECK(sel);
  auto row = sel->step();
  VX_DB_CHECK(row);
  if (!*row) return std::unexpected(no_row());
  auto last = parse_hlc(sel->column_text(0));
  sel->reset();
  if (!last) return std::unexpected(DbError(last.error()));

  OwnClockReport report;
  report.ahead_ms = static_cast<std::int64_t>(last->wall) - now_ms;
  std::int64_t bound = now_ms + tolerance_ms + 1;
  if (bound <= 0) bound = 0;
  auto prefix = hlc_wall_prefix(static_cast<std::uint64_t>(bound));
  if (!prefix) return std::unexpected(DbError(prefix.error()));

  auto repaired = clock_was_repaired(*conn);
  if (!repaired) return std::unexpected(repaired.error());
  if (!*repaired && last->wall < static_cast<std::uint64_t>(bound)) return report;

  auto acked = peer_acked_seq(*conn, db.device_id());
  if (!acked) return std::unexpected(acked.error());
  const std::string device = db.device_id();
  constexpr std::int64_t kAll = std::numeric_limits<std::int64_t>::max();
  if (*repaired) {
    auto all = own_stamps_in(*conn, device, std::numeric_limits<std::int64_t>::min(), kAll, *prefix, *acked, true);
    if (!all) return std::unexpected(all.error());
    std::tie(report.unacked_rows, report.acked_rows) = *all;
    return report;
  }

  // The least sequence whose first stamp at or after it is past the bound.
  auto first = first_own_stamp_from(*conn, device, std::numeric_limits<std::int64_t>::min(), *prefix);
  if (!first) return std::unexpected(first.error());
  if (!*first) return report;
  std::int64_t lo = (*first)->first, hi = lo;
  if (!(*first)->second) {
    auto max_seq =
        conn->cached("SELECT max(origin_seq) FROM sync_clock INDEXED BY sync_clock_origin WHERE origin_device = ?1");
    VX_DB_CHECK(max_seq);
    VX_DB_TRY(max_seq->bind_text(1, device));
    auto r = max_seq->step();
    VX_DB_CHECK(r);
    hi = max_seq->column_int64(0) + 1;
    max_seq->reset();
    while (lo < hi) {
      const std::int64_t mid = lo + (hi - lo) / 2;
      auto at = first_own_stamp_from(*conn, device, mid, *prefix);
      if (!at) return std::unexpected(at.error());
      if (!*at || (*at)->second) hi = mid;
      else lo = mid + 1;
    }
  }
  // Only the sequence holding the bound can have stamps on both sides of it:
  // the last one before `lo` or the first one from it. Those two are read
  // sequence by sequence; every later stamp is past the bound and counts
  // from the index alone.
  auto before = own_seq_before(*conn, device, lo);
  if (!before) return std::unexpected(before.error());
  auto from_lo = lo == kAll ? DbResult<std::optional<std::pair<std::int64_t, bool>>>(std::nullopt)
                            : first_own_stamp_from(*conn, device, lo, *prefix);
  if (!from_lo) return std::unexpected(from_lo.error());
  for (const std::optional<std::int64_t> seq : {*before, from_lo->transform([](auto p) { return p.first; })}) {
    if (!seq) continue;
    auto edge = own_stamps_of_seq(*conn, device, *seq, *prefix, *acked);
    if (!edge) return std::unexpected(edge.error());
    report.unacked_rows += edge->first;
    report.acked_rows += edge->second;
  }
  if (*from_lo && (*from_lo)->first != kAll) {
    auto tail = own_stamps_in(*conn, device, (*from_lo)->first + 1, kAll, *prefix, *acked, false);
    if (!tail) return std::unexpected(tail.error());
    report.unacked_rows += tail->first;
    report.acked_rows += tail->second;
  }
  return report;
}

}  // namespace vx::db
