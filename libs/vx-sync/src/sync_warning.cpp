/*
 * Turns a sync warning into a JSON object whose "kind" tells which alternative it holds and whose
 * other keys carry that alternative's fields; an alternative without a branch here gives an empty
 * object.
 */
#include "vx/sync/sync_warning.hpp"

namespace vx::sync {

nlohmann::json sync_warning_json(const SyncWarning& warning) {
  nlohmann::json j = nlohmann::json::object();
  if (const auto* w = std::get_if<ClockAheadWarning>(&warning)) {
    j["kind"] = "clockAhead";
    j["device"] = w->device;
    j["aheadMs"] = w->ahead_ms;
  } else if (const auto* w = std::get_if<OwnClockAheadWarning>(&warning)) {
    j["kind"] = "ownClockAhead";
    j["aheadMs"] = w->ahead_ms;
  } else if (const auto* w = std::get_if<QuarantinedWarning>(&warning)) {
    j["kind"] = "quarantined";
    j["device"] = w->device;
    j["batches"] = w->batches;
    j["aheadMs"] = w->ahead_ms;
  }
  return j;
}

}  // namespace vx::sync
