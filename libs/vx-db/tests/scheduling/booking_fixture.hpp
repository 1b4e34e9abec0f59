#pragma once
// Drafts of a booking checked against doctor "d", who works 09:00-17:00 every
// day of the week, and the gate the appointment writes pass.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "scheduling_fixture.hpp"
#include "vx/db/scheduling/booking.hpp"

namespace vx::db::testing {

class BookingFixture : public SchedulingFixture {
 protected:
  // Monday 2024-03-04 from 10:00 for 30 minutes, doctor "d" working 09:00-17:00.
  BookingDraft draft(std::uint32_t start_min = 600, std::uint32_t duration = 30) {
    BookingDraft d;
    d.date = "2024-03-04";
    d.doctor_id = "d";
    d.start_min = start_min;
    d.duration_min = duration;
    return d;
  }
  DbResult<BookingCheck> check(const BookingDraft& d) { return check_appointment_draft(*db_, d); }
  DbResult<std::pair<std::int64_t, std::int64_t>> gate(const BookingDraft& d, bool accept) {
    auto c = db_->lock_reader();
    return check_booking(*c, d, accept);
  }
  std::string gate_outcome(const BookingDraft& d, bool accept) { return outcome(gate(d, accept)); }
  void SetUp() override {
    SchedulingFixture::SetUp();
    for (int wd = 1; wd <= 7; ++wd) add_weekly("d", wd, 540, 1020);
  }
};

}  // namespace vx::db::testing
