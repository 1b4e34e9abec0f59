// Cost of joining a clinic from its full sync file against importing the
// same file on a store that is a member already: a clinic of 100,000
// patients (each with a phone) is exported as a full file; a fresh store
// joins from it with join_org_from_file (the recovery code opened with the
// program's own key-derivation cost, the membership stored, the device
// registered, the file imported), and a member store imports it with
// import_sync_file. Prints both times and the ratio join / import, which
// should stay at most 1.10; for the export, the time to its first record
// written and the process's peak memory while it ran (aim: under 200 MiB);
// and for the join, when each phase past its last record began.
//
//   build/bench/join_file_bench [patients]     (default: 100000)

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench_store.hpp"
#include "bench_timing.hpp"
#include "vx/core/ids.hpp"
#include "vx/core/key_wrap.hpp"
#include "vx/core/recovery_code.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/write_tx.hpp"
#include "vx/sync/cloud_join.hpp"
#include "vx/sync/file.hpp"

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

}  // namespace

int main(int argc, char** argv) {
  const int patients = argc > 1 ? std::atoi(argv[1]) : 100000;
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
  double first_ms = -1;
  auto exported = vx::sync::export_sync_file(*source, source_store.blobs(), file, vx::sync::ExportFull{},
                                             [&](std::uint64_t, std::uint64_t) {
                                               if (first_ms < 0) first_ms = vx::bench::ms_since(t0);
                                             });
  if (!exported) return std::fprintf(stderr, "export: %s\n", failure(exported.error()).c_str()), 1;
  const double peak_mib = resident_mib("VmHWM");
  std::printf("full file: %llu rows, %.1f MB, exported in %.1f s, first records written after %.1f s\n",
              static_cast<unsigned long long>(exported->rows), static_cast<double>(exported->bytes) / 1e6,
              vx::bench::ms_since(t0) / 1000, first_ms / 1000);
  std::printf("export peak memory %.0f MiB (%.0f MiB before it)\n", peak_mib, before_mib);
  vx::bench::judge("export peak memory", peak_mib, 200, "MiB");
  source.reset();

  vx::bench::BenchStore member_store;
  auto member = member_store.open([&](Connection& c) { (void)store_keys(c, *wrapped); });
  if (!member) return 1;
  t0 = std::chrono::steady_clock::now();
  auto imported = vx::sync::import_sync_file(*member, member_store.blobs(), file, {});
  const double import_ms = vx::bench::ms_since(t0);
  if (!imported) return std::fprintf(stderr, "import: %s\n", failure(imported.error()).c_str()), 1;
  member.reset();

  vx::bench::BenchStore fresh_store;
  auto fresh = fresh_store.open_fresh();
  if (!fresh) return 1;
  t0 = std::chrono::steady_clock::now();
  std::vector<std::pair<std::string, double>> phases;
  auto joined = vx::sync::join_org_from_file(
      *fresh, fresh_store.blobs(), file, *code, "Bench PC", "bench", std::string(R"({"at":0,"done":false})"), {},
      [&](std::string_view phase) { phases.emplace_back(std::string(phase), vx::bench::ms_since(t0)); });
  const double join_ms = vx::bench::ms_since(t0);
  if (!joined) return std::fprintf(stderr, "join: %s\n", failure(joined.error()).c_str()), 1;
  std::error_code ec;
  std::filesystem::remove(file, ec);

  std::printf("import_sync_file (member)  %9.1f ms  %llu rows applied\n", import_ms,
              static_cast<unsigned long long>(imported->apply.rows));
  std::printf("join_org_from_file (fresh) %9.1f ms  %llu rows applied\n", join_ms,
              static_cast<unsigned long long>(joined->apply.rows));
  std::printf("join / import              %9.3f  (aim: at most 1.10): %s\n", join_ms / import_ms,
              join_ms / import_ms <= 1.10 ? "met" : "MISSED");
  for (const auto& [phase, at] : phases) std::printf("join phase %-16s from %9.1f ms\n", phase.c_str(), at);
  return 0;
}
