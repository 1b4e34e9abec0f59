#pragma once
// A suite whose cases need only a started program (a signed-in clinic, its
// reference data) starts it once for all of them: the fixture derives from
// OneProgramPerSuite<Itself, Shared> and gives
// `static std::unique_ptr<Shared> start_shared()`, null when the program could
// not be made ready. Each case writes under records of its own, so what one
// case writes is nothing the next one reads.
//
// The build finds suites by this base and runs each of them as one CTest
// entry (apps/desktop/backend/CMakeLists.txt): run on their own, as CTest runs
// every other case, the cases would start the program once each again.

#include <gtest/gtest.h>

#include <memory>

namespace vx::app::testing {

template <class Suite, class Shared>
class OneProgramPerSuite : public ::testing::Test {
 public:
  static void SetUpTestSuite() { shared_ = Suite::start_shared(); }
  static void TearDownTestSuite() { shared_.reset(); }

 protected:
  void SetUp() override { ASSERT_NE(shared_, nullptr) << "the suite's program is not ready"; }
  static Shared& shared() { return *shared_; }

 private:
  static inline std::unique_ptr<Shared> shared_;
};

}  // namespace vx::app::testing
