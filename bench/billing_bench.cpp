// The balance, bucket and payment reads on a large clinic: 50,000 patients
// with a visit and an issued invoice each, 10,000 treatment plans with an
// issued invoice, 200,000 payments over those buckets (one in twenty
// reversed) and 20,000 instalment plans of three instalments. The rows are
// generated in SQL, as sync would store them. Prints the median and worst
// time of billing_balances for 200 and 1,000 ids, and of the patient balance,
// the bucket listing and the payment list of one patient; then the query
// plans of those statements, flagging any full scan of payments or invoices.
//
// Aim: billing_balances under 50 ms for 200 ids and 100 ms for 1,000 (the
// balance badges of a screen), each read of one patient under 20 ms.
//
//   build/bench/billing_bench [patients] [payments] [runs]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_args.hpp"
#include "bench_store.hpp"
#include "bench_timing.hpp"
#include "vx/db/billing/billing_balances.hpp"
#include "vx/db/billing/billing_bucket_list.hpp"
#include "vx/db/billing/payments.hpp"

using namespace vx::db;

namespace {

using vx::bench::ms_since;
constexpr vx::bench::Report report{.decimals = 3};

std::string patient_id(int n) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "p%07d", n);
  return buf;
}

// Generated rows fill the standard columns alike.
constexpr const char* kStd = "org_id, created_at, created_by_device, updated_at, updated_by_device, hlc";
constexpr const char* kStdValues = "'0194a000-0000-7000-8000-000000000001', 1, 'bench', 1, 'bench', '0'";

std::string generator(int patients, int payments) {
  const std::string n = std::to_string(patients);
  const std::string std_cols = kStd;
  const std::string std_vals = kStdValues;
  return
      "WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i + 1 < " + n + ") "
      "INSERT INTO patients (id, " + std_cols + ", name_en) SELECT printf('p%07d', i), " + std_vals +
      ", 'Patient ' || i FROM k;"
      "INSERT INTO visits (id, " + std_cols + ", patient_id, visit_date, status) SELECT 'v' || substr(id, 2), " +
      std_vals + ", id, printf('2024-%02d-%02d', 1 + abs(random()) % 12, 1 + abs(random()) % 28), 'closed' FROM "
      "patients;"
      "INSERT INTO treatment_plans (id, " + std_cols + ", patient_id, title, status) SELECT 't' || substr(id, 2), " +
      std_vals + ", id, 'Plan', 'accepted' FROM patients WHERE CAST(substr(id, 2) AS INTEGER) % 5 = 0;"
      "INSERT INTO invoices (id, " + std_cols + ", patient_id, applies_to, visit_id, status, invoice_number, "
      "total_pt, issued_at) SELECT 'iv' || substr(id, 2), " + std_vals + ", patient_id, 'visit', id, 'issued', "
      "'R-' || substr(id, 2), 100000, 1 FROM visits;"
      "INSERT INTO invoices (id, " + std_cols + ", patient_id, applies_to, plan_id, status, invoice_number, "
      "total_pt, issued_at) SELECT 'it' || substr(id, 2), " + std_vals + ", patient_id, 'plan', id, 'issued', "
      "'D-' || substr(id, 2), 500000, 1 FROM treatment_plans;"
      // Payments: most into visits, one in five into a plan where the patient has one.
      "WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i + 1 < " + std::to_string(payments) +
      ") INSERT INTO payments (id, " + std_cols + ", receipt_number, applies_to, visit_id, plan_id, amount_pt, "
      "method_id, received_at) SELECT printf('y%08d', i), " + std_vals + ", printf('R-%d', i), "
      "CASE WHEN i % 5 = 0 THEN 'plan' ELSE 'visit' END, "
      "CASE WHEN i % 5 = 0 THEN NULL ELSE printf('v%07d', i % " + n + ") END, "
      "CASE WHEN i % 5 = 0 THEN printf('t%07d', (i % " + n + ") / 5 * 5) ELSE NULL END, "
      "5000, 'cash', 1000 + i FROM k;"
      "INSERT INTO payments (id, " + std_cols + ", applies_to, visit_id, plan_id, amount_pt, method_id, "
      "received_at, reverses_id, notes) SELECT 'r' || substr(id, 2), " + std_vals + ", applies_to, visit_id, "
      "plan_id, -amount_pt, method_id, received_at + 1, id, 'typo' FROM payments WHERE "
      "CAST(substr(id, 2) AS INTEGER) % 20 = 19;"
      "INSERT INTO installment_plans (id, " + std_cols + ", patient_id, applies_to, visit_id, total_pt, status) "
      "SELECT 'l' || substr(id, 2), " + std_vals + ", patient_id, 'visit', id, 90000, 'active' FROM visits WHERE "
      "CAST(substr(id, 2) AS INTEGER) % 5 < 2;"
      "WITH s(n) AS (VALUES (1), (2), (3)) INSERT INTO installments (id, " + std_cols + ", installment_plan_id, seq, "
      "due_date, amount_pt) SELECT l.id || '-' || s.n, " + std_vals + ", l.id, s.n, printf('2025-%02d-01', s.n * 3), "
      "30000 FROM installment_plans l, s;";
}

