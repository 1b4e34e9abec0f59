// Whether the clinic is inside its doctors' working hours, as the sync
// ticker asks it once a minute: start minute inclusive, end exclusive, in the
// clinic's zone, and working whenever nothing says otherwise.
#include <gtest/gtest.h>

#include "sync/clinic_hours.hpp"
#include "command_fixture.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;

constexpr std::int64_t kMinute = 60'000;
// 2026-01-07 10:00 in Cairo (08:00 UTC), a Wednesday.
constexpr std::int64_t kTen = 1'767'772'800'000;

class ClinicHours : public CommandFixture {
 protected:
  void SetUp() override {
    CommandFixture::SetUp();
    create_finished_clinic();
  }
};

TEST_F(ClinicHours, WorkingInsideAnyDoctorsWeeklyHoursAndWhenNothingIsKnown) {
  EXPECT_TRUE(clinic_working_now(*db_, kTen));  // no doctors
  const std::string doctor = insert("doctors", {{"name_en", std::string("Dr. Samir")}, {"active", std::int64_t{0}}});
  EXPECT_TRUE(clinic_working_now(*db_, kTen));  // no weekly hours for any doctor
  for (std::int64_t day = 1; day <= 7; ++day)
    insert("doctor_schedules", {{"doctor_id", doctor}, {"weekday", day}, {"start_min", std::int64_t{540}},
                                {"end_min", std::int64_t{1020}}});
  struct At {
    const char* name;
    std::int64_t ms;
    bool working;
  };
  const At cases[] = {
      {"08:59", kTen - 61 * kMinute, false},
      {"09:00", kTen - 60 * kMinute, true},
      {"16:59", kTen + 419 * kMinute, true},
      {"17:00", kTen + 420 * kMinute, false},
  };
  for (const At& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(clinic_working_now(*db_, k.ms), k.working);  // an inactive doctor counts too
  }
  // An unknown zone name falls back to Cairo's.
  apply_as_remote("UPDATE org_settings SET value = '\"Mars/Olympus\"' WHERE key = 'timezone'");
  ASSERT_EQ(q("SELECT value FROM org_settings WHERE key = 'timezone'"), "\"Mars/Olympus\"");
  EXPECT_FALSE(clinic_working_now(*db_, kTen + 420 * kMinute));
}

}  // namespace
}  // namespace vx::app
