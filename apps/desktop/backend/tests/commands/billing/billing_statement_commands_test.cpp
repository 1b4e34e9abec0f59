// The account statement and instalment cancelling through the dispatcher:
// statements of invoices and payments written at chosen clinic times, the
// date bounds and their refusals, and cancelling a schedule twice.

#include <gtest/gtest.h>

#include <chrono>

#include "billing_commands_fixture.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using Json = nlohmann::json;
using Topics = std::vector<std::string>;

// Unix milliseconds of a January 2030 clinic time in Cairo (two hours ahead of
// UTC then). Write times only move forward, so the chosen times lie ahead.
std::int64_t cairo_ms(unsigned day, int hour, int minute = 0) {
  using namespace std::chrono;
  // Hours are turned into UTC by taking off two, which may cross midnight: cairo_ms(13, 0, 10) is
  // 22:10 UTC on 12 January, yet belongs to 13 January at the clinic.
  const auto at = sys_days{year{2030} / January / day} + hours{hour - 2} + minutes{minute};
  return duration_cast<milliseconds>(at.time_since_epoch()).count();
}

// Puts the database on the fixture's wall clock, so that a test can choose the clinic day on which
// each invoice or payment is written.
class StatementCommands : public BillingCommandFixture {
 protected:
  void SetUp() override {
    BillingCommandFixture::SetUp();
    // The lambda holds the clock's handle and loads it on each call. Capturing the loaded number
    // instead would freeze every write at the time of SetUp.
    db_->set_wall_clock([wall = clock_.wall] { return wall->load(); });
  }
  // Call it before the write it is meant for; writes that follow without another call share the
  // same time.
  void at(std::int64_t ms) { clock_.set_wall_ms(ms); }

  // Bounds are passed as Json so that a test can send null for an open end. A refusal is recorded
  // with EXPECT, since gtest's ASSERT cannot be used in a function that returns a value, and null
  // Json comes back.
  Json statement(const Json& from, const Json& to) {
    auto a = call("billing_statement", {{"patientId", patient_}, {"from", from}, {"to", to}});
    EXPECT_TRUE(a.value) << a.code << " " << a.message;
    return a.value.value_or(Json());
  }
  // Collects the running balance after each line in reply order, so one comparison checks both the
  // order and the sums.
  static std::vector<std::int64_t> balances(const Json& s) {
    std::vector<std::int64_t> out;
    for (const auto& line : s["lines"]) out.push_back(line["balancePt"].get<std::int64_t>());
    return out;
  }
  static std::vector<std::string> kinds(const Json& s) {
    std::vector<std::string> out;
    for (const auto& line : s["lines"]) out.push_back(line["kind"].get<std::string>());
    return out;
  }
};

