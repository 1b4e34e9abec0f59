#pragma once
// What follows once a sync found this computer's store to be an older copy
// (its folder put back from outside the program, or run beside the
// original) and gave it a new identity: the computer's row under the new
// one, its former one no longer in use, and a line in the log. The screens
// read the rest from the note of the former identity.

#include <string>

#include "state/app_state.hpp"
#include "vx/db/store/db.hpp"

namespace vx::app {

// The log line of a renewal from `former` to `renewed`.
std::string older_copy_log_line(const std::string& former, const std::string& renewed);

// Settles the new identity of `db`; what fails here is taken up again by the
// next start (the rows) or changes nothing (the log).
void settle_older_copy(AppState& state, vx::db::Db& db);

}  // namespace vx::app
