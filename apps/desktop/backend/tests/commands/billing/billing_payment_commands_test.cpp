// The payment commands through the dispatcher: recording and reversing with
// their receipt numbers, checks in order and topics, the argument refusals,
// payments sent at once into one bucket, and the payment views.

#include <gtest/gtest.h>

#include <thread>

#include "billing_commands_fixture.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using Json = nlohmann::json;
using Topics = std::vector<std::string>;

// Helpers that read payments and buckets back through the commands, so the tests check what a
// caller would see; direct queries are kept for what the views do not show.
class PaymentCommands : public BillingCommandFixture {
 protected:
  // A refusal fails the test here and gives back null, so the cause is reported with its code
  // before any check on the members.
  Json view(const std::string& id) {
    auto a = call("payment_get", {{"id", id}});
    EXPECT_TRUE(a.value) << a.code;
    return a.value.value_or(Json());
  }
  Json bucket(const std::string& visit) {
    auto a = call("billing_bucket_balance", {{"appliesTo", "visit"}, {"id", visit}});
    EXPECT_TRUE(a.value) << a.code;
    return a.value.value_or(Json());
  }
  // Each of these letters takes two bytes in UTF-8, so a text of 300 passes a limit of 300 only if
  // letters are counted and not bytes.
  std::string arabic(int letters) {
    std::string out;
    for (int i = 0; i < letters; ++i) out += "ب";
    return out;
  }
};

