// Performed work through the real program over its loopback transport: a
// malformed quantity refused with the bridge's plain text, the topics that
// recording and undoing send on the event stream, and the preview's reply.

#include <gtest/gtest.h>

#include "data_fixture.hpp"
#include "running_program.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;

// Follows one filling from recording through billing to undo in a single running program, each
// request built from ids that earlier replies returned. The event stream is read after each step
// and compared with exact topic lists, so the order matters: whatever setup and invoicing sent has
// to be taken off first, or it would show up in a later comparison.
TEST(PerformedProcess, RecordPreviewAndUndoOverTheTransport) {
  TempDir root;
  auto app = std::make_unique<Running>(root.path(), std::vector<std::string>{});
  ASSERT_TRUE(app->ready());
  auto events = app->events();
  ASSERT_TRUE(events->open());
  ASSERT_EQ(app->post("setup_create_org", {{"input", clinic_setup_input("عيادة الشمس", "Sun Clinic", kOwnerPin)}}).status,
            200);
  ASSERT_EQ(app->post("recovery_skip").status, 200);

  auto patient = app->post("patients_create", {{"input", {{"nameEn", "Mariam"}, {"phones", Json::array()}}}});
  ASSERT_EQ(patient.status, 200) << patient.text;
  auto doctor = app->post("doctor_save", {{"id", nullptr},
                                          {"input", {{"nameAr", nullptr}, {"nameEn", "Dr Hana"}, {"userId", nullptr},
                                                     {"color", "#1f5f8b"}, {"specialty", nullptr}, {"phone", nullptr},
                                                     {"active", true}}}});
  ASSERT_EQ(doctor.status, 200) << doctor.text;
  // Returns the id from the reply for use in later requests. A failed save is reported with EXPECT
  // because ASSERT needs a function returning void, and this lambda returns a string.
  auto procedure = [&](const char* scope, Json effect) {
    Json input = {{"code", nullptr}, {"nameAr", nullptr}, {"nameEn", scope}, {"defaultDurationMin", 30},
                  {"defaultPricePt", 85000}, {"categoryId", nullptr}, {"scope", scope}, {"chartEffect", effect},
                  {"active", true}, {"vatExempt", false}};
    auto a = app->post("procedure_save", {{"input", input}});
    EXPECT_EQ(a.status, 200) << a.text;
    return a.body.get<std::string>();
  };
  // The two entries differ in chart effect as well as scope: the filling has one and the cleaning
  // has null, which is why their recordings are expected to send different topics.
  const std::string filling = procedure("surface", "filling");
  const std::string cleaning = procedure("mouth", nullptr);
  auto visit = app->post("visit_create", {{"patientId", patient.body["id"]}, {"input", {{"doctorId", doctor.body}}}});
  ASSERT_EQ(visit.status, 200) << visit.text;
  // Empties the stream of setup's events so that the checks below see only what recording sends.
  events->drain();

  // Copies the extra fields over the base input and returns the answer unchecked, so the same
  // helper serves both accepted and refused recordings.
  auto record = [&](const std::string& id, Json more) {
    Json input = {{"procedureId", id}};
    for (auto it = more.begin(); it != more.end(); ++it) input[it.key()] = it.value();
    return app->post("performed_record", {{"visitId", visit.body}, {"input", input}});
  };
  auto refused = record(cleaning, {{"qty", 1.5}});
  EXPECT_EQ(refused.status, 400) << refused.text;
  EXPECT_NE(refused.text.find("performed_record"), std::string::npos) << refused.text;
  // A refusal must announce nothing; the 200 ms limit bounds the wait for an event that should not
  // come.
  EXPECT_TRUE(events->data_changed(std::chrono::milliseconds(200)).empty());

  auto work = record(filling, {{"tooth", 36}, {"surfaces", "lmo"}});
  ASSERT_EQ(work.status, 200) << work.text;
  EXPECT_EQ(events->data_changed(), std::vector<std::string>{R"(["performed_procedures","tooth_findings"])"});
  // Naming tooth 36 does not add the findings topic here, since this procedure has no chart
  // effect.
  ASSERT_EQ(record(cleaning, {{"tooth", 36}}).status, 200);
  EXPECT_EQ(events->data_changed(), std::vector<std::string>{R"(["performed_procedures"])"});
  // Lowercase "lmo" was accepted above, but a space between the letters is refused with a code.
  EXPECT_EQ(record(filling, {{"tooth", 36}, {"surfaces", "M O"}}).code(), "invalid_surfaces");

  // The work billed on an issued invoice: the undo names it, and afterwards
  // the invoice marks the line whose work was undone.
  auto invoice = app->post("invoice_create_draft", {{"patientId", patient.body["id"]},
                                                    {"input", {{"appliesTo", "visit"}, {"visitId", visit.body},
                                                               {"performedIds", Json::array({work.body})}}}});
  ASSERT_EQ(invoice.status, 200) << invoice.text;
  auto number = app->post("invoice_issue", {{"invoiceId", invoice.body}, {"confirmZero", true}});
  ASSERT_EQ(number.status, 200) << number.text;
  (void)events->data_changed();

  auto preview = app->post("performed_undo_preview", {{"id", work.body}});
  ASSERT_EQ(preview.status, 200) << preview.text;
  EXPECT_EQ(preview.body["billedOn"], (Json{{"id", invoice.body}, {"number", number.body}, {"status", "issued"}}));
  EXPECT_EQ(preview.body["tooth"], 36);
  ASSERT_EQ(preview.body["remove"].size(), 1u);
  // Recorded as "lmo" and given back as "MOL": both case and order are normalised.
  EXPECT_EQ(preview.body["remove"][0]["surfaces"], "MOL");
  // Nothing to restore, as this new patient's tooth had no finding before the filling.
  EXPECT_EQ(preview.body["restore"], Json::array());
  EXPECT_TRUE(events->data_changed(std::chrono::milliseconds(200)).empty());

  // This refusal must leave the work in place, or the undo on the next line would fail.
  EXPECT_EQ(app->post("performed_undo", {{"id", work.body}, {"choice", "Keep"}}).status, 400);
  auto undo = app->post("performed_undo", {{"id", work.body}, {"choice", nullptr}});
  ASSERT_EQ(undo.status, 200) << undo.text;
  EXPECT_EQ(events->data_changed(), std::vector<std::string>{R"(["performed_procedures","tooth_findings"])"});
  // Leaving "choice" out altogether still gets as far as the already undone check.
  EXPECT_EQ(app->post("performed_undo", {{"id", work.body}}).code(), "already_voided");
  auto billed = app->post("invoice_get", {{"id", invoice.body}});
  ASSERT_EQ(billed.status, 200) << billed.text;
  ASSERT_EQ(billed.body["lines"].size(), 1u);
  EXPECT_EQ(billed.body["lines"][0]["workUndone"], true);
  EXPECT_EQ(app->post("chart_get", {{"patientId", patient.body["id"]}}).body, Json::array());
}

}  // namespace
}  // namespace vx::app
