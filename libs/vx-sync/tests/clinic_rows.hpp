#pragma once
// Clinic rows for the tests of what a batch apply reconciles: patients,
// phones, appointments, invoices and payments written on one store as its
// staff would, a merge through the patients data, the exchange of what one
// store has and another lacks, and the reconciliation run by hand inside a
// remote write context for the shapes no batch makes.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sync_stores.hpp"
#include "vx/db/store/apply_hooks.hpp"
#include "vx/db/patients/patient_merge.hpp"
#include "vx/db/patients/sync_duplicates.hpp"

namespace vx::sync::testing {

using vx::db::ColumnValues;
using vx::db::SqlValue;

// Fixed ids, ascending with n: patients, appointments, rows of other tables.
inline std::string nth_id(char kind, int n) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "0194c000-0000-7000-8%03x-%012x", static_cast<unsigned>(kind), n);
  return buf;
}
inline std::string pid(int n) { return nth_id('p', n); }
inline std::string aid(int n) { return nth_id('a', n); }
inline std::string rid(int n) { return nth_id('r', n); }

inline constexpr std::int64_t kHour = 3'600'000;
inline constexpr std::int64_t kDay0 = 1'900'000'000'000;  // a morning in 2030

// A local write that imports (file numbers may be given on any device).
template <class F>
void import_write(vx::db::Db& db, F&& work) {
  auto r = vx::db::with_write_tx(db, vx::db::Actor{std::nullopt, vx::db::WriteSource::Import},
                                 [&](vx::db::WriteTx& tx) -> vx::db::DbResult<void> { return work(tx); });
  ASSERT_TRUE(r) << vx::db::db_error_display(r.error());
}

inline void add_row(vx::db::Db& db, std::string_view table, const std::string& id, const ColumnValues& cols) {
  import_write(db, [&](vx::db::WriteTx& tx) { return vx::db::insert_row(tx, table, id, cols); });
}

inline void set_cols(vx::db::Db& db, std::string_view table, const std::string& id, const ColumnValues& cols) {
  import_write(db, [&](vx::db::WriteTx& tx) -> vx::db::DbResult<void> {
    auto r = vx::db::update_row(tx, table, id, cols);
    if (!r) return std::unexpected(r.error());
    return {};
  });
}

// A patient; a `deleted_at` among `more` deletes it once written.
inline void add_patient(vx::db::Db& db, const std::string& id, const std::string& name, ColumnValues more = {}) {
  bool deleted = false;
  std::erase_if(more, [&](const auto& c) { return c.first == "deleted_at" && (deleted = true); });
  more.insert(more.begin(), {"name_en", name});
  add_row(db, "patients", id, more);
  if (deleted) import_write(db, [&](vx::db::WriteTx& tx) { return vx::db::soft_delete_row(tx, "patients", id); });
}

inline void add_phone(vx::db::Db& db, const std::string& id, const std::string& patient, SqlValue e164,
                      std::int64_t primary = 0, std::int64_t sort = 0) {
  add_row(db, "patient_phones", id,
          {{"patient_id", patient}, {"e164", std::move(e164)}, {"is_primary", primary}, {"sort", sort}});
}

struct Booking {
  SqlValue doctor;
  SqlValue chair;
  std::int64_t start;
  std::int64_t end;
  std::string status = "booked";
};

inline void book(vx::db::Db& db, const std::string& id, const Booking& b, SqlValue patient = {}) {
  add_row(db, "appointments", id,
          {{"kind", std::string("booked")}, {"patient_id", std::move(patient)}, {"doctor_id", b.doctor},
           {"chair_id", b.chair}, {"start_at", b.start}, {"end_at", b.end}, {"status", b.status}});
}

// An issued invoice (the billing writers are not built: the columns as they
// will write them).
inline void issue_invoice(vx::db::Db& db, const std::string& id, const std::string& number, SqlValue patient = {}) {
  add_row(db, "invoices", id,
          {{"invoice_number", number}, {"patient_id", std::move(patient)}, {"status", std::string("issued")},
           {"issued_at", kDay0}});
}

inline void record_payment(vx::db::Db& db, const std::string& id, SqlValue receipt) {
  add_row(db, "payments", id, {{"receipt_number", std::move(receipt)}, {"amount_pt", std::int64_t{500}}});
}

// Merges `merged` into `survivor` as staff do.
inline void merge_patients(vx::db::Db& db, const std::string& survivor, const std::string& merged) {
  auto r = vx::db::with_write_tx(db, vx::db::Actor{std::nullopt, vx::db::WriteSource::Merge},
                                 [&](vx::db::WriteTx& tx) -> vx::db::DbResult<void> {
    auto r = vx::db::merge_patient_records(tx, survivor, merged, vx::db::MergeChoices{});
    if (!r) return std::unexpected(r.error());
    return {};
  });
  ASSERT_TRUE(r) << vx::db::db_error_display(r.error());
}

// Everything `from` has that `to` lacks, applied on `to`.
inline ApplyReport send(vx::db::Db& from, vx::db::Db& to) {
  auto batch = extract(from, BatchKind::Delta, local_vv(to));
  EXPECT_TRUE(batch);
  if (!batch) return {};
  auto o = apply_batch(to, *batch);
  EXPECT_TRUE(o.result) << describe(o);
  return o.result ? *o.result : ApplyReport{};
}

inline std::int64_t next_origin_seq(vx::db::Db& db) {
  return query_int(db, "SELECT next_origin_seq FROM local_device");
}

// The reconciliation run by hand on `db` inside a remote write context, as a
// batch apply runs it; `inspect` sees the connection before the commit. An
// error rolls back.
template <class F>
vx::db::DbResult<vx::db::HookCounts> run_hooks(vx::db::Db& db, const vx::db::TouchedRowsByTable& touched,
                                              F&& inspect, const std::string& org_id = kOrgId) {
  auto c = db.lock_writer();
  EXPECT_TRUE(c->exec("BEGIN IMMEDIATE; INSERT INTO _write_ctx (singleton, org_id, user_id, device_id, hlc, "
                      "now_ms, origin_seq, applying_remote, source) VALUES (1, '" + org_id +
                      "', NULL, '" + db.device_id() + "', '" + hlc_at(kDay0) + "', 0, 0, 1, 'sync')"));
  vx::db::WriteTx tx{org_id, db.device_id(), hlc_at(kDay0), std::nullopt, *c, kDay0, {}};
  auto r = vx::db::run_apply_hooks(db, tx, touched, vx::db::kPatientApplyHooks);
  if (!r) {
    (void)c->exec("ROLLBACK");
    return r;
  }
  inspect(*c, tx);
  EXPECT_TRUE(c->exec("DELETE FROM _write_ctx; COMMIT"));
  return r;
}

}  // namespace vx::sync::testing
