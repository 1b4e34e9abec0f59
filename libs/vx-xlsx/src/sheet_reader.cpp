/*
 * Turns the XML of one sheet into rows of typed cells. The parser's events pass through
 * on_sheet_event: a start sets the position and the flags, text is gathered into the buffer the
 * flags select, and the end of a cell decodes the buffers and stores the value. Positions come
 * from the references in the file or, without them, from counters that follow the last row and
 * cell. Memory for rows, cells and text is charged to the caller's budget before it is taken.
 */
#include "vx/xlsx/sheet_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "char_codes.hpp"
#include "decimal_text.hpp"
#include "vx/core/civil_date.hpp"
#include "vx/core/unicode_text.hpp"

namespace vx::xlsx {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_phonetic(std::string_view name) { return name == "rPh" || name == "phoneticPr"; }

std::string_view attribute_or(const XmlEvent& event, std::string_view name, std::string_view fallback) {
  const XmlAttribute* a = find_attribute(event, name);
  return a != nullptr ? a->value : fallback;
}

// An optional sign, digits with an optional decimal point, an optional
// exponent; no "inf", "nan" or hexadecimal forms.
bool is_decimal_number(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  }
  // Digits on either side of the point are enough, so "5." and ".5" pass while "." does not.
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponent = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++exponent;
    if (exponent == 0) return false;
  }
  return i == text.size();
}

// The finite value of a decimal number text, or none.
std::optional<double> parse_number(std::string_view text) {
  // The check comes first because from_chars would also accept "inf" and "nan". It also rules out
  // an empty text, which the front() calls below depend on.
  if (!is_decimal_number(text)) return std::nullopt;
  const bool negative = text.front() == '-';
  // from_chars does not accept a leading plus, so the sign is removed here and a minus is applied
  // at the end.
  if (text.front() == '+' || negative) text.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Too small to hold reads as zero; too large is not finite.
    const std::size_t e = text.find_first_of("eE");
    // The exponent's sign tells the two cases apart: "1e-400" becomes 0, and "1e400" gives none.
    if (e == std::string_view::npos || text.substr(e + 1).find('-') == std::string_view::npos) return std::nullopt;
    value = 0;
  } else if (ec != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  if (!std::isfinite(value)) return std::nullopt;
  return negative ? -value : value;
}

bool is_true_text(std::string_view text) { return text == "1" || same_ignoring_ascii_case(text, "true"); }

// The civil date of a day number from 1970-01-01. The Gregorian calendar
// repeats every 146,097 days (400 years), which carries the 1904 system's
// last serials past the year 9999 that vx-core's dates stop at.
Date date_of_day_number(std::int64_t days, std::uint32_t seconds) {
  // The last 1904 serial, 2,958,465, is day 2,934,358. One cycle less is day 2,788,261, in the
  // year 9604, and adding the 400 years back gives 10004-01-01.
  constexpr std::int64_t kCycleDays = 146'097;
  std::int32_t years = 0;
  auto date = core::date_add_days(core::CivilDate{1970, 1, 1}, days);
  while (!date && days > 0) {
    days -= kCycleDays;
    years += 400;
    date = core::date_add_days(core::CivilDate{1970, 1, 1}, days);
  }
  if (!date) return Date{};
  return Date{date->year + years, date->month, date->day, seconds};
}

// Puts a value at the current row and column and fills the gap before it with empty rows and
// cells, which are charged as well. An Empty value returns at once, so it costs nothing and makes
// no row.
XlStatus store_value(SheetState& state, CellValue value) {
  if (std::holds_alternative<Empty>(value)) return {};
  // Without a row element there is no row index to store at.
  if (!state.row_started) return std::unexpected(XlError::BrokenFile);
  // A row counts against the limit, and the rows before it are made, only
  // once it stores a value: programs write row elements far down for a
  // height or a format alone.
  if (state.current_row >= state.inputs.limits.max_rows) return std::unexpected(XlError::TooManyRows);
  if (state.rows.size() <= state.current_row) {
    // With 3 rows present and a value for row index 9, the 7 rows from 3 to 9 are charged before
    // the vector grows.
    if (XlStatus s = state.budget.take_cells(state.current_row + 1 - state.rows.size()); !s) return s;
    state.rows.resize(state.current_row + 1);
  }
  Row& row = state.rows[state.current_row];
  const std::uint64_t column = state.current_column;
  if (row.size() <= column) {
    if (XlStatus s = state.budget.take_cells(column + 1 - row.size()); !s) return s;
  } else {
    // The same cell may come twice, and the later value replaces the earlier. The place is already
    // paid for, so only the old text is given back before the new text is charged.
    state.budget.give_back_text_bytes(text_bytes_of(row[column]));
  }
  if (XlStatus s = state.budget.take_value(value); !s) return s;
  if (row.size() <= column) {
    // A table's rows are mostly as wide as the one before: one allocation a
    // row instead of one at every doubling.
    if (row.capacity() == 0) row.reserve(std::max<std::uint64_t>(column + 1, state.previous_row_width));
    if (row.size() == column) {
      row.push_back(std::move(value));
    } else {
      row.resize(column + 1);
      row[column] = std::move(value);
    }
  } else {
    row[column] = std::move(value);
  }
  state.previous_row_width = row.size();
  return {};
}

