// Cost of sync against the plain write path: branch rows whose column stamps
// total about 100,000 are written on a source store (with_write_tx and
// insert_row, 500 rows per transaction), extracted as a Full batch into
// sealed frames in memory, and applied to a second store. Prints rows/s and
// column changes/s of each step, and each sync step's time against the writes'.
// Then a batch of 10,000 appointments, 1,000 of them overlapping in pairs, is
// applied, and the share of that apply spent reconciling is printed (the
// reconciliation timed again on a store that holds the same rows). The same
// rows also travel as a sync file: its export, its size and its import.
// Every apply prints the rows it applied by table, audit rows included; the
// first and the last also the pages they wrote (the first also by table or
// index). The aim: the apply of 100,000 column changes under 1 s.
// Last, P patients with a phone each (default 20,000) travel the same way
// onto a store whose patients table keeps its search-index triggers; the
// anchor of each apply is the time the same rows took to write locally, and
// the pages that apply wrote are counted with those its cache spilled.
//
//   build/bench/sync_bench [column_changes] [patients]     (default: 100000 20000)

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_args.hpp"
#include "bench_clinic.hpp"
#include "bench_store.hpp"
#include "bench_timing.hpp"
#include "wal_pages.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/patients/sync_duplicates.hpp"
#include "vx/db/store/apply_hooks.hpp"
#include "vx/db/store/registry.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/write_tx.hpp"
#include "vx/platform/clock.hpp"
#include "vx/sync/apply.hpp"
#include "vx/sync/extract.hpp"
#include "vx/sync/file.hpp"
#include "vx/sync/stream.hpp"

using namespace vx::db;
using namespace vx::sync;

namespace {

constexpr int kRowsPerTx = 500;

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void print_rate(const char* step, double seconds, long long rows, long long changes, double write_seconds) {
  std::printf("%-8s %8.3f s  %10.0f rows/s  %10.0f column changes/s  %5.2fx the write time\n", step, seconds,
              static_cast<double>(rows) / seconds, static_cast<double>(changes) / seconds, seconds / write_seconds);
}

constexpr int kAppointments = 10'000;
constexpr int kOverlapping = 1'000;

// Appointment `i`: the first 9,000 follow one another per doctor and chair,
// the last 1,000 overlap in pairs.
ColumnValues appointment(int i) {
  const std::int64_t base = 1'900'000'000'000, slot = 1'800'000;
  const int plain = kAppointments - kOverlapping;
  const bool pair = i >= plain;
  const int who = pair ? 1000 + (i - plain) / 2 : i % 90;
  const std::int64_t start = pair ? base : base + (i / 90) * slot;
  return {{"kind", std::string("booked")}, {"doctor_id", "d" + std::to_string(who)},
          {"chair_id", "c" + std::to_string(who)}, {"start_at", start}, {"end_at", start + slot},
          {"status", std::string("booked")}};
}

std::string appointment_id(int i) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "0194d000-0000-7000-8000-%012d", i);
  return buf;
}

// Writes the appointments on `db` in transactions of 500.
bool write_appointments(Db& db) {
  for (int done = 0; done < kAppointments; done += kRowsPerTx) {
    auto r = with_write_tx(db, Actor{}, [&](WriteTx& tx) -> DbResult<void> {
      for (int i = done; i < std::min(kAppointments, done + kRowsPerTx); ++i) {
        if (auto w = insert_row(tx, "appointments", appointment_id(i), appointment(i)); !w) return w;
      }
      return {};
    });
    if (!r) {
      std::fprintf(stderr, "appointments: %s\n", db_error_display(r.error()).c_str());
      return false;
    }
  }
  return true;
}

// A Full batch of `from`'s changes applied to `to`; its time, or a negative one.
// Pages the writing connection's cache has written and spilled since the
// last call (both counters are reset).
struct CacheCounts {
  long long written = 0, spilled = 0;
};
CacheCounts take_cache_counts(Db& db) {
  auto c = db.lock_writer();
  int written = 0, spilled = 0, highest = 0;
  sqlite3_db_status(c->raw(), SQLITE_DBSTATUS_CACHE_WRITE, &written, &highest, 1);
  sqlite3_db_status(c->raw(), SQLITE_DBSTATUS_CACHE_SPILL, &spilled, &highest, 1);
  return {written, spilled};
}

