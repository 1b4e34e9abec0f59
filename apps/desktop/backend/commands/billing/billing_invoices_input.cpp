/*
 * Decodes the draft, line, discount and bucket arguments of the invoice commands into typed
 * inputs, refusing a malformed one with a text that names the member and what was expected. A
 * record passes through read_record, which finds `input`, gathers the repeated members of the raw
 * body and calls the decoder; the decoder checks the shape through Record before it reads members
 * by position. The public readers reject the reply themselves when they return nothing, so a
 * caller must then return without answering. Business rules such as allowed quantities are left to
 * the billing data.
 */
#include "commands/billing/billing_invoices_input.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <limits>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/shared/discount_input.hpp"
#include "app/optional_json.hpp"
#include "app/value_text.hpp"
#include "vx/core/strict_json.hpp"

namespace vx::app {

namespace {

using Failure = std::unexpected<std::string>;

std::string found(const nlohmann::json& v) { return shown_typed_value(v); }

// A record's declared members, looked up in its object or by position in its
// array form, with the repeats of the text as sent at `path`.
class Record {
 public:
  // Keeps a reference and views, not copies, so the JSON value and the field array must outlive
  // the record.
  Record(const nlohmann::json& value, std::string_view type, std::span<const char* const> fields)
      : value_(value), type_(type), fields_(fields) {}

  // Why the value is not this record at all, or a declared member repeats.
  std::optional<std::string> shape_refusal(const std::vector<vx::core::RepeatedMember>& repeats,
                                           const std::vector<std::string>& path) const {
    // The array form must give every field, optional ones included: five elements for a LineInput
    // are refused with "invalid length 5, expected struct LineInput with 7 elements". It has no
    // member names, so no repeat can occur at this level.
    if (value_.is_array()) {
      if (value_.size() == fields_.size()) return std::nullopt;
      return "invalid length " + std::to_string(value_.size()) + ", expected struct " + std::string(type_) +
             " with " + std::to_string(fields_.size()) + " elements";
    }
    if (!value_.is_object()) return "invalid type: " + found(value_) + ", expected struct " + std::string(type_);
    // The parsed object keeps one value per key, so a repeat shows only in the list made from the
    // text. Repeats at another path are skipped, as are repeats of undeclared members; one inside
    // the discount is judged by discount_value.
    for (const auto& r : repeats) {
      if (r.path != path) continue;
      if (std::ranges::any_of(fields_, [&](const char* f) { return r.key == f; }))
        return "duplicate field `" + r.key + "`";
    }
    return std::nullopt;
  }

  // The member, or null for one the object leaves out.
  const nlohmann::json* member(std::size_t index) const {
    // Indexes without a bounds check, so shape_refusal must have accepted the value first.
    if (value_.is_array()) return &value_[index];
    auto it = value_.find(fields_[index]);
    return it == value_.end() ? nullptr : &*it;
  }

  // Where member `index` sits in the request text.
  std::vector<std::string> path_of(std::vector<std::string> path, std::size_t index) const {
    // For index 5 of a line, {"input"} becomes {"input", "discount"} in the object form and
    // {"input", "5"} in the array form.
    path.push_back(value_.is_array() ? std::to_string(index) : std::string(fields_[index]));
    return path;
  }

  const char* name(std::size_t index) const { return fields_[index]; }