// Gives back what the row last stored into holds beyond twice its cells, so
// that a narrow row after a wide one holds no more than the budget's
// doubling allows.
void release_loose_row(SheetState& state) {
  // A row element without stored values may lie past the end of `rows`, so there may be nothing to
  // release.
  if (!state.row_started || state.current_row >= state.rows.size()) return;
  Row& row = state.rows[state.current_row];
  if (row.capacity() > 2 * row.size()) row.shrink_to_fit();
}

XlStatus on_start(SheetState& state, const XmlEvent& event) {
  const std::string_view name = event.name;
  if (name == "row") {
    // Must run before `current_row` changes, because it works on the row that has just ended.
    release_loose_row(state);
    std::uint64_t index = state.next_row;
    if (const XmlAttribute* r = find_attribute(event, "r")) {
      // Row references count from 1, so r="5" gives index 4; a reference of 0 is taken as the
      // first row. An unreadable one leaves the index following the previous row.
      if (const auto number = parse_unsigned_decimal(r->value)) index = *number == 0 ? 0 : *number - 1;
    }
    state.row_started = true;
    state.current_row = index;
    // Stays at the largest value, since adding one would wrap round to row 0.
    state.next_row = index == std::numeric_limits<std::uint64_t>::max() ? index : index + 1;
    state.next_column = 0;
  } else if (name == "c") {
    std::uint64_t column = state.next_column;
    if (const XmlAttribute* r = find_attribute(event, "r")) {
      // Only the letters of the reference are used; the row comes from the enclosing row element.
      if (const auto index = column_index_from_ref(r->value)) column = *index;
    }
    // Tested before the value is known, so a cell too far to the right is refused even when it is
    // empty.
    if (column >= state.inputs.limits.max_columns) return std::unexpected(XlError::TooManyColumns);
    state.current_column = column;
    state.next_column = column + 1;
    // A cell without a type attribute holds a number.
    state.cell_type.assign(attribute_or(event, "t", "n"));
    state.style = 0;
    if (const XmlAttribute* s = find_attribute(event, "s")) state.style = parse_unsigned_decimal(s->value).value_or(0);
    state.in_cell = true;
    // The buffers gather text over several events, so what the previous cell left must go before
    // this one starts.
    state.value_text.clear();
    state.inline_text.clear();
    state.formula_text.clear();
  } else if (name == "f") {
    // The flags for formula, value and inline text are set only inside a cell, so elements of the
    // same names elsewhere in the sheet gather nothing.
    if (state.in_cell) state.in_formula = true;
  } else if (name == "v") {
    if (state.in_cell) state.in_value = true;
  } else if (name == "is") {
    if (state.in_cell) state.in_inline = true;
  } else if (name == "t") {
    if (state.in_inline && state.phonetic_depth == 0) state.in_text = true;
  } else if (is_phonetic(name)) {
    if (state.in_inline) ++state.phonetic_depth;
  }
  return {};
}

XlStatus on_end(SheetState& state, const XmlEvent& event) {
  const std::string_view name = event.name;
  if (name == "c") {
    if (!state.in_cell) return {};
    state.in_cell = false;
    auto value = decode_cell_value(state.cell_type, state.style, state.value_text, state.inline_text,
                                   state.inputs.shared_strings, state.inputs.date_styles, state.inputs.date1904);
    if (!value) return std::unexpected(value.error());
    // Noted before the value is moved into store_value, after which it can no longer be asked.
    const bool stored = !std::holds_alternative<Empty>(*value);
    if (XlStatus s = store_value(state, std::move(*value)); !s) return s;
    // A formula is kept only for a cell that stored a value, so each recorded position exists in
    // the rows.
    if (!stored || state.formula_text.empty()) return {};
    if (XlStatus s = state.budget.take_text_bytes(state.formula_text.size()); !s) return s;
    state.formulas.push_back(CellFormula{state.current_row, state.current_column, state.formula_text});
    return {};
  }
  if (name == "f") {
    state.in_formula = false;
  } else if (name == "v") {
    state.in_value = false;
  } else if (name == "is") {
    state.in_inline = false;
  } else if (name == "t") {
    state.in_text = false;
  } else if (is_phonetic(name)) {
    // The test keeps an unmatched end from wrapping the depth, which would suppress later text.
    if (state.phonetic_depth > 0) --state.phonetic_depth;
  }
  return {};
}

}  // namespace

