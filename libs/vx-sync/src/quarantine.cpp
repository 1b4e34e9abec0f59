#include "vx/sync/quarantine.hpp"

#include <set>
#include <vector>

#include <nlohmann/json.hpp>

namespace vx::sync {

namespace {

// Parses `text` as one JSON value, refusing a key repeated in any object.
std::optional<nlohmann::json> parse_strict(std::string_view text) {
  bool repeated = false;
  std::vector<std::set<std::string>> open;  // the keys seen, per object being read
  auto parsed = nlohmann::json::parse(
      text.begin(), text.end(),
      [&](int, nlohmann::json::parse_event_t event, nlohmann::json& value) {
        using E = nlohmann::json::parse_event_t;
        if (event == E::object_start) open.emplace_back();
        if (event == E::object_end && !open.empty()) open.pop_back();
        if (event == E::key && !open.empty() && !open.back().insert(value.get<std::string>()).second) repeated = true;
        return true;
      },
      false);
  if (parsed.is_discarded() || repeated) return std::nullopt;
  return parsed;
}

bool read_int(const nlohmann::json& object, const char* key, std::int64_t& out) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return false;
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return false;
  out = it->get<std::int64_t>();
  return true;
}

bool read_text(const nlohmann::json& object, const char* key, std::string& out) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

vx::db::DbResult<std::optional<std::string>> read_value(vx::db::Db& db, const char* key) {
  auto conn = db.lock_reader();
  auto st = conn->prepare("SELECT value FROM app_kv WHERE key = ?1");
  if (!st) return std::unexpected(vx::db::db_error_from_sqlite(st.error()));
  if (auto b = st->bind_text(1, key); !b) return std::unexpected(vx::db::db_error_from_sqlite(b.error()));
  auto row = st->step();
  if (!row) return std::unexpected(vx::db::db_error_from_sqlite(row.error()));
  if (!*row || st->column_storage(0) != vx::db::StorageClass::Text) return std::optional<std::string>{};
  return std::optional<std::string>{st->column_text(0)};
}

}  // namespace

std::vector<QuarantinedBatch> parse_batch_quarantine(std::string_view text) {
  auto parsed = parse_strict(text);
  if (!parsed || !parsed->is_array()) return {};
  std::vector<QuarantinedBatch> out;
  for (const nlohmann::json& entry : *parsed) {
    if (!entry.is_object()) return {};
    QuarantinedBatch b;
    if (!read_text(entry, "batchId", b.batch_id) || !read_text(entry, "origin", b.origin) ||
        !read_int(entry, "fromSeq", b.from_seq) || !read_int(entry, "toSeq", b.to_seq) ||
        !read_int(entry, "aheadMs", b.ahead_ms) || !read_int(entry, "firstSeen", b.first_seen)) {
      return {};
    }
    out.push_back(std::move(b));
  }
  return out;
}

std::optional<OwnQuarantine> parse_own_quarantine(std::string_view text) {
  auto parsed = parse_strict(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  OwnQuarantine q;
  if (!read_int(*parsed, "at", q.at) || !read_int(*parsed, "aheadMs", q.ahead_ms)) return std::nullopt;
  return q;
}

vx::db::DbResult<std::vector<QuarantinedBatch>> load_batch_quarantine(vx::db::Db& db) {
  auto text = read_value(db, kBatchQuarantineKey);
  if (!text) return std::unexpected(text.error());
  if (!*text) return std::vector<QuarantinedBatch>{};
  return parse_batch_quarantine(**text);
}

vx::db::DbResult<std::optional<OwnQuarantine>> load_own_clock_quarantine(vx::db::Db& db) {
  auto text = read_value(db, kOwnQuarantineKey);
  if (!text) return std::unexpected(text.error());
  if (!*text) return std::optional<OwnQuarantine>{};
  return parse_own_quarantine(**text);
}

}  // namespace vx::sync
