#pragma once
// A database taken out of a backup gets a device identity of its own before
// it is put in place: a new device id and key pair, the origin counter back
// at 1, the clock's time kept under the new node, and the old device's
// changes recorded in the version vector. Works on the connection given (the
// staged database's own); takes no lock.

#include "vx/db/store/error.hpp"
#include "vx/db/store/sqlite.hpp"

namespace vx::db {

// Sqlite (no row, a wrong type, a failed statement), Hlc for a bad hlc_last,
// KeyStore "random generator failed"; on failure nothing is changed.
DbResult<void> renew_device_identity(Connection& conn);

}  // namespace vx::db
