#pragma once
// What a new clinic has set up so far, counted afresh from its data for the
// getting-started checklist.

#include <cstdint>

#include "vx/db/store/error.hpp"
#include "vx/db/store/sqlite.hpp"

namespace vx::db {

struct SetupProgress {
  std::int64_t active_doctors = 0;
  std::int64_t active_chairs = 0;
  std::int64_t priced_procedures = 0;  // active catalogue entries with a default price above zero
  std::int64_t test_prints = 0;        // live print log rows of the test page
};

// The four counts on the connection the caller holds, so they read one state of the store.
DbResult<SetupProgress> count_setup_progress(Connection& conn);

}  // namespace vx::db
