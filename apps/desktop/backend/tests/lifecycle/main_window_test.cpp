// How an end of the window's browser is taken, the line that tells a lost
// one, and how many reopenings a short spell allows.

#include "lifecycle/main_window.hpp"

#include <gtest/gtest.h>
#include <signal.h>

namespace vx::app {
namespace {

using namespace std::chrono_literals;

// Wait statuses as waitpid gives them.
constexpr int exited(int status) { return status << 8; }
constexpr int killed(int signal) { return signal; }

TEST(MainWindow, AnEndIsAStartFailureACloseOrALostWindow) {
  const struct {
    const char* name;
    int status;
    bool reached;
    bool reopened;
    BrowserEndKind kind;
  } cases[] = {
      {"first window, never reached", exited(0), false, false, BrowserEndKind::StartFailed},
      {"first window, failed before reaching", exited(1), false, false, BrowserEndKind::StartFailed},
      {"closed by the user", exited(0), true, false, BrowserEndKind::Closed},
      {"crashed once up", killed(SIGSEGV), true, false, BrowserEndKind::Lost},
      {"killed once up", killed(SIGKILL), true, false, BrowserEndKind::Lost},
      {"failure status once up", exited(1), true, false, BrowserEndKind::Lost},
      {"reopened, crashed before reaching", killed(SIGSEGV), false, true, BrowserEndKind::Lost},
      {"reopened, closed before reaching", exited(0), false, true, BrowserEndKind::Closed},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(browser_end_kind({c.status, "crashpad: scaling_max_freq"}, c.reached, c.reopened), c.kind) << c.name;
  }
}

TEST(MainWindow, ALostWindowIsToldWithItsSignalOrStatusAndHowLongItWasUp) {
  EXPECT_EQ(browser_lost_line({killed(SIGSEGV), "x"}, 3min + 59s), "the window's browser ended (signal 11) after 3 minutes");
  EXPECT_EQ(browser_lost_line({exited(2), ""}, 10s), "the window's browser ended (status 2) after 0 minutes");
}

TEST(MainWindow, ThreeReopeningsAreAllowedWithinFiveMinutes) {
  const SteadyTime t0{};
  WindowReopenBudget budget;
  // Three at once, and a fourth refused while they are within the spell.
  for (int i = 0; i < kWindowReopenLimit; ++i) EXPECT_TRUE(budget.take(t0 + i * 1s)) << i;
  EXPECT_FALSE(budget.take(t0 + 4min));
  // A refusal is not counted: once the first is five minutes old, one more.
  EXPECT_TRUE(budget.take(t0 + kWindowReopenSpell));
  EXPECT_FALSE(budget.take(t0 + kWindowReopenSpell + 500ms));
  // Spread out, they never run out.
  WindowReopenBudget spread;
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(spread.take(t0 + i * 2min)) << i;
}

}  // namespace
}  // namespace vx::app
