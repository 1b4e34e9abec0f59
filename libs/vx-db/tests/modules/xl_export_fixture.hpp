/*
 * Turns the live rows of a test database into an output workbook, writes that to package bytes and
 * parses them again, so tests can change the parsed sheets as a person would edit the file. Export
 * converts stored values cell by cell and records sheet names and column layouts as metadata; the
 * later helpers find and change cells in the parsed result. They look sheets up by label key, not
 * by translated label. Every data row starts with its id, which shifts the catalogue's columns by
 * one.
 */
#pragma once
// A clinic's stored rows written in the export's layout (the "_meta" pairs, a
// hidden "id" column, cells converted by column kind) and read back through
// the workbook reader, so the re-import tests start from the very workbook a
// clinic would edit; and small edits of the read sheets.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "vx/db/db.hpp"
#include "vx/db/modules/xl_sheets.hpp"
#include "vx/db/modules/xl_table_rows.hpp"
#include "vx/xlsx/workbook_reader.hpp"
#include "vx/xlsx/workbook_writer.hpp"

namespace vx::db::testing {

using Labels = std::map<std::string, std::string, std::less<>>;

// The catalogue and the writer each have an enum named ColumnKind, and this maps the first to the
// second. Phones become Text because several numbers are joined in one cell.
inline vx::xlsx::ColumnKind writer_kind(ColumnKind kind) {
  switch (kind) {
    case ColumnKind::Text: return vx::xlsx::ColumnKind::Text;
    case ColumnKind::Integer: return vx::xlsx::ColumnKind::Integer;
    case ColumnKind::Date: return vx::xlsx::ColumnKind::Date;
    case ColumnKind::Instant: return vx::xlsx::ColumnKind::DateTime;
    case ColumnKind::Money: return vx::xlsx::ColumnKind::Money;
    case ColumnKind::Flag: return vx::xlsx::ColumnKind::Bool;
    case ColumnKind::Phones: return vx::xlsx::ColumnKind::Text;
  }
  return vx::xlsx::ColumnKind::Text;
}

// One stored value as the export writes it; instants in UTC.
inline vx::xlsx::OutputCell export_cell(ColumnKind kind, const SqlValue& value) {
  namespace out = vx::xlsx::output;
  // A value that cannot be read as an integer gives an empty cell for the integer-based kinds, not
  // a zero.
  switch (kind) {
    case ColumnKind::Integer: {
      auto v = value_as_integer(value);
      return v ? vx::xlsx::OutputCell(out::Integer{*v}) : vx::xlsx::OutputCell(out::Empty{});
    }
    case ColumnKind::Money: {
      auto v = value_as_integer(value);
      return v ? vx::xlsx::OutputCell(out::Money{*v}) : vx::xlsx::OutputCell(out::Empty{});
    }
    case ColumnKind::Flag: {
      auto v = value_as_integer(value);
      return v ? vx::xlsx::OutputCell(out::Bool{*v != 0}) : vx::xlsx::OutputCell(out::Empty{});
    }
    case ColumnKind::Instant: {
      auto v = value_as_integer(value);
      if (!v) return out::Empty{};
      // Rounds down to whole days before 1970 as well, where plain division would round toward
      // zero. For -1 ms this gives day -1, and the next line leaves 86'399'999 ms, the last
      // millisecond of that day.
      const std::int64_t days = *v >= 0 ? *v / 86'400'000 : -((-*v + 86'399'999) / 86'400'000);
      const std::int64_t ms = *v - days * 86'400'000;
      // Civil date of a day count (Howard Hinnant's algorithm).
      std::int64_t z = days + 719468;
      // Eras are 400-year blocks of 146097 days, counted from 1 March of year 0, so the leap day
      // falls at the end of a year. Day 0 gives z = 719468, era 4, doe 135080, yoe 369 and doy
      // 306.
      const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
      const std::int64_t doe = z - era * 146097;
      const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
      const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
      // Months count from March = 0. For doy 306, mp is 10, so d is 1 and m is 1.
      const std::int64_t mp = (5 * doy + 2) / 153;
      const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
      const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
      // January and February belong to the year that began the previous March, hence the added
      // one: 369 + 1600 + 1 = 1970.
      const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
      // The time is cut to the whole minute and given in seconds: 3'725'000 ms, which is 01:02:05,
      // becomes 3720.
      return out::DateTime{static_cast<std::int32_t>(y), static_cast<std::uint32_t>(m), static_cast<std::uint32_t>(d),
                           static_cast<std::uint32_t>(ms / 60000 * 60)};
    }
    case ColumnKind::Date: {
      const std::string t = value_to_export_cell(value);
      // Text that does not parse as an ISO date is kept as a text cell, so an odd stored date
      // still reaches the workbook.
      if (auto d = parse_iso_date_text(t)) return out::Date{d->year, d->month, d->day};
      if (t.empty()) return out::Empty{};
      return out::Text{t};
    }
    case ColumnKind::Phones: {
      std::string joined;
      for (const auto& piece : vx::xlsx::export_phone_pieces(value_to_export_cell(value))) {
        if (!joined.empty()) joined += "; ";
        joined += piece;
      }
      if (joined.empty()) return out::Empty{};
      return out::Text{joined};
    }
    case ColumnKind::Text: {
      const std::string t = value_to_export_cell(value);
      if (t.empty()) return out::Empty{};
      return out::Text{t};
    }
  }
  return out::Empty{};
}

// The export workbook of `db`'s live rows: every catalogue sheet, a settings
// sheet, and "_meta".
inline vx::xlsx::OutputWorkbook export_workbook(Db& db, const Labels& labels = {}, bool right_to_left = false) {
  vx::xlsx::OutputWorkbook book;
  for (const auto& spec : export_sheet_catalog()) {
    vx::xlsx::OutputSheet sheet;
    // The label key is also the fallback, so an export without labels has the keys themselves as
    // sheet names and column headings.
    sheet.name = vx::xlsx::export_label(labels, sheet_label_key(spec), sheet_label_key(spec));
    sheet.right_to_left = right_to_left;
    sheet.columns.push_back({"id", 10, true, vx::xlsx::ColumnKind::Text});
    for (const auto& c : spec.columns)
      sheet.columns.push_back({vx::xlsx::export_label(labels, column_label_key(spec, c), column_label_key(spec, c)),
                               c.width, false, writer_kind(c.kind)});
    auto conn = db.lock_reader();
    auto rows = load_rows_for_reimport(*conn, spec);
    // A failed load fails the test but the sheet is still added, empty. That keeps the sheets in
    // step with the catalogue, which the indexing of names below relies on.
    EXPECT_TRUE(rows) << spec.key << ": " << (rows ? "" : db_error_display(rows.error()));
    if (rows) {
      for (const auto& r : *rows) {
        std::vector<vx::xlsx::OutputCell> cells{vx::xlsx::output::Text{r.id}};
        // The loaded values run parallel to the sheet's columns; the id pushed first is not among
        // them.
        for (std::size_t c = 0; c < spec.columns.size(); ++c) cells.push_back(export_cell(spec.columns[c].kind, r.values[c]));
        sheet.rows.push_back(std::move(cells));
      }
    }
    book.sheets.push_back(std::move(sheet));
  }
  vx::xlsx::OutputSheet settings;
  settings.name = vx::xlsx::export_label(labels, "xl.sheet.settings", "Settings");
  settings.columns = {{"key", 20, false, vx::xlsx::ColumnKind::Text}, {"value", 30, false, vx::xlsx::ColumnKind::Text}};
  settings.rows.push_back({vx::xlsx::output::Text{"timezone"}, vx::xlsx::output::Text{"Africa/Cairo"}});
  // Settings must be the last sheet added, since its name is read below with names.back().
  book.sheets.push_back(std::move(settings));

  book.meta = {{"kind", "tallow-mere-export"}};
  // Taken once all sheets are in the book, so that names[i] belongs to catalog[i] and the metadata
  // records the final name rather than the requested one.
  const auto names = vx::xlsx::final_sheet_names(book);
  if (auto org = db_org_id(db)) book.meta.emplace_back("org_id", *org);
  const auto catalog = export_sheet_catalog();
  for (std::size_t i = 0; i < catalog.size(); ++i) {
    book.meta.emplace_back("sheet." + std::string(catalog[i].key), names[i]);
    book.meta.emplace_back("cols." + std::string(catalog[i].key), layout_signature(catalog[i]));
  }
  book.meta.emplace_back("sheet.settings", names.back());
  return book;
}

// The workbook's package read back by the reader.
inline vx::xlsx::ReadWorkbook written_and_read(const vx::xlsx::OutputWorkbook& book, std::string file_name = "x.xlsx") {
  auto bytes = vx::xlsx::write_xlsx(book);
  EXPECT_TRUE(bytes);
  // EXPECT does not stop the function, so this guard keeps a failed write from being dereferenced;
  // the caller gets an empty workbook.
  if (!bytes) return {};
  auto read = vx::xlsx::read_workbook_bytes(*bytes, std::move(file_name), vx::xlsx::ReadLimits{});
  EXPECT_TRUE(read);
  return read ? std::move(*read) : vx::xlsx::ReadWorkbook{};
}

// The pointer leads into book.sheets and is good only until a sheet is added or removed.
inline vx::xlsx::ReadSheet* sheet_named(vx::xlsx::ReadWorkbook& book, std::string_view name) {
  for (auto& s : book.sheets)
    if (s.name == name) return &s;
  return nullptr;
}

// The "_meta" value of `key` replaced (or added).
inline void set_meta(vx::xlsx::ReadWorkbook& book, const std::string& key, const std::string& value) {
  auto* meta = sheet_named(book, "_meta");
  ASSERT_NE(meta, nullptr);
  for (auto& row : meta->rows)
    if (!row.empty() && std::holds_alternative<vx::xlsx::Text>(row[0]) && std::get<vx::xlsx::Text>(row[0]).text == key) {
      // Brings the row to exactly a key and a value: a missing value cell is added and further
      // cells are dropped. Only the first row with the key is changed.
      row.resize(2);
      row[1] = vx::xlsx::Text{value};
      return;
    }
  meta->rows.push_back({vx::xlsx::Text{key}, vx::xlsx::Text{value}});
}

// The data row of sheet `key` whose id cell is `id`.
inline vx::xlsx::Row* row_with_id(vx::xlsx::ReadWorkbook& book, std::string_view sheet_key, std::string_view id) {
  // The key must be one from the catalogue, as the result of the lookup is dereferenced directly.
  // A pointer returned from here may dangle after append_row adds to the same sheet.
  auto* s = sheet_named(book, sheet_label_key(*find_sheet_spec(sheet_key)));
  if (!s) return nullptr;
  for (auto& row : s->rows)
    if (!row.empty() && std::holds_alternative<vx::xlsx::Text>(row[0]) && std::get<vx::xlsx::Text>(row[0]).text == id)
      return &row;
  return nullptr;
}

// The cell of column `column` of a data row (widened as needed).
inline vx::xlsx::CellValue& cell_of(vx::xlsx::Row& row, std::string_view sheet_key, std::string_view column) {
  const auto* spec = find_sheet_spec(sheet_key);
  std::size_t at = 0;
  // The id takes index 0, so catalogue column i is at i + 1.
  for (std::size_t i = 0; i < spec->columns.size(); ++i)
    if (spec->columns[i].key == column) at = i + 1;
  // A parsed row may end before the wanted column. One of 3 cells asked for index 5 grows to 6,
  // and references taken earlier into that row may then dangle.
  if (row.size() <= at) row.resize(at + 1);
  return row[at];
}

// Appends a data row to the sheet of `key`, its id cell empty when `id` is.
inline void append_row(vx::xlsx::ReadWorkbook& b, std::string_view key,
                       const std::vector<std::pair<std::string_view, vx::xlsx::CellValue>>& cells, std::string id = "") {
  auto* s = sheet_named(b, sheet_label_key(*find_sheet_spec(key)));
  vx::xlsx::Row row{id.empty() ? vx::xlsx::CellValue{} : vx::xlsx::CellValue{vx::xlsx::Text{id}}};
  // Cells may be named in any order, as cell_of widens the row when needed; columns not named stay
  // empty.
  for (const auto& [col, v] : cells) cell_of(row, key, col) = v;
  s->rows.push_back(std::move(row));
}

}  // namespace vx::db::testing
