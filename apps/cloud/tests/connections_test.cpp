// A process keeps its connections below its limit on open descriptors: a
// service serving TLS itself under the 1,024 systemd gives a unit by
// default, with more idle connections open to it than the limit, sheds the
// idle and unfinished ones for new ones and answers a clinic's own client.
#include <gtest/gtest.h>

#include "front_fixture.hpp"
#include "vx/platform/unique_fd.hpp"

namespace vx::cloudsvc::testing {
namespace {

using ConnectionsTest = FrontTest;

TEST_F(ConnectionsTest, UnderALimitOf1024OpenFilesMoreIdleConnectionsLeaveTheClinicsClientAnswered) {
  constexpr int kIdle = 1100;
  ASSERT_TRUE(descriptors_for(kIdle + 256)) << "the test's limit on open files is below " << kIdle + 256;
  Clinic c = wall_clock_clinic();
  vx::test_support::TempDir logs;
  const std::string log_file = (logs.path() / "service.log").string();
  Program service({}, tls_env({"QUILLORA_SERVICE_WORKERS=4"}), {}, log_file, QUILLORA_CLOUD_BIN, 1024);
  const int port = port_of(service.line());
  ASSERT_GT(port, 0);
  NormalClient normal(port, "owner@clinic.test", "owner-password", c.device);
  ASSERT_EQ(normal.first_round(), "");

  // Bare connections that never begin their handshake, as many as would
  // take every descriptor the process has.
  std::vector<vx::platform::UniqueFd> idle;
  for (int i = 0; i < kIdle; ++i) {
    const int fd = connect_loopback(port);
    ASSERT_GE(fd, 0) << "connection " << i;
    idle.emplace_back(fd);
  }
  // Each of the client's calls makes a connection and a handshake of its own.
  for (int i = 0; i < 5; ++i) normal.round();
  for (const std::string& failure : normal.failures()) ADD_FAILURE() << "the clinic's client: " << failure;
  RecordProperty("slowest", normal.slowest_text());
  idle.clear();
  // The process says how many it holds: the limit less what its database
  // connections and the rest need.
  std::ifstream logged(log_file);
  const std::string log((std::istreambuf_iterator<char>(logged)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("connections: 956 at most"), std::string::npos) << log;
  // And, once stopped, how many it closed past that bound, by source.
  service.stop();
  std::ifstream stopped(log_file);
  const std::string all((std::istreambuf_iterator<char>(stopped)), std::istreambuf_iterator<char>());
  EXPECT_NE(all.find("closed past the bound on connections from 127.0.0.1 ("), std::string::npos) << all;
}

}  // namespace
}  // namespace vx::cloudsvc::testing
