/*
 * Keeps the print preferences as one JSON document in the key-value store: the last printer and
 * paper under each name in one map, and the offsets and scale of each printer in another. Saving
 * builds the text by hand to fix the member order, then upserts it. Loading parses it with a
 * callback that watches for repeated keys, then reads it member by member. One bad member rejects
 * the whole document, and loading then yields default preferences.
 */
#include "vx/db/print/print_prefs.hpp"

#include <limits>
#include <vector>

#include <nlohmann/json.hpp>

#include "vx/db/store/app_kv.hpp"
#include "store/json_input.hpp"

namespace vx::db {

namespace {

using nlohmann::json;

// What an object being read is, so that a repeated key is refused inside the
// record and its entries but not among the names of a map.
enum class ObjectRole { Record, Map, Entry, Other };

// The text of `value` read with the repeat rules above; discarded when not JSON
// or followed by more text, none when a key repeats where it must not.
std::optional<json> parse_prefs_text(std::string_view text) {
  // One level of nesting that has been entered and not yet left. keys fills only for the roles
  // that refuse repeats.
  struct Open {
    ObjectRole role;
    std::vector<std::string> keys;
  };
  std::vector<Open> open;
  std::string last_key;
  bool repeated = false;
  // The parser calls this as it goes, and the open stack mirrors the nesting. Repeats have to be
  // caught here, because the finished json object holds each key once and no longer shows them.
  auto watch = [&](int, json::parse_event_t event, json& parsed) {
    using Event = json::parse_event_t;
    switch (event) {
      // The role follows from the parent and the key just read. In
      // {"printers":{"P":{"scalePct":100}}} the outer object is the Record, the value of
      // "printers" the Map and the value of "P" an Entry. Anything deeper is Other.
      case Event::object_start: {
        ObjectRole role = ObjectRole::Other;
        if (open.empty()) {
          role = ObjectRole::Record;
        } else if (open.back().role == ObjectRole::Record && (last_key == "last" || last_key == "printers")) {
          role = ObjectRole::Map;
        } else if (open.back().role == ObjectRole::Map) {
          role = ObjectRole::Entry;
        }
        open.push_back({role, {}});
        break;
      }
      case Event::object_end:
        if (!open.empty()) open.pop_back();
        break;
      // Arrays are pushed too, so that array_end pops its own level and an object inside one does
      // not see the Record or Map as its parent.
      case Event::array_start:
        // Objects inside an array belong to no rule.
        open.push_back({ObjectRole::Other, {}});
        break;
      case Event::array_end:
        if (!open.empty()) open.pop_back();
        break;
      case Event::key:
        if (!open.empty() && parsed.is_string()) {
          // A key event comes right before its value, so last_key still names the value when
          // object_start runs.
          last_key = parsed.get<std::string>();
          Open& o = open.back();
          if (o.role == ObjectRole::Record || o.role == ObjectRole::Entry) {
            // {"last":{},"last":{}} sets repeated, while two equal printer names inside the
            // "printers" map do not.
            for (const std::string& k : o.keys) {
              if (k == last_key) repeated = true;
            }
            o.keys.push_back(last_key);
          }
        }
        break;
      default: break;
    }
    // Returning true keeps the value; false would drop it from the result. A repeat is therefore
    // only noted and judged after the parse.
    return true;
  };
  json value = json::parse(text.begin(), text.end(), watch, false);
  if (value.is_discarded() || repeated) return std::nullopt;
  return value;
}

using json_input::read_optional_text;

// Accepts whole numbers and fractions alike. A missing member or null fails and leaves out
// untouched.
bool read_number(const json& object, const char* key, double& out) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return false;
  out = it->get<double>();
  return true;
}

// An integer JSON number from 0 to 2^32 - 1; a fraction is no integer.
bool read_u32(const json& object, const char* key, std::uint32_t& out) {
  auto it = object.find(key);
  if (it == object.end()) return false;
  // The parser stores whole numbers without a minus sign as unsigned and negative ones as signed,
  // so both kinds are checked. 100 passes, -1 and 4294967296 fail, and 100.0 is a float that
  // matches neither branch.
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    if (v > std::numeric_limits<std::uint32_t>::max()) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
  }
  if (it->is_number_integer()) {
    const auto v = it->get<std::int64_t>();
    if (v < 0 || v > std::int64_t{std::numeric_limits<std::uint32_t>::max()}) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
  }
  return false;
}

