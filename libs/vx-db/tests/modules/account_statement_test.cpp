/*
 * Writes invoices and payments as rows for one patient, builds the account statement from them and
 * compares it as a short text or as JSON. A statement has an opening balance from what came before
 * its first day, dated lines with a running balance, and totals of the lines shown. Charges raise
 * the balance and payments lower it, while voids and reversals appear as later lines of their own.
 * Most rows are dated 00:30 Cairo time, so cutting by UTC days would put them a day early.
 */
#include "vx/db/modules/account_statement.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "payments_fixture.hpp"

namespace vx::db::testing {
namespace {

// 00:30 in Cairo (UTC+2 in March 2025) on day `d` of March 2025: the UTC day before.
constexpr std::int64_t march(int d) { return 1740781800000 + (d - 1) * 86'400'000LL; }  // 2025-02-28T22:30Z + days

class AccountStatementTest : public PaymentsFixture {
 protected:
  // The invoice is added as a draft, then moved to issued and, when a void time is given, on to
  // void. An empty visit means visit_.
  std::string invoice(std::int64_t total, std::int64_t issued_at, const std::string& number,
                      std::optional<std::int64_t> voided_at = std::nullopt, const std::string& visit = "") {
    const std::string id = add_invoice("draft", total, visit.empty() ? visit_ : visit,
                                       {{"issued_at", issued_at}, {"invoice_number", number}});
    set_column("invoices", id, {{"status", std::string("issued")}});
    if (voided_at)
      set_column("invoices", id, {{"status", std::string("void")}, {"voided_at", *voided_at},
                                  {"void_reason", std::string("duplicate")}});
    return id;
  }
  // A reversal is an ordinary payment row with a negative amount and the id of the payment it
  // undoes. The bucket goes into plan_id or visit_id according to applies_to, and an empty one
  // means visit_, so a plan payment has to name its plan.
  std::string payment(std::int64_t amount, std::int64_t at, std::optional<std::string> number,
                      std::optional<std::string> reverses = std::nullopt, const std::string& applies_to = "visit",
                      const std::string& bucket = "") {
    return insert("payments", {{"receipt_number", number ? SqlValue{*number} : SqlValue{}},
                               {"applies_to", applies_to},
                               {applies_to == "plan" ? "plan_id" : "visit_id", bucket.empty() ? visit_ : bucket},
                               {"amount_pt", amount},
                               {"method_id", cash_},
                               {"received_at", at},
                               {"reference", std::string("ref")},
                               {"reverses_id", reverses ? SqlValue{*reverses} : SqlValue{}}});
  }
  DbResult<AccountStatement> build(std::optional<std::string> from, std::optional<std::string> to) {
    return build_statement(*db_, patient_, from, to);
  }
  // Gives the opening balance, then kind@date:balance for the lines, then the charged, paid and
  // closing sums. One string thus fixes order, dates and amounts together.
  static std::string summary(const AccountStatement& s) {
    std::string out = std::to_string(s.opening_pt) + " |";
    for (const auto& l : s.lines)
      out += " " + std::string(statement_kind_text(l.kind)) + "@" + l.date + ":" + std::to_string(l.balance_pt);
    return out + " | " + std::to_string(s.total_charged_pt) + " " + std::to_string(s.total_paid_pt) + " " +
           std::to_string(s.closing_pt);
  }
  // The worked month: A issued on the 3rd, paid on the 5th, the payment
  // reversed on the 6th, B issued on the 12th and voided on the 13th.
  void worked_month() {
    invoice(50'000, march(3), "R-0001");
    const std::string paid = payment(20'000, march(5), "R-0001");
    payment(-20'000, march(6), std::nullopt, paid);
    invoice(10'000, march(12), "R-0002", march(13));
  }
};

TEST_F(AccountStatementTest, TheWorkedMonthCutToClinicLocalDays) {
  worked_month();
  struct Case {
    std::optional<std::string> from, to;
    std::string want;
  };
  // In the first case the invoice of the 3rd lies before the range and gives the opening 50000.
  // The payment takes it to 30000, its reversal back to 50000 and the second invoice to 60000; the
  // range charged 10000 and paid 20000 - 20000 = 0. Both end days are included. A range whose end
  // lies before its start gives no lines, and its closing balance equals its opening.
  const Case cases[] = {
      {"2025-03-04", "2025-03-12",
       "50000 | payment@2025-03-05:30000 payment_reversal@2025-03-06:50000 invoice@2025-03-12:60000 | 10000 0 60000"},
      {std::nullopt, " ",
       "0 | invoice@2025-03-03:50000 payment@2025-03-05:30000 payment_reversal@2025-03-06:50000 "
       "invoice@2025-03-12:60000 invoice_void@2025-03-13:50000 | 50000 0 50000"},
      {"2025-03-13", std::nullopt, "60000 | invoice_void@2025-03-13:50000 | -10000 0 50000"},
      {"2025-03-12", "2025-03-04", "50000 | | 0 0 50000"},
      {"2025-03-07", "2025-03-11", "50000 | | 0 0 50000"},
  };
  for (const Case& c : cases) {
    auto s = build(c.from, c.to);
    ASSERT_TRUE(s) << outcome(s);
    EXPECT_EQ(summary(*s), c.want) << c.from.value_or("-") << " " << c.to.value_or("-");
  }
  auto blank = build(" ", std::nullopt);
  ASSERT_TRUE(blank);
  EXPECT_FALSE(blank->from);
}

// The first pair has a bad start and the second a bad end, so both are checked. A day must exist
// in the calendar and have its month and day written with two digits.
TEST_F(AccountStatementTest, DatesThatAreNotDaysAreRefused) {
  for (auto [from, to] : {std::pair{"2025-02-30", "2025-03-01"}, std::pair{"2025-03-01", "2025-3-1"},
                          std::pair{"x", "y"}})
    EXPECT_EQ(outcome(build(std::string(from), std::string(to))), "invalid_date") << from << " " << to;
}

// Within one millisecond the invoice comes before the payments, and these go by number with the
// missing one first, whatever the order of insertion. The draft and the deleted rows take no part.
// The balance runs 1000, 800, 700, 400 and then 470 with the invoice of the 2nd.
TEST_F(AccountStatementTest, LinesCarryTheirBucketMethodAndNoteAndSortWithinAMillisecond) {
  const std::string plan = add_plan(patient_, "accepted");
  invoice(1'000, march(1), "R-0003");
  payment(300, march(1), "R-0002", std::nullopt, "plan", plan);
  payment(200, march(1), std::nullopt);  // stored without a number: first among the payments
  payment(100, march(1), "R-0001");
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
  // Deleting the visit and the plan must not strip the lines: the visit date and the plan title
  // are still expected below.
  write([&](WriteTx& tx) { return soft_delete_row(tx, "visits", visit_); });
  write([&](WriteTx& tx) { return soft_delete_row(tx, "treatment_plans", plan); });
  (void)drafted;

  auto s = build(std::nullopt, std::nullopt);
  ASSERT_TRUE(s) << outcome(s);
  std::vector<std::string> got;
  for (const auto& l : s->lines) got.push_back(std::string(statement_kind_text(l.kind)) + " " + l.number.value_or("-"));
  EXPECT_EQ(got, (std::vector<std::string>{"invoice R-0003", "payment -", "payment R-0001", "payment R-0002",
                                           "invoice R-0004"}));
  EXPECT_EQ(s->closing_pt, 1'000 - 600 + 70);

  const auto j = statement_to_json(*s);
  // The text before the id is 14 characters long, so the first 40 characters hold 26 of the id.
  EXPECT_EQ(j.dump().substr(0, 40), R"({"patientId":")" + patient_.substr(0, 26));
  std::string keys;
  for (const auto& [k, v] : j.items()) keys += k + " ";
  EXPECT_EQ(keys, "patientId from to openingPt lines totalChargedPt totalPaidPt closingPt ");
  EXPECT_EQ(j["lines"][3].dump(),
            R"({"at":)" + std::to_string(march(1)) +
                R"(,"date":"2025-03-01","kind":"payment","number":"R-0002","appliesTo":"plan","visitDate":null,)"
                R"("planTitle":"Plan","chargePt":0,"paymentPt":300,"balancePt":400,"methodNameAr":"نقدًا",)"
                R"("methodNameEn":"Cash","reference":"ref","note":null})");
  EXPECT_EQ(j["lines"][0]["visitDate"], "2030-01-15");
  EXPECT_EQ(j["lines"][0]["methodNameAr"], nullptr);
}

TEST_F(AccountStatementTest, ARunningBalanceLeavingTheIntegerRangeIsRefused) {
  const auto big = std::numeric_limits<std::int64_t>::max();
  // The first invoice brings the balance to the largest 64-bit value and the second would take it
  // 1 past. The build must fail here, since signed overflow has no defined result.
  invoice(big, march(1), "R-0001");
  invoice(1, march(2), "R-0002");
  EXPECT_EQ(outcome(build(std::nullopt, std::nullopt)), "amount_too_large");
  // A patient without rows gets a statement of zeros, not an error.
  auto other = build_statement(*db_, "nobody", std::nullopt, std::nullopt);
  ASSERT_TRUE(other);
  EXPECT_EQ(summary(*other), "0 | | 0 0 0");
}

}  // namespace
}  // namespace vx::db::testing
