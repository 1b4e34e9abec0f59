// Cost of one draft edit as the invoice screen sends it: a free line added to
// a draft of 100 and of 200 lines, each in its own write transaction with the
// totals recomputed over every line, with and without a percent invoice
// discount (which spreads a share over every line and so rewrites them all).
// The added line is taken off again untimed, so the draft keeps its size.
// Prints milliseconds per command and the 200/100 ratio, which should stay
// near 2 (a recomputation linear in the lines): the aim is under 3.
//
//   build/bench/invoice_edit_bench [repetitions]     (default: 50)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_args.hpp"
#include "bench_store.hpp"
#include "bench_timing.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/store/db.hpp"
#include "vx/db/billing/invoice_drafts.hpp"
#include "vx/db/billing/invoice_lines.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/write_tx.hpp"

using namespace vx::db;

namespace {

LineInput free_line(int i) {
  LineInput in;
  in.description_en = "Line " + std::to_string(i);
  in.description_ar = "بند " + std::to_string(i);
  in.qty = 1 + i % 3;
  in.unit_price_pt = 1000 + 37 * i;
  in.vat_exempt = i % 5 == 0;
  return in;
}

template <class T>
bool ok(const DbResult<T>& r, const char* what) {
  if (r) return true;
  std::fprintf(stderr, "%s: %s\n", what, db_error_display(r.error()).c_str());
  return false;
}

// A draft of `lines` free lines in the visit's bucket; its id, or "" on failure.
std::string make_draft(Db& db, const std::string& patient, const std::string& visit, int lines, bool percent) {
  DraftInput input;
  input.visit_id = visit;
  auto id = with_write_tx(db, Actor{}, [&](WriteTx& tx) { return create_invoice_draft(tx, patient, input); });
  if (!ok(id, "draft")) return "";
  auto filled = with_write_tx(db, Actor{}, [&](WriteTx& tx) -> DbResult<void> {
    for (int i = 0; i < lines; ++i)
      if (auto r = add_invoice_line(tx, *id, free_line(i)); !r) return std::unexpected(r.error());
    if (!percent) return {};
    return set_invoice_discount(tx, *id, vx::core::Discount{vx::core::DiscountKind::Percent, 1250}, std::nullopt);
  });
  return ok(filled, "fill") ? *id : "";
}

// Milliseconds per added line over `reps` additions, or a negative number on failure.
double ms_per_add(Db& db, const std::string& invoice, int reps) {
  double total = 0;
  for (int i = 0; i < reps; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    auto line = with_write_tx(db, Actor{}, [&](WriteTx& tx) { return add_invoice_line(tx, invoice, free_line(i)); });
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (!ok(line, "add")) return -1;
    auto removed = with_write_tx(db, Actor{}, [&](WriteTx& tx) { return remove_invoice_line(tx, *line); });
    if (!ok(removed, "remove")) return -1;
  }
  return total / reps;
}

}  // namespace

int main(int argc, char** argv) {
  const vx::bench::Args args(argc, argv, "invoice_edit_bench [repetitions]     (default: 50)");
  if (auto stop = args.refused()) return *stop;
  const int reps = static_cast<int>(args.number(1, 50));
  if (reps < 1) return std::fprintf(stderr, "repetitions must be positive\n"), 2;
  vx::bench::BenchStore store;
  auto db = store.open([](Connection&) {});
  if (!db) return 1;
  const std::string patient = vx::core::new_uuid7_text(), visit = vx::core::new_uuid7_text();
  auto seeded = with_write_tx(*db, Actor{}, [&](WriteTx& tx) -> DbResult<void> {
    if (auto r = insert_row(tx, "patients", patient, {{"name_en", std::string("Bench Patient")}}); !r) return r;
    return insert_row(tx, "visits", visit,
                      {{"patient_id", patient}, {"visit_date", std::string("2026-01-10")}, {"status", std::string("open")}});
  });
  if (!ok(seeded, "seed")) return 1;

  std::printf("%-22s %10s %10s %8s\n", "invoice discount", "100 lines", "200 lines", "ratio");
  double ratios[2] = {0, 0};
  for (bool percent : {false, true}) {
    double ms[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
      const std::string draft = make_draft(*db, patient, visit, k == 0 ? 100 : 200, percent);
      if (draft.empty()) return 1;
      ms[k] = ms_per_add(*db, draft, reps);
      if (ms[k] < 0) return 1;
    }
    std::printf("%-22s %8.2fms %8.2fms %8.2f\n", percent ? "percent 12.5 %" : "none", ms[0], ms[1], ms[1] / ms[0]);
    ratios[percent] = ms[1] / ms[0];
  }
  vx::bench::judge("200 / 100 lines, no discount", ratios[0], 3, "x");
  vx::bench::judge("200 / 100 lines, percent discount", ratios[1], 3, "x");
  return 0;
}
