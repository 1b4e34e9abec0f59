#pragma once
// The steps of the reminder hand-off that tests drive with a stand-in opener.

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_error.hpp"
#include "dispatcher.hpp"
#include "vx/db/db.hpp"
#include "vx/db/settings.hpp"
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
