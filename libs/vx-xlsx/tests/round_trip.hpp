#pragma once
// What the reader gives back for what the writer wrote: the oracle of the
// round-trip tests and of the round-trip fuzz target.

#include <cstdint>
#include <string>
#include <string_view>

#include "vx/xlsx/read_model.hpp"
#include "vx/xlsx/sheet_writer.hpp"

namespace vx::xlsx::testing {

// `text` without the characters XML cannot carry: controls other than TAB,
// LF and CR, U+FFFE and U+FFFF.
inline std::string carried(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
    if (text.substr(i, 3) == "\xEF\xBF\xBE" || text.substr(i, 3) == "\xEF\xBF\xBF") {
      i += 2;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

// The date `days` days after 1900-01-01, walked through the calendar.
inline output::Date date_after_1900(std::uint64_t days) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const auto leap = [](std::int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
  std::int32_t y = 1900;
  std::uint32_t m = 1;
  while (days >= static_cast<std::uint64_t>(leap(y) ? 366 : 365)) days -= leap(y++) ? 366 : 365;
  for (;;) {
    const std::uint64_t len = kDays[m - 1] + (m == 2 && leap(y) ? 1 : 0);
    if (days < len) break;
    days -= len;
    ++m;
  }
  return output::Date{y, m, static_cast<std::uint32_t>(days + 1)};
}

// Days from 1900-01-01 to 9999-12-31.
inline constexpr std::uint64_t kLastDayAfter1900 = 2'958'463;

// The cell read back for a written one: integers and money as numbers,
// date-times as dates to the second, texts as carried (still guarded).
inline CellValue read_back(const OutputCell& cell) {
  if (const auto* t = std::get_if<output::Text>(&cell)) return Text{carried(t->text)};
  if (const auto* i = std::get_if<output::Integer>(&cell)) return Number{static_cast<double>(i->value)};
  if (const auto* n = std::get_if<output::Number>(&cell)) return Number{n->value};
  if (const auto* b = std::get_if<output::Bool>(&cell)) return Bool{b->value};
  if (const auto* d = std::get_if<output::Date>(&cell)) return Date{d->year, d->month, d->day, 0};
  if (const auto* dt = std::get_if<output::DateTime>(&cell)) return Date{dt->year, dt->month, dt->day, dt->seconds};
  if (const auto* m = std::get_if<output::Money>(&cell)) return Number{static_cast<double>(m->piastres) / 100};
  return Empty{};
}

// The sheet read back for a written one, named `name`: the header row of
// labels, then the data rows within the columns.
inline ReadSheet expected_sheet(const OutputSheet& sheet, std::string name, bool hidden) {
  ReadSheet out{std::move(name), hidden, {}};
  Row header;
  for (const auto& c : sheet.columns) header.push_back(Text{carried(c.label)});
  out.rows.push_back(std::move(header));
  for (const auto& r : sheet.rows) {
    Row row;
    for (std::size_t c = 0; c < r.size() && c < sheet.columns.size(); ++c) row.push_back(read_back(r[c]));
    while (!row.empty() && std::holds_alternative<Empty>(row.back())) row.pop_back();
    out.rows.push_back(std::move(row));
  }
  drop_trailing_empty_rows(out.rows);
  return out;
}

// The rows of a read sheet with the guard's apostrophes removed.
inline std::vector<Row> unguarded(std::vector<Row> rows) {
  for (Row& row : rows)
    for (CellValue& cell : row)
      if (auto* t = std::get_if<Text>(&cell)) t->text = unguard_cell_text(t->text);
  return rows;
}

}  // namespace vx::xlsx::testing
