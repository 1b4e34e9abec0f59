/*
 * Adds shorthand for status changes, undo and history to the scheduling fixture, so a test can
 * move an appointment forward, take the move back and inspect the events and visit left behind.
 */
#pragma once
// Appointments whose status is changed and undone through write
// transactions, with their history and visits read back.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "scheduling_fixture.hpp"
#include "vx/db/scheduling/appointment_history.hpp"
#include "vx/db/scheduling/appointment_status.hpp"

namespace vx::db::testing {

class AppointmentHistoryFixture : public SchedulingFixture {
 protected:
  void change(const std::string& id, AppointmentStatus target, std::optional<std::string> reason = std::nullopt) {
    write([&](WriteTx& tx) { return change_appointment_status(tx, id, target, reason); });
  }
  // Returns the outcome, because tests check refusals as well as the status returned to.
  DbResult<AppointmentStatus> undo(const std::string& id) {
    return as_owner([&](WriteTx& tx) { return undo_status_change(tx, id); });
  }
  std::vector<StatusEvent> history(const std::string& id) {
    auto c = db_->lock_reader();
    auto h = list_status_events(*c, id);
    EXPECT_TRUE(h) << db_error_display(h.error());
    return h ? *h : std::vector<StatusEvent>{};
  }
  // Gives the text NOROW when no live visit exists, so a removed visit can be compared like an id.
  std::string visit_of(const std::string& id) {
    return q("SELECT id FROM visits WHERE appointment_id = '" + id + "' AND deleted_at IS NULL");
  }
  // The status is set on insertion, not reached by a change, so the appointment starts without
  // history to undo.
  std::string with_patient(const char* status = "booked") {
    return book("d", kMonday10, 30,
                {{"status", std::string(status)}, {"patient_id", add_patient()}, {"chair_id", std::string("c1")}});
  }
};

}  // namespace vx::db::testing