 private:
  const nlohmann::json& value_;
  std::string_view type_;
  std::span<const char* const> fields_;
};

std::string at(const char* field) { return std::string(" at `") + field + "`"; }

using optional_json::read_text;
using optional_json::wrong_type_at;

// `where` is put into the message as given, either like at("appliesTo") or empty. The match is
// exact, so "Visit" is an unknown variant.
std::expected<vx::db::AppliesTo, std::string> applies_to_value(const nlohmann::json& v, const std::string& where) {
  if (v.is_string()) {
    const auto& text = v.get_ref<const std::string&>();
    if (text == "visit") return vx::db::AppliesTo::Visit;
    if (text == "plan") return vx::db::AppliesTo::Plan;
    return Failure("unknown variant `" + text + "`" + where + ", expected `visit` or `plan`");
  }
  return Failure("invalid type: " + found(v) + where + ", expected `visit` or `plan`");
}

// The first element that is not a string refuses the whole list; an empty array is a valid empty
// list.
std::expected<std::vector<std::string>, std::string> text_list(const nlohmann::json& v, const char* field) {
  if (!v.is_array()) return Failure("invalid type: " + found(v) + at(field) + ", expected a sequence");
  std::vector<std::string> out;
  for (const auto& e : v) {
    if (!e.is_string()) return Failure("invalid type: " + found(e) + at(field) + ", expected a string");
    out.push_back(e.get<std::string>());
  }
  return out;
}

// A JSON integer from `lo` to `hi`: fractions, exponents, texts and values out
// of range are refused, never rounded or wrapped.
std::expected<std::int64_t, std::string> integer_value(const nlohmann::json& v, const char* field, std::int64_t lo,
                                                       std::uint64_t hi, const char* type) {
  // The parser stores non-negative integers as unsigned and negative ones as signed, and
  // is_number_integer is true for both, so the unsigned test comes first. `lo` is thus compared
  // only with negative numbers, and `hi` must fit int64 for the cast to hold. With `lo` 0, -1 is
  // an invalid value; 1.5 is an invalid type.
  if (v.is_number_unsigned()) {
    if (v.get<std::uint64_t>() <= hi) return static_cast<std::int64_t>(v.get<std::uint64_t>());
  } else if (v.is_number_integer()) {
    if (v.get<std::int64_t>() >= lo) return v.get<std::int64_t>();
  } else {
    return Failure("invalid type: " + found(v) + at(field) + ", expected " + type);
  }
  return Failure("invalid value: " + v.dump() + at(field) + ", expected " + type);
}

// A discount value at `path` of the request text, its own repeats refused.
std::expected<std::optional<vx::core::Discount>, std::string> discount_value(
    const nlohmann::json& v, const std::vector<vx::core::RepeatedMember>& repeats,
    const std::vector<std::string>& path) {
  // Only objects can repeat a name; any other form goes straight to read_discount, which accepts
  // or refuses it.
  if (v.is_object()) {
    for (const auto& r : repeats)
      if (r.path == path && (r.key == "kind" || r.key == "value")) return Failure("duplicate field `" + r.key + "`");
  }
  return read_discount(v);
}

// The order is part of the format: it gives the positions of the array form and the indexes used
// by the decoders below. Moving or adding a name means changing those numbers too.
constexpr std::array<const char*, 5> kDraftFields = {"appliesTo", "visitId", "planId", "performedIds", "notes"};
constexpr std::array<const char*, 7> kLineFields = {"descriptionAr", "descriptionEn", "qty",           "unitPricePt",
                                                    "vatExempt",     "discount",      "discountReason"};

// `visitId`, `planId` and `notes` may be left out. An explicit null for `appliesTo` counts as
// present and is refused for its type, not as missing.
std::expected<vx::db::DraftInput, std::string> draft_input(const nlohmann::json& j,
                                                           const std::vector<vx::core::RepeatedMember>& repeats) {
  const Record rec(j, "DraftInput", kDraftFields);
  if (auto refusal = rec.shape_refusal(repeats, {"input"})) return Failure(*refusal);
  vx::db::DraftInput in;
  // Wrong types first, in declaration order; then the missing members.
  if (const auto* v = rec.member(0)) {
    auto kind = applies_to_value(*v, at("appliesTo"));
    if (!kind) return Failure(kind.error());
    in.applies_to = *kind;
  }
  auto visit = read_text(rec.member(1), wrong_type_at("visitId", "a string"));
  if (!visit) return Failure(visit.error());
  in.visit_id = std::move(*visit);
  auto plan = read_text(rec.member(2), wrong_type_at("planId", "a string"));
  if (!plan) return Failure(plan.error());
  in.plan_id = std::move(*plan);
  if (const auto* v = rec.member(3)) {
    auto ids = text_list(*v, "performedIds");
    if (!ids) return Failure(ids.error());
    in.performed_ids = std::move(*ids);
  }
  auto notes = read_text(rec.member(4), wrong_type_at("notes", "a string"));
  if (!notes) return Failure(notes.error());
  in.notes = std::move(*notes);
  // Left to the end on purpose of the order above: a record with a numeric `visitId` and no
  // `appliesTo` is refused for the wrong type, and only a record with sound types hears of a
  // missing member.
  if (!rec.member(0)) return Failure(std::string("missing field `appliesTo`"));
  if (!rec.member(3)) return Failure(std::string("missing field `performedIds`"));
  return in;
}

std::expected<vx::db::LineInput, std::string> line_input(const nlohmann::json& j,
                                                         const std::vector<vx::core::RepeatedMember>& repeats) {
  const Record rec(j, "LineInput", kLineFields);
  if (auto refusal = rec.shape_refusal(repeats, {"input"})) return Failure(*refusal);
  vx::db::LineInput in;
  auto ar = read_text(rec.member(0), wrong_type_at("descriptionAr", "a string"));
  if (!ar) return Failure(ar.error());
  in.description_ar = std::move(*ar);
  auto en = read_text(rec.member(1), wrong_type_at("descriptionEn", "a string"));
  if (!en) return Failure(en.error());
  in.description_en = std::move(*en);
  if (const auto* v = rec.member(2)) {
    // Accepts the full u32 range, then caps it to fit the int32 field: 4000000000 becomes
    // 2147483647, where a bare cast would give -294967296.
    auto qty = integer_value(*v, "qty", 0, std::numeric_limits<std::uint32_t>::max(), "u32");
    if (!qty) return Failure(qty.error());
    // Every quantity above the accepted 999 is refused alike by the line check.
    in.qty = static_cast<std::int32_t>(std::min<std::int64_t>(*qty, std::numeric_limits<std::int32_t>::max()));
  }
  if (const auto* v = rec.member(3)) {
    // Any int64 passes, negative prices included; only the type and width are checked here.
    auto price = integer_value(*v, "unitPricePt", std::numeric_limits<std::int64_t>::min(),
                               static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()), "i64");
    if (!price) return Failure(price.error());
    in.unit_price_pt = *price;
  }
  // Checks the type only. The value is read at the end, once the member is known to exist.
  if (const auto* v = rec.member(4); v && !v->is_boolean())
    return Failure("invalid type: " + found(*v) + at("vatExempt") + ", expected a boolean");
  if (const auto* v = rec.member(5)) {
    // The path leads to the discount inside the record, so its own repeated `kind` or `value` is
    // found. The error text names no place, hence the suffix added on refusal.
    auto discount = discount_value(*v, repeats, rec.path_of({"input"}, 5));
    if (!discount) return Failure(discount.error() + at("discount"));
    in.discount = *discount;
  }
  auto reason = read_text(rec.member(6), wrong_type_at("discountReason", "a string"));
  if (!reason) return Failure(reason.error());
  in.discount_reason = std::move(*reason);
  // Quantity, price and vatExempt, in that order, so a record lacking several names the first.
  // Passing this loop is also what makes the dereference of member 4 below valid.
  for (std::size_t required : {2, 3, 4})
    if (!rec.member(required)) return Failure("missing field `" + std::string(rec.name(required)) + "`");
  in.vat_exempt = rec.member(4)->get<bool>();
  return in;
}

// The required record `input` through `decode`, or the bridge's refusal.
template <class T, class F>
std::optional<T> read_record(Invocation& call, F decode) {
  // Handles presence and refusal for both records; `decode` only returns a value or a reason.
  auto it = call.args.find("input");
  if (it == call.args.end()) {
    call.reply.reject_bridge(missing_key_text(call.command, "input"));
    return std::nullopt;
  }
  // Repeats are gathered from the raw body because the parsed arguments no longer show them.
  auto decoded = decode(*it, vx::core::repeated_members(call.body));
  if (!decoded) {
    call.reply.reject_bridge(invalid_args_text(call.command, "input", decoded.error()));
    return std::nullopt;
  }
  return std::move(*decoded);
}

}  // namespace

