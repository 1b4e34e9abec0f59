// Cost of the chart and visit reads on a large clinic: 500,000 findings of
// 5,000 patients, plus one patient with 3,000 findings over twenty years (a
// third of them removed) and 1,000 visits. Prints the query plans of both
// chart queries and the median of `runs` runs of that patient's current
// chart, chart as of a middle day, history and visit list, through the
// library calls the commands use.
//
// Aim: each read under 50 ms.
//
//   build/bench/clinical_reads_bench [runs]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_args.hpp"
#include "bench_plan.hpp"
#include "bench_store.hpp"
#include "bench_timing.hpp"
#include "vx/db/store/db.hpp"
#include "vx/db/clinical/dental_chart.hpp"
#include "vx/db/clinical/visit_queries.hpp"

using namespace vx::db;

namespace {

// kFill and the two plan queries in main spell this id out themselves, so a new value has to go
// into all of them.
constexpr const char* kPatient = "bench-patient";

// The rows, written as sync would bring them: no local stamps, clocks or
// audit. From 2004-01-01 UTC: the bench patient's findings every 2.435 days
// for twenty years (every third removed 90 days later), a visit every 7.3 days.
const char* kFill = R"sql(
BEGIN IMMEDIATE;
INSERT INTO _write_ctx (singleton, org_id, user_id, device_id, hlc, now_ms, origin_seq, applying_remote, source)
  SELECT 1, org_id, NULL, 'bench-device', hlc_last, 0, 1, 1, 'sync' FROM local_device;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 4999)
INSERT INTO patients (id, org_id, created_at, created_by_device, updated_at, updated_by_device, hlc, name_en, file_number)
  SELECT 'p-' || i, (SELECT org_id FROM local_device), 1, 'bench-device', 1, 'bench-device',
         (SELECT hlc_last FROM local_device), 'Patient ' || i, i + 1 FROM n;
INSERT INTO patients (id, org_id, created_at, created_by_device, updated_at, updated_by_device, hlc, name_en, file_number)
  SELECT 'bench-patient', org_id, 1, 'bench-device', 1, 'bench-device', hlc_last, 'Bench', 999999 FROM local_device;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 499999)
INSERT INTO tooth_findings (id, org_id, created_at, created_by_device, updated_at, updated_by_device, hlc, deleted_at,
                            patient_id, tooth_fdi, condition, source)
  SELECT 'f-' || i, (SELECT org_id FROM local_device), 1072915200000 + (i * 1261) % 631152000000, 'bench-device', 1,
         'bench-device', (SELECT hlc_last FROM local_device), NULL, 'p-' || (i % 5000),
         (1 + (i / 5000) % 4) * 10 + 1 + (i / 20000) % 8, 'caries', 'exam' FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2999)
INSERT INTO tooth_findings (id, org_id, created_at, created_by_device, updated_at, updated_by_device, hlc, deleted_at,
                            patient_id, tooth_fdi, surfaces, condition, source)
  SELECT 'bf-' || i, (SELECT org_id FROM local_device), 1072915200000 + i * 210384000, 'bench-device', 1,
         'bench-device', (SELECT hlc_last FROM local_device),
         CASE WHEN i % 3 = 0 THEN 1072915200000 + i * 210384000 + 90 * 86400000 END, 'bench-patient',
         (1 + i % 4) * 10 + 1 + (i / 4) % 8, 'MO', 'filling', 'exam' FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999)
INSERT INTO visits (id, org_id, created_at, created_by_device, updated_at, updated_by_device, hlc, patient_id,
                    doctor_id, visit_date, started_at, status)
  SELECT 'v-' || i, (SELECT org_id FROM local_device), 1072915200000 + i * 631152000, 'bench-device', 1,
         'bench-device', (SELECT hlc_last FROM local_device), 'bench-patient', 'doctor-1',
         date((1072915200000 + i * 631152000) / 1000, 'unixepoch'), 1072915200000 + i * 631152000, 'closed' FROM n;
DELETE FROM _write_ctx;
COMMIT;
)sql";

// Takes its own copy, so sorting leaves the caller's order alone. v must hold at least one value.
// For an even count it gives the upper of the two middle values: 4, 1, 3, 2 gives 3, and 20 runs
// give the 11th fastest.
double median_ms(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Times f on its own for each run and gives the median. f does one read and returns whether it
// worked; what it read lives inside f, so freeing the rows is part of the time. runs must be at
// least 1, as median_ms needs a value.
template <class F>
double time_median(int runs, F&& f) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    // The first failed read ends the series, and -1, which no steady clock interval can be, takes
    // the place of a median.
    if (!f()) return -1;
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  return median_ms(std::move(ms));
}

