// The crash notice, the PDF guides and the log folder: no session gate, so
// they answer before sign-in, on the lock screen and with the store closed.
// The guides and the folder go to the desktop's opener, which is not waited
// for.

#include <filesystem>
#include <memory>

#include "commands/support/support_group.hpp"
#include "shell/resource_folder.hpp"
#include "state/app_state.hpp"
#include "vx/diag/crash.hpp"
#include "vx/platform/shell_open.hpp"

namespace vx::app {

namespace {

namespace fs = std::filesystem;

std::expected<void, AppError> open_with_desktop(const fs::path& path) {
  auto opened = vx::platform::open_url(path.string());
  if (!opened) return std::unexpected(AppError::internal(opened.error().text));
  return {};
}

void diag_crash(App& app, Invocation& call) {
  auto reply = std::make_shared<Reply>(std::move(call.reply));
  run_blocking<nlohmann::ordered_json>(
      app.runtime(),
      [&app]() -> std::expected<nlohmann::ordered_json, AppError> {
        auto state = try_app_state(app);
        if (!state) return std::unexpected(state_not_registered());
        auto crash = vx::diag::read_last_crash(state->data_dir / "logs");
        if (!crash) return nlohmann::ordered_json(nullptr);
        nlohmann::ordered_json out;
        out["atMs"] = crash->at_ms;
        out["file"] = crash->file;
        out["location"] = crash->location;
        out["message"] = crash->message;
        return out;
      },
      [reply](std::expected<nlohmann::ordered_json, AppError> answer) {
        if (!answer) return reply->reject(std::move(answer.error()));
        reply->resolve(std::move(*answer));
      });
}

void diag_dismiss_crash(App& app, Invocation& call) {
  auto reply = std::make_shared<Reply>(std::move(call.reply));
  run_blocking<bool>(
      app.runtime(),
      [&app]() -> std::expected<bool, AppError> {
        auto state = try_app_state(app);
        if (!state) return std::unexpected(state_not_registered());
        // Only the record goes; the notes stay for support. A failure changes nothing.
        std::error_code ec;
        fs::remove(state->data_dir / "logs" / std::string(vx::diag::kLastCrashFileName), ec);
        return true;
      },
      [reply](std::expected<bool, AppError> done) {
        if (!done) return reply->reject(std::move(done.error()));
        reply->resolve(nullptr);
      });
}

void help_open_pdf(App&, Invocation& call) {
  auto lang = read_arg<std::string>(call, "lang");
  if (!lang) return;
  if (*lang != "en" && *lang != "ar") return call.reply.reject(AppError::code("bad_request"));
  auto folder = resource_folder();
  if (!folder) return call.reply.reject(AppError::code("help_missing"));
  const fs::path guide = *folder / "Help" / ("Quillora-Guide-" + *lang + ".pdf");
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(guide, ec))) return call.reply.reject(AppError::code("help_missing"));
  if (auto opened = open_with_desktop(guide); !opened) return call.reply.reject(std::move(opened.error()));
  call.reply.resolve(nullptr);
}

void diag_open_logs(App& app, Invocation& call) {
  auto reply = std::make_shared<Reply>(std::move(call.reply));
  run_blocking<fs::path>(
      app.runtime(),
      [&app]() -> std::expected<fs::path, AppError> {
        auto state = try_app_state(app);
        if (!state) return std::unexpected(state_not_registered());
        return state->data_dir / "logs";
      },
      [reply](std::expected<fs::path, AppError> logs) {
        if (!logs) return reply->reject(std::move(logs.error()));
        std::error_code ec;
        fs::create_directories(*logs, ec);
        if (auto opened = open_with_desktop(*logs); !opened) return reply->reject(std::move(opened.error()));
        reply->resolve(nullptr);
      });
}

}  // namespace

std::vector<CommandEntry> crash_help_commands() {
  return {
      {"diag_crash", CommandMode::Async, diag_crash},
      {"diag_dismiss_crash", CommandMode::Async, diag_dismiss_crash},
      {"help_open_pdf", CommandMode::Async, help_open_pdf},
      {"diag_open_logs", CommandMode::Async, diag_open_logs},
  };
}

}  // namespace vx::app
