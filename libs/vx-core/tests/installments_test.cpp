/*
 * Pins by example how a total is split into parts, how due dates are counted and how a finished
 * schedule is judged. The splitter and the date counter are tested alone first, with their limits,
 * and then feed the checker together, so generated schedules meet the same rules as typed ones.
 * The last test fixes the code text for each check result.
 */
#include "vx/core/installments.hpp"

#include <gtest/gtest.h>

namespace vx::core {
namespace {

TEST(SplitInstallmentAmount, LastPartTakesTheRemainder) {
  struct Case {
    std::uint64_t total;
    std::uint32_t count;
    std::vector<std::int64_t> parts;
  };
  // Each part is the total divided by the count, rounded down, and the last one adds what is left:
  // 100,000 / 3 gives 33,333 twice and then 33,334. A total below the count leaves zeros in front,
  // as in 0, 0, 2. A count of 0 gives an empty list instead of a division by zero.
  const Case cases[] = {
      {100'000, 3, {33'333, 33'333, 33'334}},
      {10, 3, {3, 3, 4}},
      {2, 3, {0, 0, 2}},
      {7, 1, {7}},
      {0, 2, {0, 0}},
      {5, 0, {}},
      {INT64_MAX, 2, {INT64_MAX / 2, INT64_MAX / 2 + 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split_installment_amount(c.total, c.count), c.parts) << c.total << " / " << c.count;
  }
}

TEST(InstallmentDueDates, CountsEveryDateFromTheFirst) {
  struct Case {
    CivilDate first;
    std::uint32_t count;
    std::int32_t every;
    std::vector<CivilDate> dates;
  };
  // Date i is the first date plus i steps of months, with the day cut to the month's length.
  // Stepping from the previous date would lose days: January 31 gives February 29, and counting on
  // from there would give March 29, not 31. The last case steps 19,998 years × 12 = 239,976
  // months.
  const Case cases[] = {
      {{2024, 1, 31}, 4, 1, {{2024, 1, 31}, {2024, 2, 29}, {2024, 3, 31}, {2024, 4, 30}}},
      {{2023, 1, 31}, 4, 1, {{2023, 1, 31}, {2023, 2, 28}, {2023, 3, 31}, {2023, 4, 30}}},
      {{2024, 1, 31}, 2, 2, {{2024, 1, 31}, {2024, 3, 31}}},
      {{2024, 2, 29}, 3, 12, {{2024, 2, 29}, {2025, 2, 28}, {2026, 2, 28}}},
      {{2024, 2, 29},
       5,
       12,
       {{2024, 2, 29}, {2025, 2, 28}, {2026, 2, 28}, {2027, 2, 28}, {2028, 2, 29}}},
      {{2024, 11, 30}, 3, 1, {{2024, 11, 30}, {2024, 12, 30}, {2025, 1, 30}}},
      {{2024, 3, 31}, 2, -1, {{2024, 3, 31}, {2024, 2, 29}}},
      {{2024, 5, 15}, 3, 0, {{2024, 5, 15}, {2024, 5, 15}, {2024, 5, 15}}},
      {{2024, 5, 15}, 0, 1, {}},
      {{-9999, 1, 1}, 2, 239'976, {{-9999, 1, 1}, {9999, 1, 1}}},
  };
  for (const Case& c : cases) {
    const auto dates = installment_due_dates(c.first, c.count, c.every);
    // Stops before the dereference below, which needs a value.
    ASSERT_TRUE(dates.has_value()) << date_to_text(c.first) << " x" << c.count;
    EXPECT_EQ(*dates, c.dates) << date_to_text(c.first) << " x" << c.count;
  }
}

TEST(InstallmentDueDates, FailsOutsideTheCalendar) {
  struct Case {
    CivilDate first;
    std::uint32_t count;
    std::int32_t every;
  };
  // The first two cases leave the years -9999 to 9999 at their second date. A step of 239,977
  // months is refused, one more than the step accepted in the test above. February 29, 2023 does
  // not exist, so it fails even with a count of 1, where no step is taken.
  const Case cases[] = {
      {{9999, 6, 15}, 2, 12},
      {{-9999, 3, 1}, 2, -3},
      {{-9999, 1, 1}, 2, 239'977},
      {{2024, 1, 1}, UINT32_MAX, INT32_MAX},
      {{2024, 1, 1}, UINT32_MAX, INT32_MIN},
      {{2023, 2, 29}, 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(installment_due_dates(c.first, c.count, c.every).error(), TimeError::InvalidDate)
        << date_to_text(c.first) << " x" << c.count << " every " << c.every;
  }
}

TEST(CheckInstallmentParts, ReportsTheFirstRuleBroken) {
  const CivilDate jan{2024, 1, 31};
  const CivilDate feb{2024, 2, 29};
  struct Case {
    const char* name;
    std::vector<InstallmentPart> parts;
    std::int64_t total;
    InstallmentCheck result;
  };
  // Several cases break two rules at once to fix the order of the checks: amounts first, then
  // dates, then the sum. In the 64-bit case the true sum is 2^64 - 2, which would wrap round to -2
  // and match the total if it were added without an overflow check. Equal dates are allowed.
  const Case cases[] = {
      {"no parts", {}, 0, InstallmentCheck::Empty},
      {"amount 0 before dates out of order",
       {{feb, 10}, {jan, 0}},
       10,
       InstallmentCheck::AmountBelowOne},
      {"negative amount", {{jan, -5}, {feb, 15}}, 10, InstallmentCheck::AmountBelowOne},
      {"dates out of order before the sum",
       {{feb, 5}, {jan, 5}},
       99,
       InstallmentCheck::DatesOutOfOrder},
      {"sum too small", {{jan, 5}, {feb, 4}}, 10, InstallmentCheck::SumMismatch},
      {"sum beyond 64 bits",
       {{jan, INT64_MAX}, {feb, INT64_MAX}},
       -2,
       InstallmentCheck::SumMismatch},
      {"equal dates", {{jan, 5}, {jan, 5}}, 10, InstallmentCheck::Ok},
      {"ordered across years", {{{2023, 12, 31}, 1}, {jan, 1}}, 2, InstallmentCheck::Ok},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_installment_parts(c.parts, c.total), c.result) << c.name;
  }
}

TEST(CheckInstallmentParts, JudgesGeneratedSchedulesLikeTypedOnes) {
  const auto schedule = [](std::int64_t total, std::uint32_t count) {
    const auto amounts = split_installment_amount(static_cast<std::uint64_t>(total), count);
    const auto dates = installment_due_dates({2024, 1, 31}, count, 1);
    std::vector<InstallmentPart> parts;
    // Both lists were made with the same count, so one index serves them both; value() throws if
    // the dates could not be made.
    for (std::uint32_t i = 0; i < count; ++i) parts.push_back({dates.value()[i], amounts[i]});
    return check_installment_parts(parts, total);
  };
  EXPECT_EQ(schedule(100'000, 3), InstallmentCheck::Ok);
  // 100,000 / 60 gives 1,666 with 40 left over, so the last part is 1,706 and the sum still
  // matches.
  EXPECT_EQ(schedule(100'000, 60), InstallmentCheck::Ok);
  // The splitter accepts this and returns 0, 0, 2; it is the checker that turns the zero parts
  // down.
  EXPECT_EQ(schedule(2, 3), InstallmentCheck::AmountBelowOne);
}

TEST(InstallmentCheckCodes, AreStable) {
  EXPECT_EQ(installment_check_code(InstallmentCheck::Ok), "");
  EXPECT_EQ(installment_check_code(InstallmentCheck::Empty), "invalid_installment_count");
  EXPECT_EQ(installment_check_code(InstallmentCheck::AmountBelowOne), "invalid_amount");
  EXPECT_EQ(installment_check_code(InstallmentCheck::SumMismatch), "installments_sum_mismatch");
  EXPECT_EQ(installment_check_code(InstallmentCheck::DatesOutOfOrder), "installments_dates_order");
}

}  // namespace
}  // namespace vx::core
