// The join runner in this process: a member of the clinic, made with the
// clinic's key, filled from a relay kept in memory whose answers a test
// scripts, with a pull timer moved by hand so that waits for an unreachable
// relay take no time.

#include "sync/join_runner.hpp"

#include <gtest/gtest.h>

#include "command_fixture.hpp"
#include "commands/setup/bootstrap.hpp"
#include "pull_recorder.hpp"
#include "relay_stores.hpp"
#include "vx/db/store/blobs.hpp"
#include "vx/db/store/app_kv.hpp"
#include "vx/sync/cloud_files.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using vx::sync::SyncError;
using vx::sync::testing::CloudStore;
using vx::sync::testing::MemoryRelay;
using vx::sync::testing::RelayBox;

// Differs from any time the fixture would show by itself, so a match proves that the resumed run
// read the clock when it finished.
constexpr std::int64_t kRunEndMs = 1'700'000'123'000;

// A timer whose first wait is the moment the user presses Stop.
class StopWhileWaiting final : public vx::sync::PullTimer {
 public:
  explicit StopWhileWaiting(std::atomic<bool>& cancel) : cancel_(cancel) {}
  std::chrono::steady_clock::time_point now() const override { return start_; }
  void wait_one_second(const std::function<bool()>&) override { cancel_.store(true); }

 private:
  // Refers to the flag in the app state, so the timer must not outlive that state.
  std::atomic<bool>& cancel_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Prepares a creator with six patients and one picture, and a member that has joined but holds
// none of it. Both relay clients share one box: what the creator uploads is what the member's run
// finds, and the box counts the calls. SetUp sends only the picture, so each test chooses whether
// batches, a snapshot or both are there. The members are public because the case table below
// reaches them through a reference.
class JoinRunnerTest : public CommandFixture {
 public:
  void SetUp() override {
    CommandFixture::SetUp();
    for (int n = 1; n <= 6; ++n) vx::sync::testing::add_patient(creator_.db(), vx::sync::testing::pid(n), "P" + std::to_string(n));
    const std::vector<std::uint8_t> picture = {'j', 'p', 'g', 1, 2, 3};
    auto hash = vx::db::put_blob(creator_.blobs(), creator_.db(), picture, "image/png");
    ASSERT_TRUE(hash);
    vx::sync::testing::add_row(creator_.db(), "attachments", vx::sync::testing::aid(1),
                               {{"patient_id", vx::sync::testing::pid(1)},
                                {"sha256", *hash},
                                {"mime", std::string("image/png")},
                                {"size_bytes", std::int64_t(picture.size())}});
    vx::sync::SyncReport sent;
    // The file goes up apart from the row that names it, which reaches the relay only with
    // upload_changes or snapshot_on_relay.
    ASSERT_TRUE(vx::sync::cloud_push_blobs(creator_.db(), creator_.blobs(), creator_relay_, 0, sent));
    {
      ApplyingSyncScope joining;  // the membership is no local change to send
      auto key = vx::sync::testing::data_key();
      ASSERT_TRUE(vx::sync::join_org_with_key(*db_, vx::sync::testing::kOrgId, key,
                                              vx::sync::testing::test_wrapped_key(), "Second", kTestVersion,
                                              join_state_text(false, 1)));
    }
    member_relay_ = std::make_unique<MemoryRelay>(box_, db_->device_id());
  }

  // The creator's changes so far as one batch on the relay.
  void upload_changes() {
    // Sends only what was added since the last call. If six patients went up before and three were
    // added, the second batch holds just those three, and the mark then moves to the creator's
    // newest change.
    const std::int64_t to = vx::sync::testing::own_seq(creator_.db());
    vx::sync::testing::upload_range(creator_.db(), creator_relay_, creator_.device(), uploaded_, to);
    uploaded_ = to;
  }
  void snapshot_on_relay() {
    // Holds everything the creator has at this moment; patients added later reach the member only
    // through a batch.
    auto batch = vx::sync::testing::extract(creator_.db(), vx::sync::BatchKind::Snapshot);
    ASSERT_TRUE(batch);
    auto key = vx::sync::testing::data_key();
    auto bytes = vx::sync::encode_batch_stream(batch->header, batch->bodies, key);
    ASSERT_TRUE(bytes);
    std::lock_guard lock(box_->mu);
    // The size is read before the next line moves the bytes away; the other way round it would no
    // longer describe the snapshot.
    box_->snapshot = vx::sync::SnapshotMeta{"snap-1", batch->header.sender_vv, bytes->size(), creator_.device(), 1};
    box_->snapshot_bytes = std::move(*bytes);
  }

