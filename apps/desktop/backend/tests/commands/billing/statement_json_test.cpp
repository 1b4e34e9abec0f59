// A statement built from the store as the billing screen's reply JSON.

#include "commands/billing/statement_json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "billing/account_statement_fixture.hpp"

namespace vx::db::testing {
namespace {

using vx::app::statement_to_json;

// Builds an account statement from rows that share one millisecond, checks which of them count and
// in what order, and then checks the JSON made from it. The rows include a draft, deleted records
// and a void without a time, so the closing balance proves what was left out. The visit and plan
// are deleted after the rows that point to them are stored, and the JSON must still show their
// date and title.
class AccountStatementTest : public AccountStatementFixture {};

TEST_F(AccountStatementTest, LinesCarryTheirBucketMethodAndNoteAndSortWithinAMillisecond) {
  const std::string plan = add_plan(patient_, "accepted");
  invoice(1'000, march(1), "R-0003");
  payment(300, march(1), "R-0002", std::nullopt, "plan", plan);
  payment(200, march(1), std::nullopt);  // stored without a number: first among the payments
  payment(100, march(1), "R-0001");
  // A draft stays off the statement even with an issue time set; 999 would show at once in the
  // closing balance.
  const std::string drafted = add_invoice("draft", 999, visit_, {{"issued_at", march(1)}});
  const std::string deleted = invoice(5'000, march(1), "R-0009");
  apply_as_remote("UPDATE invoices SET deleted_at = 1 WHERE id = '" + deleted + "'");  // as sync brings a deletion
  apply_as_remote("INSERT INTO payments (id, org_id, created_at, created_by_device, updated_at, updated_by_device, "
                  "hlc, receipt_number, applies_to, visit_id, amount_pt, received_at, deleted_at) SELECT 'gone', "
                  "org_id, 1, 'd', 1, 'd', hlc_last, 'R-0008', 'visit', '" + visit_ + "', 50, " +
                  std::to_string(march(1)) + ", 1 FROM local_device");
  // A void whose time was never stored keeps only its charge.
  const std::string odd = invoice(70, march(2), "R-0004");
  set_column("invoices", odd, {{"status", std::string("void")}});
  // Deleting the visit and the plan must not take their invoices and payments off the account.
  write([&](WriteTx& tx) { return soft_delete_row(tx, "visits", visit_); });
  write([&](WriteTx& tx) { return soft_delete_row(tx, "treatment_plans", plan); });
  (void)drafted;

  auto s = build(std::nullopt, std::nullopt);
  ASSERT_TRUE(s) << outcome(s);
  std::vector<std::string> got;
  for (const auto& l : s->lines) got.push_back(std::string(statement_kind_text(l.kind)) + " " + l.number.value_or("-"));
  // At the same instant the invoice comes before the payments, and the payments follow their
  // numbers, not the order in which they were stored.
  EXPECT_EQ(got, (std::vector<std::string>{"invoice R-0003", "payment -", "payment R-0001", "payment R-0002",
                                           "invoice R-0004"}));
  // 1,000 charged, less 300 + 200 + 100 paid, plus the 70 of the void, gives 470.
  EXPECT_EQ(s->closing_pt, 1'000 - 600 + 70);

  const auto j = statement_to_json(*s);
  // The opening of the text takes 14 characters and the patient id the next 26, which makes the 40
  // compared.
  EXPECT_EQ(j.dump().substr(0, 40), R"({"patientId":")" + patient_.substr(0, 26));
  std::string keys;
  for (const auto& [k, v] : j.items()) keys += k + " ";
  EXPECT_EQ(keys, "patientId from to openingPt lines totalChargedPt totalPaidPt closingPt ");
  // The running balance goes 1,000, then 800 after the unnumbered 200, 700 after R-0001 and 400
  // after this payment of 300.
  EXPECT_EQ(j["lines"][3].dump(),
            R"({"at":)" + std::to_string(march(1)) +
                R"(,"date":"2025-03-01","kind":"payment","number":"R-0002","appliesTo":"plan","visitDate":null,)"
                R"("planTitle":"Plan","chargePt":0,"paymentPt":300,"balancePt":400,"methodNameAr":"نقدًا",)"
                R"("methodNameEn":"Cash","reference":"ref","note":null})");
  EXPECT_EQ(j["lines"][0]["visitDate"], "2030-01-15");
  // An invoice line has no payment method, so the name is null and not an empty string.
  EXPECT_EQ(j["lines"][0]["methodNameAr"], nullptr);
}

}  // namespace
}  // namespace vx::db::testing
