// The problem report of a migration: every analysed row with a problem or a
// possible duplicate, its status, problems in words, the action the import
// would take and its cells as the file has them, saved as a one-sheet
// workbook in the interface's language. Reads the session; changes nothing.

#include <mutex>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "commands/dataio/dataio_group.hpp"
#include "commands/shared/save_target.hpp"
#include "dispatch/gate.hpp"
#include "shell/dialogs.hpp"
#include "state/app_state.hpp"
#include "vx/dataio/dates.hpp"
#include "vx/dataio/migrate_review.hpp"
#include "vx/xlsx/workbook_writer.hpp"

namespace vx::app {

namespace {

namespace fs = std::filesystem;
namespace out = vx::xlsx::output;
using Json = nlohmann::ordered_json;
using Result = std::expected<Json, AppError>;

// Columns of the report before the source columns, and how many rows size the source columns.
constexpr std::size_t kSizingRows = 200;

// Looks up the interface's texts for the report. It keeps a reference to the caller's map, so it
// must not outlive it; build_migration_report uses it only as a local.
class Labels {
 public:
  explicit Labels(const ReportLabels& labels) : labels_(labels) {}
  // The label, or `fallback` when it is missing or empty.
  std::string text(const std::string& key, std::string_view fallback) const {
    const auto it = labels_.find(key);
    return it == labels_.end() || it->second.empty() ? std::string(fallback) : it->second;
  }
  // The label as given, even empty; empty when missing.
  std::string exact(const std::string& key) const {
    // There is no fallback here, so an action without a label leaves its cell blank instead of
    // showing an internal word.
    const auto it = labels_.find(key);
    return it == labels_.end() ? std::string() : it->second;
  }

