// The clinic's reads while a long export reads the whole store: a clinic of
// 100,000 patients with a phone each and 100,000 appointments (300,000 rows)
// written through the write path, then the full sync file, the flash
// drive's export (a delta from an empty vector, as a drive without files
// of this clinic gives it) and the workbook export, each run while another
// thread loops a read of one patient on the store's reading connection.
// Prints each export's time, the reads answered while it ran and their
// median, 99th percentile and worst time.
//
// Aim: the reads' p99 under 200 ms during each export.
//
//   build/bench/export_beside_bench [patients] [appointments]

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "bench_args.hpp"
#include "bench_clinic.hpp"
#include "bench_store.hpp"
#include "bench_timing.hpp"
#include "vx/dataio/export.hpp"
#include "vx/platform/clock.hpp"
#include "vx/sync/file.hpp"

using namespace vx::db;
using vx::bench::ms_since;

namespace {

// Runs `work` while a thread loops the read of one patient; prints the figures.
void beside(const char* what, Db& db, const std::vector<std::string>& patients, const std::function<bool()>& work) {
  std::atomic<bool> stop{false};
  std::vector<double> times;
  std::thread reads([&] {
    std::size_t k = 0;
    while (!stop.load()) {
      const auto t0 = std::chrono::steady_clock::now();
      {
        auto c = db.lock_reader();
        auto st = c->cached("SELECT name_en FROM patients WHERE id = ?1");
        if (st && st->bind_text(1, patients[(k++ * 7919) % patients.size()])) (void)st->step();
      }
      times.push_back(ms_since(t0));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const auto t0 = std::chrono::steady_clock::now();
  const bool ok = work();
  const double took = ms_since(t0);
  stop.store(true);
  reads.join();
  const auto f = vx::bench::figures(times);
  std::printf("%-26s %s in %8.0f ms  reads %6zu  median %8.2f ms  p99 %8.2f ms  worst %8.2f ms\n", what,
              ok ? "done" : "FAILED", took, times.size(), f.median, f.p99, f.worst);
  vx::bench::judge("reads' p99", f.p99, 200);
}

}  // namespace

int main(int argc, char** argv) {
  const vx::bench::Args args(argc, argv, "export_beside_bench [patients] [appointments]");
  if (auto stop = args.refused()) return *stop;
  const int patient_count = static_cast<int>(args.number(1, 100'000));
  const int appointment_count = static_cast<int>(args.number(2, 100'000));

  vx::bench::BenchStore store;
  auto db = store.open([](Connection&) {});
  if (!db) return 1;
  const std::vector<std::uint8_t> data_key(32, 0x5a);
  if (!vx::bench::add_org_key(*db, data_key)) return std::fprintf(stderr, "org key failed\n"), 1;
  const auto t0 = std::chrono::steady_clock::now();
  // The clinic's profile, which the workbook's settings sheet reads, and its doctors.
  if (auto r = with_write_tx(*db, Actor{},
                             [](WriteTx& tx) -> DbResult<void> {
                               if (auto p = insert_row(tx, "org_profile", vx::bench::kBenchOrg,
                                                       {{"name_en", std::string("Al Noor Clinic")}});
                                   !p)
                                 return p;
                               return vx::bench::write_doctors(tx, 8);
                             });
      !r)
    return std::fprintf(stderr, "clinic: %s\n", db_error_display(r.error()).c_str()), 1;
  auto patients = vx::bench::write_patients(*db, patient_count);
  if (!patients) return std::fprintf(stderr, "patients: %s\n", db_error_display(patients.error()).c_str()), 1;
  if (auto r = vx::bench::write_appointments(*db, *patients, appointment_count, vx::core::CivilDate{2025, 1, 1}, 365, 8);
      !r)
    return std::fprintf(stderr, "appointments: %s\n", db_error_display(r.error()).c_str()), 1;
  std::printf("%d patients, %d appointments written in %.0f ms\n", patient_count, appointment_count, ms_since(t0));

  beside("full sync file", *db, *patients, [&] {
    auto r = vx::sync::export_sync_file(*db, store.blobs(), store.dir() / "full.qlsync", vx::sync::ExportFull{}, {});
    if (r) std::printf("  %llu rows\n", static_cast<unsigned long long>(r->rows));
    return r.has_value();
  });
  beside("flash drive's export", *db, *patients, [&] {
    auto r = vx::sync::export_sync_file(*db, store.blobs(), store.dir() / "drive.qlsync",
                                        vx::sync::ExportSince{vx::sync::VersionVector{}}, {});
    if (r) std::printf("  %llu rows\n", static_cast<unsigned long long>(r->rows));
    return r.has_value();
  });
  beside("workbook export", *db, *patients, [&] {
    auto r = vx::dataio::build_clinic_export(*db, {}, false, {}, vx::platform::system_clock());
    if (r) std::printf("  %llu rows\n", static_cast<unsigned long long>(r->total_rows));
    else std::printf("  %s\n", db_error_display(r.error()).c_str());
    return r.has_value();
  });
  return 0;
}
