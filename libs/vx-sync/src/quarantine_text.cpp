/*
 * Converts quarantine records to and from JSON text. Reading is all or nothing: text that fails to
 * parse, a missing field or a wrong type gives an empty result and no error, so callers cannot
 * tell damaged text from an empty record. The key names in the writers must match those in the
 * parsers.
 */
#include "vx/sync/quarantine_text.hpp"

#include <nlohmann/json.hpp>

#include "vx/core/strict_json.hpp"

namespace vx::sync {

namespace {

std::optional<nlohmann::json> parse_strict(std::string_view text) {
  return vx::core::parse_json_refusing_repeats(text);
}

bool read_int(const nlohmann::json& object, const char* key, std::int64_t& out) {
  auto it = object.find(key);
  // Floating-point numbers are refused, even whole ones such as 1.0.
  if (it == object.end() || !it->is_number_integer()) return false;
  // Larger unsigned values would turn negative in the signed read: 9223372036854775808 is refused,
  // 9223372036854775807 passes.
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return false;
  out = it->get<std::int64_t>();
  return true;
}

bool read_text(const nlohmann::json& object, const char* key, std::string& out) {
  auto it = object.find(key);
  // The type is checked first because get would throw on a value that is not a string.
  if (it == object.end() || !it->is_string()) return false;
  out = it->get<std::string>();
  return true;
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
      // One bad entry discards the whole list, including entries already read.
      return {};
    }
    out.push_back(std::move(b));
  }
  return out;
}

// Both fields must be present; other keys are ignored.
std::optional<OwnQuarantine> parse_own_quarantine(std::string_view text) {
  auto parsed = parse_strict(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  OwnQuarantine q;
  if (!read_int(*parsed, "at", q.at) || !read_int(*parsed, "aheadMs", q.ahead_ms)) return std::nullopt;
  return q;
}

// Bytes that are not valid UTF-8 are replaced on dumping, so an id holding them does not read back
// equal to the original.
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
  // Ids come from the relay and may hold any bytes; they never fail the write.
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string own_quarantine_text(const OwnQuarantine& record) {
  nlohmann::ordered_json out;
  out["at"] = record.at;
  out["aheadMs"] = record.ahead_ms;
  return out.dump();
}

}  // namespace vx::sync