TEST_F(StatementCommands, InvoicesAndTheirVoidsChargeAndTakeBack) {
  at(cairo_ms(1, 10));
  const std::string invoice = visit_invoice(100'000);
  at(cairo_ms(2, 10));
  // Voided through the store and not by a command; the statement has to find the void in the
  // stored data alone.
  ASSERT_TRUE(write([&](vx::db::WriteTx& tx) { return vx::db::void_invoice(tx, invoice, "typo"); }));
  // Takes away the topics of the two writes, so that the emptiness check after the statement can
  // only see what reading sent.
  changed_topics(std::chrono::milliseconds(200));

  const Json s = statement(nullptr, nullptr);
  EXPECT_EQ(s["patientId"], patient_);
  EXPECT_TRUE(s["from"].is_null());
  EXPECT_EQ(kinds(s), (std::vector<std::string>{"invoice", "invoice_void"}));
  EXPECT_EQ(balances(s), (std::vector<std::int64_t>{100'000, 0}));
  // A void is a charge with the sign turned: 100'000 and then -100'000 leave a balance and a total
  // charge of 0.
  EXPECT_EQ(s["lines"][1]["chargePt"], -100'000);
  EXPECT_EQ(s["lines"][1]["note"], "typo");
  EXPECT_EQ(s["lines"][0]["number"], "R-0001");
  EXPECT_EQ(s["lines"][1]["number"], "R-0001");
  EXPECT_EQ(s["lines"][0]["date"], "2030-01-01");
  EXPECT_EQ(s["lines"][0]["appliesTo"], "visit");
  // The visit keeps its own date, while the line's date is the clinic day of the write.
  EXPECT_EQ(s["lines"][0]["visitDate"], "2025-03-01");
  EXPECT_EQ(s["totalChargedPt"], 0);
  EXPECT_EQ(s["closingPt"], 0);
  // Reading writes nothing.
  EXPECT_TRUE(changed_topics(std::chrono::milliseconds(200)).empty());

  // Spaces around a date are dropped before it is read, and the reply gives the trimmed form.
  const Json trimmed = statement(" 2030-01-02 ", "");
  EXPECT_EQ(trimmed["from"], "2030-01-02");
  EXPECT_TRUE(trimmed["to"].is_null());
  // The invoice of 1 January lies before the lower bound, so its 100'000 moves into the opening
  // balance and only the void is listed.
  EXPECT_EQ(trimmed["openingPt"], 100'000);
  EXPECT_EQ(kinds(trimmed), (std::vector<std::string>{"invoice_void"}));

  // A period that ends before it begins is answered, not refused: no lines, and a closing balance
  // equal to the opening one.
  const Json backwards = statement("2030-01-05", "2030-01-01");
  EXPECT_TRUE(backwards["lines"].empty());
  EXPECT_EQ(backwards["closingPt"], backwards["openingPt"]);
}

TEST_F(StatementCommands, DatesThatAreNotCalendarDaysAreRefused) {
  struct Case {
    const char* name;
    Json from, to;
  };
  // February 2024 has 29 days and no year has a month 13, so matching the digit pattern is not
  // enough; the second case has the wrong layout. Either bound can cause the refusal.
  const Case cases[] = {
      {"no such day", "2024-02-30", nullptr},
      {"day first with slashes", "01/03/2024", nullptr},
      {"a bad upper bound", nullptr, "2024-13-01"},
  };
  for (const Case& c : cases) {
    auto a = call("billing_statement", {{"patientId", patient_}, {"from", c.from}, {"to", c.to}});
    EXPECT_EQ(a.code, "invalid_date") << c.name;
    EXPECT_EQ(a.message, "validation failed: invalid_date") << c.name;
  }
  // A value of the wrong JSON type fails while the arguments are decoded and answers bridge,
  // whereas text that is no date gets as far as invalid_date.
  EXPECT_EQ(call("billing_statement", {{"patientId", 7}}).code, "bridge");
  EXPECT_EQ(call("billing_statement", {{"patientId", patient_}, {"from", 20240301}}).code, "bridge");
  // An unknown patient is no error: an empty statement.
  auto none = call("billing_statement", {{"patientId", "nobody"}});
  ASSERT_TRUE(none.value);
  EXPECT_TRUE((*none.value)["lines"].empty());
  EXPECT_EQ((*none.value)["closingPt"], 0);
}

TEST_F(StatementCommands, APeriodCarriesTheBalanceBroughtForward) {
  at(cairo_ms(3, 9));
  visit_invoice(50'000);
  at(cairo_ms(5, 9));
  const std::string paid = pay(payment(visit_, 20'000));
  at(cairo_ms(6, 9));
  // The reversal is a later entry of its own and does not remove the payment, so the statement
  // lists both.
  ASSERT_TRUE(call("payment_reverse", {{"id", paid}, {"reason", "wrong patient"}}).value);
  at(cairo_ms(10, 9));
  visit_invoice(10'000);
  at(cairo_ms(12, 23, 30));  // late on the last day: listed
  pay(payment(visit_, 100));
  at(cairo_ms(13, 0, 10));  // just after it: not
  pay(payment(visit_, 200));

  const Json s = statement("2030-01-04", "2030-01-12");
  // Only the invoice of 3 January comes before the period, which makes the opening balance 50'000.
  EXPECT_EQ(s["openingPt"], 50'000);
  EXPECT_EQ(kinds(s), (std::vector<std::string>{"payment", "payment_reversal", "invoice", "payment"}));
  // From 50'000: less 20'000 paid is 30'000, the reversal brings back 50'000, the invoice makes
  // 60'000 and the last payment of 100 leaves 59'900.
  EXPECT_EQ(balances(s), (std::vector<std::int64_t>{30'000, 50'000, 60'000, 59'900}));
  EXPECT_EQ(s["lines"][1]["paymentPt"], -20'000);
  EXPECT_TRUE(s["lines"][1]["number"].is_null());
  EXPECT_EQ(s["lines"][0]["methodNameEn"], "Cash");
  EXPECT_EQ(s["lines"][3]["date"], "2030-01-12");
  EXPECT_EQ(s["totalChargedPt"], 10'000);
  // Reversals count as negative payments: 20'000 - 20'000 + 100 = 100.
  EXPECT_EQ(s["totalPaidPt"], 100);
  EXPECT_EQ(s["closingPt"], 59'900);

  // The upper bound takes in its whole day: the invoice written at 09:00 on the 10th is listed and
  // the payment of the 12th is not.
  const Json upToTheTenth = statement("2030-01-04", "2030-01-10");
  EXPECT_EQ(balances(upToTheTenth), (std::vector<std::int64_t>{30'000, 50'000, 60'000}));
  EXPECT_EQ(upToTheTenth["totalChargedPt"], 10'000);
  EXPECT_EQ(upToTheTenth["totalPaidPt"], 0);
  EXPECT_EQ(upToTheTenth["closingPt"], 60'000);
}

TEST_F(StatementCommands, AnInvoiceComesBeforeAPaymentOfTheSameMillisecond) {
  // Set once for both writes, so time alone cannot decide which line comes first.
  at(cairo_ms(7, 12));
  visit_invoice(30'000);
  pay(payment(visit_, 10'000));
  EXPECT_EQ(kinds(statement(nullptr, nullptr)), (std::vector<std::string>{"invoice", "payment"}));
}

class CancelInstallments : public BillingCommandFixture {};

TEST_F(CancelInstallments, CancellingKeepsInstalmentsAndPaymentsAndMayRepeat) {
  visit_invoice(100'000);
  // The two parts add up to totalPt, 2 x 30'000 = 60'000.
  const std::string plan = plan_of({{"appliesTo", "visit"}, {"visitId", visit_}, {"totalPt", 60'000},
                                    {"parts", {{{"dueDate", "2090-01-01"}, {"amountPt", 30'000}},
                                               {{"dueDate", "2090-02-01"}, {"amountPt", 30'000}}}}});
  // Pays 10'000 of the first part's 30'000, so that the plan is cancelled while an instalment is
  // partly paid.
  Json partial = payment(visit_, 10'000);
  partial["installmentId"] = part_of(plan, 1);
  pay(partial);
  changed_topics(std::chrono::milliseconds(200));

  // The second round cancels a plan that is already cancelled; it must succeed in the same way and
  // send the topic again.
  for (int round = 0; round < 2; ++round) {
    auto a = call("installments_cancel", {{"id", plan}});
    ASSERT_TRUE(a.value) << a.code;
    EXPECT_TRUE(a.value->is_null());
    EXPECT_EQ(changed_topics(std::chrono::milliseconds(5000)), (Topics{R"(["installment_plans"])"})) << round;
  }
  auto listed = call("installments_list", {{"patientId", patient_}});
  ASSERT_TRUE(listed.value);
  const Json& p = (*listed.value)[0];
  EXPECT_EQ(p["status"], "cancelled");
  EXPECT_EQ(p["installments"].size(), 2u);
  EXPECT_EQ(p["installments"][0]["paidPt"], 10'000);
  // The payment row still points at its instalment, so cancelling has not detached money already
  // received.
  EXPECT_EQ(q("SELECT count(*) FROM payments WHERE installment_id = '" + part_of(plan, 1) + "'"), "1");
  // The visit may take a new schedule once the old one is cancelled.
  plan_of({{"appliesTo", "visit"}, {"visitId", visit_}, {"totalPt", 10'000},
           {"parts", {{{"dueDate", "2090-03-01"}, {"amountPt", 10'000}}}}});
}

TEST_F(CancelInstallments, UnknownAndTrashedPlansAreNotFound) {
  visit_invoice(100'000);
  const std::string plan = plan_of({{"appliesTo", "visit"}, {"visitId", visit_}, {"totalPt", 1'000},
                                    {"parts", {{{"dueDate", "2090-01-01"}, {"amountPt", 1'000}}}}});
  // The row stays in the table, marked as deleted, which lets the test read its status afterwards.
  ASSERT_TRUE(write([&](vx::db::WriteTx& tx) { return vx::db::soft_delete_row(tx, "installment_plans", plan); }));
  changed_topics(std::chrono::milliseconds(200));
  // An id that never existed and a trashed plan get the same answer.
  for (const std::string& id : {std::string("nope"), plan}) {
    auto a = call("installments_cancel", {{"id", id}});
    EXPECT_EQ(a.code, "not_found") << id;
    EXPECT_EQ(a.message, "not found") << id;
  }
  // Read straight from the table: the refused cancel has not changed the status of the trashed
  // row.
  EXPECT_EQ(q("SELECT status FROM installment_plans WHERE id = '" + plan + "'"), "active");
  EXPECT_TRUE(changed_topics(std::chrono::milliseconds(200)).empty());
  EXPECT_EQ(call("installments_cancel", Json::object()).code, "bridge");
}

}  // namespace
}  // namespace vx::app
