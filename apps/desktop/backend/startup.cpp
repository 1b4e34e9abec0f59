/*
 * Opens the log under the data folder and, only when that succeeds, records the version and
 * platform.
 */
#include "startup.hpp"

#include "vx/diag/log.hpp"

namespace vx::app {

void setup_app(App& app, const std::filesystem::path& data_folder) {
  if (vx::diag::init_log(data_folder / "logs", vx::diag::LogLevel::Info)) {
    vx::diag::log_write(vx::diag::LogLevel::Info, "app", "start version=" + app.context().version + " os=linux");
  }
}

}  // namespace vx::app
