/*
 * Builds the JSON answer about updates, and finds and reads the marker file's content. The two
 * halves share no state: update_status_json writes every key whatever the status holds, while
 * parse_update_marker accepts text only when all its required members have the right type.
 */
#include "state/update_status.hpp"
#include "app/optional_json.hpp"

namespace vx::app {

namespace {

using optional_json::or_null;

}  // namespace

nlohmann::ordered_json update_status_json(const UpdateStatus& s) {
  // Starts as null and becomes an object only when an update is present, so the key itself is
  // never left out.
  nlohmann::ordered_json available = nullptr;
  if (s.available) {
    available = nlohmann::ordered_json::object();
    available["version"] = s.available->version;
    available["notesEn"] = s.available->notes_en;
    available["notesAr"] = s.available->notes_ar;
    available["date"] = or_null(s.available->date);
  }
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["currentVersion"] = s.current_version;
  out["configured"] = s.configured;
  out["available"] = std::move(available);
  out["scheduledOnClose"] = s.scheduled_on_close;
  out["lastCheckMs"] = or_null(s.last_check_ms);
  out["lastError"] = or_null(s.last_error);
  out["justUpdated"] = or_null(s.just_updated);
  out["installed"] = or_null(s.installed);
  return out;
}

std::filesystem::path update_marker_path(const std::filesystem::path& data_folder) {
  return data_folder / "pre-update" / "pre-update.json";
}

std::optional<UpdateMarker> parse_update_marker(std::string_view text) {
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  auto text_of = [&j](const char* key) -> const std::string* {
    auto it = j.find(key);
    // Points into j instead of copying, so the strings must be copied into the marker before j
    // goes.
    return it != j.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
  };
  const std::string *from = text_of("from"), *to = text_of("to"), *backup = text_of("backup");
  auto at = j.find("at_ms");
  if (!from || !to || !backup || at == j.end() || !at->is_number_integer()) return std::nullopt;
  // A value above INT64_MAX, such as 9223372036854775808, also counts as an integer but would not
  // fit the signed field.
  if (at->is_number_unsigned() && at->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return UpdateMarker{*from, *to, *backup, at->get<std::int64_t>()};
}

}  // namespace vx::app
