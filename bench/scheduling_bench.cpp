// Cost of the schedule's reads and the booking write on a busy month: 20
// doctors, 10 chairs, 15,000 appointments in March 2024, weekly hours for every
// doctor and 50 schedule exceptions. Prints the mean time of the booking check
// on a draft, of booking one appointment (its own write transaction), and of
// the availability of every doctor over 42 days.
//
// Aim: a check under 5 ms (the form checks 250 ms after each change), a
// booking under 20 ms, the availability under 100 ms.
//
//   build/bench/scheduling_bench [checks] [creates] [availability-runs]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "vx/core/civil_date.hpp"
#include "vx/core/clinic_time.hpp"
#include "bench_args.hpp"
#include "bench_store.hpp"
#include "bench_timing.hpp"
#include "vx/core/ids.hpp"
#include "vx/core/secret_bytes.hpp"
#include "vx/db/store/db.hpp"
#include "vx/db/scheduling/appointment_writes.hpp"
#include "vx/db/scheduling/availability.hpp"
#include "vx/db/scheduling/booking.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/write_tx.hpp"

using namespace vx::db;

namespace {

constexpr int kDoctors = 20;
constexpr int kChairs = 10;
// The fill writes 25 slots for 20 doctors, 500 appointments a day, so 15,000 of them take March 1
// to 30 and the 31st stays without any.
constexpr int kAppointments = 15'000;
constexpr int kPatients = 500;
constexpr int kMonthDays = 31;

// The steady clock is monotonic, so a change of the system time during a run does not distort the
// measured span.
double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Ids come straight from the index, so the measured loops in main can name the doctors and chairs
// used by fill without a lookup. Doctors exist here only as ids inside other rows, while chairs
// get rows of their own.
std::string doctor(int i) { return "doctor-" + std::to_string(i); }
std::string chair(int i) { return "chair-" + std::to_string(i); }
// Meant for days 1 to 31. Nothing here checks the range, so callers keep to it with a modulo or a
// test against kMonthDays.
std::string march(int day) {
  return vx::core::date_to_text(vx::core::CivilDate{2024, 3, static_cast<std::uint8_t>(day)});
}

int fail(const char* what, const DbError& e) {
  std::fprintf(stderr, "%s: %s\n", what, db_error_display(e).c_str());
  return 1;
}

// The month's rows, in one write transaction.
DbResult<void> fill(WriteTx& tx) {
  const auto zone = *vx::core::find_time_zone("Africa/Cairo");
  std::vector<std::string> patients;
  for (int i = 0; i < kPatients; ++i) {
    patients.push_back(vx::core::new_uuid7_text());
    if (auto r = insert_row(tx, "patients", patients.back(), {{"name_ar", "مريض " + std::to_string(i)}}); !r) return r;
    if (auto r = insert_row(tx, "patient_phones", vx::core::new_uuid7_text(),
                            {{"patient_id", patients.back()}, {"e164", std::string("+20100") + std::to_string(1000000 + i)}});
        !r)
      return r;
  }
  for (int c = 0; c < kChairs; ++c)
    if (auto r = insert_row(tx, "chairs", chair(c), {{"name_en", "Chair " + std::to_string(c)}}); !r) return r;
  // Each doctor gets 12 rows, two spans on each of six weekdays: 540 to 780 is 09:00 to 13:00 and
  // 840 to 1200 is 14:00 to 20:00. Weekday 5 gets no hours.
  for (int d = 0; d < kDoctors; ++d)
    for (std::int64_t wd : {1, 2, 3, 4, 6, 7})
      for (auto [start, end] : {std::pair{540, 780}, std::pair{840, 1200}})
        if (auto r = insert_row(tx, "doctor_schedules", vx::core::new_uuid7_text(),
                                {{"doctor_id", doctor(d)}, {"weekday", wd}, {"start_min", std::int64_t{start}},
                                 {"end_min", std::int64_t{end}}});
            !r)
          return r;
  for (int e = 0; e < 50; ++e) {
    // Steps of 7 modulo 40 reach 40 different days before they repeat from e = 40 on. Days past 31
    // run into April: e = 5 gives 36, written as 2024-04-05. The latest, 40, is April 9, still
    // inside the 42 days the availability runs ask for.
    const int day = 1 + (e * 7) % 40;
    const std::string from = day <= kMonthDays ? march(day) : "2024-04-" + std::string(day - 31 < 10 ? "0" : "") +
                                                                   std::to_string(day - 31);
    ColumnValues c = {{"date_from", from}, {"date_to", from}};
    // Every fifth exception, 10 of the 50, is written without a doctor_id. Separately, e % 3 == 0
    // makes 17 of them custom with an interval of 10:00 to 15:00; the other 33 are off and carry
    // no intervals.
    if (e % 5) c.emplace_back("doctor_id", doctor(e % kDoctors));
    c.emplace_back("kind", std::string(e % 3 ? "off" : "custom"));
    if (e % 3 == 0) c.emplace_back("intervals", std::string("[[600, 900]]"));
    if (auto r = insert_row(tx, "schedule_exceptions", vx::core::new_uuid7_text(), c); !r) return r;
  }
  int n = 0;
  // All three loops test n, so reaching the cap ends the whole nest and not just the innermost
  // loop.
  for (int day = 1; day <= kMonthDays && n < kAppointments; ++day)
    for (int slot = 0; slot < 25 && n < kAppointments; ++slot)
      for (int d = 0; d < kDoctors && n < kAppointments; ++d, ++n) {
        // Slots start every 20 minutes on the Cairo clock, from 480 (08:00) to 960 (16:00), so the
        // last one ends at minute 980. A failed conversion ends the fill with an error.
        auto start = vx::core::local_minute_to_utc_ms(zone, vx::core::CivilDate{2024, 3, static_cast<std::uint8_t>(day)},
                                                      static_cast<std::uint32_t>(480 + slot * 20));
        if (!start) return std::unexpected(DbError::validation("invalid_time"));
        // Every 17th row from n = 0 on is cancelled, 883 in all. Doctors d and d + 10 get the same
        // chair in the same slot: doctor-0 and doctor-10 both have chair-0 at 08:00.
        ColumnValues c = {{"kind", std::string("booked")},
                          {"status", std::string(n % 17 ? "booked" : "cancelled")},
                          {"doctor_id", doctor(d)},
                          {"chair_id", chair(d % kChairs)},
                          {"start_at", *start},
                          {"end_at", *start + 20 * 60'000},
                          {"duration_min", std::int64_t{20}}};
        if (n % 3) c.emplace_back("patient_id", patients[static_cast<std::size_t>(n) % patients.size()]);
        else c.emplace_back("walkin_name", std::string("Walk-in"));
        if (auto r = insert_row(tx, "appointments", vx::core::new_uuid7_text(), c); !r) return r;
      }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  const vx::bench::Args args(argc, argv, "scheduling_bench [checks] [creates] [availability-runs]");
  if (auto stop = args.refused()) return *stop;
  const int checks = static_cast<int>(args.number(1, 2000));
  const int creates = static_cast<int>(args.number(2, 300));
  const int runs = static_cast<int>(args.number(3, 50));
  vx::bench::BenchStore store;
  auto opened = store.open([](Connection&) {});
  if (!opened) return 1;
  Db& db = *opened;

  auto t0 = std::chrono::steady_clock::now();
  if (auto r = with_write_tx(db, Actor{}, fill); !r) return fail("fill", r.error());
  std::printf("filled %d appointments in %.2f s\n", kAppointments, seconds_since(t0));

  // One timer variable serves every section, so it has to be set again right before each loop;
  // otherwise the work in between would count towards the next mean.
  t0 = std::chrono::steady_clock::now();
  int blocked = 0;
  // The moduli spread the drafts over days, doctors, chairs and start times. The start stays
  // within 480 to 1079, and since 37 shares no factor with 600 it takes 600 values before
  // repeating: i = 20 gives 480 + 140 = 620. Building the draft is part of the measured time.
  for (int i = 0; i < checks; ++i) {
    BookingDraft d;
    d.date = march(1 + i % kMonthDays);
    d.doctor_id = doctor(i % kDoctors);
    d.chair_id = chair(i % kChairs);
    d.start_min = static_cast<std::uint32_t>(480 + (i * 37) % 600);
    d.duration_min = 30;
    auto r = check_appointment_draft(db, d);
    if (!r) return fail("check", r.error());
    blocked += r->blocking.empty() ? 0 : 1;
  }
  const double check_us = seconds_since(t0) / checks * 1e6;

  t0 = std::chrono::steady_clock::now();
  // Minute 1000 lies 20 minutes after the last filled slot ends. The doctor changes once every 31
  // bookings, so i = 31 is March 1 again but for doctor-1. Day and doctor pairs repeat only after
  // 31 * 20 = 620 bookings, more than the default 300.
  for (int i = 0; i < creates; ++i) {
    AppointmentInput in;
    in.date = march(1 + i % kMonthDays);
    in.doctor_id = doctor((i / kMonthDays) % kDoctors);
    in.start_min = 1000;
    in.duration_min = 30;
    in.walkin_name = "New patient";
    auto r = with_write_tx(db, Actor{}, [&](WriteTx& tx) { return create_appointment(tx, in, true); });
    if (!r) return fail("create", r.error());
  }
  const double create_us = seconds_since(t0) / creates * 1e6;

  std::vector<std::string> all;
  for (int d = 0; d < kDoctors; ++d) all.push_back(doctor(d));
  t0 = std::chrono::steady_clock::now();
  // These runs come after the bookings above, so they read those too. Taking the reader and
  // reading the weekend days happen in each run and count towards its time.
  for (int i = 0; i < runs; ++i) {
    auto c = db.lock_reader();
    const auto weekend = read_weekend_days(*c);
    auto r = doctor_availability(*c, all, "2024-03-01", "2024-04-11", weekend);
    if (!r) return fail("availability", r.error());
  }
  const double avail_ms = seconds_since(t0) / runs * 1e3;

  std::printf("check_appointment_draft: %.1f us per check (%d checks, %d blocked)\n", check_us, checks, blocked);
  std::printf("create_appointment:      %.1f us per booking, own write transaction (%d)\n", create_us, creates);
  std::printf("doctor_availability:     %.2f ms for %d doctors x 42 days (%d runs)\n", avail_ms, kDoctors, runs);
  // The first two means are in microseconds and are divided by 1000 to match their aims in
  // milliseconds; the availability is already in milliseconds.
  vx::bench::judge("check_appointment_draft", check_us / 1000, 5);
  vx::bench::judge("create_appointment", create_us / 1000, 20);
  vx::bench::judge("doctor_availability", avail_ms, 100);
  // db refers to the object held by opened, so it must not be used from here on.
  opened.reset();
  return 0;
}
