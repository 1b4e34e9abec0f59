/*
 * Checks what patients owe, read for a list of ids and for one id, against the same expected
 * figures. Each case stores invoices, payments or instalments for a patient of its own, then both
 * reads are turned into one short text and compared with it. The day passed to the reads is fixed,
 * so what counts as overdue does not depend on the clock. The list read is also checked for how it
 * treats repeated ids, its limit and ids with special characters.
 */
#include "vx/db/billing/billing_balances.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "payments_fixture.hpp"

namespace vx::db::testing {
namespace {

// The overdue boundary: an instalment due on 2025-03-09 is overdue on this day, one due on the day
// itself is not.
constexpr const char* kToday = "2025-03-10";

class BillingBalancesTest : public PaymentsFixture {
 protected:
  // A failed read is recorded and comes back as an empty list, so callers assert the size before
  // they index into it.
  std::vector<PatientBalanceRow> many(const std::vector<std::string>& ids) {
    auto c = db_->lock_reader();
    auto r = patient_balances(*c, ids, kToday);
    EXPECT_TRUE(r) << outcome(r);
    return r ? *r : std::vector<PatientBalanceRow>{};
  }
  PatientBalance one(const std::string& id) {
    auto c = db_->lock_reader();
    auto r = patient_balance(*c, id, kToday);
    EXPECT_TRUE(r) << outcome(r);
    return r ? *r : PatientBalance{};
  }
  // The order is charged/paid/remaining/overdue, then the flag. "1000/1200/0/0/paid" is a patient
  // charged 1000 who paid 1200: remaining stops at 0 and does not become -200.
  static std::string text(const PatientBalance& b) {
    return std::to_string(b.charged_pt) + "/" + std::to_string(b.paid_pt) + "/" + std::to_string(b.remaining_pt) +
           "/" + std::to_string(b.overdue_pt) + (b.fully_paid ? "/paid" : "/owing");
  }
  // A plan with one instalment of 500 due on `due`, and `paid` stored against it.
  void instalment(const std::string& patient, const std::string& visit, const std::string& due,
                  std::vector<std::int64_t> paid, const std::string& status = "active") {
    // No invoice is stored with the plan, so these cases show 0 charged: an instalment plan
    // schedules money but charges nothing by itself.
    const std::string plan = insert("installment_plans", {{"patient_id", patient}, {"applies_to", std::string("visit")},
                                                          {"visit_id", visit}, {"total_pt", std::int64_t{500}},
                                                          {"status", status}});
    const std::string part = insert("installments", {{"installment_plan_id", plan}, {"seq", std::int64_t{1}},
                                                     {"due_date", due}, {"amount_pt", std::int64_t{500}}});
    // Each amount is tied to both the visit and the instalment, so it raises the patient's paid
    // figure and also lowers what is overdue on the instalment.
    for (auto amount : paid) stored_payment(visit, part, amount);
  }
};

TEST_F(BillingBalancesTest, RequestedIdsAreAnsweredOncePerIdInFirstSeenOrderUpToTheLimit) {
  EXPECT_TRUE(many({}).empty());
  // Unknown ids still get a row, with zero figures. Nothing charged reads as owing, not as paid.
  auto rows = many({"a", "b", "a"});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].patient_id + rows[1].patient_id, "ab");
  EXPECT_EQ(text(rows[0].balance), "0/0/0/0/owing");

  std::vector<std::string> distinct;
  // 1001 different ids, one above the limit: the last one, "id-1000", gets no row and no error.
  for (int i = 0; i < 1001; ++i) distinct.push_back("id-" + std::to_string(i));
  rows = many(distinct);
  ASSERT_EQ(rows.size(), 1000u);
  EXPECT_EQ(rows.back().patient_id, "id-999");

