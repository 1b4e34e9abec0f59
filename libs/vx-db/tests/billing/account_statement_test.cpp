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
  auto other = build_statement(*db_, "nobody", std::nullopt, std::nullopt);
  ASSERT_TRUE(other);
  EXPECT_EQ(summary(*other), "0 | | 0 0 0");
}

}  // namespace
}  // namespace vx::db::testing
