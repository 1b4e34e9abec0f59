#pragma once
// What happens once the store has just been opened (at start or after a key
// recovery), and the path by which every committed local write reaches the
// rest of the program: the sync scheduler learns that there is something to
// send, and the interface gets the event "data-changed" with the changed
// tables. The notifier runs on whichever thread committed; the per-thread
// applying-sync flag keeps changes brought in from other devices from
// counting as local ones.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "state/app_state.hpp"
#include "vx/core/secret_bytes.hpp"
#include "vx/db/store/db.hpp"

namespace vx::app {

class App;

inline constexpr const char* kDataChangedEvent = "data-changed";
// The device name when the computer gives none that is valid text.
inline constexpr const char* kFallbackDeviceName = "Quillora PC";

// True while the calling thread applies changes of other devices.
bool applying_sync();
void set_applying_sync(bool on);

// Sets the flag for its lifetime on the calling thread and clears it after.
class ApplyingSyncScope {
 public:
  ApplyingSyncScope() { set_applying_sync(true); }
  ~ApplyingSyncScope() { set_applying_sync(false); }
  ApplyingSyncScope(const ApplyingSyncScope&) = delete;
  ApplyingSyncScope& operator=(const ApplyingSyncScope&) = delete;
};

// This computer's name: $COMPUTERNAME, else the host name, else "Quillora PC";
// its direction controls removed, a value that is not valid UTF-8 or holds a
// line break or a control character counts as none.
std::string local_device_name();

// Brings the session's idle limit in line with the clinic's settings,
// registers this device, installs the data-change notifier, then publishes
// the handle in `db` (a second handle is closed) and keeps `key` in `db_key`
// (a key held before is wiped). Every failure on the way is dropped.
void init_after_db_open(AppState& state, std::unique_ptr<vx::db::Db> db, vx::core::SecretBytes key);

// Records a local change at `now_ms` (Unix ms): the first unsent change when
// none is recorded, the last change and the last activity. Does nothing while
// the calling thread applies sync.
void note_local_change(SyncScheduler& scheduler, std::int64_t now_ms);

// Sends "data-changed" with the topics as a JSON array of strings.
void emit_data_changed(App& app, const std::vector<std::string>& topics);

// The listener installed on the handle: notes the change, then sends the
// event once the application handle is known.
vx::db::ChangeListener data_change_notifier(std::shared_ptr<SyncScheduler> scheduler,
                                            std::shared_ptr<AppHandleCell> app_handle,
                                            std::function<std::int64_t()> wall_ms);

}  // namespace vx::app
