#pragma once
// The clinic's devices: one synced `devices` row per computer, keyed by that
// computer's own device id and written only by it, but for the status of a
// computer the cloud service revoked. This module makes sure the
// local row exists and carries this device's public signing key, and lists
// the live rows. Thread-safe: reads lock the reading connection per statement,
// the write runs in its own write transaction.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

struct DeviceRow {
  std::string id;
  std::optional<std::string> name;
  std::string status;
  std::optional<std::int64_t> last_seen_at;
  std::optional<std::string> app_version;
  bool is_this_device = false;
  std::int64_t joined_at = 0;  // when the row was created (created_at)
  // The row of this computer's identity before a restore renewed it.
  bool is_former_this_device = false;
  // On any computer, for the row of an identity a restore left behind: the
  // live row of the computer it became. That computer set the row's status
  // to "discarded" under its new identity, and every store keeps who set a
  // column last; a computer that started over marks its own row itself.
  std::optional<std::string> restored_as{};
};

// Inserts this device's row (name, 'active', key, version, time) when it has
// none, or refreshes only its public key when that differs; true when it
// wrote. A new row after a restore takes the name the restore left under
// kRestoredNameKey, else that of this computer's row before the restore, and
// `name` only without either. False without an organisation (nothing is read); NotFound when the
// own row is soft-deleted and its key differs; else database errors.
DbResult<bool> register_local_device(Db& db, std::string_view name, std::string_view app_version);

// The longest name a computer may have, in characters.
inline constexpr std::size_t kMaxDeviceNameChars = 80;

// A computer's name as typed, held to one line (one_line_trimmed, whose
// validation it gives); "device_name_required" when nothing is left,
// "text_too_long" above kMaxDeviceNameChars characters; each refusal names
// `member`, the argument that carried the name.
DbResult<std::string> validate_device_name(std::string_view typed, std::string_view member = "deviceName");

// The owner's new name for the live device row `device_id`, an ordinary
// synced change of its name column; false when it had that name already,
// NotFound without a live row, the validation errors of validate_device_name.
DbResult<bool> rename_device(WriteTx& tx, std::string_view device_id, std::string_view typed);

// How often a computer tells the others it is still here.
inline constexpr std::int64_t kDeviceSeenIntervalMs = 3'600'000;

// Stamps this device's live row with the time it was seen and the program
// version it runs, when it was last stamped an hour or more ago (or at a
// time ahead of now), never since the row was made (a computer that has just
// joined), or with another version; true when it wrote. False without an
// organisation or a live own row; else database errors.
DbResult<bool> note_local_device_seen(Db& db, std::string_view app_version);

// The clinic's status of a computer the cloud service no longer serves: set
// on such a row by whichever computer learns it first, and synced on from
// there like any other change.
inline constexpr const char* kDeviceRevoked = "revoked";

// Sets status "revoked" on each live row named in `device_ids` that is not
// revoked yet, in one write transaction (none when no row needs it); the
// number of rows changed. Ids with no live row are passed over: the next
// call marks a row that has arrived by then. Database errors.
DbResult<std::size_t> mark_devices_revoked(Db& db, const std::vector<std::string>& device_ids);

// The status of a computer whose own data was put aside (a join started
// over): it gives out no numbers and receives no hand-off any more.
inline constexpr const char* kDeviceDiscarded = "discarded";

// Sets status "discarded" on the live row `device_id` unless it has it
// already; true when it wrote, false without such a row. Database errors.
DbResult<bool> mark_device_discarded(Db& db, std::string_view device_id);

// This computer's identity before a replace restore of its own backup.
struct FormerIdentity {
  std::string device_id;
  std::int64_t restored_at = 0;
  std::optional<std::int64_t> connected_at;  // when the cloud was first seen to take the new identity
  // The identity was renewed because a sync found the store to be an older
  // copy, not by a restore.
  bool copied = false;
};

// The note kept under kRestoredFromKey; none without one or for a note that
// does not read as one. Database errors.
DbResult<std::optional<FormerIdentity>> load_former_identity(Db& db);

// Records `at_ms` as the first time since the restore that the cloud took
// this computer's new identity (a good sync, the owner's escrow call), once;
// true when it wrote. Nothing without a note. Database errors.
DbResult<bool> note_former_identity_connected(Db& db, std::int64_t at_ms);

// The live device rows, oldest first, this device's marked, the row of its
// former identity, and each row a restore left behind with the computer it
// became; database errors.
DbResult<std::vector<DeviceRow>> list_devices(Db& db);

// When this installation was set up (local_device.installed_at); a NoRow
// database error when the store has no local device row.
DbResult<std::int64_t> local_device_installed_at(Db& db);

// This device's name in its devices row, read leniently: none when the row,
// the name or the read is missing, or the name is not stored as text.
std::optional<std::string> local_device_name(Db& db);

}  // namespace vx::db