void print_plan(Connection& conn, const std::string& sql) {
  auto st = conn.prepare("EXPLAIN QUERY PLAN " + sql);
  if (!st) return;
  while (auto row = st->step()) {
    if (!*row) break;
    std::printf("  plan: %s\n", st->column_text(3).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const vx::bench::Args args(argc, argv, "clinical_reads_bench [runs]");
  if (auto stop = args.refused()) return *stop;
  const int runs = static_cast<int>(args.number(1, 20));
  vx::bench::BenchStore store;
  // The callback given to open returns nothing, so this flag carries the outcome of the fill out
  // of it. open can succeed while the fill failed, which is why both are tested below.
  bool filled = false;
  // Started before open, so the seconds printed cover opening the store as well as the fill.
  auto t0 = std::chrono::steady_clock::now();
  auto opened = store.open([&](Connection& c) {
    // One transaction holds all the rows, so there is a single commit instead of one per insert.
    // The script puts its row into _write_ctx before the other inserts and empties that table
    // before COMMIT, so no write context is left for later writers.
    auto r = c.exec(kFill);
    if (!r) std::fprintf(stderr, "fill: %s\n", r.error().describe().c_str());
    filled = static_cast<bool>(r);
  });
  if (!opened || !filled) return 1;
  Db& db = *opened;
  // The counts are fixed text: 500,000 + 3,000 findings. They must follow the bounds in kFill,
  // where counting starts at 0 and i < 2999 therefore makes 3,000 rows.
  std::printf("filled 503,000 findings and 1,000 visits in %.2f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());

  // Held to the end of main, so all four reads use one connection and no timing includes the wait
  // for it.
  auto conn = db.lock_reader();
  std::printf("current chart query:\n");
  // Every third of the patient's 3,000 findings has a deleted_at, so this condition keeps 2,000.
  vx::bench::print_plan(*conn, std::string(FINDING_SELECT) +
                        " WHERE patient_id = 'bench-patient' AND deleted_at IS NULL ORDER BY tooth_fdi, created_at");
  std::printf("as-of chart query:\n");
  // A finding belongs to a past moment if it was created before it and not removed until that
  // moment or later. Finding bf-0, created at 1072915200000 and removed 90 days later at
  // 1080691200000, is on the chart for every moment after the first up to and including the
  // second.
  vx::bench::print_plan(*conn, std::string(FINDING_SELECT) +
                        " WHERE patient_id = 'bench-patient' AND created_at < 1 AND (deleted_at IS NULL OR "
                        "deleted_at >= 1) ORDER BY tooth_fdi, created_at");

  // Row counts in the order now, as of a day, history, visits. Each successful run overwrites its
  // own entry, so the last one is printed, and an entry stays 0 if its first read fails.
  std::size_t rows[4] = {};
  // No day given asks for the chart as it stands now.
  const double now_ms = time_median(runs, [&] {
    auto r = chart_findings(*conn, kPatient, std::nullopt);
    if (r) rows[0] = r->size();
    return static_cast<bool>(r);
  });
  // The day lies halfway through the twenty years. By then about 1,500 of the patient's findings
  // exist, and those of every third one made more than 90 days earlier, 488, are removed, which
  // leaves roughly 1,000.
  const double as_of_ms = time_median(runs, [&] {
    auto r = chart_findings(*conn, kPatient, std::string("2014-01-01"));
    if (r) rows[1] = r->size();
    return static_cast<bool>(r);
  });
  const double history_ms = time_median(runs, [&] {
    auto r = chart_history(*conn, kPatient);
    if (r) rows[2] = r->size();
    return static_cast<bool>(r);
  });
  // All 1,000 visits in the store belong to this patient, so the read returns the whole table's
  // worth of rows.
  const double visits_ms = time_median(runs, [&] {
    auto r = visits_for_patient(*conn, kPatient);
    if (r) rows[3] = r->size();
    return static_cast<bool>(r);
  });
  std::printf("median of %d runs:\n", runs);
  std::printf("  chart now          %8.2f ms (%zu findings)\n", now_ms, rows[0]);
  std::printf("  chart as of a day  %8.2f ms (%zu findings)\n", as_of_ms, rows[1]);
  std::printf("  chart history      %8.2f ms (%zu events)\n", history_ms, rows[2]);
  std::printf("  visits list        %8.2f ms (%zu visits)\n", visits_ms, rows[3]);
  // Each read is held to the 50 ms by itself, not their sum. The exit status is 0 whatever the
  // medians are; only a refused argument or a failed open or fill ends main earlier.
  vx::bench::judge("chart now", now_ms, 50);
  vx::bench::judge("chart as of a day", as_of_ms, 50);
  vx::bench::judge("chart history", history_ms, 50);
  vx::bench::judge("visits list", visits_ms, 50);
  return 0;
}
