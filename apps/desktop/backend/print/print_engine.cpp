#include "print/print_engine.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <future>

#include "print/pdf_output.hpp"
#include "print/print_profiles.hpp"
#include "shell/browser_arguments.hpp"
#include "shell/browser_profile.hpp"
#include "shell/dialogs.hpp"
#include "state/app_state.hpp"
#include "vx/diag/log.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/print/print_log.hpp"
#include "vx/platform/printers.hpp"
#include "vx/platform/working_file.hpp"

namespace vx::app {

namespace {

using vx::platform::Chromium;

// The print page's viewport, in CSS pixels.
constexpr int kPageWidthPx = 1000;
constexpr int kPageHeightPx = 1200;
// DevTools calls that only set up or tear down a job.
constexpr auto kSetupCallTimeout = std::chrono::seconds(10);

// Print failures are told in the engine's own words (never the document's),
// so their log line may carry the text beside the reference.

AppError validation(std::string_view code) { return AppError(vx::db::DbError::validation(code)); }

// A PDF that the browser did not render: the user is told that printing
// failed; the browser's own words go to the log.
AppError printing_failed(const RenderFailure& f) {
  vx::diag::log_write(vx::diag::LogLevel::Error, "print", "printing: " + f.text);
  return validation("print_failed");
}

// Waits until the page attached as `session` shows the job's document
// loaded: no longer the blank one the page was opened on, its load event
// fired. The blank document keeps the promise open until the navigation
// replaces it, which ends the call with an error: the next call then reads
// the job's document. Every call returns on an event of the page, never on a
// poll.
bool await_job_page(Chromium& chromium, const std::string& session, std::chrono::steady_clock::time_point deadline) {
  const std::string expression =
      "new Promise(done => { if (location.href === 'about:blank') return;"
      " if (document.readyState === 'complete') done(true);"
      " else addEventListener('load', () => done(true), { once: true }); })";
  // A document is replaced at most a few times on its way to the job's page.
  for (int attempt = 0; attempt < 4; ++attempt) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds::zero()) return false;
    auto loaded = chromium.call("Runtime.evaluate",
                                {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}},
                                session, left);
    if (loaded && loaded->contains("result") && (*loaded)["result"].value("value", false)) return true;
    if (!loaded && loaded.error().timed_out) return false;
  }
  return false;
}

// A new empty folder for the browser's profile, among the browsers' profiles
// in the user's cache folder.
std::expected<std::filesystem::path, AppError> new_profile_folder() {
  auto base = browser_cache_folder();
  if (!base) return std::unexpected(AppError::internal_logged("print window: " + base.error()));
  auto made = make_print_profile(*base);
  if (!made) return std::unexpected(AppError::internal_logged("print window: " + made.error()));
  return *made;
}

// The PDF saved where the user chose; a folder, a FIFO or a device at that
// name, or a folder that is not there, is `pdf_save_failed` and left as it was.
std::expected<void, AppError> write_pdf_file(App& app, const std::filesystem::path& path, const std::string& bytes) {
  const std::span<const std::uint8_t> contents(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  auto w = vx::platform::save_file_replacing(path, contents, working_notes_folder(app));
  if (w) return {};
  if (w.error().kind != vx::platform::SaveFailure::Io) return std::unexpected(validation("pdf_save_failed"));
  return std::unexpected(
      AppError::internal_logged(std::string("could not save the PDF: ") + std::strerror(w.error().errno_value)));
}

// The chosen path of the save dialog, none when cancelled.
std::expected<std::optional<std::filesystem::path>, AppError> ask_pdf_save_path(App& app, const std::string& title,
                                                                                const std::string& name) {
  auto answer = std::make_shared<std::promise<std::expected<std::optional<std::filesystem::path>, AppError>>>();
  auto chosen = answer->get_future();
  ask_save_path(app, title, name, dialog_filters::kPdf,
                [answer](std::expected<std::optional<std::filesystem::path>, AppError> path) {
                  answer->set_value(std::move(path));
                });
  return chosen.get();
}

}  // namespace

PrintEngine::Browser::~Browser() {
  chromium.reset();
  std::error_code ec;
  if (!profile.empty()) std::filesystem::remove_all(profile, ec);
}

PrintEngine::PrintEngine(PrintPageHost host, PrintEngineOptions options)
    : host_(std::move(host)), options_(std::move(options)) {}

PrintEngine::~PrintEngine() { shutdown(); }

void PrintEngine::shutdown() {
  std::shared_ptr<Browser> browser;
  {
    std::lock_guard lock(browser_mutex_);
    browser = std::move(browser_);
  }
  browser.reset();
}

std::size_t PrintEngine::job_count() const {
  std::lock_guard lock(jobs_mutex_);
  return jobs_.size();
}

std::optional<pid_t> PrintEngine::browser_pid() const {
  std::lock_guard lock(browser_mutex_);
  if (!browser_ || !browser_->chromium->running()) return std::nullopt;
  return browser_->chromium->pid();
}

