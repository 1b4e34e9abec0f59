// The invoice commands through the dispatcher: arguments refused by the
// bridge before the gate, the totals a draft answers, performed work leaving
// and coming back to the unbilled list, categories' discounts, line, discount,
// notes, deletion and bucket changes with the topics each sends, the members
// in the order of the reply text, and reads beside an open write.

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "invoice_commands_fixture.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::app::testing {
namespace {

using Json = nlohmann::json;
using Ordered = nlohmann::ordered_json;

// Nobody is signed in here. A call whose arguments decode therefore ends in not_authenticated, and
// a bridge answer shows that the arguments were refused earlier.
class InvoiceArgumentsTest : public CommandFixture {
 protected:
  std::vector<CommandEntry> commands() override { return billing_commands(); }
};

// A line that decodes without changes, so a test names only the member it wants to break. Changes
// can replace or add members but not remove them.
Json line_input(Json changes = Json::object()) {
  Json input = {{"descriptionEn", "X"}, {"qty", 1}, {"unitPricePt", 100}, {"vatExempt", false}};
  // Whole values are replaced, nested objects included; nothing is merged below the top level.
  for (auto it = changes.begin(); it != changes.end(); ++it) input[it.key()] = it.value();
  return input;
}

// Works like line_input. The default visit id is only a placeholder, so tests that expect a draft
// to be created must replace it.
Json draft_input(Json changes = Json::object()) {
  Json input = {{"appliesTo", "visit"}, {"visitId", "v"}, {"performedIds", Json::array()}};
  for (auto it = changes.begin(); it != changes.end(); ++it) input[it.key()] = it.value();
  return input;
}

TEST_F(InvoiceArgumentsTest, MalformedArgumentsAreRefusedByTheBridgeBeforeTheGate) {
  auto line = [](Json changes) { return Json{{"invoiceId", "i"}, {"input", line_input(std::move(changes))}}; };
  auto draft = [](Json input) { return Json{{"patientId", "p"}, {"input", std::move(input)}}; };
  // Takes the input by value, so erasing a key leaves the caller's object as it was.
  auto without = [](Json input, const char* key) {
    input.erase(key);
    return input;
  };
  auto discount = [](Json d) { return Json{{"invoiceId", "i"}, {"discount", std::move(d)}}; };
  // Each row holds a command, its arguments and a piece of the expected message. The large numbers
  // sit one past a range: 4294967296 is 2^32 and 9223372036854775808 is 2^63. The value 1e3 is
  // refused although it is whole, because JSON text with an exponent is a floating-point number.
  // Positional arrays are a valid form, so those rows fail on their length and not on being
  // arrays.
  const std::vector<std::tuple<const char*, Json, std::string>> cases = {
      {"invoice_get", Json::object(), "command invoice_get missing required key id"},
      {"invoices_list", {{"patientId", 5}}, "invalid args `patientId` for command `invoices_list`"},
      {"billing_unbilled", Json::object(), "command billing_unbilled missing required key patientId"},
      {"invoice_create_draft", {{"patientId", "p"}}, "command invoice_create_draft missing required key input"},
      {"invoice_create_draft", draft(Json::object()), "missing field `appliesTo`"},
      {"invoice_create_draft", draft({{"notes", nullptr}}), "missing field `appliesTo`"},
      {"invoice_create_draft", draft(without(draft_input(), "performedIds")), "missing field `performedIds`"},
      {"invoice_create_draft", draft(draft_input({{"appliesTo", "Visit"}})), "unknown variant `Visit`"},
      {"invoice_create_draft", draft(draft_input({{"performedIds", "x"}})), "`performedIds`"},
      {"invoice_create_draft", draft(draft_input({{"performedIds", {1}}})), "`performedIds`"},
      {"invoice_create_draft", draft(draft_input({{"visitId", 3}})), "`visitId`"},
      {"invoice_create_draft", draft({"visit", nullptr, nullptr, Json::array()}), "invalid length 4"},
      {"invoice_add_work", {{"invoiceId", "i"}}, "command invoice_add_work missing required key performedIds"},
      {"invoice_add_work", {{"invoiceId", "i"}, {"performedIds", "x"}}, "`performedIds`"},
      {"invoice_add_line", {{"invoiceId", "i"}}, "command invoice_add_line missing required key input"},
      {"invoice_add_line", line({{"qty", 1.5}}), "invalid type"},
      {"invoice_add_line", line({{"qty", -1}}), "invalid value: -1"},
      {"invoice_add_line", line({{"qty", 4294967296LL}}), "invalid value: 4294967296"},
      {"invoice_add_line", line({{"unitPricePt", "100"}}), "`unitPricePt`"},
      {"invoice_add_line", {{"invoiceId", "i"}, {"input", without(line_input(), "vatExempt")}},
       "missing field `vatExempt`"},
      {"invoice_add_line", {{"invoiceId", "i"}, {"input", without(line_input(), "qty")}}, "missing field `qty`"},
      {"invoice_add_line", line({{"discount", {{"kind", "fixed"}, {"value", 1}}}}), "unknown variant `fixed`"},
      {"invoice_add_line", line({{"discount", {{"kind", "amount"}, {"value", 12.5}}}}), "`value`"},
      {"invoice_add_line", line({{"discount", {"percent"}}}), "invalid length 1"},
      {"invoice_update_line", {{"lineId", "l"}, {"input", "x"}}, "expected struct LineInput"},
      {"invoice_remove_line", {{"lineId", nullptr}}, "`lineId`"},
      {"invoice_set_discount", discount({{"kind", "amount"}, {"value", "5"}}), "`value`"},
      {"invoice_set_discount", discount({{"kind", "amount"}, {"value", 9223372036854775808ULL}}), "invalid value"},
      {"invoice_set_discount", discount({{"kind", "amount"}, {"value", 1e3}}), "`value`"},
      {"invoice_set_discount", discount({{"value", 5}}), "missing field `kind`"},
      {"invoice_set_discount", discount(5), "expected struct DiscountDto"},
      {"invoice_set_discount", {{"invoiceId", "i"}, {"reason", 5}}, "`reason`"},
      {"invoice_set_notes", {{"invoiceId", "i"}, {"notes", 5}}, "`notes`"},
      {"invoice_delete_draft", Json::object(), "command invoice_delete_draft missing required key invoiceId"},
      {"invoice_set_bucket", {{"invoiceId", "i"}}, "command invoice_set_bucket missing required key appliesTo"},
      {"invoice_set_bucket", {{"invoiceId", "i"}, {"appliesTo", "Plan"}}, "unknown variant `Plan`"},
      {"invoice_set_bucket", {{"invoiceId", "i"}, {"appliesTo", "plan"}, {"planId", 5}}, "`planId`"},
  };
  for (const auto& [command, args, says] : cases) {
    auto a = call(command, args);
    EXPECT_EQ(a.code, "bridge") << command << " " << args.dump();
    EXPECT_NE(a.message.find(says), std::string::npos) << command << " " << args.dump() << ": " << a.message;
    // The message has to name the command as well, whichever argument was at fault.
    EXPECT_NE(a.message.find(command), std::string::npos) << a.message;
  }
}

TEST_F(InvoiceArgumentsTest, DeclaredMembersRepeatedInTheRequestTextAreRefused) {
  // The repeats sit at several depths: in the input, in a discount inside it, and in a discount
  // inside the array form of a line. Repeating the same value is refused too, as the last row
  // shows with kind given twice as amount.
  const std::vector<std::tuple<const char*, std::string, std::string>> refused = {
      {"invoice_add_line",
       R"({"invoiceId":"i","input":{"descriptionEn":"X","qty":1,"qty":2,"unitPricePt":1,"vatExempt":false}})",
       "duplicate field `qty`"},
      {"invoice_update_line",
       R"({"lineId":"l","input":{"descriptionEn":"X","qty":1,"unitPricePt":1,"vatExempt":false,)"
       R"("discount":{"kind":"amount","value":1,"kind":"percent"}}})",
       "duplicate field `kind`"},
      {"invoice_add_line", R"({"invoiceId":"i","input":["A",null,1,1,false,{"value":1,"kind":"amount","value":2},null]})",
       "duplicate field `value`"},
      {"invoice_create_draft",
       R"({"patientId":"p","input":{"appliesTo":"visit","performedIds":[],"appliesTo":"plan"}})",
       "duplicate field `appliesTo`"},
      {"invoice_set_discount", R"({"invoiceId":"i","discount":{"kind":"amount","kind":"amount","value":1}})",
       "duplicate field `kind`"},
  };
  for (const auto& [command, body, says] : refused) {
    // Parsing keeps one value for a repeated key, so the parsed arguments can no longer show the
    // repeat. The request text goes along as the third argument for that reason.
    auto a = call(command, Json::parse(body), body);
    EXPECT_EQ(a.code, "bridge") << body;
    EXPECT_NE(a.message.find(says), std::string::npos) << a.message;
  }
  // Keys the records do not declare may repeat, and the array forms decode.
  const std::vector<std::pair<const char*, std::string>> accepted = {
      {"invoice_add_line",
       R"({"invoiceId":"i","input":{"descriptionEn":"X","qty":1,"unitPricePt":1,"vatExempt":false,"x":1,"x":2}})"},
      {"invoice_add_line", R"({"invoiceId":"i","input":["A",null,1,1,false,["percent",10],null]})"},
      {"invoice_create_draft", R"({"patientId":"p","input":["plan",null,"t",["a","a"],null]})"},
      {"invoice_set_discount", R"({"invoiceId":"i","discount":["amount",5],"reason":null})"},
      {"invoice_set_discount", R"({"invoiceId":"i","discount":{"kind":"percent","value":5,"note":1,"note":2}})"},
      {"invoice_set_bucket", R"({"invoiceId":"i","appliesTo":"plan","planId":"t","visitId":null})"},
  };
  for (const auto& [command, body] : accepted) {
    // Getting as far as not_authenticated proves that the body was decoded; the ids in it need not
    // exist.
    EXPECT_EQ(call(command, Json::parse(body), body).code, "not_authenticated") << body;
  }
}

class InvoiceCommandsTest : public InvoiceCommandFixture {};

TEST_F(InvoiceCommandsTest, TotalsAnswerTheSharesVatAndLineDiscounts) {
  // The expected figures of one invoice. Here discount_pt is the sum of line discounts and the
  // invoice discount, while invoice_discount_pt is the invoice discount alone; shares has one
  // entry for each line.
  struct Case {
    const char* name;
    std::vector<Json> lines;  // changes to a free line of 100
    Json discount;
    bool vat = false;
    std::vector<std::int64_t> shares;
    std::int64_t discount_pt, invoice_discount_pt, vat_pt, total_pt;
  };
  // Percentages are in hundredths of a percent and halves round up. 100 over three lines of 50
  // gives 33 each, and the piastre left over goes to the first: 34, 33, 33. 1250 of 100 is 12.5,
  // so 13. VAT of 1400 on 25 is 3.5, so 4 and a total of 29. A discount of 1000 on 1005 is 100.5,
  // so 101, and on 1004 it is 100.4, so 100; both lines come to 904. A discount equal to the nets
  // is still allowed and gives a total of 0.
  const std::vector<Case> cases = {
      {"amount over three lines", {{{"unitPricePt", 50}}, {{"unitPricePt", 50}}, {{"unitPricePt", 50}}},
       {{"kind", "amount"}, {"value", 100}}, false, {34, 33, 33}, 100, 100, 0, 50},
      {"percent rounded half away", {Json::object()}, {{"kind", "percent"}, {"value", 1250}}, false, {13}, 13, 13, 0, 87},
      {"VAT at 1400", {{{"unitPricePt", 25}}}, nullptr, true, {0}, 0, 0, 4, 29},
      {"line discount 1005", {{{"unitPricePt", 1005}, {"discount", {{"kind", "percent"}, {"value", 1000}}}}},
       nullptr, false, {0}, 101, 0, 0, 904},
      {"line discount 1004", {{{"unitPricePt", 1004}, {"discount", {{"kind", "percent"}, {"value", 1000}}}}},
       nullptr, false, {0}, 100, 0, 0, 904},
      {"amount equal to the nets", {{{"unitPricePt", 60}}, {{"unitPricePt", 40}}},
       {{"kind", "amount"}, {"value", 100}}, false, {60, 40}, 100, 100, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set in every round, to false as well, because the cases run in one test and the setting of
    // the round before would otherwise remain.
    set_vat(c.vat);
    const std::string id = visit_draft();
    for (const Json& l : c.lines) free_line(id, 100, l);
    if (!c.discount.is_null()) {
      // An empty code means that the command succeeded, so a size other than zero stops the test.
      ASSERT_FALSE(call("invoice_set_discount", {{"invoiceId", id}, {"discount", c.discount}}).code.size());
    }
    Json inv = invoice(id);
    // Must stop the test when it fails, as the loop below indexes the lines by the number of
    // expected shares.
    ASSERT_EQ(inv["lines"].size(), c.shares.size());
    for (std::size_t i = 0; i < c.shares.size(); ++i) EXPECT_EQ(inv["lines"][i]["sharePt"], c.shares[i]) << i;
    EXPECT_EQ(inv["discountPt"], c.discount_pt);
    EXPECT_EQ(inv["invoiceDiscountPt"], c.invoice_discount_pt);
    EXPECT_EQ(inv["vatPt"], c.vat_pt);
    EXPECT_EQ(inv["totalPt"], c.total_pt);
    EXPECT_EQ(inv["vatRateBp"], c.vat ? 1400 : 0);
  }
  // One piastre beyond the nets is refused and leaves the reply as it was.
  set_vat(false);
  const std::string id = visit_draft();
  free_line(id, 100);
  // The reply text itself is kept, so the later comparison covers every member and not just the
  // totals.
  const std::string before = call("invoice_get", {{"id", id}}).raw;
  // Clears what the setup sent; the check at the end then speaks for the refused discount alone.
  changed_topics();
  auto over = call("invoice_set_discount", {{"invoiceId", id}, {"discount", {{"kind", "amount"}, {"value", 101}}}});
  EXPECT_EQ(over.code, "discount_too_large");
  EXPECT_EQ(over.message, "validation failed: discount_too_large");
  EXPECT_EQ(call("invoice_get", {{"id", id}}).raw, before);
  EXPECT_TRUE(changed_topics(std::chrono::milliseconds(50)).empty());
}

TEST_F(InvoiceCommandsTest, WorkLeavesAndReturnsToTheUnbilledList) {
  const std::string a = work(v1_), b = work(v1_);
  // Undone work must not turn up in the unbilled list, either now or after the draft is deleted.
  const std::string undone = work(v1_);
  ASSERT_TRUE(call("performed_undo", {{"id", undone}}).value);
  EXPECT_EQ(unbilled(), (std::vector<std::string>{a, b}));
  changed_topics();

  // The id a is given twice but yields a single line, so the total is 2 x 5000 and not 3 x 5000.
  const std::string id = visit_draft({a, b, a});
  EXPECT_EQ(changed_topics(), std::vector<std::string>{R"(["invoice_lines","invoices"])"});
  EXPECT_TRUE(unbilled().empty());
  Json inv = invoice(id);
  ASSERT_EQ(inv["lines"].size(), 2u);
  EXPECT_EQ(inv["totalPt"], 10000);
  const std::string line_a = inv["lines"][0]["id"];

  // Work on a live line cannot be billed again; once that line is removed the same call succeeds.
  EXPECT_EQ(call("invoice_add_work", {{"invoiceId", id}, {"performedIds", {a}}}).code, "not_billable");
  ASSERT_TRUE(call("invoice_remove_line", {{"lineId", line_a}}).value);
  EXPECT_EQ(changed_topics(), std::vector<std::string>{R"(["invoice_lines","invoices"])"});
  EXPECT_EQ(unbilled(), std::vector<std::string>{a});
  // A removed line is gone for the commands, so removing it again is no silent success.
  EXPECT_EQ(call("invoice_remove_line", {{"lineId", line_a}}).code, "not_found");

  // Added again, the work's line comes after every line the draft ever had.
  ASSERT_TRUE(call("invoice_add_work", {{"invoiceId", id}, {"performedIds", {a}}}).value);
  // The draft's lines took sort 0 and 1. The work's new line gets 2 and not the 0 it had before,
  // which puts it behind b. The filter on deleted_at picks the new row, since the work was on an
  // earlier line too.
  EXPECT_EQ(q("SELECT sort FROM invoice_lines WHERE deleted_at IS NULL AND performed_procedure_id = '" + a + "'"), "2");
  EXPECT_EQ(invoice(id)["lines"][1]["performedProcedureId"], a);
  // An empty list writes nothing and sends nothing.
  changed_topics();
  EXPECT_EQ(call("invoice_add_work", {{"invoiceId", id}, {"performedIds", Json::array()}}).value, Json(nullptr));
  EXPECT_TRUE(changed_topics(std::chrono::milliseconds(50)).empty());
  // The invoice is looked up even when there is nothing to add, so an empty list does not hide a
  // wrong id.
  EXPECT_EQ(call("invoice_add_work", {{"invoiceId", "nope"}, {"performedIds", Json::array()}}).code, "not_found");

  ASSERT_TRUE(call("invoice_delete_draft", {{"invoiceId", id}}).value);
  // Only the invoices topic is sent, although the draft had lines and their work goes back to the
  // unbilled list. A screen that shows unbilled work has to listen for this topic as well.
  EXPECT_EQ(changed_topics(), std::vector<std::string>{R"(["invoices"])"});
  EXPECT_EQ(unbilled(), (std::vector<std::string>{a, b}));
  EXPECT_EQ(call("invoice_delete_draft", {{"invoiceId", id}}).code, "not_found");
  EXPECT_EQ(call("invoice_get", {{"id", id}}).code, "not_found");
}

TEST_F(InvoiceCommandsTest, DraftsRefuseWorkOutsideTheirBucket) {
  const std::string w1 = work(v1_);
  const std::string theirs_visit = visit(other_);
  // Real, billable work of another patient, so the refusal below comes from the owner and not from
  // a missing row.
  const std::string theirs = work(theirs_visit);
  auto plan = call("plan_create", {{"patientId", patient_}, {"input", Json::object()}});
  ASSERT_TRUE(plan.value);
  changed_topics();

  // Patient and visit match here; only the work is wrong, as it was done at the first visit.
  auto on_v2 = draft(patient_, draft_input({{"visitId", v2_}, {"performedIds", {w1}}}));
  EXPECT_EQ(on_v2.code, "items_from_other_visit");
  // The refusal leaves no half-made draft behind: the patient's list is still empty and no topic
  // is sent.
  EXPECT_EQ(call("invoices_list", {{"patientId", patient_}}).value, Json::array());
  EXPECT_TRUE(changed_topics(std::chrono::milliseconds(50)).empty());
  EXPECT_EQ(draft(patient_, draft_input({{"visitId", v1_}, {"performedIds", {theirs}}})).code,
            "visit_patient_mismatch");
  // A visit id of spaces counts as none given.
  EXPECT_EQ(draft(patient_, draft_input({{"visitId", "  "}})).code, "visit_required");
  EXPECT_EQ(draft("nobody", draft_input()).code, "not_found");

  const std::string plan_id = *plan.value;
  // A plan draft accepts work done at a visit. The visit id sent along is dropped, the spaces
  // around the plan id are trimmed and blank notes are stored as null.
  auto on_plan = draft(patient_, {{"appliesTo", "plan"}, {"visitId", v2_}, {"planId", " " + plan_id + " "},
                                  {"performedIds", {w1}}, {"notes", "  "}});
  ASSERT_TRUE(on_plan.value) << on_plan.code;
  Json inv = invoice(*on_plan.value);
  EXPECT_EQ(inv["appliesTo"], "plan");
  EXPECT_EQ(inv["planId"], plan_id);
  EXPECT_EQ(inv["visitId"], nullptr);
  EXPECT_EQ(inv["notes"], nullptr);
  EXPECT_EQ(inv["status"], "draft");
  // A draft has no number yet; issuing gives it one.
  EXPECT_EQ(inv["number"], nullptr);

  // The same plan took a draft a moment ago, so its new status alone causes the refusal.
  ASSERT_TRUE(call("plan_set_status", {{"id", plan_id}, {"status", "cancelled"}}).value);
  EXPECT_EQ(draft(patient_, {{"appliesTo", "plan"}, {"planId", plan_id}, {"performedIds", Json::array()}}).code,
            "plan_closed");
  mark_merged(other_);
  // The visit does belong to this patient, which leaves the merge as the reason for the refusal.
  EXPECT_EQ(draft(other_, draft_input({{"visitId", theirs_visit}})).code, "patient_merged");
}

TEST_F(InvoiceCommandsTest, CategoriesGiveNewDraftsTheirDiscount) {
  // Creates a category with the given discount and returns its id. A failure is recorded and gives
  // an empty id, so the test goes on to its later checks.
  auto category = [&](Json discount) {
    auto a = call("categories_create",
                  {{"input", {{"nameEn", "C"}, {"nameAr", nullptr}, {"active", true}, {"defaultDiscount", discount}}}});
    EXPECT_TRUE(a.value) << a.code << " " << a.message;
    return a.value ? a.value->get<std::string>() : "";
  };
  const std::string percent = category({"percent", 1000});  // the array form
  const std::string twice =
      R"({"input":{"nameEn":"C","active":true,"defaultDiscount":{"kind":"amount","value":1,"kind":"percent"}}})";
  // The repeated kind can only be seen in the request text, which is why the text is passed next
  // to the parsed form.
  EXPECT_EQ(call("categories_create", Json::parse(twice), twice).code, "bridge");
  const std::string amount = category({{"kind", "amount"}, {"value", 5000}});
  const std::string p1 = create(patient_form("P1", {}, {{"categoryId", percent}}));
  const std::string p2 = create(patient_form("P2", {}, {{"categoryId", amount}}));
  const std::string v1 = visit(p1), v2 = visit(p2);
  // Priced at 20000 so that the category's ten percent is a round 2000, leaving 18000.
  const std::string w = work(v1, 20000);

  auto d = draft(p1, draft_input({{"visitId", v1}, {"performedIds", {w}}}));
  ASSERT_TRUE(d.value) << d.code;
  Json inv = invoice(*d.value);
  EXPECT_EQ(inv["discount"], (Json{{"kind", "percent"}, {"value", 1000}}));
  EXPECT_EQ(inv["totalPt"], 18000);

  changed_topics();
  // A draft without work has nets of 0, so the fixed 5000 of the category is already too large.
  // The whole creation fails; the discount is not quietly left out.
  EXPECT_EQ(draft(p2, draft_input({{"visitId", v2}})).code, "discount_too_large");
  EXPECT_EQ(call("invoices_list", {{"patientId", p2}}).value, Json::array());
  EXPECT_TRUE(changed_topics(std::chrono::milliseconds(50)).empty());

  // The patient still carries the deleted category's id, but a new draft no longer takes a
  // discount from it and so succeeds.
  ASSERT_TRUE(call("categories_delete", {{"id", amount}}).value);
  changed_topics();
  auto empty = draft(p2, draft_input({{"visitId", v2}}));
  ASSERT_TRUE(empty.value) << empty.code;
  // No lines were written, so invoice_lines is missing from the topics.
  EXPECT_EQ(changed_topics(), std::vector<std::string>{R"(["invoices"])"});
  EXPECT_EQ(invoice(*empty.value)["discount"], nullptr);
}

TEST_F(InvoiceCommandsTest, LineUpdatesReplaceTheInputAndKeepTheWork) {
  const std::string w = work(v1_);
  const std::string id = visit_draft({w});
  const std::string line = invoice(id)["lines"][0]["id"];
  changed_topics();
  // Spaces surround the text members to show that they are trimmed. The English description is
  // left out on purpose, because an update replaces the whole input.
  Json input = {{"descriptionAr", " فحص "}, {"qty", 2},  {"unitPricePt", 3000}, {"vatExempt", true},
                {"discount", {{"kind", "amount"}, {"value", 500}}}, {"discountReason", " loyal "}};
  ASSERT_TRUE(call("invoice_update_line", {{"lineId", line}, {"input", input}}).value);
  EXPECT_EQ(changed_topics(), std::vector<std::string>{R"(["invoice_lines","invoices"])"});
  Json l = invoice(id)["lines"][0];
  // The links to the performed work and its procedure are not part of the input and must survive
  // the update.
  EXPECT_EQ(l["performedProcedureId"], w);
  EXPECT_EQ(l["procedureId"], exam_);
  EXPECT_EQ(l["descriptionAr"], "فحص");
  EXPECT_EQ(l["descriptionEn"], nullptr);  // left out, so cleared
  EXPECT_EQ(l["qty"], 2);
  EXPECT_EQ(l["vatExempt"], true);
  EXPECT_EQ(l["discountReason"], "loyal");
  // 2 x 3000 less the discount of 500 is 5500.
  EXPECT_EQ(l["lineTotalPt"], 5500);
  EXPECT_EQ(q("SELECT sort FROM invoice_lines WHERE id = '" + line + "'"), "0");
  // The line still holds the work after the update, so the work has not become billable a second
  // time.
  EXPECT_TRUE(unbilled().empty());

  // The first failing check answers, in the order description, quantity, price, discount.
  struct Refusal {
    Json changes;
    const char* code;
  };
  // The first three rows break two checks each, so the code shows which comes first: a blank
  // description before quantity 0, quantity 1000 before a negative price, and a price above
  // 10'000'000'000 before a discount of 0. The last row asks for 101 off a line of 1 x 100.
  const std::vector<Refusal> refusals = {
      {{{"descriptionEn", "  "}, {"qty", 0}}, "description_required"},
      {{{"qty", 1000}, {"unitPricePt", -1}}, "invalid_quantity"},
      {{{"unitPricePt", 10'000'000'001LL}, {"discount", {{"kind", "percent"}, {"value", 0}}}}, "invalid_price"},
      {{{"discount", {{"kind", "percent"}, {"value", 10001}}}}, "invalid_discount"},
      {{{"discount", {{"kind", "amount"}, {"value", 101}}}}, "discount_too_large"},
  };
  const std::string before = call("invoice_get", {{"id", id}}).raw;
  for (const auto& r : refusals) {
    auto a = call("invoice_update_line", {{"lineId", line}, {"input", line_input(r.changes)}});
    EXPECT_EQ(a.code, r.code) << r.changes.dump();
    // Adding a line must refuse the same inputs with the same codes as updating one.
    EXPECT_EQ(call("invoice_add_line", {{"invoiceId", id}, {"input", line_input(r.changes)}}).code, r.code);
  }
  EXPECT_EQ(call("invoice_get", {{"id", id}}).raw, before);
  EXPECT_TRUE(changed_topics(std::chrono::milliseconds(50)).empty());
  // The quantity of 0 would be refused as well; not_found shows that the invoice is looked up
  // before the input is checked.
  EXPECT_EQ(call("invoice_add_line", {{"invoiceId", "nope"}, {"input", line_input({{"qty", 0}})}}).code, "not_found");
  EXPECT_EQ(call("invoice_update_line", {{"lineId", "nope"}, {"input", line_input()}}).code, "not_found");

  // An issued invoice refuses every draft command before any other check.
  auto issued_number = call("invoice_issue", {{"invoiceId", id}, {"confirmZero", false}});
  // From here on the invoice is no longer a draft. Its total is above zero, so confirmZero can
  // stay false.
  ASSERT_TRUE(issued_number.value) << issued_number.code;
  EXPECT_EQ(*issued_number.value, "R-0001");
  changed_topics();
  // Taken after issuing, because issuing itself changes members such as the number and the status.
  const std::string issued = call("invoice_get", {{"id", id}}).raw;
  // Several of these calls would fail on a draft too: quantity 0, a percentage of 0, a move to a
  // visit where the work was not done. Getting invoice_not_draft for them shows that the status is
  // checked first.
  for (const auto& [command, args] : std::vector<std::pair<const char*, Json>>{
           {"invoice_add_line", {{"invoiceId", id}, {"input", line_input({{"qty", 0}})}}},
           {"invoice_update_line", {{"lineId", line}, {"input", line_input({{"qty", 0}})}}},
           {"invoice_remove_line", {{"lineId", line}}},
           {"invoice_add_work", {{"invoiceId", id}, {"performedIds", Json::array()}}},
           {"invoice_set_discount", {{"invoiceId", id}, {"discount", {{"kind", "percent"}, {"value", 0}}}}},
           {"invoice_delete_draft", {{"invoiceId", id}}},
           {"invoice_set_bucket", {{"invoiceId", id}, {"appliesTo", "visit"}, {"visitId", v2_}}},
       }) {
    EXPECT_EQ(call(command, args).code, "invoice_not_draft") << command;
  }
  EXPECT_EQ(call("invoice_get", {{"id", id}}).raw, issued);
  // Notes change in every status.
  ASSERT_TRUE(call("invoice_set_notes", {{"invoiceId", id}, {"notes", "  paid by card  "}}).value);
  EXPECT_EQ(changed_topics(), std::vector<std::string>{R"(["invoices"])"});
  EXPECT_EQ(invoice(id)["notes"], "paid by card");
  // Leaving the notes out is the same as clearing them; the old text is not kept.
  ASSERT_TRUE(call("invoice_set_notes", {{"invoiceId", id}}).value);
  EXPECT_EQ(invoice(id)["notes"], nullptr);
}

TEST_F(InvoiceCommandsTest, DiscountReasonIsKeptAndTopicsFollowTheLines) {
  const std::string empty = visit_draft();
  changed_topics();
  // A percentage fits a draft without lines, even the full 10000, because any share of 0 is 0. A
  // fixed amount of 1 is already more than the nets.
  ASSERT_TRUE(call("invoice_set_discount",
                   {{"invoiceId", empty}, {"discount", {{"kind", "percent"}, {"value", 10000}}}, {"reason", " staff "}})
                  .value);
  // There are no lines whose shares could change, so only the invoices topic is sent.
  EXPECT_EQ(changed_topics(), std::vector<std::string>{R"(["invoices"])"});
  EXPECT_EQ(call("invoice_set_discount", {{"invoiceId", empty}, {"discount", {"amount", 1}}}).code,
            "discount_too_large");
  // A null discount removes the discount but still stores the reason given with it.
  ASSERT_TRUE(call("invoice_set_discount", {{"invoiceId", empty}, {"discount", nullptr}, {"reason", "kept"}}).value);
  Json inv = invoice(empty);
  EXPECT_EQ(inv["discount"], nullptr);
  EXPECT_EQ(inv["discountReason"], "kept");

  // With a line present, a discount changes that line's share, which adds invoice_lines to the
  // topics below.
  free_line(empty, 1000);
  changed_topics();
  // Four refusals come before the one value that is accepted, so the single topic message below
  // must belong to the last call.
  for (const auto& [value, code] : std::vector<std::pair<Json, std::string>>{
           {{"percent", 0}, "invalid_discount"}, {{"percent", 10001}, "invalid_discount"},
           {{"amount", -5}, "invalid_discount"}, {{"amount", 10'000'000'001LL}, "invalid_discount"},
           {{"percent", 1}, ""}}) {
    EXPECT_EQ(call("invoice_set_discount", {{"invoiceId", empty}, {"discount", value}}).code, code) << value.dump();
  }
  EXPECT_EQ(changed_topics(), std::vector<std::string>{R"(["invoice_lines","invoices"])"});
  // The accepted call gave no reason, which cleared the one stored earlier.
  EXPECT_EQ(invoice(empty)["discountReason"], nullptr);
}

TEST_F(InvoiceCommandsTest, MovingADraftChecksTheTargetAndKeepsTheFigures) {
  const std::string w = work(v1_);
  const std::string id = visit_draft({w});
  auto plan = call("plan_create", {{"patientId", patient_}, {"input", Json::object()}});
  auto other_plan = call("plan_create", {{"patientId", other_}, {"input", Json::object()}});
  ASSERT_TRUE(plan.value && other_plan.value);
  const std::string before = invoice(id).dump();
  changed_topics();
  // Fills in the invoice id, so each call names only the target bucket. The arguments are taken by
  // value and can be extended here.
  auto move = [&](Json args) {
    args["invoiceId"] = id;
    return call("invoice_set_bucket", args);
  };
  // The visit belongs to the same patient, but the draft holds work of the first visit, so it
  // cannot move there.
  EXPECT_EQ(move({{"appliesTo", "visit"}, {"visitId", v2_}}).code, "items_from_other_visit");
  EXPECT_EQ(move({{"appliesTo", "visit"}, {"visitId", " "}}).code, "visit_required");
  EXPECT_EQ(move({{"appliesTo", "plan"}}).code, "plan_required");
  EXPECT_EQ(move({{"appliesTo", "plan"}, {"planId", *other_plan.value}}).code, "visit_patient_mismatch");
  // An unknown visit gets the same code as a target of another patient, and not not_found.
  EXPECT_EQ(move({{"appliesTo", "visit"}, {"visitId", "nope"}}).code, "visit_patient_mismatch");
  EXPECT_TRUE(changed_topics(std::chrono::milliseconds(50)).empty());

  // Re-saving its own bucket still touches the invoice.
  ASSERT_TRUE(move({{"appliesTo", "visit"}, {"visitId", v1_}}).value);
  EXPECT_EQ(changed_topics(), std::vector<std::string>{R"(["invoices"])"});
  // The visit id sent with a plan is ignored, even though a move to that visit was refused above.
  ASSERT_TRUE(move({{"appliesTo", "plan"}, {"visitId", v2_}, {"planId", " " + plan.value->get<std::string>() + " "}}).value);
  EXPECT_EQ(changed_topics(), std::vector<std::string>{R"(["invoices"])"});
  Json after = invoice(id);
  EXPECT_EQ(after["appliesTo"], "plan");
  EXPECT_EQ(after["planId"], *plan.value);
  EXPECT_EQ(after["visitId"], nullptr);
  // The lines are compared whole, ids included, so the move may not write them anew. This agrees
  // with the topics, which name invoices only.
  EXPECT_EQ(after["lines"], Json::parse(before)["lines"]);
  EXPECT_EQ(after["totalPt"], Json::parse(before)["totalPt"]);
  // From the plan, back to the visit of its work.
  ASSERT_TRUE(move({{"appliesTo", "visit"}, {"visitId", v1_}, {"planId", *plan.value}}).value);
  EXPECT_EQ(invoice(id)["planId"], nullptr);
  EXPECT_EQ(call("invoice_set_bucket", {{"invoiceId", "nope"}, {"appliesTo", "visit"}, {"visitId", v1_}}).code,
            "not_found");
}

TEST_F(InvoiceCommandsTest, RepliesCarryTheMembersInTheirOrder) {
  const std::string w = work(v1_);
  const std::string id = visit_draft({w});
  // The ordered Json type keeps members as they stand in the text. The plain one sorts its keys,
  // so the order has to be read from the raw reply.
  const Ordered inv = Ordered::parse(call("invoice_get", {{"id", id}}).raw);
  // The comparison covers the whole list, so a member that is added, removed or moved in the reply
  // fails here and has to be changed in this list as well.
  EXPECT_EQ(member_names(inv),
            (std::vector<std::string>{"id", "number", "patientId", "appliesTo", "visitId", "visitDate", "planId",
                                      "planTitle", "status", "issuedAt", "voidedAt", "voidReason", "reissueOf",
                                      "reissueOfNumber", "reissuedAs", "subtotalPt", "discount", "discountReason",
                                      "discountPt", "invoiceDiscountPt", "vatRateBp", "vatPt", "totalPt", "notes",
                                      "createdAt", "lines", "zeroPriceLines"}));
  // A line has its own set of members, and its order is checked apart from the invoice's.
  EXPECT_EQ(member_names(inv["lines"][0]),
            (std::vector<std::string>{"id", "performedProcedureId", "procedureId", "descriptionAr", "descriptionEn",
                                      "tooth", "surfaces", "arch", "qty", "unitPricePt", "discount", "discountReason",
                                      "discountPt", "sharePt", "vatExempt", "vatPt", "lineTotalPt", "workUndone"}));
  EXPECT_EQ(inv["lines"][0]["workUndone"], false);
  const Ordered list = Ordered::parse(call("invoices_list", {{"patientId", patient_}}).raw);
  // List entries are a shorter form: they carry lineCount in place of the lines, and the total
  // without the figures behind it.
  EXPECT_EQ(member_names(list[0]),
            (std::vector<std::string>{"id", "number", "status", "appliesTo", "visitId", "visitDate", "planId",
                                      "planTitle", "totalPt", "issuedAt", "createdAt", "lineCount", "reissueOf",
                                      "reissueOfNumber"}));
  EXPECT_EQ(list[0]["lineCount"], 1);
  // Takes the work off the draft; until then the unbilled list is empty and would have no entry to
  // look at.
  ASSERT_TRUE(call("invoice_remove_line", {{"lineId", inv["lines"][0]["id"]}}).value);
  const Ordered unbilled_list = Ordered::parse(call("billing_unbilled", {{"patientId", patient_}}).raw);
  EXPECT_EQ(member_names(unbilled_list[0]),
            (std::vector<std::string>{"performedId", "visitId", "visitDate", "planId", "planTitle", "procedureId",
                                      "nameAr", "nameEn", "tooth", "surfaces", "arch", "qty", "unitPricePt",
                                      "lineTotalPt", "performedAt", "vatExempt", "late"}));
  EXPECT_EQ(unbilled_list[0]["lineTotalPt"], 5000);
}

TEST_F(InvoiceCommandsTest, RacingDraftsForOneWorkGiveOneDraft) {
  const std::string w = work(v1_);
  // Sent by creating the work; cleared so that the later check counts only what the two drafts
  // send.
  changed_topics();
  auto create = [&] { return draft(patient_, draft_input({{"visitId", v1_}, {"performedIds", {w}}})); };
  // The async policy makes both calls run on threads of their own. With the default policy they
  // could be put off until get() and run one after the other.
  auto first = std::async(std::launch::async, create);
  auto second = std::async(std::launch::async, create);
  const CommandAnswer a = first.get(), b = second.get();
  // Exactly one may succeed: two values or two refusals both make the sides equal and fail the
  // check.
  EXPECT_NE(a.value.has_value(), b.value.has_value());
  // Either call may win, so the code is taken from whichever one has no value.
  EXPECT_EQ((a.value ? b : a).code, "not_billable");
  // One message for both calls: the losing draft neither sends a topic nor leaves an invoice, as
  // the list of one confirms.
  EXPECT_EQ(changed_topics(std::chrono::milliseconds(100)), std::vector<std::string>{R"(["invoice_lines","invoices"])"});
  EXPECT_EQ(call("invoices_list", {{"patientId", patient_}}).value->size(), 1u);
}

TEST_F(InvoiceCommandsTest, ReadsAnswerWhileAWriteIsOpen) {
  const std::string id = visit_draft({work(v1_)});
  // The first promise tells the test that the write is open and the second tells the writer that
  // it may finish. No sleeps are needed, so the order does not depend on timing.
  std::promise<void> opened, release;
  std::thread writer([&] {
    auto r = write([&](vx::db::WriteTx&) -> vx::db::DbResult<void> {
      // Signalled from inside the callback, when the transaction has already been handed over. The
      // wait after it keeps the transaction open during the reads.
      opened.set_value();
      release.get_future().wait();
      return {};
    });
    EXPECT_TRUE(r);
  });
  // Without this wait the reads could be over before the writer had started, and the test would
  // prove nothing.
  opened.get_future().wait();
  // If reading had to wait for the writer, the test would hang here and not fail, because release
  // is only set after the reads.
  EXPECT_EQ(invoice(id)["id"], id);
  EXPECT_EQ(call("invoices_list", {{"patientId", patient_}}).value->size(), 1u);
  // The work is on the draft stored before the write was opened, so the unbilled list is empty.
  EXPECT_EQ(call("billing_unbilled", {{"patientId", patient_}}).value, Json::array());
  // Has to come before join: the writer waits for this promise, and joining first would leave both
  // threads waiting for each other.
  release.set_value();
  writer.join();
}

}  // namespace
}  // namespace vx::app::testing
