// The audit log query on a long log: 100,000 entries written in 1,000 write
// transactions (so entries of one transaction share one time). Prints the
// median and worst time of the first page, of a page 50,000 entries deep
// reached by the time-and-id cursor, and of one row's history by table and
// row id. Target: each under 50 ms, the deep page within twice the first.
//
//   build/bench/audit_list_bench [transactions] [runs]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_args.hpp"
#include "bench_store.hpp"
#include "bench_timing.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/store/audit_query.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/write_tx.hpp"

using namespace vx::db;

namespace {

constexpr int kRowsPerTransaction = 100;

using vx::bench::ms_since;
constexpr vx::bench::Report report{};

}  // namespace

int main(int argc, char** argv) {
  const vx::bench::Args args(argc, argv, "audit_list_bench [transactions] [runs]");
  if (auto stop = args.refused()) return *stop;
  const int transactions = static_cast<int>(args.number(1, 1000));
  const int runs = static_cast<int>(args.number(2, 20));
  vx::bench::BenchStore store;
  auto db = store.open([](Connection&) {});
  if (!db) return 1;

  std::string some_row;
  auto t0 = std::chrono::steady_clock::now();
  for (int t = 0; t < transactions; ++t) {
    auto r = with_write_tx(*db, Actor{std::nullopt, WriteSource::Ui}, [&](WriteTx& tx) -> DbResult<void> {
      for (int i = 0; i < kRowsPerTransaction; ++i) {
        const std::string id = vx::core::new_uuid7_text();
        if (t == transactions / 2 && i == 0) some_row = id;
        auto ins = insert_row(tx, "chairs", id, {{"name_en", "Chair " + std::to_string(t * kRowsPerTransaction + i)}});
        if (!ins) return ins;
      }
      return {};
    });
    if (!r) {
      std::fprintf(stderr, "write: %s\n", db_error_display(r.error()).c_str());
      return 1;
    }
  }
  std::printf("wrote %d entries in %d transactions in %.0f ms\n", transactions * kRowsPerTransaction, transactions,
              ms_since(t0));

  // The cursor 50,000 entries deep, found by paging as the screen does.
  AuditFilter deep;
  deep.limit = AUDIT_MAX_LIMIT;
  for (int held = 0; held < transactions * kRowsPerTransaction / 2;) {
    auto page = list_audit(*db, deep);
    if (!page || page->empty()) break;
    held += static_cast<int>(page->size());
    deep.before = page->back().at;
    deep.before_id = page->back().id;
  }
  deep.limit = AUDIT_DEFAULT_LIMIT;

  const auto first = report("first page", runs, [&] { return list_audit(*db, AuditFilter{}).value_or(std::vector<AuditEntry>{}).size(); }, 50);
  const auto deep_page = report("page 50,000 deep (cursor)", runs, [&] { return list_audit(*db, deep).value_or(std::vector<AuditEntry>{}).size(); }, 50);
  vx::bench::judge("deep page ÷ first page", deep_page.median / first.median, 2, "x");
  AuditFilter one_row;
  one_row.tbl = "chairs";
  one_row.row_id = some_row;
  report("tbl + rowId", runs, [&] { return list_audit(*db, one_row).value_or(std::vector<AuditEntry>{}).size(); }, 50);
  return 0;
}
