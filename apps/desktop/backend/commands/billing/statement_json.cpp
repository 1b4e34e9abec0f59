/*
 * Shapes a finished account statement into the reply of the billing_statement command. Lines are
 * converted first, in the order they are held, and then placed between the opening and closing
 * balances; the figures are copied, with nothing summed or checked.
 */
#include "commands/billing/statement_json.hpp"

#include <string>

#include "app/optional_json.hpp"

namespace vx::app {

using optional_json::or_null;

nlohmann::ordered_json statement_to_json(const vx::db::AccountStatement& s) {
  nlohmann::ordered_json lines = nlohmann::ordered_json::array();
  for (const auto& l : s.lines) {
    nlohmann::ordered_json j;
    j["at"] = l.at;
    j["date"] = l.date;
    j["kind"] = std::string(vx::db::statement_kind_text(l.kind));
    j["number"] = or_null(l.number);
    // A line stores its scope as a flag; the reply uses the same two words as the payment answers.
    j["appliesTo"] = l.plan ? "plan" : "visit";
    j["visitDate"] = or_null(l.visit_date);
    j["planTitle"] = or_null(l.plan_title);
    j["chargePt"] = l.charge_pt;
    j["paymentPt"] = l.payment_pt;
    j["balancePt"] = l.balance_pt;
    j["methodNameAr"] = or_null(l.method_name_ar);
    j["methodNameEn"] = or_null(l.method_name_en);
    j["reference"] = or_null(l.reference);
    j["note"] = or_null(l.note);
    lines.push_back(std::move(j));
  }
  nlohmann::ordered_json j;
  j["patientId"] = s.patient_id;
  j["from"] = or_null(s.from);
  j["to"] = or_null(s.to);
  j["openingPt"] = s.opening_pt;
  j["lines"] = std::move(lines);
  j["totalChargedPt"] = s.total_charged_pt;
  j["totalPaidPt"] = s.total_paid_pt;
  j["closingPt"] = s.closing_pt;
  return j;
}

}  // namespace vx::app
