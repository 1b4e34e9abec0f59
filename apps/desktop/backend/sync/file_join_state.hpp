#pragma once
// The record of a join from a sync file that has not been marked finished.
// Such a join becomes a member first and then imports the file in one
// transaction, so a kill between the import's commit and the "done" mark
// leaves a complete join that only looks unfinished. Its "join.state" record
// says it came from a file ("via": "file"), which is how the next start
// tells it from a cloud join (whose pull may stop between batches) and
// finishes it when its import is in the store.

#include <cstdint>
#include <string>

#include "vx/db/store/db.hpp"

namespace vx::app {

// {"at":<at_ms>,"done":false,"via":"file"}, compact.
std::string waiting_file_join_state_text(std::int64_t at_ms);

// Whether "join.state" holds a waiting join from a file.
bool file_join_waiting(vx::db::Db& db);

// Whether the imported file is in the store: the device is a member, and
// changes of another device than this one are recorded (only the file's one
// batch brings those to a device that joined by file).
bool file_join_import_committed(vx::db::Db& db);

// At start: a waiting file join whose import committed is marked finished;
// true when it was.
bool finish_committed_file_join(vx::db::Db& db, std::int64_t now_ms);

}  // namespace vx::app