  // The limit counts entries before repeats are merged. 999 copies and "second" fill the 1000
  // places, so "third" is dropped although only two different ids were seen.
  std::vector<std::string> copies(999, "same");
  copies.push_back("second");
  copies.push_back("third");  // the 1001st entry
  rows = many(copies);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].patient_id, "second");
  // Quotes and backslashes travel inside the bound JSON text.
  rows = many({"a\"b", "c\\d", "ع"});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].patient_id, "a\"b");
}

TEST_F(BillingBalancesTest, EachPatientsFiguresAgreeBetweenTheListAndTheSingleRead) {
  struct Case {
    const char* name;
    std::function<void(const std::string& patient, const std::string& visit)> build;
    std::string want;
  };
  // `fully_paid` needs a charge, so a payment of 500 with no invoice is still owing. In the last
  // case 100 and -200 sum to -100: remaining becomes 0 - (-100) = 100, while the overdue part is
  // held at the instalment's own 500 and does not grow to 600.
  const Case cases[] = {
      {"overpaid", [&](auto& p, auto& v) { add_invoice("issued", 1'000, v, {{"patient_id", p}}); add_payment("visit", v, 1'200); },
       "1000/1200/0/0/paid"},
      {"paid exactly", [&](auto& p, auto& v) { add_invoice("issued", 1'000, v, {{"patient_id", p}}); add_payment("visit", v, 1'000); },
       "1000/1000/0/0/paid"},
      {"paid without a charge", [&](auto&, auto& v) { add_payment("visit", v, 500); }, "0/500/0/0/owing"},
      {"a payment and its reversal", [&](auto& p, auto& v) {
         add_invoice("issued", 900, v, {{"patient_id", p}});
         add_payment("visit", v, 500);
         add_payment("visit", v, -500); }, "900/0/900/0/owing"},
      {"void and draft invoices", [&](auto& p, auto& v) {
         add_invoice("void", 700, v, {{"patient_id", p}});
         add_invoice("draft", 800, v, {{"patient_id", p}}); }, "0/0/0/0/owing"},
      {"through a plan and a deleted visit", [&](auto& p, auto& v) {
         // 1000 charged less 300 on the plan and 200 on the visit leaves 500. The visit is deleted
         // last, and its invoice and payment must still count.
         add_invoice("issued", 1'000, v, {{"patient_id", p}});
         const std::string plan = add_plan(p, "accepted");
         add_payment("plan", plan, 300);
         add_payment("visit", v, 200);
         write([&](WriteTx& tx) { return soft_delete_row(tx, "visits", v); }); }, "1000/500/500/0/owing"},
      {"overdue in part", [&](auto& p, auto& v) { instalment(p, v, "2025-03-09", {200}); }, "0/200/0/300/owing"},
      {"due today", [&](auto& p, auto& v) { instalment(p, v, kToday, {}); }, "0/0/0/0/owing"},
      {"a cancelled plan", [&](auto& p, auto& v) { instalment(p, v, "2025-03-09", {}, "cancelled"); }, "0/0/0/0/owing"},
      {"paid above the instalment", [&](auto& p, auto& v) { instalment(p, v, "2025-03-09", {700}); }, "0/700/0/0/owing"},
      {"a negative sum on the instalment", [&](auto& p, auto& v) { instalment(p, v, "2025-03-09", {100, -200}); },
       "0/-100/100/500/owing"},
  };
  std::vector<std::string> patients;
  for (const Case& c : cases) {
    // A new patient for each case keeps the figures apart, and lets one list call read all the
    // cases together.
    const std::string p = add_patient();
    c.build(p, add_visit(p));
    patients.push_back(p);
  }
  const auto rows = many(patients);
  ASSERT_EQ(rows.size(), patients.size());
  // The ids are all different, so the rows come back in the order asked for and index `i` names
  // the same case in all three arrays.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(text(rows[i].balance), cases[i].want) << cases[i].name;
    EXPECT_EQ(text(one(patients[i])), cases[i].want) << cases[i].name;
  }
}

}  // namespace
}  // namespace vx::db::testing
