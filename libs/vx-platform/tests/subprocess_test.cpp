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

}  // namespace
}  // namespace vx::platform