std::expected<std::shared_ptr<PrintEngine::Browser>, AppError> PrintEngine::browser() {
  std::lock_guard lock(browser_mutex_);
  if (browser_ && browser_->chromium->running()) return browser_;
  browser_.reset();
  auto profile = new_profile_folder();
  if (!profile) return std::unexpected(std::move(profile.error()));
  auto started = std::make_shared<Browser>();
  started->profile = *profile;
  if (auto prepared = prepare_browser_profile(*profile); !prepared) {
    return std::unexpected(AppError::internal_logged("print window: " + prepared.error()));
  }
  if (auto scratch = prepare_browser_scratch(*profile); !scratch) {
    return std::unexpected(AppError::internal_logged("print window: " + scratch.error()));
  }
  vx::platform::ChromiumOptions chromium;
  chromium.executable = options_.chromium;
  chromium.arguments = browser_arguments(*profile);
  set_browser_scratch(chromium, *profile);
  chromium.arguments.insert(chromium.arguments.end(), {"--headless", "--disable-gpu", "about:blank"});
  auto launched = Chromium::launch(std::move(chromium));
  if (!launched) return std::unexpected(AppError::internal_logged("print window: " + launched.error().text));
  started->chromium = std::move(*launched);
  browser_ = started;
  return started;
}

std::expected<std::string, AppError> PrintEngine::job_html(const std::string& job_id) const {
  std::lock_guard lock(jobs_mutex_);
  auto it = jobs_.find(job_id);
  if (it == jobs_.end()) return std::unexpected(AppError::internal_logged("unknown print job"));
  return it->second.html;
}

void PrintEngine::job_ready(const std::string& job_id, double height_mm) {
  std::shared_ptr<ReadySlot> slot;
  {
    std::lock_guard lock(jobs_mutex_);
    auto it = jobs_.find(job_id);
    if (it == jobs_.end()) return;
    slot = std::move(it->second.ready);
  }
  if (!slot) return;
  std::lock_guard lock(slot->mutex);
  slot->height_mm = height_mm;
  slot->reported.notify_all();
}

std::expected<PrintRunResult, AppError> PrintEngine::run(App& app, const std::string& html, const PageGeometry& page,
                                                         const PrintAction& action) {
  const std::string job_id = vx::core::new_uuid7_text();
  auto ready = std::make_shared<ReadySlot>();
  {
    std::lock_guard lock(jobs_mutex_);
    jobs_[job_id] = Job{html, ready};
  }
  std::shared_ptr<Browser> browser;
  std::string context;
  std::string target;
  std::expected<PrintRunResult, AppError> outcome = std::unexpected(AppError::internal_logged("print window: not opened"));

  auto opened = this->browser();
  if (!opened) {
    outcome = std::unexpected(std::move(opened.error()));
  } else {
    browser = *opened;
    Chromium& chromium = *browser->chromium;
    // Until a page of this browser has reported ready, it may still be
    // starting: its first calls and its first page get the cold wait.
    const bool cold = !browser->warm.load();
    const auto setup_wait = cold ? std::max<std::chrono::milliseconds>(kSetupCallTimeout, options_.cold_wait)
                                 : std::chrono::milliseconds(kSetupCallTimeout);
    auto window_error = [](const vx::platform::ChromiumError& e) {
      return AppError::internal_logged("print window: " + platform_error_text(e.text, static_cast<std::uint32_t>(e.code)));
    };
    // Each job in a context of its own: the print cookie has one name per
    // server, so two jobs' pages must not share a cookie jar.
    auto created = chromium.call("Target.createBrowserContext", {{"disposeOnDetach", true}}, {}, setup_wait);
    if (!created) {
      outcome = std::unexpected(window_error(created.error()));
    } else {
      context = created->value("browserContextId", "");
      auto page_target = chromium.call("Target.createTarget",
                                       {{"url", "about:blank"},
                                        {"browserContextId", context},
                                        {"width", kPageWidthPx},
                                        {"height", kPageHeightPx},
                                        {"background", true}},
                                       {}, setup_wait);
      if (!page_target) {
        outcome = std::unexpected(window_error(page_target.error()));
      } else {
        target = page_target->value("targetId", "");
        auto attached =
            chromium.call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}}, {}, setup_wait);
        const std::string session = attached ? attached->value("sessionId", "") : "";
        std::expected<nlohmann::json, vx::platform::ChromiumError> step =
            attached ? std::expected<nlohmann::json, vx::platform::ChromiumError>(nlohmann::json::object())
                     : std::unexpected(attached.error());
        if (step) {
          step = chromium.call("Network.setCookie",
                               {{"name", host_.cookie_name},
                                {"value", host_.admit(job_id)},
                                {"url", host_.cookie_url},
                                {"path", "/"},
                                {"httpOnly", true},
                                {"sameSite", "Strict"}},
                               session, setup_wait);
        }
        if (step) {
          step = chromium.call("Page.navigate", {{"url", host_.page_url(job_id)}}, session, setup_wait);
        }
        if (!step) {
          outcome = std::unexpected(window_error(step.error()));
        } else {
          const auto ready_wait = cold ? std::max(options_.ready_wait, options_.cold_wait) : options_.ready_wait;
          outcome = run_job(app, chromium, JobPage{session, cold}, *ready, ready_wait, page, action);
          std::lock_guard lock(ready->mutex);
          if (ready->height_mm) browser->warm = true;
        }
      }
    }
  }

  // Clean-up, whatever the outcome.
  if (browser) {
    Chromium& chromium = *browser->chromium;
    if (!target.empty()) (void)chromium.call("Target.closeTarget", {{"targetId", target}}, {}, kSetupCallTimeout);
    if (!context.empty()) {
      (void)chromium.call("Target.disposeBrowserContext", {{"browserContextId", context}}, {}, kSetupCallTimeout);
    }
  }
  host_.revoke(job_id);
  {
    std::lock_guard lock(jobs_mutex_);
    jobs_.erase(job_id);
  }
  return outcome;
}

