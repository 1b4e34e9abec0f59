// The clinic's print settings: what the letterhead and footer of every
// printed document show. The logo's commands share the table.

#include <nlohmann/json.hpp>

#include "commands/shared/request_checks.hpp"
#include "commands/print/print_group.hpp"
#include "dispatch/gate.hpp"
#include "vx/core/strict_json.hpp"
#include "vx/db/print/print_settings.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::app {

namespace {

using nlohmann::ordered_json;

void print_settings_get(App& app, Invocation& call) {
  answer_gated(app, std::move(call.reply), [](Gated& g) -> std::expected<ordered_json, AppError> {
    auto conn = g.db.lock_reader();
    auto settings = vx::db::load_print_settings(*conn);
    VX_APP_CHECK(settings);
    return vx::db::print_settings_to_json(*settings);
  });
}

void print_settings_save(App& app, Invocation& call) {
  auto it = call.args.find("settings");
  if (it == call.args.end()) return call.reply.reject_bridge(missing_key_text(call.command, "settings"));
  auto settings = vx::db::print_settings_from_json(*it);
  if (!settings) return call.reply.reject_bridge(invalid_args_text(call.command, "settings", settings.error()));
  // The parsed arguments keep only the last of a repeated key; the request
  // text as sent shows whether a key was given twice.
  if (repeats_a_key(call)) {
    return call.reply.reject_bridge(invalid_args_text(call.command, "settings", "a key is given twice"));
  }
  answer_gated(app, std::move(call.reply),
               [settings = std::move(*settings)](Gated& g) -> std::expected<ordered_json, AppError> {
                 auto saved = vx::db::with_write_tx(g.db, vx::db::Actor{g.user.id, vx::db::WriteSource::Ui},
                                                    [&](vx::db::WriteTx& tx) {
                                                      return vx::db::print_settings_save_db(tx, settings);
                                                    });
                 VX_APP_CHECK(saved);
                 return ordered_json(nullptr);
               });
}

}  // namespace

std::vector<CommandEntry> print_settings_commands() {
  return {
      {"print_settings_get", CommandMode::Async, print_settings_get},
      {"print_settings_save", CommandMode::Async, print_settings_save},
      {"print_logo_pick", CommandMode::Async, print_logo_pick},
      {"print_logo_get", CommandMode::Async, print_logo_get},
      {"print_logo_clear", CommandMode::Async, print_logo_clear},
  };
}

}  // namespace vx::app
