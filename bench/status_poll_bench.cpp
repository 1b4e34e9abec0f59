// The reads of the answers the screens poll, on a large clinic: P patients
// (default 100,000) with a phone each written through the write path, so
// every column has its clock stamp. Prints the median and worst time of the
// reads of sync_status (every one it makes), of its own-clock report alone
// with the clock never ahead and then after 200 chairs written a day ahead
// (one write each), of conflicts_counts and of backup_overview; each with
// its aim of 20 ms. The count that reads every own stamp is printed beside
// it as the anchor.
//
//   build/bench/status_poll_bench [patients] [runs]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_args.hpp"
#include "bench_clinic.hpp"
#include "bench_store.hpp"
#include "bench_timing.hpp"
#include "vx/db/admin/conflicts.hpp"
#include "vx/db/backup/backup_config.hpp"
#include "vx/db/clinic/devices.hpp"
#include "vx/db/store/db.hpp"
#include "vx/db/store/hlc.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/write_tx.hpp"
#include "vx/sync/quarantine.hpp"
#include "vx/sync/run_history.hpp"

using namespace vx::db;

namespace {

constexpr std::int64_t kTolerance = 60'000;
constexpr double kAimMs = 20;
constexpr vx::bench::Report poll_report{.label_width = 34, .counted = "rows"};

std::int64_t wall_now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Every read build_sync_status makes; how many devices it listed.
std::size_t sync_status_reads(Db& db) {
  auto devices = list_devices(db);
  auto batches = vx::sync::load_batch_quarantine(db);
  auto own = vx::sync::load_own_clock_quarantine(db);
  auto health = own_clock_ahead_report(db, wall_now(), kTolerance);
  auto exported = vx::sync::last_sync_success_by_channel(db, "file_export");
  auto imported = vx::sync::last_sync_success_by_channel(db, "file_import");
  auto counts = conflict_counts(db);
  if (!devices || !batches || !own || !health || !exported || !imported || !counts) {
    std::fprintf(stderr, "sync_status reads failed\n");
    std::exit(1);
  }
  return devices->size();
}

std::size_t clock_report_rows(Db& db) {
  auto r = own_clock_ahead_report(db, wall_now(), kTolerance);
  if (!r) {
    std::fprintf(stderr, "clock report: %s\n", db_error_display(r.error()).c_str());
    std::exit(1);
  }
  return static_cast<std::size_t>(r->unacked_rows + r->acked_rows);
}

// The count as it was made before: every own stamp read for its time.
std::size_t full_count(Db& db) {
  auto prefix = hlc_wall_prefix(static_cast<std::uint64_t>(wall_now() + kTolerance + 1));
  auto c = db.lock_reader();
  auto st = c->prepare("SELECT count(*) FROM sync_clock WHERE origin_device = ?1 AND hlc >= ?2");
  if (!st || !st->bind_text(1, db.device_id()) || !st->bind_text(2, *prefix) || !st->step()) std::exit(1);
  return static_cast<std::size_t>(st->column_int64(0));
}

std::size_t backup_overview_reads(Db& db) {
  auto config = load_backup_config(db);
  auto status = load_backup_status(db);
  auto installed = local_device_installed_at(db);
  if (!config || !status || !installed) std::exit(1);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const vx::bench::Args args(argc, argv, "status_poll_bench [patients] [runs]");
  if (auto stop = args.refused()) return *stop;
  const int patients = static_cast<int>(std::max(1LL, args.number(1, 100'000)));
  const int runs = static_cast<int>(std::max(1LL, args.number(2, 20)));
  vx::bench::BenchStore store;
  auto opened = store.open([](Connection&) {});
  if (!opened) return 1;
  Db& db = *opened;
  auto t0 = std::chrono::steady_clock::now();
  if (auto w = vx::bench::write_patients(db, patients); !w) {
    std::fprintf(stderr, "patients: %s\n", db_error_display(w.error()).c_str());
    return 1;
  }
  (void)db.lock_writer()->exec("ANALYZE");
  long long stamps = 0;
  {
    auto c = db.lock_reader();
    auto st = c->prepare("SELECT count(*) FROM sync_clock");
    if (st && st->step()) stamps = st->column_int64(0);
  }
  std::printf("wrote %d patients (%lld clock stamps) in %.0f ms\n", patients, stamps, vx::bench::ms_since(t0));

  std::printf("-- the clock never ahead\n");
  poll_report("sync_status reads", runs, [&] { return sync_status_reads(db); }, kAimMs);
  poll_report("own clock report", runs, [&] { return clock_report_rows(db); }, kAimMs);
  poll_report("anchor: every own stamp read", 3, [&] { return full_count(db); });
  poll_report("conflicts_counts", runs, [&] { return conflict_counts(db) ? std::size_t{1} : std::size_t{0}; }, kAimMs);
  poll_report("backup_overview reads", runs, [&] { return backup_overview_reads(db); }, kAimMs);

  db.set_clock_offset_ms(86'400'000);
  for (int i = 0; i < 200; ++i) {
    auto w = with_write_tx(db, Actor{}, [&](WriteTx& tx) {
      return insert_row(tx, "chairs", vx::core::new_uuid7_text(), {{"name_en", "Chair " + std::to_string(i)}});
    });
    if (!w) return 1;
  }
  db.set_clock_offset_ms(0);
  std::printf("-- after 200 chairs written a day ahead, one write each\n");
  poll_report("sync_status reads", runs, [&] { return sync_status_reads(db); }, kAimMs);
  poll_report("own clock report", runs, [&] { return clock_report_rows(db); }, kAimMs);
  poll_report("anchor: every own stamp read", 3, [&] { return full_count(db); });
  opened.reset();
  return 0;
}
