// Cost of the calendar's read on a month grid: 10 doctors with weekly hours
// and schedule exceptions, 4,000 appointments over 42 days from 2024-03-02,
// each linked to one of P patients (default 100,000) whose names the grid
// shows. Prints the plans of the grid's statements, then the median and 99th
// percentile of load_calendar and its reply's text under one hold of the reading
// connection, as calendar_get does it, and of each of the two alone.
//
// Aim: the whole under 100 ms.
//
//   build/bench/calendar_bench [runs] [patients]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_args.hpp"
#include "bench_clinic.hpp"
#include "bench_plan.hpp"
#include "bench_store.hpp"
#include "bench_timing.hpp"
#include "commands/appointments/appointment_json.hpp"
#include "dispatch/dispatcher.hpp"
#include "vx/core/civil_date.hpp"
#include "vx/core/clinic_time.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/store/db.hpp"
#include "vx/db/scheduling/appointments.hpp"
#include "vx/db/scheduling/calendar.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/write_tx.hpp"

using namespace vx::db;

namespace {

// The constants that fill's arithmetic and main's range share: the grid runs from kFirst to kFirst
// plus kDays - 1, that is 2024-03-02 to 2024-04-12.
constexpr int kDoctors = 10;
constexpr int kDays = 42;
constexpr int kAppointments = 4'000;
const vx::core::CivilDate kFirst{2024, 3, 2};

std::string doctor(int i) { return "doctor-" + std::to_string(i); }

// The result of date_add_days is dereferenced unchecked, so an offset must lead to a date that
// exists; the callers here pass 0 to 42.
std::string day_text(int offset) { return vx::core::date_to_text(*vx::core::date_add_days(kFirst, offset)); }

int fail(const char* what, const DbError& e) {
  std::fprintf(stderr, "%s: %s\n", what, db_error_display(e).c_str());
  return 1;
}

// Stops at the first failed insert and hands its error up for main to print. patients must not be
// empty, since the appointments pick from it modulo its size.
DbResult<void> fill(WriteTx& tx, const std::vector<std::string>& patients) {
  const auto zone = *vx::core::find_time_zone("Africa/Cairo");
  for (int d = 0; d < kDoctors; ++d) {
    if (auto r = insert_row(tx, "doctors", doctor(d), {{"name_en", "Doctor " + std::to_string(d)}}); !r) return r;
    // Eighteen rows a doctor: six weekdays (5 is left out) times three stretches in minutes. The
    // first two meet at 780, so a day has touching intervals as well as a gap, 900 to 960.
    for (std::int64_t wd : {1, 2, 3, 4, 6, 7})
      for (auto [start, end] : {std::pair{540, 780}, std::pair{780, 900}, std::pair{960, 1200}})
        if (auto r = insert_row(tx, "doctor_schedules", vx::core::new_uuid7_text(),
                                {{"doctor_id", doctor(d)}, {"weekday", wd}, {"start_min", std::int64_t{start}},
                                 {"end_min", std::int64_t{end}}});
            !r)
          return r;
  }
  // Steps of 5 modulo 42 scatter the exceptions over the grid, each one to three days long. For e
  // = 8 the offsets are 40 and 42: it runs from 2024-04-11 to 2024-04-13, a day past the grid's
  // end.
  for (int e = 0; e < 30; ++e) {
    const std::string from = day_text((e * 5) % kDays);
    ColumnValues c = {{"date_from", from}, {"date_to", day_text((e * 5) % kDays + e % 3)}};
    // Every fourth exception names no doctor: the column is left out of the insert, not filled
    // with an empty text. Multiples of 4 are even, so these are all custom ones.
    if (e % 4) c.emplace_back("doctor_id", doctor(e % kDoctors));
    c.emplace_back("kind", std::string(e % 2 ? "off" : "custom"));
    if (e % 2 == 0) c.emplace_back("intervals", std::string(R"([{"start":600,"end":900}])"));
    if (auto r = insert_row(tx, "schedule_exceptions", vx::core::new_uuid7_text(), c); !r) return r;
  }
  for (int n = 0; n < kAppointments; ++n) {
    // Days turn fastest, then slots: n = 1000 gives day 34 and slot 23, which starts at minute 540
    // + 460 = 1000, 16:40 in Cairo. A day gets 95 or 96 appointments. n and n + 1260 share day,
    // slot and doctor, so the data holds overlapping bookings.
    const int day = n % kDays;
    const int slot = (n / kDays) % 30;
    auto start = vx::core::local_minute_to_utc_ms(zone, *vx::core::date_add_days(kFirst, day),
                                                  static_cast<std::uint32_t>(540 + slot * 20));
    if (!start) return std::unexpected(DbError::validation("invalid_time"));
    // The multiplier scatters the picks over the whole patient list instead of its first 4,000: of
    // 100,000 patients, n = 1 takes index 7919 and n = 13 index 2947. end_at is in milliseconds,
    // so its 20 minutes must change together with duration_min.
    ColumnValues c = {{"kind", std::string("booked")},
                      {"status", std::string("booked")},
                      {"doctor_id", doctor(n % kDoctors)},
                      {"patient_id", patients[static_cast<std::size_t>(n) * 7919 % patients.size()]},
                      {"start_at", *start},
                      {"end_at", *start + 20 * 60'000},
                      {"duration_min", std::int64_t{20}}};
    if (auto r = insert_row(tx, "appointments", vx::core::new_uuid7_text(), c); !r) return r;
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  const vx::bench::Args args(argc, argv, "calendar_bench [runs] [patients]");
  if (auto stop = args.refused()) return *stop;
  const int runs = static_cast<int>(args.number(1, 30));
  // At least one patient, or the modulo in fill would divide by zero.
  const int patient_count = static_cast<int>(std::max(1LL, args.number(2, 100000)));
  vx::bench::BenchStore store;
  auto opened = store.open([](Connection&) {});
  if (!opened) return 1;
  Db& db = *opened;
  auto patients = vx::bench::write_patients(db, patient_count);
  if (!patients) return fail("patients", patients.error());
  if (auto r = with_write_tx(db, Actor{}, [&](WriteTx& tx) { return fill(tx, *patients); }); !r)
    return fail("fill", r.error());
  (void)db.lock_writer()->exec("ANALYZE");

  const std::string from = day_text(0), to = day_text(kDays - 1);
  {
    // The block gives this hold of the reading connection back before the timed loop takes its
    // own.
    auto c = db.lock_reader();
    std::printf("appointments of the range:\n");
    vx::bench::print_plan(*c, std::string(APPOINTMENT_SELECT) +
                                  " WHERE a.deleted_at IS NULL AND a.start_at >= ?1 AND a.start_at < ?2 "
                                  "ORDER BY a.start_at, a.id");
    std::printf("schedule exceptions of the range:\n");
    // Two ranges overlap when each starts no later than the other ends, so an exception reaching
    // over either edge of the grid is found too.
    vx::bench::print_plan(*c, "SELECT id FROM schedule_exceptions WHERE deleted_at IS NULL AND date_to >= ?1 AND "
                              "date_from <= ?2 ORDER BY date_from");
    std::printf("weekly hours of one doctor:\n");
    vx::bench::print_plan(*c, "SELECT weekday, start_min, end_min FROM doctor_schedules WHERE doctor_id = ?1 AND "
                              "deleted_at IS NULL ORDER BY weekday, start_min");
  }
  std::size_t listed = 0;
  std::vector<double> whole, reads, assembly;
  for (int i = 0; i < runs; ++i) {
    // Started before lock_reader, so the wait for the connection counts in the read and in the
    // whole.
    auto t0 = std::chrono::steady_clock::now();
    auto c = db.lock_reader();
    auto data = load_calendar(*c, from, to);
    if (!data) return fail("calendar", data.error());
    const double read_ms = vx::bench::ms_since(t0);
    listed = data->appointments.size();
    auto t1 = std::chrono::steady_clock::now();
    const std::string text = vx::app::reply_value_text(vx::app::calendar_data_to_json(*data));
    if (text.empty()) return 1;
    assembly.push_back(vx::bench::ms_since(t1));
    reads.push_back(read_ms);
    // Measured from t0, not added up from the two parts. c, data and text still live here, so
    // freeing them is not counted.
    whole.push_back(vx::bench::ms_since(t0));
  }
  const vx::bench::Figures f = vx::bench::figures(whole);
  const vx::bench::Figures r = vx::bench::figures(reads);
  const vx::bench::Figures a = vx::bench::figures(assembly);
  std::printf("calendar_get work: median %.2f ms, p99 %.2f ms for %s..%s, %d doctors, %zu appointments of %d "
              "patients (%d runs)\n",
              f.median, f.p99, from.c_str(), to.c_str(), kDoctors, listed, patient_count, runs);
  std::printf("  load_calendar: median %.2f ms, p99 %.2f ms; its JSON: median %.2f ms, p99 %.2f ms\n", r.median,
              r.p99, a.median, a.p99);
  vx::bench::judge("median of the whole", f.median, 100);
  // Closes the database once the last reader is gone; db refers into opened and must not be used
  // after this.
  opened.reset();
  return 0;
}