XlStatus on_sheet_event(SheetState& state, const XmlEvent& event) {
  switch (event.kind) {
    case XmlEventKind::Start:
      return on_start(state, event);
    case XmlEventKind::End:
      return on_end(state, event);
    case XmlEventKind::Text: {
      // The value comes first, then inline text, then the formula; text outside these three is
      // dropped.
      std::string* target = state.in_value     ? &state.value_text
                            : state.in_text    ? &state.inline_text
                            : state.in_formula ? &state.formula_text
                                               : nullptr;
      if (target == nullptr) return {};
      // Written as a subtraction so that the sum cannot overflow. It cannot go below zero, because
      // this same test keeps the buffer within the bound.
      if (event.text.size() > state.inputs.limits.max_text_bytes_of_one() - target->size()) {
        return std::unexpected(XlError::TooManyRows);
      }
      target->append(event.text);
      return {};
    }
  }
  return {};
}

std::expected<std::vector<Row>, XlError> read_sheet_rows(std::string_view text, const SheetInputs& inputs,
                                                         CellBudget& budget, std::vector<CellFormula>* formulas) {
  SheetState state(inputs, budget);
  if (XlStatus status = parse_xml(text, [&](const XmlEvent& e) { return on_sheet_event(state, e); }); !status) {
    return std::unexpected(status.error());
  }
  // The last row has no row element after it to release its spare capacity, so it is done here.
  release_loose_row(state);
  if (formulas) *formulas = std::move(state.formulas);
  return std::move(state.rows);
}

// Chooses the value by the cell's type text; a type that matches none of the tests is read as a
// number. Text that does not parse as the date or number its type promises is kept as Text, so the
// content is not lost.
std::expected<CellValue, XlError> decode_cell_value(std::string_view cell_type, std::uint64_t style,
                                                    std::string_view value_text, std::string_view inline_text,
                                                    const SharedStrings& shared_strings,
                                                    const DateStyles& date_styles, bool date1904) {
  if (cell_type == "inlineStr") return Text{decode_ooxml_escapes(inline_text)};
  if (cell_type == "str") return Text{decode_ooxml_escapes(value_text)};
  if (cell_type == "b") return Bool{is_true_text(core::trim_white_space(value_text))};
  if (cell_type == "d") {
    if (const auto date = parse_iso_date_cell(value_text)) return *date;
    return Text{std::string(value_text)};
  }
  if (cell_type == "e") return Error{std::string(value_text)};
  if (cell_type == "s") {
    const auto index = parse_unsigned_decimal(core::trim_white_space(value_text));
    // An index outside the table leaves no text to show, so it is an error and not an empty cell.
    if (!index || *index >= shared_strings.size()) return std::unexpected(XlError::BrokenFile);
    return Text{shared_strings[*index]};
  }
  const std::string_view trimmed = core::trim_white_space(value_text);
  if (trimmed.empty()) return Empty{};
  const auto number = parse_number(trimmed);
  if (!number) return Text{std::string(trimmed)};
  const double v = *number;
  // A date style applies only to serials from 1 up to 2,958,465, which is 9999-12-31 in the 1900
  // system. A pure time of day such as 0.5 therefore stays a Number. The style index comes from
  // the file and is checked against the table first.
  if (style < date_styles.size() && date_styles[style] && v >= 1 && v < 2'958'466) return date_from_serial(v, date1904);
  return Number{v};
}

