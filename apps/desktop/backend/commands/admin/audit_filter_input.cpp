/*
 * Decodes an audit filter from JSON, given as an object with named fields or as an array of five
 * values. Each reader fills one field and answers nothing on success or a reason on failure; the
 * first reason skips the remaining reads and becomes the error. Null means no condition, a missing
 * object key reads as null, and unknown keys are ignored.
 */
#include "commands/admin/audit_filter_input.hpp"

#include <cstdint>
#include <string_view>

namespace vx::app {

namespace {

using Reason = std::unexpected<std::string>;

// A text condition: a string, or null/missing for none.
std::optional<std::string> read_text(const nlohmann::json& v, std::string_view key, std::optional<std::string>& out) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_string()) return "`" + std::string(key) + "` must be a string or null";
  out = v.get<std::string>();
  return std::nullopt;
}

std::optional<std::string> read_before(const nlohmann::json& v, std::optional<std::int64_t>& out) {
  if (v.is_null()) return std::nullopt;
  if (v.is_number_unsigned()) {
    // Checked before the cast: 9223372036854775808 fits the unsigned type but not the signed one.
    // Negative integers are not stored as unsigned and take the path below, where fractions are
    // refused.
    if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return "`before` is out of range";
    out = static_cast<std::int64_t>(v.get<std::uint64_t>());
    return std::nullopt;
  }
  if (!v.is_number_integer()) return "`before` must be an integer or null";
  out = v.get<std::int64_t>();
  return std::nullopt;
}

std::optional<std::string> read_limit(const nlohmann::json& v, std::optional<std::uint32_t>& out) {
  if (v.is_null()) return std::nullopt;
  // The comparison is made in 64 bits, before narrowing; otherwise 4294967296 would become a limit
  // of 0.
  if (!v.is_number_unsigned() || v.get<std::uint64_t>() > UINT32_MAX) {
    return "`limit` must be an integer from 0 to 4294967295 or null";
  }
  out = static_cast<std::uint32_t>(v.get<std::uint64_t>());
  return std::nullopt;
}

const nlohmann::json& member(const nlohmann::json& obj, const char* key) {
  // Static, because the function returns a reference and a local null would be gone by then. For a
  // key that is found, the reference points into `obj`.
  static const nlohmann::json null_value;
  auto it = obj.find(key);
  return it == obj.end() ? null_value : *it;
}

}  // namespace

std::expected<vx::db::AuditFilter, std::string> audit_filter_from_json(const nlohmann::json& j) {
  vx::db::AuditFilter f;
  std::optional<std::string> bad;
  if (j.is_object()) {
    if (!bad) bad = read_text(member(j, "tbl"), "tbl", f.tbl);
    if (!bad) bad = read_text(member(j, "rowId"), "rowId", f.row_id);
    if (!bad) bad = read_text(member(j, "userId"), "userId", f.user_id);
    if (!bad) bad = read_before(member(j, "before"), f.before);
    if (!bad) bad = read_text(member(j, "beforeId"), "beforeId", f.before_id);
    if (!bad) bad = read_limit(member(j, "limit"), f.limit);
  } else if (j.is_array() && j.size() == 5) {
    // The positions are fixed: tbl, rowId, userId, before, limit. This form has no place for
    // beforeId, so only an object can carry it.
    if (!bad) bad = read_text(j[0], "tbl", f.tbl);
    if (!bad) bad = read_text(j[1], "rowId", f.row_id);
    if (!bad) bad = read_text(j[2], "userId", f.user_id);
    if (!bad) bad = read_before(j[3], f.before);
    if (!bad) bad = read_limit(j[4], f.limit);
  } else {
    bad = "expected an object, or an array of five values";
  }
  // A filter filled in part is discarded along with the failure.
  if (bad) return Reason(std::move(*bad));
  // The continuation only means something beside the time it continues.
  if (!f.before) f.before_id.reset();
  return f;
}

}  // namespace vx::app
