// Performed work of a visit: recording unplanned catalogue work, previewing
// what undoing a row would do to the chart, and undoing it.

#include <limits>

#include <nlohmann/json.hpp>

#include "commands/clinical/chart_json.hpp"
#include "commands/clinical/clinical_group.hpp"
#include "app/optional_json.hpp"
#include "app/value_text.hpp"
#include "vx/db/billing/billed_work.hpp"
#include "vx/db/clinical/performed_undo.hpp"
#include "vx/db/clinical/performed_work.hpp"
#include "vx/db/clinical/tooth_findings.hpp"

namespace vx::app {

namespace {

using Json = nlohmann::ordered_json;
using Result = std::expected<Json, AppError>;
using optional_json::or_null;

std::string found(const nlohmann::json& v) { return shown_typed_value(v); }

// A text member, null or absent.
std::expected<void, std::string> read_text(const nlohmann::json& j, const char* member,
                                           std::optional<std::string>& out) {
  auto it = j.find(member);
  // Absent and null both leave `out` untouched, so the caller's initial value stands.
  if (it == j.end() || it->is_null()) return {};
  if (!it->is_string())
    return std::unexpected("invalid type: " + found(*it) + " at `" + member + "`, expected a string");
  out = it->get<std::string>();
  return {};
}

// An integer member from `lo` to `hi`, null or absent; a fraction, a text or a
// value out of range is refused, never rounded or wrapped.
std::expected<void, std::string> read_integer(const nlohmann::json& j, const char* member, std::int64_t lo,
                                              std::uint64_t hi, std::optional<std::int64_t>& out) {
  // `lo` and `hi` have different types so that one function covers both small ranges and the whole
  // signed 64-bit range. `hi` must not exceed the signed maximum, or the cast of an accepted value
  // would not preserve it; the callers here keep to that.
  auto it = j.find(member);
  if (it == j.end() || it->is_null()) return {};
  const std::string range = "an integer from " + std::to_string(lo) + " to " + std::to_string(hi);
  if (it->is_number_unsigned()) {
    // Compared unsigned, before any cast. With `hi` 255, 255 is stored, while 256 leaves the
    // branch and reaches the invalid-value error at the end.
    if (it->get<std::uint64_t>() <= hi) {
      out = static_cast<std::int64_t>(it->get<std::uint64_t>());
      return {};
    }
  } else if (it->is_number_integer()) {
    // The JSON parser stores non-negative integers as unsigned, so parsed values arriving here are
    // negative and need just the lower bound. With `lo` 0, -1 is refused; with the 64-bit minimum,
    // it is accepted.
    if (it->get<std::int64_t>() >= lo) {
      out = it->get<std::int64_t>();
      return {};
    }
  } else {
    return std::unexpected("invalid type: " + found(*it) + " at `" + member + "`, expected " + range);
  }
  // Reached by integers outside the range alone; the other paths have returned.
  return std::unexpected("invalid value: " + it->dump() + " at `" + member + "`, expected " + range);
}

constexpr auto kI64Min = std::numeric_limits<std::int64_t>::min();
// Kept unsigned to match `hi`: 9223372036854775807 is accepted and 9223372036854775808 refused
// instead of turning negative.
constexpr auto kI64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// The UnplannedInput record; types only, the rules are the data layer's.
std::expected<vx::db::UnplannedInput, std::string> unplanned_input_from_json(const nlohmann::json& j) {
  if (!j.is_object()) return std::unexpected("invalid type: " + found(j) + ", expected struct UnplannedInput");
  vx::db::UnplannedInput in;
  auto id = j.find("procedureId");
  // The one required member; the others may be absent or null.
  if (id == j.end()) return std::unexpected(std::string("missing field `procedureId`"));
  if (!id->is_string())
    return std::unexpected("invalid type: " + found(*id) + " at `procedureId`, expected a string");
  in.procedure_id = id->get<std::string>();
  // Each pair holds a pointer into `in`, so copying the pairs out of the list still writes to the
  // record itself. The list order is also the order in which errors are found.
  for (auto [member, out] : {std::pair{"doctorId", &in.doctor_id}, std::pair{"arch", &in.arch},
                             std::pair{"surfaces", &in.surfaces}, std::pair{"notes", &in.notes}}) {
    if (auto r = read_text(j, member, *out); !r) return std::unexpected(r.error());
  }
  // Read at 64 bits first and narrowed below, once the range check has shown that the value fits.
  std::optional<std::int64_t> tooth, qty;
  if (auto r = read_integer(j, "tooth", 0, 255, tooth); !r) return std::unexpected(r.error());
  if (auto r = read_integer(j, "qty", 0, std::numeric_limits<std::uint32_t>::max(), qty); !r)
    return std::unexpected(r.error());
  // Spans every signed 64-bit value, so a negative price passes the decoding and is left to the
  // data layer.
  if (auto r = read_integer(j, "unitPricePt", kI64Min, kI64Max, in.unit_price_pt); !r)
    return std::unexpected(r.error());
  // Assigned only when given; otherwise the field keeps the value that `UnplannedInput` starts
  // with.
  if (tooth) in.tooth = static_cast<std::uint8_t>(*tooth);
  if (qty) in.qty = static_cast<std::uint32_t>(*qty);
  return in;
}

// Exactly "auto", "restore" or "keep"; null or absent is auto.
std::optional<vx::db::UndoChoice> read_choice(Invocation& call) {
  // An empty result means the call has already been rejected, so the caller must just return. It
  // uses `call.reply`, and so has to run before the reply is moved into `answer_gated`.
  auto it = call.args.find("choice");
  if (it == call.args.end() || it->is_null()) return vx::db::UndoChoice::Auto;
  if (it->is_string()) {
    const auto text = it->get<std::string>();
    if (text == "auto") return vx::db::UndoChoice::Auto;
    if (text == "restore") return vx::db::UndoChoice::Restore;
    if (text == "keep") return vx::db::UndoChoice::Keep;
    call.reply.reject_bridge(invalid_args_text(
        call.command, "choice", "unknown variant `" + text + "`, expected one of `auto`, `restore`, `keep`"));
    return std::nullopt;
  }
  // Numbers, objects and other non-strings end here, apart from the unknown-variant message for
  // strings.
  call.reply.reject_bridge(invalid_args_text(call.command, "choice",
                                             "invalid type: " + found(*it) + ", expected one of `auto`, `restore`, `keep`"));
  return std::nullopt;
}

// An empty list gives `[]`, so the preview's `remove` and `restore` are arrays in every successful
// reply.
Json findings_json(const std::vector<vx::db::Finding>& findings) {
  Json out = Json::array();
  for (const auto& f : findings) out.push_back(serialize_tooth_finding(f));
  return out;
}

void performed_record(App& app, Invocation& call) {
  auto visit = read_arg<std::string>(call, "visitId");
  if (!visit) return;
  // A missing `input` key and a malformed `input` get different rejections, both sent before any
  // database work. The decoder would refuse null as not being an object.
  auto it = call.args.find("input");
  if (it == call.args.end()) return call.reply.reject_bridge(missing_key_text(call.command, "input"));
  auto input = unplanned_input_from_json(*it);
  if (!input) return call.reply.reject_bridge(invalid_args_text(call.command, "input", input.error()));
  answer_gated(app, std::move(call.reply), [visit = std::move(*visit), input = std::move(*input)](Gated& g) -> Result {
    // The write runs in the transaction that `write_as_user` supplies; the id it yields becomes
    // the reply.
    auto id = write_as_user(g, [&](vx::db::WriteTx& tx) { return vx::db::record_performed(tx, visit, input); });
    VX_APP_CHECK(id);
    return *id;
  });
}

void performed_undo_preview(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  answer_gated(app, std::move(call.reply), [id = std::move(*id)](Gated& g) -> Result {
    // One reader lock for the row and the whole plan: one consistent view.
    auto conn = g.db.lock_reader();
    auto row = vx::db::load_performed(*conn, id);
    VX_APP_CHECK(row);
    // The plan is computed from the row just loaded, so a failed load must return first. Nothing
    // is written here, and the later undo receives just an id and a choice, not this plan.
    auto plan = vx::db::performed_undo_plan(*conn, *row);
    VX_APP_CHECK(plan);
    Json out = Json::object();
    out["tooth"] = or_null(plan->tooth);
    out["remove"] = findings_json(plan->remove);
    out["restore"] = findings_json(plan->restore);
    out["toothChanged"] = plan->tooth_changed;
    // The invoice that keeps charging the work after an undo, for the dialog to name.
    auto billing = vx::db::invoice_billing_work(*conn, row->id);
    VX_APP_CHECK(billing);
    // `billing` is a result holding an optional: the check above handles a failed query, this one
    // the ordinary case of no invoice.
    if (*billing) {
      Json invoice = Json::object();
      invoice["id"] = (*billing)->id;
      // The number may be missing and is then null, so a reader of the reply cannot rely on it to
      // identify the invoice; `id` is set regardless.
      invoice["number"] = or_null((*billing)->number);
      invoice["status"] = (*billing)->status;
      out["billedOn"] = std::move(invoice);
    } else {
      // Written explicitly so that `billedOn` is present either way.
      out["billedOn"] = nullptr;
    }
    return out;
  });
}

void performed_undo(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  // Read after the id, so a call with both arguments wrong is answered about the id.
  auto choice = read_choice(call);
  if (!choice) return;
  answer_gated(app, std::move(call.reply), [id = std::move(*id), choice = *choice](Gated& g) -> Result {
    // The choice is handed on as given, `Auto` included; resolving it is up to `undo_performed`.
    auto done = write_as_user(g, [&](vx::db::WriteTx& tx) { return vx::db::undo_performed(tx, id, choice); });
    VX_APP_CHECK(done);
    // Unlike the finding edits, which answer null, this passes on the value the undo returned.
    return *done;
  });
}

}  // namespace

// Each name is paired with its handler here and reaches the dispatcher through
// `clinical_commands()`; a handler left out of this table cannot be called by name.
std::vector<CommandEntry> performed_commands() {
  return {
      {"performed_record", CommandMode::Async, performed_record},
      {"performed_undo_preview", CommandMode::Async, performed_undo_preview},
      {"performed_undo", CommandMode::Async, performed_undo},
  };
}

}  // namespace vx::app
