/*
 * Builds the policies that answer_after_dialog follows: it calls `before` ahead of the dialog,
 * where an error answers the command, and carries `gate_after` into the blocking work. An empty
 * `before` skips the first step.
 */
#include "dispatch/after_dialog.hpp"

namespace vx::app {

DialogPolicy DialogPolicy::gate_before() {
  return {.before = [](App& app) -> std::expected<std::optional<vx::db::User>, AppError> {
            // The error or user is moved out whole; the user then reaches the work as
            // DialogChoice::user.
            auto user = gate_before_dialog(app);
            if (!user) return std::unexpected(std::move(user.error()));
            return std::optional<vx::db::User>(std::move(*user));
          },
          .gate_after = false};
}

DialogPolicy DialogPolicy::gate_after_close() { return {.before = {}, .gate_after = true}; }

DialogPolicy DialogPolicy::check_before(std::function<std::expected<void, AppError>(AppState&)> check) {
  return {.before = [check = std::move(check)](App& app) -> std::expected<std::optional<vx::db::User>, AppError> {
            auto state = try_app_state(app);
            if (!state) return std::unexpected(state_not_registered());
            if (auto checked = check(*state); !checked) return std::unexpected(std::move(checked.error()));
            // Success without a user: the work finds DialogChoice::user empty and must not
            // dereference it.
            return std::optional<vx::db::User>();
          },
          .gate_after = false};
}

DialogPolicy DialogPolicy::after_gated_work() { return {.before = {}, .gate_after = false}; }

}  // namespace vx::app
