// The payment group's inputs and answers: PaymentInput and InstallmentInput
// read from their JSON objects, and the JSON forms of payment views,
// instalment plans, balances and buckets.

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include "commands/billing/billing_group.hpp"
#include "app/optional_json.hpp"
#include "commands/shared/record_fields.hpp"

namespace vx::app {

namespace {

using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;
using Refusal = std::unexpected<std::string>;
using fields::optional_number;
using fields::wrong_member;
using optional_json::read_text;
using fields::required_number;
using fields::required_text;
using fields::wrong_type;

// A record given as an object, or as an array of exactly its members in
// declaration order, read as the object of those members.
std::expected<Json, std::string> as_object(const Json& input, std::string_view record,
                                           std::initializer_list<const char*> members) {
  // An object passes through unchanged, unknown or missing members included; the field readers of
  // the caller deal with those. Only an array is checked for length here.
  if (input.is_object()) return input;
  if (!input.is_array()) return std::unexpected(wrong_type(input, "struct " + std::string(record)));
  // The length must match exactly, since positions are the only link to the names. Seven values
  // for PaymentInput give "invalid length 7, expected struct PaymentInput with 8 elements".
  if (input.size() != members.size())
    return std::unexpected("invalid length " + std::to_string(input.size()) + ", expected struct " +
                           std::string(record) + " with " + std::to_string(members.size()) + " elements");
  Json out = Json::object();
  std::size_t i = 0;
  // `members` has to list the names in the order callers send the values; swapping two would file
  // each value under the other's name. [due, 5000] for a part becomes dueDate = due and amountPt =
  // 5000.
  for (const char* name : members) out[name] = input[i++];
  return out;
}

// Reads the word without judging it, because the payment and instalment inputs accept different
// sets of words.
std::expected<std::string, std::string> scope_word(const Json& input) {
  auto word = required_text(input, "appliesTo");
  if (!word) return Refusal(word.error());
  return std::move(*word);
}

// The caller passes the list of accepted words, which has to be kept in step with its own
// comparisons.
Refusal unknown_variant(const std::string& word, std::string_view expected) {
  return Refusal("appliesTo: unknown variant `" + word + "`, expected " + std::string(expected));
}

using optional_json::or_null;

}  // namespace

// Decodes in a fixed order, scope word, texts, amount, method, and returns the first failure, so
// one call reports one problem. It settles presence and type only; whether the ids fit the scope
// is not checked here.
std::expected<vx::db::PaymentInput, std::string> payment_input_from_json(const Json& given) {
  auto shaped = as_object(given, "PaymentInput",
                          {"appliesTo", "visitId", "planId", "installmentId", "amountPt", "methodId", "reference",
                           "notes"});
  if (!shaped) return Refusal(shaped.error());
  // Refers into `shaped`, which therefore has to stay alive until the last field is read.
  const Json& input = *shaped;
  vx::db::PaymentInput out;
  auto word = scope_word(input);
  if (!word) return Refusal(word.error());
  if (*word == "visit")
    out.applies_to = vx::db::AppliesTo::Visit;
  else if (*word == "plan")
    out.applies_to = vx::db::AppliesTo::Plan;
  else
    return unknown_variant(*word, "`visit` or `plan`");
  // Pairs each key with the address of its field, so the optional texts share one read and one
  // error path. A further optional text needs only another pair, plus its name in the member list
  // above.
  for (auto [key, field] : {std::pair{"visitId", &out.visit_id}, std::pair{"planId", &out.plan_id},
                            std::pair{"installmentId", &out.installment_id}, std::pair{"reference", &out.reference},
                            std::pair{"notes", &out.notes}}) {
    auto v = read_text(input, key, wrong_member(key, "a string"));
    if (!v) return Refusal(v.error());
    *field = std::move(*v);
  }
  // amountPt and methodId use the required readers, so leaving either out refuses the input,
  // unlike the texts above.
  auto amount = required_number<std::int64_t>(input, "amountPt");
  if (!amount) return Refusal(amount.error());
  out.amount_pt = *amount;
  auto method = required_text(input, "methodId");
  if (!method) return Refusal(method.error());
  out.method_id = std::move(*method);
  return out;
}

// Follows the same steps as payment_input_from_json, with a third scope word, "invoice", and with
// the schedule given as count and interval, as explicit parts, or both; the choice between them is
// not made here.
std::expected<vx::db::InstallmentInput, std::string> installment_input_from_json(const Json& given) {
  using vx::db::InstallmentTarget;
  auto shaped = as_object(given, "InstallmentInput",
                          {"appliesTo", "visitId", "planId", "invoiceId", "totalPt", "count", "firstDue",
                           "everyMonths", "parts", "notes"});
  if (!shaped) return Refusal(shaped.error());
  const Json& input = *shaped;
  vx::db::InstallmentInput out;
  auto word = scope_word(input);
  if (!word) return Refusal(word.error());
  if (*word == "visit")
    out.applies_to = InstallmentTarget::Visit;
  else if (*word == "plan")
    out.applies_to = InstallmentTarget::Plan;
  else if (*word == "invoice")
    out.applies_to = InstallmentTarget::Invoice;
  else
    return unknown_variant(*word, "one of `visit`, `plan`, `invoice`");
  for (auto [key, field] : {std::pair{"visitId", &out.visit_id}, std::pair{"planId", &out.plan_id},
                            std::pair{"invoiceId", &out.invoice_id}, std::pair{"firstDue", &out.first_due},
                            std::pair{"notes", &out.notes}}) {
    auto v = read_text(input, key, wrong_member(key, "a string"));
    if (!v) return Refusal(v.error());
    *field = std::move(*v);
  }
  // Two layers are unwrapped: the outer one fails on a malformed number, while the inner one may
  // be empty when the number is not given.
  auto total = optional_number<std::int64_t>(input, "totalPt");
  if (!total) return Refusal(total.error());
  out.total_pt = *total;
  for (auto [key, field] : {std::pair{"count", &out.count}, std::pair{"everyMonths", &out.every_months}}) {
    auto v = optional_number<std::uint32_t>(input, key);
    if (!v) return Refusal(v.error());
    *field = *v;
  }
  auto parts = input.find("parts");
  // Absent and null both leave out.parts as constructed, whereas an empty array assigns an empty
  // list.
  if (parts != input.end() && !parts->is_null()) {
    if (!parts->is_array()) return Refusal("parts: " + wrong_type(*parts, "a sequence"));
    std::vector<vx::db::InstallmentPartInput> list;
    for (const Json& given_part : *parts) {
      // Each part may itself be an object or a two-value array, independently of the outer shape.
      // Errors get the prefix "parts: ", as in "parts: invalid length 3, expected struct
      // InstallmentPart with 2 elements".
      auto shaped_part = as_object(given_part, "InstallmentPart", {"dueDate", "amountPt"});
      if (!shaped_part) return Refusal("parts: " + shaped_part.error());
      const Json& part = *shaped_part;
      auto due = required_text(part, "dueDate");
      if (!due) return Refusal("parts: " + due.error());
      auto amount = required_number<std::int64_t>(part, "amountPt");
      if (!amount) return Refusal("parts: " + amount.error());
      list.push_back({std::move(*due), *amount});
    }
    // Assigned only after the last part has decoded, so one bad part refuses the whole input.
    out.parts = std::move(list);
  }
  return out;
}

// Used for single payments and for lists alike, so both show the same keys. Optional values appear
// as null and are not dropped, which lets a caller count on each key being there.
OJson payment_view_json(const vx::db::PaymentView& v) {
  OJson j;
  j["id"] = v.id;
  j["receiptNumber"] = or_null(v.receipt_number);
  j["patientId"] = v.patient_id;
  j["appliesTo"] = std::string(vx::db::applies_to_text(v.applies_to));
  j["visitId"] = or_null(v.visit_id);
  j["visitDate"] = or_null(v.visit_date);
  j["planId"] = or_null(v.plan_id);
  j["planTitle"] = or_null(v.plan_title);
  j["installmentId"] = or_null(v.installment_id);
  j["amountPt"] = v.amount_pt;
  j["methodId"] = v.method_id;
  j["methodNameAr"] = or_null(v.method_name_ar);
  j["methodNameEn"] = or_null(v.method_name_en);
  j["receivedAt"] = v.received_at;
  j["reference"] = or_null(v.reference);
  j["notes"] = or_null(v.notes);
  j["reversesId"] = or_null(v.reverses_id);
  j["reversed"] = v.reversed;
  j["receivedBy"] = or_null(v.received_by);
  return j;
}

// paidPt occurs at two levels: on each instalment for that instalment, and on the plan for the
// whole. Both are copied from the record, not added up here, and the instalments keep the record's
// order.
OJson installment_plan_json(const vx::db::InstallmentPlanRecord& p) {
  OJson items = OJson::array();
  for (const auto& i : p.installments) {
    OJson j;
    j["id"] = i.id;
    j["seq"] = i.seq;
    j["dueDate"] = i.due_date;
    j["amountPt"] = i.amount_pt;
    j["paidPt"] = i.paid_pt;
    j["state"] = std::string(vx::db::installment_state_text(i.state));
    items.push_back(std::move(j));
  }
  OJson j;
  j["id"] = p.id;
  j["patientId"] = p.patient_id;
  j["appliesTo"] = std::string(vx::db::installment_target_text(p.applies_to));
  j["visitId"] = or_null(p.visit_id);
  j["planId"] = or_null(p.plan_id);
  j["invoiceId"] = or_null(p.invoice_id);
  j["invoiceNumber"] = or_null(p.invoice_number);
  j["totalPt"] = p.total_pt;
  // The flag goes out as a word, so a plan that is not active always reads "cancelled".
  j["status"] = p.active ? "active" : "cancelled";
  j["notes"] = or_null(p.notes);
  j["installments"] = std::move(items);
  j["paidPt"] = p.paid_pt;
  j["overduePt"] = p.overdue_pt;
  return j;
}

// billing_balances copies these keys in after its own patientId, so a key of that name added here
// would overwrite it.
OJson patient_balance_json(const vx::db::PatientBalance& b) {
  OJson j;
  j["chargedPt"] = b.charged_pt;
  j["paidPt"] = b.paid_pt;
  j["remainingPt"] = b.remaining_pt;
  j["overduePt"] = b.overdue_pt;
  j["fullyPaid"] = b.fully_paid;
  return j;
}

// A bucket's balance has no overdue figure and no fullyPaid flag; billing_bucket_json carries
// both.
OJson bucket_balance_json(const vx::db::BucketBalance& b) {
  OJson j;
  j["chargedPt"] = b.charged_pt;
  j["paidPt"] = b.paid_pt;
  j["remainingPt"] = b.remaining_pt;
  return j;
}

// visitDate and planTitle are both present whatever the scope, with null for a missing one;
// appliesTo together with id tells the buckets apart.
OJson billing_bucket_json(const vx::db::BillingBucket& b) {
  OJson j;
  j["appliesTo"] = std::string(vx::db::applies_to_text(b.applies_to));
  j["id"] = b.id;
  j["visitDate"] = or_null(b.visit_date);
  j["planTitle"] = or_null(b.plan_title);
  j["chargedPt"] = b.charged_pt;
  j["paidPt"] = b.paid_pt;
  j["remainingPt"] = b.remaining_pt;
  j["fullyPaid"] = b.fully_paid;
  j["invoiceCount"] = b.invoice_count;
  j["overduePt"] = b.overdue_pt;
  j["hasInstallments"] = b.has_installments;
  return j;
}

}  // namespace vx::app
