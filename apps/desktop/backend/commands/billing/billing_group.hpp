#pragma once
// The billing commands, by file; the group's table, billing_commands(), joins
// them.

#include <expected>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "dispatch/dispatcher.hpp"
#include "commands/shared/user_write.hpp"
#include "dispatch/gate.hpp"
#include "vx/db/billing/billing_balances.hpp"
#include "vx/db/billing/billing_bucket_list.hpp"
#include "vx/db/billing/installments.hpp"
#include "vx/db/billing/payments.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::app {

// Invoice views and lists, unbilled work, drafts and their lines, discounts,
// notes, deletion and moving a draft.
std::vector<CommandEntry> invoice_commands();
// Issuing, voiding, correcting and reissuing; numbering; payment methods.
std::vector<CommandEntry> issuing_commands();
// Payments and reversals, payment views, buckets, balances and instalment plans.
std::vector<CommandEntry> payment_commands();
// The account statement.
std::vector<CommandEntry> statement_commands();

// The draft-editing part of invoice_commands(): work, lines, discount, notes,
// deletion and the bucket.
std::vector<CommandEntry> invoice_edit_commands();

// The parts of payment_commands(): installments_create, installments_list,
// installments_cancel;
// billing_balances, billing_patient_balance, billing_bucket_balance,
// billing_buckets.
std::vector<CommandEntry> installment_plan_commands();
std::vector<CommandEntry> balance_commands();

// The payment and instalment inputs read from their JSON objects: a missing
// required member, a member of the wrong type, a fraction or an unknown
// scope word refuses the whole record with the reason.
std::expected<vx::db::PaymentInput, std::string> payment_input_from_json(const nlohmann::json& input);
std::expected<vx::db::InstallmentInput, std::string> installment_input_from_json(const nlohmann::json& input);

// The records' JSON forms, every key present in its fixed order, absent texts as null.
nlohmann::ordered_json payment_view_json(const vx::db::PaymentView& view);
nlohmann::ordered_json installment_plan_json(const vx::db::InstallmentPlanRecord& plan);
nlohmann::ordered_json patient_balance_json(const vx::db::PatientBalance& balance);
nlohmann::ordered_json bucket_balance_json(const vx::db::BucketBalance& balance);
nlohmann::ordered_json billing_bucket_json(const vx::db::BillingBucket& bucket);

}  // namespace vx::app
