#include "commands/shared/job_progress.hpp"

#include <nlohmann/json.hpp>

namespace vx::app {

JobProgress job_progress(App& app, std::string job) {
  return [&app, job = std::move(job)](std::uint64_t done, std::uint64_t total) {
    // Sorted keys: done, job, total.
    nlohmann::json payload = nlohmann::json::object();
    payload["done"] = done;
    payload["job"] = job;
    payload["total"] = total;
    app.emit(kJobProgressEvent, payload);
  };
}

}  // namespace vx::app
