// The notes group: clinical notes and their templates.

#include "commands/groups.hpp"
#include "commands/notes/notes_group.hpp"

namespace vx::app {

bool decode_tooth(const nlohmann::json& value, std::optional<std::int32_t>& out) {
  if (value.is_null()) {
    out.reset();
    return true;
  }
  // A float (11.0 included) or a text is refused, not rounded or read.
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > 255) return false;
    out = static_cast<std::int32_t>(v);
    return true;
  }
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if (v < 0 || v > 255) return false;
    out = static_cast<std::int32_t>(v);
    return true;
  }
  return false;
}

std::vector<CommandEntry> notes_commands() {
  std::vector<CommandEntry> table = clinical_note_commands();
  for (auto group : {note_template_commands, note_render_commands}) {
    for (const CommandEntry& e : group()) table.push_back(e);
  }
  return table;
}

}  // namespace vx::app
