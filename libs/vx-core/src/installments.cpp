#include "vx/core/installments.hpp"

#include <algorithm>

namespace vx::core {
namespace {

__extension__ using Int128 = __int128;

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// `first` moved by `months` calendar months, the day clamped to the target
// month's length. The offset is bounded by the caller, so no step overflows.
std::expected<CivilDate, TimeError> add_months_clamped(const CivilDate& first,
                                                       std::int64_t months) {
  if (months > kMaxInstallmentMonthOffset || months < -kMaxInstallmentMonthOffset) {
    return std::unexpected(TimeError::InvalidDate);
  }
  const std::int64_t index =
      static_cast<std::int64_t>(first.year) * 12 + (first.month - 1) + months;
  const std::int64_t year = floor_div(index, 12);
  const auto month = static_cast<std::uint8_t>(index - year * 12 + 1);
  if (year < kMinCivilYear || year > kMaxCivilYear) return std::unexpected(TimeError::InvalidDate);
  const std::uint8_t day = std::min(first.day, days_in_month(year, month));
  return CivilDate{static_cast<std::int32_t>(year), month, day};
}

}  // namespace

std::string_view installment_check_code(InstallmentCheck check) {
  switch (check) {
    case InstallmentCheck::Ok:
      return "";
    case InstallmentCheck::Empty:
      return "invalid_installment_count";
    case InstallmentCheck::AmountBelowOne:
      return "invalid_amount";
    case InstallmentCheck::SumMismatch:
      return "installments_sum_mismatch";
    case InstallmentCheck::DatesOutOfOrder:
      return "installments_dates_order";
  }
  return "";
}

std::vector<std::int64_t> split_installment_amount(std::uint64_t total, std::uint32_t count) {
  if (count == 0) return {};
  std::vector<std::uint64_t> parts(count, total / count);
  parts.back() += total % count;
  // Two's-complement reading back into amounts; exact while total <= INT64_MAX.
  return std::vector<std::int64_t>(parts.begin(), parts.end());
}

std::expected<std::vector<CivilDate>, TimeError> installment_due_dates(const CivilDate& first,
                                                                       std::uint32_t count,
                                                                       std::int32_t every_months) {
  if (count == 0) return std::vector<CivilDate>{};
  if (!is_valid_date(first)) return std::unexpected(TimeError::InvalidDate);
  // The offsets grow steadily away from `first`, so when the last date is in
  // range every date is; checking it first refuses a bad schedule before any work.
  const std::int64_t last_offset = static_cast<std::int64_t>(count - 1) * every_months;
  if (const auto last = add_months_clamped(first, last_offset); !last) {
    return std::unexpected(last.error());
  }
  std::vector<CivilDate> dates;
  dates.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    dates.push_back(*add_months_clamped(first, static_cast<std::int64_t>(i) * every_months));
  }
  return dates;
}

InstallmentCheck check_installment_parts(std::span<const InstallmentPart> parts,
                                         std::int64_t total) {
  if (parts.empty()) return InstallmentCheck::Empty;
  for (const InstallmentPart& part : parts) {
    if (part.amount_pt < 1) return InstallmentCheck::AmountBelowOne;
  }
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (parts[i].due_date < parts[i - 1].due_date) return InstallmentCheck::DatesOutOfOrder;
  }
  // 128 bits hold the sum of any list of 64-bit amounts that fits in memory.
  Int128 sum = 0;
  for (const InstallmentPart& part : parts) sum += part.amount_pt;
  if (sum != total) return InstallmentCheck::SumMismatch;
  return InstallmentCheck::Ok;
}

}  // namespace vx::core
