#pragma once
// The clinic export workbook: the thirteen catalogue sheets of live rows, a
// sheet of the clinic profile and settings, and the "_meta" pairs by which
// the re-import recognises and checks the file. Reads only: the reading
// connection is locked for one query at a time, with no transaction across
// the sheets. Runs on the caller's (blocking) thread.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vx/core/clinic_time.hpp"
#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"
#include "vx/dataio/progress_pace.hpp"
#include "vx/dataio/sheets.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/platform/clock.hpp"
#include "vx/xlsx/workbook_writer.hpp"
#include "vx/dataio/store_names.hpp"

namespace vx::dataio {

using ExportLabels = std::map<std::string, std::string, std::less<>>;

struct ExportSheetCount {
  std::string key;
  std::uint32_t rows = 0;
  friend bool operator==(const ExportSheetCount&, const ExportSheetCount&) = default;
};

struct ClinicExport {
  vx::xlsx::OutputWorkbook workbook;
  std::vector<ExportSheetCount> sheets;  // the fourteen, settings last
  std::uint32_t total_rows = 0;
  // Where the build left the job's progress, and the units of the whole job:
  // the writing of a large export moves it on from here.
  std::uint32_t progress_done = 0;
  std::uint32_t progress_total = 0;
};

// A stored text longer than a workbook cell holds; the message names the
// sheet, the row and the column.
inline constexpr std::string_view kExportTextTooLong = "export_text_too_long";
// A workbook the re-import would refuse as too large to read.
inline constexpr std::string_view kExportTooLarge = "export_too_large";

// (done, total) in the units of progress_pace.hpp: each catalogue sheet's
// first unit before it is read, within a large sheet as paced, the build's
// end, then the writing's units to (total, total). A small export reports
// 0 to 12 of 14 and then 14 of 14.
using ExportProgress = std::function<void(std::uint32_t done, std::uint32_t total)>;

// The writer's kind of a catalogue column.
vx::xlsx::ColumnKind export_column_kind(SheetColumnKind kind);

// One stored value as the export writes it; instants in `zone`, to the minute.
vx::xlsx::OutputCell export_cell(SheetColumnKind kind, const SqlValue& value, const vx::core::TimeZone& zone);

// The export of the clinic's live rows, every sheet read from one snapshot
// of the store on a connection of its own (other reads go on meanwhile).
// Forbidden "no organization on this device" without a clinic; "export_text_too_long" (its place as the refusal's place)
// for a text no workbook cell holds; a failed query ends it with its error.
DbResult<ClinicExport> build_clinic_export(Db& db, const ExportLabels& labels, bool right_to_left,
                                           const ExportProgress& progress, const vx::platform::Clock& clock,
                                           ProgressPace pace = {});

// The .xlsx bytes of a built export, its progress carried on to the end;
// "export_too_large" for a workbook the writer or the re-import's reader
// would refuse.
DbResult<std::string> write_clinic_export(const ClinicExport& built, const ExportProgress& progress,
                                          const vx::platform::Clock& clock, ProgressPace pace = {});

}  // namespace vx::dataio
