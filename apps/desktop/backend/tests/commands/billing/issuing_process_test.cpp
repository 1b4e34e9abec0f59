// Issuing, numbering and payment methods through the real program over its
// loopback transport: the seeded methods with their one event, two issues
// numbered in turn with their topics, a refused series as plain text, and the
// invoice series locked while the receipt series stays open.

#include <gtest/gtest.h>

#include "data_fixture.hpp"
#include "running_program.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;

// Drives one running program through clinic setup, payment methods, invoice issue and numbering,
// checking both the replies and the change events that follow. The steps share one store and build
// on each other: the patient and visit made at the start carry both invoices, and the two issued
// invoices are what later lock the invoice prefix. The event stream is opened before the first
// write and emptied after setup steps, so that an expectation on topics sees just the command
// before it.
TEST(IssuingProcess, MethodsAndNumbersOverTheTransport) {
  TempDir root;
  Running app(root.path(), {});
  ASSERT_TRUE(app.ready());
  auto events = app.events();
  ASSERT_TRUE(events->open());
  ASSERT_EQ(app.post("setup_create_org", {{"input", clinic_setup_input("عيادة الشمس", "Sun Clinic", "97531")}}).status, 200);
  ASSERT_EQ(app.post("recovery_skip").status, 200);
  auto patient = app.post("patients_create", {{"input", {{"nameEn", "Mariam"}, {"phones", Json::array()}}}});
  auto visit = app.post("visit_create", {{"patientId", patient.body["id"]}, {"input", Json::object()}});
  ASSERT_EQ(visit.status, 200) << visit.text;
  // Setup has announced changes of its own; left in the stream they would be mistaken for the
  // event of the first listing.
  events->drain();

  auto methods = app.post("payment_methods_list", {{"includeInactive", true}});
  ASSERT_EQ(methods.status, 200) << methods.text;
  ASSERT_EQ(methods.body.size(), 5u);
  EXPECT_TRUE(methods.text.starts_with(R"([{"id":")")) << methods.text;
  EXPECT_NE(methods.text.find(R"(","code":"cash","nameAr":"نقدًا","nameEn":"Cash","sort":0,"active":true})"),
            std::string::npos)
      << methods.text;
  // The first listing is what announces the methods, so a read can write here. The second listing,
  // below, returns the same five rows and stays silent for 200 ms.
  EXPECT_EQ(events->data_changed(), std::vector<std::string>{R"(["payment_methods"])"});
  EXPECT_EQ(app.post("payment_methods_list", {{"includeInactive", false}}).body, methods.body);
  EXPECT_TRUE(events->data_changed(std::chrono::milliseconds(200)).empty());

  // A seeded method switched off keeps its place and code; a new one is stored trimmed.
  const Json cash = methods.body[0];
  // Leaving out the id creates a method, as the next save does; giving it updates the row. The
  // names are sent again beside the changed flag.
  auto off = app.post("payment_method_save", {{"id", cash["id"]}, {"input", {{"nameAr", cash["nameAr"]}, {"nameEn", cash["nameEn"]}, {"active", false}}}});
  ASSERT_EQ(off.status, 200) << off.text;
  EXPECT_EQ(off.body, cash["id"]);
  EXPECT_EQ(events->data_changed(), std::vector<std::string>{R"(["payment_methods"])"});
  auto added = app.post("payment_method_save", {{"input", {{"nameAr", " تحويل بنكي "}, {"nameEn", nullptr}, {"active", true}}}});
  ASSERT_EQ(added.status, 200) << added.text;
  events->drain();
  auto after = app.post("payment_methods_list", {{"includeInactive", true}}).body;
  ASSERT_EQ(after.size(), 6u);
  EXPECT_EQ(after[0], (Json{{"id", cash["id"]}, {"code", "cash"}, {"nameAr", cash["nameAr"]}, {"nameEn", cash["nameEn"]}, {"sort", 0}, {"active", false}}));
  // The five seeded methods hold sort 0 to 4, so the added one gets 5. It has no code, and the
  // spaces around its Arabic name are gone.
  EXPECT_EQ(after[5], (Json{{"id", added.body}, {"code", nullptr}, {"nameAr", "تحويل بنكي"}, {"nameEn", nullptr}, {"sort", 5}, {"active", true}}));
  // A missing flag is refused by name while the arguments are read, before the rule on names could
  // answer.
  auto no_active = app.post("payment_method_save", {{"input", {{"nameAr", "شيك"}}}});
  EXPECT_EQ(no_active.status, 400) << no_active.text;
  EXPECT_NE(no_active.text.find("active"), std::string::npos) << no_active.text;
  EXPECT_EQ(no_active.text.find("name_required"), std::string::npos) << no_active.text;

  // Series names are matched by case: the capital letter is refused here, while the same word in
  // lower case is understood further down.
  auto refused = app.post("numbering_set_prefix", {{"series", "Invoice"}, {"prefix", "A"}});
  EXPECT_EQ(refused.status, 400);
  EXPECT_NE(refused.text.find("numbering_set_prefix"), std::string::npos) << refused.text;

  // Uses EXPECT throughout because the fatal ASSERT macros need a function returning void, and
  // this one returns the issued number.
  auto issue_one = [&] {
    auto draft = app.post("invoice_create_draft", {{"patientId", patient.body["id"]},
                                                   {"input", {{"appliesTo", "visit"}, {"visitId", visit.body}, {"performedIds", Json::array()}}}});
    EXPECT_EQ(draft.status, 200) << draft.text;
    EXPECT_EQ(app.post("invoice_add_line", {{"invoiceId", draft.body},
                                            {"input", {{"descriptionEn", "Visit"}, {"qty", 1}, {"unitPricePt", 10000}, {"vatExempt", false}}}})
                  .status,
              200);
    // Drops the events of the draft and its line, so the next check sees the issue alone: one
    // event carrying three topics.
    events->drain();
    auto issued = app.post("invoice_issue", {{"invoiceId", draft.body}, {"confirmZero", false}});
    EXPECT_EQ(events->data_changed(), std::vector<std::string>{R"(["invoice_lines","invoices","number_series"])"});
    return issued.body;
  };
  EXPECT_EQ(issue_one(), "R-0001");
  EXPECT_EQ(issue_one(), "R-0002");
  auto status = app.post("numbering_status");
  ASSERT_EQ(status.status, 200);
  // Compared as text, which also pins the key order. Two issued invoices give 2 + 1 = 3, padded to
  // R-0003, and close the prefix to change. The receipt series has issued nothing, so it stays at
  // R-0001 and open.
  EXPECT_EQ(status.text,
            R"([{"series":"invoice","prefix":"R","lastIssued":2,"nextNumber":"R-0003","canChangePrefix":false},)"
            R"({"series":"receipt","prefix":"R","lastIssued":0,"nextNumber":"R-0001","canChangePrefix":true}])");
  EXPECT_EQ(app.post("numbering_set_prefix", {{"series", "invoice"}, {"prefix", "D"}}).code(), "prefix_locked");
  EXPECT_TRUE(events->data_changed(std::chrono::milliseconds(200)).empty());
  // The prefix is trimmed and put in capitals, " d2 " becoming D2, which the next number then
  // shows as D2-0001.
  EXPECT_EQ(app.post("numbering_set_prefix", {{"series", "receipt"}, {"prefix", " d2 "}}).status, 200);
  EXPECT_EQ(events->data_changed(), std::vector<std::string>{R"(["number_series"])"});
  EXPECT_EQ(app.post("numbering_status").body[1]["nextNumber"], "D2-0001");
}

}  // namespace
}  // namespace vx::app