TEST_F(PaymentCommands, PaymentsTakeReceiptNumbersAndReversalsNegateThem) {
  visit_invoice(100'000);
  const std::string owner = q("SELECT username FROM users");
  auto first = call("payment_record", {{"input", payment(visit_, 40'000)}});
  ASSERT_TRUE(first.value) << first.code;
  // The receipt number comes from a series that is advanced in the same write, so both tables are
  // announced together.
  EXPECT_EQ(changed_topics(std::chrono::milliseconds(5000)), (Topics{R"(["number_series","payments"])"}));
  const std::string id = first.value->get<std::string>();
  const Json v = view(id);
  EXPECT_EQ(v["receiptNumber"], "R-0001");
  EXPECT_EQ(v["receivedBy"], owner);
  EXPECT_EQ(v["patientId"], patient_);
  EXPECT_EQ(v["methodNameEn"], "Cash");

  // 60,000 is left after the first payment; this is one over, and the exact amount is accepted
  // next.
  auto over = call("payment_record", {{"input", payment(visit_, 60'001)}});
  EXPECT_EQ(over.code, "payment_exceeds_remaining");
  EXPECT_EQ(over.message, "validation failed: payment_exceeds_remaining");
  const std::string second = pay(payment(visit_, 60'000));
  EXPECT_EQ(view(second)["receiptNumber"], "R-0002");  // the refusal consumed nothing
  EXPECT_EQ(bucket(visit_).dump(), R"({"chargedPt":100000,"paidPt":100000,"remainingPt":0})");
  changed_topics(std::chrono::milliseconds(2000));

  // A reversal is a new payment with the amount negated and the trimmed reason as its notes. It
  // takes no receipt number, so number_series is missing from its topics.
  auto back = call("payment_reverse", {{"id", id}, {"reason", "  wrong amount  "}});
  ASSERT_TRUE(back.value) << back.code;
  EXPECT_EQ(changed_topics(std::chrono::milliseconds(5000)), (Topics{R"(["payments"])"}));
  const Json r = view(back.value->get<std::string>());
  EXPECT_EQ(r["amountPt"], -40'000);
  EXPECT_TRUE(r["receiptNumber"].is_null());
  EXPECT_EQ(r["notes"], "wrong amount");
  EXPECT_EQ(r["reversesId"], id);
  // The flag belongs to the payment that was undone: the original turns reversed, and the reversal
  // itself does not.
  EXPECT_EQ(r["reversed"], false);
  EXPECT_EQ(view(id)["reversed"], true);
  // Only the second payment of 60,000 still counts, so 40,000 of the 100,000 is owed again.
  EXPECT_EQ(bucket(visit_)["remainingPt"], 40'000);

  EXPECT_EQ(call("payment_reverse", {{"id", id}, {"reason", "again"}}).code, "already_reversed");
  // The original is refused a second reversal, and the reversal cannot be undone either.
  EXPECT_EQ(call("payment_reverse", {{"id", back.value->get<std::string>()}, {"reason", ""}}).code,
            "cannot_reverse_a_reversal");
  // One letter over the limit once the spaces are trimmed. The refusal must leave this payment
  // untouched, because it is reversed successfully at the end of the test.
  EXPECT_EQ(call("payment_reverse", {{"id", second}, {"reason", " " + arabic(301) + " "}}).code, "text_too_long");
  EXPECT_EQ(call("payment_reverse", {{"id", "nope"}, {"reason", ""}}).code, "not_found");
  EXPECT_TRUE(changed_topics(std::chrono::milliseconds(200)).empty());
  // Exactly 300 letters with spaces around them pass, so the reason is trimmed before it is
  // measured.
  EXPECT_TRUE(call("payment_reverse", {{"id", second}, {"reason", "  " + arabic(300) + "  "}}).value);
}

TEST_F(PaymentCommands, ChecksRunInOrderAndRefusalsWriteNothing) {
  visit_invoice(100'000);
  const std::string other = visit(patient_);
  visit_invoice(1'000, other);
  // Has no invoice and so owes nothing; any amount would be too much for it.
  const std::string settled = visit(patient_);
  const std::string off = q("SELECT id FROM payment_methods WHERE code = 'card'");
  ASSERT_TRUE(write([&](vx::db::WriteTx& tx) {
    return vx::db::save_payment_method(tx, off, vx::db::PaymentMethodInput{std::nullopt, std::string("Card"), false});
  }));
  // 400 in three parts makes the first one 133, so 134 is one too many and 133 fits exactly. Both
  // amounts are used below.
  const std::string live = plan_of({{"appliesTo", "visit"}, {"visitId", visit_}, {"totalPt", 400}, {"count", 3},
                                    {"firstDue", "2025-01-31"}});
  // This plan has to be cancelled before the next one is made, since a visit holds one active plan
  // at a time. That leaves an instalment of a cancelled plan and one of a live plan, both on the
  // other visit.
  const std::string cancelled = plan_of({{"appliesTo", "visit"}, {"visitId", other}, {"totalPt", 400}, {"count", 2},
                                         {"firstDue", "2025-01-31"}});
  ASSERT_TRUE(write([&](vx::db::WriteTx& tx) { return vx::db::cancel_installment_plan(tx, cancelled); }));
  const std::string other_live = plan_of({{"appliesTo", "visit"}, {"visitId", other}, {"totalPt", 400}, {"count", 2},
                                          {"firstDue", "2025-01-31"}});
  changed_topics(std::chrono::milliseconds(500));
  // Counted before the refusals and compared after them, to show that none of them stored a row.
  const std::string rows = q("SELECT count(*) FROM payments");

  struct Case {
    const char* what;
    Json input;
    std::string code;
  };
  // Changes a valid payment of 100, so each case differs from an accepted one only in the members
  // it names.
  auto with = [&](Json changes) {
    Json in = payment(visit_, 100);
    for (auto it = changes.begin(); it != changes.end(); ++it) in[it.key()] = it.value();
    return in;
  };
  // Where an input has two faults, the code shows which check runs first: the method before the
  // amount, as with the deactivated method and 0, and the upper bound before what the bucket owes,
  // as with the settled visit. The method id is matched as sent, so a trailing space makes it
  // invalid, whereas the visit id is trimmed.
  const Case cases[] = {
      {"a blank visit with a plan", with({{"visitId", "  "}, {"planId", "x"}}), "visit_required"},
      {"a plan payment with no plan", with({{"appliesTo", "plan"}}), "plan_required"},
      {"an unknown visit", with({{"visitId", "nope"}}), "not_found"},
      {"a method with a trailing space", with({{"methodId", cash_ + " "}}), "invalid_payment_method"},
      {"a deactivated method and 0", with({{"methodId", off}, {"amountPt", 0}}), "invalid_payment_method"},
      {"over the bound on a settled bucket", with({{"visitId", settled}, {"amountPt", 10'000'000'001}}),
       "amount_too_large"},
      {"-100", with({{"amountPt", -100}}), "invalid_amount"},
      {"a cancelled plan's instalment", with({{"installmentId", part_of(cancelled, 1)}}), "installment_mismatch"},
      {"another visit's instalment", with({{"installmentId", part_of(other_live, 1)}}), "installment_mismatch"},
      {"above what the instalment needs", with({{"installmentId", part_of(live, 1)}, {"amountPt", 134}}),
       "payment_exceeds_installment"},
  };
  for (const Case& c : cases) EXPECT_EQ(call("payment_record", {{"input", c.input}}).code, c.code) << c.what;
  EXPECT_EQ(q("SELECT count(*) FROM payments"), rows);
  // The receipt series has no row until a first number is taken, so zero rows means no refusal
  // reached that step.
  EXPECT_EQ(q("SELECT count(*) FROM number_series WHERE series = 'receipt'"), "0");
  EXPECT_TRUE(changed_topics(std::chrono::milliseconds(200)).empty());

  // Spaces around the visit id: the trimmed id is stored, the plan id dropped.
  const std::string trimmed = pay(with({{"visitId", "  " + visit_ + " "}, {"planId", "ignored"},
                                        {"installmentId", part_of(live, 1)}, {"amountPt", 133}}));
  // In SQL, joining text with NULL gives NULL, so coalesce is needed to see the visit id and the
  // missing plan id together.
  EXPECT_EQ(q("SELECT visit_id || '|' || coalesce(plan_id, 'NULL') FROM payments WHERE id = '" + trimmed + "'"),
            visit_ + "|NULL");
}

TEST_F(PaymentCommands, MalformedInputsAreRefusedAsArguments) {
  struct Case {
    const char* what;
    Json input;
  };
  // The visit has no invoice at this point. Even the unchanged payment would fail the payment
  // rules, so the answer "bridge" shows that the arguments are refused before those rules are
  // reached.
  const Json good = payment(visit_, 100);
  auto without = [&](const char* key) {
    Json in = good;
    in.erase(key);
    return in;
  };
  auto with = [&](const char* key, Json value) {
    Json in = good;
    in[key] = std::move(value);
    return in;
  };
  for (const Case& c : {Case{"no appliesTo", without("appliesTo")}, Case{"no amountPt", without("amountPt")},
                        Case{"no methodId", without("methodId")}, Case{"a fraction", with("amountPt", 1.5)},
                        Case{"an invoice bucket", with("appliesTo", "invoice")},
                        Case{"a number for a text", with("visitId", 7)}, Case{"not an object", Json::array()}}) {
    auto a = call("payment_record", {{"input", c.input}});
    EXPECT_EQ(a.code, "bridge") << c.what;
    // rfind with position 0 matches only at the start, so this checks the fixed prefix and leaves
    // the varying detail after it open.
    EXPECT_EQ(a.message.rfind("invalid args `input` for command `payment_record`: ", 0), 0u) << a.message;
  }
  // Here the input key itself is absent, which is reported differently from an input that is
  // present but malformed.
  EXPECT_NE(call("payment_record", Json::object()).message.find("missing required key input"), std::string::npos);
  EXPECT_EQ(call("payment_reverse", {{"id", "x"}}).code, "bridge");
  // An array must have all eight places, with null for the ones not used; three are not filled up
  // with defaults.
  EXPECT_EQ(call("payment_record", {{"input", Json::array({"visit", visit_, nullptr})}}).message,
            "invalid args `input` for command `payment_record`: invalid length 3, expected struct PaymentInput with 8 "
            "elements");

  // The array form names the members in their order.
  visit_invoice(1'000);
  // Amount, method and reference stand in the fifth to seventh places. The reference is trimmed
  // here just as in the object form.
  auto as_array = call("payment_record",
                       {{"input", Json::array({"visit", visit_, nullptr, nullptr, 250, cash_, " R1 ", nullptr})}});
  ASSERT_TRUE(as_array.value) << as_array.code << " " << as_array.message;
  EXPECT_EQ(q("SELECT amount_pt || ' ' || reference FROM payments"), "250 R1");
}

// Room for ten payments of 10,000 and twenty senders: checking what remains and storing the
// payment must happen as one step, or more than ten would get through.
TEST_F(PaymentCommands, PaymentsSentAtOnceTakeTheRemainingAmountAndConsecutiveNumbers) {
  visit_invoice(100'000);
  // Sized before the threads start, so each one writes to its own slot without a lock and nothing
  // is moved. The slots are read only after every join.
  std::vector<CommandAnswer> answers(20);
  std::vector<std::thread> senders;
  for (std::size_t i = 0; i < answers.size(); ++i)
    senders.emplace_back([&, i] { answers[i] = call("payment_record", {{"input", payment(visit_, 10'000)}}); });
  for (auto& t : senders) t.join();
  // An answer with another code is counted in neither, so the two totals also show that no payment
  // failed for a different reason.
  int ok = 0, refused = 0;
  for (const auto& a : answers) {
    if (a.value)
      ++ok;
    else if (a.code == "payment_exceeds_remaining")
      ++refused;
  }
  EXPECT_EQ(ok, 10);
  EXPECT_EQ(refused, 10);
  // Numbers one to ten without a gap: the refused payments used none up. The zero padding makes
  // the text order the same as the number order.
  EXPECT_EQ(q("SELECT group_concat(receipt_number, ' ') FROM (SELECT receipt_number FROM payments ORDER BY "
              "receipt_number)"),
            "R-0001 R-0002 R-0003 R-0004 R-0005 R-0006 R-0007 R-0008 R-0009 R-0010");
}

TEST_F(PaymentCommands, ViewsCarryEveryMemberInOrderAndTheListSkipsOrphans) {
  visit_invoice(100'000);
  const std::string plan = treatment_plan(patient_, std::string("Braces"));
  issued_invoice(patient_, vx::db::AppliesTo::Plan, plan, 5'000);
  // Stops the payments' times from differing, so the list has to fall back on the id to order
  // them.
  clock_.set_wall_ms(1'700'000'000'000);
  const std::string a = pay(payment(visit_, 100));
  const std::string b = pay({{"appliesTo", "plan"}, {"planId", plan}, {"amountPt", 200}, {"methodId", cash_},
                             {"reference", " T-1 "}});
  // A payment whose visit and plan rows both are gone, as another device sent it.
  const std::string orphan = insert("payments", {{"receipt_number", std::string("X-0001")},
                                                 {"applies_to", std::string("visit")},
                                                 {"visit_id", std::string("gone")}, {"amount_pt", std::int64_t{5}},
                                                 {"method_id", cash_}, {"received_at", std::int64_t{1}}});
  changed_topics(std::chrono::milliseconds(500));

  auto got = call("payment_get", {{"id", b}});
  ASSERT_TRUE(got.value);
  // Parsed as ordered_json from the raw text, since the plain Json type would sort the names and
  // hide their order.
  EXPECT_EQ(member_names(nlohmann::ordered_json::parse(got.raw)),
            (std::vector<std::string>{"id", "receiptNumber", "patientId", "appliesTo", "visitId", "visitDate",
                                      "planId", "planTitle", "installmentId", "amountPt", "methodId", "methodNameAr",
                                      "methodNameEn", "receivedAt", "reference", "notes", "reversesId", "reversed",
                                      "receivedBy"}));
  EXPECT_EQ((*got.value)["planTitle"], "Braces");
  EXPECT_TRUE((*got.value)["visitId"].is_null());
  EXPECT_EQ((*got.value)["reference"], "T-1");
  // With no visit or plan row to lead to a patient, the view gives an empty patientId instead of
  // refusing the payment.
  EXPECT_EQ(view(orphan)["patientId"], "");
  EXPECT_EQ(call("payment_get", {{"id", " " + a}}).code, "not_found");  // not trimmed

  // Exactly the two payments of this patient are expected, one from the visit and one from the
  // plan; the orphan belongs to no patient's list.
  auto list = call("payments_list", {{"patientId", patient_}});
  ASSERT_TRUE(list.value);
  std::vector<std::string> ids;
  for (const auto& v : *list.value) ids.push_back(v["id"]);
  // Same millisecond: by id, descending.
  EXPECT_EQ(ids, (std::vector<std::string>{std::max(a, b), std::min(a, b)}));
  EXPECT_TRUE(call("payments_list", {{"patientId", "nobody"}}).value->empty());
  EXPECT_TRUE(changed_topics(std::chrono::milliseconds(200)).empty());
}

}  // namespace
}  // namespace vx::app
