// The diagnostic report: previewed as one JSON string, saved where the user
// says through the save dialog, or sent signed to the cloud service. All
// three pass the session gate first; the report is built afresh each time on
// the blocking pool and kept nowhere.

#include <memory>

#include "cloud/device_signer.hpp"
#include "cloud/cloud_errors.hpp"
#include "commands/shared/save_target.hpp"
#include "commands/support/support_group.hpp"
#include "dispatch/gate.hpp"
#include "shell/dialogs.hpp"
#include "state/app_state.hpp"
#include "diagnostics/diagnostic_report.hpp"
#include "vx/cloud/signed.hpp"
#include "vx/diag/log.hpp"

namespace vx::app {

namespace {

constexpr auto kSendTimeout = std::chrono::seconds(30);

// The gate, then the report's text.
std::expected<std::string, AppError> diagnostic_report_text(App& app) {
  auto state = try_app_state(app);
  if (!state) return std::unexpected(state_not_registered());
  auto user = require_session(*state);
  if (!user) return std::unexpected(std::move(user.error()));
  return diagnostic_report_json(*state);
}

// Replaces what the chosen file held, whole or not at all.
std::expected<void, AppError> write_report(App& app, const std::filesystem::path& path, const std::string& text) {
  return write_saved_file(path, text, "diag_save_failed", working_notes_folder(app));
}

std::expected<void, AppError> send_diagnostic_report(App& app) {
  auto state = try_app_state(app);
  if (!state) return std::unexpected(state_not_registered());
  auto user = require_session(*state);
  if (!user) return std::unexpected(std::move(user.error()));
  if (!state->cloud) return std::unexpected(AppError::code("cloud_not_configured"));
  auto db = db_or_unavailable(*state);
  if (!db) return std::unexpected(std::move(db.error()));
  // Its seed is wiped when it goes, on every path.
  auto signer = load_cloud_signer(**db);
  if (!signer) return std::unexpected(std::move(signer.error()));
  const std::string text = diagnostic_report_json(*state);
  vx::cloud::CallOptions options;
  options.signer = &*signer;
  options.timeout = kSendTimeout;
  auto sent = vx::cloud::cloud_call(*state->cloud, "diag-report", std::vector<std::uint8_t>(text.begin(), text.end()),
                                    "application/json", options);
  if (!sent) return std::unexpected(map_cloud_error(sent.error()));
  vx::diag::log_write(vx::diag::LogLevel::Info, "diagnostics", "report sent");
  return {};
}

void diag_preview(App& app, Invocation& call) {
  auto reply = std::make_shared<Reply>(std::move(call.reply));
  run_blocking<std::string>(
      app.runtime(), [&app] { return diagnostic_report_text(app); },
      [reply](std::expected<std::string, AppError> text) {
        if (!text) return reply->reject(std::move(text.error()));
        reply->resolve(nlohmann::json(std::move(*text)));
      });
}

void diag_save(App& app, Invocation& call) {
  auto title = read_arg<std::string>(call, "title");
  if (!title) return;
  auto reply = std::make_shared<Reply>(std::move(call.reply));
  run_blocking<std::string>(
      app.runtime(), [&app] { return diagnostic_report_text(app); },
      [&app, reply, title = std::move(*title)](std::expected<std::string, AppError> text) mutable {
        if (!text) return reply->reject(std::move(text.error()));
        // The file holds the report as it stood when the command was called.
        answer_after_dialog<std::filesystem::path>(
            app, std::move(*reply),
            answering_cancel(save_path_dialog(std::move(title), dialog_filters::kDiagnosticReportName,
                                              dialog_filters::kDiagnosticReport),
                             false),
            DialogPolicy::after_gated_work(),
            [&app, text = std::move(*text)](
                DialogChoice<std::filesystem::path>& c) -> std::expected<nlohmann::ordered_json, AppError> {
              if (auto written = write_report(app, c.chosen, text); !written)
                return std::unexpected(std::move(written.error()));
              return true;
            });
      });
}

void diag_send(App& app, Invocation& call) {
  auto reply = std::make_shared<Reply>(std::move(call.reply));
  run_blocking<bool>(
      app.runtime(),
      [&app]() -> std::expected<bool, AppError> {
        auto sent = send_diagnostic_report(app);
        if (!sent) return std::unexpected(std::move(sent.error()));
        return true;
      },
      [reply](std::expected<bool, AppError> sent) {
        if (!sent) return reply->reject(std::move(sent.error()));
        reply->resolve(nullptr);
      });
}

}  // namespace

std::vector<CommandEntry> diag_report_commands() {
  return {
      {"diag_preview", CommandMode::Async, diag_preview},
      {"diag_save", CommandMode::Async, diag_save},
      {"diag_send", CommandMode::Async, diag_send},
  };
}

}  // namespace vx::app
