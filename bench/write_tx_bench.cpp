// Cost of the audited, clocked write path: with_write_tx + insert_row of a
// patient-sized synced row, against a plain prepared INSERT of the same values
// on the same encrypted file. Prints both rates and their ratio.
//
//   build/bench/write_tx_bench [rows]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_store.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/db.hpp"
#include "vx/db/rows.hpp"
#include "vx/db/write_tx.hpp"

using namespace vx::db;

namespace {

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

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 2000;
  vx::bench::BenchStore store;
  auto opened = store.open([](Connection& c) {
    (void)c.exec(
        "CREATE TABLE plain_patients (id TEXT PRIMARY KEY, org_id TEXT, created_at INTEGER, created_by_user TEXT,"
        " created_by_device TEXT, updated_at INTEGER, updated_by_user TEXT, updated_by_device TEXT, hlc TEXT,"
        " name_ar TEXT, name_en TEXT, gender TEXT, date_of_birth TEXT, national_id TEXT, address TEXT, notes TEXT)");
  });
  if (!opened) return 1;
  Db& db = *opened;

  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < rows; ++i) {
    auto r = with_write_tx(db, Actor{}, [&](WriteTx& tx) {
      return insert_row(tx, "patients", vx::core::new_uuid7_text(), patient_row(i));
    });
    if (!r) return std::fprintf(stderr, "write: %s\n", db_error_display(r.error()).c_str()), 1;
  }
  double tx_secs = seconds_since(t0);

  t0 = std::chrono::steady_clock::now();
  {
    auto c = db.lock_writer();
    auto st = c->prepare("INSERT INTO plain_patients VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16)");
    if (!st) return 1;
    for (int i = 0; i < rows; ++i) {
      (void)c->exec("BEGIN IMMEDIATE");
      st->reset();
      std::string id = vx::core::new_uuid7_text();
      (void)st->bind_text(1, id);
      (void)st->bind_text(2, "0194a000-0000-7000-8000-000000000001");
      (void)st->bind_int64(3, i);
      (void)st->bind_null(4);
      (void)st->bind_text(5, db.device_id());
      (void)st->bind_int64(6, i);
      (void)st->bind_null(7);
      (void)st->bind_text(8, db.device_id());
      (void)st->bind_text(9, "0194a0000000000000000000000000000");
      int col = 10;
      for (const auto& [name, value] : patient_row(i)) (void)bind_sql_value(*st, col++, value);
      if (!st->run()) return 1;
      (void)c->exec("COMMIT");
    }
  }
  double plain_secs = seconds_since(t0);

  double tx_rate = rows / tx_secs, plain_rate = rows / plain_secs;
  std::printf("rows: %d (one transaction each)\n", rows);
  std::printf("with_write_tx + insert_row: %.0f rows/s\n", tx_rate);
  std::printf("plain prepared INSERT:      %.0f rows/s\n", plain_rate);
  std::printf("ratio plain/write_tx:       %.2f\n", plain_rate / tx_rate);
  return 0;
}