double apply_full(Db& from, Db& to, const std::array<std::uint8_t, vx::core::SEAL_KEY_BYTES>& key,
                  ApplyReport* out) {
  std::vector<std::vector<std::uint8_t>> frames;
  std::optional<BatchHeader> header;
  auto h = extract_delta(
      from, std::nullopt, ExtractOptions{std::nullopt, std::nullopt, BatchKind::Full},
      [&](const BatchHeader& hd) -> SyncResult<void> {
        header = hd;
        return {};
      },
      [&](BatchPayload&& body) -> SyncResult<void> {
        auto f = write_batch_body_frame(key, static_cast<std::uint32_t>(frames.size() + 1), body);
        if (!f) return std::unexpected(f.error());
        frames.push_back(std::move(*f));
        return {};
      });
  if (!h || !header) return -1;
  auto t0 = std::chrono::steady_clock::now();
  std::size_t next = 0;
  std::optional<SyncError> detail;
  const std::int64_t now = vx::platform::now_unix_ms();
  ApplyRequest request{*header,
                       now,
                       header->created_at - now,
                       vx::core::parse_uuid(header->org_id).value_or(vx::core::Uuid{}),
                       [&]() -> SyncResult<std::optional<BatchPayload>> {
                         if (next == frames.size()) return std::optional<BatchPayload>{};
                         auto body = decode_batch_frame(key, static_cast<std::uint32_t>(next + 1), frames[next]);
                         ++next;
                         if (!body) return std::unexpected(body.error());
                         return std::optional<BatchPayload>{std::move(*body)};
                       },
                       &detail};
  auto report = apply_batch_tx(to, request);
  const double s = seconds_since(t0);
  if (!report) {
    std::fprintf(stderr, "apply: %s\n", db_error_display(report.error()).c_str());
    return -1;
  }
  *out = *report;
  return s;
}

// The reconciliation alone, as an apply that created every appointment runs
// it, on a store that holds them; its time, or a negative one.
double reconcile_alone(Db& db) {
  TouchedRowsByTable touched;
  auto& rows = touched["appointments"];
  for (int i = 0; i < kAppointments; ++i) rows.push_back(TouchedRow{appointment_id(i), {}, {"peer"}, true});
  std::sort(rows.begin(), rows.end(), [](const TouchedRow& a, const TouchedRow& b) { return a.row_id < b.row_id; });
  auto c = db.lock_writer();
  const std::string org = "0194a000-0000-7000-8000-000000000001";
  const std::string hlc(32, '0');
  if (!c->exec("BEGIN IMMEDIATE; INSERT INTO _write_ctx (singleton, org_id, user_id, device_id, hlc, now_ms, "
               "origin_seq, applying_remote, source) VALUES (1, '" + org + "', NULL, '" + db.device_id() + "', '" +
               hlc + "', 0, 0, 1, 'sync')"))
    return -1;
  WriteTx tx{org, db.device_id(), hlc, std::nullopt, *c, 0, {}};
  auto t0 = std::chrono::steady_clock::now();
  auto r = run_apply_hooks(db, tx, touched, kPatientApplyHooks);
  const double s = seconds_since(t0);
  (void)c->exec("ROLLBACK");
  if (!r) {
    std::fprintf(stderr, "reconcile: %s\n", db_error_display(r.error()).c_str());
    return -1;
  }
  return s;
}

// Gives a store the clinic's key row, as a finished setup leaves it.
bool add_org_key(Db& db, std::span<const std::uint8_t> key) {
  auto c = db.lock_writer();
  auto st = c->prepare("INSERT INTO org_keys (singleton, odk, wrapped_odk, created_at) VALUES (1, ?1, x'00', 0)");
  return st && st->bind_blob(1, key) && st->run();
}

// "<rows> rows applied (<table> <n>, ...)".
void print_applied(const ApplyReport& report) {
  std::printf("  %llu rows applied (", static_cast<unsigned long long>(report.rows));
  const char* sep = "";
  for (const auto& [table, n] : report.by_table) {
    std::printf("%s%s %llu", sep, table.c_str(), static_cast<unsigned long long>(n));
    sep = ", ";
  }
  std::printf(")\n");
}

}  // namespace

