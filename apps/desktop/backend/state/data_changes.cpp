#include "state/data_changes.hpp"

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "vx/core/one_line_text.hpp"
#include "vx/db/clinic/devices.hpp"
#include "vx/db/store/settings.hpp"

namespace vx::app {

namespace {

thread_local bool t_applying_sync = false;

}  // namespace

bool applying_sync() { return t_applying_sync; }
void set_applying_sync(bool on) { t_applying_sync = on; }

std::string local_device_name() {
  // The name goes to every computer of the clinic: it is held to one line as a
  // typed one is.
  if (const char* env = std::getenv("COMPUTERNAME")) return vx::core::one_line_text(env).value_or(kFallbackDeviceName);
  char host[HOST_NAME_MAX + 1] = {};
  if (::gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') {
    if (auto name = vx::core::one_line_text(host)) return std::move(*name);
  }
  return kFallbackDeviceName;
}

void note_local_change(SyncScheduler& scheduler, std::int64_t now_ms) {
  if (applying_sync()) return;
  std::lock_guard lock(scheduler.schedule_mutex);
  const std::int64_t now = now_ms < 0 ? 0 : now_ms;
  if (!scheduler.schedule.first_change) scheduler.schedule.first_change = now;
  scheduler.schedule.last_change = now;
  scheduler.schedule.last_activity_ms = now;
}

void emit_data_changed(App& app, const std::vector<std::string>& topics) {
  app.emit(kDataChangedEvent, nlohmann::json(topics));
}

vx::db::ChangeListener data_change_notifier(std::shared_ptr<SyncScheduler> scheduler,
                                            std::shared_ptr<AppHandleCell> app_handle,
                                            std::function<std::int64_t()> wall_ms) {
  return [scheduler = std::move(scheduler), app_handle = std::move(app_handle),
          wall_ms = std::move(wall_ms)](const std::vector<std::string>& topics) {
    note_local_change(*scheduler, wall_ms());
    // A change committed before the start-up routine stored the handle is
    // still noted; it just sends no event.
    if (App* app = app_handle->get()) emit_data_changed(*app, topics);
  };
}

void init_after_db_open(AppState& state, std::unique_ptr<vx::db::Db> db, vx::core::SecretBytes key) {
  if (vx::db::db_org_id(*db)) {
    if (auto settings = vx::db::load_org_settings(*db)) {
      std::lock_guard lock(state.session_mutex);
      state.session.auto_lock = std::chrono::seconds(std::int64_t{settings->auto_lock_minutes} * 60);
    }
  }
  // A device without an organisation is refused here; that is expected.
  (void)vx::db::register_local_device(*db, local_device_name(), state.app_version);
  // The other computers read from it when this one was last running.
  (void)vx::db::note_local_device_seen(*db, state.app_version);
  // After a restore of its own backup this computer's former identity is
  // gone for good: no computer offers it the numbering from then on.
  if (auto former = vx::db::load_former_identity(*db); former && *former)
    (void)vx::db::mark_device_discarded(*db, (*former)->device_id);
  vx::db::set_change_listener(*db, data_change_notifier(state.sync_scheduler, state.app_handle, state.clocks.wall_ms));
  state.db.set(std::move(db));
  std::lock_guard lock(state.db_key_mutex);
  // Assigning over a held key wipes it (SecretBytes).
  state.db_key = std::move(key);
}

}  // namespace vx::app
