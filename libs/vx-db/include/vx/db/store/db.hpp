#pragma once
// Db: the handle of the clinic's encrypted database. It owns the writing and
// the reading connection (each behind its own mutex), the hybrid logical
// clock (behind the clock mutex), the organisation id and the change listener
// (each behind a read-write lock), and opens read snapshots on connections of
// their own for the long reads. One handle per process, shared by all threads;
// every member function is thread-safe. Lock order: writing connection, then
// clock; the organisation id and listener locks are held only to copy a value.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <vector>

#include "vx/db/store/error.hpp"
#include "vx/db/store/hlc.hpp"
#include "vx/db/store/sqlite.hpp"

namespace vx::db {

// What the write-ahead log is cut back to once a checkpoint has emptied it:
// a long read (an export) lets it grow while writes go on, and without a
// bound the file keeps its largest size. 16 MiB is four times the log that
// the automatic checkpoint of 1,000 pages leaves.
inline constexpr std::int64_t WAL_SIZE_LIMIT_BYTES = 16 * 1024 * 1024;

// Told, after a commit, of the registry tables that the write touched.
// Called from whichever thread committed, possibly several at once.
using ChangeListener = std::function<void(const std::vector<std::string>&)>;

// The computer's clock in Unix milliseconds, as the handle reads it; tests
// give a hand-moved one so that rules of elapsed time need no sleeps.
using WallClock = std::function<std::int64_t()>;

// A connection borrowed under its mutex for as long as the guard lives.
class ConnGuard {
 public:
  ConnGuard(std::mutex& mu, Connection& conn) : lock_(mu), conn_(&conn) {}
  ConnGuard(std::unique_lock<std::mutex> held, Connection& conn) : lock_(std::move(held)), conn_(&conn) {}
  Connection& operator*() const { return *conn_; }
  Connection* operator->() const { return conn_; }
  Connection& get() const { return *conn_; }

 private:
  std::unique_lock<std::mutex> lock_;
  Connection* conn_;
};

// The clock fields of the handle, as the clock mutex guards them.
struct ClockState {
  std::uint64_t wall = 0;
  std::uint16_t counter = 0;
  std::uint64_t node = 0;
};

// Opens the reading connection of a store opened for the program's start.
using ReaderOpener = std::function<DbResult<Connection>()>;

// A read of the store on a connection of its own, inside one read transaction
// from its opening to its end: a read of the whole store (an export) sees one
// state of it and holds neither of the handle's connections, so the clinic's
// other reads and writes go on beside it. Dropping it ends the transaction
// and closes the connection.
class SnapshotReader {
 public:
  SnapshotReader(SnapshotReader&& other) noexcept = default;
  SnapshotReader& operator=(SnapshotReader&&) = delete;
  SnapshotReader(const SnapshotReader&) = delete;
  SnapshotReader& operator=(const SnapshotReader&) = delete;
  ~SnapshotReader();

  Connection& operator*() { return conn_; }
  Connection* operator->() { return &conn_; }
  Connection& get() { return conn_; }

 private:
  friend class Db;
  explicit SnapshotReader(Connection conn) : conn_(std::move(conn)) {}
  Connection conn_;
};

class Db {
 public:
  // `open_snapshot` opens a connection like the handle's own for
  // open_snapshot_reader; a handle without one opens no snapshots.
  Db(std::string device_id, Connection writer, Connection reader, ClockState clock,
     std::optional<std::string> org_id, ReaderOpener open_snapshot = {});
  // A handle whose reads go to the writing connection until end_start_reads;
  // the reading connection opens at its first use after that.
  Db(std::string device_id, Connection writer, ReaderOpener open_reader, ClockState clock,
     std::optional<std::string> org_id, ReaderOpener open_snapshot = {});
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  // Closes the writing connection, then the reading one.
  ~Db();

  // A copy: the identity changes when a store that came back from a copy
  // takes a new one (adopt_identity).
  std::string device_id() const;
  // Takes the identity a renewal just committed: the new id, and the clock's
  // new node (its time and counter stay). The caller holds the writing
  // connection, so that no write starts under the old identity meanwhile.
  void adopt_identity(std::string device_id, std::uint64_t node);

  // The writing connection: every write transaction and most command reads.
  ConnGuard lock_writer() { return ConnGuard(writer_mu_, writer_); }
  // The reading connection: lookups that must not wait behind a write. On a
  // handle opened for the start it opens at its first use after the start's
  // own reads; while another thread opens it, and should that fail, the
  // writing connection serves (and the next use tries again).
  ConnGuard lock_reader();
  // Ends the start's reads on the writing connection (their one thread is
  // done with them); further reads open the reading connection.
  void end_start_reads() { start_reads_.store(false, std::memory_order_release); }
  // Opens the reading connection now if it is not open yet.
  void warm_reader() { (void)lock_reader(); }
  // A read snapshot on a connection of its own (keyed and set up as the
  // handle's connections), its read transaction begun; for the long reads of
  // the whole store. The error of opening or beginning it; Rule on a handle
  // made without a way to open one.
  DbResult<SnapshotReader> open_snapshot_reader();

  std::optional<std::string> org_id() const;
  void set_org_id(std::optional<std::string> org_id);

  void set_change_listener(ChangeListener listener);
  std::shared_ptr<const ChangeListener> change_listener() const;

