#pragma once
// The appointment commands, by file, with what they share: the one write
// transaction of a command, the queue list on a given clock, and the steps of
// the reminder hand-off that tests drive with a stand-in opener.

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_error.hpp"
#include "dispatch/dispatcher.hpp"
#include "vx/db/store/db.hpp"
#include "vx/db/store/settings.hpp"
#include "vx/db/store/write_tx.hpp"
#include "vx/platform/subprocess.hpp"

namespace vx::app {

// Starts the program that opens a link; vx::platform::open_url in the program.
using LinkOpener = std::function<std::expected<void, vx::platform::SubprocessError>(const std::string& link)>;

// Checks `link` (the click-to-chat prefix, then only letters, digits and
// "%-.=?_~") and hands it to `opener`: "invalid_link" with nothing started,
// or Internal "could not open WhatsApp: " and the system's text.
std::expected<void, AppError> open_reminder_link(std::string_view link, const LinkOpener& opener);

// appointment_send_reminder's work once through the gate: the preview, its
// link opened, then the stamp in one write transaction of `user_id` (the
// organisation test of that transaction comes with the link already open).
std::expected<nlohmann::ordered_json, AppError> send_reminder_work(vx::db::Db& db, const std::string& user_id,
                                                                   const std::string& appointment_id,
                                                                   vx::db::Lang lang, const LinkOpener& opener);

// The send's write step: the stamp in one write transaction of `user_id`;
// Forbidden before the transaction on a device without an organisation.
std::expected<nlohmann::ordered_json, AppError> stamp_reminder_work(vx::db::Db& db, const std::string& user_id,
                                                                    const std::string& appointment_id);

}  // namespace vx::app

namespace vx::app {

// The group's files; appointments_commands() joins their tables.
// appointment_create, appointment_update, appointment_check,
// appointment_check_move, appointment_reschedule.
std::vector<CommandEntry> appointment_booking_commands();
// appointment_set_status, appointment_undo_status, appointment_get.
std::vector<CommandEntry> appointment_status_commands();
// walkin_add, queue_list, queue_reorder, appointment_link_patient, appointment_assign.
std::vector<CommandEntry> walk_in_queue_commands();
// calendar_get, patient_appointments, patient_unlinked_walkins.
std::vector<CommandEntry> appointment_list_commands();

// Runs `work` in one write transaction of `user_id` with the source "ui" and
// answers `encode` of its value; Forbidden before the transaction on a device
// without an organisation.
template <class F, class E>
std::expected<nlohmann::ordered_json, AppError> appointment_write(vx::db::Db& db, const std::string& user_id, F&& work,
                                                                  E&& encode) {
  auto done = vx::db::with_write_tx(db, vx::db::Actor{user_id, vx::db::WriteSource::Ui}, std::forward<F>(work));
  VX_APP_CHECK(done);
  if constexpr (std::is_void_v<typename decltype(done)::value_type>) {
    return encode();
  } else {
    return encode(*done);
  }
}

// The queue of the clinic day of `now_ms` (Unix milliseconds, the computer's
// clock): arrived before in the chair, each by rank then arrival; on the
// reading connection; "invalid_date" when the day has no bounds.
std::expected<nlohmann::ordered_json, AppError> queue_list_work(vx::db::Db& db, std::int64_t now_ms);

}  // namespace vx::app
