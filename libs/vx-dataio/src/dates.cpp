/*
 * Reads the dates people type into sheets, in several orders and scripts, as ISO calendar days,
 * and turns typed cells into text. parse_date_cell folds the digits, takes a run of eight digits
 * by position, and otherwise has split_date_text break the text into numbers and a month word,
 * which it assigns to day, month and year by the chosen order. Text dates and serial numbers both
 * end in iso_date_from_parts, which refuses days that do not exist or lie outside its years. The
 * cell writers at the end do not pass that check. The clock serves only to place two-digit years.
 */
#include "vx/dataio/dates.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "vx/core/civil_date.hpp"
#include "vx/core/digits.hpp"
#include "vx/core/search_text.hpp"
#include "vx/db/store/trimmed_text.hpp"

namespace vx::dataio {

namespace {

// The position of a word is the value of its DateOrder, since both conversions below cast between
// the two; reordering one side alone would swap meanings.
constexpr std::array<std::string_view, 4> kDateOrderWords = {"auto", "dmy", "mdy", "ymd"};

constexpr std::array<std::string_view, 12> kEnglishMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                             "jul", "aug", "sep", "oct", "nov", "dec"};

// Two names a month, as written; compared in search normal form.
constexpr std::array<std::array<std::string_view, 2>, 12> kArabicMonths = {{
    {"يناير", "كانون الثاني"},
    {"فبراير", "شباط"},
    {"مارس", "اذار"},
    {"ابريل", "نيسان"},
    {"مايو", "ايار"},
    {"يونيو", "حزيران"},
    {"يوليو", "تموز"},
    {"اغسطس", "اب"},
    {"سبتمبر", "ايلول"},
    {"اكتوبر", "تشرين الاول"},
    {"نوفمبر", "تشرين الثاني"},
    {"ديسمبر", "كانون الاول"},
}};

// Built once, on the first call, so that the names and the word under test go through the same
// normalisation before they are compared.
const std::array<std::array<std::string, 2>, 12>& normalized_arabic_months() {
  static const auto names = [] {
    std::array<std::array<std::string, 2>, 12> out;
    for (std::size_t m = 0; m < 12; ++m)
      for (std::size_t k = 0; k < 2; ++k) out[m][k] = vx::core::normalize_search_text(kArabicMonths[m][k]);
    return out;
  }();
  return names;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The value of a run of ASCII digits; none beyond the signed 64-bit range.
std::optional<std::int64_t> digits_value(std::string_view digits) {
  std::int64_t v = 0;
  for (char c : digits) {
    const int d = c - '0';
    // Checked before multiplying, so the signed value cannot overflow: after 922337203685477580 a
    // 7 still fits and an 8 is refused. An empty run gives 0, so callers check for digits first.
    if (v > (std::numeric_limits<std::int64_t>::max() - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

std::optional<std::uint8_t> month_of_word(std::string_view letters) {
  std::string lower(letters);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // Only the first three letters count, so "Sept" and "September" both give 9.
  if (lower.size() >= 3) {
    for (std::size_t m = 0; m < 12; ++m)
      if (lower.compare(0, 3, kEnglishMonths[m]) == 0) return static_cast<std::uint8_t>(m + 1);
  }
  const std::string word = vx::core::normalize_search_text(lower);
  const auto& names = normalized_arabic_months();
  for (std::size_t m = 0; m < 12; ++m) {
    for (const auto& name : names[m]) {
      if (word == name) return static_cast<std::uint8_t>(m + 1);
      // The length is in bytes, and Arabic letters take two each, so a word needs at least three
      // of them to match by its beginning. The calendar order matters here: "ابريل" also begins
      // with August's "اب", but April is tried earlier and wins.
      if (word.size() >= 5 && word.starts_with(name)) return static_cast<std::uint8_t>(m + 1);
    }
  }
  return std::nullopt;
}

// The separators of date words: ASCII ones and the Arabic comma.
bool is_separator(UChar32 c) {
  return c == ' ' || c == ',' || c == '-' || c == '.' || c == '/' || c == '\\' || c == 0x060C;
}

// The year is that of the UTC day, and a clock before 1970 counts as 1970.
std::int32_t current_utc_year(const vx::platform::Clock& clock) {
  std::int64_t ms = clock.now_ms();
  if (ms < 0) ms = 0;
  const auto date = vx::core::date_add_days(vx::core::CivilDate{1970, 1, 1}, ms / 86'400'000);
  return date ? date->year : 1970;
}

// A plain cast would wrap: 4294967297 would become month 1 instead of being refused.
std::optional<std::uint32_t> as_u32(std::int64_t v) {
  if (v < 0 || v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

// A missing year, or a month or day that does not fit, gives no date, so callers can pass their
// pieces on unchecked.
std::optional<std::string> from_pieces(std::optional<std::int32_t> year, std::int64_t month, std::int64_t day) {
  const auto m = as_u32(month);
  const auto d = as_u32(day);
  if (!year || !m || !d) return std::nullopt;
  return iso_date_from_parts(*year, *m, *d);
}

std::optional<std::int32_t> year_as_written(std::int64_t value) {
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(value);
}

}  // namespace

std::string_view date_order_word(DateOrder order) { return kDateOrderWords[static_cast<std::size_t>(order)]; }

std::optional<DateOrder> date_order_from_word(std::string_view word) {
  for (std::size_t i = 0; i < kDateOrderWords.size(); ++i)
    if (kDateOrderWords[i] == word) return static_cast<DateOrder>(i);
  return std::nullopt;
}

std::optional<DateParts> split_date_text(std::string_view text) {
  const std::string folded = vx::core::to_western_digits(trim_white_space(text));
  std::string_view date = folded;
  // A colon means a time follows the date, so everything from the last space or "T" before it is
  // dropped: "2024-05-03 14:30" keeps "2024-05-03". A time alone, such as "14:30", leaves nothing,
  // and the result holds no numbers and no month.
  if (const auto colon = date.find(':'); colon != std::string_view::npos) {
    const auto cut = date.substr(0, colon).find_last_of(" T");
    date = cut == std::string_view::npos ? std::string_view{} : date.substr(0, cut);
  }
  DateParts parts;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(date.data());
  const auto length = static_cast<std::int32_t>(date.size());
  std::int32_t i = 0;
  while (i < length) {
    // One word: up to the next separator.
    std::int32_t start = i;
    std::int32_t end = i;
    while (end < length) {
      std::int32_t next = end;
      UChar32 c = 0;
      // Steps by whole code points, because the Arabic comma takes two bytes. Malformed bytes
      // yield a negative value, which is no separator, so they stay in the word.
      U8_NEXT(bytes, next, length, c);
      if (is_separator(c)) break;
      end = next;
    }
    std::int32_t after = end;
    if (after < length) {
      UChar32 c = 0;
      U8_NEXT(bytes, after, length, c);
    }
    i = after;
    // Neighbouring separators, as in "May 3, 2024", leave an empty word between them.
    if (end == start) continue;
    const std::string_view word = date.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
    std::string digits;
    std::string letters;
    // Splits words written together: "3May" gives the number 3 and the month 5.
    for (char c : word) (is_ascii_digit(c) ? digits : letters).push_back(c);
    if (letters.empty()) {
      const auto v = digits_value(digits);
      if (!v) return std::nullopt;
      // The width is kept beside the value because "05" and "5" are both 5, yet only a width of
      // two or four can be a year at the end.
      parts.numbers.push_back({*v, static_cast<std::uint32_t>(digits.size())});
      continue;
    }
    const auto month = month_of_word(trim_white_space(letters));
    // One unknown word refuses the whole text, so "Mon 3 May 2024" is no date. With several month
    // words the last one stands.
    if (!month) return std::nullopt;
    parts.month = month;
    if (!digits.empty()) {
      const auto v = digits_value(digits);
      if (!v) return std::nullopt;
      parts.numbers.push_back({*v, static_cast<std::uint32_t>(digits.size())});
    }
  }
  return parts;
}

std::optional<std::string> iso_date_from_parts(std::int32_t year, std::uint32_t month, std::uint32_t day) {
  // The month is checked before it is narrowed to eight bits, where 257 would turn into 1. The day
  // is then held against that month's length, so 29 February passes in 2024 and fails in 2023.
  if (year < 1900 || year > 2200 || month < 1 || month > 12) return std::nullopt;
  if (day < 1 || day > vx::core::days_in_month(year, static_cast<std::uint8_t>(month))) return std::nullopt;
  return vx::core::date_to_text({year, static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day)});
}

// The written width decides, not the value. Two digits up to the current year's last two fall in
// the 2000s, the rest in the 1900s: in 2025, "25" is 2025 and "26" is 1926. Four digits stand as
// written, and other widths are refused.
std::optional<std::int32_t> expand_two_digit_year(std::int64_t value, std::uint32_t digits,
                                                  const vx::platform::Clock& clock) {
  if (digits == 4) return year_as_written(value);
  if (digits != 2) return std::nullopt;
  const std::int64_t window = current_utc_year(clock) % 100;
  return static_cast<std::int32_t>(value <= window ? 2000 + value : 1900 + value);
}

std::optional<std::string> serial_to_iso_date(double serial) {
  // Written as a negated range so that NaN, which fails every comparison, is refused too.
  if (!(serial >= 1.0 && serial < 2958466.0)) return std::nullopt;
  auto days = static_cast<std::int64_t>(std::floor(serial));
  // Spreadsheets count a 29 February 1900 that never was, as serial 60. Days before it therefore
  // need one more from this base: serial 1 becomes 2 and gives 1900-01-01, while serial 61 needs
  // no shift and gives 1900-03-01. The floor above has already dropped the time of day.
  if (days < 60) days += 1;
  const auto date = vx::core::date_add_days(vx::core::CivilDate{1899, 12, 30}, days);
  if (!date) return std::nullopt;
  return iso_date_from_parts(date->year, date->month, date->day);
}

std::optional<std::string> parse_date_cell(std::string_view text, DateOrder order, const vx::platform::Clock& clock) {
  const std::string folded = vx::core::to_western_digits(trim_white_space(text));
  if (folded.empty()) return std::nullopt;
  if (folded.size() == 8 && std::all_of(folded.begin(), folded.end(), is_ascii_digit)) {
    // The dereference holds because a piece is at most four ASCII digits, which cannot overflow.
    const auto piece = [&](std::size_t at, std::size_t n) { return *digits_value(std::string_view(folded).substr(at, n)); };
    const bool year_first_order = order == DateOrder::Auto || order == DateOrder::Ymd;
    // Under "auto" and "ymd", "20240503" is 3 May 2024. "03052024" starts with 305, too small for
    // a year, so it falls through and is read with the year at the end, as 3 May 2024 as well.
    if (year_first_order && piece(0, 4) >= 1900)
      return from_pieces(static_cast<std::int32_t>(piece(0, 4)), piece(4, 2), piece(6, 2));
    const auto year = static_cast<std::int32_t>(piece(4, 4));
    if (order == DateOrder::Mdy) return from_pieces(year, piece(0, 2), piece(2, 2));
    return from_pieces(year, piece(2, 2), piece(0, 2));
  }
  const auto parts = split_date_text(folded);
  if (!parts) return std::nullopt;
  const auto& n = parts->numbers;
  if (parts->month) {
    if (n.size() != 2) return std::nullopt;
    // With the month named, only day and year are left to tell apart. A first number up to 31 is
    // the day, which covers both "3 May 2024" and "May 3, 2024"; "2024 May 3" goes to the next
    // test.
    if (n[0].value <= 31) return from_pieces(expand_two_digit_year(n[1].value, n[1].digits, clock), *parts->month, n[0].value);
    if (n[0].digits == 4 && n[1].value < 32)
      return from_pieces(year_as_written(n[0].value), *parts->month, n[1].value);
    return from_pieces(expand_two_digit_year(n[1].value, n[1].digits, clock), *parts->month, n[0].value);
  }
  if (n.size() != 3) return std::nullopt;
  // A four-digit number in front is the year whatever the chosen order, so "2024/05/03" is 3 May
  // even under "mdy".
  if (n[0].digits == 4) return from_pieces(year_as_written(n[0].value), n[1].value, n[2].value);
  // From here the year comes last, with two or four digits, so "1/2/3" is refused.
  if (n[0].digits > 2 || n[1].digits > 2 || (n[2].digits != 2 && n[2].digits != 4)) return std::nullopt;
  const auto year = expand_two_digit_year(n[2].value, n[2].digits, clock);
  switch (order) {
    case DateOrder::Dmy: return from_pieces(year, n[1].value, n[0].value);
    case DateOrder::Mdy: return from_pieces(year, n[0].value, n[1].value);
    case DateOrder::Ymd:
      // A sheet mostly written year first may still hold "12/05/1975": its
      // four-digit year at the end cannot be a day, so it is read as "auto"
      // reads it rather than dropped.
      if (n[2].digits != 4) return std::nullopt;
      [[fallthrough]];
    case DateOrder::Auto:
      // Day first is the default, and month first is taken only when the second number cannot be a
      // month: "05/13/2024" is 13 May, while "05/12/2024" is 5 December. The fixed orders do not
      // swap, so "05/13/2024" under "dmy" is refused for its month 13.
      if (n[0].value <= 12 && n[1].value > 12) return from_pieces(year, n[0].value, n[1].value);
      return from_pieces(year, n[1].value, n[0].value);
  }
  return std::nullopt;
}

std::string plain_number_text(double value) {
  // Plain notation of a double is at most a few hundred characters (1e308).
  char buf[400];
  // Without a precision the shortest digits that read back to the same double are written, so 0.1
  // stays "0.1".
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

// Leaves out the cell's time of day and does not check that the day exists.
std::string date_cell_iso_text(const vx::xlsx::Date& d) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", d.year, d.month, d.day);
  return buf;
}

std::string cell_to_text(const vx::xlsx::CellValue& cell) {
  struct Visitor {
    std::string operator()(const vx::xlsx::Empty&) const { return {}; }
    std::string operator()(const vx::xlsx::Text& t) const { return std::string(trim_white_space(t.text)); }
    std::string operator()(const vx::xlsx::Number& n) const {
      // The bound keeps the cast within 64 bits, and going through an integer turns -0.0 into "0".
      // NaN and infinity fail the comparison and go to plain_number_text.
      if (std::abs(n.value) < 1e15 && std::trunc(n.value) == n.value)
        return std::to_string(static_cast<std::int64_t>(n.value));
      return plain_number_text(n.value);
    }
    std::string operator()(const vx::xlsx::Bool& b) const { return b.value ? "TRUE" : "FALSE"; }
    std::string operator()(const vx::xlsx::Date& d) const {
      char buf[64];
      int n = std::snprintf(buf, sizeof buf, "%02u/%02u/%04d", d.day, d.month, d.year);
      // The time is added only when it is not midnight, in hours and minutes: 52200 seconds give "
      // 14:30". Leftover seconds are dropped. split_date_text cuts this part off again when the
      // text is read as a date.
      if (d.seconds != 0) std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), " %02u:%02u", d.seconds / 3600, d.seconds / 60 % 60);
      return buf;
    }
    std::string operator()(const vx::xlsx::Error& e) const { return e.text; }
  };
  return std::visit(Visitor{}, cell);
}

}  // namespace vx::dataio
