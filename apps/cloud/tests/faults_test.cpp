// The service's own faults, seen by the program's client: a process killed
// in the middle of pushes, the database restarted under load or refusing
// writes, and pushes of one computer racing through two processes. Nothing
// acknowledged is lost, nothing is stored twice, the numbers of a clinic
// stay unique, gap-free and in order.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "client_clinic.hpp"
#include "service_fixture.hpp"
#include "service_process.hpp"
#include "vx/platform/http_client.hpp"
#include "vx/test_support/temp_dir.hpp"

namespace vx::cloudsvc::testing {
namespace {

using vx::sync::PushKind;
using vx::sync::SyncErrorKind;

class FaultTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    ASSERT_TRUE(vx::platform::http_global_init());
    transport_ = std::make_shared<vx::platform::CurlTransport>(vx::platform::HttpSessionOptions{});
  }

  // Two processes (or one) and a clinic of `devices` computers reaching both.
  void start(int processes, int devices) {
    for (int i = 0; i < processes; ++i) {
      services_.push_back(std::make_unique<ServiceUnderTest>(shared_postgres().conninfo(db_), kApiKey,
                                                             (logs_.path() / ("service" + std::to_string(i) + ".log")).string()));
      ASSERT_TRUE(services_.back()->ready) << "service " << i << " did not start";
    }
    std::vector<std::string> urls;
    for (const auto& s : services_) urls.push_back(s->url);
    auto made = make_client_clinic(transport_, urls, kApiKey, "owner@faults.test", org_,
                                   std::vector<std::string>(static_cast<std::size_t>(devices)));
    ASSERT_TRUE(made.has_value());
    clinic_ = std::move(*made);
  }

  static std::vector<std::uint8_t> body_of(std::size_t n) { return std::vector<std::uint8_t>(n, 0x5a); }

  std::int64_t stored(const std::string& batch_id) {
    return sql("SELECT count(*) FROM batches WHERE id = $1", {batch_id}).integer(0, 0);
  }

  // The clinic's numbers: 1.. with no gap and no repeat, and for each
  // origin rising with the origin's own numbers.
  void expect_sequences_sound() {
    const PgResult all = sql("SELECT seq, origin, to_seq FROM batches WHERE org_id = $1 ORDER BY seq", {org_});
    std::map<std::string, std::int64_t> last;
    for (int i = 0; i < all.rows(); ++i) {
      EXPECT_EQ(all.integer(i, 0), i + 1) << "the clinic's numbers have a gap or a repeat at row " << i;
      const std::string origin = all.text(i, 1);
      EXPECT_GT(all.integer(i, 2), last[origin]) << "numbers out of order for " << origin;
      last[origin] = all.integer(i, 2);
    }
  }

  void expect_each_stored_once(const std::vector<std::string>& ids) {
    for (const std::string& id : ids) EXPECT_EQ(stored(id), 1) << id;
  }

  // A range pushed again as a new batch after a lost reply is answered
  // "duplicate" when the first copy was kept: the range, not that id, is
  // what must be stored once.
  void expect_each_range_stored_once(const std::vector<std::pair<std::string, std::int64_t>>& ranges) {
    for (const auto& [origin, to_seq] : ranges) {
      EXPECT_EQ(sql("SELECT count(*) FROM batches WHERE org_id = $1 AND origin = $2 AND from_seq < $3 AND to_seq >= $3",
                    {org_, origin, to_seq})
                    .integer(0, 0),
                1)
          << origin << " up to " << to_seq;
    }
  }

  vx::test_support::TempDir logs_;
  std::shared_ptr<vx::platform::Transport> transport_;
  std::vector<std::unique_ptr<ServiceUnderTest>> services_;
  std::string org_ = vx::core::new_uuid7_text();
  ClientClinic clinic_;
};

// What one pushing computer saw.
struct PushLog {
  std::mutex mutex;
  std::vector<std::string> acknowledged;
  std::vector<std::pair<std::string, std::int64_t>> ranges;  // origin, last number acknowledged
  int retriable = 0;
  int refused = 0;
  void ack(const std::string& id) {
    std::lock_guard lock(mutex);
    acknowledged.push_back(id);
  }
  void ack_range(const std::string& origin, std::int64_t to_seq) {
    std::lock_guard lock(mutex);
    ranges.emplace_back(origin, to_seq);
  }
};

