// The invoice commands through the real program over its loopback transport:
// malformed arguments refused as plain text with no event, a draft's road
// from unbilled work to a deleted draft with the topics each step sends, two
// drafts racing for one piece of work, and the reply text's member order.

#include <gtest/gtest.h>

#include <future>

#include "data_fixture.hpp"
#include "running_program.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using Ordered = nlohmann::ordered_json;

// Takes both reply shapes the commands use, a bare JSON string or an object with an `id` member.
// The status check is an EXPECT, since gtest's ASSERT macros need a function returning void, so
// after a failed post the test runs on with whatever id this returns: "" for an object without
// one. A body that is neither string nor object makes `value()` throw.
std::string posted_id(const Answer& a) {
  EXPECT_EQ(a.status, 200) << a.text;
  return a.body.is_string() ? a.body.get<std::string>() : a.body.value("id", "");
}

TEST(InvoicesProcess, DraftRoadOverTheTransport) {
  TempDir root;
  Running app(root.path(), {});
  ASSERT_TRUE(app.ready());
  auto events = app.events();
  ASSERT_TRUE(events->open());
  ASSERT_EQ(app.post("setup_create_org", {{"input", clinic_setup_input("عيادة الشمس", "Sun Clinic", kOwnerPin)}}).status, 200);
  ASSERT_EQ(app.post("recovery_skip").status, 200);

  const std::string patient = posted_id(app.post("patients_create", {{"input", {{"nameEn", "Mariam"}, {"phones", Json::array()}}}}));
  const std::string other = posted_id(app.post("patients_create", {{"input", {{"nameEn", "Omar"}, {"phones", Json::array()}}}}));
  const std::string doctor = posted_id(app.post(
      "doctor_save", {{"id", nullptr},
                      {"input", {{"nameAr", nullptr}, {"nameEn", "Dr Hana"}, {"userId", nullptr}, {"color", "#1f5f8b"},
                                 {"specialty", nullptr}, {"phone", nullptr}, {"active", true}}}}));
  // The price of 5000 feeds the totals checked near the end, where two of these exams and a film
  // make the subtotal.
  const std::string exam = posted_id(app.post(
      "procedure_save", {{"input", {{"code", nullptr}, {"nameAr", "فحص"}, {"nameEn", "Exam"}, {"defaultDurationMin", 30},
                                    {"defaultPricePt", 5000}, {"categoryId", nullptr}, {"scope", "mouth"},
                                    {"chartEffect", nullptr}, {"active", true}, {"vatExempt", false}}}}));
  auto visit = [&](const std::string& p) {
    return posted_id(app.post("visit_create", {{"patientId", p}, {"input", {{"doctorId", doctor}}}}));
  };
  auto work = [&](const std::string& v) {
    return posted_id(app.post("performed_record", {{"visitId", v}, {"input", {{"procedureId", exam}}}}));
  };
  const std::string v1 = visit(patient);
  // The declarators run left to right, so `w1` is recorded before `w2`; the unbilled list is later
  // expected to start with `w1`.
  const std::string w1 = work(v1), w2 = work(v1);
  // The visit is closed before anything is billed, so the drafts below also show that work of a
  // closed visit can be invoiced.
  ASSERT_EQ(app.post("visit_set_status", {{"id", v1}, {"status", "closed"}}).status, 200);
  const std::string v2 = visit(patient);
  const std::string theirs = work(visit(other));
  const std::string plan = posted_id(app.post("plan_create", {{"patientId", patient}, {"input", Json::object()}}));
  // Clears the events of the setup, or the checks for silence and for exact topics below would
  // pick them up.
  events->drain();

  // Malformed arguments: the bridge's plain text, naming key and command; nothing sent.
  const std::vector<std::pair<const char*, std::string>> refused = {
      {"invoice_get", R"({})"},
      {"invoice_create_draft", R"({"patientId":"p","input":{"appliesTo":"Visit","performedIds":[]}})"},
      {"invoice_create_draft", R"({"patientId":"p","input":{"appliesTo":"visit","performedIds":"x"}})"},
      {"invoice_add_line", R"({"invoiceId":"i","input":{"descriptionEn":"X","qty":1.5,"unitPricePt":1,"vatExempt":false}})"},
      {"invoice_add_line", R"({"invoiceId":"i","input":{"descriptionEn":"X","qty":1,"unitPricePt":"100","vatExempt":false}})"},
      {"invoice_add_line",
       R"({"invoiceId":"i","input":{"descriptionEn":"X","qty":1,"qty":1,"unitPricePt":1,"vatExempt":false}})"},
      {"invoice_set_discount", R"({"invoiceId":"i","discount":{"kind":"fixed","value":1}})"},
  };
  // The bodies go out as raw text because a JSON object built in memory could not hold the doubled
  // `qty`. The other cases are a missing key, a variant in the wrong letter case, a string for a
  // list, a fractional quantity, a price in quotes and an unknown discount kind. Status 400 marks
  // these refusals, while a data check further down answers 422.
  for (const auto& [command, body] : refused) {
    auto a = app.post_text(command, body);
    EXPECT_EQ(a.status, 400) << body;
    EXPECT_NE(a.content_type.find("text/plain"), std::string::npos) << a.content_type;
    EXPECT_NE(a.text.find(command), std::string::npos) << a.text;
  }
  // Silence can only be shown by waiting, so one 200 ms wait after the loop covers all the refused
  // calls together.
  EXPECT_TRUE(events->data_changed(std::chrono::milliseconds(200)).empty());

  auto unbilled = app.post("billing_unbilled", {{"patientId", patient}});
  ASSERT_EQ(unbilled.status, 200);
  // Two pieces, `w1` and `w2`: `v2` has no work yet, and `theirs` belongs to the other patient.
  ASSERT_EQ(unbilled.body.size(), 2u);
  EXPECT_EQ(unbilled.body[0]["performedId"], w1);

  // Refusals of the data checks send nothing and store nothing.
  EXPECT_EQ(app.post("invoice_create_draft", {{"patientId", patient},
                                              {"input", {{"appliesTo", "visit"}, {"visitId", v2}, {"performedIds", {w1}}}}})
                .code(),
            "items_from_other_visit");
  // `theirs` was done on the other patient's visit, which is reported as a patient mismatch; `w1`
  // above is this patient's own work under the wrong visit and gets a different code.
  EXPECT_EQ(app.post("invoice_create_draft",
                     {{"patientId", patient}, {"input", {{"appliesTo", "visit"}, {"visitId", v1}, {"performedIds", {theirs}}}}})
                .code(),
            "visit_patient_mismatch");
  EXPECT_EQ(app.post("invoices_list", {{"patientId", patient}}).body, Json::array());
  EXPECT_TRUE(events->data_changed(std::chrono::milliseconds(200)).empty());

  // Two drafts sent at once for the same work: one id, one not_billable.
  auto create = [&] {
    return app.post("invoice_create_draft",
                   {{"patientId", patient}, {"input", {{"appliesTo", "visit"}, {"visitId", v1}, {"performedIds", {w1}}}}});
  };
  // `std::launch::async` is needed for a real race: with the default policy both calls could be
  // deferred and run one after the other inside `get()`.
  auto first = std::async(std::launch::async, create);
  auto second = std::async(std::launch::async, create);
  const Answer a = first.get(), b = second.get();
  // Comparing the two booleans works as an exclusive or, so the test stops both when the two
  // drafts succeed and when neither does.
  ASSERT_NE(a.status == 200, b.status == 200) << a.text << " " << b.text;
  EXPECT_EQ((a.status == 200 ? b : a).code(), "not_billable");
  const std::string draft = (a.status == 200 ? a : b).body.get<std::string>();
  // The vector must hold exactly one event, which also proves that the losing call sent none.
  EXPECT_EQ(events->data_changed(), std::vector<std::string>{R"(["invoice_lines","invoices"])"});

  // Work added, a free line, a plan bucket: one event each with its topics.
  ASSERT_EQ(app.post("invoice_add_work", {{"invoiceId", draft}, {"performedIds", {w2}}}).status, 200);
  EXPECT_EQ(events->data_changed(), std::vector<std::string>{R"(["invoice_lines","invoices"])"});
  ASSERT_EQ(app.post_text("invoice_add_line",
                          R"({"invoiceId":")" + draft + R"(","input":[null,"Film",1,2500,false,["amount",500],null]})")
                .status,
            200);
  EXPECT_EQ(events->data_changed(), std::vector<std::string>{R"(["invoice_lines","invoices"])"});
  // Moving the draft to a plan changes the invoice row alone, so `invoice_lines` is absent from
  // the topics.
  ASSERT_EQ(app.post("invoice_set_bucket", {{"invoiceId", draft}, {"appliesTo", "plan"}, {"planId", plan}}).status, 200);
  EXPECT_EQ(events->data_changed(), std::vector<std::string>{R"(["invoices"])"});

  auto got = app.post("invoice_get", {{"id", draft}});
  ASSERT_EQ(got.status, 200);
  // `ordered_json` keeps members in the order of the text. Plain `nlohmann::json` sorts them by
  // key, and the `dump()` comparisons below would then say nothing about the reply's order.
  const Ordered record = Ordered::parse(got.text);
  EXPECT_TRUE(got.text.starts_with(R"({"id":")" + draft + R"(","number":null,"patientId":")" + patient +
                                   R"(","appliesTo":"plan","visitId":null,)"))
      << got.text;
  // Two exams at 5000 and the film at 2500 give 12500; the film's own discount of 500 leaves
  // 12000.
  EXPECT_EQ(record["subtotalPt"], 12500);
  EXPECT_EQ(record["discountPt"], 500);
  EXPECT_EQ(record["totalPt"], 12000);
  ASSERT_EQ(record["lines"].size(), 3u);
  EXPECT_TRUE(record["lines"][2].dump().starts_with(R"({"id":")")) << record["lines"][2].dump();
  EXPECT_EQ(record["lines"][2]["discount"].dump(), R"({"kind":"amount","value":500})");

  // An amount beyond the nets is refused; the reply stays byte for byte.
  auto over = app.post("invoice_set_discount", {{"invoiceId", draft}, {"discount", {{"kind", "amount"}, {"value", 12001}}}});
  // 12001 is one more than the 12000 left after the line discount, the smallest amount that must
  // be refused.
  EXPECT_EQ(over.status, 422);
  EXPECT_EQ(over.code(), "discount_too_large");
  EXPECT_EQ(app.post("invoice_get", {{"id", draft}}).text, got.text);
  EXPECT_TRUE(events->data_changed(std::chrono::milliseconds(200)).empty());

  ASSERT_EQ(app.post("invoice_delete_draft", {{"invoiceId", draft}}).status, 200);
  EXPECT_EQ(events->data_changed(), std::vector<std::string>{R"(["invoices"])"});
  // Both pieces are billable again, so deleting a draft releases the work its lines held.
  EXPECT_EQ(app.post("billing_unbilled", {{"patientId", patient}}).body.size(), 2u);
  EXPECT_EQ(app.post("invoice_get", {{"id", draft}}).code(), "not_found");
}

}  // namespace
}  // namespace vx::app
