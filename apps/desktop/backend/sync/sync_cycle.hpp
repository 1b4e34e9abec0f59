#pragma once
// One sync run with the clinic's other devices through the cloud relay, the
// one way such a run starts (the ticker or "Sync now"): single flight on the
// scheduler's running flag, "sync-status" when a run starts and ends, and the
// outcome recorded in the scheduler for the status and the next due time.
// Also which relay the device has and the relay client a run works with.
// Called on a blocking thread; the run itself holds no scheduler lock.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/app_error.hpp"
#include "state/app_state.hpp"
#include "vx/sync/apply.hpp"
#include "vx/sync/relay.hpp"
#include "vx/sync/sync_warning.hpp"

namespace vx::app {

class App;

inline constexpr const char* kSyncStatusEvent = "sync-status";
// The refusal of a computer the clinic's owner removed from the cloud service.
inline constexpr const char* kCloudDeviceRevoked = "cloud_device_revoked";

// What a good cloud exchange moved, as the scheduler keeps it.
struct CloudSyncSummary {
  std::uint64_t sent = 0;
  std::uint64_t received = 0;
  std::uint64_t conflicts = 0;
  std::uint64_t duplicates = 0;
  std::uint64_t blobs_sent = 0;
  std::uint64_t blobs_received = 0;
  std::vector<SyncWarning> warnings;
};

// Another run was going, or the device has no relay client.
struct SyncNotRun {};

using SyncCycleOutcome = std::variant<SyncNotRun, AppError, CloudSyncSummary>;

// "supabase" when the program has a cloud client and the store is open, else "none".
std::string relay_kind(AppState& state);

// The relay client of this device for one run or one command, or null
// without a cloud client, an open store or a device signer that loads.
std::shared_ptr<const vx::sync::Relay> relay_client_for_device(AppState& state);

// The exchange of one run: the store, the blob folder, the client, the start.
using CloudSyncRunner = std::function<vx::sync::SyncResult<CloudSyncSummary>(
    vx::db::Db& db, const std::filesystem::path& blobs_dir, const vx::sync::Relay& relay, std::int64_t run_at_ms)>;

struct SyncCycleParts {
  std::function<std::shared_ptr<const vx::sync::Relay>(AppState&)> relay_client = relay_client_for_device;
  CloudSyncRunner exchange;  // none: the program's own
};

// One run with the program's relay client and exchange.
SyncCycleOutcome run_sync_cycle(App& app);
SyncCycleOutcome run_sync_cycle(App& app, const SyncCycleParts& parts);

// A failed exchange as the run reports it: the validation code of the
// error's kind, of a validation error inside it, or "internal".
AppError cloud_sync_error(const vx::sync::SyncError& error);

// Writes what a run that started at `start_ms` leaves in the scheduler (both
// locks, status first); a run that did not take place sets only the last run time.
void record_sync_cycle(SyncScheduler& scheduler, std::int64_t start_ms, const SyncCycleOutcome& outcome);

}  // namespace vx::app
