#pragma once
// The codes an audit entry can carry besides the audited tables' names: every
// operation the log admits, the areas of whole-operation entries (a backup, a
// restore, an export, an import) and the kinds those entries name in their
// field. The interface keeps a copy of these lists and a text for each code;
// a test holds the two together. Constants; safe from any thread.

#include <string_view>

namespace vx::db {

// Every op the audit_log table's CHECK admits, in its order.
inline constexpr std::string_view AUDIT_OPS[] = {
    "insert", "update", "delete", "restore", "conflict_lost", "merge",
    "import", "backup", "backup_failed", "restore_backup", "export",
};

// The tbl of whole-operation entries, which name no table.
inline constexpr std::string_view AUDIT_AREA_BACKUP = "backup";
inline constexpr std::string_view AUDIT_AREA_EXPORT = "export";
inline constexpr std::string_view AUDIT_AREA_IMPORT = "import";
inline constexpr std::string_view AUDIT_OPERATION_AREAS[] = {AUDIT_AREA_BACKUP, AUDIT_AREA_EXPORT, AUDIT_AREA_IMPORT};

// The field of whole-operation entries: how the backup was made ("auto",
// "manual", "file"), how a backup was restored ("replace", "merge"), what
// was exported or imported ("excel", "migration").
inline constexpr std::string_view AUDIT_OPERATION_KINDS[] = {"auto",  "manual", "file",     "replace",
                                                             "merge", "excel",  "migration"};

}  // namespace vx::db
