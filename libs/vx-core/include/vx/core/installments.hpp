#pragma once
// Instalment schedules: splitting a total into equal parts, stepping due dates
// by calendar months from the first date, and the checks every schedule passes
// before it is stored, whether generated or typed. Pure functions: safe from any thread.

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "vx/core/civil_date.hpp"

namespace vx::core {

// The largest month offset from the first due date that the calendar steps.
inline constexpr std::int64_t kMaxInstallmentMonthOffset = 239'976;

struct InstallmentPart {
  CivilDate due_date;
  std::int64_t amount_pt = 0;
};

// Outcome of check_installment_parts; the first rule broken is reported.
enum class InstallmentCheck { Ok, Empty, AmountBelowOne, SumMismatch, DatesOutOfOrder };

// The code a failed check is reported with ("invalid_installment_count", ...);
// empty for Ok.
std::string_view installment_check_code(InstallmentCheck check);

// `count` parts of total / count each, the last one also taking the remainder
// (so a total below count leaves every part but the last at 0). The total is read
// as unsigned; parts are exact for every total up to INT64_MAX. Never fails.
std::vector<std::int64_t> split_installment_amount(std::uint64_t total, std::uint32_t count);

// `count` due dates, part i due on `first` plus i x every_months calendar months
// (a day past the target month's end becomes its last day). InvalidDate when
// `first` is not a valid date, a date leaves the years -9999 to 9999, or a month
// offset exceeds kMaxInstallmentMonthOffset.
std::expected<std::vector<CivilDate>, TimeError> installment_due_dates(const CivilDate& first,
                                                                       std::uint32_t count,
                                                                       std::int32_t every_months);

// Checks, in order: a non-empty list, every amount at least 1, due dates never
// earlier than the one before, amounts summing exactly to `total`.
InstallmentCheck check_installment_parts(std::span<const InstallmentPart> parts,
                                         std::int64_t total);

}  // namespace vx::core
