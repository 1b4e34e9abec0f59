// export_run: the clinic export workbook saved where the user chooses, with
// an audit entry; progress as the job "export".

#include <filesystem>
#include <map>

#include "commands/dataio/dataio_group.hpp"
#include "commands/shared/save_target.hpp"
#include "commands/sync/sync_group.hpp"
#include "dispatch/gate.hpp"
#include "shell/dialogs.hpp"
#include "state/app_state.hpp"
#include "vx/db/store/audit.hpp"
#include "vx/dataio/export.hpp"
#include "vx/platform/clock.hpp"
#include "vx/sync/file.hpp"

namespace vx::app {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Result = std::expected<Json, AppError>;

constexpr const char* kExportJob = "export";
constexpr const char* kExportFailed = "export_failed";

// Does the export once the target is known: check the target, build the workbook, turn it into
// bytes, save them, then record the audit entry. Each step returns its error at once, so a failed
// save leaves no audit entry.
Result export_run_task(App& app, const fs::path& target, const vx::dataio::ExportLabels& labels, bool rtl,
                       const std::string& user_id) {
  auto state = try_app_state(app);
  if (!state) return std::unexpected(state_not_registered());
  auto db = db_or_unavailable(*state);
  if (!db) return std::unexpected(std::move(db.error()));
  // A folder, a FIFO or a missing folder cannot take the workbook: said before any work.
  if (auto usable = check_saved_file_target(target, kExportFailed); !usable) return std::unexpected(std::move(usable.error()));
  auto sink = job_progress(app, kExportJob);
  // Building and writing both report through this one function. It refers to `sink`, which
  // therefore has to live until the bytes are ready.
  const vx::dataio::ExportProgress progress = [&](std::uint32_t done, std::uint32_t total) { sink(done, total); };
  auto built = vx::dataio::build_clinic_export(**db, labels, rtl, progress, vx::platform::system_clock());
  VX_APP_CHECK(built);
  // Refused before the file is touched: nothing is written that could not be read back.
  auto bytes = vx::dataio::write_clinic_export(*built, progress, vx::platform::system_clock());
  VX_APP_CHECK(bytes);
  if (auto saved = write_saved_file(target, *bytes, kExportFailed, working_notes_folder(app)); !saved) return std::unexpected(std::move(saved.error()));
  // Only the file's name, without its folder, goes into the audit entry and the reply.
  const std::string file_name = vx::sync::path_file_name_text(target);

  // The same sheets are listed twice, under different keys. A sheet with key K and 40 rows becomes
  // {"rows": 40, "sheet": "K"} for the audit and {"key": "K", "rows": 40} for the reply.
  nlohmann::json sheets_detail = nlohmann::json::array();
  Json sheets = Json::array();
  for (const auto& s : built->sheets) {
    sheets_detail.push_back({{"rows", s.rows}, {"sheet", s.key}});
    Json entry;
    entry["key"] = s.key;
    entry["rows"] = s.rows;
    sheets.push_back(std::move(entry));
  }
  const nlohmann::json details = {
      {"bytes", bytes->size()}, {"file", file_name}, {"rows", built->total_rows}, {"sheets", sheets_detail}};
  // Runs after the save because the details describe the finished file, including its size in
  // bytes.
  VX_APP_TRY(vx::db::audit_operation(**db, vx::db::Actor{user_id, vx::db::WriteSource::Ui}, "export", "export", "excel",
                                     details));
  Json summary;
  summary["sheets"] = std::move(sheets);
  summary["totalRows"] = built->total_rows;
  Json out;
  out["fileName"] = file_name;
  out["summary"] = std::move(summary);
  return out;
}

// All three arguments are read before the dialog is set up, so a malformed call never asks the
// user for a path.
void export_run(App& app, Invocation& call) {
  auto labels = read_arg<std::map<std::string, std::string>>(call, "labels");
  if (!labels) return;
  auto rtl = read_arg<bool>(call, "rtl");
  if (!rtl) return;
  auto title = read_arg<std::string>(call, "title");
  if (!title) return;
  auto state = try_app_state(app);
  // The clock for the time stamp belongs to the state, so the suggested name can be built only
  // when the state exists. export_run_task looks the state up again for itself.
  const std::string name = state ? "quillora-export-" + report_time_stamp(state->clocks.wall_ms()) + ".xlsx" : "";
  vx::dataio::ExportLabels map(labels->begin(), labels->end());
  answer_after_dialog<fs::path>(app, call, save_path_dialog(std::move(*title), name, dialog_filters::kExcel),
                                DialogPolicy::gate_before(),
                                [&app, map = std::move(map), rtl = *rtl](DialogChoice<fs::path>& c) -> Result {
                                  // The chosen path goes through save_target with the "xlsx"
                                  // extension first, and the task then works on the resulting
                                  // target, not on the raw choice. The user's id is passed along
                                  // as the actor of the audit entry.
                                  auto target = save_target(c.chosen, "xlsx");
                                  if (!target) return std::unexpected(std::move(target.error()));
                                  return export_run_task(app, *target, map, rtl, c.user->id);
                                });
}

}  // namespace

std::vector<CommandEntry> export_commands() { return {{"export_run", CommandMode::Async, export_run}}; }

}  // namespace vx::app
