#include "vx/platform/subprocess.hpp"

#include <gtest/gtest.h>

namespace vx::platform {
namespace {

TEST(Subprocess, CapturesOutputAndStatusWithoutAShell) {
  auto run = run_capture({"/bin/sh", "-c", "printf 'a b\\n'; exit 3"});
  ASSERT_TRUE(run.has_value()) << run.error().text;
  EXPECT_EQ(run->exit_status, 3);
  EXPECT_EQ(run->out, "a b\n");

  // Arguments reach the program as they are: no shell reads them.
  auto echo = run_capture({"printf", "%s|", "$(id)", "; rm -rf /", "*"});
  ASSERT_TRUE(echo.has_value());
  EXPECT_EQ(echo->out, "$(id)|; rm -rf /|*|");
}

TEST(Subprocess, AProgramThatCannotStartIsAnError) {
  EXPECT_FALSE(run_capture({"/nonexistent/program"}).has_value());
  EXPECT_FALSE(run_capture({}).has_value());
  EXPECT_EQ(find_in_path("no-such-program-here"), "");
  EXPECT_EQ(find_in_path("sh").empty(), false);
}

TEST(Subprocess, AChildPastItsTimeOutIsKilled) {
  const auto started = std::chrono::steady_clock::now();
  // The shell's own child holds the output open: it goes with the group.
  auto slow = run_capture({"/bin/sh", "-c", "printf early; sleep 30; true"}, std::chrono::milliseconds(300));
  ASSERT_TRUE(slow.has_value());
  EXPECT_TRUE(slow->timed_out);
  EXPECT_EQ(slow->exit_status, -1);
  EXPECT_EQ(slow->out, "early");
  // Killed well before its own end, however loaded the machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  // One that ends in time answers as without a time-out.
  auto quick = run_capture({"/bin/sh", "-c", "printf done; exit 4"}, std::chrono::seconds(10));
  ASSERT_TRUE(quick.has_value());
  EXPECT_FALSE(quick->timed_out);
  EXPECT_EQ(quick->exit_status, 4);
  EXPECT_EQ(quick->out, "done");
}

}  // namespace
}  // namespace vx::platform
