#include "commands/shared/job_progress.hpp"

#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

namespace vx::app {

JobProgress job_progress(App& app, std::string job) {
  return [&app, job = std::move(job)](std::uint64_t done, std::uint64_t total) {
    nlohmann::ordered_json payload = nlohmann::ordered_json::object();
    payload["done"] = done;
    payload["job"] = job;
    payload["total"] = total;
    app.emit(kJobProgressEvent, payload);
  };
}

JobReports job_progress_with_phases(App& app, std::string job) {
  struct Last {
    std::mutex mutex;
    std::uint64_t done = 0, total = 0;
  };
  auto last = std::make_shared<Last>();
  auto counts = job_progress(app, job);
  JobReports reports;
  reports.progress = [last, counts = std::move(counts)](std::uint64_t done, std::uint64_t total) {
    {
      std::lock_guard lock(last->mutex);
      last->done = done;
      last->total = total;
    }
    counts(done, total);
  };
  reports.phase = [&app, last, job = std::move(job)](std::string_view phase) {
    nlohmann::ordered_json payload = nlohmann::ordered_json::object();
    {
      std::lock_guard lock(last->mutex);
      payload["done"] = last->done;
      payload["job"] = job;
      payload["total"] = last->total;
    }
    payload["phase"] = std::string(phase);
    app.emit(kJobProgressEvent, payload);
  };
  return reports;
}

}  // namespace vx::app
