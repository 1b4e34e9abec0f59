// The program as a process: the launch line, the single-instance hand-over,
// and the close path on SIGTERM.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "program.hpp"
#include "temp_dir.hpp"

namespace vx::app {
namespace {

using testing::LaunchLine;
using testing::parse_launch_line;
using testing::Program;
using testing::TempDir;

TEST(Launch, HeadlessPrintsTheLaunchAddressAndServesIt) {
  TempDir data;
  Program program(data.path());
  ASSERT_TRUE(program.started());
  auto line = program.next_line();
  ASSERT_TRUE(line.has_value());
  auto launch = parse_launch_line(*line);
  ASSERT_TRUE(launch.has_value()) << *line;

  httplib::Client client("127.0.0.1", launch->port);
  // The client does not follow redirects by default, so the status seen is the launch address's
  // own 303 and not that of the page it leads to.
  auto opened = client.Get(launch->path);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->status, 303);
  EXPECT_TRUE(std::filesystem::is_directory(data.path() / "Quillora"));

  program.signal(SIGTERM);
  EXPECT_EQ(program.wait_exit(), 0);
}

TEST(Launch, ASecondLaunchOnTheSameDataFolderHandsOverAndExits) {
  TempDir data, other;
  Program first(data.path());
  auto line = first.next_line();
  ASSERT_TRUE(line.has_value());
  auto launch = parse_launch_line(*line);
  ASSERT_TRUE(launch.has_value());

  // The first program is still running on this folder, which is what makes this start a hand-over.
  Program second(data.path(), {"argument"});  // plain words are handed over; an unknown switch is refused
  EXPECT_EQ(second.wait_exit(), 0);
  EXPECT_FALSE(second.next_line().has_value());  // it printed nothing

  httplib::Client client("127.0.0.1", launch->port);
  // The first program must still serve after the hand-over; the page itself needs no cookie.
  auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);

  Program elsewhere(other.path());
  auto other_line = elsewhere.next_line();
  ASSERT_TRUE(other_line.has_value());
  auto other_launch = parse_launch_line(*other_line);
  ASSERT_TRUE(other_launch.has_value());
  // Both programs are alive here, so a different folder has to bring its own listener on its own
  // port.
  EXPECT_NE(other_launch->port, launch->port);

  first.signal(SIGTERM);
  elsewhere.signal(SIGINT);
  EXPECT_EQ(first.wait_exit(), 0);
  EXPECT_EQ(elsewhere.wait_exit(), 0);
}

TEST(Launch, RestartStartsAgainInTheSameProcessWithANewLaunchLine) {
  TempDir data;
  Program program(data.path());
  auto line = program.next_line();
  ASSERT_TRUE(line.has_value());
  auto launch = parse_launch_line(*line);
  ASSERT_TRUE(launch.has_value());

  httplib::Client client("127.0.0.1", launch->port);
  auto opened = client.Get(launch->path);
  ASSERT_TRUE(opened);
  const std::string set_cookie = opened->get_header_value("Set-Cookie");
  // Only the part before the first ';' goes back as a cookie: "name=value; HttpOnly" becomes
  // "name=value". The restart command needs this session.
  auto res = client.Post("/ipc/app_restart", {{"Cookie", set_cookie.substr(0, set_cookie.find(';'))}}, "{}",
                         "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);

  // Read from the same Program object, so the second launch line comes from the output already
  // being followed.
  auto next = program.next_line();
  ASSERT_TRUE(next.has_value());
  auto relaunch = parse_launch_line(*next);
  ASSERT_TRUE(relaunch.has_value()) << *next;
  // The path is compared because it carries the token. The port is not: the test takes whichever
  // one the new line names.
  EXPECT_NE(relaunch->path, launch->path);
  httplib::Client again("127.0.0.1", relaunch->port);
  auto page = again.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);

  program.signal(SIGTERM);
  // A restarted program must still close normally on the signal.
  EXPECT_EQ(program.wait_exit(), 0);
}

}  // namespace
}  // namespace vx::app
