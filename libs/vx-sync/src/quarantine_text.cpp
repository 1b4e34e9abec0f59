#include "vx/sync/quarantine_text.hpp"

#include <limits>

#include <nlohmann/json.hpp>

#include "vx/core/strict_json.hpp"

namespace vx::sync {

namespace {

using json = nlohmann::json;

bool read_int(const json& object, const char* key, std::int64_t& out) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return false;
  if (it->is_number_unsigned()) {
    const auto u = it->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    out = static_cast<std::int64_t>(u);
    return true;
  }
  out = it->get<std::int64_t>();
  return true;
}

bool read_text(const json& object, const char* key, std::string& out) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

}  // namespace

std::string batch_quarantine_text(const std::vector<QuarantinedBatch>& list) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const QuarantinedBatch& q : list) {
    nlohmann::ordered_json item;
    item["batchId"] = q.batch_id;
    item["origin"] = q.origin;
    item["fromSeq"] = q.from_seq;
    item["toSeq"] = q.to_seq;
    item["aheadMs"] = q.ahead_ms;
    item["firstSeen"] = q.first_seen;
    out.push_back(std::move(item));
  }
  // Ids come from the relay and may hold any bytes; never let them fail the write.
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::vector<QuarantinedBatch> parse_batch_quarantine(std::string_view text) {
  auto parsed = vx::core::parse_json_refusing_repeats(text);
  if (!parsed || !parsed->is_array()) return {};
  std::vector<QuarantinedBatch> list;
  for (const json& item : *parsed) {
    QuarantinedBatch q;
    if (!item.is_object() || !read_text(item, "batchId", q.batch_id) || !read_text(item, "origin", q.origin) ||
        !read_int(item, "fromSeq", q.from_seq) || !read_int(item, "toSeq", q.to_seq) ||
        !read_int(item, "aheadMs", q.ahead_ms) || !read_int(item, "firstSeen", q.first_seen))
      return {};
    list.push_back(std::move(q));
  }
  return list;
}

std::string own_quarantine_text(const OwnQuarantine& record) {
  nlohmann::ordered_json out;
  out["at"] = record.at;
  out["aheadMs"] = record.ahead_ms;
  return out.dump();
}

std::optional<OwnQuarantine> parse_own_quarantine(std::string_view text) {
  auto parsed = vx::core::parse_json_refusing_repeats(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  OwnQuarantine record;
  if (!read_int(*parsed, "at", record.at) || !read_int(*parsed, "aheadMs", record.ahead_ms)) return std::nullopt;
  return record;
}

}  // namespace vx::sync