TEST_F(FaultTest, AProcessKilledMidPushLosesNothingAcknowledgedAndTheRetryStoresOnce) {
  start(2, 3);
  PushLog log;
  std::atomic<bool> killed{false};
  std::mutex unacked_mutex;
  std::vector<std::pair<std::string, std::int64_t>> unacked;  // id, copies stored before the retry
  std::vector<std::thread> pushers;
  for (ClientDevice& device : clinic_.devices) {
    pushers.emplace_back([&, &device = device] {
      const std::string origin = device.signer->device_id;
      std::int64_t head = 0;
      bool retried = false;
      int after = 0;
      // Through the first process until it dies, then a few through the second.
      for (int n = 0; n < 5000 && after < 5; ++n) {
        const auto meta = batch_meta(origin, head, head + 1, wall_clock_ms(), 2048);
        auto answer = device.relays[retried ? 1 : 0]->relay_push_batch(meta, body_of(2048));
        if (answer) {
          ASSERT_EQ(answer->kind, PushKind::Accepted);
          log.ack(meta.id);
          head = answer->head;
          if (retried) ++after;
          continue;
        }
        ASSERT_TRUE(answer.error().is(SyncErrorKind::Offline)) << answer.error().text();
        ASSERT_FALSE(retried) << "the second process failed too: " << answer.error().text();
        {
          std::lock_guard lock(unacked_mutex);
          unacked.emplace_back(meta.id, stored(meta.id));
        }
        // The relay's rule: the same batch again, elsewhere; a copy already
        // kept answers "duplicate" and is not kept again.
        auto again = device.relays[1]->relay_push_batch(meta, body_of(2048));
        ASSERT_TRUE(again.has_value()) << again.error().text();
        ASSERT_EQ(again->kind, PushKind::Accepted);  // kept now, or found kept ("duplicate")
        log.ack(meta.id);
        head = again->head;
        retried = true;
      }
    });
  }
  while (true) {
    {
      std::lock_guard lock(log.mutex);
      if (log.acknowledged.size() >= 30) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  services_[0]->program->kill_now();
  killed = true;
  for (auto& t : pushers) t.join();

  ASSERT_FALSE(unacked.empty()) << "no push was cut off by the kill";
  for (const auto& [id, copies] : unacked) EXPECT_LE(copies, 1) << id;
  expect_each_stored_once(log.acknowledged);
  EXPECT_EQ(sql("SELECT count(*) FROM batches WHERE org_id = $1", {org_}).integer(0, 0),
            static_cast<std::int64_t>(log.acknowledged.size()));
  expect_sequences_sound();
}

TEST_F(FaultTest, TheDatabaseRestartedUnderLoadIsRetriedAndReconnectedWithNothingLost) {
  start(2, 3);
  PushLog log;
  std::atomic<bool> stop{false}, away{false};
  std::atomic<int> accepted_while_away{0}, accepted_after{0};
  std::atomic<bool> back{false};
  std::vector<std::thread> pushers;
  for (ClientDevice& device : clinic_.devices) {
    pushers.emplace_back([&, &device = device] {
      const std::string origin = device.signer->device_id;
      std::int64_t head = 0;
      for (int n = 0; !stop; ++n) {
        const auto meta = batch_meta(origin, head, head + 1, wall_clock_ms(), 4096);
        // Each computer alternates between the processes.
        const bool stopped = away;
        auto answer = device.relays[n % 2]->relay_push_batch(meta, body_of(4096));
        if (!answer) {
          std::lock_guard lock(log.mutex);
          (answer.error().is(SyncErrorKind::Offline) ? log.retriable : log.refused) += 1;
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          continue;  // this range again, as a new batch, as the sync engine does
        }
        if (answer->kind == PushKind::Accepted) {
          log.ack_range(origin, meta.to_seq);
          if (stopped && away) ++accepted_while_away;
          if (back) ++accepted_after;
        }
        head = answer->head;
      }
    });
  }
  // Each step waits for what the pushers report, not for a time: a loaded
  // machine only takes longer. The limit only stops a hang.
  const auto wait_for = [](const std::function<bool()>& reached) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!reached() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  const auto pushed = [&] {
    std::lock_guard lock(log.mutex);
    return log.ranges.size();
  };
  const auto retried = [&] {
    std::lock_guard lock(log.mutex);
    return log.retriable;
  };
  // Pushes flowing, then the database stopped until one of them has met it.
  wait_for([&] { return pushed() >= 2 * clinic_.devices.size(); });
  shared_postgres().stop_fast();
  away = true;
  wait_for([&] { return retried() > 0; });
  away = false;
  EXPECT_TRUE(shared_postgres().start());
  pool_ = std::make_unique<PgPool>(config_.database, 2);  // the test's own sessions ended too
  back = true;
  // Until each process has served pushes again, with no restart of its own.
  wait_for([&] { return accepted_after >= 20; });
  stop = true;
  for (auto& t : pushers) t.join();

  EXPECT_GT(log.retriable, 0) << "no push met the stopped database";
  EXPECT_EQ(log.refused, 0) << "a push was refused rather than left to retry";
  EXPECT_EQ(accepted_while_away, 0);
  EXPECT_GE(accepted_after, 20);
  expect_each_range_stored_once(log.ranges);
  expect_sequences_sound();
  EXPECT_EQ(::kill(services_[0]->program->pid(), 0), 0);
  EXPECT_EQ(::kill(services_[1]->program->pid(), 0), 0);
}

TEST_F(FaultTest, ADatabaseRefusingWritesRefusesPushesServesPullsAndThenTakesWritesAgain) {
  start(1, 1);
  const auto& relay = *clinic_.devices[0].relays[0];
  const std::string origin = clinic_.devices[0].signer->device_id;
  auto first = relay.relay_push_batch(batch_meta(origin, 0, 1, wall_clock_ms(), 512), body_of(512));
  ASSERT_TRUE(first.has_value());

  // The setting reaches new sessions: the service's are ended, so it
  // reconnects into the read-only database, as after a restart.
  const auto sessions_end = [&] {
    return shared_postgres().exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + db_ +
                                  "' AND pid <> pg_backend_pid()");
  };
  ASSERT_TRUE(shared_postgres().exec("ALTER DATABASE " + db_ + " SET default_transaction_read_only = on"));
  ASSERT_TRUE(sessions_end());
  pool_ = std::make_unique<PgPool>(config_.database, 1);  // the test's own sessions ended too
  const std::int64_t before = sql("SELECT count(*) FROM batches").integer(0, 0) +
                              sql("SELECT count(*) FROM stored_objects").integer(0, 0);

  auto refused = relay.relay_push_batch(batch_meta(origin, 1, 2, wall_clock_ms(), 512), body_of(512));
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().is(SyncErrorKind::Offline));
  EXPECT_NE(refused.error().text().find("read_only (503)"), std::string::npos) << refused.error().text();
  auto listed = relay.relay_list({});
  ASSERT_TRUE(listed.has_value()) << listed.error().text();
  ASSERT_EQ(listed->batches.size(), 1u);
  auto fetched = relay.relay_batch_url(listed->batches[0].id);
  ASSERT_TRUE(fetched.has_value()) << fetched.error().text();
  EXPECT_EQ(fetched->size(), 512u);
  EXPECT_EQ(sql("SELECT count(*) FROM batches").integer(0, 0) + sql("SELECT count(*) FROM stored_objects").integer(0, 0),
            before);

  ASSERT_TRUE(shared_postgres().exec("ALTER DATABASE " + db_ + " SET default_transaction_read_only = off"));
  ASSERT_TRUE(sessions_end());
  pool_ = std::make_unique<PgPool>(config_.database, 1);
  auto resumed = relay.relay_push_batch(batch_meta(origin, 1, 2, wall_clock_ms(), 512), body_of(512));
  ASSERT_TRUE(resumed.has_value()) << resumed.error().text();
  EXPECT_EQ(resumed->kind, PushKind::Accepted);
  expect_sequences_sound();
}

