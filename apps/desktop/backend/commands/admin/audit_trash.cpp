// audit_list, trash_list and trash_restore: open to every signed-in user; the
// audit log is only read, and a row leaves the trash only by a restore.

#include <nlohmann/json.hpp>

#include "commands/admin/audit_filter_input.hpp"
#include "commands/admin/audit_json.hpp"
#include "commands/admin/data_group.hpp"
#include "commands/admin/trash_json.hpp"
#include "dispatch/gate.hpp"
#include "vx/db/store/audit_query.hpp"
#include "vx/db/admin/trash.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::app {

namespace {

using Answer = std::expected<nlohmann::ordered_json, AppError>;

// The filter is decoded before the gate, so a malformed call is refused without touching the
// database.
void audit_list(App& app, Invocation& call) {
  auto it = call.args.find("filter");
  // Only a missing key is refused here; a `filter` that is present but null goes on to the
  // decoder.
  if (it == call.args.end()) {
    call.reply.reject_bridge(missing_key_text(call.command, "filter"));
    return;
  }
  auto filter = audit_filter_from_json(*it);
  if (!filter) {
    call.reply.reject_bridge(invalid_args_text(call.command, "filter", filter.error()));
    return;
  }
  // The reply is handed over here and the lambda owns its filter, so nothing below may use
  // call.reply or the local filter again.
  answer_gated(app, std::move(call.reply), [filter = std::move(*filter)](Gated& g) -> Answer {
    auto entries = vx::db::list_audit(g.db, filter);
    // Must come before the dereference: `entries` holds either the rows or an error.
    VX_APP_CHECK(entries);
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& e : *entries) out.push_back(audit_entry_to_json(e));
    return out;
  });
}

void trash_list(App& app, Invocation& call) {
  answer_gated(app, std::move(call.reply), [](Gated& g) -> Answer {
    auto items = vx::db::list_trash(g.db);
    VX_APP_CHECK(items);
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& item : *items) out.push_back(trash_item_to_json(item));
    return out;
  });
}

void trash_restore(App& app, Invocation& call) {
  auto tbl = read_arg<std::string>(call, "tbl");
  // An empty result ends the handler without an answer from here; read_arg has refused the call by
  // then.
  if (!tbl) return;
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  answer_gated(app, std::move(call.reply), [tbl = std::move(*tbl), id = std::move(*id)](Gated& g) -> Answer {
    // The write is recorded under the gate's signed-in user with the Ui source, not under anything
    // the caller sends.
    auto restored = vx::db::with_write_tx(g.db, vx::db::Actor{g.user.id, vx::db::WriteSource::Ui},
                                          [&](vx::db::WriteTx& tx) { return vx::db::restore_from_trash(tx, tbl, id); });
    VX_APP_CHECK(restored);
    // A restore has no value to give back, so success is answered with JSON null.
    return nullptr;
  });
}

}  // namespace

std::vector<CommandEntry> audit_trash_commands() {
  return {
      {"audit_list", CommandMode::Async, audit_list},
      {"trash_list", CommandMode::Async, trash_list},
      {"trash_restore", CommandMode::Async, trash_restore},
  };
}

}  // namespace vx::app
