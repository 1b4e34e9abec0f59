// The service's log as a process writes it while many request threads log
// at once: every line one whole event, and the strangers' refusals counted,
// one line for each source with how many came from it.
#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <map>
#include <regex>
#include <thread>

#include "service_fixture.hpp"
#include "service_process.hpp"
#include "vx/test_support/temp_dir.hpp"

namespace vx::cloudsvc::testing {
namespace {

using LogLinesTest = ServiceTest;

TEST_F(LogLinesTest, LinesOfCallsAtOnceAreEachOneWholeEventAndRefusalsAreCountedBySource) {
  constexpr int kClients = 32;
  constexpr int kRounds = 100;
  now_ms_ = wall_clock_ms();
  const Clinic c = clinic("owner@clinic.test", vx::core::new_uuid7_text());
  vx::test_support::TempDir dir;
  const std::string log_file = (dir.path() / "service.log").string();
  auto env = service_env(shared_postgres().conninfo(db_), kApiKey);
  // Every call that takes a millisecond or more is a line of its own.
  for (const char* more : {"QUILLORA_SERVICE_WORKERS=16", "QUILLORA_SERVICE_SLOW_MS=1",
                           "QUILLORA_SERVICE_TRUSTED_PROXIES=127.0.0.1"}) {
    env.emplace_back(more);
  }
  auto service = std::make_unique<Program>(std::vector<std::string>{}, env, std::string(), log_file);
  const int port = port_of(service->line());
  ASSERT_GT(port, 0);

  // Each client alternates a clinic's call and a stranger's, the stranger
  // named by the proxy's forwarding header as a source of its own.
  const std::string list = json{{"action", "list"}, {"since", json::object()}}.dump();
  std::vector<std::thread> clients;
  std::vector<int> refused(kClients, 0);
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      httplib::Client client("127.0.0.1", port);
      for (int round = 0; round < kRounds; ++round) {
        const std::string auth = auth_value(c.device, "sync-pull", wall_clock_ms(), new_nonce(), list);
        auto kept = client.Post("/functions/v1/sync-pull", {{"x-vx-auth", auth}}, list, "application/json");
        EXPECT_TRUE(kept && kept->status == 200) << (kept ? kept->body : "no answer");
        auto stranger = client.Post("/functions/v1/sync-pull",
                                    {{"x-vx-auth", "junk"}, {"X-Forwarded-For", "203.0.113." + std::to_string(i)}},
                                    list, "application/json");
        if (stranger && stranger->status == 401) ++refused[i];
      }
    });
  }
  for (auto& t : clients) t.join();
  service.reset();  // stopped: what it counted is logged

  std::ifstream in(log_file);
  const std::regex whole(
      R"(quillora-cloud \S+ serving http://\S+ with 16 workers, schema at version \d+)"
      R"(|slow call: POST /functions/v1/sync-pull (200|401) in \d+ ms)"
      R"(|refused signature: /functions/v1/sync-pull bad_auth from 203\.0\.113\.(\d+) \((\d+) times?\))"
      R"(|quillora-cloud stopped)");
  std::map<int, int> counted;  // by source
  int lines = 0, slow = 0;
  for (std::string line; std::getline(in, line); ++lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, whole)) << "line " << lines + 1 << ": " << line;
    if (m[1].matched) ++slow;
    if (m[2].matched) {
      const int source = std::stoi(m[2].str());
      EXPECT_FALSE(counted.contains(source)) << line;
      counted[source] = std::stoi(m[3].str());
    }
  }
  RecordProperty("log_lines", std::to_string(lines));
  RecordProperty("slow_call_lines", std::to_string(slow));
  ASSERT_EQ(counted.size(), static_cast<std::size_t>(kClients));
  for (int i = 0; i < kClients; ++i) {
    EXPECT_EQ(refused[i], kRounds) << i;
    EXPECT_EQ(counted[i], refused[i]) << i;
  }
}

}  // namespace
}  // namespace vx::cloudsvc::testing
