/*
 * Builds a workbook of the clinic's data in memory and turns it into xlsx bytes, in two calls that
 * share one progress scale. build_clinic_export opens a snapshot connection, counts the rows of
 * the catalogue sheets to lay out the progress units, steps each sheet's rows into typed cells,
 * then adds a settings sheet and the workbook's metadata. The ClinicExport it returns carries
 * progress_done and progress_total, from which write_clinic_export goes on counting. A store error
 * or a text too long for a cell ends the build at once, so the caller gets a whole export or an
 * error.
 */
#include "vx/dataio/export.hpp"

#include "vx/core/text_bound.hpp"
#include "vx/db/store/migrations.hpp"
#include "vx/db/clinic/org_profile.hpp"
#include "vx/dataio/table_rows.hpp"
#include "vx/db/store/settings.hpp"
#include "vx/xlsx/zip_reader.hpp"

namespace vx::dataio {

namespace {

namespace out = vx::xlsx::output;


struct SettingRow {
  std::string id, key, value;
};

DbResult<std::vector<SettingRow>> load_setting_rows(Connection& conn) {
  // COALESCE turns a NULL value into an empty text, so a key without a value still gets its row.
  auto st = conn.cached("SELECT id, key, COALESCE(value, '') FROM org_settings WHERE deleted_at IS NULL ORDER BY key");
  if (!st) return std::unexpected(DbError(st.error()));
  std::vector<SettingRow> rows;
  for (;;) {
    auto more = st->step();
    // An unset result is an error and ends the load; a false inside a set result only means that
    // the rows are used up.
    if (!more) return std::unexpected(DbError(more.error()));
    if (!*more) break;
    rows.push_back({st->column_text(0), st->column_text(1), st->column_text(2)});
  }
  return rows;
}

// Profile values come first, under ids and keys made up here, then the stored settings in the
// order given. An email becomes the row "profile:email", "clinic.email" and the address; a setting
// keeps its own id and key.
vx::xlsx::OutputSheet settings_sheet(const ExportLabels& labels, const OrgProfile& profile,
                                     const std::vector<SettingRow>& settings, bool right_to_left) {
  vx::xlsx::OutputSheet sheet;
  sheet.name = vx::xlsx::export_label(labels, "xl.sheet.settings", "settings");
  sheet.right_to_left = right_to_left;
  sheet.columns = {{"id", 10, true, vx::xlsx::ColumnKind::Text},
                   {vx::xlsx::export_label(labels, "xl.col.settings.key", "key"), 30, false, vx::xlsx::ColumnKind::Text},
                   {vx::xlsx::export_label(labels, "xl.col.settings.value", "value"), 50, false,
                    vx::xlsx::ColumnKind::Text}};
  const auto add = [&](std::string id, std::string key, std::string value) {
    sheet.rows.push_back({out::Text{std::move(id)}, out::Text{std::move(key)}, out::Text{std::move(value)}});
  };
  const auto field = [&](const char* name, const std::optional<std::string>& text) {
    // An absent value and an empty one are treated alike: neither gets a row.
    if (text && !text->empty()) add(std::string("profile:") + name, std::string("clinic.") + name, *text);
  };
  field("name_ar", profile.name_ar);
  field("name_en", profile.name_en);
  field("address_ar", profile.address_ar);
  field("address_en", profile.address_en);
  std::string phones;
  for (const auto& p : profile.phones) {
    if (!phones.empty()) phones += "; ";
    phones += p;
  }
  field("phones", phones.empty() ? std::nullopt : std::optional<std::string>(phones));
  field("email", profile.email);
  field("tax_registration_no", profile.tax_registration_no);
  field("commercial_reg_no", profile.commercial_reg_no);
  for (const auto& s : settings) add(s.id, s.key, s.value);
  return sheet;
}

// A stored value's text as value_to_export_cell gives it, a stored text moved out.
std::string stored_text(SqlValue&& value) {
  if (auto* t = std::get_if<std::string>(&value)) return std::move(*t);
  return value_to_export_cell(value);
}

// The cell of a stored value that is no longer needed: its text is moved, not copied.
vx::xlsx::OutputCell cell_of(SheetColumnKind kind, SqlValue&& value, const vx::core::TimeZone& zone) {
  // A value that does not convert does not fail the export: the four integer-backed kinds leave an
  // empty cell, while a date that does not parse keeps its text.
  switch (kind) {
    case SheetColumnKind::Integer: {
      const auto v = value_as_integer(value);
      return v ? vx::xlsx::OutputCell(out::Integer{*v}) : vx::xlsx::OutputCell(out::Empty{});
    }
    case SheetColumnKind::Money: {
      const auto v = value_as_integer(value);
      return v ? vx::xlsx::OutputCell(out::Money{*v}) : vx::xlsx::OutputCell(out::Empty{});
    }
    case SheetColumnKind::Flag: {
      const auto v = value_as_integer(value);
      // Any non-zero integer is true, so a stored 2 gives the same cell as a stored 1.
      return v ? vx::xlsx::OutputCell(out::Bool{*v != 0}) : vx::xlsx::OutputCell(out::Empty{});
    }
    case SheetColumnKind::Instant: {
      const auto v = value_as_integer(value);
      if (!v) return out::Empty{};
      const auto local = vx::core::utc_ms_to_local_date_minute(zone, *v);
      // The local time comes as a minute of the day and the cell takes seconds: 09:30 is minute
      // 570, written as 34200. Seconds within the minute are dropped.
      return out::DateTime{local.date.year, local.date.month, local.date.day, local.minute * 60};
    }
    case SheetColumnKind::Date: {
      std::string t = stored_text(std::move(value));
      if (auto d = parse_iso_date_text(t)) return out::Date{d->year, d->month, d->day};
      if (t.empty()) return out::Empty{};
      return out::Text{std::move(t)};
    }
    case SheetColumnKind::Phones: {
      const std::string stored = value_to_export_cell(value);
      if (stored.empty()) return out::Empty{};
      std::string joined;
      for (const auto& piece : vx::xlsx::export_phone_pieces(stored)) {
        if (!joined.empty()) joined += "; ";
        joined += piece;
      }
      return out::Text{std::move(joined)};
    }
    case SheetColumnKind::Text: {
      std::string t = stored_text(std::move(value));
      if (t.empty()) return out::Empty{};
      return out::Text{std::move(t)};
    }
  }
  // The switch has no default, which lets a compiler warn about a kind left out; at run time such
  // a kind would give empty cells.
  return out::Empty{};
}

// The data rows of a sheet as the export will read them.
DbResult<std::uint64_t> count_sheet_rows(Connection& conn, const SheetSpec& spec) {
  // from_sql is pasted in as what follows FROM, so a filter on the sheet's rows must be part of it
  // to be counted.
  auto st = conn.cached("SELECT count(*) FROM " + std::string(spec.from_sql));
  if (!st) return std::unexpected(DbError(st.error()));
  auto more = st->step();
  if (!more) return std::unexpected(DbError(more.error()));
  return *more ? static_cast<std::uint64_t>(st->column_int64(0)) : 0;
}

// The index of the first cell of `cells` whose text a workbook cell cannot hold.
std::optional<std::size_t> too_long_cell(const std::vector<vx::xlsx::OutputCell>& cells) {
  // Only text cells are measured. The index counts the id as cell 0, so a caller subtracts one to
  // find the column in the spec.
  for (std::size_t c = 0; c < cells.size(); ++c)
    if (const auto* t = std::get_if<out::Text>(&cells[c]); t && !vx::core::fits_workbook_cell(t->text)) return c;
  return std::nullopt;
}

// The sheet's rows converted as they are stepped, each stored value moved
// into its cell: the rows are never held twice. `on_row` hears each row.
template <class OnRow>
DbResult<std::vector<std::vector<vx::xlsx::OutputCell>>> load_sheet_cells(Connection& conn, const SheetSpec& spec,
                                                                          const vx::core::TimeZone& zone,
                                                                          std::uint64_t counted, OnRow&& on_row) {
  auto st = conn.cached(reimport_select_sql(spec));
  if (!st) return std::unexpected(DbError(st.error()));
  std::vector<std::vector<vx::xlsx::OutputCell>> rows;
  // The count taken for the progress: the rows are not moved as they come.
  rows.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(counted, vx::xlsx::kMaxSheetDataRows)));
  for (;;) {
    auto more = st->step();
    if (!more) return std::unexpected(DbError(more.error()));
    if (!*more) break;
    auto id = read_row_id(*st);
    if (!id) return std::unexpected(id.error());
    std::vector<vx::xlsx::OutputCell> cells;
    cells.reserve(spec.columns.size() + 1);
    cells.push_back(out::Text{std::move(*id)});
    for (std::size_t c = 0; c < spec.columns.size(); ++c) {
      // The id takes column 0 of the select and is not in spec.columns, so the spec's column c is
      // read at c + 1.
      auto v = read_sql_value(*st, static_cast<int>(c + 1));
      if (!v) return std::unexpected(v.error());
      cells.push_back(cell_of(spec.columns[c].kind, std::move(*v), zone));
    }
    rows.push_back(std::move(cells));
    // The row is stored before it is reported, so rows.size() is its number counted from 1. An
    // error from on_row stops the stepping and drops the rows read so far.
    if (auto refused = on_row(rows.back(), rows.size()); !refused) return std::unexpected(refused.error());
  }
  return rows;
}

}  // namespace

