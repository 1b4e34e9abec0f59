#pragma once
// The clinic's profile: who the clinic is (names, addresses, phones, e-mail,
// registration numbers, counts as entered), the stored column values, its
// save and its reading back. The one live `org_profile` row has the
// organisation id as its id. Reads lock the reading connection for their
// statement only; the save runs on the caller's write transaction.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

struct OrgProfile {
  std::optional<std::string> name_ar;
  std::optional<std::string> name_en;
  std::optional<std::string> address_ar;
  std::optional<std::string> address_en;
  std::vector<std::string> phones;
  std::optional<std::string> email;
  std::optional<std::string> tax_registration_no;
  std::optional<std::string> commercial_reg_no;
  std::optional<std::uint32_t> doctors_count;
  std::optional<std::uint32_t> chairs_count;
  std::optional<std::uint32_t> branches_count;

  friend bool operator==(const OrgProfile&, const OrgProfile&) = default;
};

// The eleven stored (column, value) pairs, name_ar ... branches_count: texts
// trimmed (blank ones NULL), phones trimmed with blanks dropped as a compact
// JSON array (NULL when none remain), counts as integers or NULL; the two
// names are held to one line (validation of one_line_or_none).
DbResult<ColumnValues> org_profile_columns(const OrgProfile& profile);

// Updates the changed columns of the clinic's row; Validation
// "org_name_required" when both names are blank, those of org_profile_columns,
// NotFound without a live row.
DbResult<void> save_org_profile(WriteTx& tx, const OrgProfile& profile);

// The clinic's profile; NotFound without an organisation or its row. Blank
// texts read as absent and a `phones` value that is no list of strings as empty.
DbResult<OrgProfile> load_org_profile(Db& db);

}  // namespace vx::db
