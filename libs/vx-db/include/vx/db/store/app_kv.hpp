#pragma once
// The device-local key/value table `app_kv`: reads on the reading connection,
// and writes as single statements on the writing connection outside any write
// transaction, so they stamp no clock, leave no audit row, are not synced and
// raise no change notice.
// Thread-safe: app_kv_set_bool takes the writing connection for its one
// statement; app_kv_upsert and app_kv_delete run on a connection the caller
// has locked.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"
#include "vx/db/store/sqlite.hpp"

namespace vx::db {

// Whether a cloud join of this device is finished: {"at": ms, "done": bool}.
inline constexpr const char* kJoinStateKey = "join.state";
// The last recovery generation the cloud service reported, as decimal text.
inline constexpr const char* kRecoveryGenKey = "recovery.gen";
// This computer's device id before a replace restore of its own backup gave
// it a new one: {"deviceId": text, "at": ms, "connectedAt": ms (once the
// cloud has taken the new id)}.
inline constexpr const char* kRestoredFromKey = "device.restored_from";
// The name a restored database gives this computer's new devices row when the
// next start makes it (a JSON string), written with the staged database and
// dropped once the row exists.
inline constexpr const char* kRestoredNameKey = "device.restored_name";

// The text stored under `key`, read on the reading connection; none without
// a row or with a value that is not text.
DbResult<std::optional<std::string>> app_kv_get(Db& db, std::string_view key);

// Whether `key` holds the JSON value true (as app_kv_set_bool stores it); false
// without a row or for any other value.
DbResult<bool> app_kv_get_bool(Db& db, std::string_view key);

// Inserts the row or replaces its value; `value` must be JSON text. Fails
// with the statement's database error (the old value then stays).
DbResult<void> app_kv_upsert(Connection& conn, std::string_view key, std::string_view value);

// Removes the row of `key`, if any; fails with the statement's database error.
DbResult<void> app_kv_delete(Connection& conn, std::string_view key);

// Stores the JSON text true or false under `key` on the writing connection;
// fails with the statement's database error.
DbResult<void> app_kv_set_bool(Db& db, std::string_view key, bool value);

// Stores `generation` as its decimal text under "recovery.gen" on the writing
// connection; fails with the statement's database error.
DbResult<void> save_recovery_gen(Db& db, std::int64_t generation);

}  // namespace vx::db