  AppState& state() { return *state_; }

  std::expected<JoinOutcome, AppError> run() {
    // Built anew from the fixture's fields on every call, so a test can change the timer, the
    // refresh step or the beat between two runs.
    JoinRunParts parts;
    parts.timer = run_timer_ ? run_timer_ : timer_;
    parts.refresh = refresh_;
    parts.beat = beat_;
    return run_join(*app_, *state_, *member_relay_, parts);
  }
  // Folds a failure's code and a success's JSON into one string, so that a table of cases can
  // compare either with the same check.
  std::string outcome(const std::expected<JoinOutcome, AppError>& r) {
    if (!r) return app_error_code(r.error());
    return join_outcome_json(*r).dump();
  }

  // The join-progress payloads sent since the last call.
  std::vector<nlohmann::json> progress() {
    std::vector<nlohmann::json> out;
    // Takes only what is already queued and drops events of other names. Called just before a run,
    // it throws away older reports so that they are not taken for the run's own.
    while (auto event = events_->next(std::chrono::milliseconds(0)))
      if (event->name == kJoinProgressEvent) out.push_back(nlohmann::json::parse(event->data));
    return out;
  }
  static std::vector<std::string> phases(const std::vector<nlohmann::json>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) {
      const std::string phase = e["phase"];
      // Repeats in a row count once: batches, batches, files gives batches, files. A phase that
      // comes back after another one is listed again.
      if (out.empty() || out.back() != phase) out.push_back(phase);
    }
    return out;
  }
  bool waiting() { return load_join_state(*db_); }
  std::int64_t patients() { return std::stoll(q("SELECT count(*) FROM patients")); }

  // Declared ahead of the two relay clients because members are built in this order and both
  // clients are made from the box; the creator's client also needs creator_ before it.
  std::shared_ptr<RelayBox> box_ = std::make_shared<RelayBox>();
  CloudStore creator_;
  MemoryRelay creator_relay_{box_, creator_.device()};
  std::unique_ptr<MemoryRelay> member_relay_;
  std::int64_t uploaded_ = 0;
  std::shared_ptr<vx::sync::testing::HandTimer> timer_ = std::make_shared<vx::sync::testing::HandTimer>();
  // Null means that the hand-moved timer_ is used; a case sets it to replace that timer.
  std::shared_ptr<vx::sync::PullTimer> run_timer_;
  // Left empty unless a case needs this step to fail.
  std::function<std::expected<void, vx::db::DbError>(AppState&)> refresh_;
  // Beyond any run here, so that the reports a case compares are the run's own.
  std::chrono::milliseconds beat_ = std::chrono::hours(1);
};

constexpr const char* kJoined = R"({"status":"joined","plan":null})";
constexpr const char* kInterrupted = R"({"status":"interrupted","plan":null})";

TEST_F(JoinRunnerTest, AFreshMemberTakesTheSnapshotThenPullsUntilNothingIsNew) {
  upload_changes();
  snapshot_on_relay();
  // Added after the snapshot, so these three can come only from the second batch: six from the
  // snapshot and three pulled make the nine expected below.
  for (int n = 7; n <= 9; ++n) vx::sync::testing::add_patient(creator_.db(), vx::sync::testing::pid(n), "Later");
  upload_changes();
  (void)progress();
  EXPECT_EQ(outcome(run()), kJoined);
  EXPECT_EQ(box_->count("snapshot"), 1);
  EXPECT_EQ(patients(), 9);
  const auto events = progress();
  EXPECT_EQ(phases(events), (std::vector<std::string>{"planning", "snapshot", "batches", "files", "done"}));
  // Planning is reported before any total is known, so the count starts at 0.
  EXPECT_EQ(events.front()["batchesTotal"], 0);
  // The last pass brings nothing: the runner's list, then two passes.
  EXPECT_EQ(box_->count("list"), 3);
  EXPECT_FALSE(waiting());
  EXPECT_EQ(q("SELECT count(*) FROM attachments"), "1");
  // The one picture is fetched once, in the files phase, after its row has arrived.
  EXPECT_EQ(box_->count("blob_get"), 1);
}

