#pragma once
// A patient's invoices and payments at chosen instants of March 2025 in
// Cairo, and the statement built from them.

#include <cstdint>
#include <optional>
#include <string>

#include "payments_fixture.hpp"
#include "vx/db/billing/account_statement.hpp"

namespace vx::db::testing {

// 00:30 in Cairo (UTC+2 in March 2025) on day `d` of March 2025: the UTC day before.
inline constexpr std::int64_t march(int d) { return 1740781800000 + (d - 1) * 86'400'000LL; }  // 2025-02-28T22:30Z + days

class AccountStatementFixture : public PaymentsFixture {
 protected:
  std::string invoice(std::int64_t total, std::int64_t issued_at, const std::string& number,
                      std::optional<std::int64_t> voided_at = std::nullopt, const std::string& visit = "") {
    const std::string id = add_invoice("draft", total, visit.empty() ? visit_ : visit,
                                       {{"issued_at", issued_at}, {"invoice_number", number}});
    set_column("invoices", id, {{"status", std::string("issued")}});
    if (voided_at)
      set_column("invoices", id, {{"status", std::string("void")}, {"voided_at", *voided_at},
                                  {"void_reason", std::string("duplicate")}});
    return id;
  }
  std::string payment(std::int64_t amount, std::int64_t at, std::optional<std::string> number,
                      std::optional<std::string> reverses = std::nullopt, const std::string& applies_to = "visit",
                      const std::string& bucket = "") {
    return insert("payments", {{"receipt_number", number ? SqlValue{*number} : SqlValue{}},
                               {"applies_to", applies_to},
                               {applies_to == "plan" ? "plan_id" : "visit_id", bucket.empty() ? visit_ : bucket},
                               {"amount_pt", amount},
                               {"method_id", cash_},
                               {"received_at", at},
                               {"reference", std::string("ref")},
                               {"reverses_id", reverses ? SqlValue{*reverses} : SqlValue{}}});
  }
  DbResult<AccountStatement> build(std::optional<std::string> from, std::optional<std::string> to) {
    return build_statement(*db_, patient_, from, to);
  }
  static std::string summary(const AccountStatement& s) {
    std::string out = std::to_string(s.opening_pt) + " |";
    for (const auto& l : s.lines)
      out += " " + std::string(statement_kind_text(l.kind)) + "@" + l.date + ":" + std::to_string(l.balance_pt);
    return out + " | " + std::to_string(s.total_charged_pt) + " " + std::to_string(s.total_paid_pt) + " " +
           std::to_string(s.closing_pt);
  }
  // The worked month: A issued on the 3rd, paid on the 5th, the payment
  // reversed on the 6th, B issued on the 12th and voided on the 13th.
  void worked_month() {
    invoice(50'000, march(3), "R-0001");
    const std::string paid = payment(20'000, march(5), "R-0001");
    payment(-20'000, march(6), std::nullopt, paid);
    invoice(10'000, march(12), "R-0002", march(13));
  }
};

}  // namespace vx::db::testing
