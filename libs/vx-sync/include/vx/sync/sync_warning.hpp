#pragma once
// A warning a sync exchange leaves for the user: another device's clock ahead
// (from any batch apply), this device's own clock ahead or batches held back
// (from the cloud relay only). Plain values.

#include <cstdint>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "vx/sync/apply_state.hpp"

namespace vx::sync {

struct OwnClockAheadWarning {
  std::int64_t ahead_ms = 0;
  bool operator==(const OwnClockAheadWarning&) const = default;
};

struct QuarantinedWarning {
  std::string device;
  std::uint64_t batches = 0;
  std::int64_t ahead_ms = 0;
  bool operator==(const QuarantinedWarning&) const = default;
};

using SyncWarning = std::variant<ClockAheadWarning, OwnClockAheadWarning, QuarantinedWarning>;

// {"kind": "clockAhead" | "ownClockAhead" | "quarantined", and the kind's
// own keys}, keys in ascending byte order.
nlohmann::json sync_warning_json(const SyncWarning& warning);

}  // namespace vx::sync