json text_or_null(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

}  // namespace

std::string print_prefs_to_json_text(const PrintPrefs& prefs) {
  // Keys are written as the map holds them (byte order); members in the
  // record's order, which a plain object would sort.
  auto key = [](const std::string& k) { return json(k).dump(-1, ' ', false, json::error_handler_t::replace); };
  std::string out = "{\"last\":{";
  bool first = true;
  for (const auto& [kind, last] : prefs.last) {
    if (!first) out += ',';
    first = false;
    out += key(kind) + ":{\"printer\":" + text_or_null(last.printer).dump(-1, ' ', false, json::error_handler_t::replace) +
           ",\"paper\":" + text_or_null(last.paper).dump(-1, ' ', false, json::error_handler_t::replace) + "}";
  }
  out += "},\"printers\":{";
  first = true;
  for (const auto& [name, adjust] : prefs.printers) {
    if (!first) out += ',';
    first = false;
    out += key(name) + ":{\"offsetTopMm\":" + json(adjust.offset_top_mm).dump() +
           ",\"offsetSideMm\":" + json(adjust.offset_side_mm).dump() +
           ",\"scalePct\":" + std::to_string(adjust.scale_pct) + "}";
  }
  out += "}}";
  return out;
}

// A missing "last" or "printers" leaves that map empty, and unknown members are ignored. A member
// of the wrong type gives none, even when earlier entries were read well.
std::optional<PrintPrefs> print_prefs_from_json_text(std::string_view text) {
  std::optional<json> value = parse_prefs_text(text);
  if (!value || !value->is_object()) return std::nullopt;
  PrintPrefs prefs;
  if (auto it = value->find("last"); it != value->end()) {
    if (!it->is_object()) return std::nullopt;
    for (const auto& [kind, entry] : it->items()) {
      if (!entry.is_object()) return std::nullopt;
      LastPrint last;
      if (!read_optional_text(entry, "printer", last.printer) || !read_optional_text(entry, "paper", last.paper)) {
        return std::nullopt;
      }
      prefs.last[kind] = std::move(last);
    }
  }
  if (auto it = value->find("printers"); it != value->end()) {
    if (!it->is_object()) return std::nullopt;
    for (const auto& [name, entry] : it->items()) {
      if (!entry.is_object()) return std::nullopt;
      PrinterAdjust adjust;
      if (!read_number(entry, "offsetTopMm", adjust.offset_top_mm) ||
          !read_number(entry, "offsetSideMm", adjust.offset_side_mm) ||
          !read_u32(entry, "scalePct", adjust.scale_pct)) {
        return std::nullopt;
      }
      prefs.printers[name] = adjust;
    }
  }
  return prefs;
}

// Missing or unreadable preferences both come back as defaults; only a failed read of the store is
// an error.
DbResult<PrintPrefs> load_print_prefs(Db& db) {
  auto stored = app_kv_get(db, kPrintPrefsKey);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!*stored) return PrintPrefs{};
  return print_prefs_from_json_text(**stored).value_or(PrintPrefs{});
}

DbResult<void> save_print_prefs(Db& db, const PrintPrefs& prefs) {
  // The text is built before the writer lock is taken, so the lock covers just the upsert.
  const std::string text = print_prefs_to_json_text(prefs);
  auto conn = db.lock_writer();
  return app_kv_upsert(*conn, kPrintPrefsKey, text);
}

// Neither load_print_prefs nor save_print_prefs takes this lock. A caller that loads, changes and
// saves must hold it across all three steps, or two edits at once can lose one of them.
std::mutex& print_prefs_edit_mutex() {
  // One document per process, so one lock per process serialises its edits.
  static std::mutex mutex;
  return mutex;
}

}  // namespace vx::db
