// Leaving the clinic across the restart of the real program: the command
// leaves the marker while the store stays in use, and the restarted program
// sets the clinic's files aside and starts on a new, empty store.

#include <gtest/gtest.h>
#include <httplib.h>

#include "data_fixture.hpp"
#include "markers.hpp"
#include "program.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;

TEST(SignOutProcess, TheRestartAfterLeavingTheClinicSetsItsFilesAside) {
  TempDir root;
  const fs::path data = root.path() / "Quillora";
  Program program(root.path(), {},
                  {"XDG_DATA_HOME=" + (root.path() / "xdg").string(),
                   "LOCALAPPDATA=" + (root.path() / "local").string()});
  ASSERT_TRUE(program.started());
  auto line = program.next_line();
  ASSERT_TRUE(line);
  auto launch = parse_launch_line(*line);
  ASSERT_TRUE(launch) << *line;
  const std::string old_key = read_file(data / "keys" / "db.key");
  ASSERT_FALSE(old_key.empty());

  httplib::Client client("127.0.0.1", launch->port);
  auto opened = client.Get(launch->path);
  ASSERT_TRUE(opened);
  const std::string set_cookie = opened->get_header_value("Set-Cookie");
  const httplib::Headers cookie = {{"Cookie", set_cookie.substr(0, set_cookie.find(';'))}};
  auto left = client.Post("/ipc/auth_sign_out_clinic", cookie, "{}", "application/json");
  ASSERT_TRUE(left);
  EXPECT_EQ(left->status, 200);
  EXPECT_EQ(left->body, "null");
  EXPECT_EQ(read_file(data / kSignOutMarker), "1");
  EXPECT_TRUE(fs::exists(data / "db" / "dental.db"));  // nothing moves before the restart

  auto restarted = client.Post("/ipc/app_restart", cookie, "{}", "application/json");
  ASSERT_TRUE(restarted);
  EXPECT_EQ(restarted->status, 200);
  auto next = program.next_line();
  ASSERT_TRUE(next);
  ASSERT_TRUE(parse_launch_line(*next)) << *next;

  EXPECT_FALSE(fs::exists(data / kSignOutMarker));
  auto aside = only_folder_with_prefix(data, "signed-out-");
  ASSERT_TRUE(aside);
  EXPECT_TRUE(fs::exists(*aside / "db" / "dental.db"));
  EXPECT_EQ(read_file(*aside / "keys" / "db.key"), old_key);
  // The new start made a store of its own, as on a computer without a clinic.
  const std::string new_key = read_file(data / "keys" / "db.key");
  EXPECT_FALSE(new_key.empty());
  EXPECT_NE(new_key, old_key);

  program.signal(SIGTERM);
  EXPECT_EQ(program.wait_exit(), 0);
}

}  // namespace
}  // namespace vx::app
