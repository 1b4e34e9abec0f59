// The print engine with its own Chromium: a page that never reports ready
// fails the job after the ready wait, and the job, its page and its cookie
// are gone afterwards; the browser stays for the next job.

#include <gtest/gtest.h>

#include <unistd.h>

#include <set>
#include <thread>
#include <vector>

#include "print/print_engine.hpp"
#include "test_app.hpp"

namespace vx::app {
namespace {

TEST(PrintEngineTest, ASilentPageFailsAfterTheReadyWaitAndLeavesNothing) {
  if (::access(vx::platform::kChromiumPath, X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
  auto app = testing::make_app();
  ASSERT_NE(app, nullptr);
  std::set<std::string> admitted;
  std::set<std::string> revoked;
  PrintPageHost host{[](const std::string&) { return std::string("data:text/html,<p>silent</p>"); },
                     "http://127.0.0.1:9", "quillora_print_9",
                     [&](const std::string& job) {
                       admitted.insert(job);
                       return std::string("cookie");
                     },
                     [&](const std::string& job) { revoked.insert(job); }};
  PrintEngineOptions options;
  options.ready_wait = std::chrono::seconds(1);
  options.cold_wait = std::chrono::seconds(1);
  PrintEngine engine(std::move(host), options);
  const PageGeometry page{210, 297, 12, 12, 14, 12};
  for (int round = 0; round < 2; ++round) {
    auto result = engine.run(*app, "<p>x</p>", page, PrintAction{});
    ASSERT_FALSE(result);
    EXPECT_EQ(app_error_display(result.error()), "the document did not finish loading for printing");
    EXPECT_EQ(engine.job_count(), 0U);
    EXPECT_EQ(admitted, revoked);
  }
  EXPECT_EQ(admitted.size(), 2U);
  const auto browser = engine.browser_pid();
  ASSERT_TRUE(browser);
  engine.shutdown();
  EXPECT_FALSE(engine.browser_pid());
  EXPECT_NE(::kill(*browser, 0), 0);  // reaped
}

// A freshly started browser's first page may report ready well after the
// ready wait of a warm one: the first job waits the cold wait for it.
TEST(PrintEngineTest, TheFirstJobOfAColdBrowserWaitsForItsSlowPage) {
  if (::access(vx::platform::kChromiumPath, X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
  auto app = testing::make_app();
  ASSERT_NE(app, nullptr);
  PrintEngine* running = nullptr;
  std::vector<std::thread> reporters;
  PrintPageHost host{[](const std::string&) { return std::string("data:text/html,<p>slow</p>"); },
                     "http://127.0.0.1:9", "quillora_print_9",
                     [&](const std::string& job) {
                       reporters.emplace_back([&running, job] {
                         std::this_thread::sleep_for(std::chrono::seconds(3));
                         running->job_ready(job, 100);
                       });
                       return std::string("cookie");
                     },
                     [](const std::string&) {}};
  PrintEngineOptions options;
  options.ready_wait = std::chrono::seconds(1);
  options.cold_wait = std::chrono::seconds(30);
  PrintEngine engine(std::move(host), options);
  running = &engine;
  const PageGeometry page{80, std::nullopt, 4, 4, 4, 4};
  auto first = engine.run(*app, "<p>x</p>", page, PrintAction{});
  ASSERT_TRUE(first) << app_error_display(first.error());
  EXPECT_TRUE(first->pdf_base64 && !first->pdf_base64->empty());
  EXPECT_EQ(first->height_mm, 100);
  // Warm now: the same slow page no longer gets the cold wait.
  auto second = engine.run(*app, "<p>x</p>", page, PrintAction{});
  ASSERT_FALSE(second);
  EXPECT_EQ(app_error_display(second.error()), "the document did not finish loading for printing");
  for (std::thread& t : reporters) t.join();
  engine.shutdown();
}

}  // namespace
}  // namespace vx::app
