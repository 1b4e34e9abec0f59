#pragma once
// The print log: one append-only synced row per document printed on a
// printer or saved as a PDF, and the count of a document's rows that tells a
// reprint from the first print. Writes run on the caller's write transaction.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vx/db/store/error.hpp"
#include "vx/db/store/sqlite.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

enum class PrintDocKind { Invoice, Receipt, Statement, Plan, Card, Test };

// "invoice", "receipt", "statement", "plan", "card" or "test".
std::string_view print_doc_kind_text(PrintDocKind kind);
// The kind of exactly one of those texts (case-sensitive); none otherwise.
std::optional<PrintDocKind> print_doc_kind_from_text(std::string_view text);

// Copies as printed and logged: 0 becomes 1, above 99 becomes 99.
std::uint32_t clamp_print_copies(std::uint32_t copies);

// True for "ar" and "en"; for "a4", "a5", "a6" and "thermal80".
bool is_print_language(std::string_view language);
bool is_print_paper(std::string_view paper);

struct PrintLogEntry {
  PrintDocKind doc_kind = PrintDocKind::Test;
  std::optional<std::string> doc_id;
  std::optional<std::string> doc_number;
  std::optional<std::string> patient_id;
  std::optional<std::string> details;
  std::string language;
  std::string paper;
  bool output_pdf = false;
  std::optional<std::string> printer;
  std::uint32_t copies = 1;
  bool is_copy = false;
};

// Checks, first failing code wins: "invalid_language", "invalid_paper",
// "invalid_copies" (outside 1..99); then inserts the row (optional texts
// trimmed, blank ones NULL) and gives its new id.
DbResult<std::string> insert_print_log(WriteTx& tx, const PrintLogEntry& entry);

// The live rows of one document, `doc_id` compared exactly as given.
DbResult<std::uint32_t> count_print_log(Connection& conn, PrintDocKind kind, std::string_view doc_id);

}  // namespace vx::db
