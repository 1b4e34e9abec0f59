// The migration of a large workbook into a store that already holds a
// clinic's patients: the preview of the sheet, the analysis of every row
// against the aims (under 20 s, and under twice the analysis of the same rows
// into an empty clinic, by wall time and by CPU time, which a shared machine
// stretches less), what the search for one patient at a time would have
// cost it, and the apply in its one transaction, each with rows per second. The sheet has 100,000 rows
// against 20,000 stored patients; a few hundred rows share a phone or a
// national id with a stored patient, and 5% of the rows carry one common
// name. The apply's anchor is the same patient rows and phones written with
// insert_row in one transaction, without the migration's checks, numbering
// and bookkeeping.
//
//   build/bench/migration_bench [sheet rows] [stored patients] [--analysis-only]
//
// --analysis-only stops after the two analyses, for a profiler.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <time.h>

#include "bench_args.hpp"
#include "bench_clinic.hpp"
#include "bench_store.hpp"
#include "bench_timing.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/patients/duplicate_detection.hpp"
#include "vx/dataio/migrate_analysis.hpp"
#include "vx/dataio/migrate_apply.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/write_tx.hpp"
#include "vx/platform/clock.hpp"

using namespace vx::db;
using namespace vx::dataio;
using namespace vx::bench;

namespace {

constexpr int kSharedPhoneEvery = 400;  // rows that carry a stored patient's phone
constexpr int kSharedNidEvery = 500;    // rows that carry a stored patient's national id
constexpr int kCommonNameEvery = 20;    // 5% of the rows
constexpr int kValidNids = 300;         // stored patients given a national id that validates
constexpr std::size_t kLookupSample = 17;  // prime to the common-name stride, so the sample is not all common names

std::string valid_nid(int n) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "290010101%05d", n);
  return buf;
}

vx::xlsx::Row text_cells(std::initializer_list<std::string> texts) {
  vx::xlsx::Row row;
  for (const auto& t : texts) {
    if (t.empty())
      row.emplace_back(vx::xlsx::Empty{});
    else
      row.emplace_back(vx::xlsx::Text{t});
  }
  return row;
}

// "+2010..." as the old program wrote it: "010...".
std::string local(const std::string& e164) { return "0" + e164.substr(3); }

// The process's CPU seconds: the analysis runs on one thread, so this is its
// own time, which a loaded machine stretches less than the wall time.
double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

