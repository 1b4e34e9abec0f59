#include "vx/db/billing/account_statement.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "account_statement_fixture.hpp"

namespace vx::db::testing {
namespace {

class AccountStatementTest : public AccountStatementFixture {};

TEST_F(AccountStatementTest, TheWorkedMonthCutToClinicLocalDays) {
  worked_month();
  struct Case {
    std::optional<std::string> from, to;
    std::string want;
  };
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

// A cut statement is the whole statement's window: its opening balance is the
// whole one's running balance before the first day, its lines the whole
// one's inside the days. The history holds what the statement counts and
// what it skips on both sides of each cut.
TEST_F(AccountStatementTest, ACutStatementIsTheWindowOfTheWholeOne) {
  worked_month();
  invoice(7'000, march(2), "R-0003", march(4));  // issued and voided before most cuts
  invoice(3'000, march(8), "R-0004", march(20));  // voided inside or after a cut
  const std::string no_void_time = invoice(900, march(9), "R-0005");
  set_column("invoices", no_void_time, {{"status", std::string("void")}});  // void without voided_at: a charge only
  add_invoice("draft", 11'000, visit_, {{"issued_at", march(7)}});
  const std::string deleted = invoice(13'000, march(7), "R-0006");
  apply_as_remote("UPDATE invoices SET deleted_at = 1 WHERE id = '" + deleted + "'");
  add_invoice("issued", 17'000, visit_);  // issued without issued_at
  const std::string plan = add_plan(patient_);
  const std::string plan_paid = payment(4'000, march(9), "R-0007", std::nullopt, "plan", plan);
  payment(-4'000, march(21), std::nullopt, plan_paid, "plan", plan);
  payment(2'500, march(10) - 1'800'000, "R-0009");  // 00:00 of the 10th: that day's first instant
  const std::string other = add_patient();
  const std::string other_visit = add_visit(other, {{"doctor_id", doctor_}});
  insert("invoices", {{"patient_id", other}, {"applies_to", std::string("visit")}, {"visit_id", other_visit},
                      {"status", std::string("issued")}, {"total_pt", std::int64_t{19'000}}, {"issued_at", march(5)},
                      {"invoice_number", std::string("R-0010")}});
  payment(23'000, march(5), "R-0011", std::nullopt, "visit", other_visit);

  auto whole = build(std::nullopt, std::nullopt);
  ASSERT_TRUE(whole) << outcome(whole);
  ASSERT_EQ(whole->lines.size(), 13u) << summary(*whole);
  const std::pair<std::optional<std::string>, std::optional<std::string>> cuts[] = {
      {"2025-03-05", "2025-03-12"}, {"2025-03-10", std::nullopt}, {std::nullopt, "2025-03-10"},
      {"2025-03-10", "2025-03-10"}, {"2025-03-21", "2025-03-31"}, {"2025-02-01", "2025-02-28"},
      {"2025-04-01", std::nullopt}, {"2025-03-01", "2025-03-31"},
  };
  for (const auto& [from, to] : cuts) {
    AccountStatement want;
    for (const StatementLine& l : whole->lines) {
      if (from && l.date < *from) want.opening_pt = l.balance_pt;
      else if (!to || l.date <= *to) {
        want.lines.push_back(l);
        want.total_charged_pt += l.charge_pt;
        want.total_paid_pt += l.payment_pt;
      }
    }
    want.closing_pt = want.lines.empty() ? want.opening_pt : want.lines.back().balance_pt;
    auto cut = build(from, to);
    ASSERT_TRUE(cut) << outcome(cut);
    EXPECT_EQ(summary(*cut), summary(want)) << from.value_or("-") << " " << to.value_or("-");
  }
}

TEST_F(AccountStatementTest, DatesThatAreNotDaysAreRefused) {
  for (auto [from, to] : {std::pair{"2025-02-30", "2025-03-01"}, std::pair{"2025-03-01", "2025-3-1"},
                          std::pair{"x", "y"}})
    EXPECT_EQ(outcome(build(std::string(from), std::string(to))), "invalid_date") << from << " " << to;
}

TEST_F(AccountStatementTest, ARunningBalanceLeavingTheIntegerRangeIsRefused) {
  const auto big = std::numeric_limits<std::int64_t>::max();
  invoice(big, march(1), "R-0001");
  invoice(1, march(2), "R-0002");
  EXPECT_EQ(outcome(build(std::nullopt, std::nullopt)), "amount_too_large");
  // The same sum brought forward from before the days asked for.
  EXPECT_EQ(outcome(build("2025-03-05", std::nullopt)), "amount_too_large");
  // And reached only after the days asked for, which show nothing of it.
  EXPECT_EQ(outcome(build(std::nullopt, "2025-02-28")), "amount_too_large");
  EXPECT_EQ(outcome(build("2025-02-01", "2025-02-28")), "amount_too_large");
  auto other = build_statement(*db_, "nobody", std::nullopt, std::nullopt);
  ASSERT_TRUE(other);
  EXPECT_EQ(summary(*other), "0 | | 0 0 0");
}

}  // namespace
}  // namespace vx::db::testing