void show_plan(Connection& conn, const char* what, const std::string& sql, const std::vector<std::string>& params) {
  auto st = conn.prepare("EXPLAIN QUERY PLAN " + sql);
  if (!st) {
    std::printf("%s: %s\n", what, st.error().describe().c_str());
    return;
  }
  for (std::size_t i = 0; i < params.size(); ++i) (void)st->bind_text(static_cast<int>(i + 1), params[i]);
  std::printf("-- %s\n", what);
  bool full_scan = false;
  for (;;) {
    auto row = st->step();
    if (!row || !*row) break;
    const std::string detail = st->column_text(3);
    std::printf("   %s\n", detail.c_str());
    // "SCAN <table or alias> ...": the statements name payments p, r, x and invoices n.
    if (detail.rfind("SCAN ", 0) == 0) {
      const std::string name = detail.substr(5, detail.find(' ', 5) - 5);
      for (const char* t : {"payments", "invoices", "p", "r", "x", "n"})
        if (name == t) full_scan = true;
    }
  }
  std::printf("   %s\n", full_scan ? "FULL SCAN of payments or invoices" : "no full scan of payments or invoices");
}

}  // namespace

int main(int argc, char** argv) {
  const vx::bench::Args args(argc, argv, "billing_bench [patients] [payments] [runs]");
  if (auto stop = args.refused()) return *stop;
  const int patients = static_cast<int>(args.number(1, 50'000));
  const int payments = static_cast<int>(args.number(2, 200'000));
  const int runs = static_cast<int>(args.number(3, 15));
  vx::bench::BenchStore store;
  bool generated = false;
  auto db = store.open([&](Connection& c) {
    auto t0 = std::chrono::steady_clock::now();
    // A remote write context: the rows arrive as sync would bring them.
    const std::string ctx =
        "INSERT INTO _write_ctx (singleton, org_id, user_id, device_id, hlc, now_ms, origin_seq, applying_remote, "
        "source) SELECT 1, org_id, NULL, 'bench', hlc_last, 0, 1, 1, 'sync' FROM local_device";
    for (const std::string& sql : {std::string("BEGIN"), ctx, generator(patients, payments),
                                   std::string("DELETE FROM _write_ctx"), std::string("COMMIT"),
                                   std::string("ANALYZE")}) {
      auto r = c.exec(sql);
      if (!r) {
        std::fprintf(stderr, "generator: %s\n", r.error().describe().c_str());
        return;
      }
    }
    generated = true;
    std::printf("generated in %.0f ms\n", ms_since(t0));
  });
  if (!db || !generated) {
    std::fprintf(stderr, "generating the store failed\n");
    return 1;
  }
  const std::string today = "2025-06-15";
  std::vector<std::string> ids;
  for (int i = 0; i < 1000; ++i) ids.push_back(patient_id((i * 37) % patients));
  const std::vector<std::string> two_hundred(ids.begin(), ids.begin() + 200);
  const std::string one = patient_id(123);

  report("billing_balances 200 ids", runs, [&] {
    auto conn = db->lock_reader();
    auto r = patient_balances(*conn, two_hundred, today);
    return r ? r->size() : 0;
  }, 50);
  report("billing_balances 1000 ids", runs, [&] {
    auto conn = db->lock_reader();
    auto r = patient_balances(*conn, ids, today);
    return r ? r->size() : 0;
  }, 100);
  report("billing_patient_balance", runs, [&] {
    auto conn = db->lock_reader();
    auto r = patient_balance(*conn, one, today);
    return r ? std::size_t{1} : 0;
  }, 20);
  report("billing_buckets", runs, [&] {
    auto conn = db->lock_reader();
    auto r = list_billing_buckets(*conn, one, today);
    return r ? r->size() : 0;
  }, 20);
  report("payments_list", runs, [&] {
    auto conn = db->lock_reader();
    auto r = payments_for_patient(*conn, one);
    return r ? r->size() : 0;
  }, 20);

  auto conn = db->lock_reader();
  show_plan(*conn, "billing_balances", std::string(patient_balances_sql()), {R"(["p0000123","p0000124"])", today});
  show_plan(*conn, "billing_patient_balance paid", std::string(patient_paid_sql()), {one});
  show_plan(*conn, "billing_buckets", std::string(billing_buckets_sql()), {one});
  show_plan(*conn, "payments_list", payments_for_patient_sql(), {one});
  return 0;
}
