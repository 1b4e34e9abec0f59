// The progress beat: every report passes through in order, and while a job
// says nothing the last report goes out again, a phase's with the time spent
// in it; a new report moves the next repetition back by a whole beat.

#include "vx/sync/progress_beat.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vx::sync {
namespace {

using namespace std::chrono_literals;

// What a beat's sink heard, with a wait for the n-th report.
class Heard {
 public:
  ProgressBeat::Sink sink() {
    return [this](const BeatReport& r) {
      std::lock_guard lock(mutex_);
      reports_.push_back(r);
      changed_.notify_all();
    };
  }
  std::vector<BeatReport> wait_for(std::size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 30s, [&] { return reports_.size() >= n; });
    return reports_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<BeatReport> reports_;
};

TEST(ProgressBeat, ReportsPassThroughAndTheLastPhaseIsSentAgainWithItsTime) {
  Heard heard;
  std::size_t own_count = 0;
  // Held by the sink, so the test sees when the beat lets go of it.
  auto held = std::make_shared<int>(0);
  {
    ProgressBeat beat([sink = heard.sink(), held](const BeatReport& r) { sink(r); }, 20ms);
    const Progress progress = beat.progress();
    const PhaseReport phase = beat.phase();
    progress(10, 40);
    progress(40, 40);
    phase("applying", "");
    phase("applying", "duplicates");
    // The four went out before the calls returned; wait for two repetitions after them.
    own_count = heard.wait_for(0).size();
    const std::vector<BeatReport> got = heard.wait_for(own_count + 2);
    std::vector<BeatReport> own;
    for (const BeatReport& r : got)
      if (!r.again) own.push_back(r);
    ASSERT_EQ(own.size(), 4u);
    EXPECT_EQ(own[0].done, 10u);
    EXPECT_TRUE(own[0].phase.empty());
    EXPECT_EQ(own[1].done, 40u);
    // A phase keeps the last count.
    EXPECT_EQ(own[2].phase, "applying");
    EXPECT_EQ(own[2].step, "");
    EXPECT_EQ(own[2].done, 40u);
    EXPECT_EQ(own[3].step, "duplicates");
    // After the last of its own, the same step again, the time in the phase growing.
    ASSERT_GE(got.size(), own_count + 2);
    for (std::size_t i = own_count; i < got.size(); ++i) {
      EXPECT_TRUE(got[i].again) << i;
      EXPECT_EQ(got[i].phase, "applying");
      EXPECT_EQ(got[i].step, "duplicates");
      EXPECT_EQ(got[i].total, 40u);
      EXPECT_GE(got[i].phase_ms, got[i - 1].phase_ms);
    }
    EXPECT_GE(got[own_count + 1].phase_ms, 20);
  }
  // Nothing after the beat is gone: its thread has ended and no copy of its
  // sink is left to call.
  EXPECT_EQ(held.use_count(), 1) << "the beat kept its sink";
}

TEST(ProgressBeat, NothingIsSentBeforeTheFirstReportAndANewPhaseStartsItsTimeAgain) {
  Heard heard;
  ProgressBeat beat(heard.sink(), 10ms);
  std::this_thread::sleep_for(40ms);
  EXPECT_TRUE(heard.wait_for(0).empty());
  beat.phase()("applying", "");
  heard.wait_for(3);
  beat.phase()("checkpoint", "");
  const std::vector<BeatReport> got = heard.wait_for(0);
  const auto checkpoint = std::ranges::find(got, std::string("checkpoint"), &BeatReport::phase);
  ASSERT_NE(checkpoint, got.end());
  EXPECT_EQ(checkpoint->phase_ms, 0);
  EXPECT_FALSE(checkpoint->again);
  EXPECT_GE(std::prev(checkpoint)->phase_ms, 10);
}

}  // namespace
}  // namespace vx::sync
