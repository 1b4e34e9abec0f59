#include "updater/startup_update_task.hpp"

#include <memory>

#include "updater/update_check.hpp"

namespace vx::app {

namespace {

// One wait on the blocking pool, then one check, then the next wait. However
// the wait ends, the task goes on.
void wait_then_check(App& app, std::shared_ptr<const UpdateTaskSleep> sleep, std::chrono::seconds wait) {
  app.runtime().spawn_blocking([&app, sleep, wait] {
    try {
      (*sleep)(wait);
    } catch (...) {
    }
    app.runtime().spawn([&app, sleep] {
      check_for_update(app, [&app, sleep](UpdateStatus) { wait_then_check(app, sleep, kUpdateInterval); });
    });
  });
}

}  // namespace

void spawn_startup_update_check(App& app, UpdateTaskSleep sleep) {
  if (!sleep) sleep = [&app](std::chrono::seconds d) { app.runtime().sleep_for(d); };
  wait_then_check(app, std::make_shared<const UpdateTaskSleep>(std::move(sleep)), kFirstUpdateWait);
}

}  // namespace vx::app