int fail(const char* what, const DbError& e) {
  std::fprintf(stderr, "%s: %s\n", what, db_error_display(e).c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const vx::bench::Args args(argc, argv, "migration_bench [sheet rows] [stored patients] [--analysis-only]");
  if (auto stop = args.refused(2)) return *stop;
  const int sheet_rows = static_cast<int>(args.number(1, 100000));
  const int stored = static_cast<int>(std::max(1LL, args.number(2, 20000)));
  const bool analysis_only = argc > 3 && std::string(argv[3]) == "--analysis-only";
  const vx::platform::SystemClock clock;

  BenchStore store;
  auto opened = store.open([](Connection&) {});
  if (!opened) return 1;
  Db& db = *opened;
  auto t0 = std::chrono::steady_clock::now();
  auto ids = write_patients(db, stored);
  if (!ids) return fail("stored patients", ids.error());
  auto setup = with_write_tx(db, Actor{}, [&](WriteTx& tx) -> DbResult<void> {
    if (auto r = insert_row(tx, "file_number_state", vx::core::new_uuid7_text(),
                            {{"issuer_device_id", db.device_id()}, {"epoch", std::int64_t{1}},
                             {"last_issued", std::int64_t{stored}}});
        !r)
      return r;
    for (int n = 0; n < kValidNids && n < stored; ++n)
      if (auto r = update_row(tx, "patients", (*ids)[static_cast<std::size_t>(n) * (stored / kValidNids)],
                              {{"national_id", valid_nid(n)}});
          !r)
        return std::unexpected(r.error());
    return {};
  });
  if (!setup) return fail("setup", setup.error());
  (void)db.lock_writer()->exec("ANALYZE");
  std::printf("store: %d patients written in %.1f s\n", stored, ms_since(t0) / 1000);

  MigrationSession session;
  session.file_name = "old-clinic.xlsx";
  vx::xlsx::ReadSheet sheet;
  sheet.name = "Patients";
  sheet.rows.push_back(text_cells({"Name", "Mobile", "National ID"}));
  int shared_phone = 0, shared_nid = 0;
  for (int i = 0; i < sheet_rows; ++i) {
    std::string name = i % kCommonNameEvery == 0 ? "mohamed ahmed abdelrahman" : name_en_of(stored + i);
    std::string phone = local(phone_of(stored + i));
    std::string nid;
    if (i % kSharedPhoneEvery == 7) {
      phone = local(phone_of(i % stored));
      ++shared_phone;
    }
    if (i % kSharedNidEvery == 11) {
      nid = valid_nid((i / kSharedNidEvery) % kValidNids);
      ++shared_nid;
    }
    sheet.rows.push_back(text_cells({name, phone, nid}));
  }
  session.sheets.push_back(std::move(sheet));
  std::printf("sheet: %d rows, %d share a stored phone, %d a stored national id, %d the common name\n", sheet_rows,
              shared_phone, shared_nid, (sheet_rows + kCommonNameEvery - 1) / kCommonNameEvery);

  t0 = std::chrono::steady_clock::now();
  auto preview = sheet_preview_with_guess(session, 0, std::nullopt);
  const double preview_ms = ms_since(t0);
  if (!preview) return fail("preview", preview.error());
  std::printf("preview:  %10.1f ms  %10.0f rows/s\n", preview_ms, sheet_rows / (preview_ms / 1000));

  Mapping mapping = preview->mapping;
  t0 = std::chrono::steady_clock::now();
  const double cpu0 = cpu_seconds();
  auto summary = analyze_migration_sheet(session, db, mapping, {}, clock);
  const double analysis_ms = ms_since(t0);
  const double analysis_cpu = cpu_seconds() - cpu0;
  if (!summary) return fail("analysis", summary.error());
  std::printf("analysis: %10.1f ms  %10.0f rows/s  (%llu create, %llu skip, %llu duplicates, %llu soft)\n",
              analysis_ms, sheet_rows / (analysis_ms / 1000), static_cast<unsigned long long>(summary->create),
              static_cast<unsigned long long>(summary->skip), static_cast<unsigned long long>(summary->duplicates),
              static_cast<unsigned long long>(summary->soft_duplicates));

  // The same rows into a clinic without patients: what the stored patients add.
  double empty_ms = 0, empty_cpu = 0;
  {
    BenchStore empty_store;
    auto empty_db = empty_store.open([](Connection&) {});
    if (!empty_db) return 1;
    auto issuer = with_write_tx(*empty_db, Actor{}, [&](WriteTx& tx) -> DbResult<void> {
      return insert_row(tx, "file_number_state", vx::core::new_uuid7_text(),
                        {{"issuer_device_id", empty_db->device_id()}, {"epoch", std::int64_t{1}},
                         {"last_issued", std::int64_t{0}}});
    });
    if (!issuer) return fail("issuer of the empty clinic", issuer.error());
    MigrationSession empty_session;
    empty_session.file_name = session.file_name;
    empty_session.sheets = session.sheets;
    t0 = std::chrono::steady_clock::now();
    const double empty_cpu0 = cpu_seconds();
    auto empty = analyze_migration_sheet(empty_session, *empty_db, mapping, {}, clock);
    empty_ms = ms_since(t0);
    empty_cpu = cpu_seconds() - empty_cpu0;
    if (!empty) return fail("analysis into an empty clinic", empty.error());
  }
  const double aim_ms = 20'000;
  std::printf("  into an empty clinic: %.1f ms; with %d stored patients %.2fx of it (aim under 2x: %s), "
              "%.1f s (aim under %.0f s: %s)\n",
              empty_ms, stored, analysis_ms / empty_ms, analysis_ms < 2 * empty_ms ? "met" : "missed",
              analysis_ms / 1000, aim_ms / 1000, analysis_ms < aim_ms ? "met" : "missed");
  std::printf("  CPU time: %.1f s, into an empty clinic %.1f s (%.2fx); against the aims: %s, %s\n", analysis_cpu,
              empty_cpu, analysis_cpu / empty_cpu, analysis_cpu < aim_ms / 1000 ? "under 20 s" : "over 20 s",
              analysis_cpu < 2 * empty_cpu ? "under 2x" : "over 2x");
  if (analysis_only) return 0;

  // The stored-patient lookups the analysis made (every row without an error
  // and without a certain match among the earlier rows), every 17th of them
  // timed again as the search for one patient, which the analysis used to make
  // for each of them.
  std::size_t lookups = 0, timed = 0;
  double lookup_ms = 0;
  for (const auto& row : session.rows) {
    if (row.has_error || (row.in_file && row.in_file->certain)) continue;
    if (lookups++ % kLookupSample != 0) continue;
    auto c = db.lock_reader();
    t0 = std::chrono::steady_clock::now();
    (void)find_duplicate_matches(*c, row.probe, std::nullopt);
    lookup_ms += ms_since(t0);
    ++timed;
  }
  const double per_lookup = lookup_ms / static_cast<double>(timed);
  std::printf("  find_duplicate_matches for each of the %zu rows: %.3f ms a row (%zu timed), about %.1f s in all\n",
              lookups, per_lookup, timed, per_lookup * static_cast<double>(lookups) / 1000);

  t0 = std::chrono::steady_clock::now();
  auto result = run_migration_import(session, db, std::nullopt, {}, clock);
  const double apply_ms = ms_since(t0);
  if (!result) return fail("apply", result.error());
  const double per_patient_us = 1000 * apply_ms / result->created;
  std::printf("apply:    %10.1f ms  %10.0f rows/s  (%u created, %u skipped, %u flagged), %.1f us a created patient\n",
              apply_ms, sheet_rows / (apply_ms / 1000), result->created, result->skipped, result->flagged,
              per_patient_us);

  // The anchor: the same patients' rows and phones through insert_row alone.
  std::vector<std::pair<ColumnValues, std::string>> plain;
  for (const auto& row : session.rows) {
    if (row_action(session, row) != ImportAction::Create) continue;
    ColumnValues cols = {{"name_en", *row.parsed.name_en}};
    if (row.parsed.national_id) cols.emplace_back("national_id", *row.parsed.national_id);
    plain.emplace_back(std::move(cols), row.parsed.phones.empty() ? std::string() : row.parsed.phones.front());
  }
  BenchStore anchor_store;
  auto anchor_db = anchor_store.open([](Connection&) {});
  if (!anchor_db) return 1;
  t0 = std::chrono::steady_clock::now();
  auto anchor = with_write_tx(*anchor_db, Actor{std::nullopt, WriteSource::Import}, [&](WriteTx& tx) -> DbResult<void> {
    std::int64_t number = 0;
    for (auto& [cols, phone] : plain) {
      const std::string id = vx::core::new_uuid7_text();
      cols.emplace_back("file_number", ++number);
      if (auto r = insert_row(tx, "patients", id, cols); !r) return r;
      if (phone.empty()) continue;
      if (auto r = insert_row(tx, "patient_phones", vx::core::new_uuid7_text(),
                              {{"patient_id", id}, {"e164", phone}, {"is_primary", std::int64_t{1}},
                               {"sort", std::int64_t{0}}});
          !r)
        return r;
    }
    return {};
  });
  const double anchor_ms = ms_since(t0);
  if (!anchor) return fail("anchor", anchor.error());
  const double anchor_us = 1000 * anchor_ms / static_cast<double>(plain.size());
  std::printf("anchor:   %10.1f ms for %zu patients with insert_row, %.1f us a patient; the apply costs %.2fx\n",
              anchor_ms, plain.size(), anchor_us, per_patient_us / anchor_us);
  return 0;
}
