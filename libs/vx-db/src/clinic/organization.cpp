#include "vx/db/clinic/organization.hpp"

#include <algorithm>

#include "vx/core/key_wrap.hpp"
#include "vx/db/clinic/file_number.hpp"
#include "vx/db/clinic/org_settings.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/sqlite_err.hpp"

namespace vx::db {

namespace {

constexpr std::string_view kWrapMagic = "VXW1";

// The rows of the new clinic, in the order they are written.
DbResult<void> write_clinic(WriteTx& tx, const NewOrganization& org, std::int64_t last_issued) {
  if (auto r = exec_bound(tx.conn, "UPDATE local_device SET org_id = ?1", {org.org_id}); !r) return r;
  auto profile = org_profile_columns(org.profile);
  if (!profile) return std::unexpected(std::move(profile.error()));
  if (auto r = insert_row(tx, "org_profile", org.org_id, *profile); !r) return r;
  if (auto r = insert_row(tx, "branches", vx::core::new_uuid7_text(),
                          {{"name_ar", std::string(DEFAULT_BRANCH_NAME_AR)},
                           {"name_en", std::string(DEFAULT_BRANCH_NAME_EN)},
                           {"is_default", std::int64_t{1}}});
      !r)
    return r;
  // The first computer records its version as a joining one does, so the
  // devices list shows what every computer runs.
  std::vector<std::pair<std::string, SqlValue>> device{
      {"name", org.device_name}, {"status", std::string("active")}, {"last_seen_at", tx.now_ms}};
  if (!org.app_version.empty()) device.emplace_back("app_version", org.app_version);
  if (auto r = insert_row(tx, "devices", org.device_id, device); !r) return r;
  if (auto r = insert_row(tx, "file_number_state", file_number_state_id(org.org_namespace),
                          {{"issuer_device_id", org.device_id},
                           {"last_issued", last_issued},
                           {"epoch", std::int64_t{1}}});
      !r)
    return r;
  if (auto r = create_user(tx, org.owner_id, org.owner, true); !r) return r;
  if (auto r = save_org_settings(tx, org.settings); !r) return r;
  return exec_bound(tx.conn,
                    "INSERT INTO org_keys (singleton, odk, wrapped_odk, recovery_code, created_at) "
                    "VALUES (1, ?1, ?2, ?3, ?4)",
                    {std::vector<std::uint8_t>(org.odk.data(), org.odk.data() + org.odk.size()), org.wrapped_odk,
                     org.recovery_code, tx.now_ms});
}

}  // namespace

DbResult<void> create_organization(Db& db, const Actor& actor, const NewOrganization& org) {
  if (db_org_id(db)) return std::unexpected(DbError::forbidden("this device already belongs to an organization"));
  // Key material of the wrong shape would leave a clinic whose files and
  // recovery can never be opened: refuse it before anything is written.
  if (org.odk.size() != 32) return std::unexpected(DbError::key_store("bad ODK length"));
  if (org.wrapped_odk.size() != vx::core::WRAPPED_KEY_BYTES ||
      !std::equal(kWrapMagic.begin(), kWrapMagic.end(), org.wrapped_odk.begin(),
                  [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; }))
    return std::unexpected(DbError::validation("recovery_blob_invalid"));
  std::int64_t last_issued = 0;
  if (__builtin_sub_overflow(org.file_number_start, 1, &last_issued))
    return std::unexpected(DbError::validation("invalid_file_number_start"));

  // The handle has no organisation until the commit; the rows carry the new id.
  auto written = with_write_tx_for_org(db, org.org_id, actor,
                                       [&](WriteTx& tx) { return write_clinic(tx, org, last_issued); });
  if (!written) return written;
  db.set_org_id(org.org_id);
  return {};
}

}  // namespace vx::db