std::expected<std::string, AppError> PrintEngine::render(Chromium& chromium, const JobPage& job,
                                                         const PageGeometry& page) {
  // A browser that has only just started may still be loading the job's
  // document when the page's ready report arrives, and may fail its first
  // rendering while its printing is being set up: a cold one's page is
  // printed once it shows its document loaded, and once more if that fails.
  const auto deadline = std::chrono::steady_clock::now() + options_.cold_wait;
  if (job.cold) (void)await_job_page(chromium, job.session, deadline);
  auto pdf = render_page_pdf(chromium, job.session, page, options_.output_wait);
  if (!pdf && job.cold && !pdf.error().timed_out) {
    vx::diag::log_write(vx::diag::LogLevel::Warn, "print", "first rendering failed, once more: " + pdf.error().text);
    if (await_job_page(chromium, job.session, deadline)) {
      pdf = render_page_pdf(chromium, job.session, page, options_.output_wait);
    }
  }
  if (!pdf) return std::unexpected(printing_failed(pdf.error()));
  return std::move(*pdf);
}

std::expected<PrintRunResult, AppError> PrintEngine::run_job(App& app, Chromium& chromium, const JobPage& job,
                                                             ReadySlot& ready, std::chrono::milliseconds ready_wait,
                                                             const PageGeometry& page, const PrintAction& action) {
  const std::string& session = job.session;
  double reported = 0;
  {
    std::unique_lock lock(ready.mutex);
    if (!ready.reported.wait_for(lock, ready_wait, [&] { return ready.height_mm.has_value(); })) {
      return std::unexpected(AppError::internal_logged("the document did not finish loading for printing"));
    }
    reported = *ready.height_mm;
  }
  PageGeometry used = page;
  used.height_mm = page.height_mm.value_or(reported);
  PrintRunResult result;
  result.height_mm = *used.height_mm;

  switch (action.kind) {
    case PrintAction::Kind::Preview: {
      auto pdf = render(chromium, job, used);
      if (!pdf) return std::unexpected(std::move(pdf.error()));
      result.pdf_base64 = base64_encode(
          std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(pdf->data()), pdf->size()));
      return result;
    }
    case PrintAction::Kind::Print: {
      auto pdf = render(chromium, job, used);
      if (!pdf) return std::unexpected(std::move(pdf.error()));
      auto title = chromium.call("Runtime.evaluate", {{"expression", "document.title"}, {"returnByValue", true}},
                                 session, kSetupCallTimeout);
      vx::platform::PdfPrintJob job;
      job.printer = action.printer;
      if (title && title->contains("result") && (*title)["result"].value("value", nlohmann::json()).is_string()) {
        job.title = (*title)["result"]["value"].get<std::string>();
      }
      if (job.title.empty()) job.title = "Quillora print";
      job.copies = vx::db::clamp_print_copies(action.copies);
      job.media = vx::platform::print_media_for(used.width_mm, *used.height_mm);
      job.pdf = *pdf;
      job.timeout = options_.output_wait;
      auto status = vx::platform::print_pdf(job);
      if (!status) {
        if (status.error().text == "timed out") return std::unexpected(AppError::internal_logged("printing: timed out"));
        return std::unexpected(AppError::internal_logged(
            "printing: " + platform_error_text(status.error().text, static_cast<std::uint32_t>(status.error().code))));
      }
      switch (*status) {
        case vx::platform::PrintStatus::Succeeded: break;
        case vx::platform::PrintStatus::PrinterUnavailable: return std::unexpected(validation("printer_unavailable"));
        case vx::platform::PrintStatus::OtherError: return std::unexpected(validation("print_failed"));
      }
      return result;
    }
    case PrintAction::Kind::SavePdf: {
      auto path = ask_pdf_save_path(app, action.title, sanitize_pdf_file_name(action.name));
      if (!path) return std::unexpected(std::move(path.error()));
      if (!*path) {
        result.done = false;
        return result;
      }
      auto pdf = render(chromium, job, used);
      if (!pdf) return std::unexpected(std::move(pdf.error()));
      if (auto written = write_pdf_file(app, **path, *pdf); !written) return std::unexpected(std::move(written.error()));
      return result;
    }
  }
  return std::unexpected(AppError::internal_logged("printing: unknown action"));
}

}  // namespace vx::app