TEST_F(FaultTest, PushesOfOneComputerRacingThroughTwoProcessesKeepTheNumbersUniqueAndOrdered) {
  start(2, 1);
  const ClientDevice& device = clinic_.devices[0];
  // The computer relays two origins' changes (its own and a peer's it holds),
  // one through each process at once; and now and then the same batch
  // through both, as a retry racing its first attempt.
  const std::string origins[2] = {device.signer->device_id, vx::core::new_uuid7_text()};
  std::barrier together(2);
  std::vector<std::string> acknowledged[2];
  std::vector<vx::sync::BatchMeta> shared(60);
  for (int n = 0; n < 60; ++n) shared[n] = batch_meta(origins[0], n, n + 1, wall_clock_ms(), 1024);
  std::vector<std::thread> racers;
  for (int side = 0; side < 2; ++side) {
    racers.emplace_back([&, side] {
      std::int64_t head = 0;
      for (int n = 0; n < 60; ++n) {
        together.arrive_and_wait();
        const bool same = n % 3 == 0;
        const auto meta = same ? shared[n] : batch_meta(origins[side], side == 0 ? n : head, (side == 0 ? n : head) + 1,
                                                        wall_clock_ms(), 1024);
        auto answer = device.relays[side]->relay_push_batch(meta, body_of(1024));
        if (!answer) {
          ADD_FAILURE() << answer.error().text();
          continue;  // still meeting the other at the barrier
        }
        // A batch found already kept is acknowledged as accepted too.
        EXPECT_EQ(answer->kind, PushKind::Accepted);
        acknowledged[side].push_back(meta.id);
        if (!same && side == 1) head = answer->head;
      }
    });
  }
  for (auto& t : racers) t.join();
  expect_each_stored_once(acknowledged[0]);
  expect_each_stored_once(acknowledged[1]);
  // 40 of each origin's own, and each of the 20 raced batches once.
  EXPECT_EQ(sql("SELECT count(*) FROM batches WHERE org_id = $1", {org_}).integer(0, 0), 100);
  expect_sequences_sound();
}

}  // namespace
}  // namespace vx::cloudsvc::testing
