#pragma once
// A clinic for the billing tests: a patient with a visit and work recorded in
// it, invoices and payments written as stored rows where the operation that
// makes them comes later, and the VAT settings written through their rows.

#include <string>

#include "clinical/clinical_fixture.hpp"
#include "vx/db/clinic/org_settings.hpp"
#include "vx/db/clinical/performed_work.hpp"

namespace vx::db::testing {

class BillingFixture : public ClinicalFixture {
 protected:
  void SetUp() override {
    ClinicalFixture::SetUp();
    patient_ = add_patient();
    doctor_ = insert("doctors", {{"name_en", std::string("Dr Sara")}});
    visit_ = add_visit(patient_, {{"doctor_id", doctor_}});
    procedure_ = add_procedure("mouth", 10'000, "Cleaning");
  }

  // Work recorded in `visit` through the clinical write.
  std::string add_work(const std::string& visit, std::int64_t price = 10'000, std::uint32_t qty = 1) {
    std::string id;
    write([&](WriteTx& tx) -> DbResult<void> {
      NewPerformed row;
      row.procedure_id = procedure_;
      row.doctor_id = doctor_;
      row.qty = qty;
      row.unit_price_pt = price;
      auto r = insert_performed(tx, visit, row);
      if (!r) return std::unexpected(r.error());
      id = *r;
      return {};
    });
    return id;
  }

  // A stored invoice of the visit bucket, status and totals as given.
  std::string add_invoice(const std::string& status, std::int64_t total, const std::string& visit,
                          ColumnValues more = {}) {
    more.emplace_back("patient_id", patient_);
    more.emplace_back("applies_to", std::string("visit"));
    more.emplace_back("visit_id", visit);
    more.emplace_back("status", std::string("draft"));
    more.emplace_back("total_pt", total);
    std::string id = insert("invoices", more);
    if (status != "draft") set_column("invoices", id, {{"status", status}});
    return id;
  }

  std::string add_payment(const std::string& applies_to, const std::string& bucket, std::int64_t amount) {
    return insert("payments", {{"applies_to", applies_to},
                               {applies_to == "plan" ? "plan_id" : "visit_id", bucket},
                               {"amount_pt", amount},
                               {"received_at", now()}});
  }

  void set_vat(std::optional<std::string> enabled, std::optional<std::string> rate) {
    write([&](WriteTx& tx) -> DbResult<void> {
      if (auto r = org_setting_set(tx, "vat_enabled", enabled); !r) return r;
      return org_setting_set(tx, "vat_rate_bp", rate);
    });
  }

  std::string patient_, doctor_, visit_, procedure_;
};

}  // namespace vx::db::testing
