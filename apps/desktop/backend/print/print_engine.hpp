#pragma once
// The print engine: turns a document that the interface laid out as HTML into
// a preview PDF, a printed job or a saved PDF file. For every request it opens
// the print page in a browser context of its own in the engine's one headless
// Chromium (started at the first job, and again after it exited), hands the
// page the HTML through the job map, waits for the page's ready report, and
// then renders the PDF (and prints it through the print service). The job,
// its page, its context and its cookie are gone when a run returns.
// Thread-safe: several runs may be under way at once; the job map's mutex is
// held only for single lookups, inserts and removals.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "app/app_error.hpp"
#include "print/print_request.hpp"
#include "shell/browser_arguments.hpp"
#include "vx/platform/chromium.hpp"

namespace vx::app {

// Where print pages come from and who may call back: the shell's server.
struct PrintPageHost {
  // The page address of a job.
  std::function<std::string(const std::string& job_id)> page_url;
  // The origin the job's cookie is set for, and the cookie's name.
  std::string cookie_url;
  std::string cookie_name;
  // Gives the cookie value that admits the job's page; withdraws it.
  std::function<std::string(const std::string& job_id)> admit;
  std::function<void(const std::string& job_id)> revoke;
};

struct PrintEngineOptions {
  std::chrono::milliseconds ready_wait = std::chrono::seconds(20);
  std::chrono::milliseconds output_wait = std::chrono::seconds(120);
  // The set-up calls and the ready wait of a browser that has not yet had a
  // page ready: a cold start loads the browser, the print page's scripts and
  // its fonts from disk, which on a busy machine takes several seconds more.
  std::chrono::milliseconds cold_wait = std::chrono::seconds(60);
  std::string chromium = browser_program();
};

class PrintEngine {
 public:
  explicit PrintEngine(PrintPageHost host, PrintEngineOptions options = {});
  PrintEngine(const PrintEngine&) = delete;
  PrintEngine& operator=(const PrintEngine&) = delete;
  // Ends the engine's browser.
  ~PrintEngine();

  // Runs one request to its end (blocking: call it on the blocking pool).
  // `app` shows the save dialog of a savePdf.
  std::expected<PrintRunResult, AppError> run(App& app, const std::string& html, const PageGeometry& page,
                                              const PrintAction& action);

  // A copy of the job's HTML; Internal "unknown print job" when there is none.
  std::expected<std::string, AppError> job_html(const std::string& job_id) const;
  // Delivers the first ready report of a job; later ones and unknown jobs
  // change nothing.
  void job_ready(const std::string& job_id, double height_mm);

  // Ends the browser now (the program is ending).
  void shutdown();

  // For tests: the jobs under way, and the browser's process while it runs.
  std::size_t job_count() const;
  std::optional<pid_t> browser_pid() const;

 private:
  // The one-shot ready report of a job.
  struct ReadySlot {
    std::mutex mutex;
    std::condition_variable reported;
    std::optional<double> height_mm;
  };
  struct Job {
    std::string html;
    std::shared_ptr<ReadySlot> ready;  // null once the first report took it
  };
  // The running browser with its temporary profile folder, removed with it.
  struct Browser {
    std::unique_ptr<vx::platform::Chromium> chromium;
    std::filesystem::path profile;
    // A page of this browser has reported ready (it is past its start).
    std::atomic<bool> warm{false};
    ~Browser();
  };

  std::expected<std::shared_ptr<Browser>, AppError> browser();
  // A job's page: its DevTools session, and whether the browser is still
  // cold (no page of it had reported ready when the job began).
  struct JobPage {
    const std::string& session;
    bool cold = false;
  };
  // The steps after the page was opened: the ready wait and the action.
  std::expected<PrintRunResult, AppError> run_job(App& app, vx::platform::Chromium& chromium, const JobPage& job,
                                                  ReadySlot& ready, std::chrono::milliseconds ready_wait,
                                                  const PageGeometry& page, const PrintAction& action);
  // The page's PDF. A cold browser's page is rendered once it shows its
  // document loaded, and once more on the same browser when that fails; a
  // failure after that is `print_failed`, its cause in the log.
  std::expected<std::string, AppError> render(vx::platform::Chromium& chromium, const JobPage& job,
                                              const PageGeometry& page);

  PrintPageHost host_;
  PrintEngineOptions options_;

  mutable std::mutex jobs_mutex_;
  std::map<std::string, Job> jobs_;

  mutable std::mutex browser_mutex_;
  std::shared_ptr<Browser> browser_;
};

}  // namespace vx::app
