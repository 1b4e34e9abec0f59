#pragma once
// The commands of clinical notes and note templates, by file; the group's
// table, notes_commands(), joins them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dispatch/dispatcher.hpp"

namespace vx::app {

// A tooth as the interface sends it: a JSON integer from 0 to 255 written
// without a fraction or an exponent, or null. True with `out` set (none for
// null) when it decodes; false otherwise, and whether it is a real tooth is
// the data layer's call.
bool decode_tooth(const nlohmann::json& value, std::optional<std::int32_t>& out);

// The notes' reason for an optional text member of another type.
inline auto not_text_or_null(const char* key) {
  return [key](const nlohmann::json&) { return "`" + std::string(key) + "` must be a string or null"; };
}

// note_create, notes_for_visit, notes_for_patient, note_update, note_delete, note_addendum.
std::vector<CommandEntry> clinical_note_commands();
// note_templates_list, note_template_save, note_template_delete, note_templates_load_starter.
std::vector<CommandEntry> note_template_commands();
// note_template_render.
std::vector<CommandEntry> note_render_commands();

}  // namespace vx::app
