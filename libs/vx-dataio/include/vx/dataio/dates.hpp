#pragma once
// Dates as other programs' workbooks carry them: spreadsheet serial day
// numbers and free date texts in day-first, month-first or year-first habits,
// with Arabic-Indic digits and English or Arabic month words. Every date that
// the migration reads becomes an ISO date text (YYYY-MM-DD) of the years 1900
// to 2200, or nothing. Also the one way a workbook cell becomes text in the
// migration. Pure functions; the wall clock is read only for two-digit years.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vx/platform/clock.hpp"
#include "vx/xlsx/read_model.hpp"
#include "vx/dataio/store_names.hpp"

namespace vx::dataio {

// The order of day, month and year in a sheet's date texts; the words are
// "auto", "dmy", "mdy" and "ymd".
enum class DateOrder : std::uint8_t { Auto, Dmy, Mdy, Ymd };

std::string_view date_order_word(DateOrder order);
std::optional<DateOrder> date_order_from_word(std::string_view word);

// One number of a date text with the count of digits it was written with,
// leading zeros included (05 has two).
struct DateNumber {
  std::int64_t value = 0;
  std::uint32_t digits = 0;
  friend bool operator==(const DateNumber&, const DateNumber&) = default;
};

struct DateParts {
  std::vector<DateNumber> numbers;  // in text order
  std::optional<std::uint8_t> month;  // 1 to 12 from a month word; the last word counts
  friend bool operator==(const DateParts&, const DateParts&) = default;
};

// The numbers and the month word of a date text; a time after the last space
// or capital 'T' before the first ':' is cut. None when a word is neither a
// number nor a month name, or a number does not fit 64 bits.
std::optional<DateParts> split_date_text(std::string_view text);

// The ISO text of a real day of the years 1900 to 2200; none otherwise.
std::optional<std::string> iso_date_from_parts(std::int32_t year, std::uint32_t month, std::uint32_t day);

// The year of a number piece: two digits fall in the century window ending
// at the current UTC year (a clock before 1970 counts as 1970), four digits
// are the year as written; any other digit count gives none.
std::optional<std::int32_t> expand_two_digit_year(std::int64_t value, std::uint32_t digits,
                                                  const vx::platform::Clock& clock);

// A spreadsheet serial day number (1 is 1900-01-01; the fraction of a day is
// dropped; the non-existent 1900-02-29 reads as the 28th).
std::optional<std::string> serial_to_iso_date(double serial);

// A date text read under `order`; "auto" tells day and month apart by their values.
std::optional<std::string> parse_date_cell(std::string_view text, DateOrder order, const vx::platform::Clock& clock);

// ---- Cell texts ----

// A cell as the migration shows and reads it: a text trimmed of white space;
// a whole number below 10^15 in magnitude as an integer, any other number in
// its shortest plain decimal form; TRUE or FALSE; a date as dd/mm/yyyy with
// " hh:mm" when its seconds are not 0; an error as stored.
std::string cell_to_text(const vx::xlsx::CellValue& cell);

// The shortest decimal text that reads back as `value`, never with an exponent.
std::string plain_number_text(double value);

// The ISO text of a date cell's calendar day, without a range check.
std::string date_cell_iso_text(const vx::xlsx::Date& date);

}  // namespace vx::dataio
