#pragma once
// The migration of another program's workbook between commands: the picked
// workbook, the sheet being worked on, its preview (header row, titles, a
// few sample rows, the count of data rows) and the mapping guessed from its
// titles by keyword lists in English and Arabic. No store; the caller holds
// the session under its own lock.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vx/db/store/error.hpp"
#include "vx/dataio/mapping.hpp"
#include "vx/dataio/migrate_records.hpp"
#include "vx/xlsx/read_model.hpp"
#include "vx/dataio/store_names.hpp"

namespace vx::dataio {

struct MigrationSession {
  std::string file_name;
  std::vector<vx::xlsx::ReadSheet> sheets;
  std::size_t selected_sheet = 0;
  std::optional<Mapping> mapping;  // the guess after a preview, the analysed one after an analysis
  std::vector<RowAnalysis> rows;   // one per analysed data row, in sheet order
  std::map<std::uint64_t, ImportAction> overrides;  // by 1-based sheet row number
  std::set<std::int64_t> existing_numbers;
  std::int64_t last_issued = 0;
  bool is_issuer = false;
  bool analyzed = false;
  bool numbers_confirmed = false;
  ImportAction default_action = ImportAction::Skip;
};

struct SheetPreview {
  std::uint32_t sheet = 0;
  std::vector<std::string> headers;               // exactly the width
  std::vector<std::vector<std::string>> sample;   // up to 8 non-blank rows, each of the width
  std::uint32_t rows = 0;                         // non-blank rows below the header row
  Mapping mapping;
};

// Titles and keywords compared in one form: digits folded, search normal
// form, every character that is neither alphabetic nor numeric a space,
// white space collapsed.
std::string normalize_header(std::string_view text);

// The keywords of a field, as listed.
std::span<const std::string_view> header_keywords(ImportField field);

// A new mapping with the guess's defaults and the fields its titles name,
// ordered by column: an exact pass over the fields in order, then a pass that
// looks for keywords of four characters or more inside the titles. Each field
// takes the leftmost title that names it, a generic one ("م", "id", "code",
// ...) only when no other does. When the full name took a title in one
// script and another title in the other script is a name keyword, that one
// goes to the Arabic or English name.
Mapping guess_mapping(const std::vector<std::string>& headers);

// Whether a title names the field by the guess's rules (exact or contained keyword).
bool title_names_field(std::string_view title, ImportField field);

// The day order the Text cells of the birth-date and appointment-date
// columns vote for in the 300 rows below the header row; never Auto.
DateOrder guess_date_order(const vx::xlsx::ReadSheet& sheet, const Mapping& mapping);

std::vector<std::string> cells_to_texts(const vx::xlsx::Row& cells);

// The sheet a picked workbook starts on: the first shown sheet with rows,
// else the first sheet with rows, else the first.
std::size_t migration_start_sheet(const std::vector<vx::xlsx::ReadSheet>& sheets);

// Previews a sheet of the session and keeps its guess as the session's
// mapping, discarding any analysis. NotFound for a sheet index beyond the
// workbook, the session then left as it was. Without a header row, the first
// of the first 10 rows with two titles of which one names a field is taken.
DbResult<SheetPreview> sheet_preview_with_guess(MigrationSession& session, std::size_t sheet_index,
                                                std::optional<std::uint32_t> header_row);

}  // namespace vx::dataio
