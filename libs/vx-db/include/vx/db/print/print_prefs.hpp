#pragma once
// The device's printing preferences: a calibration per printer and the last
// printer and paper per kind of printed document, kept as one compact JSON
// document under the app_kv key "print.prefs" (device-local, never synced).
// load_print_prefs and save_print_prefs take the connection they need for
// their one statement; callers that change the document load, edit and save
// it under `print_prefs_edit_mutex` so that two edits never lose each other.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"

namespace vx::db {

inline constexpr std::string_view kPrintPrefsKey = "print.prefs";

struct LastPrint {
  std::optional<std::string> printer;
  std::optional<std::string> paper;
  bool operator==(const LastPrint&) const = default;
};

struct PrinterAdjust {
  double offset_top_mm = 0;
  double offset_side_mm = 0;
  std::uint32_t scale_pct = 100;
  bool operator==(const PrinterAdjust&) const = default;
};

// Both maps are ordered by the UTF-8 bytes of their keys (std::string's order).
struct PrintPrefs {
  std::map<std::string, LastPrint> last;
  std::map<std::string, PrinterAdjust> printers;
  bool operator==(const PrintPrefs&) const = default;
};

// The stored form: {"last":{...},"printers":{...}} without spaces.
std::string print_prefs_to_json_text(const PrintPrefs& prefs);

// The record of a stored text; none when the text is unreadable: not JSON,
// text after the value, a type error, a calibration member missing, or a key
// repeated inside the record or one of its entries (a name repeated inside a
// map is no error: the later entry wins).
std::optional<PrintPrefs> print_prefs_from_json_text(std::string_view text);

// The stored record; both maps empty when nothing or an unreadable value is
// stored. Fails only when the database does.
DbResult<PrintPrefs> load_print_prefs(Db& db);

// Replaces the stored record, on the writing connection outside any write
// transaction (the caller must not hold it). Fails when the database does.
DbResult<void> save_print_prefs(Db& db, const PrintPrefs& prefs);

// Held by every load-edit-save of the stored record in this process.
std::mutex& print_prefs_edit_mutex();

}  // namespace vx::db