// Must stay in step with cell_of, which makes the cells of these columns. Phones are Text because
// their pieces are joined into one text.
vx::xlsx::ColumnKind export_column_kind(SheetColumnKind kind) {
  switch (kind) {
    case SheetColumnKind::Text: return vx::xlsx::ColumnKind::Text;
    case SheetColumnKind::Integer: return vx::xlsx::ColumnKind::Integer;
    case SheetColumnKind::Date: return vx::xlsx::ColumnKind::Date;
    case SheetColumnKind::Instant: return vx::xlsx::ColumnKind::DateTime;
    case SheetColumnKind::Money: return vx::xlsx::ColumnKind::Money;
    case SheetColumnKind::Flag: return vx::xlsx::ColumnKind::Bool;
    case SheetColumnKind::Phones: return vx::xlsx::ColumnKind::Text;
  }
  return vx::xlsx::ColumnKind::Text;
}

vx::xlsx::OutputCell export_cell(SheetColumnKind kind, const SqlValue& value, const vx::core::TimeZone& zone) {
  // cell_of consumes the value it is given, so it gets a copy and the caller's value stays as it
  // was.
  return cell_of(kind, SqlValue(value), zone);
}

DbResult<ClinicExport> build_clinic_export(Db& db, const ExportLabels& labels, bool right_to_left,
                                           const ExportProgress& progress, const vx::platform::Clock& clock,
                                           ProgressPace pace) {
  const auto org = db_org_id(db);
  if (!org) return std::unexpected(DbError::forbidden("no organization on this device"));
  const vx::core::TimeZone zone = load_clinic_time_zone(db);
  // A clock set before 1970 would give a negative time; it is recorded as 0.
  const std::int64_t now = std::max<std::int64_t>(clock.now_ms(), 0);
  // Every sheet from one state of the store, read on a snapshot of its own:
  // the clinic's other reads go on while the largest sheets are read.
  auto snapshot = db.open_snapshot_reader();
  if (!snapshot) return std::unexpected(snapshot.error());
  // Only borrowed: `snapshot` must stay alive until the last read through `conn`.
  Connection& conn = **snapshot;
  auto version = schema_version(conn);
  if (!version) return std::unexpected(version.error());

  // The units of progress: each catalogue sheet's as it is read, one for the
  // settings, then the hundreds of rows again as they are written.
  const auto catalog = export_sheet_catalog();
  std::vector<std::uint32_t> first_unit;
  std::vector<std::uint64_t> row_counts;
  std::uint32_t read_units = 0, write_units = 0;
  for (const auto& spec : catalog) {
    auto counted = count_sheet_rows(conn, spec);
    if (!counted) return std::unexpected(counted.error());
    first_unit.push_back(read_units);
    row_counts.push_back(*counted);
    read_units += sheet_progress_units(*counted);
    // Writing adds one unit less per sheet than reading, so a sheet of one unit adds none. The sum
    // is unsigned and relies on at least one unit even for an empty sheet.
    write_units += sheet_progress_units(*counted) - 1;
  }
  // One entry more than there are sheets, so that first_unit[i + 1] also exists for the last
  // sheet.
  first_unit.push_back(read_units);

  ClinicExport result;
  // The added 1 is the settings unit. Two sheets of 3 and 1 units give first_unit {0, 3, 4},
  // progress_done 4 + 1 = 5, write_units 2 + 0 and a total of 7.
  result.progress_done = read_units + 1;
  result.progress_total = result.progress_done + write_units;
  ProgressPacer pacer(progress, clock, pace);
  std::vector<std::string> signatures;
  for (std::uint32_t i = 0; i < catalog.size(); ++i) {
    const SheetSpec& spec = catalog[i];
    pacer.report(first_unit[i], result.progress_total);
    const std::string sheet_name = vx::xlsx::export_label(labels, sheet_label_key(spec), spec.key);
    // Runs while the sheet is being read, so a text that is too long is refused before the
    // remaining rows are loaded.
    const auto on_row = [&](const std::vector<vx::xlsx::OutputCell>& cells, std::size_t done) -> DbResult<void> {
      if (const auto c = too_long_cell(cells)) {
        // The sheet, the row (the header is row 1) and the column, as the user sees them.
        const std::string column =
            *c == 0 ? std::string("id")
                    : vx::xlsx::export_label(labels, column_label_key(spec, spec.columns[*c - 1]), spec.columns[*c - 1].key);
        return std::unexpected(
            DbError::validation_at(kExportTextTooLong, sheet_name + " / " + std::to_string(done + 1) + " / " + column));
      }
      // The upper bound is the unit before the next sheet's first one, which is left for that
      // sheet's own report.
      pacer.row(first_unit[i], first_unit[i + 1] - 1, done, result.progress_total);
      return {};
    };
    auto rows = load_sheet_cells(conn, spec, zone, row_counts[i], on_row);
    if (!rows) return std::unexpected(rows.error());
    vx::xlsx::OutputSheet sheet;
    sheet.name = sheet_name;
    sheet.right_to_left = right_to_left;
    sheet.columns.reserve(spec.columns.size() + 1);
    sheet.columns.push_back({"id", 10, true, vx::xlsx::ColumnKind::Text});
    for (const auto& c : spec.columns)
      sheet.columns.push_back(
          {vx::xlsx::export_label(labels, column_label_key(spec, c), c.key), c.width, false, export_column_kind(c.kind)});
    sheet.rows = std::move(*rows);
    // result.sheets, signatures and workbook.sheets grow in the same order, with the settings
    // last. The metadata loop joins them by index, so a new sheet must be added to all three.
    result.sheets.push_back({std::string(spec.key), static_cast<std::uint32_t>(sheet.rows.size())});
    signatures.push_back(layout_signature(spec));
    result.workbook.sheets.push_back(std::move(sheet));
  }

  auto settings = load_setting_rows(conn);
  if (!settings) return std::unexpected(settings.error());
  auto profile = load_org_profile(db);
  if (!profile) return std::unexpected(profile.error());
  result.workbook.sheets.push_back(settings_sheet(labels, *profile, *settings, right_to_left));
  result.sheets.push_back({"settings", static_cast<std::uint32_t>(result.workbook.sheets.back().rows.size())});
  signatures.emplace_back("id,key,value");
  // Taken after the last push_back: adding another sheet could move the vector's storage and leave
  // this reference dangling.
  const auto& settings_rows = result.workbook.sheets.back().rows;
  // The settings did not pass through on_row, so their lengths are checked here. r starts at 0 and
  // the header is row 1, hence r + 2.
  for (std::size_t r = 0; r < settings_rows.size(); ++r)
    if (too_long_cell(settings_rows[r]))
      return std::unexpected(DbError::validation_at(
          kExportTextTooLong, result.workbook.sheets.back().name + " / " + std::to_string(r + 2) + " / " +
                                  result.workbook.sheets.back().columns[2].label));

  auto& meta = result.workbook.meta;
  // The assignment replaces the whole list, so the entries for each sheet have to be added after
  // it.
  meta = {{"kind", std::string(kExportKind)},
          {"v", "1"},
          {"org_id", *org},
          {"schema_version", std::to_string(*version)},
          {"exported_at", std::to_string(now)},
          {"lang", right_to_left ? "ar" : "en"}};
  // The writer makes titles valid and unique; "_meta" records the titles written.
  const auto names = vx::xlsx::final_sheet_names(result.workbook);
  for (std::size_t s = 0; s < result.sheets.size(); ++s) {
    meta.emplace_back("sheet." + result.sheets[s].key, names[s]);
    meta.emplace_back("cols." + result.sheets[s].key, signatures[s]);
  }
  for (const auto& c : result.sheets) result.total_rows += c.rows;
  pacer.report(result.progress_done, result.progress_total);
  return result;
}

