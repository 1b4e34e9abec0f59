// The sync status, touch, policy, "Sync now", run history and clock repair
// commands in this process, and the rules they rest on: the due time of the
// next automatic run and what a run leaves in the scheduler.

#include <gtest/gtest.h>

#include "cloud/cloud_client.hpp"
#include "command_fixture.hpp"
#include "commands/groups.hpp"
#include "commands/sync/sync_group.hpp"
#include "sync/sync_cycle.hpp"
#include "vx/db/clinic/devices.hpp"
#include "vx/db/clinic/users.hpp"
#include "vx/sync/peers.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using nlohmann::json;

// A relay that is never asked: the scripted exchange stands for the run.
class QuietRelay final : public vx::sync::Relay {
 public:
  // The error converts to a result of whatever type is asked for. T appears only in the return
  // type and can't be deduced, so the callers name it.
  template <class T>
  static vx::sync::RelayResult<T> never() {
    return std::unexpected(vx::sync::SyncError::internal("not scripted"));
  }
  vx::sync::RelayResult<vx::sync::PullList> relay_list(const vx::sync::VersionVector&) const override {
    return never<vx::sync::PullList>();
  }
  vx::sync::RelayResult<std::vector<std::uint8_t>> relay_batch_url(const std::string&) const override {
    return never<std::vector<std::uint8_t>>();
  }
  vx::sync::RelayResult<vx::sync::PushOutcome> relay_push_batch(const vx::sync::BatchMeta&,
                                                                std::span<const std::uint8_t>) const override {
    return never<vx::sync::PushOutcome>();
  }
  vx::sync::RelayResult<void> relay_upload_snapshot(const vx::sync::SnapshotMeta&,
                                                    std::span<const std::uint8_t>) const override {
    return never<void>();
  }
  vx::sync::RelayResult<std::vector<std::uint8_t>> relay_snapshot_url(const std::string&) const override {
    return never<std::vector<std::uint8_t>>();
  }
  vx::sync::RelayResult<std::uint64_t> relay_prune(std::int64_t) const override { return never<std::uint64_t>(); }
  vx::sync::RelayResult<bool> relay_blob_exists(const std::string&) const override { return never<bool>(); }
  vx::sync::RelayResult<void> relay_upload_blob(const std::string&, std::span<const std::uint8_t>) const override {
    return never<void>();
  }
  vx::sync::RelayResult<std::optional<std::vector<std::uint8_t>>> relay_blob_url(const std::string&) const override {
    return never<std::optional<std::vector<std::uint8_t>>>();
  }
  vx::sync::RelayResult<std::optional<vx::sync::OrgKeyAnswer>> relay_fetch_odk() const override {
    return never<std::optional<vx::sync::OrgKeyAnswer>>();
  }
  // The one method here that succeeds: an empty braced result of a void type holds a value, not an
  // error.
  vx::sync::RelayResult<void> relay_no_value() const override { return {}; }
  vx::sync::RelayResult<vx::sync::DigestPublishOutcome> relay_publish_digest(std::int64_t, std::span<const std::uint8_t, 32>,
                                                                             std::span<const std::uint8_t>) const override {
    return never<vx::sync::DigestPublishOutcome>();
  }
  vx::sync::RelayResult<vx::sync::IssuerClaim> relay_issuer_claim(std::int64_t, bool) const override {
    return never<vx::sync::IssuerClaim>();
  }
};

class SyncStatusCommands : public CommandFixture {
 protected:
  std::vector<CommandEntry> commands() override { return sync_commands(); }

  // Reading drains the queue without waiting and drops events of other names. A test can therefore
  // call this just to forget earlier events, and a second call shows only what came since.
  std::vector<std::string> status_events() {
    std::vector<std::string> out;
    while (auto event = events_->next(std::chrono::milliseconds(0)))
      if (event->name == kSyncStatusEvent) out.push_back(event->data);
    return out;
  }
  // The user is moved out of the local list, which is discarded anyway. Without an owner the test
  // is marked failed and an empty user returned, so the caller still runs on.
  vx::db::User owner() {
    std::vector<vx::db::User> users = vx::db::list_users(*db_).value();
    for (vx::db::User& u : users)
      if (u.is_owner) return std::move(u);
    ADD_FAILURE() << "no owner";
    return {};
  }
  // A copy taken under the mutex, so the fields read from one call belong to the same moment.
  // Later changes need a new call.
  SyncSchedule schedule() {
    std::lock_guard lock(state_->sync_scheduler->schedule_mutex);
    return state_->sync_scheduler->schedule;
  }
  // One cycle whose exchange answers `result`, with a relay client.
  SyncCycleOutcome cycle(vx::sync::SyncResult<CloudSyncSummary> result) {
    // Only the client and the exchange are replaced. Everything else is the real run_sync_cycle,
    // so the status, the schedule and the events that tests look at are its own work.
    SyncCycleParts parts;
    parts.relay_client = [](AppState&) { return std::make_shared<QuietRelay>(); };
    // The result is captured by value because the parameter of cycle is what the script has to
    // answer with, whatever arguments the exchange receives.
    parts.exchange = [result](vx::db::Db&, const std::filesystem::path&, const vx::sync::Relay&, std::int64_t) {
      return result;
    };
    return run_sync_cycle(*app_, parts);
  }
  // A complete policy that is valid as it stands; tests change or erase single members to reach
  // one rule at a time.
  static json policy(std::uint32_t poll = 60) {
    return {{"enabled", true}, {"pollSecs", poll}, {"slowPollSecs", 300}, {"slowAfterSecs", 600},
            {"debounceSecs", 5}, {"offHoursPollSecs", 900}};
  }
};

