// The instalment plan, balance and bucket commands through the dispatcher:
// plans split and capped as their scope owes, their states against the
// clinic's today, balances of many ids and of one patient agreeing, and a
// patient's buckets in their display order.

#include <gtest/gtest.h>

#include "billing_commands_fixture.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using Json = nlohmann::json;
using Topics = std::vector<std::string>;

// Helpers for the plan and balance tests. Most of them go through the dispatcher, while cancelling
// a plan and storing a linked payment write straight to the database, so a test can set up states
// without running the payment command's checks.
class BalanceCommands : public BillingCommandFixture {
 protected:
  // Starts from a valid plan of three parts. The members in more replace or add to these, so a
  // case spells out only what it changes. The first date is a month's last day, which makes the
  // shorter months matter.
  Json visit_plan(const std::string& visit, Json more = Json::object()) {
    Json in = {{"appliesTo", "visit"}, {"visitId", visit}, {"count", 3}, {"firstDue", "2025-01-31"}};
    for (auto it = more.begin(); it != more.end(); ++it) in[it.key()] = it.value();
    return in;
  }
  // Gives back only the refusal code. An accepted plan yields an empty string, so "" in an
  // expectation means the plan was created and is now active.
  std::string create_code(const Json& input) { return call("installments_create", {{"input", input}}).code; }
  // A refusal is recorded as a failure and answered with an empty array, so callers should check
  // the size before they index into the list.
  Json plans(const std::string& patient) {
    auto a = call("installments_list", {{"patientId", patient}});
    EXPECT_TRUE(a.value) << a.code;
    return a.value.value_or(Json::array());
  }
  // ASSERT_TRUE leaves only this helper when it fails; the calling test carries on.
  void cancel(const std::string& plan) {
    ASSERT_TRUE(write([&](vx::db::WriteTx& tx) { return vx::db::cancel_installment_plan(tx, plan); }));
  }
  // Inserts the payment row directly, so the amount may exceed what the instalment needs or be
  // negative. A reversal passes the id of the payment it undoes; otherwise reverses_id is stored
  // as null.
  std::string stored_payment(const std::string& visit, const std::string& part, std::int64_t amount,
                             const std::optional<std::string>& reverses = std::nullopt) {
    return insert("payments", {{"applies_to", std::string("visit")}, {"visit_id", visit}, {"installment_id", part},
                               {"amount_pt", amount}, {"method_id", cash_}, {"received_at", std::int64_t{1}},
                               {"reverses_id", reverses ? vx::db::SqlValue{*reverses} : vx::db::SqlValue{}}});
  }
};

