#pragma once
// A billing clinic with the built-in payment methods seeded and helpers for
// the payment and instalment tests: payments recorded through the payment
// write, or stored as rows with an instalment where a test needs an amount
// the write refuses.

#include <string>

#include "billing_fixture.hpp"
#include "vx/db/billing/installments.hpp"
#include "vx/db/billing/payment_methods.hpp"
#include "vx/db/billing/payments.hpp"

namespace vx::db::testing {

class PaymentsFixture : public BillingFixture {
 protected:
  void SetUp() override {
    BillingFixture::SetUp();
    write([](WriteTx& tx) { return seed_payment_methods(tx); });
    cash_ = *payment_method_row_id(std::string(kOrgId), "cash");
  }

  PaymentInput visit_payment(const std::string& visit, std::int64_t amount) {
    PaymentInput in;
    in.method_id = cash_;
    in.applies_to = AppliesTo::Visit;
    in.visit_id = visit;
    in.amount_pt = amount;
    return in;
  }

  DbResult<std::string> pay(const PaymentInput& in) {
    return as(owner(), [&](WriteTx& tx) { return record_payment(tx, in); });
  }
  DbResult<std::string> reverse(const std::string& id, const std::string& reason) {
    return as(owner(), [&](WriteTx& tx) { return reverse_payment(tx, id, reason); });
  }

  // A payment row on the visit bucket naming `installment`, as stored.
  std::string stored_payment(const std::string& visit, const std::string& installment, std::int64_t amount) {
    return insert("payments", {{"applies_to", std::string("visit")},
                               {"visit_id", visit},
                               {"installment_id", installment},
                               {"amount_pt", amount},
                               {"method_id", cash_},
                               {"received_at", now()}});
  }

  DbResult<std::string> make_plan(const InstallmentInput& in) {
    return as(owner(), [&](WriteTx& tx) { return create_installment_plan(tx, in); });
  }

  // An even split of `total` over `count` monthly parts of a visit bucket.
  InstallmentInput even(const std::string& visit, std::optional<std::int64_t> total, std::uint32_t count,
                        const std::string& first = "2025-01-31") {
    InstallmentInput in;
    in.applies_to = InstallmentTarget::Visit;
    in.visit_id = visit;
    in.total_pt = total;
    in.count = count;
    in.first_due = first;
    return in;
  }

  InstallmentPlanRecord load_plan_record(const std::string& id, const std::string& today) {
    auto c = db_->lock_reader();
    auto r = load_installment_plan(*c, id, today);
    EXPECT_TRUE(r) << outcome(r);
    return r ? *r : InstallmentPlanRecord{};
  }

  std::string cash_;
};

}  // namespace vx::db::testing
