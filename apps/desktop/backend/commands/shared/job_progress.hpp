#pragma once
// The progress of a long job as the interface follows it: one "job-progress"
// event {done, job, total} per report, and past the counted part of a job
// {done, job, phase, phaseMs, step, total} with the count last sent, `step`
// only within a phase. The sink is made on the command's asynchronous side
// and moved into its blocking work; emitting never waits for the interface
// and never fails the job.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "vx/sync/progress_beat.hpp"

namespace vx::app {

inline constexpr const char* kJobProgressEvent = "job-progress";

using JobProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// A sink that sends "job-progress" for `job`; the payload's keys in the order done, job, total.
JobProgress job_progress(App& app, std::string job);

using JobPhase = std::function<void(std::string_view phase, std::string_view step)>;
struct JobReports {
  JobProgress progress;
  JobPhase phase;
  std::unique_ptr<vx::sync::ProgressBeat> beat;  // what the two sinks report through
};

// The two sinks of one job, the phase events carrying the last count; while
// the reports live, the last one is sent again whenever the job said nothing
// for a beat, a phase's with the time spent in it.
JobReports job_progress_with_phases(App& app, std::string job);

}  // namespace vx::app
