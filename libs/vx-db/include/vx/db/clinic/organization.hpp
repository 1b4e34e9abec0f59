#pragma once
// The creation of a new clinic on a device that belongs to none: one write
// transaction binds the device to the new organisation and writes everything
// a clinic needs on its first day (profile, default branch, this device's
// row, the file-number issuer state, the owner, the settings, the key row).
// Thread-safe: it holds the writing connection from begin to commit and sets
// the handle's organisation id only after the commit.

#include <cstdint>
#include <string>
#include <vector>

#include "vx/core/ids.hpp"
#include "vx/core/secret_bytes.hpp"
#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"
#include "vx/db/clinic/org_profile.hpp"
#include "vx/db/clinic/users.hpp"
#include "vx/db/store/settings.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

// The name of the branch every new clinic starts with.
inline constexpr std::string_view DEFAULT_BRANCH_NAME_AR = "الفرع الرئيسي";
inline constexpr std::string_view DEFAULT_BRANCH_NAME_EN = "Main branch";

// Everything the first-run setup has checked and made beforehand.
struct NewOrganization {
  std::string org_id;  // new version-7 UUID text; also the profile row's id
  OrgProfile profile;
  std::string device_id;  // this device's id, from the handle
  std::string device_name;  // trimmed
  std::string app_version;  // the program's version text; empty leaves it unset
  vx::core::Uuid org_namespace;  // org_id parsed back into a UUID
  std::int64_t file_number_start = 1;
  std::string owner_id;  // new version-7 UUID text
  CheckedNewUser owner;
  OrgSettings settings;
  vx::core::SecretBytes odk;  // 32 bytes
  std::vector<std::uint8_t> wrapped_odk;  // 104 bytes, odk wrapped with the code
  std::string recovery_code;  // display form
};

// Creates the clinic; `actor` is the write context (the owner, 'system').
// Forbidden "this device already belongs to an organization" when it does
// (nothing written); otherwise the first error met, with everything rolled
// back and the device still without an organisation.
DbResult<void> create_organization(Db& db, const Actor& actor, const NewOrganization& org);

}  // namespace vx::db
