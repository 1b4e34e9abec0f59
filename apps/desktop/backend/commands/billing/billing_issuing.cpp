// Issuing, voiding, correcting and reissuing invoices; this device's invoice
// and receipt numbering; the clinic's payment methods. Each command is one
// billing-data operation behind the session gate: reads on the reading
// connection, writes in one write transaction from the interface.

#include <nlohmann/json.hpp>

#include "commands/billing/billing_group.hpp"
#include "app/optional_json.hpp"
#include "app/value_text.hpp"
#include "vx/core/strict_json.hpp"
#include "vx/db/billing/invoice_issuing.hpp"
#include "vx/db/billing/invoices.hpp"
#include "vx/db/clinic/number_series.hpp"
#include "vx/db/billing/payment_methods.hpp"

namespace vx::app {

namespace {

using Json = nlohmann::ordered_json;
using Result = std::expected<Json, AppError>;

// Shared by read_series and method_input, so their wrong-type messages describe the offending
// value in the same words.
std::string found(const nlohmann::json& v) { return shown_typed_value(v); }

// Turns a billing-data result into a handler's answer: an error leaves through VX_APP_CHECK, a
// value is moved into JSON, and a success that carries no value becomes JSON null. T must
// therefore be void or a type nlohmann can convert.
template <class T>
Result value_or_error(vx::db::DbResult<T> r) {
  VX_APP_CHECK(r);
  if constexpr (std::is_void_v<T>) {
    return nullptr;
  } else {
    return Json(std::move(*r));
  }
}

// --- Invoices -------------------------------------------------------------------

void invoice_issue(App& app, Invocation& call) {
  // Arguments are read in turn and the first one that fails ends the call. The reader has answered
  // by then, so the handler returns without replying itself.
  auto invoice = read_arg<std::string>(call, "invoiceId");
  if (!invoice) return;
  auto confirm = read_arg<bool>(call, "confirmZero");
  if (!confirm) return;
  // The reply moves into answer_gated here, so a refusal through call.reply has to come before
  // this point. The closure owns its arguments instead of referring to `call`.
  answer_gated(app, std::move(call.reply), [invoice = std::move(*invoice), confirm = *confirm](Gated& g) -> Result {
    return value_or_error(
        write_as_user(g, [&](vx::db::WriteTx& tx) { return vx::db::issue_invoice(tx, invoice, confirm); }));
  });
}

// Works out what voiding an invoice would leave overpaid, without voiding it. The invoice is
// loaded first because it names the bucket whose balance is needed, and both reads share one
// locked connection.
void invoice_void_check(App& app, Invocation& call) {
  auto invoice = read_arg<std::string>(call, "invoiceId");
  if (!invoice) return;
  answer_gated(app, std::move(call.reply), [invoice = std::move(*invoice)](Gated& g) -> Result {
    auto conn = g.db.lock_reader();
    auto inv = vx::db::invoice_load(*conn, invoice);
    VX_APP_CHECK(inv);
    // This is the balance of the whole bucket, not of the invoice alone, so other charges and
    // payments in the bucket count towards the excess.
    auto balance = vx::db::bucket_balance(*conn, inv->applies_to, vx::db::invoice_bucket_key(*inv));
    VX_APP_CHECK(balance);
    std::int64_t billed_after = 0, excess = 0;
    // With 50000 charged, 45000 paid and an invoice of 20000, billed_after is 30000 and excess is
    // 15000. The builtins report signed overflow instead of running into undefined behaviour, and
    // the call then fails with amount_too_large.
    if (__builtin_sub_overflow(balance->charged_pt, inv->total_pt, &billed_after) ||
        __builtin_sub_overflow(balance->paid_pt, billed_after, &excess))
      return std::unexpected(AppError(vx::db::DbError::validation("amount_too_large")));
    Json out = Json::object();
    out["paidPt"] = balance->paid_pt;
    out["billedAfterPt"] = billed_after;
    // A negative difference means the bucket would still owe money, which is no excess: 10000 paid
    // against 30000 billed gives -20000 and is answered as 0.
    out["excessPt"] = excess > 0 ? excess : 0;
    return out;
  });
}

// Does not run the arithmetic of invoice_void_check; a caller that wants to show the excess has to
// ask for it before this command.
void invoice_void(App& app, Invocation& call) {
  auto invoice = read_arg<std::string>(call, "invoiceId");
  if (!invoice) return;
  auto reason = read_arg<std::string>(call, "reason");
  if (!reason) return;
  answer_gated(app, std::move(call.reply), [invoice = std::move(*invoice), reason = std::move(*reason)](Gated& g) -> Result {
    return value_or_error(write_as_user(g, [&](vx::db::WriteTx& tx) { return vx::db::void_invoice(tx, invoice, reason); }));
  });
}

// Takes the same two arguments as invoice_void but hands them to correct_invoice, and answers with
// whatever that operation yields, or null if it yields nothing.
void invoice_correct(App& app, Invocation& call) {
  auto invoice = read_arg<std::string>(call, "invoiceId");
  if (!invoice) return;
  auto reason = read_arg<std::string>(call, "reason");
  if (!reason) return;
  answer_gated(app, std::move(call.reply), [invoice = std::move(*invoice), reason = std::move(*reason)](Gated& g) -> Result {
    return value_or_error(
        write_as_user(g, [&](vx::db::WriteTx& tx) { return vx::db::correct_invoice(tx, invoice, reason); }));
  });
}

// Unlike voiding and correcting, this takes no reason.
void invoice_reissue(App& app, Invocation& call) {
  auto invoice = read_arg<std::string>(call, "invoiceId");
  if (!invoice) return;
  answer_gated(app, std::move(call.reply), [invoice = std::move(*invoice)](Gated& g) -> Result {
    return value_or_error(write_as_user(g, [&](vx::db::WriteTx& tx) { return vx::db::reissue_invoice(tx, invoice); }));
  });
}

// --- Numbering ------------------------------------------------------------------

// Exactly "invoice" or "receipt".
std::optional<vx::db::Series> read_series(Invocation& call) {
  // Looked up by hand, not through read_arg, because the value must be one of two words and each
  // kind of failure has its own text.
  auto it = call.args.find("series");
  if (it == call.args.end()) {
    call.reply.reject_bridge(missing_key_text(call.command, "series"));
    return std::nullopt;
  }
  // The match is exact and case-sensitive, so "Invoice" is refused.
  if (it->is_string() && *it == "invoice") return vx::db::Series::Invoice;
  if (it->is_string() && *it == "receipt") return vx::db::Series::Receipt;
  // A string outside the two words is an unknown variant, anything else an invalid type; "quote"
  // gives "unknown variant `quote`, expected `invoice` or `receipt`".
  const std::string reason = it->is_string() ? "unknown variant `" + it->get<std::string>() + "`"
                                             : "invalid type: " + found(*it);
  call.reply.reject_bridge(invalid_args_text(call.command, "series", reason + ", expected `invoice` or `receipt`"));
  return std::nullopt;
}

// Reports both series of this device in a fixed order, invoice then receipt. One failed read fails
// the whole answer, so a caller never gets only one of them.
void numbering_status(App& app, Invocation& call) {
  answer_gated(app, std::move(call.reply), [](Gated& g) -> Result {
    // The series are looked up by organisation and device; without an organisation there is
    // nothing to look up, and the call ends as not found before the connection is locked.
    const auto org = vx::db::db_org_id(g.db);
    if (!org) return std::unexpected(AppError(vx::db::DbError::not_found()));
    const std::string& device = g.db.device_id();
    auto conn = g.db.lock_reader();
    Json out = Json::array();
    for (auto series : {vx::db::Series::Invoice, vx::db::Series::Receipt}) {
      auto status = vx::db::read_series_status(*conn, *org, series, device);
      VX_APP_CHECK(status);
      const auto& [prefix, last] = *status;
      Json item = Json::object();
      item["series"] = std::string(vx::db::series_text(series));
      item["prefix"] = prefix;
      item["lastIssued"] = last;
      // A preview only: with 41 as the last issued number it formats 42, but reserves nothing, so
      // an issue made in between can take that number.
      item["nextNumber"] = vx::db::document_number(prefix, last + 1);
      // The prefix counts as changeable only while the series has issued nothing, that is while
      // `last` is 0.
      item["canChangePrefix"] = last == 0;
      out.push_back(std::move(item));
    }
    return out;
  });
}

void numbering_set_prefix(App& app, Invocation& call) {
  // The series is decoded before the prefix, so when both are wrong the caller hears about the
  // series.
  auto series = read_series(call);
  if (!series) return;
  auto prefix = read_arg<std::string>(call, "prefix");
  if (!prefix) return;
  answer_gated(app, std::move(call.reply), [series = *series, prefix = std::move(*prefix)](Gated& g) -> Result {
    return value_or_error(
        write_as_user(g, [&](vx::db::WriteTx& tx) { return vx::db::set_number_prefix(tx, series, prefix); }));
  });
}

// --- Payment methods ------------------------------------------------------------

Json method_json(const vx::db::PaymentMethod& m) {
  using optional_json::or_null;
  Json j = Json::object();
  j["id"] = m.id;
  j["code"] = or_null(m.code);
  j["nameAr"] = or_null(m.name_ar);
  j["nameEn"] = or_null(m.name_en);
  j["sort"] = m.sort;
  j["active"] = m.active;
  return j;
}

// Although it answers a list, this command also writes: the seeding runs in a write transaction on
// each call, and its failure ends the command before the list is read.
void payment_methods_list(App& app, Invocation& call) {
  auto include_inactive = read_arg<bool>(call, "includeInactive");
  if (!include_inactive) return;
  answer_gated(app, std::move(call.reply), [include = *include_inactive](Gated& g) -> Result {
    // The seeding commits on its own before the list is read.
    auto seeded = write_as_user(g, [](vx::db::WriteTx& tx) { return vx::db::seed_payment_methods(tx); });
    VX_APP_CHECK(seeded);
    auto methods = vx::db::list_payment_methods(g.db, include);
    VX_APP_CHECK(methods);
    Json out = Json::array();
    for (const auto& m : *methods) out.push_back(method_json(m));
    return out;
  });
}

// The order is relied on: array input is matched to it by position, and method_input takes indexes
// 0 and 1 as the names and 2 as the flag.
constexpr const char* kMethodFields[] = {"nameAr", "nameEn", "active"};

// PaymentMethodInput: an object (other keys ignored, its own members once) or
// the array [nameAr, nameEn, active].
std::expected<vx::db::PaymentMethodInput, std::string> method_input(const nlohmann::json& j,
                                                                    const std::vector<vx::core::RepeatedMember>& repeats) {
  // Both input shapes are reduced to these three pointers into `j`, so the checks below exist
  // once. A null pointer means the member was not given, which differs from a given JSON null.
  const nlohmann::json* members[3] = {nullptr, nullptr, nullptr};
  if (j.is_array()) {
    if (j.size() != 3)
      return std::unexpected("invalid length " + std::to_string(j.size()) +
                             ", expected struct PaymentMethodInput with 3 elements");
    for (std::size_t i = 0; i < 3; ++i) members[i] = &j[i];
  } else if (j.is_object()) {
    // A parsed object holds one value per key, so repeats have to come from the list taken from
    // the request text. The path must be exactly `input`: a repeated `nameAr` nested deeper, or a
    // repeated undeclared key, passes.
    for (const auto& r : repeats)
      for (const char* f : kMethodFields)
        if (r.path == std::vector<std::string>{"input"} && r.key == f) return std::unexpected("duplicate field `" + r.key + "`");
    for (std::size_t i = 0; i < 3; ++i)
      if (auto it = j.find(kMethodFields[i]); it != j.end()) members[i] = &*it;
  } else {
    return std::unexpected("invalid type: " + found(j) + ", expected struct PaymentMethodInput");
  }
  vx::db::PaymentMethodInput in;
  for (std::size_t i = 0; i < 2; ++i) {
    const nlohmann::json* v = members[i];
    // A name that is left out and one given as null are treated alike: the field stays as it was
    // constructed.
    if (!v || v->is_null()) continue;
    if (!v->is_string())
      return std::unexpected("invalid type: " + found(*v) + " at `" + kMethodFields[i] + "`, expected a string");
    (i == 0 ? in.name_ar : in.name_en) = v->get<std::string>();
  }
  // Unlike the names, `active` is required. Left out, it is a missing field; given as null, it
  // gets past this line and is refused below as an invalid type.
  if (!members[2]) return std::unexpected(std::string("missing field `active`"));
  if (!members[2]->is_boolean())
    return std::unexpected("invalid type: " + found(*members[2]) + " at `active`, expected a boolean");
  in.active = members[2]->get<bool>();
  return in;
}

void payment_method_save(App& app, Invocation& call) {
  // An empty result here means the argument was refused, not that it was left out; the inner value
  // goes on to save_payment_method as it is.
  auto id = read_optional_arg<std::string>(call, "id");
  if (!id) return;
  auto it = call.args.find("input");
  if (it == call.args.end()) return call.reply.reject_bridge(missing_key_text(call.command, "input"));
  // The repeats are gathered from the raw body because `*it` is already parsed and can no longer
  // show them.
  auto input = method_input(*it, vx::core::repeated_members(call.body));
  if (!input) return call.reply.reject_bridge(invalid_args_text(call.command, "input", input.error()));
  answer_gated(app, std::move(call.reply), [id = std::move(*id), input = std::move(*input)](Gated& g) -> Result {
    return value_or_error(
        write_as_user(g, [&](vx::db::WriteTx& tx) { return vx::db::save_payment_method(tx, id, input); }));
  });
}

}  // namespace

// The names are the ones callers use, so renaming one breaks its callers; a handler left out of
// this table cannot be reached through it.
std::vector<CommandEntry> issuing_commands() {
  return {
      {"invoice_issue", CommandMode::Async, invoice_issue},
      {"invoice_void_check", CommandMode::Async, invoice_void_check},
      {"invoice_void", CommandMode::Async, invoice_void},
      {"invoice_correct", CommandMode::Async, invoice_correct},
      {"invoice_reissue", CommandMode::Async, invoice_reissue},
      {"numbering_status", CommandMode::Async, numbering_status},
      {"numbering_set_prefix", CommandMode::Async, numbering_set_prefix},
      {"payment_methods_list", CommandMode::Async, payment_methods_list},
      {"payment_method_save", CommandMode::Async, payment_method_save},
  };
}

}  // namespace vx::app
