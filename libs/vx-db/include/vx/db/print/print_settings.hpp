#pragma once
// The clinic's print settings: which parts of the letterhead every printed
// document shows and the footer of each print language, kept as one compact
// JSON document in the synced organisation setting "print". A missing,
// NULL or unreadable stored value reads as the defaults.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

inline constexpr std::string_view kPrintSettingsKey = "print";
// Characters (Unicode scalar values) of a footer, counted before trimming.
inline constexpr std::size_t kMaxPrintFooterChars = 500;

struct PrintSettings {
  bool show_logo = true;
  bool show_name = true;
  bool show_address = true;
  bool show_phones = true;
  bool show_tax_number = false;
  bool show_footer = true;
  std::optional<std::string> footer_ar;
  std::optional<std::string> footer_en;
  bool thermal_logo = false;
  bool operator==(const PrintSettings&) const = default;
};

// The nine keys in order, footers as text or null.
nlohmann::ordered_json print_settings_to_json(const PrintSettings& settings);
std::string print_settings_to_json_text(const PrintSettings& settings);

// The record of a JSON object: a missing key takes its default, unknown keys
// are ignored, a null footer is none. Why not, for a value that is no object,
// a boolean key that is not true or false, or a footer that is not a text
// or null (the reason names the key). A repeated key cannot be seen here.
std::expected<PrintSettings, std::string> print_settings_from_json(const nlohmann::json& j);

// As above from text, which also refuses text that is not JSON, text after
// the value and a key repeated in the object.
std::optional<PrintSettings> print_settings_from_json_text(std::string_view text);

// The stored settings on the caller's locked connection; the defaults when
// nothing readable is stored. Fails only when the database does.
DbResult<PrintSettings> load_print_settings(Connection& conn);

// Checks both footers (text_too_long above 500 characters, counted untrimmed;
// nothing written), trims them of White_Space (empty: none) and stores the
// whole record under "print" in the caller's write transaction.
DbResult<void> print_settings_save_db(WriteTx& tx, const PrintSettings& settings);

}  // namespace vx::db