TEST_F(BalanceCommands, PlansSplitWhatTheScopeOwesAndOneActivePlanPerScope) {
  visit_invoice(100'000);
  // The spaces around the visit id are deliberate: the plan must come back under the bare id when
  // it is listed below.
  auto made = call("installments_create", {{"input", visit_plan(" " + visit_ + " ")}});
  ASSERT_TRUE(made.value) << made.code;
  EXPECT_EQ(changed_topics(std::chrono::milliseconds(5000)), (Topics{R"(["installment_plans","installments"])"}));
  const Json list = plans(patient_);
  ASSERT_EQ(list.size(), 1u);
  std::string parts;
  // 100,000 in three parts gives 33,333 twice, and the last part takes the leftover 1. February
  // falls back to the 28th but March returns to the 31st, so each date is counted from the first
  // one and not from the part before.
  for (const auto& i : list[0]["installments"])
    parts += std::to_string(i["amountPt"].get<std::int64_t>()) + "@" + i["dueDate"].get<std::string>() + " ";
  EXPECT_EQ(parts, "33333@2025-01-31 33333@2025-02-28 33334@2025-03-31 ");
  EXPECT_EQ(list[0]["visitId"], visit_);
  // The visit already has an active plan, so a second is refused. Cancelling the first frees the
  // scope, and the same input is then accepted.
  EXPECT_EQ(create_code(visit_plan(visit_)), "installments_exist");
  cancel(made.value->get<std::string>());
  EXPECT_EQ(create_code(visit_plan(visit_)), "");

  // An invoice of 1,000 in a bucket owing 400 caps at 400, beside the visit's own plan.
  const std::string small = visit(patient_);
  // The invoice id is kept because the plan below is scoped to the invoice, while the payment goes
  // to the visit's bucket: 1,000 - 600 leaves 400.
  const std::string inv = visit_invoice(1'000, small);
  pay(payment(small, 600));
  changed_topics(std::chrono::milliseconds(500));
  Json by_invoice = {{"appliesTo", "invoice"}, {"invoiceId", inv}, {"count", 2}, {"firstDue", "2025-01-31"}};
  // One above the 400 still owed is refused. With the total left out, the plan takes the 400
  // itself, as the stored rows show.
  by_invoice["totalPt"] = 401;
  EXPECT_EQ(create_code(by_invoice), "invalid_installment_total");
  by_invoice.erase("totalPt");
  EXPECT_EQ(create_code(by_invoice), "");
  // Accepted although the invoice on this visit already has an active plan: the two scopes are
  // counted apart, even where they cover the same debt.
  EXPECT_EQ(create_code(visit_plan(small, {{"totalPt", 400}})), "");
  // Only active plans are read, so the cancelled first plan of 100,000 does not appear beside its
  // replacement.
  EXPECT_EQ(q("SELECT group_concat(applies_to || ':' || total_pt, ' ') FROM (SELECT applies_to, total_pt FROM "
              "installment_plans WHERE status = 'active' ORDER BY applies_to)"),
            "invoice:400 visit:100000 visit:400");

  struct Case {
    const char* what;
    Json input;
    std::string code;
  };
  // A visit without a plan, so the cases that follow are judged on their input and not refused for
  // an existing plan.
  const std::string fresh = visit(patient_);
  visit_invoice(100'000, fresh);
  changed_topics(std::chrono::milliseconds(500));
  // Several inputs carry two faults, and the code returned shows which check comes first. The
  // order of the cases matters too: the sixty-part plan is accepted and stays active, which is why
  // the array form after it, with parts of 4 and 5 making its total of 9, meets
  // installments_exist. A case using this visit placed after the accepted one could get that code
  // instead of its own.
  for (const Case& c : {
           Case{"empty parts with a count", visit_plan(fresh, {{"parts", Json::array()}}), "invalid_installment_count"},
           Case{"a zero part before the date order",
                visit_plan(fresh, {{"totalPt", 10}, {"parts", {{{"dueDate", "2025-02-01"}, {"amountPt", 0}},
                                                              {{"dueDate", "2025-01-01"}, {"amountPt", 10}}}}}),
                "invalid_amount"},
           Case{"count before the first date", visit_plan(fresh, {{"count", 1}, {"firstDue", "bad"}}),
                "invalid_installment_count"},
           Case{"the first date before the months", visit_plan(fresh, {{"firstDue", "2025-02-30"}, {"everyMonths", 13}}),
                "invalid_date"},
           Case{"a blank visit", visit_plan(" "), "visit_required"},
           Case{"sixty parts a year apart", visit_plan(fresh, {{"count", 60}, {"everyMonths", 12}}), ""},
           Case{"parts in the array form",
                Json::array({"visit", fresh, nullptr, nullptr, 9, 99, nullptr, nullptr,
                             Json::array({Json::array({"2025-05-01", 4}), Json::array({"2025-06-01", 5})}), " n "}),
                "installments_exist"},
       })
    EXPECT_EQ(create_code(c.input), c.code) << c.what;

  // These inputs fail while being read as arguments. The visit has an active plan by now, so the
  // answer "bridge" in place of installments_exist also shows that reading comes before the plan
  // rules. The code member is unused here.
  for (const Case& c : {Case{"no scope", Json{{"visitId", fresh}}, ""}, Case{"an unknown scope", visit_plan(fresh, {{"appliesTo", "x"}}), ""},
                        Case{"a fraction", visit_plan(fresh, {{"count", 2.5}}), ""},
                        Case{"a negative count", visit_plan(fresh, {{"count", -3}}), ""},
                        Case{"a part without its date", visit_plan(fresh, {{"parts", {{{"amountPt", 5}}}}}), ""}})
    EXPECT_EQ(create_code(c.input), "bridge") << c.what;
}

TEST_F(BalanceCommands, InstalmentStatesFollowTheirLinkedPaymentsAndTheClinicsToday) {
  visit_invoice(100'000);
  // All three dates lie well in the past and the later plan's date far ahead, so the states do not
  // depend on the day the test runs.
  const std::string past = plan_of({{"appliesTo", "visit"}, {"visitId", visit_}, {"totalPt", 1'500},
                                    {"parts", {{{"dueDate", "2020-01-01"}, {"amountPt", 500}},
                                               {{"dueDate", "2020-02-01"}, {"amountPt", 500}},
                                               {{"dueDate", "2020-03-01"}, {"amountPt", 500}}}}});
  const std::string other = visit(patient_);
  visit_invoice(100'000, other);
  const std::string ahead = plan_of({{"appliesTo", "visit"}, {"visitId", other}, {"totalPt", 300},
                                     {"parts", {{{"dueDate", "2090-01-01"}, {"amountPt", 300}}}}});
  // Part one gets 200 of its 500. Part two gets 700, which is 200 more than it needs, to show that
  // the surplus is not counted.
  stored_payment(visit_, part_of(past, 1), 200);
  stored_payment(visit_, part_of(past, 2), 700);
  // A payment and its reversal on the same part cancel out: 300 - 300 leaves nothing paid, so the
  // part must read as upcoming and not as paid.
  const std::string paid = stored_payment(other, part_of(ahead, 1), 300);
  stored_payment(other, part_of(ahead, 1), -300, paid);
  // Takes up what the setup writes announced, so that the later check for silence covers the reads
  // alone.
  changed_topics(std::chrono::milliseconds(500));

  const Json list = plans(patient_);
  ASSERT_EQ(list.size(), 2u);
  const Json& newest = list[0];
  const Json& older = list[1];
  EXPECT_EQ(newest["id"], ahead);
  // Joins state and paid amount into one text such as "overdue:200", so a mismatch shows both at
  // once.
  auto state = [](const Json& i) { return i["state"].get<std::string>() + ":" + std::to_string(i["paidPt"].get<int>()); };
  EXPECT_EQ(state(older["installments"][0]), "overdue:200");
  EXPECT_EQ(state(older["installments"][1]), "paid:500");
  EXPECT_EQ(state(older["installments"][2]), "overdue:0");
  // Part one still lacks 300 and part three 500; part two lacks nothing.
  EXPECT_EQ(older["overduePt"], 300 + 500);
  // The sum uses the capped amounts, 200 + 500. Counting the stored payments in full would give
  // 900.
  EXPECT_EQ(older["paidPt"], 700);
  EXPECT_EQ(state(newest["installments"][0]), "upcoming:0");
  // nlohmann::json sorts the keys of an object, so the member order can be checked only by parsing
  // the raw answer as ordered_json.
  EXPECT_EQ(member_names(nlohmann::ordered_json::parse(call("installments_list", {{"patientId", patient_}}).raw)[0]),
            (std::vector<std::string>{"id", "patientId", "appliesTo", "visitId", "planId", "invoiceId", "invoiceNumber",
                                      "totalPt", "status", "notes", "installments", "paidPt", "overduePt"}));

  auto balance = call("billing_patient_balance", {{"patientId", patient_}});
  ASSERT_TRUE(balance.value);
  EXPECT_EQ((*balance.value)["overduePt"], 800);
  EXPECT_TRUE(changed_topics(std::chrono::milliseconds(200)).empty());  // reads announce nothing
  // A cancelled plan no longer counts towards the patient's overdue amount, yet the plan itself
  // goes on reporting its own 800.
  cancel(past);
  EXPECT_EQ((*call("billing_patient_balance", {{"patientId", patient_}}).value)["overduePt"], 0);
  EXPECT_EQ(plans(patient_)[1]["status"], "cancelled");  // cancelled last, sums still worked out
  EXPECT_EQ(plans(patient_)[1]["overduePt"], 800);
}

TEST_F(BalanceCommands, BalancesOfManyIdsAnswerOncePerIdAndAgreeWithEachPatient) {
  EXPECT_EQ(call("billing_balances", {{"patientIds", Json::array()}}).raw, "[]");
  // The repeated "a" gets one row, at its first place. Unknown ids are not refused but answered
  // with zeros, and nothing charged does not count as fully paid.
  auto ab = call("billing_balances", {{"patientIds", {"a", "b", "a"}}});
  ASSERT_TRUE(ab.value);
  EXPECT_EQ(ab.raw, R"([{"patientId":"a","chargedPt":0,"paidPt":0,"remainingPt":0,"overduePt":0,"fullyPaid":false},)"
                    R"({"patientId":"b","chargedPt":0,"paidPt":0,"remainingPt":0,"overduePt":0,"fullyPaid":false}])");
  // One id more than the limit: the 1,001st is dropped without a refusal.
  Json distinct = Json::array();
  for (int i = 0; i < 1001; ++i) distinct.push_back("id-" + std::to_string(i));
  EXPECT_EQ(call("billing_balances", {{"patientIds", distinct}}).value->size(), 1000u);
  // The list is cut to 1,000 entries before duplicates are merged. The 999 copies and "second"
  // fill it, so "third" at place 1,001 is lost and two rows remain. Merging first would give
  // three.
  Json copies = Json::array();
  for (int i = 0; i < 999; ++i) copies.push_back("same");
  copies.push_back("second");
  copies.push_back("third");
  EXPECT_EQ(call("billing_balances", {{"patientIds", copies}}).value->size(), 2u);
  EXPECT_EQ(call("billing_balances", {{"patientIds", {1, 2}}}).code, "bridge");

  // Patients owing, overpaid, paid through a plan, and paid through a deleted visit.
  visit_invoice(100'000);
  pay(payment(visit_, 40'000));
  // This patient's visit is settled, 1,000 of 1,000, while the plan has 500 of 2,000 paid, so
  // 1,500 remains over both buckets.
  const std::string second = create(patient_form("Second Patient"));
  const std::string v2 = visit(second);
  issued_invoice(second, vx::db::AppliesTo::Visit, v2, 1'000);
  pay(payment(v2, 1'000));
  const std::string plan = treatment_plan(second, std::string("Aligners"));
  issued_invoice(second, vx::db::AppliesTo::Plan, plan, 2'000);
  pay({{"appliesTo", "plan"}, {"planId", plan}, {"amountPt", 500}, {"methodId", cash_}});
  const std::string third = create(patient_form("Third Patient"));
  const std::string v3 = visit(third);
  issued_invoice(third, vx::db::AppliesTo::Visit, v3, 3'000);
  pay(payment(v3, 1'000));
  // The visit is deleted after its payment, and the patient's paid amount must still include that
  // 1,000.
  ASSERT_TRUE(write([&](vx::db::WriteTx& tx) { return vx::db::soft_delete_row(tx, "visits", v3); }));
  changed_topics(std::chrono::milliseconds(500));

  const std::vector<std::string> ids = {patient_, second, third, "nobody"};
  auto rows = call("billing_balances", {{"patientIds", ids}});
  ASSERT_TRUE(rows.value);
  ASSERT_EQ(rows.value->size(), ids.size());
  // Each row must match the single-patient answer, apart from the patientId that only the list
  // carries. This ties the two commands together, so a change to the sums of one has to be made in
  // the other. The id nobody has is compared as well.
  for (std::size_t i = 0; i < ids.size(); ++i) {
    Json row = (*rows.value)[i];
    EXPECT_EQ(row["patientId"], ids[i]);
    row.erase("patientId");
    EXPECT_EQ(row, *call("billing_patient_balance", {{"patientId", ids[i]}}).value) << ids[i];
  }
  EXPECT_EQ((*rows.value)[1]["remainingPt"], 1'500);
  EXPECT_EQ((*rows.value)[2]["paidPt"], 1'000);
  // Compares the raw text, which also fixes the order of the members.
  EXPECT_EQ(call("billing_patient_balance", {{"patientId", patient_}}).raw,
            R"({"chargedPt":100000,"paidPt":40000,"remainingPt":60000,"overduePt":0,"fullyPaid":false})");
  // An invoice can carry a plan but is not a bucket of its own, so this scope is refused as an
  // argument.
  EXPECT_EQ(call("billing_bucket_balance", {{"appliesTo", "invoice"}, {"id", visit_}}).code, "bridge");
  EXPECT_TRUE(changed_topics(std::chrono::milliseconds(200)).empty());
}

TEST_F(BalanceCommands, BucketsListNewestVisitsFirstThenPlansByTitleAndSurviveACorrection) {
  const std::string third = visit(patient_, "2025-03-03");
  const std::string fifth = visit(patient_, "2025-03-05");
  // The plans are created as B, untitled, A and the visits oldest first, so neither order of
  // creation matches the expected list. A plan without a title sorts ahead of the titled ones.
  const std::string b = treatment_plan(patient_, std::string("B"));
  const std::string untitled = treatment_plan(patient_, std::nullopt);
  const std::string a = treatment_plan(patient_, std::string("A"));
  for (const auto& v : {third, fifth}) visit_invoice(1'000, v);
  for (const auto& p : {b, untitled, a}) issued_invoice(patient_, vx::db::AppliesTo::Plan, p, 1'000);
  auto listed = call("billing_buckets", {{"patientId", patient_}});
  ASSERT_TRUE(listed.value) << listed.code;
  std::vector<std::string> order;
  for (const auto& row : *listed.value) order.push_back(row["id"]);
  EXPECT_EQ(order, (std::vector<std::string>{fifth, third, untitled, a, b}));
  EXPECT_EQ(member_names(nlohmann::ordered_json::parse(listed.raw)[0]),
            (std::vector<std::string>{"appliesTo", "id", "visitDate", "planTitle", "chargedPt", "paidPt", "remainingPt",
                                      "fullyPaid", "invoiceCount", "overduePt", "hasInstallments"}));

  // Correcting the visit's invoice after 40,000 was paid leaves the payment's bucket listed.
  const std::string inv = visit_invoice(100'000);
  // Made while the visit still owes the full amount; its 2025 dates supply the overdue sum checked
  // below.
  plan_of(visit_plan(visit_));
  pay(payment(visit_, 40'000));
  ASSERT_TRUE(write([&](vx::db::WriteTx& tx) { return vx::db::correct_invoice(tx, inv, "wrong tooth"); }));
  listed = call("billing_buckets", {{"patientId", patient_}});
  ASSERT_TRUE(listed.value) << listed.code;
  // Stays null if the bucket is not listed, and the checks below then fail.
  Json corrected;
  for (const auto& row : *listed.value)
    if (row["id"] == visit_) corrected = row;
  EXPECT_EQ(corrected["chargedPt"], 0);
  EXPECT_EQ(corrected["paidPt"], 40'000);
  // With nothing charged and 40,000 paid, the remaining amount stops at zero and does not turn
  // negative. The bucket is still not fully paid, since no invoice counts in it any more.
  EXPECT_EQ(corrected["remainingPt"], 0);
  EXPECT_EQ(corrected["fullyPaid"], false);
  EXPECT_EQ(corrected["invoiceCount"], 0);
  EXPECT_GT(corrected["overduePt"].get<std::int64_t>(), 0);
  EXPECT_EQ(corrected["hasInstallments"], true);
  // An unknown patient gets an empty list and not a refusal.
  EXPECT_EQ(call("billing_buckets", {{"patientId", "nobody"}}).raw, "[]");
}

}  // namespace
}  // namespace vx::app
