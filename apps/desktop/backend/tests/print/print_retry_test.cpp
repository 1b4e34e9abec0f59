// A cold browser's first rendering may fail while its printing is still being
// set up: the engine renders the page once more, and a second failure is the
// user's "print_failed". The browser here is a stand-in that speaks the
// DevTools pipe and fails its first renderings as each case says, so the
// failure comes exactly where the case puts it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "print/print_engine.hpp"
#include "temp_dir.hpp"
#include "test_app.hpp"

namespace vx::app {
namespace {

// The stand-in browser: answers every command on fd 3 → fd 4 (JSON ended by a
// NUL byte), fails the Page.printToPDF calls whose numbers (from 1) are in
// `failing`, and serves the PDF of the others through the IO stream. It
// counts its renderings in `count_file`, one line each.
std::string stand_in_browser(const std::string& failing, const std::string& count_file) {
  return R"(#!/usr/bin/env python3
import base64, json, os
failing = {)" + failing +
         R"(}
count_file = ")" + count_file + R"("
inp = os.fdopen(3, "rb", buffering=0)
out = os.fdopen(4, "wb", buffering=0)
pdf = b"%PDF-1.4\n% stand-in\n%%EOF\n"
buffer = b""
printed = 0
def answer(message):
    out.write(json.dumps(message).encode() + b"\0")
while True:
    chunk = inp.read(65536)
    if not chunk:
        break
    buffer += chunk
    while b"\0" in buffer:
        raw, buffer = buffer.split(b"\0", 1)
        command = json.loads(raw)
        method = command.get("method")
        reply = {"id": command["id"]}
        if "sessionId" in command:
            reply["sessionId"] = command["sessionId"]
        if method == "Browser.close":
            raise SystemExit(0)
        if method == "Page.printToPDF":
            printed += 1
            with open(count_file, "a") as f:
                f.write("render\n")
            if printed in failing:
                reply["error"] = {"code": -32000, "message": "Printing is not available"}
            else:
                reply["result"] = {"stream": "stream-1"}
        elif method == "IO.read":
            reply["result"] = {"data": base64.b64encode(pdf).decode(), "base64Encoded": True, "eof": True}
        elif method == "Target.createBrowserContext":
            reply["result"] = {"browserContextId": "context-1"}
        elif method == "Target.createTarget":
            reply["result"] = {"targetId": "target-1"}
        elif method == "Target.attachToTarget":
            reply["result"] = {"sessionId": "session-1"}
        elif method == "Runtime.evaluate":
            reply["result"] = {"result": {"type": "boolean", "value": True}}
        else:
            reply["result"] = {}
        answer(reply)
)";
}

std::size_t lines_of(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::size_t n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

TEST(PrintEngineRetry, AColdBrowsersFailedFirstRenderingIsRenderedOnceMore) {
  struct Case {
    const char* name;
    const char* failing;  // the renderings that fail, counted over the runs
    int runs;
    bool last_printed;  // the last run's outcome
    std::size_t renderings;
  };
  for (const Case& c : {Case{"the second rendering succeeds", "1", 1, true, 2},
                        Case{"the second rendering fails too", "1, 2", 1, false, 2},
                        Case{"nothing fails: one rendering", "", 1, true, 1},
                        Case{"a warm browser's failure is not rendered again", "2", 2, false, 2}}) {
    SCOPED_TRACE(c.name);
    testing::TempDir folder;
    const auto count_file = folder.path() / "renderings";
    const auto program = folder.path() / "browser";
    std::ofstream(program) << stand_in_browser(c.failing, count_file.string());
    ::chmod(program.c_str(), 0700);

    auto app = testing::make_app();
    ASSERT_NE(app, nullptr);
    PrintEngine* running = nullptr;
    std::vector<std::thread> reporters;
    PrintPageHost host{[](const std::string&) { return std::string("data:text/html,<p>page</p>"); },
                       "http://127.0.0.1:9", "quillora_print_9",
                       [&](const std::string& job) {
                         // The page's ready report, as soon as the page is admitted.
                         reporters.emplace_back([&running, job] { running->job_ready(job, 100); });
                         return std::string("cookie");
                       },
                       [](const std::string&) {}};
    PrintEngineOptions options;
    options.chromium = program.string();
    options.cold_wait = std::chrono::seconds(30);
    PrintEngine engine(std::move(host), options);
    running = &engine;
    std::expected<PrintRunResult, AppError> result = std::unexpected(AppError::internal("not run"));
    for (int run = 0; run < c.runs; ++run) {
      result = engine.run(*app, "<p>x</p>", PageGeometry{80, std::nullopt, 4, 4, 4, 4}, PrintAction{});
      for (std::thread& t : reporters) t.join();
      reporters.clear();
    }
    if (c.last_printed) {
      ASSERT_TRUE(result) << app_error_display(result.error());
      ASSERT_TRUE(result->pdf_base64);
      EXPECT_FALSE(result->pdf_base64->empty());
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(app_error_code(result.error()), "print_failed");
    }
    EXPECT_EQ(lines_of(count_file), c.renderings);
    engine.shutdown();
  }
}

}  // namespace
}  // namespace vx::app
