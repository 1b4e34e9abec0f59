// The account statement of a patient with a long history: 5,000 issued
// invoices (one in ten voided) over 500 visits and 10,000 payments (one in
// twenty reversed) on those visits. Prints the median and worst time of the
// whole statement and of one cut to a month.
//
// Aim: the whole statement under 100 ms, a month under 50 ms.
//
//   build/bench/statement_bench [invoices] [payments] [runs]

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
#include "vx/db/billing/account_statement.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/write_tx.hpp"

using namespace vx::db;

namespace {

constexpr int kVisits = 500;
constexpr std::int64_t kDay = 86'400'000;
constexpr std::int64_t kStart = 1'704'067'200'000;  // 2024-01-01T00:00Z

constexpr vx::bench::Report report{.label_width = 20, .counted = "lines"};

}  // namespace

int main(int argc, char** argv) {
  const vx::bench::Args args(argc, argv, "statement_bench [invoices] [payments] [runs]");
  if (auto stop = args.refused()) return *stop;
  const int invoices = static_cast<int>(args.number(1, 5'000));
  const int payments = static_cast<int>(args.number(2, 10'000));
  const int runs = static_cast<int>(args.number(3, 15));
  vx::bench::BenchStore store;
  auto db = store.open([](Connection&) {});
  if (!db) return 1;

  // Only the id is made; no patients row is written. Visits and invoices carry it, while the
  // payments below carry just a visit_id and reach the patient through the visit.
  const std::string patient = vx::core::new_uuid7_text();
  auto r = with_write_tx(*db, Actor{std::nullopt, WriteSource::Ui}, [&](WriteTx& tx) -> DbResult<void> {
    std::vector<std::string> visits;
    for (int v = 0; v < kVisits; ++v) {
      visits.push_back(vx::core::new_uuid7_text());
      if (auto ins = insert_row(tx, "visits", visits.back(),
                                {{"patient_id", patient}, {"visit_date", std::string("2024-01-01")},
                                 {"status", std::string("closed")}});
          !ins)
        return ins;
    }
    for (int i = 0; i < invoices; ++i) {
      // Invoices cycle through 700 days, from 2024-01-01 to 2025-11-30 in UTC, and the added i
      // milliseconds keep each issue time distinct: i = 701 falls on January 2, 701 ms after
      // midnight.
      const std::int64_t at = kStart + (i % 700) * kDay + i;
      ColumnValues cols = {{"patient_id", patient}, {"applies_to", std::string("visit")},
                           {"visit_id", visits[static_cast<std::size_t>(i % kVisits)]},
                           {"status", std::string(i % 10 == 0 ? "void" : "issued")},
                           {"invoice_number", "R-" + std::to_string(i + 1)},
                           {"total_pt", std::int64_t{20'000 + i % 97}}, {"issued_at", at}};
      // A voided invoice also gets a void time, one day after its issue, and a reason. As 500
      // visits is a multiple of 10, the voided ones all land on visits 0, 10, 20 and so on, which
      // hold no issued invoice.
      if (i % 10 == 0) {
        cols.emplace_back("voided_at", at + kDay);
        cols.emplace_back("void_reason", std::string("entered twice"));
      }
      if (auto ins = insert_row(tx, "invoices", vx::core::new_uuid7_text(), cols); !ins) return ins;
    }
    std::string last;
    for (int i = 0; i < payments; ++i) {
      // Payment 19 is the first reversal, then 39, 59 and so on. The one before it is thus always
      // an ordinary payment, and last is already set when a reversal needs it.
      const bool reversal = i % 20 == 19;
      const std::string id = vx::core::new_uuid7_text();
      ColumnValues cols = {{"applies_to", std::string("visit")},
                           {"visit_id", visits[static_cast<std::size_t>(i % kVisits)]},
                           {"amount_pt", std::int64_t{reversal ? -5'000 : 5'000}},
                           {"received_at", kStart + (i % 700) * kDay + 3'600'000 + i},
                           {"method_id", std::string("cash")}};
      // A reversal points at the payment written just before it and takes no receipt number, so
      // the numbers have gaps: R-20 is missing because i = 19 reverses i = 18. Its amount of
      // -5,000 cancels that payment's 5,000.
      if (reversal)
        cols.emplace_back("reverses_id", last);
      else
        cols.emplace_back("receipt_number", "R-" + std::to_string(i + 1));
      if (auto ins = insert_row(tx, "payments", id, cols); !ins) return ins;
      last = id;
    }
    return {};
  });
  if (!r) {
    std::fprintf(stderr, "write: %s\n", db_error_display(r.error()).c_str());
    return 1;
  }

  // No dates means the whole history. A failed build does not stop the run but counts as 0 lines,
  // so a zero in the printed count can mean an error.
  report("statement_all", runs, [&] {
    auto s = build_statement(*db, patient, std::nullopt, std::nullopt);
    return s ? s->lines.size() : 0;
  }, 100);
  // June 2024 covers day offsets 152 to 181 from the start. With the default counts, 210 invoices
  // and 450 payments are dated in it by UTC day, so the cut is small against the full history.
  report("statement_month", runs, [&] {
    auto s = build_statement(*db, patient, std::string("2024-06-01"), std::string("2024-06-30"));
    return s ? s->lines.size() : 0;
  }, 50);
  return 0;
}
