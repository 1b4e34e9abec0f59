// Draft editing: performed work and free lines, the invoice discount, notes,
// deleting a draft and moving it to another bucket. Each command is one write
// transaction over one billing-data operation and answers null (a new line
// answers its id).

#include <nlohmann/json.hpp>

#include "commands/billing/billing_group.hpp"
#include "commands/billing/billing_invoices_input.hpp"
#include "vx/db/billing/invoice_drafts.hpp"
#include "vx/db/billing/invoice_lines.hpp"

namespace vx::app {

namespace {

using Json = nlohmann::ordered_json;
using Result = std::expected<Json, AppError>;

// Answers the write's error, or null once it committed.
template <class F>
void answer_write(App& app, Invocation& call, F work) {
  // `work` receives the open transaction and returns an expected result. Its error becomes the
  // answer, and any value it carries is dropped, so a command that must return something calls
  // answer_gated itself, as invoice_add_line does.
  answer_gated(app, std::move(call.reply), [work = std::move(work)](Gated& g) -> Result {
    auto done = write_as_user(g, work);
    VX_APP_CHECK(done);
    // Becomes JSON null, a successful answer without content.
    return nullptr;
  });
}

// The list of ids goes on as sent: an empty list or a repeated id is not filtered here, so
// add_work_to_invoice decides what becomes of it.
void invoice_add_work(App& app, Invocation& call) {
  auto invoice = read_arg<std::string>(call, "invoiceId");
  if (!invoice) return;
  auto ids = read_arg<std::vector<std::string>>(call, "performedIds");
  if (!ids) return;
  answer_write(app, call, [invoice = std::move(*invoice), ids = std::move(*ids)](vx::db::WriteTx& tx) {
    return vx::db::add_work_to_invoice(tx, invoice, ids);
  });
}

// Bypasses answer_write because the caller needs the id of the new line, which that helper would
// drop.
void invoice_add_line(App& app, Invocation& call) {
  auto invoice = read_arg<std::string>(call, "invoiceId");
  if (!invoice) return;
  auto input = read_line_input(call);
  if (!input) return;
  answer_gated(app, std::move(call.reply),
               [invoice = std::move(*invoice), input = std::move(*input)](Gated& g) -> Result {
                 auto id = write_as_user(
                     g, [&](vx::db::WriteTx& tx) { return vx::db::add_invoice_line(tx, invoice, input); });
                 VX_APP_CHECK(id);
                 return *id;
               });
}

// Addressed by the line's id alone. It reads the same record as invoice_add_line, so quantity,
// price and vatExempt must be sent even when only the description changes; leaving one out is
// refused before any write.
void invoice_update_line(App& app, Invocation& call) {
  auto line = read_arg<std::string>(call, "lineId");
  if (!line) return;
  auto input = read_line_input(call);
  if (!input) return;
  answer_write(app, call, [line = std::move(*line), input = std::move(*input)](vx::db::WriteTx& tx) {
    return vx::db::update_invoice_line(tx, line, input);
  });
}

void invoice_remove_line(App& app, Invocation& call) {
  auto line = read_arg<std::string>(call, "lineId");
  if (!line) return;
  answer_write(app, call,
               [line = std::move(*line)](vx::db::WriteTx& tx) { return vx::db::remove_invoice_line(tx, line); });
}

// Three arguments are read in order, and the first refusal ends the command before a transaction
// opens.
void invoice_set_discount(App& app, Invocation& call) {
  auto invoice = read_arg<std::string>(call, "invoiceId");
  if (!invoice) return;
  // An empty outer optional means refused and already answered. An omitted `discount` key passes
  // this test with an empty inner optional, which goes on to set_invoice_discount as no discount.
  auto discount = read_discount_arg(call, "discount");
  if (!discount) return;
  auto reason = read_optional_arg<std::string>(call, "reason");
  if (!reason) return;
  answer_write(app, call,
               [invoice = std::move(*invoice), discount = *discount, reason = std::move(*reason)](vx::db::WriteTx& tx) {
                 return vx::db::set_invoice_discount(tx, invoice, discount, reason);
               });
}

// Omitted notes are not an error: the outer optional is set, the inner one is empty, and
// set_invoice_notes receives that empty value.
void invoice_set_notes(App& app, Invocation& call) {
  auto invoice = read_arg<std::string>(call, "invoiceId");
  if (!invoice) return;
  auto notes = read_optional_arg<std::string>(call, "notes");
  if (!notes) return;
  answer_write(app, call, [invoice = std::move(*invoice), notes = std::move(*notes)](vx::db::WriteTx& tx) {
    return vx::db::set_invoice_notes(tx, invoice, notes);
  });
}

// Whether the invoice is still a draft is not tested here; a refusal comes from
// delete_invoice_draft and is passed on as the command's error.
void invoice_delete_draft(App& app, Invocation& call) {
  auto invoice = read_arg<std::string>(call, "invoiceId");
  if (!invoice) return;
  answer_write(app, call, [invoice = std::move(*invoice)](vx::db::WriteTx& tx) {
    return vx::db::delete_invoice_draft(tx, invoice);
  });
}

// `appliesTo` is required, while either id may be left out. Kind, visit and plan are handed on
// together, and whether the ids fit the kind is not decided here but in set_invoice_bucket.
void invoice_set_bucket(App& app, Invocation& call) {
  auto invoice = read_arg<std::string>(call, "invoiceId");
  if (!invoice) return;
  auto kind = read_applies_to_arg(call, "appliesTo");
  if (!kind) return;
  auto visit = read_optional_arg<std::string>(call, "visitId");
  if (!visit) return;
  auto plan = read_optional_arg<std::string>(call, "planId");
  if (!plan) return;
  answer_write(app, call,
               [invoice = std::move(*invoice), kind = *kind, visit = std::move(*visit),
                plan = std::move(*plan)](vx::db::WriteTx& tx) {
                 return vx::db::set_invoice_bucket(tx, invoice, kind, visit, plan);
               });
}

}  // namespace

// Joined into the invoice table by invoice_commands(), so a new edit command needs an entry only
// here.
std::vector<CommandEntry> invoice_edit_commands() {
  return {
      {"invoice_add_work", CommandMode::Async, invoice_add_work},
      {"invoice_add_line", CommandMode::Async, invoice_add_line},
      {"invoice_update_line", CommandMode::Async, invoice_update_line},
      {"invoice_remove_line", CommandMode::Async, invoice_remove_line},
      {"invoice_set_discount", CommandMode::Async, invoice_set_discount},
      {"invoice_set_notes", CommandMode::Async, invoice_set_notes},
      {"invoice_delete_draft", CommandMode::Async, invoice_delete_draft},
      {"invoice_set_bucket", CommandMode::Async, invoice_set_bucket},
  };
}

}  // namespace vx::app