// Access opens in steps: without a user the commands answer not_authenticated, and after the
// clinic is created sync_status still answers setup_required until the recovery step is skipped.
TEST_F(SyncStatusCommands, AFreshClinicsStatusInItsFixedOrder) {
  EXPECT_EQ(call("sync_status").code, "not_authenticated");
  EXPECT_EQ(call("sync_touch").code, "not_authenticated");
  // The refused touch must not have reached the scheduler.
  EXPECT_FALSE(schedule().touched);
  // The application's clock is set to the database's time and then stands as the reference. With
  // no run yet the next one is due now, so nextDueAt can be compared with this exact number.
  clock_.set_wall_ms(vx::db::db_now_ms(*db_));
  const std::int64_t now = clock_.wall->load();
  create_clinic();
  EXPECT_EQ(call("sync_status").code, "setup_required");
  ASSERT_TRUE(call("recovery_skip").value);
  auto status = call("sync_status");
  ASSERT_TRUE(status.value) << status.code;
  const json& v = *status.value;
  const json device = v.at("devices").at(0);
  // Values that differ from run to run, such as the device's times and the clock's lead, are
  // copied from the reply itself. The rest is fixed text, so a renamed, moved or changed member
  // fails here.
  EXPECT_EQ(status.raw,
            R"({"relay":"none","dev":false,"devRelayFolder":null,)"
            R"("policy":{"enabled":true,"pollSecs":60,"slowPollSecs":300,"slowAfterSecs":600,"debounceSecs":5,"offHoursPollSecs":900},)"
            R"("busy":false,"online":true,"failures":0,"lastRunAt":null,"lastSuccessAt":null,"lastError":null,)"
            R"("nextDueAt":)" + std::to_string(now) +
                R"(,"last":null,"clockWarnings":[],"lastFileExportAt":null,"lastFileImportAt":null,)"
                R"("counts":{"overwritten":0,"schedule":0,"numbers":0,"duplicates":0},)"
                R"("devices":[{"id":")" + db_->device_id() +
                R"(","name":"Front desk","isThisDevice":true,"status":"active","lastSeenAt":)" +
                device.at("lastSeenAt").dump() + R"(,"appVersion":)" + device.at("appVersion").dump() +
                R"(,"joinedAt":)" + device.at("joinedAt").dump() + R"(,"isFormerThisDevice":false,"restoredAs":null}],"quarantined":[],"ownClockAheadMs":null,"clockHealth":{"hlcAheadMs":)" +
                v.at("clockHealth").at("hlcAheadMs").dump() + R"(,"unsyncedFutureEntries":0,"syncedFutureEntries":0},"restoredFrom":null})");
  // Counts the top-level members; a new one has to be added both here and in the text above.
  EXPECT_EQ(v.size(), 21u);

  // A touch answers null and marks the schedule, but sends no status event.
  auto touched = call("sync_touch");
  EXPECT_EQ(touched.raw, "null");
  EXPECT_TRUE(schedule().touched);
  EXPECT_TRUE(status_events().empty());
}

