/*
 * Checks how a printed document is logged and counted, and the small rules for kinds and copies.
 * The fixture inserts through a write transaction as the owner and counts through a reader
 * connection, while raw SQL shows what a row really holds. Most tests start from one valid entry
 * and change only the fields they are about. The last test needs no database, as it covers only
 * the text conversions and the clamp.
 */
#include "vx/db/print/print_log.hpp"

#include <gtest/gtest.h>

#include "clinic/clinic_fixture.hpp"

namespace vx::db {
namespace {

using testing::outcome;

class PrintLogTest : public testing::ClinicFixture {
 protected:
  DbResult<std::string> insert(const PrintLogEntry& entry) {
    return as_owner([&](WriteTx& tx) { return insert_print_log(tx, entry); });
  }
  std::uint32_t count(PrintDocKind kind, const std::string& id) {
    auto c = db_->lock_reader();
    auto n = count_print_log(*c, kind, id);
    EXPECT_TRUE(n);
    // No test expects 999, so a failed read cannot pass for a real count.
    return n ? *n : 999;
  }
  // A valid entry whose doc_id is padded on purpose, so trimming shows in each test that reads it
  // back as INV-7.
  static PrintLogEntry entry() {
    PrintLogEntry e;
    e.doc_kind = PrintDocKind::Invoice;
    e.doc_id = " INV-7 ";
    e.language = "en";
    e.paper = "a4";
    return e;
  }
};

TEST_F(PrintLogTest, InsertsOneTrimmedRow) {
  PrintLogEntry e = entry();
  // Only blanks, so after trimming it is stored as NULL rather than as an empty text.
  e.doc_number = "   ";
  e.printer = " Office Laser ";
  e.copies = 3;
  e.is_copy = true;
  e.details = "2024-01-01 – 2024-02-01";
  notes_.clear();
  auto id = insert(e);
  ASSERT_TRUE(id) << outcome(id);
  EXPECT_EQ(notes().back(), std::vector<std::string>{"print_log"});
  EXPECT_EQ(q("SELECT doc_kind || '|' || doc_id || '|' || ifnull(doc_number, 'NULL') || '|' || ifnull(patient_id, "
              "'NULL') || '|' || printer || '|' || output || '|' || copies || '|' || is_copy || '|' || details || "
              "'|' || language || '|' || paper FROM print_log WHERE id = '" + *id + "'"),
            "invoice|INV-7|NULL|NULL|Office Laser|printer|3|1|2024-01-01 – 2024-02-01|en|a4");

  PrintLogEntry pdf = entry();
  pdf.output_pdf = true;
  pdf.printer = "";
  auto second = insert(pdf);
  ASSERT_TRUE(second);
  // Reads as output "pdf", '-' for the empty printer stored as NULL, and the default of 1 copy.
  EXPECT_EQ(q("SELECT output || ifnull(printer, '-') || copies FROM print_log WHERE id = '" + *second + "'"), "pdf-1");
}

TEST_F(PrintLogTest, ChecksLanguageThenPaperThenCopies) {
  // The first row breaks all three rules and reports the language; the third breaks two and
  // reports the paper. Codes are case-sensitive, and copies run from 1 to 99: 0 and 100 are
  // refused, 99 passes.
  struct Case {
    const char* language;
    const char* paper;
    std::uint32_t copies;
    const char* code;
  } cases[] = {
      {"fr", "letter", 0, "invalid_language"}, {"AR", "a4", 1, "invalid_language"},
      {"ar", "A4", 0, "invalid_paper"},         {"ar", "thermal80", 0, "invalid_copies"},
      {"ar", "a6", 100, "invalid_copies"},      {"ar", "a5", 99, "ok"},
  };
  for (const Case& c : cases) {
    PrintLogEntry e = entry();
    e.language = c.language;
    e.paper = c.paper;
    e.copies = c.copies;
    EXPECT_EQ(outcome(insert(e)), c.code) << c.language << " " << c.paper << " " << c.copies;
  }
  // Only the last case was valid, so the refused ones left no row.
  EXPECT_EQ(q("SELECT count(*) FROM print_log"), "1");
}

TEST_F(PrintLogTest, CountsLiveRowsOfOneDocumentAndKind) {
  EXPECT_EQ(count(PrintDocKind::Invoice, "INV-7"), 0U);
  ASSERT_TRUE(insert(entry()));
  ASSERT_TRUE(insert(entry()));
  PrintLogEntry receipt = entry();
  receipt.doc_kind = PrintDocKind::Receipt;
  ASSERT_TRUE(insert(receipt));
  EXPECT_EQ(count(PrintDocKind::Invoice, "INV-7"), 2U);
  EXPECT_EQ(count(PrintDocKind::Invoice, " INV-7 "), 0U);  // matched as given
  EXPECT_EQ(count(PrintDocKind::Receipt, "INV-7"), 1U);
  EXPECT_EQ(count(PrintDocKind::Invoice, ""), 0U);
}

TEST(PrintLogRulesTest, KindsAndCopies) {
  for (auto k : {PrintDocKind::Invoice, PrintDocKind::Receipt, PrintDocKind::Statement, PrintDocKind::Plan,
                 PrintDocKind::Card, PrintDocKind::Test}) {
    EXPECT_EQ(print_doc_kind_from_text(print_doc_kind_text(k)), k);
  }
  EXPECT_FALSE(print_doc_kind_from_text("Invoice"));
  EXPECT_FALSE(print_doc_kind_from_text("letter"));
  // The clamp pulls 0 up to 1 and 150 down to 99, the same range outside which insert_print_log
  // refuses an entry.
  EXPECT_EQ(clamp_print_copies(0), 1U);
  EXPECT_EQ(clamp_print_copies(3), 3U);
  EXPECT_EQ(clamp_print_copies(150), 99U);
}

}  // namespace
}  // namespace vx::db
