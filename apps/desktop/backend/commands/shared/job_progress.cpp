#include "commands/shared/job_progress.hpp"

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

}  // namespace vx::app