DbResult<std::string> write_clinic_export(const ClinicExport& built, const ExportProgress& progress,
                                          const vx::platform::Clock& clock, ProgressPace pace) {
  const std::uint32_t first = built.progress_done, total = built.progress_total;
  // Starts at the unit where the build stopped, so both calls read as one run of progress.
  ProgressPacer pacer(progress, clock, pace, first);
  auto bytes = vx::xlsx::write_xlsx(built.workbook, [&](std::uint64_t rows_written) {
    // Rows go no further than total - 1, which keeps the last unit back until the checks below
    // have passed. Without write units the range shrinks to `first`.
    pacer.row(first, total > first ? total - 1 : first, rows_written, total);
  });
  if (!bytes) return std::unexpected(DbError::validation(kExportTooLarge));
  // Never a file the re-import would refuse: the reader's own checks of the
  // package, before anything is inflated.
  const vx::xlsx::ReadLimits limits{};
  // The size is tested first, so an oversized file is refused without being opened as an archive.
  if (bytes->size() > limits.max_file_bytes || !vx::xlsx::open_zip_archive(*bytes, limits))
    return std::unexpected(DbError::validation(kExportTooLarge));
  // When the two are equal, the build has already reported the full total.
  if (first < total) pacer.report(total, total);
  // *bytes is not a local variable that a return would move by itself; without std::move the whole
  // file would be copied.
  return std::move(*bytes);
}

}  // namespace vx::dataio