TEST_F(JoinRunnerTest, AMemberHoldingAnotherDevicesDataSkipsTheSnapshot) {
  upload_changes();
  // No snapshot is on the relay yet, so this run fills the member from the batch alone. The second
  // run then finds the creator's data already there and takes only the new patient: 6 + 1 = 7,
  // with no snapshot asked for in either run.
  ASSERT_EQ(outcome(run()), kJoined);
  snapshot_on_relay();
  vx::sync::testing::add_patient(creator_.db(), vx::sync::testing::pid(20), "New");
  upload_changes();
  EXPECT_EQ(outcome(run()), kJoined);
  EXPECT_EQ(box_->count("snapshot"), 0);
  EXPECT_EQ(patients(), 7);
}

// One run of a member that holds nothing, against one batch on the relay.
struct EdgeCase {
  const char* name;
  std::function<void(JoinRunnerTest&)> arrange;
  std::string outcome;
  bool waiting_after;
  std::vector<std::string> phases;
};

class JoinRunnerEdges : public JoinRunnerTest, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(JoinRunnerEdges, OneRun) {
  const EdgeCase& c = GetParam();
  // Comes before the case's own arrangement, so a snapshot put up there covers the same changes as
  // this batch.
  upload_changes();
  c.arrange(*this);
  (void)progress();
  EXPECT_EQ(outcome(run()), c.outcome);
  // Hooks of a case are dropped before the checks, so nothing scripted outlives the run.
  box_->on_call = nullptr;
  EXPECT_EQ(phases(progress()), c.phases);
  EXPECT_EQ(waiting(), c.waiting_after);
  // Holds after every outcome, errors included: a run that left itself marked active would make
  // the next one answer busy.
  EXPECT_FALSE(join_run_active());
}

// The first case sets the stop flag before the run and still joins, so a run has to clear an old
// flag as it starts. Of the unreachable cases only a failing batch leads to a countdown; a failure
// at the list, the snapshot or the files ends the run at once and leaves the join waiting to be
// resumed.
INSTANTIATE_TEST_SUITE_P(
    Runs, JoinRunnerEdges,
    ::testing::Values(
        EdgeCase{"CancelBeforeTheRunIsForgotten",
                 [](JoinRunnerTest& t) { t.state().join_cancel_requested = true; }, kJoined, false,
                 {"planning", "batches", "files", "done"}},
        EdgeCase{"CancelDuringTheCountdownInterruptsIt",
                 [](JoinRunnerTest& t) {
                   // One scripted failure is enough: the timer below sets the stop flag in the
                   // first wait, before the batch is asked for again.
                   t.box_->fail("batch", SyncError::offline("down"));
                   t.run_timer_ = std::make_shared<StopWhileWaiting>(t.state().join_cancel_requested);
                 },
                 kInterrupted, true, {"planning", "waiting"}},
        EdgeCase{"UnreachableAtTheListInterruptsAtOnce",
                 [](JoinRunnerTest& t) { t.box_->fail("list", SyncError::offline("down")); }, kInterrupted, true,
                 {"planning"}},
        EdgeCase{"UnreachableDuringTheSnapshotInterruptsAtOnce",
                 [](JoinRunnerTest& t) {
                   // Without a snapshot on the relay the run would not ask for one, and the
                   // failure scripted next would never be met.
                   t.snapshot_on_relay();
                   t.box_->fail("snapshot", SyncError::offline("down"));
                 },
                 kInterrupted, true, {"planning", "snapshot"}},
        EdgeCase{"UnreachableDuringTheFilesInterruptsAtOnce",
                 [](JoinRunnerTest& t) { t.box_->fail("blob_get", SyncError::offline("down")); }, kInterrupted, true,
                 {"planning", "batches", "files"}},
        EdgeCase{"ARefusalIsTheRunsError",
                 [](JoinRunnerTest& t) { t.box_->fail("list", SyncError::refused("no")); }, "sync_refused", true,
                 {"planning"}},
        EdgeCase{"ASecondRunWhileOneRunsIsBusy",
                 [](JoinRunnerTest& t) {
                   // Fires inside the first run's list call, so the second run is sure to meet an
                   // active one. It is turned away as busy, and the first still joins.
                   t.box_->on_call = [&t](const std::string& op, const std::string&) {
                     if (op != "list") return;
                     t.box_->on_call = nullptr;
                     EXPECT_EQ(t.outcome(t.run()), "sync_busy");
                   };
                 },
                 kJoined, false, {"planning", "batches", "files", "done"}},
        EdgeCase{"AFailedRecoveryFileIsTheErrorOfAFinishedJoin",
                 [](JoinRunnerTest& t) {
                   // Fails after the data is in: the phases reach done and no join is left
                   // waiting, yet the caller still gets the error.
                   t.refresh_ = [](AppState&) -> std::expected<void, vx::db::DbError> {
                     return std::unexpected(vx::db::DbError::validation("disk_full"));
                   };
                 },
                 "disk_full", false, {"planning", "batches", "files", "done"}}),
    [](const ::testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.name); });

