// The print engine with its own Chromium: a page that never reports ready
// fails the job after the ready wait, and the job, its page and its cookie
// are gone afterwards; the browser stays for the next job. A cold browser's
// first page gets the time and the loaded document it needs. A browser that
// died of a signal left its dump in its own profile only.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "print/print_engine.hpp"
#include "temp_dir.hpp"
#include "test_app.hpp"
#include "vx/core/ids.hpp"
#include "vx/platform/subprocess.hpp"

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

// The print engine's browser keeps its crash database and dumps in its own
// profile, never in the user's configuration folder, even when it dies of a
// signal; the dump goes with the profile.
TEST(PrintEngineTest, ABrowserKilledByASignalLeavesItsDumpInItsProfileOnly) {
  if (::access(vx::platform::kChromiumPath, X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
  testing::TempDir tmp;
  const char* home_before = std::getenv("HOME");
  const std::string home_text = home_before != nullptr ? home_before : "";
  ::setenv("HOME", (tmp.path() / "home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (tmp.path() / "config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (tmp.path() / "cache").c_str(), 1);
  {
    auto app = testing::make_app();
    ASSERT_NE(app, nullptr);
    PrintPageHost host{[](const std::string&) { return std::string("data:text/html,<p>silent</p>"); },
                       "http://127.0.0.1:9", "quillora_print_9", [](const std::string&) { return std::string("c"); },
                       [](const std::string&) {}};
    PrintEngineOptions options;
    options.ready_wait = std::chrono::seconds(1);
    options.cold_wait = std::chrono::seconds(1);
    PrintEngine engine(std::move(host), options);
    ASSERT_FALSE(engine.run(*app, "<p>x</p>", PageGeometry{210, 297, 12, 12, 14, 12}, PrintAction{}));
    const auto browser = engine.browser_pid();
    ASSERT_TRUE(browser);
    ASSERT_EQ(::kill(*browser, SIGSEGV), 0);
    const auto dump_in_profile = [&] {
      std::error_code ec;
      for (std::filesystem::recursive_directory_iterator it(tmp.path() / "cache" / "quillora", ec), end;
           !ec && it != end; it.increment(ec)) {
        if (it->path().extension() == ".dmp") return true;
      }
      return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((engine.browser_pid() || !dump_in_profile()) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_FALSE(engine.browser_pid());
    EXPECT_TRUE(dump_in_profile());
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "home" / ".config" / "chromium"));
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "config" / "chromium"));
    engine.shutdown();
    EXPECT_FALSE(dump_in_profile());
  }
  ::setenv("HOME", home_text.c_str(), 1);
  if (home_before == nullptr) ::unsetenv("HOME");
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("XDG_CACHE_HOME");
}

// Reporter threads standing in for the print page's ready report; joined on
// every way out of a test, a failed assertion's too, before the engine they
// report to is gone.
class Reporters {
 public:
  Reporters() = default;
  Reporters(const Reporters&) = delete;
  Reporters& operator=(const Reporters&) = delete;
  ~Reporters() {
    for (std::thread& t : threads_) {
      if (t.joinable()) t.join();
    }
  }
  // Reports `job` ready to the engine `*engine` after `delay`.
  void report_after(PrintEngine* const& engine, const std::string& job, std::chrono::milliseconds delay) {
    threads_.emplace_back([&engine, job, delay] {
      std::this_thread::sleep_for(delay);
      engine->job_ready(job, 100);
    });
  }

 private:
  std::vector<std::thread> threads_;
};

// The text of a PDF given in base64.
std::string pdf_text(const std::string& base64) {
  auto bytes = vx::core::base64_decode_with_alphabet(base64, vx::core::Base64Alphabet::Standard, true);
  if (!bytes) return {};
  testing::TempDir folder;
  const auto file = folder.path() / "page.pdf";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()),
                                              static_cast<std::streamsize>(bytes->size()));
  auto text = vx::platform::run_capture({"pdftotext", file.string(), "-"});
  return text ? text->out : std::string();
}

// A freshly started browser's first page may report ready well after the
// ready wait of a warm one, or, on a busy machine, before its document has
// replaced the blank one the page was opened on: the first job waits the cold
// wait for the report, and renders the job's document once it has loaded.
// Warm, the same slow page no longer gets the cold wait.
TEST(PrintEngineTest, TheFirstJobOfAColdBrowserWaitsForItsPage) {
  if (::access(vx::platform::kChromiumPath, X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
  struct Case {
    const char* name;
    std::chrono::milliseconds report_after;
  };
  for (const Case& c : {Case{"a slow page", std::chrono::seconds(3)}, Case{"a report before the document", {}}}) {
    SCOPED_TRACE(c.name);
    auto app = testing::make_app();
    ASSERT_NE(app, nullptr);
    PrintEngine* running = nullptr;
    Reporters reporters;
    PrintPageHost host{[](const std::string&) { return std::string("data:text/html,<p>slow page</p>"); },
                       "http://127.0.0.1:9", "quillora_print_9",
                       [&](const std::string& job) {
                         reporters.report_after(running, job, c.report_after);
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
    ASSERT_TRUE(first->pdf_base64 && !first->pdf_base64->empty());
    EXPECT_NE(pdf_text(*first->pdf_base64).find("slow page"), std::string::npos);
    EXPECT_EQ(first->height_mm, 100);
    if (c.report_after > options.ready_wait) {
      auto second = engine.run(*app, "<p>x</p>", page, PrintAction{});
      ASSERT_FALSE(second);
      EXPECT_EQ(app_error_display(second.error()), "the document did not finish loading for printing");
    }
    engine.shutdown();
  }
}

}  // namespace
}  // namespace vx::app