// Batches held back are grouped by the device they came from, and devices are shown by label
// rather than by full id.
TEST_F(SyncStatusCommands, HeldBackBatchesAndClockWarningsNameTheirDevices) {
  create_finished_clinic();
  const std::string unknown = "0199aaaa-bbbb-7ccc-8ddd-eeeeeeeeeeee";
  // A known device with an empty name. It is shown with that empty name, not with a shortened id
  // as an unknown device is.
  insert("devices", {{"name", std::string("")}, {"status", std::string("active")}});
  const std::string nameless = q("SELECT id FROM devices WHERE name = ''");
  // Three batches share one origin and become one entry with the largest lead and the earliest
  // sighting: 5000, 9000 and 7000 give 9000, while 100, 50 and 80 give 50. The nameless device's
  // lead of -4 is shown as 0.
  exec(R"(INSERT INTO app_kv (key, value) VALUES ('sync.quarantine', '[)"
       R"({"batchId":"b1","origin":"zz-device-long","fromSeq":0,"toSeq":1,"aheadMs":5000,"firstSeen":100},)"
       R"({"batchId":"b2","origin":"zz-device-long","fromSeq":1,"toSeq":2,"aheadMs":9000,"firstSeen":50},)"
       R"({"batchId":"b3","origin":"zz-device-long","fromSeq":2,"toSeq":3,"aheadMs":7000,"firstSeen":80},)"
       R"({"batchId":"b4","origin":")" + nameless + R"(","fromSeq":0,"toSeq":1,"aheadMs":-4,"firstSeen":7}]'),)"
       R"(('sync.own_quarantine', '{"at":1,"aheadMs":90000000}'))");
  {
    // The warnings are planted directly in the record, under the mutex that guards it. Of the
    // three, the one about the own clock does not appear in clockWarnings, so two entries are
    // expected.
    std::lock_guard lock(state_->sync_scheduler->status_mutex);
    state_->sync_scheduler->status.warnings = {vx::sync::ClockAheadWarning{unknown, 150'000},
                                               vx::sync::OwnClockAheadWarning{3},
                                               vx::sync::ClockAheadWarning{db_->device_id(), 7}};
  }
  auto status = call("sync_status");
  ASSERT_TRUE(status.value) << status.code;
  // Byte order puts the row id (a time-ordered UUID) before "zz-…".
  EXPECT_NE(status.raw.find(R"("quarantined":[{"device":"","batches":1,"aheadMs":0,"since":7},)"
                           R"({"device":"zz-devic","batches":3,"aheadMs":9000,"since":50}])"),
            std::string::npos)
      << status.raw;
  EXPECT_NE(status.raw.find(R"("clockWarnings":[{"device":"0199aaaa","aheadMs":150000},)"
                           R"({"device":"Front desk","aheadMs":7}])"),
            std::string::npos)
      << status.raw;
  // This comes from the stored sync.own_quarantine value, not from the 3 in the planted warning.
  EXPECT_EQ(status.value->at("ownClockAheadMs"), 90'000'000);

  // Valid JSON of the wrong shape, an object where a list belongs, reads as nothing held back
  // instead of failing the status.
  exec("UPDATE app_kv SET value = '{\"batches\":[]}' WHERE key = 'sync.quarantine'");
  EXPECT_EQ(call("sync_status").value->at("quarantined").dump(), "[]");
  // With no known devices the id itself is the label, and one shorter than eight characters is
  // kept whole.
  EXPECT_EQ(device_label({}, "abc"), "abc");
  // The cut counts characters and not bytes: nine letters become eight, and none is split in the
  // middle of its UTF-8 bytes.
  EXPECT_EQ(device_label({}, "ééééééééé"), "éééééééé");
}

TEST_F(SyncStatusCommands, CountsTheOpenConflicts) {
  create_finished_clinic();
  // No resolution is given, so the conflict counts under numbers.
  insert("number_conflicts", {{"series", std::string("invoice")}, {"number", std::string("7")}});
  // The lost value arrives as an audit entry from another device. Its op conflict_lost is what
  // puts it under overwritten, and it is dated a minute back.
  apply_as_remote(
      "INSERT INTO audit_log (id, org_id, created_at, created_by_user, created_by_device, updated_at, "
      "updated_by_user, updated_by_device, hlc, deleted_at, tbl, row_id, op, field, old_value, new_value, source) "
      "SELECT 'lost-1', org_id, (strftime('%s','now') - 60) * 1000, NULL, 'dev-b', 0, NULL, 'dev-b', 'h', NULL, "
      "'patients', 'row-1', 'conflict_lost', 'name_en', '\"Old\"', NULL, 'sync' FROM local_device");
  auto status = call("sync_status");
  EXPECT_NE(status.raw.find(R"("counts":{"overwritten":1,"schedule":0,"numbers":1,"duplicates":0})"), std::string::npos)
      << status.raw;
}

// next_due_at is given a schedule and a time and needs no clinic, so its rules are checked as a
// plain table.
TEST(SyncDueTime, FollowsThePolicyTheRetryTheChangesAndTheTouch) {
  const std::int64_t t = 1'000'000'000;
  // An empty due means that no automatic run is planned.
  struct Case {
    const char* name;
    SyncSchedule s;
    std::int64_t now;
    std::optional<std::int64_t> due;
  };
  // The schedules start from the defaults with the last activity at t, and a case changes just the
  // fields it is about.
  auto with = [](auto change) {
    SyncSchedule s;
    s.last_activity_ms = 1'000'000'000;
    change(s);
    return s;
  };
  // The default intervals are 60 s while active, 300 s after 600 s of quiet and 900 s when quiet
  // off hours. A run at t + 600'000 is 600 s after the activity, so the next is due at t +
  // 900'000, or at t + 1'500'000 off hours. A change at t is due at t + 5'000, ahead of the
  // regular t + 40'000. In the burst, 5 s after the last change would be t + 33'000, but the wait
  // ends 30 s after the first change.
  const Case cases[] = {
      {"no run yet: now", with([](SyncSchedule&) {}), t + 5, t + 5},
      {"policy off", with([](SyncSchedule& s) { s.policy.enabled = false; s.retry_at = 1; }), t, std::nullopt},
      {"retry wins", with([&](SyncSchedule& s) { s.retry_at = t + 60'000; s.touched = true; s.last_run = t; s.first_change = t; s.last_change = t; }), t, t + 60'000},
      {"active interval", with([&](SyncSchedule& s) { s.last_run = t; }), t + 1, t + 60'000},
      {"quiet in hours", with([&](SyncSchedule& s) { s.last_run = t + 600'000; }), t + 600'000, t + 900'000},
      {"quiet off hours", with([&](SyncSchedule& s) { s.last_run = t + 600'000; s.off_hours = true; }), t + 600'000, t + 1'500'000},
      {"one change debounced", with([&](SyncSchedule& s) { s.last_run = t - 20'000; s.first_change = t; s.last_change = t; }), t, t + 5'000},
      {"burst capped at 30 s", with([&](SyncSchedule& s) { s.last_run = t; s.first_change = t; s.last_change = t + 28'000; s.policy.poll_secs = 120; }), t + 28'000, t + 30'000},
      {"touch after a run", with([&](SyncSchedule& s) { s.last_run = t; s.touched = true; }), t + 50'000, t + 10'000},
      {"touch before any run", with([&](SyncSchedule& s) { s.touched = true; }), t + 3, t + 3},
  };
  // The answer may lie before now: a touch asks for 10 s after the last run, and t + 10'000 is
  // returned unchanged although now is t + 50'000.
  for (const Case& c : cases) EXPECT_EQ(next_due_at(c.s, c.now), c.due) << c.name;
}

// Out-of-range values are corrected and stored, not refused. The intervals are also kept in order:
// the slow one is never below the active one, nor the off-hours one below the slow one.
TEST_F(SyncStatusCommands, SavedPoliciesAreStoredNormalised) {
  create_finished_clinic();
  struct Case {
    json policy;
    const char* stored;
  };
  // The off-hours interval may be left out. With a slow interval of 1200 it is stored as 1200,
  // since the usual 900 would be shorter than that.
  json no_off_hours = policy();
  no_off_hours.erase("offHoursPollSecs");
  no_off_hours["slowPollSecs"] = 1200;
  // An active interval of 5 is raised to 15, and the unknown member is not stored.
  json extra = policy(5);
  extra["note"] = "x";
  // Values below the lower limits: a debounce of 0 becomes 1 and a slowAfterSecs of 10 becomes 60.
  json low = policy();
  low["debounceSecs"] = 0;
  low["slowAfterSecs"] = 10;
  // Values above the upper limits: 500 becomes 120 and 100000 becomes 86400. The active interval
  // of 600 also lifts the slow one from 300 and the off-hours one from 100, both to 600.
  json high = policy(600);
  high["debounceSecs"] = 500;
  high["slowAfterSecs"] = 100000;
  high["offHoursPollSecs"] = 100;
  const Case cases[] = {
      {extra, R"({"enabled":true,"pollSecs":15,"slowPollSecs":300,"slowAfterSecs":600,"debounceSecs":5,"offHoursPollSecs":900})"},
      {no_off_hours, R"({"enabled":true,"pollSecs":60,"slowPollSecs":1200,"slowAfterSecs":600,"debounceSecs":5,"offHoursPollSecs":1200})"},
      {low, R"({"enabled":true,"pollSecs":60,"slowPollSecs":300,"slowAfterSecs":60,"debounceSecs":1,"offHoursPollSecs":900})"},
      {high, R"({"enabled":true,"pollSecs":600,"slowPollSecs":600,"slowAfterSecs":86400,"debounceSecs":120,"offHoursPollSecs":600})"},
  };
  for (const Case& c : cases) {
    auto saved = call("sync_policy_save", {{"policy", c.policy}});
    ASSERT_TRUE(saved.value) << saved.code << " " << c.policy.dump();
    // The stored text is compared exactly, order included, and the reply must carry the same
    // corrected policy rather than the one sent.
    EXPECT_EQ(q("SELECT value FROM app_kv WHERE key = 'sync.policy'"), c.stored);
    EXPECT_EQ(saved.value->at("policy"), json::parse(c.stored));
  }
  json off = policy();
  off["enabled"] = false;
  {
    // A pending retry normally decides the due time. It is planted here to show that a disabled
    // policy overrides even that, so nextDueAt is null.
    std::lock_guard lock(state_->sync_scheduler->schedule_mutex);
    state_->sync_scheduler->schedule.retry_at = 5;
  }
  EXPECT_TRUE(call("sync_policy_save", {{"policy", off}}).value->at("nextDueAt").is_null());
  EXPECT_FALSE(schedule().policy.enabled);
}

TEST_F(SyncStatusCommands, MalformedPoliciesAreRefusedByTheBridgeAndOthersMayNotSave) {
  create_finished_clinic();
  // Ends with a comma, so a case adds just its own debounceSecs; the rest is valid and can't be
  // the cause of the refusal.
  const std::string good = R"("enabled":true,"pollSecs":60,"slowPollSecs":300,"slowAfterSecs":600,)";
  // The number must be a whole one that fits 32 unsigned bits: 4294967296 is one too many. Unlike
  // offHoursPollSecs, debounceSecs must be present, and a member given twice is refused.
  const std::string bodies[] = {
      "{}",
      R"({"policy":[]})",
      R"({"policy":{)" + good + R"("debounceSecs":5.5}})",
      R"({"policy":{)" + good + R"("debounceSecs":"5"}})",
      R"({"policy":{)" + good + R"("debounceSecs":-1}})",
      R"({"policy":{)" + good + R"("debounceSecs":4294967296}})",
      R"({"policy":{"enabled":true,"pollSecs":60,"slowPollSecs":300,"slowAfterSecs":600}})",
      R"({"policy":{)" + good + R"("debounceSecs":5,"debounceSecs":6}})",
      R"({"policy":{"enabled":1,"pollSecs":60,"slowPollSecs":300,"slowAfterSecs":600,"debounceSecs":5}})",
  };
  // The raw text goes along with the parsed value because parsing folds a repeated member into
  // one; the repetition is visible only in the text.
  for (const std::string& body : bodies) EXPECT_EQ(call("sync_policy_save", json::parse(body), body).code, "bridge") << body;
  // A refusal at the bridge must leave nothing stored.
  EXPECT_EQ(q("SELECT count(*) FROM app_kv WHERE key = 'sync.policy'"), "0");
  ASSERT_TRUE(call("sync_policy_save", {{"policy", policy(120)}}).value);
  const std::string stored = q("SELECT value FROM app_kv WHERE key = 'sync.policy'");
  // A copy of the owner with just the flag cleared, so the refusals that follow rest on that flag
  // and on no other difference.
  vx::db::User nurse = owner();
  nurse.is_owner = false;
  sign_in_as(nurse);
  EXPECT_EQ(call("sync_policy_save", {{"policy", policy(30)}}).code, "owner_only");
  EXPECT_EQ(call("sync_repair_clock").code, "owner_only");
  // Both the stored policy and the one in the scheduler keep the 120 saved by the owner, so a
  // refused save changes neither.
  EXPECT_EQ(q("SELECT value FROM app_kv WHERE key = 'sync.policy'"), stored);
  EXPECT_EQ(schedule().policy.poll_secs, 120u);
  // The same user is not an owner either, yet the answer is now locked: the lock is checked before
  // the role.
  ASSERT_TRUE(call("auth_lock").value);
  EXPECT_EQ(call("sync_policy_save", {{"policy", policy(30)}}).code, "locked");
}

TEST_F(SyncStatusCommands, SyncNowNeedsARelayAndAnswersTheStatusAfterTheRun) {
  create_finished_clinic();
  auto none = call("sync_run_now");
  // Without a relay the command is refused before anything starts, so no status event follows.
  EXPECT_EQ(none.raw, R"({"code":"sync_not_configured","message":"validation failed: sync_not_configured"})");
  EXPECT_TRUE(status_events().empty());

  // A default client is enough for the relay to count as configured.
  state_->cloud = CloudClient{};
  // The flag is set by hand to stand for a run in progress, and must be cleared again or the next
  // call would be busy too.
  state_->sync_scheduler->running = true;
  EXPECT_EQ(call("sync_run_now").code, "sync_busy");
  state_->sync_scheduler->running = false;
  EXPECT_TRUE(status_events().empty());

  clock_.set_wall_ms(1'800'000'000'000);
  auto ran = call("sync_run_now");
  ASSERT_TRUE(ran.value) << ran.code;
  // One event with the payload null: it tells listeners that the status changed, not what it is.
  EXPECT_EQ(status_events(), (std::vector<std::string>{"null"}));
  EXPECT_EQ(ran.value->at("relay"), "supabase");
  EXPECT_EQ(ran.value->at("lastRunAt"), 1'800'000'000'000);
  EXPECT_EQ(ran.value->at("failures"), 0);
  EXPECT_TRUE(ran.value->at("lastSuccessAt").is_null());
  // The status has a new lastRunAt, but there is no success, no failure and no last_run in the
  // schedule.
  EXPECT_FALSE(schedule().last_run);

  // A run that did not take place answers the error recorded before it.
  ASSERT_TRUE(std::holds_alternative<AppError>(cycle(std::unexpected(vx::sync::SyncError::offline("no route")))));
  // Drops the events of the failed cycle; the result is not needed.
  status_events();
  auto recorded = call("sync_run_now");
  EXPECT_EQ(recorded.raw, R"({"code":"sync_offline","message":"sync_offline"})");
}

TEST_F(SyncStatusCommands, AGoodRunSaysThisComputerWasSeen) {
  create_finished_clinic();
  const std::string seen = "SELECT last_seen_at FROM devices WHERE id = '" + db_->device_id() + "'";
  const std::string joined = q(seen);
  // Twice the interval between stamps, so a stamp is certainly due and a missing one can't be put
  // down to the interval.
  const std::int64_t later = std::stoll(joined) + 2 * vx::db::kDeviceSeenIntervalMs;
  // The stamp is taken from the database's own clock, which is separate from the clock_ that the
  // other tests set.
  db_->set_wall_clock([later] { return later; });
  // The failing run comes first, while a stamp is already due, and must leave the old time in
  // place.
  ASSERT_TRUE(std::holds_alternative<AppError>(cycle(std::unexpected(vx::sync::SyncError::offline("no route")))));
  EXPECT_EQ(q(seen), joined) << "a failed run says nothing";
  ASSERT_TRUE(std::holds_alternative<CloudSyncSummary>(cycle(CloudSyncSummary{})));
  EXPECT_GE(std::stoll(q(seen)), later);
}

TEST_F(SyncStatusCommands, WhatARunLeavesInTheScheduler) {
  create_finished_clinic();
  std::int64_t t = 2'000'000'000'000;
  // The wait doubles from 15 s and stops at 300 s: the sixth would be 480 s and is cut to 300 s.
  const std::int64_t waits[] = {15'000, 30'000, 60'000, 120'000, 240'000, 300'000, 300'000};
  for (int i = 0; i < 7; ++i) {
    // The runs are a second apart, which shows that the wait is counted from the run that failed:
    // the third starts at t + 2000 and is retried at t + 62'000.
    clock_.set_wall_ms(t + i * 1000);
    auto outcome = cycle(std::unexpected(vx::sync::SyncError(vx::db::DbError::forbidden("x"))));
    ASSERT_TRUE(std::holds_alternative<AppError>(outcome));
    // An error of the database comes out as the general code internal, not under its own name.
    EXPECT_EQ(app_error_code(std::get<AppError>(outcome)), "internal");
    EXPECT_EQ(schedule().failures, static_cast<std::uint32_t>(i + 1));
    EXPECT_EQ(schedule().retry_at, t + i * 1000 + waits[i]) << i;
  }
  // Two events for each of the seven runs.
  EXPECT_EQ(status_events().size(), 14u);
  auto failed = call("sync_status");
  EXPECT_EQ(failed.value->at("online"), false);
  EXPECT_EQ(failed.value->at("lastError"), "internal");
  // The seventh run was at t + 6000, and its retry time is what the status gives as the next due
  // time.
  EXPECT_EQ(failed.value->at("nextDueAt"), t + 6000 + 300'000);

  // Sent only: the exchange is kept, the activity is not moved; a change
  // later than the run's start stays to be sent.
  t += 100'000;
  clock_.set_wall_ms(t);
  {
    // The last change lies 1 ms after the coming run's start, so that run can't have sent it. The
    // 7 is an unlikely activity time that would show any move.
    std::lock_guard lock(state_->sync_scheduler->schedule_mutex);
    state_->sync_scheduler->schedule.first_change = t - 5;
    state_->sync_scheduler->schedule.last_change = t + 1;
    state_->sync_scheduler->schedule.last_activity_ms = 7;
  }
  // This computer was seen just now: the good run stamps nothing of its own.
  apply_as_remote("UPDATE devices SET last_seen_at = created_at + 1");
  CloudSyncSummary sent;
  sent.sent = 4;
  sent.warnings = {vx::sync::ClockAheadWarning{"d", 1}};
  ASSERT_TRUE(std::holds_alternative<CloudSyncSummary>(cycle(sent)));
  SyncSchedule s = schedule();
  EXPECT_EQ(s.failures, 0u);
  EXPECT_FALSE(s.retry_at);
  // Kept because last_change, t + 1, is later than the start of the run at t.
  EXPECT_EQ(s.first_change, t - 5);
  EXPECT_EQ(s.last_activity_ms, 7);
  auto good = call("sync_status");
  EXPECT_NE(good.raw.find(R"("last":{"at":)" + std::to_string(t) +
                         R"(,"channel":"cloud","sent":4,"received":0,"conflicts":0,"duplicates":0,"blobsSent":0,)"
                         R"("blobsReceived":0})"),
            std::string::npos)
      << good.raw;
  EXPECT_TRUE(good.value->at("lastError").is_null());
  EXPECT_EQ(good.value->at("clockWarnings").size(), 1u);

  // Moved nothing: the summary stays, the success time moves; received rows
  // make the device active.
  clock_.set_wall_ms(t + 10);
  ASSERT_TRUE(std::holds_alternative<CloudSyncSummary>(cycle(CloudSyncSummary{})));
  EXPECT_EQ(call("sync_status").value->at("last").at("sent"), 4);
  // This run started at t + 10, after the last change at t + 1, so nothing is left waiting.
  EXPECT_FALSE(schedule().first_change);
  clock_.set_wall_ms(t + 50);
  CloudSyncSummary received;
  received.received = 2;
  cycle(received);
  // Receiving rows moves the activity to the time of the run, which sending alone did not do.
  EXPECT_EQ(schedule().last_activity_ms, t + 50);

  // Busy: not run, nothing recorded, no event.
  status_events();
  state_->sync_scheduler->running = true;
  // The clock moves on as well, so a run recorded by mistake would show t + 99 instead of t + 50.
  clock_.set_wall_ms(t + 99);
  EXPECT_TRUE(std::holds_alternative<SyncNotRun>(cycle(CloudSyncSummary{})));
  state_->sync_scheduler->running = false;
  EXPECT_TRUE(status_events().empty());
  EXPECT_EQ(call("sync_status").value->at("lastRunAt"), t + 50);
}

// What the status says after a restart: the scheduler's record starts empty.
TEST_F(SyncStatusCommands, TheLastSuccessOutlivesARestart) {
  create_finished_clinic();
  // Replaces only the status record, under its mutex; the database stays, and whatever is still
  // answered afterwards has to come from there.
  const auto restarted = [&] {
    std::lock_guard lock(state_->sync_scheduler->status_mutex);
    state_->sync_scheduler->status = SyncStatusRecord{};
  };
  const auto last_success = [&] { return call("sync_status").value->at("lastSuccessAt"); };
  EXPECT_TRUE(last_success().is_null());

  // A cloud run of an older version that moved something is in the history only.
  vx::sync::SyncRunRecord moved{"cloud", "ok", std::nullopt, std::nullopt, std::nullopt, 1000, 1500, 1, 0, 0, 0, 0, 0};
  // The record runs from 1000 to 1500, and it is the end that counts as the time of success.
  ASSERT_TRUE(vx::sync::record_sync_run(*db_, moved));
  EXPECT_EQ(last_success(), 1500);

  // A run that moved nothing leaves no history row, yet is the last success;
  // a failed one after it changes nothing of that.
  clock_.set_wall_ms(1'900'000'000'000);
  ASSERT_TRUE(std::holds_alternative<CloudSyncSummary>(cycle(CloudSyncSummary{})));
  clock_.set_wall_ms(1'900'000'060'000);
  ASSERT_TRUE(std::holds_alternative<AppError>(cycle(std::unexpected(vx::sync::SyncError::offline("no route")))));
  // Both runs are wiped from memory here, so the time of the good one must have been kept under
  // sync.last_success, and the later failure must not have overwritten it.
  restarted();
  EXPECT_EQ(last_success(), 1'900'000'000'000);

  // A kept value that is not a time falls back on the history.
  exec("UPDATE app_kv SET value = '\"soon\"' WHERE key = 'sync.last_success'");
  EXPECT_EQ(last_success(), 1500);
}

// The service's refusal of a removed computer marks its own row removed; any
// other failure leaves the row as it is.
TEST_F(SyncStatusCommands, ARemovedComputerMarksItselfRemoved) {
  create_finished_clinic();
  // Reads the row through the status command, as a screen would see it. The list is copied into a
  // local because the reply is a temporary that would be gone before the loop ends.
  const auto own_status = [&] {
    const json devices = call("sync_status").value->at("devices");
    for (const json& d : devices)
      if (d.at("isThisDevice") == true) return d.at("status").get<std::string>();
    return std::string("none");
  };
  // Two of these codes also start with cloud_, so the marking must depend on the exact code and
  // not on the prefix.
  for (const char* code : {"cloud_device_not_introduced", "cloud_certificate_untrusted", "sync_offline"}) {
    ASSERT_TRUE(std::holds_alternative<AppError>(cycle(std::unexpected(vx::sync::SyncError::code(code)))));
    EXPECT_EQ(own_status(), "active") << code;
  }
  ASSERT_TRUE(std::holds_alternative<AppError>(cycle(std::unexpected(vx::sync::SyncError::code("cloud_device_revoked")))));
  auto status = call("sync_status").value;
  // The run still counts as a failure in the status, in addition to the mark on the device's row.
  EXPECT_EQ(status->at("lastError"), "cloud_device_revoked");
  EXPECT_EQ(status->at("online"), false);
  EXPECT_EQ(own_status(), "revoked");
}

TEST_F(SyncStatusCommands, TheRunHistoryAndTheLastFileRuns) {
  EXPECT_EQ(call("sync_runs", {{"limit", 15}}).code, "not_authenticated");
  create_finished_clinic();
  // Zero is a valid limit and gives an empty list; it does not mean unlimited.
  EXPECT_EQ(call("sync_runs", {{"limit", 0}}).raw, "[]");
  EXPECT_EQ(call("sync_runs", {{"limit", 15}}).raw, "[]");
  // The limit must be present, whole, not negative and within 32 unsigned bits; otherwise the call
  // stops at the bridge.
  for (const char* body : {"{}", R"({"limit":-1})", R"({"limit":1.5})", R"({"limit":"3"})", R"({"limit":4294967296})"})
    EXPECT_EQ(call("sync_runs", json::parse(body), body).code, "bridge") << body;
  // The channels take turns by i % 3, and start and end grow with i. The last row, 149, is a
  // failed cloud run; the last file export is 147 and the last file import 148.
  for (int i = 0; i < 150; ++i) {
    const char* channel = i % 3 == 0 ? "file_export" : i % 3 == 1 ? "file_import" : "cloud";
    vx::sync::SyncRunRecord run{channel, i == 149 ? "failed" : "ok", std::nullopt, std::nullopt, std::nullopt,
                                1000 + i, 2000 + i, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(vx::sync::record_sync_run(*db_, run));
  }
  EXPECT_EQ(call("sync_runs", {{"limit", 15}}).value->size(), 15u);
  // A larger limit is not an error but is cut to 100, although 150 rows exist.
  EXPECT_EQ(call("sync_runs", {{"limit", 500}}).value->size(), 100u);
  auto first = call("sync_runs", {{"limit", 1}}).value->at(0);
  // The newest run comes first: 1000 + 149 is 1149.
  EXPECT_EQ(first.at("startedAt"), 1149);
  EXPECT_EQ(first.at("status"), "failed");
  auto status = call("sync_status").value;
  // The end times of rows 147 and 148, 2000 + 147 and 2000 + 148, found even though the newest row
  // belongs to another channel.
  EXPECT_EQ(status->at("lastFileExportAt"), 2147);
  EXPECT_EQ(status->at("lastFileImportAt"), 2148);
}

TEST_F(SyncStatusCommands, RepairingStampsThatRanAhead) {
  create_finished_clinic();
  // The branch is written while the database's clock runs two days ahead. Setting the offset back
  // to zero afterwards leaves its stamps in the future.
  db_->set_clock_offset_ms(2 * 86'400'000);
  insert("branches", {{"name_en", std::string("Ahead")}, {"is_default", std::int64_t{0}}});
  db_->set_clock_offset_ms(0);
  // The application's clock follows the database's real time, so the lead is measured against the
  // same now.
  clock_.set_wall_ms(vx::db::db_now_ms(*db_));
  auto before = call("sync_status").value->at("clockHealth");
  EXPECT_GT(before.at("hlcAheadMs").get<std::int64_t>(), kClockToleranceMs);
  EXPECT_GT(before.at("unsyncedFutureEntries").get<std::int64_t>(), 0);
  auto repaired = call("sync_repair_clock");
  ASSERT_TRUE(repaired.value) << repaired.code;
  // The reply counts the entries that were repaired, and with a row stamped ahead it can't be
  // zero.
  EXPECT_GT(repaired.value->at("entries").get<std::int64_t>(), 0);
  auto after = call("sync_status").value->at("clockHealth");
  EXPECT_EQ(after.at("unsyncedFutureEntries"), 0);
  // The clock itself need not be exactly level afterwards; it only has to be back within the
  // tolerance, while no unsynced entry may remain in the future.
  EXPECT_LE(after.at("hlcAheadMs").get<std::int64_t>(), kClockToleranceMs);
}

}  // namespace
}  // namespace vx::app