TEST_F(JoinRunnerTest, AnUnreachableRelayCountsDownThenInterruptsAfterTenMinutes) {
  upload_changes();
  // Each entry fails one call. Even if every wait were as short as the first, two seconds, ten
  // minutes would use about 300 of them, so the relay cannot come back before the limit.
  for (int i = 0; i < 400; ++i) box_->fail("batch", SyncError::offline("down"));
  (void)progress();
  EXPECT_EQ(outcome(run()), kInterrupted);
  const auto events = progress();
  std::vector<std::uint32_t> countdown;
  for (const auto& e : events)
    if (e["phase"] == "waiting") countdown.push_back(e["retryInS"].get<std::uint32_t>());
  ASSERT_GE(countdown.size(), 6u);
  // The first wait is two seconds, reported as 2, 1; the second is four, reported as 4, 3, 2, 1.
  // Each second of a wait sends its own report.
  EXPECT_EQ(std::vector<std::uint32_t>(countdown.begin(), countdown.begin() + 6),
            (std::vector<std::uint32_t>{2, 1, 4, 3, 2, 1}));
  // No more than the limit of waiting, in seconds of the hand-moved timer.
  EXPECT_GE(timer_->waits(), 600);
  EXPECT_LE(timer_->waits(), 602);
  EXPECT_TRUE(waiting());
}

TEST_F(JoinRunnerTest, AResumedRunContinuesAfterTheFilesAndStartsItsCountsAgain) {
  upload_changes();
  // Only the next file request fails, so the batch is applied first and the second run finds the
  // relay reachable again.
  box_->fail("blob_get", SyncError::offline("down"));
  (void)progress();
  ASSERT_EQ(outcome(run()), kInterrupted);
  const auto first = progress();
  ASSERT_FALSE(first.empty());
  // The phase-only report of the files keeps the pull's counts.
  const nlohmann::json& files = first.back();
  EXPECT_EQ(files["phase"], "files");
  EXPECT_EQ(files["batchesDone"], 1);
  EXPECT_EQ(files["batchesTotal"], 1);
  EXPECT_GT(files["rowsApplied"].get<std::uint64_t>(), 0u);

  // Cleared after the interrupted run, so the value checked below belongs to the run that
  // finishes.
  state_->sync_scheduler->schedule.first_change.reset();
  clock_.set_wall_ms(kRunEndMs);
  EXPECT_EQ(outcome(run()), kJoined);
  const auto second = progress();
  // No batches phase this time: the rows were kept from the first run and nothing newer is on the
  // relay.
  EXPECT_EQ(phases(second), (std::vector<std::string>{"planning", "files", "done"}));
  EXPECT_EQ(second.front()["batchesTotal"], 0);
  EXPECT_EQ(second.front()["rowsApplied"], 0);
  EXPECT_EQ(box_->count("snapshot"), 0);
  // One request failed in the first run and one succeeded in the second.
  EXPECT_EQ(box_->count("blob_get"), 2);
  EXPECT_FALSE(waiting());
  EXPECT_EQ(state_->sync_scheduler->schedule.first_change, std::optional<std::int64_t>(kRunEndMs));
  EXPECT_EQ(q("SELECT value FROM app_kv WHERE key = 'join.state'"),
            std::string(R"({"at":)") + std::to_string(kRunEndMs) + R"(,"done":true})");
}

