// Cost of joining a clinic from its full sync file against importing the
// same file on a store that is a member already: a clinic of 100,000
// patients (each with a phone) is exported as a full file; a fresh store
// joins from it with join_org_from_file (the recovery code opened with the
// program's own key-derivation cost, the membership stored, the device
// registered, the file imported), and a member store imports it with
// import_sync_file. The two run twice, in the order import, join, join,
// import, each on a store of its own, so that a machine's drift weighs on
// both alike. For the export it prints its peak memory (aim: under 200 MiB)
// and when its first records were written (aim: within a quarter of the
// export's CPU time); for the runs, when each step began (first records
// applied, the engine's work past the last record, the checkpoint) and the
// wall and CPU time, and the ratio join / import (aim: under 1.10), with the
// key derivation's own time beside it. Each run's reports go through the
// progress beat the join's screen hears; it prints the longest silence
// between them (aim: under 3 s) and the longest between the run's own
// reports, with the step that went before it.
//
//   build/bench/join_file_bench [patients]     (default: 100000)

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <utility>
#include <vector>

#include "bench_args.hpp"
#include "bench_store.hpp"
#include "bench_timing.hpp"
#include "vx/core/ids.hpp"
#include "vx/core/key_wrap.hpp"
#include "vx/core/recovery_code.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/write_tx.hpp"
#include "vx/sync/cloud_join.hpp"
#include "vx/sync/file.hpp"
#include "vx/sync/progress_beat.hpp"

using namespace vx::db;

namespace {

// A line of /proc/self/status ("VmRSS", "VmHWM") in MiB.
double resident_mib(const char* field) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kib = -1;
  const std::string want = std::string(field) + ": %ld kB";
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, want.c_str(), &kib) == 1) break;
  std::fclose(f);
  return static_cast<double>(kib) / 1024.0;
}

// Sets the peak resident set back to the current one.
void reset_peak_memory() {
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

}  // namespace

