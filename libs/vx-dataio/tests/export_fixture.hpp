#pragma once
// A clinic's stored rows written in the export's layout (the "_meta" pairs, a
// hidden "id" column, cells converted by column kind) and read back through
// the workbook reader, so the re-import tests start from the very workbook a
// clinic would edit; and small edits of the read sheets.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "vx/db/store/db.hpp"
#include "vx/dataio/export.hpp"
#include "vx/dataio/sheets.hpp"
#include "vx/dataio/table_rows.hpp"
#include "vx/xlsx/workbook_reader.hpp"
#include "vx/xlsx/workbook_writer.hpp"

namespace vx::dataio::testing {

// The exchange's fixtures stand on the store's.
using namespace vx::db::testing;

using Labels = ExportLabels;

// The export workbook of `db`'s live rows, as the export command builds it.
inline vx::xlsx::OutputWorkbook export_workbook(Db& db, const Labels& labels = {}, bool right_to_left = false) {
  auto built = build_clinic_export(db, labels, right_to_left, {}, vx::platform::system_clock());
  EXPECT_TRUE(built) << (built ? "" : db_error_display(built.error()));
  return built ? std::move(built->workbook) : vx::xlsx::OutputWorkbook{};
}

// The workbook's package read back by the reader.
inline vx::xlsx::ReadWorkbook written_and_read(const vx::xlsx::OutputWorkbook& book, std::string file_name = "x.xlsx") {
  auto bytes = vx::xlsx::write_xlsx(book);
  EXPECT_TRUE(bytes);
  if (!bytes) return {};
  auto read = vx::xlsx::read_workbook_bytes(*bytes, std::move(file_name), vx::xlsx::ReadLimits{});
  EXPECT_TRUE(read);
  return read ? std::move(*read) : vx::xlsx::ReadWorkbook{};
}

inline vx::xlsx::ReadSheet* sheet_named(vx::xlsx::ReadWorkbook& book, std::string_view name) {
  for (auto& s : book.sheets)
    if (s.name == name) return &s;
  return nullptr;
}

// The "_meta" value of `key`, empty when absent.
inline std::string meta_value(vx::xlsx::ReadWorkbook& book, std::string_view key) {
  auto* meta = sheet_named(book, "_meta");
  if (!meta) return {};
  for (auto& row : meta->rows)
    if (row.size() > 1 && std::holds_alternative<vx::xlsx::Text>(row[0]) && std::get<vx::xlsx::Text>(row[0]).text == key)
      return std::get<vx::xlsx::Text>(row[1]).text;
  return {};
}

// The sheet that "_meta" records for the catalogue key `key`.
inline vx::xlsx::ReadSheet* sheet_of(vx::xlsx::ReadWorkbook& book, std::string_view key) {
  return sheet_named(book, meta_value(book, "sheet." + std::string(key)));
}

// The "_meta" value of `key` replaced (or added).
inline void set_meta(vx::xlsx::ReadWorkbook& book, const std::string& key, const std::string& value) {
  auto* meta = sheet_named(book, "_meta");
  ASSERT_NE(meta, nullptr);
  for (auto& row : meta->rows)
    if (!row.empty() && std::holds_alternative<vx::xlsx::Text>(row[0]) && std::get<vx::xlsx::Text>(row[0]).text == key) {
      row.resize(2);
      row[1] = vx::xlsx::Text{value};
      return;
    }
  meta->rows.push_back({vx::xlsx::Text{key}, vx::xlsx::Text{value}});
}

// The data row of sheet `key` whose id cell is `id`.
inline vx::xlsx::Row* row_with_id(vx::xlsx::ReadWorkbook& book, std::string_view sheet_key, std::string_view id) {
  auto* s = sheet_of(book, sheet_key);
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
  for (std::size_t i = 0; i < spec->columns.size(); ++i)
    if (spec->columns[i].key == column) at = i + 1;
  if (row.size() <= at) row.resize(at + 1);
  return row[at];
}

// Appends a data row to the sheet of `key`, its id cell empty when `id` is.
inline void append_row(vx::xlsx::ReadWorkbook& b, std::string_view key,
                       const std::vector<std::pair<std::string_view, vx::xlsx::CellValue>>& cells, std::string id = "") {
  auto* s = sheet_of(b, key);
  vx::xlsx::Row row{id.empty() ? vx::xlsx::CellValue{} : vx::xlsx::CellValue{vx::xlsx::Text{id}}};
  for (const auto& [col, v] : cells) cell_of(row, key, col) = v;
  s->rows.push_back(std::move(row));
}

}  // namespace vx::dataio::testing
