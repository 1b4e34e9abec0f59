/*
 * Keeps track of which origin sequence numbers this database holds for each device, and of what
 * peers have reported back. record_sync_tx runs inside an open write, after its rows are in place:
 * it looks for them in sync_clock, takes the vector from load_version_vector and stores the text
 * from vv_to_json in sync_tx. peer_acked_seq goes the other way and parses the JSON vectors stored
 * for peers. A vector maps a device id to the highest sequence known for it.
 */
#include "vx/db/store/version_vector.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "vx/core/utf8.hpp"
#include "vx/db/store/sqlite_err.hpp"

namespace vx::db {

namespace {

DbError column_type_error() { return DbError(SqliteError{SqliteError::Kind::ColumnType, 0, 0, {}}); }

// Device ids in sync_vv come from other devices; one that is not UTF-8 cannot
// be written as JSON text, and must fail the write rather than throw out of it.
std::optional<JsonError> unwritable_key(const VersionVector& vv) {
  for (const auto& [device, seq] : vv) {
    if (!vx::core::is_valid_utf8(device)) return JsonError{"device id is not UTF-8", 0, 0};
  }
  return std::nullopt;
}

}  // namespace

// Reads sync_vv and then lays this device's own progress over it. A missing local_device row is an
// error, not an empty vector.
DbResult<VersionVector> load_version_vector(Connection& conn) {
  VersionVector vv;
  auto rows = conn.cached("SELECT origin_device, max_seq FROM sync_vv");
  VX_DB_CHECK(rows);
  for (;;) {
    auto step = rows->step();
    VX_DB_CHECK(step);
    if (!*step) break;
    // SQLite columns can hold a storage class other than the declared one, so both are checked on
    // each row. One bad row fails the whole load.
    if (rows->column_storage(0) != StorageClass::Text || rows->column_storage(1) != StorageClass::Integer)
      return std::unexpected(column_type_error());
    vv[rows->column_text(0)] = rows->column_int64(1);
  }
  auto dev = conn.cached("SELECT device_id, next_origin_seq FROM local_device");
  VX_DB_CHECK(dev);
  auto step = dev->step();
  VX_DB_CHECK(step);
  if (!*step) return std::unexpected(DbError(SqliteError{SqliteError::Kind::NoRow, 0, 0, {}}));
  std::string device_id = dev->column_text(0);
  std::int64_t next_seq = dev->column_int64(1);
  // next_origin_seq is the number still to be given out, so the last one used is one less. With 8
  // here and 5 in sync_vv the entry becomes 7; a larger sync_vv value is kept. At 1 nothing has
  // been used, and no entry is added.
  if (next_seq >= 2) {
    auto it = vv.find(device_id);
    std::int64_t present = it == vv.end() ? 0 : it->second;
    vv[device_id] = std::max(present, next_seq - 1);
  }
  return vv;
}

std::string vv_to_json(const VersionVector& vv) {
  std::string out = "{";
  bool first = true;
  for (const auto& [device, seq] : vv) {
    if (!first) out += ',';
    first = false;
    // dump() adds the quotes and escapes. With the replace handler, bytes that are not UTF-8
    // become U+FFFD instead of raising an exception.
    out += nlohmann::json(device).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    out += ':';
    out += std::to_string(seq);
  }
  out += '}';
  return out;
}

DbResult<void> record_sync_tx(Connection& conn, std::string_view device_id, std::int64_t origin_seq,
                              const std::optional<std::string>& user_id) {
  auto probe = conn.cached("SELECT 1 FROM sync_clock WHERE origin_device = ?1 AND origin_seq = ?2 LIMIT 1");
  VX_DB_CHECK(probe);
  VX_DB_TRY(probe->bind_text(1, device_id));
  VX_DB_TRY(probe->bind_int64(2, origin_seq));
  auto found = probe->step();
  VX_DB_CHECK(found);
  // Without a sync_clock row for this sequence the write left nothing to sync, so success is
  // returned and no sync_tx row is made.
  if (!*found) return {};

  auto vv = load_version_vector(conn);
  if (!vv) return std::unexpected(vv.error());
  (*vv)[std::string(device_id)] = origin_seq;
  // Must come before vv_to_json, which would replace the bad bytes and store a key that names
  // another device.
  if (auto bad = unwritable_key(*vv)) return std::unexpected(DbError(std::move(*bad)));
  std::string json = vv_to_json(*vv);

  auto ins = conn.cached(
      "INSERT OR REPLACE INTO sync_tx (origin_device, origin_seq, user_id, vv) VALUES (?1, ?2, ?3, ?4)");
  VX_DB_CHECK(ins);
  // Once a bind fails the later ones are skipped, so the single check below reports the first
  // error.
  SqliteResult<void> b = ins->bind_text(1, device_id);
  if (b) b = ins->bind_int64(2, origin_seq);
  if (b) b = user_id ? ins->bind_text(3, *user_id) : ins->bind_null(3);
  if (b) b = ins->bind_text(4, json);
  VX_DB_CHECK(b);
  VX_DB_TRY(ins->run());
  return {};
}

// Gives the highest sequence any stored peer vector holds for the device, or 0 if none names it.
// As a maximum, it tells that some peer got that far, not that all did.
DbResult<std::int64_t> peer_acked_seq(Connection& conn, std::string_view device_id) {
  auto rows = conn.cached("SELECT last_peer_vv FROM sync_peers WHERE last_peer_vv IS NOT NULL");
  VX_DB_CHECK(rows);
  std::int64_t best = 0;
  const std::string key(device_id);
  for (;;) {
    auto step = rows->step();
    VX_DB_CHECK(step);
    if (!*step) break;
    if (rows->column_storage(0) != StorageClass::Text) return std::unexpected(column_type_error());
    auto parsed = nlohmann::json::parse(rows->column_text(0), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) continue;
    // One value that is not an integer drops the peer's whole vector: {"a":5,"b":"x"} counts for
    // nothing, even when "a" is asked for.
    bool all_integers = std::all_of(parsed.begin(), parsed.end(),
                                    [](const nlohmann::json& v) { return v.is_number_integer(); });
    if (!all_integers) continue;
    auto it = parsed.find(key);
    if (it == parsed.end()) continue;
    // Unsigned values beyond int64 don't come from our writers; treat them as unparsable.
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) continue;
    best = std::max(best, it->get<std::int64_t>());
  }
  return best;
}

}  // namespace vx::db
