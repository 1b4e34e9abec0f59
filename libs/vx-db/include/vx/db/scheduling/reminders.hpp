#pragma once
// Appointment reminders: the filled reminder text of one appointment in one
// language with the number to send it to and the click-to-chat link carrying
// it, and the stamp of a reminder sent. The builder only reads (settings,
// profile and templates each on their own lock of the reading connection, then
// the appointment, phone and doctor under one); the stamp runs on the caller's
// write transaction.

#include <optional>
#include <string>
#include <string_view>

#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"
#include "vx/db/store/settings.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

struct ReminderPreview {
  std::string text;
  std::optional<std::string> url;    // none without a phone or for one the link refuses
  std::optional<std::string> phone;  // display form; none without a phone
};

// NotFound without a clinic profile or a live appointment; "not_scheduled"
// for an appointment without a start; "invalid_date" for a clinic-local date
// that does not parse.
DbResult<ReminderPreview> build_reminder(Db& db, std::string_view appointment_id, Lang lang);

// Sets reminder_sent_at of the live appointment to the transaction's time;
// NotFound (and no write) without one.
DbResult<void> stamp_reminder_sent(WriteTx& tx, std::string_view appointment_id);

}  // namespace vx::db
