// The plan commands through the real program over its loopback transport: the
// plan view's reply text member for member with its nulls, the plan list, the
// refusals of the bridge and of the data layer, and what each write announces.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "data_fixture.hpp"
#include "running_program.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using Topics = std::vector<std::string>;

TEST(PlansProcess, PlanViewTextAndAnnouncementsOverTheTransport) {
  TempDir root;
  // The program runs on a temporary root of its own, so it starts without an organisation and has
  // to be set up through its commands first.
  Running app(root.path(), {});
  ASSERT_TRUE(app.ready());
  ASSERT_EQ(app.post("setup_create_org", {{"input", clinic_setup_input("عيادة النور", "Al Noor", "97531")}}).status, 200);
  ASSERT_EQ(app.post("recovery_skip").status, 200);
  auto patient = app.post("patients_create", {{"input", {{"nameEn", "Mona"}, {"phones", Json::array()}}}});
  ASSERT_EQ(patient.status, 200) << patient.text;
  const std::string patient_id = patient.body.at("id");
  auto events = app.events();
  // The stream is opened after the setup and then drained, so the announcements compared below
  // come from the plan commands alone.
  ASSERT_TRUE(events->open());
  events->drain();

  auto plan = app.post("plan_create", {{"patientId", patient_id}, {"input", {{"title", " "}, {"notes", "Lower first"}}}});
  ASSERT_EQ(plan.status, 200) << plan.text;
  const std::string plan_id = plan.body;
  EXPECT_EQ(events->data_changed(), Topics{R"(["treatment_plans"])"});
  auto a = app.post("plan_phase_add", {{"planId", plan_id}, {"name", " A "}});
  auto b = app.post("plan_phase_add", {{"planId", plan_id}, {"name", "B"}});
  ASSERT_EQ(b.status, 200) << b.text;
  // Two writes give two announcements in order. They are not merged into one, even though they
  // name the same table.
  EXPECT_EQ(events->data_changed(), (Topics{R"(["treatment_plan_phases"])", R"(["treatment_plan_phases"])"}));

  // Refusals: the bridge's 400 for a bad argument, the data layer's code otherwise; nothing announced.
  EXPECT_EQ(app.post("plan_set_status", {{"id", plan_id}, {"status", "Draft"}}).status, 400);
  // The fractional qty is refused while the arguments are read, before the procedure is looked at.
  // The next call leaves it out, so the same procedure id reaches the data layer and is refused
  // there.
  EXPECT_EQ(app.post("plan_item_add", {{"planId", plan_id}, {"input", {{"procedureId", "x"}, {"qty", 1.5}}}}).status, 400);
  EXPECT_EQ(app.post("plan_item_add", {{"planId", plan_id}, {"input", {{"procedureId", "x"}}}}).code(),
            "invalid_procedure");
  // Spelled in lower case the word is a valid status, so this time the refusal is about the move
  // from draft to draft.
  EXPECT_EQ(app.post("plan_set_status", {{"id", plan_id}, {"status", "draft"}}).code(), "invalid_transition");
  EXPECT_EQ(app.post("plan_phases_reorder", {{"ids", Json::array()}}).status, 200);
  // A single wait covers all the calls since the last check, including the empty reorder, which
  // succeeds but has nothing to announce.
  EXPECT_TRUE(events->data_changed(std::chrono::milliseconds(300)).empty());

  auto view = app.post("plan_get", {{"id", plan_id}});
  ASSERT_EQ(view.status, 200) << view.text;
  const std::string zero = R"({"plannedPt":0,"donePt":0,"remainingPt":0,"items":0,"doneItems":0})";
  // Built as text because the order of the members and the explicit nulls are part of what is
  // checked. The blank title appears as null, and createdAt is copied from the reply since the
  // test cannot know the clock.
  const std::string plan_text = R"({"id":")" + plan_id + R"(","patientId":")" + patient_id +
                                R"(","title":null,"status":"draft","doctorId":null,"acceptedAt":null,)"
                                R"("notes":"Lower first","createdAt":)" +
                                std::to_string(view.body.at("plan").at("createdAt").get<std::int64_t>()) +
                                R"(,"totals":)" + zero + "}";
  // The replies of the two phase additions are JSON strings with their quotes, so a.text and
  // b.text go in as they are, while plan_id was parsed and needs quotes around it.
  EXPECT_EQ(view.text, R"({"plan":)" + plan_text + R"(,"phases":[{"id":)" + a.text + R"(,"name":"A","sort":1,"totals":)" +
                           zero + R"(},{"id":)" + b.text + R"(,"name":"B","sort":2,"totals":)" + zero +
                           R"(}],"items":[],"unphased":)" + zero + R"(,"byTarget":[]})");
  auto list = app.post("plans_list", {{"patientId", patient_id}});
  // The list must give the plan exactly as the view's "plan" member does, totals included.
  EXPECT_EQ(list.text, "[" + plan_text + "]");
  EXPECT_EQ(app.post("plan_tooth_marks", {{"patientId", patient_id}}).text, "[]");
  EXPECT_EQ(app.post("plan_open_items", {{"patientId", patient_id}}).text, "[]");

  ASSERT_EQ(app.post("plan_set_status", {{"id", plan_id}, {"status", "accepted"}}).status, 200);
  EXPECT_EQ(events->data_changed(), Topics{R"(["treatment_plans"])"});
  auto accepted = app.post("plans_list", {{"patientId", patient_id}});
  EXPECT_EQ(accepted.body.at(0).at("status"), "accepted");
  // acceptedAt was null in the draft above, so a number here comes from the acceptance.
  EXPECT_TRUE(accepted.body.at(0).at("acceptedAt").is_number());
}

}  // namespace
}  // namespace vx::app