// Reads the leading letters as a number in base 26 with digits 1 to 26 and returns it counted from
// 0: "AA10" gives 1 * 26 + 1 = 27, so index 26. A text that does not start with a letter gives
// none.
std::optional<std::uint64_t> column_index_from_ref(std::string_view ref) {
  std::uint64_t value = 0;
  std::size_t i = 0;
  for (; i < ref.size(); ++i) {
    char c = ref[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') break;
    const auto digit = static_cast<std::uint64_t>(c - 'A' + 1);
    // Checked before the multiplication, since a long run of letters would otherwise wrap to a
    // small, plausible column.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 26) return std::nullopt;
    value = value * 26 + digit;
  }
  if (i == 0) return std::nullopt;
  return value - 1;
}

Date date_from_serial(double serial, bool date1904) {
  double whole = std::floor(serial);
  double seconds = std::round((serial - whole) * 86'400.0);
  // Rounding can reach a full day: 5.999999 gives 86,399.91 seconds, rounded to 86,400, and
  // becomes day 6 at 0 seconds.
  if (seconds >= 86'400.0) {
    whole += 1;
    seconds -= 86'400.0;
  }
  const auto days = static_cast<std::int64_t>(whole);
  // The constants are the serials of 1970-01-01 in the two systems. In the 1900 system serial 59
  // gives -25,509, which is 1900-02-28, and serial 61 gives -25,508, which is 1900-03-01. Serial
  // 60 falls on 1900-02-28 too.
  std::int64_t day_number = 0;
  if (date1904) {
    day_number = days - 24'107;
  } else {
    // Serial 60 is the 29 February 1900 the calendar lacks: serials before it
    // count one day later.
    day_number = days - 25'569 + (days < 60 ? 1 : 0);
  }
  return date_of_day_number(day_number, static_cast<std::uint32_t>(seconds));
}

// Splits at "T", then at the dashes and colons: "2024-03-05T13:45:30.5Z" gives 5 March 2024 and
// 46,800 + 2,700 + 30 = 49,530 seconds. A date without a time gets 0 seconds. Without two dashes,
// or with an unreadable year, month, day or hour, there is no date.
std::optional<Date> parse_iso_date_cell(std::string_view text) {
  text = core::trim_white_space(text);
  std::string_view date_part = text;
  std::string_view time_part;
  if (const std::size_t t = text.find('T'); t != std::string_view::npos) {
    date_part = text.substr(0, t);
    time_part = text.substr(t + 1);
  }
  const std::size_t dash1 = date_part.find('-');
  if (dash1 == std::string_view::npos) return std::nullopt;
  const std::size_t dash2 = date_part.find('-', dash1 + 1);
  if (dash2 == std::string_view::npos) return std::nullopt;
  // What follows a third dash is cut off and does not make the day unreadable.
  const std::size_t dash3 = date_part.find('-', dash2 + 1);
  const std::string_view year_text = date_part.substr(0, dash1);
  const auto year = parse_unsigned_decimal<std::uint32_t>(year_text);
  // Keeps the year within the signed 32-bit field it is cast to below.
  if (!year || *year > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
  const auto month = parse_unsigned_decimal<std::uint32_t>(date_part.substr(dash1 + 1, dash2 - dash1 - 1));
  const std::string_view day_text =
      dash3 == std::string_view::npos ? date_part.substr(dash2 + 1) : date_part.substr(dash2 + 1, dash3 - dash2 - 1);
  const auto day = parse_unsigned_decimal<std::uint32_t>(day_text);
  if (!month || !day) return std::nullopt;
  std::uint64_t seconds = 0;
  if (!time_part.empty()) {
    while (!time_part.empty() && time_part.back() == 'Z') time_part.remove_suffix(1);
    std::string_view pieces[3];
    std::size_t count = 0;
    std::size_t from = 0;
    while (count < 3) {
      const std::size_t colon = time_part.find(':', from);
      pieces[count++] = time_part.substr(from, colon == std::string_view::npos ? std::string_view::npos : colon - from);
      if (colon == std::string_view::npos) break;
      from = colon + 1;
    }
    const auto hour = parse_unsigned_decimal(pieces[0]);
    if (!hour) return std::nullopt;
    // Missing or unreadable minutes count as 0, and so do seconds; only the hour must be readable.
    const std::uint64_t minute = count > 1 ? parse_unsigned_decimal(pieces[1]).value_or(0) : 0;
    std::string_view second_text = count > 2 ? pieces[2] : std::string_view();
    // Drops the fraction of a second. Without a point find returns npos, and substr then keeps the
    // whole text.
    second_text = second_text.substr(0, second_text.find('.'));
    const std::uint64_t second = count > 2 ? parse_unsigned_decimal(second_text).value_or(0) : 0;
    // Taken in 64 bits with each step checked: an hour past 1,193,046 would
    // wrap the 32-bit seconds field.
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    // Bounding the three parts first keeps the products and their sum far inside 64 bits, so the
    // test of the sum below sees the true value.
    if (*hour > kMax / 3600 || minute > kMax / 60 || second > kMax) return std::nullopt;
    seconds = *hour * 3600 + minute * 60 + second;
    if (seconds > kMax) return std::nullopt;
  }
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
  return Date{static_cast<std::int32_t>(*year), *month, *day, static_cast<std::uint32_t>(seconds)};
}

}  // namespace vx::xlsx