  std::int64_t clock_offset_ms() const { return clock_offset_ms_.load(); }
  // Moves the database's "now" by `offset_ms` against the computer's time.
  void set_clock_offset_ms(std::int64_t offset_ms) { clock_offset_ms_.store(offset_ms); }

  // The computer's time as the injected clock gives it (the system clock by
  // default); db_now_ms adds the offset to it.
  std::int64_t wall_ms() const;
  // Replaces the computer's clock; an empty function restores the system one.
  void set_wall_clock(WallClock clock);

  // The local tick under the clock mutex; OutOfRange leaves the clock unchanged.
  DbResult<Hlc> tick_clock();
  // The receive step under the clock mutex; OutOfRange leaves the clock unchanged.
  DbResult<Hlc> receive_clock(const Hlc& remote);
  ClockState clock_snapshot() const;
  // Puts back a snapshot (the clock repair is the one caller that sets it back).
  void restore_clock(const ClockState& state);

 private:
  mutable std::shared_mutex device_mu_;
  std::string device_id_;
  std::mutex writer_mu_;
  Connection writer_;
  std::mutex reader_mu_;
  Connection reader_;
  // Holds its own copy of the key until the reading connection is open.
  ReaderOpener open_reader_;
  std::atomic<bool> start_reads_{false};
  // Set once reader_ is open: until then a read does not wait for its opening.
  std::atomic<bool> reader_open_{false};
  // Holds its own copy of the key for the handle's life; set at construction only.
  ReaderOpener open_snapshot_;
  mutable std::mutex clock_mu_;
  ClockState clock_;
  mutable std::shared_mutex org_mu_;
  std::optional<std::string> org_id_;
  mutable std::shared_mutex listener_mu_;
  std::shared_ptr<const ChangeListener> listener_;
  std::atomic<std::int64_t> clock_offset_ms_{0};
  mutable std::shared_mutex wall_clock_mu_;
  std::shared_ptr<const WallClock> wall_clock_;
};

// A connection of its own on a database file (created when missing), keyed
// with the raw 32-byte key and proved by one read; the SQLite error when
// opening or keying fails, WrongKey when the read fails. No settings applied.
DbResult<Connection> open_keyed_database_file(const std::string& path, std::span<const std::uint8_t> key);

// Opens, keys and configures one connection to the database file; a wrong key
// (or a file that is no SQLCipher database) gives WrongKey.
DbResult<Connection> open_connection(const std::string& path, std::span<const std::uint8_t> key);

// Opens the database with its 32-byte key: migrates it (under a safety copy
// for versions 1 to 19), ensures the device row and seed, loads the clock.
DbResult<std::unique_ptr<Db>> open_database(const std::string& path, std::span<const std::uint8_t> key,
                                            const std::string& app_version);

// The same for the program's start: the reading connection is left to open
// after the start's reads (Db::end_start_reads), off the way to the first
// page.
DbResult<std::unique_ptr<Db>> open_database_for_start(const std::string& path, std::span<const std::uint8_t> key,
                                                      const std::string& app_version);

// The schema step of opening; tests pass one that fails part-way.
using MigrationRunner = std::function<DbResult<void>(Connection&)>;
DbResult<std::unique_ptr<Db>> open_database(const std::string& path, std::span<const std::uint8_t> key,
                                            const std::string& app_version, const MigrationRunner& runner);

// Stores a local stamp in local_device and takes the next origin sequence
// (the statement every local write runs); returns the text and the sequence.
DbResult<std::pair<std::string, std::int64_t>> stamp_local_device(Connection& conn, const std::string& hlc_text,
                                                                  std::int64_t now_ms);

// A copy of the organisation id, or none while the device belongs to none.
std::optional<std::string> db_org_id(const Db& db);

// Installs the change listener, replacing any earlier one.
void set_change_listener(Db& db, ChangeListener listener);

// Calls the listener (if any) with `tables`; an empty list calls nothing.
void notify_tables_changed(const Db& db, const std::vector<std::string>& tables);

// The database's current time: the computer's Unix milliseconds plus the
// clock offset, never below 0.
std::int64_t db_now_ms(const Db& db);

// One local tick stored in local_device with the next origin sequence, for a
// writer already inside an open write transaction on `conn`. Returns the stamp
// text and the origin sequence.
DbResult<std::pair<std::string, std::int64_t>> next_write_stamp(Db& db, Connection& conn);

// Merges a stamp received from another device into the clock and stores the
// result in local_device and _write_ctx; a malformed text changes nothing.
DbResult<void> observe_remote_hlc(Db& db, Connection& conn, std::string_view remote_text);

// How far this device's stored clock runs ahead of `now_ms`, and how many of
// its own column stamps beyond `now_ms + tolerance_ms` peers have or haven't seen.
struct OwnClockReport {
  std::int64_t ahead_ms = 0;
  std::int64_t unacked_rows = 0;
  std::int64_t acked_rows = 0;
};
DbResult<OwnClockReport> own_clock_ahead_report(Db& db, std::int64_t now_ms, std::int64_t tolerance_ms);

// The node of a device id: its last 8 bytes, big-endian; none for a non-UUID.
std::optional<std::uint64_t> node_from_device_id(std::string_view device_id);

}  // namespace vx::db