namespace {

constexpr int kPerTransaction = 500;
constexpr const char* kOrg = "0194a000-0000-7000-8000-000000000001";

std::array<std::uint8_t, 32> clinic_key() {
  std::array<std::uint8_t, 32> k{};
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(i * 11 + 5);
  return k;
}

// The clinic's key row: the data key and its form wrapped with `code`.
bool store_keys(Connection& c, const std::vector<std::uint8_t>& wrapped) {
  const auto key = clinic_key();
  auto st = c.prepare("INSERT INTO org_keys (singleton, odk, wrapped_odk, created_at) VALUES (1, ?1, ?2, 0)");
  return st && st->bind_blob(1, key) && st->bind_blob(2, wrapped) && st->run();
}

bool write_patients(Db& db, int patients) {
  const Actor importer{std::nullopt, WriteSource::Import};
  for (int start = 0; start < patients; start += kPerTransaction) {
    auto r = with_write_tx(db, importer, [&](WriteTx& tx) -> DbResult<void> {
      for (int i = start; i < std::min(patients, start + kPerTransaction); ++i) {
        const std::string id = vx::core::new_uuid7_text();
        ColumnValues cols = {{"file_number", std::int64_t{i + 1}},
                             {"name_ar", "مريض " + std::to_string(i)},
                             {"name_en", "Patient " + std::to_string(i)},
                             {"date_of_birth", std::string("1990-01-01")}};
        if (auto w = insert_row(tx, "patients", id, cols); !w) return w;
        char phone[24];
        std::snprintf(phone, sizeof phone, "+2010%08d", i);
        if (auto w = insert_row(tx, "patient_phones", vx::core::new_uuid7_text(),
                                {{"patient_id", id}, {"e164", std::string(phone)}, {"is_primary", std::int64_t{1}},
                                 {"sort", std::int64_t{0}}});
            !w)
          return w;
      }
      return {};
    });
    if (!r) return std::fprintf(stderr, "write: %s\n", db_error_display(r.error()).c_str()), false;
  }
  return true;
}

std::string failure(const vx::sync::SyncError& e) {
  if (const auto* db = e.db_error()) return db_error_display(*db);
  return std::string(e.code_text());
}

// User and system time of the whole process, in milliseconds.
double cpu_ms() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1000 + static_cast<double>(t.tv_usec) / 1000; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

// One import or join: when each of its steps began, its wall and CPU time,
// and the longest silences: between any two reports the screen hears, and
// between the run's own (the beat's left out), with the report before it.
struct Run {
  const char* name = "";
  double first_ms = -1, applying_ms = -1, checkpoint_ms = -1, wall_ms = 0, cpu_ms = 0;
  double heard_gap_ms = 0, own_gap_ms = 0;
  std::string own_gap_after;
};

// Runs `work` (given the progress and phase sinks) and times its steps.
template <class F>
bool timed_run(Run& run, F&& work) {
  const auto t0 = std::chrono::steady_clock::now();
  const double cpu0 = cpu_ms();
  double heard_at = 0, own_at = 0;
  std::string own_last = "start";
  bool ok = false;
  {
    vx::sync::ProgressBeat beat([&](const vx::sync::BeatReport& r) {
      const double now = vx::bench::ms_since(t0);
      run.heard_gap_ms = std::max(run.heard_gap_ms, now - heard_at);
      heard_at = now;
      if (r.again) return;
      if (now - own_at > run.own_gap_ms) run.own_gap_ms = now - own_at, run.own_gap_after = own_last;
      own_at = now;
      own_last = r.phase.empty() ? "records" : r.step.empty() ? r.phase : r.phase + "/" + r.step;
      if (r.phase.empty() && run.first_ms < 0) run.first_ms = now;
      if (r.step.empty() && r.phase == vx::sync::kImportPhaseApplying) run.applying_ms = now;
      if (r.step.empty() && r.phase == vx::sync::kImportPhaseCheckpoint) run.checkpoint_ms = now;
    });
    ok = work(beat.progress(), beat.phase());
    run.wall_ms = vx::bench::ms_since(t0);
  }
  run.heard_gap_ms = std::max(run.heard_gap_ms, run.wall_ms - heard_at);
  if (run.wall_ms - own_at > run.own_gap_ms) run.own_gap_ms = run.wall_ms - own_at, run.own_gap_after = own_last;
  run.cpu_ms = cpu_ms() - cpu0;
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const vx::bench::Args args(argc, argv, "join_file_bench [patients]     (default: 100000)");
  if (auto stop = args.refused()) return *stop;
  const int patients = static_cast<int>(args.number(1, 100000));
  auto code = vx::core::new_recovery_code();
  if (!code) return std::fprintf(stderr, "no recovery code\n"), 1;
  const auto key = clinic_key();
  auto wrapped = vx::core::wrap_key_with_code(key, *code, vx::core::CODE_WRAP_PARAMS);
  if (!wrapped) return std::fprintf(stderr, "wrap failed\n"), 1;

  vx::bench::BenchStore source_store;
  auto source = source_store.open([&](Connection& c) { (void)store_keys(c, *wrapped); });
  if (!source) return 1;
  auto t0 = std::chrono::steady_clock::now();
  if (!write_patients(*source, patients)) return 1;
  std::printf("clinic: %d patients written in %.1f s\n", patients, vx::bench::ms_since(t0) / 1000);

  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("vx-join-bench-" + vx::core::new_uuid7_text() + ".qlsync");
  const double before_mib = resident_mib("VmRSS");
  reset_peak_memory();
  t0 = std::chrono::steady_clock::now();
  const double export_cpu0 = cpu_ms();
  double report_ms = -1, first_ms = -1, first_cpu_ms = -1;
  std::uint64_t first_total = 0;
  auto exported = vx::sync::export_sync_file(*source, source_store.blobs(), file, vx::sync::ExportFull{},
                                             [&](std::uint64_t done, std::uint64_t total) {
                                               if (report_ms < 0) report_ms = vx::bench::ms_since(t0), first_total = total;
                                               if (first_ms >= 0 || done == 0) return;
                                               first_ms = vx::bench::ms_since(t0);
                                               first_cpu_ms = cpu_ms() - export_cpu0;
                                             });
  if (!exported) return std::fprintf(stderr, "export: %s\n", failure(exported.error()).c_str()), 1;
  const double export_ms = vx::bench::ms_since(t0);
  const double export_cpu_ms = cpu_ms() - export_cpu0;
  const double peak_mib = resident_mib("VmHWM");
  std::printf("full file: %llu rows, %.1f MB, exported in %.1f s (%.1f s CPU), first records written after %.1f s "
              "(%.1f s CPU)\n",
              static_cast<unsigned long long>(exported->rows), static_cast<double>(exported->bytes) / 1e6,
              export_ms / 1000, export_cpu_ms / 1000, first_ms / 1000, first_cpu_ms / 1000);
  std::printf("first progress after %.1f s, its total %llu rows\n", report_ms / 1000,
              static_cast<unsigned long long>(first_total));
  std::printf("export peak memory %.0f MiB (%.0f MiB before it)\n", peak_mib, before_mib);
  vx::bench::judge("export's first progress", report_ms, 3000);
  vx::bench::judge("export peak memory", peak_mib, 200, "MiB");
  // CPU time, as the machine's load comes and goes within a run.
  vx::bench::judge("first records, share of the export's CPU time", first_cpu_ms / export_cpu_ms, 0.25, "");
  source.reset();

  // Import, join, join, import: each on a store of its own, removed after it.
  std::vector<Run> runs;
  std::uint64_t applied = 0;
  for (const char* name : {"import", "join", "join", "import"}) {
    Run run;
    run.name = name;
    const bool join = std::string_view(name) == "join";
    vx::bench::BenchStore store;
    auto db = join ? store.open_fresh() : store.open([&](Connection& c) { (void)store_keys(c, *wrapped); });
    if (!db) return 1;
    std::string error;
    const bool ok = timed_run(run, [&](const vx::sync::Progress& progress, const vx::sync::PhaseReport& phase) {
      auto r = join ? vx::sync::join_org_from_file(*db, store.blobs(), file, *code, "Bench PC", "bench",
                                                   std::string(R"({"at":0,"done":false})"), progress, phase)
                    : vx::sync::import_sync_file(*db, store.blobs(), file, progress, {}, phase);
      if (!r) return error = failure(r.error()), false;
      applied = r->apply.rows;
      return true;
    });
    if (!ok) return std::fprintf(stderr, "%s: %s\n", name, error.c_str()), 1;
    runs.push_back(run);
  }
  std::error_code ec;
  std::filesystem::remove(file, ec);

  // The key derivation that opens the recovery code, which only the join does.
  t0 = std::chrono::steady_clock::now();
  if (!vx::core::unwrap_key_with_code(*wrapped, *code)) return std::fprintf(stderr, "unwrap failed\n"), 1;
  const double kdf_ms = vx::bench::ms_since(t0);

  std::printf("%llu rows applied by each run; ms from the run's start:\n", static_cast<unsigned long long>(applied));
  std::printf("%-8s %14s %12s %12s %10s %10s %12s %12s  %s\n", "run", "first records", "applying", "checkpoint",
              "wall", "cpu", "silent", "own silent", "after");
  double heard_gap = 0;
  double import_wall = 0, join_wall = 0, import_cpu = 0, join_cpu = 0;
  for (const Run& r : runs) {
    std::printf("%-8s %14.1f %12.1f %12.1f %10.1f %10.1f %12.1f %12.1f  %s\n", r.name, r.first_ms, r.applying_ms,
                r.checkpoint_ms, r.wall_ms, r.cpu_ms, r.heard_gap_ms, r.own_gap_ms, r.own_gap_after.c_str());
    heard_gap = std::max(heard_gap, r.heard_gap_ms);
    const bool join = std::string_view(r.name) == "join";
    (join ? join_wall : import_wall) += r.wall_ms;
    (join ? join_cpu : import_cpu) += r.cpu_ms;
  }
  std::printf("key derivation of the recovery code %.1f ms (%.1f %% of an import)\n", kdf_ms,
              100 * kdf_ms / (import_wall / 2));
  std::printf("join / import: wall %.3f, cpu %.3f\n", join_wall / import_wall, join_cpu / import_cpu);
  vx::bench::judge("join / import (wall)", join_wall / import_wall, 1.10, "");
  vx::bench::judge("longest silence of a run's reports", heard_gap, 3000);
  return 0;
}