 private:
  const ReportLabels& labels_;
};

// A stored patient takes precedence over a row of the same file. File number 12 and the name Ann
// give "Duplicate of #12 Ann" with the fallback label; the Arabic name is used when there is one,
// the English one otherwise.
std::string duplicate_text(const vx::dataio::DupHint& dup, const Labels& labels) {
  if (!dup.existing) {
    if (!dup.in_file_row) return {};
    return labels.text("import.report.sameAsRow", "Same as row") + " " + std::to_string(*dup.in_file_row);
  }
  const auto& p = *dup.existing;
  std::string text = dup.strong ? labels.text("import.report.duplicate", "Duplicate of")
                                : labels.text("import.report.similar", "Duplicate of");
  text += " #";
  if (p.file_number) text += std::to_string(*p.file_number);
  text += " ";
  if (p.name_ar)
    text += *p.name_ar;
  else if (p.name_en)
    text += *p.name_en;
  return text;
}

}  // namespace

// Only reads the session and returns a workbook that owns its texts, so the result may be used
// after the lock is released. The caller must hold the import session's lock while this runs, as
// save_report does.
vx::xlsx::OutputWorkbook build_migration_report(const vx::dataio::MigrationSession& session, const ReportLabels& given,
                                                bool rtl) {
  const Labels labels(given);
  // A static empty sheet gives the reference below something lasting to bind to when the selected
  // index is out of range. As both choices are lvalues, the chosen sheet is not copied.
  static const vx::xlsx::ReadSheet kNoSheet{};
  const vx::xlsx::ReadSheet& sheet =
      session.selected_sheet < session.sheets.size() ? session.sheets[session.selected_sheet] : kNoSheet;
  const std::uint64_t header_row = session.mapping ? session.mapping->header_row : 0;
  const std::vector<std::string> headers = vx::dataio::row_texts(session, header_row);
  std::size_t width = headers.size();
  // Takes the widest of the header and the first 200 rows, which spares a scan of the whole sheet.
  // Cells beyond this width in later rows are not part of the report.
  for (std::size_t r = 0; r < sheet.rows.size() && r < kSizingRows; ++r) width = std::max(width, sheet.rows[r].size());

  vx::xlsx::OutputSheet report;
  report.name = labels.text("import.report.sheet", "Import report");
  report.right_to_left = rtl;
  report.columns = {{labels.text("import.report.row", "Row"), 8, false, vx::xlsx::ColumnKind::Integer},
                    {labels.text("import.report.status", "Status"), 14, false, vx::xlsx::ColumnKind::Text},
                    {labels.text("import.report.problems", "Problems"), 50, false, vx::xlsx::ColumnKind::Text},
                    {labels.text("import.report.action", "Action"), 14, false, vx::xlsx::ColumnKind::Text}};
  for (std::size_t c = 0; c < width; ++c) {
    // A source column without a title is named by its position counted from 1, so the third one
    // becomes "#3".
    const bool titled = c < headers.size() && !headers[c].empty();
    report.columns.push_back({titled ? headers[c] : "#" + std::to_string(c + 1), 18, false, vx::xlsx::ColumnKind::Text});
  }

  for (const auto& row : session.rows) {
    const auto issues = vx::dataio::row_issues(session, row);
    // Rows with neither an issue nor a duplicate hint are left out, so below this point at least
    // one of the two is present. The status choice relies on that.
    if (issues.empty() && !row.dup) continue;
    std::string problems;
    const auto add = [&](const std::string& text) {
      if (!problems.empty()) problems += "; ";
      problems += text;
    };
    // An issue code without a label is shown as the code itself, so the problem still appears.
    for (const auto& issue : issues) add(labels.text("import.issue." + issue.code, issue.code));
    if (row.dup) add(duplicate_text(*row.dup, labels));
    const bool has_issue = !issues.empty();
    // The most serious finding wins: an error, then any other issue, then a mere duplicate. A row
    // with a warning and a duplicate hint reads "Warning", with both listed under the problems.
    const std::string status = row.has_error ? labels.text("import.report.error", "Error")
                               : has_issue   ? labels.text("import.report.warning", "Warning")
                                             : labels.text("import.report.duplicateStatus", "Duplicate");
    const auto action = vx::dataio::row_action(session, row);
    // These four cells must match the four fixed columns above in order and kind. sheet_row_index
    // counts from 0 and the report from 1, so index 4 is shown as row 5.
    std::vector<vx::xlsx::OutputCell> cells = {
        out::Integer{static_cast<std::int64_t>(row.sheet_row_index + 1)}, out::Text{status}, out::Text{problems},
        out::Text{labels.exact("import.act." + std::string(vx::dataio::import_action_word(action)))}};
    // Null when the index lies outside the sheet. The loop below then still adds `width` empty
    // cells, as it does for the missing end of a short row, so each report row has 4 + width
    // cells.
    const vx::xlsx::Row* source = row.sheet_row_index < sheet.rows.size() ? &sheet.rows[row.sheet_row_index] : nullptr;
    for (std::size_t c = 0; c < width; ++c) {
      std::string text = source && c < source->size() ? vx::dataio::cell_to_text((*source)[c]) : std::string();
      if (text.empty())
        cells.emplace_back(out::Empty{});
      else
        cells.emplace_back(out::Text{std::move(text)});
    }
    report.rows.push_back(std::move(cells));
  }
  vx::xlsx::OutputWorkbook book;
  book.sheets.push_back(std::move(report));
  return book;
}

namespace {

// Runs after the dialog has closed. State and sign-in are checked here again because either may
// have changed while it was open.
Result save_report(App& app, const fs::path& target, const ReportLabels& labels, bool rtl) {
  auto state = try_app_state(app);
  if (!state) return std::unexpected(state_not_registered());
  if (auto session = require_session(*state); !session) return std::unexpected(std::move(session.error()));
  // Declared outside the block so that the bytes outlive the lock; the initial error is only a
  // placeholder, overwritten before it can be read.
  std::expected<std::string, vx::xlsx::XlError> bytes = std::unexpected(vx::xlsx::XlError::BrokenFile);
  {
    // Covers building and encoding, which read the session, but not the file write, so a slow disk
    // does not hold up other import commands.
    std::lock_guard lock(state->import_session_mutex);
    const vx::dataio::MigrationSession* session = migration_in(state->import_session);
    if (!session) return std::unexpected(import_not_analyzed());
    bytes = vx::xlsx::write_xlsx(build_migration_report(*session, labels, rtl));
  }
  if (!bytes) return std::unexpected(AppError::internal(std::string(vx::xlsx::xl_error_code(bytes.error()))));
  if (auto w = write_saved_file(target, *bytes, "report_failed", working_notes_folder(app)); !w) return std::unexpected(std::move(w.error()));
  return Json(true);
}

// Reads all arguments before opening the dialog, so a malformed call never shows one. The reply is
// true once the file is saved and false when the dialog is cancelled.
void migrate_report(App& app, Invocation& call) {
  auto labels = read_arg<ReportLabels>(call, "labels");
  if (!labels) return;
  auto rtl = read_arg<bool>(call, "rtl");
  if (!rtl) return;
  auto title = read_arg<std::string>(call, "title");
  if (!title) return;
  auto state = try_app_state(app);
  // Without a state there is no clock for the time stamp, so the suggested name is empty.
  const std::string name = state ? "import-report-" + report_time_stamp(state->clocks.wall_ms()) + ".xlsx" : "";
  // The callback runs later, so it owns the labels and the flag by value instead of referring to
  // this function's locals.
  answer_after_dialog<fs::path>(
      app, call, answering_cancel(save_path_dialog(std::move(*title), name, dialog_filters::kExcel), false),
      DialogPolicy::gate_before(),
      [&app, labels = std::move(*labels), rtl = *rtl](DialogChoice<fs::path>& c) -> Result {
        auto target = save_target(c.chosen, "xlsx");
        if (!target) return std::unexpected(std::move(target.error()));
        return save_report(app, *target, labels, rtl);
      });
}

}  // namespace

std::vector<CommandEntry> migrate_report_commands() {
  return {{"migrate_report", CommandMode::Async, migrate_report}};
}

}  // namespace vx::app