// Applying one large snapshot reports nothing of its own: the run repeats its
// last report with the time the phase has taken, so the screen never falls
// silent. The relay holds the download until such a report has arrived.
TEST_F(JoinRunnerTest, ASilentStepRepeatsItsPhaseWithTheTimeSpent) {
  // No batch is uploaded here, so all six patients counted at the end came through the snapshot.
  snapshot_on_relay();
  beat_ = std::chrono::milliseconds(20);
  std::vector<nlohmann::json> heard;
  // Events read here leave the queue, so they are gathered in heard; a later progress() would not
  // find them.
  box_->on_call = [&](const std::string& op, const std::string&) {
    if (op != "snapshot") return;
    // Bounds the hold: if no repeat ever comes, the download goes on after 30 seconds and the
    // checks below fail instead of the test hanging.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < give_up) {
      auto event = events_->next(std::chrono::milliseconds(100));
      if (!event || event->name != kJoinProgressEvent) continue;
      heard.push_back(nlohmann::json::parse(event->data));
      // The report that opens the phase may show less than one beat, 20 ms, so it does not end the
      // hold by itself; a report with at least that much time does.
      if (heard.back()["phase"] == "snapshot" && heard.back()["phaseMs"].get<std::int64_t>() >= 20) return;
    }
  };
  (void)progress();
  EXPECT_EQ(outcome(run()), kJoined);
  // The hook refers to heard, a local of this test, so it is removed once the run is over.
  box_->on_call = nullptr;
  ASSERT_FALSE(heard.empty());
  const nlohmann::json& repeated = heard.back();
  EXPECT_EQ(repeated["phase"], "snapshot");
  EXPECT_GE(repeated["phaseMs"].get<std::int64_t>(), 20);
  EXPECT_EQ(phases(heard), (std::vector<std::string>{"planning", "snapshot"}));
  EXPECT_EQ(patients(), 6);
}

TEST_F(JoinRunnerTest, OnlyAnObjectWithDoneFalseIsAWaitingJoin) {
  // The text "false" in quotes, an array holding false and an object with no done key must all
  // read as not waiting; only the boolean false counts.
  const std::pair<const char*, bool> cases[] = {
      {R"({"at":1,"done":false})", true}, {R"({"done":true})", false}, {R"({"done":"false"})", false},
      {R"([false])", false},              {R"("done")", false},         {R"({"at":1})", false},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    {
      // The inner block gives the writer back before the state is read.
      auto conn = db_->lock_writer();
      ASSERT_TRUE(vx::db::app_kv_upsert(*conn, vx::db::kJoinStateKey, text));
    }
    EXPECT_EQ(load_join_state(*db_), expected);
  }
}

TEST(JoinProgressSink, AReportWithoutTotalsKeepsTheCounts) {
  std::vector<std::string> sent;
  // The time spent in the phase is the clock's; the rest is the report's.
  JoinProgressSink sink([&](nlohmann::ordered_json j) {
    EXPECT_GE(j.at("phaseMs").get<std::int64_t>(), 0);
    j.erase("phaseMs");
    sent.push_back(j.dump());
  });
  sink.report({"batches", 2, 5, 100, 500, 40, 10, 3000, std::nullopt});
  sink.report({"waiting", 2, 5, 100, 500, 40, 20, std::nullopt, 4});
  // All its counts are 0, which the sink takes as a report without totals: 2 of 5 batches, 100 of
  // 500 bytes and 40 rows stay as they were, while the phase and the 30 ms elapsed are the new
  // report's.
  sink.report({"files", 0, 0, 0, 0, 0, 30, std::nullopt, std::nullopt});
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0],
            R"({"phase":"batches","batchesDone":2,"batchesTotal":5,"bytesDone":100,"bytesTotal":500,"rowsApplied":40,"elapsedMs":10,"etaMs":3000,"retryInS":null})");
  EXPECT_EQ(sent[2],
            R"({"phase":"files","batchesDone":2,"batchesTotal":5,"bytesDone":100,"bytesTotal":500,"rowsApplied":40,"elapsedMs":30,"etaMs":null,"retryInS":4})");
}

// Compares the text, so the order of the keys counts too. With no plan the key is still written,
// as null, and the second check ties kInterrupted to what the function really produces.
TEST(JoinOutcomeJson, StatusThenPlan) {
  EXPECT_EQ(join_outcome_json({JoinStatus::Large, vx::sync::JoinPlan{3, 157'286'400, 900'450, true}}).dump(),
            R"({"status":"large","plan":{"batches":3,"bytes":157286400,"estimatedMs":900450,"recommendFile":true}})");
  EXPECT_EQ(join_outcome_json({JoinStatus::Interrupted, std::nullopt}).dump(), kInterrupted);
}

}  // namespace
}  // namespace vx::app
