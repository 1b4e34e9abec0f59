// What the sync screen reads of this device's synchronisation: the status
// (the scheduler's values and a few reads on the reading connection; the
// last success falls back on the one kept across starts), the touch with
// which the screen says a user is looking, and the repair of this
// computer's own clock stamps after its clock ran ahead.

#include <map>

#include "commands/groups.hpp"
#include "commands/sync/conflicts_json.hpp"
#include "commands/sync/device_json.hpp"
#include "commands/sync/sync_group.hpp"
#include "dispatch/gate.hpp"
#include "app/optional_json.hpp"
#include "dispatch/owner_gate.hpp"
#include "sync/last_sync_success.hpp"
#include "sync/sync_cycle.hpp"
#include "vx/core/utf8.hpp"
#include "vx/db/store/clock_repair.hpp"
#include "vx/db/admin/conflicts.hpp"
#include "vx/sync/quarantine.hpp"
#include "vx/sync/run_history.hpp"

namespace vx::app {

namespace {

using Json = nlohmann::ordered_json;
using optional_json::or_null;
using Result = std::expected<Json, AppError>;

// The first `n` characters (code points) of UTF-8 text, or all of it.
std::string first_chars(const std::string& text, std::size_t n) {
  // Each round takes one lead byte and the continuation bytes after it, so a cut never falls
  // inside a character. With the bytes C3 A9 31 and n = 1, i goes to 1, then to 2 past A9, and the
  // first two bytes are returned.
  std::size_t i = 0;
  for (std::size_t count = 0; i < text.size() && count < n; ++count) {
    // This step is unconditional, so the loop moves on even when the text starts with a stray
    // continuation byte.
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return text.substr(0, i);
}

// Goes through the same text that the policy save stores, so the screen and the stored row spell
// the members alike.
Json policy_json(const Policy& p) { return Json::parse(sync_policy_json_text(p)); }

// Gives null while no exchange is recorded, so the member "last" is present in either case.
Json exchange_json(const std::optional<SyncExchange>& e) {
  if (!e) return nullptr;
  Json j;
  j["at"] = e->at_ms;
  j["channel"] = e->channel;
  j["sent"] = e->sent;
  j["received"] = e->received;
  j["conflicts"] = e->conflicts;
  j["duplicates"] = e->duplicates;
  j["blobsSent"] = e->blobs_sent;
  j["blobsReceived"] = e->blobs_received;
  return j;
}

Json device_entries(const std::vector<vx::db::DeviceRow>& devices) {
  Json out = Json::array();
  for (const vx::db::DeviceRow& d : devices) out.push_back(device_row_to_json(d));
  return out;
}

// One entry per origin, in byte order of the ids: how many batches, the
// largest lead (at least 0) and the first time one was held.
Json quarantine_summary(const std::vector<vx::sync::QuarantinedBatch>& batches,
                        const std::vector<vx::db::DeviceRow>& devices) {
  struct Group {
    std::uint64_t batches = 0;
    std::int64_t ahead_ms = 0;
    std::int64_t since = 0;
  };
  std::map<std::string, Group> groups;
  for (const vx::sync::QuarantinedBatch& b : batches) {
    // A new group starts with this batch's own first_seen; starting at 0 would hold the minimum
    // below at 0. Two batches of one origin, first seen at 500 and 300 and ahead by 20 and -5,
    // give batches 2, aheadMs 20 and since 300.
    auto [it, fresh] = groups.try_emplace(b.origin, Group{0, 0, b.first_seen});
    Group& g = it->second;
    g.batches += 1;
    g.ahead_ms = std::max(g.ahead_ms, b.ahead_ms);
    if (!fresh) g.since = std::min(g.since, b.first_seen);
  }
  Json out = Json::array();
  for (const auto& [origin, g] : groups) {
    Json j;
    j["device"] = device_label(devices, origin);
    j["batches"] = g.batches;
    j["aheadMs"] = g.ahead_ms;
    j["since"] = g.since;
    out.push_back(std::move(j));
  }
  return out;
}

// Turns a store result into one carrying an AppError, so that build_sync_status can test its reads
// one by one and pass the error on unchanged.
template <class T>
std::expected<T, AppError> read_or_fail(vx::db::DbResult<T> r) {
  VX_APP_CHECK(r);
  return std::move(*r);
}

void sync_status(App& app, Invocation& call) {
  answer_gated(app, std::move(call.reply), [](Gated& g) { return build_sync_status(g.state); });
}

void sync_touch(App& app, Invocation& call) {
  answer_gated(app, std::move(call.reply), [](Gated& g) -> Result {
    note_sync_activity(*g.state.sync_scheduler, g.state.clocks.wall_ms());
    return nullptr;
  });
}

// The repair against the computer's own time, not the store's clock.
void sync_repair_clock(App& app, Invocation& call) {
  answer_gated(app, std::move(call.reply), [](Gated& g) -> Result {
    // Beyond the gate of the other commands here, the repair needs the owner, checked before
    // anything is written.
    if (auto owner = require_owner(g.state); !owner) return std::unexpected(std::move(owner.error()));
    // The same clock and tolerance as the clockHealth figures of the status, so both judge "ahead"
    // by one limit.
    auto report = vx::db::repair_clock(g.db, g.state.clocks.wall_ms(), kClockToleranceMs);
    VX_APP_CHECK(report);
    Json j;
    j["entries"] = report->entries;
    j["rows"] = report->rows;
    j["aheadBeforeMs"] = report->ahead_before_ms;
    j["aheadAfterMs"] = report->ahead_after_ms;
    return j;
  });
}

}  // namespace

std::string device_label(const std::vector<vx::db::DeviceRow>& devices, const std::string& device_id) {
  // A row that matches but has no name does not end the search; the id is then cut, so
  // "3f2a9c1e-77b0" becomes "3f2a9c1e".
  for (const vx::db::DeviceRow& d : devices)
    if (d.id == device_id && d.name) return *d.name;
  return first_chars(device_id, 8);
}

// Gathers every figure first and builds the JSON last, so a failed read returns its error and
// never a partial status. The caller must hold neither scheduler lock.
std::expected<Json, AppError> build_sync_status(AppState& state) {
  auto db_ptr = db_or_unavailable(state);
  if (!db_ptr) return std::unexpected(std::move(db_ptr.error()));
  vx::db::Db& db = **db_ptr;
  SyncScheduler& scheduler = *state.sync_scheduler;
  // Status before schedule is also the order of the diagnostic report; taking them the other way
  // round on another thread could deadlock.
  std::lock_guard status_lock(scheduler.status_mutex);
  std::lock_guard schedule_lock(scheduler.schedule_mutex);
  const std::int64_t now = state.clocks.wall_ms();
  // Read first because the clock warnings and the quarantine summary both turn device ids into
  // labels with this list.
  auto devices = read_or_fail(vx::db::list_devices(db));
  if (!devices) return std::unexpected(std::move(devices.error()));
  // References, not copies: they may be used only while the two locks above are held.
  const SyncSchedule& schedule = scheduler.schedule;
  const SyncStatusRecord& status = scheduler.status;

  Json clock_warnings = Json::array();
  for (const SyncWarning& w : status.warnings) {
    // A warning can be of several kinds; only those about a clock running ahead are listed, the
    // rest are skipped.
    const auto* ahead = std::get_if<vx::sync::ClockAheadWarning>(&w);
    if (!ahead) continue;
    Json j;
    j["device"] = device_label(*devices, ahead->device);
    j["aheadMs"] = ahead->ahead_ms;
    clock_warnings.push_back(std::move(j));
  }
  auto quarantine = read_or_fail(vx::sync::load_batch_quarantine(db));
  if (!quarantine) return std::unexpected(std::move(quarantine.error()));
  auto own = read_or_fail(vx::sync::load_own_clock_quarantine(db));
  if (!own) return std::unexpected(std::move(own.error()));
  auto health = read_or_fail(vx::db::own_clock_ahead_report(db, state.clocks.wall_ms(), kClockToleranceMs));
  if (!health) return std::unexpected(std::move(health.error()));
  auto exported = read_or_fail(vx::sync::last_sync_success_by_channel(db, "file_export"));
  if (!exported) return std::unexpected(std::move(exported.error()));
  auto imported = read_or_fail(vx::sync::last_sync_success_by_channel(db, "file_import"));
  if (!imported) return std::unexpected(std::move(imported.error()));
  auto counts = read_or_fail(vx::db::conflict_counts(db));
  if (!counts) return std::unexpected(std::move(counts.error()));
  // Before this start's first good run, the one kept from an earlier start.
  std::optional<std::int64_t> last_success = status.last_success_at;
  if (!last_success) {
    auto kept = read_or_fail(load_last_sync_success(db));
    if (!kept) return std::unexpected(std::move(kept.error()));
    last_success = *kept;
  }

  // An ordered_json keeps the order of insertion, so the order of these assignments is the order
  // of the members in the answer.
  Json out;
  out["relay"] = relay_kind(state);
  out["dev"] = false;
  out["devRelayFolder"] = nullptr;
  out["policy"] = policy_json(schedule.policy);
  out["busy"] = scheduler.running.load();
  // Derived from the failure count, not from a probe of the network: it is true at 0, even before
  // a first run, and false from the first counted failure until the count is back at 0.
  out["online"] = schedule.failures == 0;
  out["failures"] = schedule.failures;
  out["lastRunAt"] = or_null(status.last_run_at);
  out["lastSuccessAt"] = or_null(last_success);
  out["lastError"] = or_null(status.last_error);
  // Worked out anew for each answer from the schedule and the time read above, so it is not a
  // stored value.
  out["nextDueAt"] = or_null(next_due_at(schedule, now));
  out["last"] = exchange_json(status.last_exchange);
  out["clockWarnings"] = std::move(clock_warnings);
  out["lastFileExportAt"] = or_null(*exported);
  out["lastFileImportAt"] = or_null(*imported);
  out["counts"] = conflict_counts_to_json(*counts);
  out["devices"] = device_entries(*devices);
  out["quarantined"] = quarantine_summary(*quarantine, *devices);
  // The outer result was checked above; the transform works on the optional inside it, so null
  // means that nothing of this device's own is held back.
  out["ownClockAheadMs"] = or_null(own->transform([](const vx::sync::OwnQuarantine& q) { return q.ahead_ms; }));
  Json clock;
  clock["hlcAheadMs"] = health->ahead_ms;
  // Rows not yet acknowledged count as unsynced, acknowledged ones as synced.
  clock["unsyncedFutureEntries"] = health->unacked_rows;
  clock["syncedFutureEntries"] = health->acked_rows;
  out["clockHealth"] = std::move(clock);
  return out;
}

std::vector<CommandEntry> sync_status_commands() {
  return {
      {"sync_status", CommandMode::Async, sync_status},
      {"sync_touch", CommandMode::Async, sync_touch},
      {"sync_repair_clock", CommandMode::Async, sync_repair_clock},
  };
}

}  // namespace vx::app
