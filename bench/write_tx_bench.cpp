// Cost of the audited, clocked write path: with_write_tx + insert_row of a
// patient-sized synced row, against a plain prepared INSERT of the same values
// on the same encrypted file, in transactions of one row and of many. Prints
// both rates, their ratio, and the pages each commit writes per row (the
// search-index fan-out and audit rows show there, apart from compiling; the
// same one-row transactions without the search-index triggers show the
// indexes' share), and which tables and indexes a one-row transaction's
// pages belong to. The aim: a row through the write path within 25 times a
// plain insert of it.
//
//   build/bench/write_tx_bench [rows] [rows_per_tx ...]     (default: 2000 1 500)

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench_args.hpp"
#include "bench_store.hpp"
#include "bench_timing.hpp"
#include "wal_pages.hpp"
#include "vx/core/ids.hpp"
#include "vx/core/secret_bytes.hpp"
#include "vx/db/store/db.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/write_tx.hpp"

using namespace vx::db;

namespace {

constexpr const char* kOrgId = "0194a000-0000-7000-8000-000000000001";

ColumnValues patient_row(int i) {
  return {
      {"name_ar", std::string("مريم أحمد محمود ") + std::to_string(i)},
      {"name_en", std::string("Mariam Ahmed Mahmoud ") + std::to_string(i)},
      {"gender", std::string("f")},
      {"date_of_birth", std::string("1990-04-12")},
      {"national_id", std::string("29004120101234")},
      {"address", std::string("12 El-Tahrir St, Dokki, Giza")},
      {"notes", std::string("Prefers morning appointments; allergic to penicillin.")},
  };
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Pages the connection's cache has written since the last call (the counter is reset).
long long take_pages_written(Connection& conn) {
  int current = 0, highest = 0;
  sqlite3_db_status(conn.raw(), SQLITE_DBSTATUS_CACHE_WRITE, &current, &highest, 1);
  return current;
}

struct Run {
  double seconds = 0;
  long long pages = 0;
};

// `rows` patient rows through the write path, `per_tx` rows in each
// transaction, numbered from `first`.
bool run_write_tx(Db& db, int rows, int per_tx, Run& out, int first = 0) {
  { auto c = db.lock_writer(); take_pages_written(*c); }
  auto t0 = std::chrono::steady_clock::now();
  for (int done = 0; done < rows;) {
    const int n = std::min(per_tx, rows - done);
    auto r = with_write_tx(db, Actor{}, [&](WriteTx& tx) -> DbResult<void> {
      for (int k = 0; k < n; ++k) {
        if (auto w = insert_row(tx, "patients", vx::core::new_uuid7_text(), patient_row(first + done + k)); !w)
          return w;
      }
      return {};
    });
    if (!r) return std::fprintf(stderr, "write: %s\n", db_error_display(r.error()).c_str()), false;
    done += n;
  }
  out.seconds = seconds_since(t0);
  auto c = db.lock_writer();
  out.pages = take_pages_written(*c);
  return true;
}

// The same values through one prepared INSERT on a table with no triggers.
bool run_plain(Db& db, int rows, int per_tx, Run& out) {
  auto c = db.lock_writer();
  auto st = c->prepare("INSERT INTO plain_patients VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16)");
  if (!st) return false;
  take_pages_written(*c);
  auto t0 = std::chrono::steady_clock::now();
  for (int done = 0; done < rows;) {
    const int n = std::min(per_tx, rows - done);
    if (!c->exec("BEGIN IMMEDIATE")) return false;
    for (int k = 0; k < n; ++k) {
      const int i = done + k;
      st->reset();
      std::string id = vx::core::new_uuid7_text();
      (void)st->bind_text(1, id);
      (void)st->bind_text(2, kOrgId);
      (void)st->bind_int64(3, i);
      (void)st->bind_null(4);
      (void)st->bind_text(5, db.device_id());
      (void)st->bind_int64(6, i);
      (void)st->bind_null(7);
      (void)st->bind_text(8, db.device_id());
      (void)st->bind_text(9, "0194a0000000000000000000000000000");
      int col = 10;
      for (const auto& [name, value] : patient_row(i)) (void)bind_sql_value(*st, col++, value);
      if (!st->run()) return false;
    }
    if (!c->exec("COMMIT")) return false;
    done += n;
  }
  out.seconds = seconds_since(t0);
  out.pages = take_pages_written(*c);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const vx::bench::Args args(argc, argv, "write_tx_bench [rows] [rows_per_tx ...]     (default: 2000 1 500)");
  if (auto stop = args.refused()) return *stop;
  const int rows = static_cast<int>(args.number(1, 2000));
  std::vector<int> batches;
  for (int a = 2; a < argc; ++a) batches.push_back(static_cast<int>(args.number(a, 0)));
  if (batches.empty()) batches = {1, 500};
  if (rows <= 0 || std::any_of(batches.begin(), batches.end(), [](int b) { return b <= 0; }))
    return std::fprintf(stderr, "usage: write_tx_bench [rows] [rows_per_tx ...]\n"), 2;

  vx::bench::BenchStore store;
  auto opened = store.open([](Connection& c) {
    (void)c.exec(
        "CREATE TABLE plain_patients (id TEXT PRIMARY KEY, org_id TEXT, created_at INTEGER, created_by_user TEXT,"
        " created_by_device TEXT, updated_at INTEGER, updated_by_user TEXT, updated_by_device TEXT, hlc TEXT,"
        " name_ar TEXT, name_en TEXT, gender TEXT, date_of_birth TEXT, national_id TEXT, address TEXT, notes TEXT)");
  });
  if (!opened) return 1;
  Db& db = *opened;

  std::printf("rows: %d per run\n", rows);
  std::printf("%8s %16s %14s %7s %18s %15s\n", "rows/tx", "write_tx rows/s", "plain rows/s", "ratio",
              "write_tx pages/row", "plain pages/row");
  std::vector<std::pair<int, double>> verdicts;
  for (int per_tx : batches) {
    Run tx, plain;
    if (!run_write_tx(db, rows, per_tx, tx) || !run_plain(db, rows, per_tx, plain)) return 1;
    const double tx_rate = rows / tx.seconds, plain_rate = rows / plain.seconds;
    std::printf("%8d %16.0f %14.0f %7.2f %18.2f %15.2f\n", per_tx, tx_rate, plain_rate, plain_rate / tx_rate,
                static_cast<double>(tx.pages) / rows, static_cast<double>(plain.pages) / rows);
    verdicts.push_back({per_tx, plain_rate / tx_rate});
  }
  for (const auto& [per_tx, ratio] : verdicts)
    vx::bench::judge(("write_tx / plain time per row, " + std::to_string(per_tx) + " rows/tx").c_str(), ratio, 25, "x");

  // Where a one-row transaction's pages go: each of kProbes more patients
  // committed alone in an emptied log, its pages counted by table or index.
  constexpr int kProbes = 50;
  std::map<std::string, long long> owners;
  for (int k = 0; k < kProbes; ++k) {
    {
      auto c = db.lock_writer();
      if (!vx::bench::restart_log(*c)) return std::fprintf(stderr, "the log could not be emptied\n"), 1;
    }
    Run one;
    if (!run_write_tx(db, 1, 1, one, rows + k)) return 1;
    auto c = db.lock_writer();
    for (const auto& [name, n] :
         vx::bench::pages_by_owner(*c, vx::bench::logged_pages(store.path(), vx::bench::page_size(*c))))
      owners[name] += n;
  }
  const auto ranked = vx::bench::largest_first(owners);
  long long all = 0;
  for (const auto& [name, n] : ranked) all += n;
  std::printf("pages of a one-row transaction by table or index (mean of %d, %.2f in all):\n", kProbes,
              static_cast<double>(all) / kProbes);
  for (const auto& [name, n] : ranked) std::printf("  %6.2f  %s\n", static_cast<double>(n) / kProbes, name.c_str());
  opened.reset();

  // The share of the search indexes in the pages of a one-row transaction:
  // the same rows on a store without the name and digit triggers.
  vx::bench::BenchStore bare_store;
  auto bare = bare_store.open([](Connection&) {});
  if (!bare) return 1;
  {
    auto c = bare->lock_writer();
    for (const char* t : {"patients__vx_names_ai", "patients__vx_names_au", "patients__vx_digits_ai", "patients__vx_digits_au"})
      if (!c->exec(std::string("DROP TRIGGER ") + t)) return std::fprintf(stderr, "no trigger %s\n", t), 1;
  }
  Run unindexed;
  if (!run_write_tx(*bare, rows, 1, unindexed)) return 1;
  std::printf("1 row/tx without the search-index triggers: %.2f pages/row\n", static_cast<double>(unindexed.pages) / rows);
  return 0;
}
