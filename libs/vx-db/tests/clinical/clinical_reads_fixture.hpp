#pragma once
// The clinic of the chart and visit-query tests: late February 2024 in
// Cairo (UTC+2 then), with the computer in New York, so only the clinic's
// zone can decide a date; the hand-set clock alone gives every stamp.

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "clinical_fixture.hpp"

namespace vx::db::testing {

// 2024-03-01 00:00 UTC.
inline constexpr std::int64_t kMarch1Utc = 1709251200000;

// The instant of a Cairo wall-clock time on a day of March 2024.
constexpr std::int64_t cairo_march(int day, int hour, int minute) {
  return kMarch1Utc + (day - 1) * 24 * kHour + (hour - 2) * kHour + minute * kMinute;
}

class ClinicalReadsFixture : public ClinicalFixture {
 protected:
  std::int64_t clinic_clock_offset_ms() const override {
    const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    return cairo_march(1, 0, 0) - 2 * 24 * kHour - real;
  }

  void SetUp() override {
    ::setenv("TZ", "America/New_York", 1);
    ::tzset();
    ClinicalFixture::SetUp();
    db_->set_clock_offset_ms(0);
    set_now(cairo_march(1, 0, 0) - 24 * kHour);
  }
};

}  // namespace vx::db::testing
