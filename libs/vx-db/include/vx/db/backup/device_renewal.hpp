#pragma once
// A database taken out of a backup gets a device identity of its own before
// it is put in place: a new device id and key pair, the origin counter back
// at 1, the clock's time kept under the new node, and the old device's
// changes recorded in the version vector. Works on the connection given (the
// staged database's own); takes no lock.

#include <optional>
#include <string_view>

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

}  // namespace vx::db