std::optional<vx::db::DraftInput> read_draft_input(Invocation& call) { return read_record<vx::db::DraftInput>(call, draft_input); }

std::optional<vx::db::LineInput> read_line_input(Invocation& call) { return read_record<vx::db::LineInput>(call, line_input); }

// The outer optional says whether the argument was accepted, the inner one whether there is a
// discount. Unlike `appliesTo`, a missing key is accepted and gives a set outer optional with an
// empty inner one.
std::optional<std::optional<vx::core::Discount>> read_discount_arg(Invocation& call, const char* key) {
  auto it = call.args.find(key);
  if (it == call.args.end()) return std::optional<vx::core::Discount>();
  // The path is the key alone, since this discount is an argument of its own and not a member of
  // `input`.
  auto discount = discount_value(*it, vx::core::repeated_members(call.body), {key});
  if (!discount) {
    call.reply.reject_bridge(invalid_args_text(call.command, key, discount.error()));
    return std::nullopt;
  }
  return *discount;
}

std::optional<vx::db::AppliesTo> read_applies_to_arg(Invocation& call, const char* key) {
  auto it = call.args.find(key);
  if (it == call.args.end()) {
    call.reply.reject_bridge(missing_key_text(call.command, key));
    return std::nullopt;
  }
  // No place is given because the refusal below already passes the key to invalid_args_text.
  auto kind = applies_to_value(*it, "");
  if (!kind) {
    call.reply.reject_bridge(invalid_args_text(call.command, key, kind.error()));
    return std::nullopt;
  }
  return *kind;
}

}  // namespace vx::app