int main(int argc, char** argv) {
  const vx::bench::Args args(argc, argv, "sync_bench [column_changes] [patients]     (default: 100000 20000)");
  if (auto stop = args.refused()) return *stop;
  const long long wanted = args.number(1, 100'000);
  const int patient_count = static_cast<int>(args.number(2, 20'000));
  if (wanted < 1 || patient_count < 1) return std::fprintf(stderr, "both counts must be positive\n"), 2;
  const TableSpec* branches = find_table("branches");
  const long long per_row = static_cast<long long>(tracked_columns(*branches).size());
  const int rows = static_cast<int>((wanted + per_row - 1) / per_row);

  std::array<std::uint8_t, vx::core::SEAL_KEY_BYTES> key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 3 + 1);

  vx::bench::BenchStore source_store;
  auto source = source_store.open([](Connection&) {});
  if (!source) return 1;
  vx::bench::BenchStore target_store;
  auto target = target_store.open([](Connection&) {});
  if (!target) return 1;

  auto t0 = std::chrono::steady_clock::now();
  for (int done = 0; done < rows; done += kRowsPerTx) {
    auto r = with_write_tx(*source, Actor{}, [&](WriteTx& tx) -> DbResult<void> {
      for (int i = done; i < std::min(rows, done + kRowsPerTx); ++i) {
        ColumnValues values = {{"name_ar", std::string("فرع ") + std::to_string(i)},
                               {"name_en", std::string("Branch ") + std::to_string(i)},
                               {"address", std::string("12 El-Tahrir St, Dokki, Giza")},
                               {"phone", std::string("+20225550") + std::to_string(i % 1000)},
                               {"is_default", std::int64_t{0}}};
        if (auto w = insert_row(tx, "branches", vx::core::new_uuid7_text(), values); !w) return w;
      }
      return {};
    });
    if (!r) {
      std::fprintf(stderr, "write: %s\n", db_error_display(r.error()).c_str());
      return 1;
    }
  }
  const double write_s = seconds_since(t0);
  const long long changes = static_cast<long long>(rows) * per_row;

  // Every local insert also wrote an audit row; both travel.
  t0 = std::chrono::steady_clock::now();
  std::vector<std::uint8_t> header_frame;
  std::vector<std::vector<std::uint8_t>> frames;
  auto header = extract_delta(
      *source, std::nullopt, ExtractOptions{std::nullopt, std::nullopt, BatchKind::Full},
      [&](const BatchHeader& h) -> SyncResult<void> {
        auto f = write_batch_header_frame(key, h);
        if (!f) return std::unexpected(f.error());
        header_frame = std::move(*f);
        return {};
      },
      [&](BatchPayload&& body) -> SyncResult<void> {
        auto f = write_batch_body_frame(key, static_cast<std::uint32_t>(frames.size() + 1), body);
        if (!f) return std::unexpected(f.error());
        frames.push_back(std::move(*f));
        return {};
      });
  const double extract_s = seconds_since(t0);
  if (!header) {
    std::fprintf(stderr, "extract failed: %s\n", std::string(header.error().code_text()).c_str());
    return 1;
  }
  std::size_t bytes = header_frame.size();
  for (const auto& f : frames) bytes += f.size();

  (void)take_cache_counts(*target);
  {
    auto c = target->lock_writer();
    if (!vx::bench::restart_log(*c)) return std::fprintf(stderr, "the log could not be emptied\n"), 1;
  }
  t0 = std::chrono::steady_clock::now();
  std::size_t next = 0;
  std::optional<SyncError> detail;
  const std::int64_t now = vx::platform::now_unix_ms();
  ApplyRequest request{*header,
                       now,
                       header->created_at - now,
                       vx::core::parse_uuid(header->org_id).value_or(vx::core::Uuid{}),
                       [&]() -> SyncResult<std::optional<BatchPayload>> {
                         if (next == frames.size()) return std::optional<BatchPayload>{};
                         auto body = decode_batch_frame(key, static_cast<std::uint32_t>(next + 1), frames[next]);
                         ++next;
                         if (!body) return std::unexpected(body.error());
                         return std::optional<BatchPayload>{std::move(*body)};
                       },
                       &detail};
  auto report = apply_batch_tx(*target, request);
  const double apply_s = seconds_since(t0);
  const CacheCounts apply_pages = take_cache_counts(*target);
  if (!report) {
    std::fprintf(stderr, "apply: %s\n", db_error_display(report.error()).c_str());
    return 1;
  }

  std::printf("%d branch rows, %lld column changes; batch of %llu rows in %zu frames, %zu bytes sealed\n", rows,
              changes, static_cast<unsigned long long>(header->row_count), frames.size(), bytes);
  print_rate("write", write_s, rows, changes, write_s);
  print_rate("extract", extract_s, rows, changes, write_s);
  print_rate("apply", apply_s, rows, changes, write_s);
  print_applied(*report);
  std::printf("  pages written by the apply %lld, of them spilled before the commit: %lld\n", apply_pages.written,
              apply_pages.spilled);
  {
    auto c = target->lock_writer();
    const auto owners = vx::bench::largest_first(
        vx::bench::pages_by_owner(*c, vx::bench::logged_pages(target_store.path(), vx::bench::page_size(*c))));
    // Those of at least a hundredth of the pages by name, the rest together.
    std::string listed;
    long long rest = 0;
    for (const auto& [name, n] : owners) {
      if (n * 100 >= apply_pages.written) {
        listed += " " + name + " " + std::to_string(n) + ",";
      } else {
        rest += n;
      }
    }
    std::printf("  of them by table or index:%s others %lld\n", listed.c_str(), rest);
  }
  vx::bench::judge("apply of 100,000 column changes", apply_s * 100'000 / static_cast<double>(changes), 1, "s");

  {
    vx::bench::BenchStore file_store;
    auto file_target = file_store.open([](Connection&) {});
    const auto dir = std::filesystem::temp_directory_path() / ("vx-bench-file-" + vx::core::new_uuid7_text());
    if (!file_target || !add_org_key(*source, key) || !add_org_key(*file_target, key)) return 1;
    t0 = std::chrono::steady_clock::now();
    auto exported = export_sync_file(*source, dir / "blobs", dir / "bench.qlsync", ExportFull{}, {});
    const double export_s = seconds_since(t0);
    if (!exported) {
      std::fprintf(stderr, "file export: %s\n", std::string(exported.error().code_text()).c_str());
      return 1;
    }
    t0 = std::chrono::steady_clock::now();
    auto imported = import_sync_file(*file_target, dir / "blobs-in", dir / "bench.qlsync", {});
    const double import_s = seconds_since(t0);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (!imported) {
      std::fprintf(stderr, "file import: %s\n", std::string(imported.error().code_text()).c_str());
      return 1;
    }
    std::printf("sync file of %llu rows: %llu bytes\n", static_cast<unsigned long long>(exported->rows),
                static_cast<unsigned long long>(exported->bytes));
    print_rate("fexport", export_s, rows, changes, write_s);
    print_rate("fimport", import_s, rows, changes, write_s);
  }

  vx::bench::BenchStore booking_store, booked_store, alone_store;
  auto booking = booking_store.open([](Connection&) {});
  auto booked = booked_store.open([](Connection&) {});
  auto alone = alone_store.open([](Connection&) {});
  if (!booking || !booked || !alone || !write_appointments(*booking) || !write_appointments(*alone)) return 1;
  ApplyReport booked_report;
  const double booked_s = apply_full(*booking, *booked, key, &booked_report);
  const double hooks_s = reconcile_alone(*alone);
  if (booked_s < 0 || hooks_s < 0) return 1;
  std::printf("%d appointments (%d overlapping): apply %.3f s, %u conflicts recorded; reconciling %.3f s, "
              "%.1f%% of the apply\n",
              kAppointments, kOverlapping, booked_s, booked_report.hooks.schedule_conflicts, hooks_s,
              100.0 * hooks_s / booked_s);
  print_applied(booked_report);

  vx::bench::BenchStore patients_store, patients_target_store;
  auto patients_source = patients_store.open([](Connection&) {});
  auto patients_target = patients_target_store.open([](Connection&) {});
  if (!patients_source || !patients_target) return 1;
  t0 = std::chrono::steady_clock::now();
  if (auto w = vx::bench::write_patients(*patients_source, patient_count); !w) {
    std::fprintf(stderr, "patients: %s\n", db_error_display(w.error()).c_str());
    return 1;
  }
  const double patients_write_s = seconds_since(t0);
  ApplyReport patients_report;
  (void)take_cache_counts(*patients_target);
  const double patients_apply_s = apply_full(*patients_source, *patients_target, key, &patients_report);
  const CacheCounts patients_pages = take_cache_counts(*patients_target);
  if (patients_apply_s < 0) return 1;
  std::printf("%d patients with a phone each, search-index triggers on: write %.3f s, apply %.3f s (%.2fx the "
              "write time), %.0f rows/s applied\n",
              patient_count, patients_write_s, patients_apply_s, patients_apply_s / patients_write_s,
              static_cast<double>(patients_report.rows) / patients_apply_s);
  print_applied(patients_report);
  // Pages are written once each at the commit unless the cache spills them
  // sooner; only spilled pages could be saved by writing in key order.
  std::printf("  pages written by the apply %lld (%.2f per patient), of them spilled before the commit: %lld\n",
              patients_pages.written, static_cast<double>(patients_pages.written) / patient_count, patients_pages.spilled);
  return 0;
}
