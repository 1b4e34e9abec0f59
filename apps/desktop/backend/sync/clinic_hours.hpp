#pragma once
// Whether the clinic is inside its doctors' working hours at an instant, in
// the clinic's zone (Africa/Cairo when the setting names no known zone). The
// sync ticker slows down outside them. Anything that cannot be read counts as
// working, so sync falls back to its normal intervals. Reads only; locks the
// reading connection around each schedule read.

#include <cstdint>

#include "vx/db/store/db.hpp"

namespace vx::app {

bool clinic_working_now(vx::db::Db& db, std::int64_t now_ms);

}  // namespace vx::app
