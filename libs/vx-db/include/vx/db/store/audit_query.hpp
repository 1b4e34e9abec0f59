#pragma once
// Reading the audit log: the filter a reader sends, one entry as read with its
// author's user name and its device's name, and the query that pages the log
// newest first. Reads lock the reading connection for their statement only.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"

namespace vx::db {

inline constexpr std::uint32_t AUDIT_DEFAULT_LIMIT = 200;
inline constexpr std::uint32_t AUDIT_MAX_LIMIT = 1000;
// The most row identifiers one read resolves to labels: a full page of
// inserts names a handful each; past this the rest are shown as they are.
inline constexpr std::size_t AUDIT_MAX_LABELLED_IDS = 4000;

struct AuditFilter {
  std::optional<std::string> tbl;
  std::optional<std::string> row_id;
  std::optional<std::string> user_id;
  std::optional<std::int64_t> before;
  // With `before`: continues a page cut inside one write transaction, whose
  // entries share one time, from the last entry held.
  std::optional<std::string> before_id;
  std::optional<std::uint32_t> limit;
};


// A row identifier that an entry's values name, with that row's label (the
// trash label of its table, deleted rows included).
struct AuditLabel {
  std::string id;
  std::string label;

  bool operator==(const AuditLabel&) const = default;
};

struct AuditEntry {
  std::string id;
  std::int64_t at = 0;
  std::optional<std::string> user_id;
  std::optional<std::string> username;
  std::string device_id;
  std::optional<std::string> device_name;
  std::string tbl;
  std::string row_id;
  std::string op;
  std::optional<std::string> field;
  std::optional<std::string> old_value;
  std::optional<std::string> new_value;
  std::string source;
  // The rows its old and new values name (also inside JSON held as text), by
  // id; ids of rows without a label, or beyond the read's bound, are absent.
  std::vector<AuditLabel> labels;
  // For an entry of a settings row, the key that row holds, which says what
  // its `value` means; none for other tables, and for a row deleted since or
  // not (yet) on this device.
  std::optional<std::string> setting_key;
};

// The matching entries, newest first (equal times by id, descending), at most
// the filter's limit (200 by default, never more than 1000), each with the
// labels of the rows its values name and, for a settings row, its key.
DbResult<std::vector<AuditEntry>> list_audit(Db& db, const AuditFilter& filter);

}  // namespace vx::db
