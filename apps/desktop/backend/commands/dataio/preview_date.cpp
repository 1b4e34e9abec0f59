// migrate_preview_date: how one sample text of a workbook reads under a date
// order. A pure function of its arguments: no state, no gate, no store, so it
// answers in every state of the program.

#include "commands/dataio/dataio_group.hpp"
#include "app/optional_json.hpp"
#include "vx/dataio/dates.hpp"
#include "vx/platform/clock.hpp"

namespace vx::app {

namespace {

void migrate_preview_date(App&, Invocation& call) {
  auto word = read_arg<std::string>(call, "order");
  if (!word) return;
  const auto order = vx::dataio::date_order_from_word(*word);
  if (!order) {
    return call.reply.reject_bridge(invalid_args_text(
        call.command, "order", "unknown variant `" + *word + "`, expected one of `auto`, `dmy`, `mdy`, `ymd`"));
  }
  auto text = read_arg<std::string>(call, "text");
  if (!text) return;
  const auto date = vx::dataio::parse_date_cell(*text, *order, vx::platform::system_clock());
  call.reply.resolve(optional_json::or_null(date));
}

}  // namespace

std::vector<CommandEntry> preview_date_commands() {
  return {{"migrate_preview_date", CommandMode::Async, migrate_preview_date}};
}

}  // namespace vx::app
