// Invoice reading and draft commands: invoice_get, invoices_list and
// billing_unbilled read on the reading connection without a transaction;
// invoice_create_draft writes in one transaction. Every rule is the billing
// data's; no role is checked beyond the session gate.

#include <algorithm>

#include <nlohmann/json.hpp>

#include "commands/billing/billing_group.hpp"
#include "commands/billing/billing_invoices_input.hpp"
#include "commands/shared/discount_json.hpp"
#include "app/optional_json.hpp"
#include "vx/db/billing/billed_work.hpp"
#include "vx/db/billing/invoices.hpp"

namespace vx::app {

namespace {

using Json = nlohmann::ordered_json;
using Result = std::expected<Json, AppError>;

using optional_json::or_null;

// Builds a std::string first, so the JSON value owns its text.
Json status_json(vx::db::InvoiceStatus s) { return std::string(vx::db::invoice_status_text(s)); }
Json applies_to_json(vx::db::AppliesTo a) { return std::string(vx::db::applies_to_text(a)); }

// `undone` holds ids of performed work, not of lines. With `undone` = {"p2"}, a line for "p2" gets
// workUndone true, a line for "p1" false, and a free line, which has no performed id, false. Keys
// go out in the order they are assigned, and an absent value is sent as null rather than left out.
Json line_json(const vx::db::InvoiceLine& l, const std::vector<std::string>& undone) {
  Json j = Json::object();
  j["id"] = l.id;
  j["performedProcedureId"] = or_null(l.performed_procedure_id);
  j["procedureId"] = or_null(l.procedure_id);
  j["descriptionAr"] = or_null(l.description_ar);
  j["descriptionEn"] = or_null(l.description_en);
  j["tooth"] = or_null(l.tooth);
  j["surfaces"] = or_null(l.surfaces);
  j["arch"] = or_null(l.arch);
  j["qty"] = l.qty;
  j["unitPricePt"] = l.unit_price_pt;
  j["discount"] = discount_to_json(l.discount);
  j["discountReason"] = or_null(l.discount_reason);
  j["discountPt"] = l.discount_pt;
  j["sharePt"] = l.share_pt;
  j["vatExempt"] = l.vat_exempt;
  j["vatPt"] = l.vat_pt;
  j["lineTotalPt"] = l.line_total_pt;
  // Work undone since it was billed: the line still charges it.
  j["workUndone"] = l.performed_procedure_id && std::ranges::find(undone, *l.performed_procedure_id) != undone.end();
  return j;
}

// The whole invoice with its lines. `undone` must belong to this same invoice, as invoice_get
// loads it, because it is only passed through to each line.
Json invoice_json(const vx::db::Invoice& i, const std::vector<std::string>& undone) {
  Json j = Json::object();
  j["id"] = i.id;
  j["number"] = or_null(i.number);
  j["patientId"] = i.patient_id;
  j["appliesTo"] = applies_to_json(i.applies_to);
  j["visitId"] = or_null(i.visit_id);
  j["visitDate"] = or_null(i.visit_date);
  j["planId"] = or_null(i.plan_id);
  j["planTitle"] = or_null(i.plan_title);
  j["status"] = status_json(i.status);
  j["issuedAt"] = or_null(i.issued_at);
  j["voidedAt"] = or_null(i.voided_at);
  j["voidReason"] = or_null(i.void_reason);
  j["reissueOf"] = or_null(i.reissue_of);
  j["reissueOfNumber"] = or_null(i.reissue_of_number);
  j["reissuedAs"] = or_null(i.reissued_as);
  j["subtotalPt"] = i.subtotal_pt;
  j["discount"] = discount_to_json(i.discount);
  j["discountReason"] = or_null(i.discount_reason);
  j["discountPt"] = i.discount_pt;
  j["invoiceDiscountPt"] = i.invoice_discount_pt;
  j["vatRateBp"] = i.vat_rate_bp;
  j["vatPt"] = i.vat_pt;
  j["totalPt"] = i.total_pt;
  j["notes"] = or_null(i.notes);
  j["createdAt"] = i.created_at;
  // Set to an array before the loop, so an invoice without lines sends [] and not null.
  j["lines"] = Json::array();
  for (const auto& l : i.lines) j["lines"].push_back(line_json(l, undone));
  j["zeroPriceLines"] = i.zero_price_lines;
  return j;
}

// The list form of an invoice: it carries a line count instead of the lines, so a list needs no
// lookup of undone work. Keys shared with invoice_json have the same names and meaning there, so a
// change to one belongs in both.
Json summary_json(const vx::db::InvoiceSummary& s) {
  Json j = Json::object();
  j["id"] = s.id;
  j["number"] = or_null(s.number);
  j["status"] = status_json(s.status);
  j["appliesTo"] = applies_to_json(s.applies_to);
  j["visitId"] = or_null(s.visit_id);
  j["visitDate"] = or_null(s.visit_date);
  j["planId"] = or_null(s.plan_id);
  j["planTitle"] = or_null(s.plan_title);
  j["totalPt"] = s.total_pt;
  j["issuedAt"] = or_null(s.issued_at);
  j["createdAt"] = s.created_at;
  j["lineCount"] = s.line_count;
  j["reissueOf"] = or_null(s.reissue_of);
  j["reissueOfNumber"] = or_null(s.reissue_of_number);
  return j;
}

// Two keys differ from their fields: `lineTotalPt` is the item's amount_pt, and `late` is
// recorded_after_close. The ids of work, visit and procedure are always set here, while the plan
// may be null.
Json billable_json(const vx::db::BillableItem& b) {
  Json j = Json::object();
  j["performedId"] = b.performed_id;
  j["visitId"] = b.visit_id;
  j["visitDate"] = b.visit_date;
  j["planId"] = or_null(b.plan_id);
  j["planTitle"] = or_null(b.plan_title);
  j["procedureId"] = b.procedure_id;
  j["nameAr"] = or_null(b.name_ar);
  j["nameEn"] = or_null(b.name_en);
  j["tooth"] = or_null(b.tooth);
  j["surfaces"] = or_null(b.surfaces);
  j["arch"] = or_null(b.arch);
  j["qty"] = b.qty;
  j["unitPricePt"] = b.unit_price_pt;
  j["lineTotalPt"] = b.amount_pt;
  j["performedAt"] = b.performed_at;
  j["vatExempt"] = b.vat_exempt;
  j["late"] = b.recorded_after_close;
  return j;
}

// The rows through `to_json`, or the read's error: no partial list.
template <class Rows, class F>
Result rows_json(Rows rows, F to_json) {
  // `rows` is the read's expected result, so the check has to come before the loop dereferences
  // it. No rows is a success and answers [].
  VX_APP_CHECK(rows);
  Json out = Json::array();
  for (const auto& row : *rows) out.push_back(to_json(row));
  return out;
}

// The id is read before the gate and moved into the callback, which therefore holds no reference
// to `call`.
void invoice_get(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  answer_gated(app, std::move(call.reply), [id = std::move(*id)](Gated& g) -> Result {
    // One reader connection serves both reads and stays locked until the JSON is built.
    auto conn = g.db.lock_reader();
    auto invoice = vx::db::invoice_load(*conn, id);
    VX_APP_CHECK(invoice);
    // Needs the loaded invoice, so it follows the check: an id that fails to load is answered with
    // that error and this read never runs.
    auto undone = vx::db::undone_work_on_invoice(*conn, invoice->id);
    VX_APP_CHECK(undone);
    return invoice_json(*invoice, *undone);
  });
}

void invoices_list(App& app, Invocation& call) {
  auto patient = read_arg<std::string>(call, "patientId");
  if (!patient) return;
  answer_gated(app, std::move(call.reply), [patient = std::move(*patient)](Gated& g) -> Result {
    auto conn = g.db.lock_reader();
    // The read runs as the argument, while `conn` still holds the reader; rows_json then works on
    // rows already in memory.
    return rows_json(vx::db::list_invoices(*conn, patient), summary_json);
  });
}

// Takes the same path as invoices_list, with the patient's unbilled work as rows and billable_json
// as their form.
void billing_unbilled(App& app, Invocation& call) {
  auto patient = read_arg<std::string>(call, "patientId");
  if (!patient) return;
  answer_gated(app, std::move(call.reply), [patient = std::move(*patient)](Gated& g) -> Result {
    auto conn = g.db.lock_reader();
    return rows_json(vx::db::list_unbilled_work(*conn, patient), billable_json);
  });
}

// Arguments are read in turn and the first bad one ends the command, so a request with both wrong
// hears only about patientId. When read_draft_input returns nothing it has already rejected the
// reply, so answering again here would be a second reply.
void invoice_create_draft(App& app, Invocation& call) {
  auto patient = read_arg<std::string>(call, "patientId");
  if (!patient) return;
  auto input = read_draft_input(call);
  if (!input) return;
  answer_gated(app, std::move(call.reply),
               [patient = std::move(*patient), input = std::move(*input)](Gated& g) -> Result {
                 // The inner lambda can capture by reference because write_as_user hands back the
                 // result before this callback returns, while `patient` and `input` are still
                 // alive.
                 auto id = write_as_user(
                     g, [&](vx::db::WriteTx& tx) { return vx::db::create_invoice_draft(tx, patient, input); });
                 VX_APP_CHECK(id);
                 // The answer is the bare id of the new draft, not the invoice; its content comes
                 // from invoice_get.
                 return *id;
               });
}

}  // namespace

// The read commands and draft creation, followed by the edit commands. billing_commands() calls
// only this function for invoices, so an edit command reaches the full table through the loop
// below.
std::vector<CommandEntry> invoice_commands() {
  std::vector<CommandEntry> table = {
      {"invoice_get", CommandMode::Async, invoice_get},
      {"invoices_list", CommandMode::Async, invoices_list},
      {"billing_unbilled", CommandMode::Async, billing_unbilled},
      {"invoice_create_draft", CommandMode::Async, invoice_create_draft},
  };
  for (const CommandEntry& e : invoice_edit_commands()) table.push_back(e);
  return table;
}

}  // namespace vx::app
