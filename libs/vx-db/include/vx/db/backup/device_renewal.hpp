#pragma once
// A database taken out of a backup gets a device identity of its own before
// it is put in place: a new device id and key pair, the origin counter back
// at 1, the clock's time kept under the new node, and the old device's
// changes recorded in the version vector. Works on the connection given (the
// staged database's own); takes no lock.

#include <optional>
#include <string_view>

#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"
#include "vx/db/store/sqlite.hpp"

namespace vx::db {

// Sqlite (no row, a wrong type, a failed statement), Hlc for a bad hlc_last,
// KeyStore "random generator failed"; on failure nothing is changed.
// `live_device_id` is the id of the computer the restore runs on (none on a
// fresh installation): when the renewed identity was that one, this is the
// computer's own backup, and its former id is kept under kRestoredFromKey so
// that its screens can tell it from the clinic's other computers; any other
// such note the backup carried is dropped, being another computer's.
DbResult<void> renew_device_identity(Connection& conn, std::optional<std::string_view> live_device_id = std::nullopt);

// A store that came back from outside the program (a copy of its folder, a
// disk image, a rolled-back machine) while the clinic went on under its
// identity: what it takes on renewing itself.
struct CopiedStoreRenewal {
  std::string former_id;
  std::string device_id;
  // The former identity's last change the clinic shares with this store.
  std::int64_t shared_seq = 0;
  // Its own changes above that, made again the new identity's 1..carried.
  std::int64_t carried = 0;
};

// Renews the identity of the open store `db` in one write transaction: a new
// id and key pair, the clock's time kept under the new node, the former id
// kept in sync_vv at `shared_seq` (at most its last sequence; 0 removes its
// row) so that the clinic's later changes under it arrive as another
// computer's, and the store's own changes above `shared_seq` carried over to
// the new identity in their order, each cell with its stamp. The former id is
// noted under kRestoredFromKey with "copied", as after a restore of the
// computer's own backup, so the numbering waits for a takeover and the cloud
// for the owner's introduction. The handle takes the new identity before the
// writing connection is let go. On failure nothing changes.
DbResult<CopiedStoreRenewal> renew_copied_store_identity(Db& db, std::int64_t shared_seq);

}  // namespace vx::db
