// One invoice's read as a clinic's invoices grow over the years: 10,000 and
// 100,000 issued invoices (one patient in ten holding ten of them, one in
// twenty voided and issued again), generated in SQL as sync would store
// them. Prints the median and worst time of invoice_load of one invoice and
// of list_invoices of one patient, with the reissue index the store keeps
// and again without it (dropped on the bench's own store), and the plan of
// the invoice's statement.
//
// Aim: invoice_load under 1 ms at either size, with the index.
//
//   build/bench/invoice_read_bench [runs]

#include <chrono>
#include <cstdio>
#include <string>

#include "bench_args.hpp"
#include "bench_plan.hpp"
#include "bench_store.hpp"
#include "bench_timing.hpp"
#include "vx/db/billing/invoices.hpp"

using namespace vx::db;

namespace {

constexpr vx::bench::Report report{.label_width = 34, .decimals = 3};

constexpr const char* kStd = "org_id, created_at, created_by_device, updated_at, updated_by_device, hlc";
constexpr const char* kStdValues = "'0194a000-0000-7000-8000-000000000001', i, 'bench', i, 'bench', '0'";

// `invoices` visits and their invoices over `invoices / 10` patients; every
// twentieth invoice void with its reissue beside it.
std::string generator(int invoices) {
  const std::string n = std::to_string(invoices);
  const std::string patients = std::to_string(std::max(1, invoices / 10));
  const std::string std_cols = kStd;
  const std::string std_vals = kStdValues;
  return "WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i + 1 < " + patients +
         ") INSERT INTO patients (id, " + std_cols + ", name_en) SELECT printf('p%07d', i), " + std_vals +
         ", 'Patient ' || i FROM k;"
         "WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i + 1 < " + n +
         ") INSERT INTO visits (id, " + std_cols + ", patient_id, visit_date, status) SELECT printf('v%07d', i), " +
         std_vals + ", printf('p%07d', i % " + patients + "), '2024-01-01', 'closed' FROM k;"
         "WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i + 1 < " + n +
         ") INSERT INTO invoices (id, " + std_cols + ", patient_id, applies_to, visit_id, status, invoice_number, "
         "total_pt, issued_at) SELECT printf('i%07d', i), " + std_vals + ", printf('p%07d', i % " + patients +
         "), 'visit', printf('v%07d', i), CASE WHEN i % 20 = 7 THEN 'void' ELSE 'issued' END, printf('INV-%07d', i), "
         "100000, i FROM k;"
         "INSERT INTO invoices (id, org_id, created_at, created_by_device, updated_at, updated_by_device, hlc, "
         "patient_id, applies_to, visit_id, status, invoice_number, total_pt, issued_at, reissue_of) SELECT "
         "'r' || substr(id, 2), org_id, created_at, 'bench', updated_at, 'bench', '0', patient_id, 'visit', visit_id, "
         "'issued', 'INV-R' || substr(id, 2), total_pt, issued_at, id FROM invoices WHERE status = 'void';";
}

void run(int invoices, int runs) {
  vx::bench::BenchStore store;
  bool generated = false;
  auto db = store.open([&](Connection& c) {
    const std::string ctx =
        "INSERT INTO _write_ctx (singleton, org_id, user_id, device_id, hlc, now_ms, origin_seq, applying_remote, "
        "source) SELECT 1, org_id, NULL, 'bench', hlc_last, 0, 1, 1, 'sync' FROM local_device";
    for (const std::string& sql : {std::string("BEGIN"), ctx, generator(invoices), std::string("DELETE FROM _write_ctx"),
                                   std::string("COMMIT"), std::string("ANALYZE")}) {
      if (auto r = c.exec(sql); !r) {
        std::fprintf(stderr, "generator: %s\n", r.error().describe().c_str());
        return;
      }
    }
    generated = true;
  });
  if (!db || !generated) {
    std::fprintf(stderr, "generating the store failed\n");
    return;
  }
  char one[16], voided[16], patient[16];
  std::snprintf(one, sizeof one, "i%07d", invoices / 2 + 1);
  std::snprintf(voided, sizeof voided, "i%07d", (invoices / 2) / 20 * 20 + 7);
  std::snprintf(patient, sizeof patient, "p%07d", 3);
  std::printf("-- %d invoices\n", invoices);
  // The aim is judged with the index only.
  const auto measure = [&](const char* label, double aim_ms) {
    const std::string head = std::string(label) + " ";
    report((head + "invoice_load").c_str(), runs, [&] {
      auto c = db->lock_reader();
      return invoice_load(*c, one) ? std::size_t{1} : 0;
    }, aim_ms);
    report((head + "invoice_load voided").c_str(), runs, [&] {
      auto c = db->lock_reader();
      auto inv = invoice_load(*c, voided);
      return inv && inv->reissued_as ? std::size_t{1} : 0;
    });
    report((head + "list_invoices").c_str(), runs, [&] {
      auto c = db->lock_reader();
      auto r = list_invoices(*c, patient);
      return r ? r->size() : 0;
    });
  };
  measure("indexed", 1);
  {
    auto c = db->lock_reader();
    vx::bench::print_plans_of(*c, [&] { (void)invoice_load(*c, voided); });
  }
  {
    auto w = db->lock_writer();
    if (auto r = w->exec("DROP INDEX invoices_reissue"); !r) std::fprintf(stderr, "%s\n", r.error().describe().c_str());
  }
  {
    // The reading connection prepares its statements again against the schema without the index.
    auto c = db->lock_reader();
    c->clear_statement_cache();
  }
  measure("unindexed", 0);
  auto c = db->lock_reader();
  vx::bench::print_plans_of(*c, [&] { (void)invoice_load(*c, voided); });
}

}  // namespace

int main(int argc, char** argv) {
  const vx::bench::Args args(argc, argv, "invoice_read_bench [runs]");
  if (auto stop = args.refused()) return *stop;
  const int runs = static_cast<int>(args.number(1, 200));
  for (int invoices : {10'000, 100'000}) run(invoices, runs);
  return 0;
}
