/*
 * Answers two questions about the link between performed work and invoices: which invoice bills a
 * given piece of work, and which work on an invoice has since been undone. Both read invoice_lines
 * and skip deleted rows.
 */
#include "vx/db/billing/billed_work.hpp"

#include "vx/db/store/column_read.hpp"

namespace vx::db {

using namespace column_read;

// Picks one invoice when several bill the same work. The status comparison yields 1 or 0, so
// issued ones come first, then the oldest, then the lowest id: an issued invoice from March wins
// over a draft from January. No match gives an empty optional, not an error.
DbResult<std::optional<BillingInvoice>> invoice_billing_work(Connection& conn, std::string_view performed_id) {
  auto st = conn.cached(
      "SELECT i.id, i.invoice_number, i.status FROM invoice_lines l JOIN invoices i ON i.id = l.invoice_id"
      " WHERE l.performed_procedure_id = ?1 AND l.deleted_at IS NULL AND i.deleted_at IS NULL"
      " AND i.status IN ('draft', 'issued')"
      " ORDER BY i.status = 'issued' DESC, i.created_at, i.id LIMIT 1");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  if (auto b = st->bind_text(1, performed_id); !b) return std::unexpected(db_error_from_sqlite(b.error()));
  auto row = step(*st);
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<BillingInvoice>{};
  auto id = required_text(*st, 0);
  if (!id) return std::unexpected(id.error());
  auto number = optional_text(*st, 1);
  if (!number) return std::unexpected(number.error());
  auto status = required_text(*st, 2);
  if (!status) return std::unexpected(status.error());
  return std::optional<BillingInvoice>{BillingInvoice{std::move(*id), std::move(*number), std::move(*status)}};
}

// Work counts as undone when another performed row that is not deleted names it in voids_id.
// DISTINCT returns work billed on several lines once.
DbResult<std::vector<std::string>> undone_work_on_invoice(Connection& conn, std::string_view invoice_id) {
  return query_texts(conn,
                     "SELECT DISTINCT l.performed_procedure_id FROM invoice_lines l"
                     " WHERE l.invoice_id = ?1 AND l.deleted_at IS NULL AND l.performed_procedure_id IS NOT NULL"
                     " AND EXISTS (SELECT 1 FROM performed_procedures c"
                     " WHERE c.voids_id = l.performed_procedure_id AND c.deleted_at IS NULL)",
                     invoice_id);
}

}  // namespace vx::db
