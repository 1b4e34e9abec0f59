#pragma once
// Saved column matchings of the migration: by column title, which import
// field each column went to, with the date order, the file-number choice and
// the default for duplicates, kept on this device only as one compact JSON
// list under the app_kv key "import.templates"; and the matching of a saved
// template to the titles of another sheet. Loads take the reading connection
// and saves the writing one, each for one statement; saves and deletes are
// serialised from their load to their write, so neither loses the other's change.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"
#include "vx/dataio/mapping.hpp"
#include "vx/dataio/migrate_session.hpp"
#include "vx/dataio/store_names.hpp"

namespace vx::dataio {

inline constexpr const char* kImportTemplatesKey = "import.templates";
// The longest template name, in characters after trimming.
inline constexpr std::size_t kMaxTemplateNameChars = 60;

struct ImportTemplate {
  std::string name;
  std::vector<std::pair<ImportField, std::string>> headers;  // the field and the title it was mapped from
  DateOrder date_order = DateOrder::Auto;
  bool keep_old_numbers = false;
  ImportAction default_action = ImportAction::Skip;
  friend bool operator==(const ImportTemplate&, const ImportTemplate&) = default;
};

// The list as stored: compact, each template {name, headers, dateOrder,
// keepOldNumbers, defaultAction}, each header a [field, title] pair.
std::string import_templates_to_text(const std::vector<ImportTemplate>& templates);

// The list of a stored text; empty for anything that is not such a list
// (other JSON, a template short of one of its five members, an unknown word).
std::vector<ImportTemplate> import_templates_from_text(std::string_view text);

// [{name, headers, dateOrder, keepOldNumbers, defaultAction}, ...] for the interface.
nlohmann::ordered_json import_templates_to_json(const std::vector<ImportTemplate>& templates);

// The stored list; empty when none or unreadable. Only a database failure fails.
DbResult<std::vector<ImportTemplate>> load_import_templates(Db& db);

// Writes the whole list, outside any write transaction.
DbResult<void> save_import_templates(Db& db, const std::vector<ImportTemplate>& templates);

// Saves the mapping under the trimmed name, replacing a template of exactly
// that name and appending at the end; the titles are the session's header
// row of the mapping. "import_not_analyzed" without a session (null),
// "invalid_template_name" for a name empty, longer than 60 characters or not
// one line (one_line_trimmed).
// The caller holds the session's lock. Answers the list as stored after.
DbResult<std::vector<ImportTemplate>> save_import_template(Db& db, const MigrationSession* session,
                                                           std::string_view name, const Mapping& mapping);

// Removes every template of exactly that (untrimmed) name; an unknown name
// is no error. Answers the list as stored after.
DbResult<std::vector<ImportTemplate>> delete_import_template(Db& db, std::string_view name);

// The template of that exact name matched to the session's titles of the base
// mapping's header row; NotFound for no such template (checked first), then
// "import_not_analyzed" without a session. The session is not changed.
DbResult<Mapping> apply_import_template(Db& db, const MigrationSession* session, std::string_view name,
                                        const Mapping& base);

// Each saved title to the leftmost column whose title has the same normal
// form (columns may be taken twice), in the template's order; the template's
// options; the header row, appointment length, doctor and chair of `base`,
// whose fields are dropped.
Mapping match_template_to_sheet(const ImportTemplate& saved, const std::vector<std::string>& titles,
                                const Mapping& base);

}  // namespace vx::dataio
