/*
 * Writes rows to print_log and counts the live rows of one document. An entry passes its language,
 * paper and copies checks before its id is made and the row inserted, so a refused entry leaves
 * nothing behind. The document kind is stored as a word from one table, which also serves reading
 * a word back and counting.
 */
#include "vx/db/print/print_log.hpp"

#include <array>

#include "vx/core/ids.hpp"
#include "vx/db/store/trimmed_text.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::db {

namespace {

// A word's position is the numeric value of its PrintDocKind, in both directions. Reordering the
// words or the enum alone would give stored rows another kind.
constexpr std::array<std::string_view, 6> kKindTexts = {"invoice", "receipt", "statement", "plan", "card", "test"};
// The print log's CHECK on copies.
constexpr std::uint32_t kMaxCopies = 99;

}  // namespace

std::string_view print_doc_kind_text(PrintDocKind kind) { return kKindTexts[static_cast<std::size_t>(kind)]; }

// The match is exact, so "Invoice" gives none while "invoice" gives the kind numbered 0.
std::optional<PrintDocKind> print_doc_kind_from_text(std::string_view text) {
  for (std::size_t i = 0; i < kKindTexts.size(); ++i) {
    if (kKindTexts[i] == text) return static_cast<PrintDocKind>(i);
  }
  return std::nullopt;
}

// Brings any number into the range the insert accepts: 0 becomes 1, 12 stays, 250 becomes 99.
std::uint32_t clamp_print_copies(std::uint32_t copies) {
  if (copies == 0) return 1;
  return copies > kMaxCopies ? kMaxCopies : copies;
}

bool is_print_language(std::string_view language) { return language == "ar" || language == "en"; }

bool is_print_paper(std::string_view paper) {
  return paper == "a4" || paper == "a5" || paper == "a6" || paper == "thermal80";
}

DbResult<std::string> insert_print_log(WriteTx& tx, const PrintLogEntry& entry) {
  if (!is_print_language(entry.language)) return std::unexpected(DbError::validation("invalid_language"));
  if (!is_print_paper(entry.paper)) return std::unexpected(DbError::validation("invalid_paper"));
  // The insert refuses instead of clamping: 0 or 100 ends as invalid_copies.
  if (entry.copies < 1 || entry.copies > kMaxCopies) return std::unexpected(DbError::validation("invalid_copies"));
  std::string id = vx::core::new_uuid7_text();
  const ColumnValues columns = {
      {"doc_kind", std::string(print_doc_kind_text(entry.doc_kind))},
      {"doc_id", trimmed_or_null(entry.doc_id)},
      {"doc_number", trimmed_or_null(entry.doc_number)},
      {"patient_id", trimmed_or_null(entry.patient_id)},
      {"language", entry.language},
      {"paper", entry.paper},
      {"output", std::string(entry.output_pdf ? "pdf" : "printer")},
      {"printer", trimmed_or_null(entry.printer)},
      {"copies", std::int64_t{entry.copies}},
      {"is_copy", std::int64_t{entry.is_copy ? 1 : 0}},
      {"details", trimmed_or_null(entry.details)},
  };
  if (auto r = insert_row(tx, "print_log", id, columns); !r) return std::unexpected(r.error());
  return id;
}

// The insert passes doc_id through trimmed_or_null, so the id given here must already have that
// form to match.
DbResult<std::uint32_t> count_print_log(Connection& conn, PrintDocKind kind, std::string_view doc_id) {
  auto st = conn.cached("SELECT count(*) FROM print_log WHERE doc_kind = ?1 AND doc_id = ?2 AND deleted_at IS NULL");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  SqliteResult<void> b = st->bind_text(1, print_doc_kind_text(kind));
  // The second bind runs only after the first succeeded, so b still holds the first error.
  if (b) b = st->bind_text(2, doc_id);
  if (!b) return std::unexpected(db_error_from_sqlite(b.error()));
  auto row = st->step();
  if (!row) return std::unexpected(db_error_from_sqlite(row.error()));
  return *row ? static_cast<std::uint32_t>(st->column_int64(0)) : 0U;
}

}  // namespace vx::db
