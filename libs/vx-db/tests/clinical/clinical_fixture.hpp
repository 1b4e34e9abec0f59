#pragma once
// A clinic for the tests of its clinical records: the handle's wall clock is
// moved by hand (so the 24-hour note lock and the clinic's dates are exact to
// the millisecond), and patients, visits, catalogue procedures and plans are
// written straight through the row writers.

#include <atomic>
#include <string>

#include "scheduling/scheduling_fixture.hpp"
#include "vx/db/clinical/treatment_plans.hpp"

namespace vx::db::testing {

// 2030-01-15 00:00 UTC, a winter day: the clinic's zone (Cairo) is UTC+2.
inline constexpr std::int64_t kClinicalStart = 1894665600000;
inline constexpr std::int64_t kHour = 3'600'000;

class ClinicalFixture : public SchedulingFixture {
 protected:
  void SetUp() override {
    SchedulingFixture::SetUp();
    // Later than every stamp the clinic's creation wrote, so each transaction
    // runs at exactly the hand-set time.
    db_->set_wall_clock([this] { return wall_ms_.load(); });
  }

  // Moves the clock; transactions then run at `ms` (it only goes forward).
  void set_now(std::int64_t ms) { wall_ms_.store(ms); }
  std::int64_t now() const { return wall_ms_.load(); }

  // Runs `work` in a write transaction of `user` with `source`.
  template <class F>
  auto as(const std::string& user, F&& work, WriteSource source = WriteSource::Ui) {
    return with_write_tx(*db_, Actor{user, source}, std::forward<F>(work));
  }

  std::string owner() const { return std::string(kOwnerId); }

  std::string add_visit(const std::string& patient, ColumnValues more = {}) {
    more.emplace_back("patient_id", patient);
    more.emplace_back("visit_date", std::string("2030-01-15"));
    more.emplace_back("status", std::string("open"));
    return insert("visits", more);
  }

  // A new patient in an open visit with Dr Sara: what most clinical writes go into.
  struct PatientInVisit {
    std::string patient, doctor, visit;
  };
  PatientInVisit add_patient_in_visit() {
    PatientInVisit seated;
    seated.patient = add_patient();
    seated.doctor = insert("doctors", {{"name_en", std::string("Dr Sara")}});
    seated.visit = add_visit(seated.patient, {{"doctor_id", seated.doctor}});
    return seated;
  }

  // A live catalogue procedure of `scope` at `price` (NULL when none).
  std::string add_procedure(const std::string& scope, std::optional<std::int64_t> price = 10'000,
                            const std::string& name_en = "Procedure") {
    return insert("procedures_catalog", {{"code", std::string("P")},
                                         {"name_ar", std::string("إجراء")},
                                         {"name_en", name_en},
                                         {"default_price_pt", price ? SqlValue{*price} : SqlValue{}},
                                         {"scope", scope}});
  }

  std::string add_plan(const std::string& patient, const std::string& status = "draft") {
    std::string id = vx::core::new_uuid7_text();
    write([&](WriteTx& tx) -> DbResult<void> {
      auto created = create_treatment_plan(tx, patient, std::string("Plan"), std::nullopt, std::nullopt);
      if (!created) return std::unexpected(created.error());
      id = *created;
      if (status == "draft") return {};
      auto r = update_row(tx, "treatment_plans", id, {{"status", status}});
      if (!r) return std::unexpected(r.error());
      return {};
    });
    return id;
  }

  // An item written as stored, bypassing the edit rules: `status` and the
  // other columns exactly as given.
  std::string add_item(const std::string& plan, const std::string& procedure, std::int64_t qty,
                       std::optional<std::int64_t> price, const std::string& status = "planned",
                       ColumnValues more = {}) {
    more.emplace_back("plan_id", plan);
    more.emplace_back("procedure_id", procedure);
    more.emplace_back("qty", qty);
    more.emplace_back("unit_price_pt", price ? SqlValue{*price} : SqlValue{});
    more.emplace_back("status", status);
    return insert("treatment_plan_items", more);
  }

  void set_column(const std::string& table, const std::string& id, const ColumnValues& columns) {
    write([&](WriteTx& tx) -> DbResult<void> {
      auto r = update_row(tx, table, id, columns);
      if (!r) return std::unexpected(r.error());
      return {};
    });
  }

  // Runs `sql` as a remote change with the table checks off: stored values no
  // local write can make, for the readers' fallbacks.
  void store_unchecked(const std::string& sql) {
    {
      auto c = db_->lock_writer();
      ASSERT_TRUE(c->exec("PRAGMA ignore_check_constraints = ON"));
    }
    apply_as_remote(sql);
    auto c = db_->lock_writer();
    ASSERT_TRUE(c->exec("PRAGMA ignore_check_constraints = OFF"));
  }

  TreatmentPlan plan(const std::string& id) {
    auto c = db_->lock_reader();
    auto r = load_plan(*c, id);
    EXPECT_TRUE(r) << db_error_display(r.error());
    return r ? *r : TreatmentPlan{};
  }

 private:
  std::atomic<std::int64_t> wall_ms_{kClinicalStart};
};

}  // namespace vx::db::testing
