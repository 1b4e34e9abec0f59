#pragma once
// The payment, instalment and balance commands through the dispatcher on a
// finished clinic whose owner is signed in, with the built-in payment methods
// seeded and one patient with a visit. Issued invoices and their corrections
// are written in-process through the billing data, as the invoice commands
// would write them.

#include <string>

#include <nlohmann/json.hpp>

#include "commands/groups.hpp"
#include "patient_commands_fixture.hpp"
#include "vx/db/billing/invoice_drafts.hpp"
#include "vx/db/billing/invoice_issuing.hpp"
#include "vx/db/billing/invoice_lines.hpp"
#include "vx/db/billing/installments.hpp"
#include "vx/db/billing/payment_methods.hpp"

namespace vx::app::testing {

class BillingCommandFixture : public PatientCommandFixture {
 protected:
  std::vector<CommandEntry> commands() override {
    auto table = patients_commands();
    for (const CommandEntry& e : billing_commands()) table.push_back(e);
    return table;
  }

  void SetUp() override {
    PatientCommandFixture::SetUp();
    ASSERT_TRUE(write([](vx::db::WriteTx& tx) { return vx::db::seed_payment_methods(tx); }));
    cash_ = q("SELECT id FROM payment_methods WHERE code = 'cash'");
    patient_ = create(patient_form("Bill Patient"));
    visit_ = visit(patient_);
    changed_topics(std::chrono::milliseconds(100));
  }

  std::string visit(const std::string& patient, const std::string& date = "2025-03-01") {
    return insert("visits", {{"patient_id", patient}, {"visit_date", date}, {"status", std::string("open")}});
  }
  std::string treatment_plan(const std::string& patient, const std::optional<std::string>& title) {
    return insert("treatment_plans", {{"patient_id", patient},
                                      {"title", title ? vx::db::SqlValue{*title} : vx::db::SqlValue{}},
                                      {"status", std::string("accepted")}});
  }

  // An issued invoice of one line of `total` on the bucket; gives its id.
  std::string issued_invoice(const std::string& patient, vx::db::AppliesTo kind, const std::string& bucket,
                             std::int64_t total) {
    auto id = write([&](vx::db::WriteTx& tx) -> vx::db::DbResult<std::string> {
      vx::db::DraftInput draft;
      draft.applies_to = kind;
      (kind == vx::db::AppliesTo::Plan ? draft.plan_id : draft.visit_id) = bucket;
      auto inv = vx::db::create_invoice_draft(tx, patient, draft);
      if (!inv) return inv;
      vx::db::LineInput line;
      line.description_en = "Treatment";
      line.unit_price_pt = total;
      if (auto r = vx::db::add_invoice_line(tx, *inv, line); !r) return std::unexpected(r.error());
      if (auto r = vx::db::issue_invoice(tx, *inv, false); !r) return std::unexpected(r.error());
      return inv;
    });
    EXPECT_TRUE(id) << (id ? "" : vx::db::db_error_display(id.error()));
    changed_topics(std::chrono::milliseconds(100));
    return id ? *id : "";
  }
  std::string visit_invoice(std::int64_t total, const std::string& visit_id = "") {
    return issued_invoice(patient_, vx::db::AppliesTo::Visit, visit_id.empty() ? visit_ : visit_id, total);
  }

  nlohmann::json payment(const std::string& visit_id, std::int64_t amount) {
    return {{"appliesTo", "visit"}, {"visitId", visit_id}, {"amountPt", amount}, {"methodId", cash_}};
  }
  // Records the payment and gives its id ("" on failure).
  std::string pay(const nlohmann::json& input) {
    auto a = call("payment_record", {{"input", input}});
    EXPECT_TRUE(a.value) << a.code << " " << a.message;
    return a.value ? a.value->get<std::string>() : "";
  }
  std::string plan_of(nlohmann::json input) {
    auto a = call("installments_create", {{"input", std::move(input)}});
    EXPECT_TRUE(a.value) << a.code << " " << a.message;
    return a.value ? a.value->get<std::string>() : "";
  }
  std::string part_of(const std::string& plan, int seq) {
    return q("SELECT id FROM installments WHERE installment_plan_id = '" + plan + "' AND seq = " + std::to_string(seq));
  }

  std::string cash_, patient_, visit_;
};

}  // namespace vx::app::testing
