// Doctors, branches, chairs, weekly hours, schedule exceptions, procedures and
// message templates: the group's table, and what its files share.

#include "commands/groups.hpp"
#include "commands/schedule_staff/schedule_staff_group.hpp"
#include "app/value_text.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::app {

std::expected<nlohmann::ordered_json, AppError> delete_live_row(vx::db::Db& db, const std::string& user_id,
                                                                std::string_view table, const std::string& id) {
  auto deleted = vx::db::with_write_tx(db, vx::db::Actor{user_id, vx::db::WriteSource::Ui},
                                       [&](vx::db::WriteTx& tx) { return vx::db::soft_delete_row(tx, table, id); });
  VX_APP_CHECK(deleted);
  return nullptr;
}

std::vector<CommandEntry> schedule_staff_commands() {
  std::vector<CommandEntry> table;
  for (auto part : {schedule_commands, staff_commands, catalog_commands, template_commands}) {
    auto entries = part();
    table.insert(table.end(), entries.begin(), entries.end());
  }
  return table;
}

}  // namespace vx::app
