// The plan reads on a patient with many plans: 60 plans of 40 items each in
// 3 phases, the items spread over the teeth. Prints the median and worst time
// of the patient's plan list, of one plan's whole view and of the tooth marks.
// Aim on a release build: the list under 100 ms, the view and the tooth
// marks under 20 ms.
//
//   build/bench/plan_reads_bench [plans] [runs]

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_args.hpp"
#include "bench_store.hpp"
#include "bench_timing.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/clinical/plan_views.hpp"
#include "vx/db/clinical/procedure_catalog.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/write_tx.hpp"

using namespace vx::db;

namespace {

// With the default 60 plans this makes 2,400 items and 180 phases, all for one patient.
constexpr int kItemsPerPlan = 40;
constexpr int kPhasesPerPlan = 3;
// Items take these teeth in turn by i % 8, so 40 items put five on each tooth of a plan.
constexpr std::array<std::int64_t, 8> kTeeth = {11, 16, 21, 26, 36, 41, 46, 55};

constexpr vx::bench::Report report{.label_width = 20};

}  // namespace

int main(int argc, char** argv) {
  const vx::bench::Args args(argc, argv, "plan_reads_bench [plans] [runs]");
  if (auto stop = args.refused()) return *stop;
  const int plans = static_cast<int>(args.number(1, 60));
  const int runs = static_cast<int>(args.number(2, 20));
  vx::bench::BenchStore store;
  auto db = store.open([](Connection&) {});
  if (!db) return 1;

  // The plans carry this id as their patient_id; no patient row is inserted here.
  const std::string patient = vx::core::new_uuid7_text();
  std::string some_plan;
  // All the rows go in through one write transaction. The first insert that fails returns its
  // error from the lambda, and main then exits with 1 before anything is timed.
  auto r = with_write_tx(*db, Actor{std::nullopt, WriteSource::Ui}, [&](WriteTx& tx) -> DbResult<void> {
    ProcedureInput input;
    input.name_en = "Filling";
    input.default_price_pt = 15000;
    auto procedure = save_procedure(tx, std::nullopt, input);
    if (!procedure) return std::unexpected(procedure.error());
    for (int p = 0; p < plans; ++p) {
      const std::string plan = vx::core::new_uuid7_text();
      // The middle plan is the one viewed later: index 30 of 60, or index 0 when there is just
      // one, so a count of 1 or more always picks a plan.
      if (p == plans / 2) some_plan = plan;
      if (auto ins = insert_row(tx, "treatment_plans", plan,
                                {{"patient_id", patient}, {"title", "Plan " + std::to_string(p)},
                                 {"status", std::string(p % 3 == 0 ? "accepted" : "draft")}});
          !ins)
        return ins;
      // The phase ids are kept in order because the items below pick theirs by index.
      std::vector<std::string> phases;
      for (int f = 0; f < kPhasesPerPlan; ++f) {
        phases.push_back(vx::core::new_uuid7_text());
        if (auto ins = insert_row(tx, "treatment_plan_phases", phases.back(),
                                  {{"plan_id", plan}, {"name", "Phase " + std::to_string(f)}, {"sort", std::int64_t{f + 1}}});
            !ins)
          return ins;
      }
      // The remainders fix the mix. Phases get 14, 13 and 13 items, and as qty also follows i % 3,
      // it is the same throughout a phase (1, 2 or 3). Every fifth item is done, 8 of 40; since 5
      // and 8 share no factor, those fall on eight different teeth, leaving each tooth one done
      // and four planned items per plan.
      for (int i = 0; i < kItemsPerPlan; ++i) {
        if (auto ins = insert_row(tx, "treatment_plan_items", vx::core::new_uuid7_text(),
                                  {{"plan_id", plan}, {"phase_id", phases[static_cast<std::size_t>(i % kPhasesPerPlan)]},
                                   {"procedure_id", *procedure},
                                   {"tooth_fdi", kTeeth[static_cast<std::size_t>(i) % kTeeth.size()]},
                                   {"qty", std::int64_t{1 + i % 3}}, {"unit_price_pt", std::int64_t{15000}},
                                   {"status", std::string(i % 5 == 0 ? "done" : "planned")},
                                   {"sort", std::int64_t{i + 1}}});
            !ins)
          return ins;
      }
    }
    return {};
  });
  if (!r) {
    std::fprintf(stderr, "write: %s\n", db_error_display(r.error()).c_str());
    return 1;
  }

  // The reader is locked inside the callable, so each run takes it afresh and lets it go on
  // return. A failed read gives 0 instead of ending the benchmark.
  report("plans_list", runs, [&] {
    auto conn = db->lock_reader();
    auto list = list_patient_plans(*conn, patient);
    return list ? list->size() : 0;
  }, 100);
  report("plan_get", runs, [&] {
    auto conn = db->lock_reader();
    auto view = load_plan_view(*conn, some_plan);
    return view ? view->items.size() : 0;
  }, 20);
  // Unlike the single plan view, this read is given the patient, whose items number 300 per tooth
  // at the defaults.
  report("plan_tooth_marks", runs, [&] {
    auto conn = db->lock_reader();
    auto marks = plan_tooth_marks(*conn, patient);
    return marks ? marks->size() : 0;
  }, 20);
  return 0;
}
