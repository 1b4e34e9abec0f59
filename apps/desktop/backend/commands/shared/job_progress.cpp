/*
 * Makes the callbacks through which a long job reports its progress, each report becoming one
 * event on the app. They hold the app by reference, so it must outlive them.
 */
#include "commands/shared/job_progress.hpp"

#include <memory>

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
  JobReports reports;
  reports.beat = std::make_unique<vx::sync::ProgressBeat>(
      [&app, job = std::move(job)](const vx::sync::BeatReport& r) {
        nlohmann::ordered_json payload = nlohmann::ordered_json::object();
        payload["done"] = r.done;
        payload["job"] = job;
        // A count-only event leaves these keys out altogether, and an empty step is dropped even
        // inside a phase.
        if (!r.phase.empty()) {
          payload["phase"] = r.phase;
          payload["phaseMs"] = r.phase_ms;
          if (!r.step.empty()) payload["step"] = r.step;
        }
        payload["total"] = r.total;
        app.emit(kJobProgressEvent, payload);
      });
  // Moving the struct out moves the unique_ptr alone, so the beat behind both sinks stays at the
  // same address.
  reports.progress = reports.beat->progress();
  reports.phase = reports.beat->phase();
  return reports;
}

}  // namespace vx::app
