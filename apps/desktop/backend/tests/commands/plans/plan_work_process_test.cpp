// Plan work through the real program over its loopback transport: completing
// plan items in visits (acceptance on the way, the refusals and what stays
// written after them, the chart effect), the topics each call announces, and
// the patient's declining and reconsidering of items.

#include <gtest/gtest.h>

#include <regex>

#include "data_fixture.hpp"
#include "one_program_per_suite.hpp"
#include "running_program.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using Topics = std::vector<std::string>;

// Drives one running program with posted commands and listens to its event stream, so a case can
// check both the reply and what was announced after it. The program, clinic, doctor and procedures
// are started once for the suite; SetUp then gives each case fresh patients and an open visit.
// Because the stream is shared, announcements of preparatory writes have to be drained before
// run() is used, or they would be taken for those of the command under test. The larger cases are
// tables whose rows run in order and build on the state left by earlier rows.
const Topics kNone{};
// One entry is the text of one announcement, a JSON array of table names. Comparing whole lists
// therefore also checks that a call announces once and not in several messages.
const Topics kItemsOnly{R"(["treatment_plan_items"])"};
// Expected where changing an item also changes the status of its plan.
const Topics kItemsPlans{R"(["treatment_plan_items","treatment_plans"])"};

// The program with its signed-in clinic, a doctor and the two procedures,
// shared by the cases; each case works on patients and a visit of its own.
struct PlanWorkClinic {
  // Members are destroyed in reverse order: the event reader goes first, then the program, and the
  // directory it works in last. Moving root below app would remove the directory under a live
  // program.
  TempDir root;
  std::unique_ptr<Running> app;
  std::unique_ptr<EventReader> events;
  std::string doctor, filling, cleaning;
};

class PlanWorkProcess : public OneProgramPerSuite<PlanWorkProcess, PlanWorkClinic> {
 public:
  // Returns null as soon as one step fails, so the cases do not run on a half-prepared clinic.
  static std::unique_ptr<PlanWorkClinic> start_shared() {
    auto c = std::make_unique<PlanWorkClinic>();
    c->app = std::make_unique<Running>(c->root.path(), std::vector<std::string>{});
    if (!c->app->ready()) return nullptr;
    // Opened only once the program reports ready.
    c->events = c->app->events();
    if (!c->events->open()) return nullptr;
    // The clinic is created first; the || means recovery_skip is only posted when that succeeded.
    if (c->app->post("setup_create_org", {{"input", clinic_setup_input("عيادة", "Clinic", "97531")}}).status != 200 ||
        c->app->post("recovery_skip").status != 200) {
      return nullptr;
    }
    auto doctor = c->app->post("doctor_save", {{"id", nullptr},
                                               {"input", {{"nameAr", nullptr}, {"nameEn", "Dr Hana"}, {"userId", nullptr},
                                                          {"color", "#1f5f8b"}, {"specialty", nullptr}, {"phone", nullptr},
                                                          {"active", true}}}});
    // The two procedures differ in what completing them does: the surface one carries a chart
    // effect, the mouth one has none and leaves the chart alone.
    const auto filling = c->app->post("procedure_save", {{"input", procedure_input("surface", "filling")}});
    const auto cleaning = c->app->post("procedure_save", {{"input", procedure_input("mouth", nullptr)}});
    // Checked before the bodies are read, because only a successful reply is taken to hold the id
    // as a string.
    if (doctor.status != 200 || filling.status != 200 || cleaning.status != 200) return nullptr;
    c->doctor = doctor.body.get<std::string>();
    c->filling = filling.body.get<std::string>();
    c->cleaning = cleaning.body.get<std::string>();
    return c;
  }

 protected:
  void SetUp() override {
    OneProgramPerSuite::SetUp();
    // A fatal failure in the base SetUp does not stop this function by itself; without the return
    // the code would go on to use shared().
    if (HasFatalFailure()) return;
    app_ = shared().app.get();
    events_ = shared().events.get();
    doctor_ = shared().doctor;
    filling_ = shared().filling;
    cleaning_ = shared().cleaning;
    // New patients for each case keep plans, visits and charts of earlier cases out of its
    // answers. The second one exists to own a visit that does not match.
    patient_ = patient("Mariam");
    stranger_ = patient("Hoda");
    visit_ = visit(patient_, doctor_);
    // Drops what creating the patients and the visit announced.
    events_->drain();
  }

  // The scope doubles as the English name, and a null effect means that completing the procedure
  // writes no finding.
  static Json procedure_input(const char* scope, Json effect) {
    return {{"code", nullptr}, {"nameAr", nullptr}, {"nameEn", scope}, {"defaultDurationMin", 30},
            {"defaultPricePt", 85000}, {"categoryId", nullptr}, {"scope", scope}, {"chartEffect", std::move(effect)},
            {"active", true}, {"vatExempt", false}};
  }

  Answer post(const std::string& command, Json args = Json::object()) { return app_->post(command, args); }

  // For commands whose reply is the bare id. A failed reply is recorded and gives an empty id, so
  // the body is not read as a string it may not be.
  std::string id_of(const Answer& a) {
    EXPECT_EQ(a.status, 200) << a.text;
    return a.status == 200 ? a.body.get<std::string>() : "";
  }

  std::string patient(const char* name) {
    auto a = post("patients_create", {{"input", {{"nameEn", name}, {"phones", Json::array()}}}});
    EXPECT_EQ(a.status, 200) << a.text;
    return a.body.at("id").get<std::string>();
  }

  std::string visit(const std::string& patient, const std::string& doctor) {
    Json input = Json::object();
    // An empty doctor leaves the member out altogether, which is how a case gets a visit without a
    // doctor.
    if (!doctor.empty()) input["doctorId"] = doctor;
    return id_of(post("visit_create", {{"patientId", patient}, {"input", input}}));
  }

  // A plan of the patient with one item per input, then moved to `status`.
  std::pair<std::string, std::vector<std::string>> plan(std::vector<Json> items, const char* status = "draft") {
    const std::string id = id_of(post("plan_create", {{"patientId", patient_}, {"input", Json::object()}}));
    std::vector<std::string> ids;
    // Items are added one by one, so ids[n] belongs to items[n]; the cases rely on this when they
    // index the result.
    for (auto& input : items) ids.push_back(id_of(post("plan_item_add", {{"planId", id}, {"input", input}})));
    // The status is changed after the items are in, so they are all added to a draft.
    if (std::string(status) != "draft") {
      EXPECT_EQ(post("plan_set_status", {{"id", id}, {"status", status}}).status, 200);
    }
    // Leaves the stream empty, so a plan built in the middle of a case does not disturb the next
    // run().
    events_->drain();
    return {id, ids};
  }

  Json mouth() const { return {{"procedureId", cleaning_}}; }

  Json plan_row(const std::string& id) { return post("plan_get", {{"id", id}}).body.at("plan"); }
  // Looks the item up in its plan's view. An item that is not there gives a null Json, on which
  // the callers' at() throws instead of passing quietly.
  Json item_row(const std::string& plan, const std::string& item) {
    const Json view = post("plan_get", {{"id", plan}}).body;
    for (const Json& i : view.at("items"))
      if (i.at("id") == item) return i;
    return nullptr;
  }

  // The reply's code ("" on success) and the topics announced after it.
  std::pair<std::string, Topics> run(const std::string& command, Json args) {
    auto a = post(command, std::move(args));
    // Every success here announces; a refusal announces nothing.
    if (a.status == 200) return {"", events_->data_changed()};
    // Silence can only be shown by waiting, so a refusal costs 300 ms here; an announcement
    // arriving in that time would end up in the result and fail the comparison with kNone.
    return {a.code(), events_->data_changed(std::chrono::milliseconds(300))};
  }

  // Not owned: both point into the shared clinic, which outlives the single case.
  Running* app_ = nullptr;
  EventReader* events_ = nullptr;
  std::string patient_, stranger_, doctor_, filling_, cleaning_, visit_;
};

// Prepares plans in three states and visits of four kinds, runs the table, then checks that
// refusals wrote nothing and that undoing work adds a row.
TEST_F(PlanWorkProcess, CompletingPlanItemsInVisits) {
  auto [draft, draft_items] = plan({mouth()});
  auto [reset, reset_items] = plan({mouth(), mouth()}, "accepted");
  // Five items, of which only one is completed, so this plan stays accepted and its completion
  // must not announce treatment_plans.
  auto [open, open_items] = plan({mouth(), mouth(), mouth(), mouth(), mouth()}, "accepted");
  // One item of two is done, which leaves the plan open. Going through cancelled back to draft
  // then gives a draft that holds a done item.
  ASSERT_EQ(post("plan_item_complete", {{"itemId", reset_items[0]}, {"visitId", visit_}}).status, 200);
  ASSERT_EQ(post("plan_set_status", {{"id", reset}, {"status", "cancelled"}}).status, 200);
  ASSERT_EQ(post("plan_set_status", {{"id", reset}, {"status", "draft"}}).status, 200);
  const std::string stranger_visit = visit(stranger_, doctor_);
  // One open visit per patient: the fixture's is closed, then one without a doctor opened.
  const std::string closed = visit_;
  // Has to come before the next visit is created, since the patient may have only one open. visit_
  // and closed are the same visit, so every table row naming visit_ works on a closed one.
  ASSERT_EQ(post("visit_set_status", {{"id", closed}, {"status", "closed"}}).status, 200);
  const std::string no_doctor = visit(patient_, "");
  events_->drain();

  struct Case {
    const char* what;
    Json args;
    std::string code;
    Topics topics;
  };
  // The set for work that leaves the plan's status as it was; the one below adds the plan, which
  // is accepted or completed by the same call.
  const Topics work{R"(["performed_procedures","treatment_plan_items"])"};
  const Topics work_plan{R"(["performed_procedures","treatment_plan_items","treatment_plans"])"};
  // The order matters: the draft is refused twice before acceptDraft lets it through, and the item
  // of the closed visit has to be completed before the last row can find it already done.
  const std::vector<Case> cases = {
      {"a draft without acceptDraft", {{"itemId", draft_items[0]}, {"visitId", visit_}}, "plan_not_accepted", kNone},
      {"a draft with acceptDraft null", {{"itemId", draft_items[0]}, {"visitId", visit_}, {"acceptDraft", nullptr}},
       "plan_not_accepted", kNone},
      {"an item done before its plan went back to draft",
       {{"itemId", reset_items[0]}, {"visitId", visit_}, {"acceptDraft", true}}, "invalid_transition", kNone},
      {"a visit of another patient", {{"itemId", open_items[0]}, {"visitId", stranger_visit}}, "visit_patient_mismatch",
       kNone},
      {"a visit without a doctor", {{"itemId", open_items[0]}, {"visitId", no_doctor}}, "doctor_required", kNone},
      {"a doctor id of spaces", {{"itemId", open_items[0]}, {"visitId", no_doctor}, {"doctorId", "   "}},
       "doctor_required", kNone},
      {"a closed visit", {{"itemId", open_items[0]}, {"visitId", closed}, {"notes", "  sealed  "}}, "", work},
      {"a draft accepted on the way, its one item completing it",
       {{"itemId", draft_items[0]}, {"visitId", visit_}, {"acceptDraft", true}}, "", work_plan},
      {"an item already done", {{"itemId", open_items[0]}, {"visitId", visit_}}, "invalid_transition", kNone},
  };
  for (const Case& c : cases) {
    auto [code, topics] = run("plan_item_complete", c.args);
    EXPECT_EQ(code, c.code) << c.what;
    EXPECT_EQ(topics, c.topics) << c.what;
  }
  // After the refusals the draft stayed a draft without work in the visit
  // until acceptDraft accepted and completed it in one call.
  EXPECT_EQ(plan_row(draft).at("status"), "completed");
  EXPECT_TRUE(plan_row(draft).at("acceptedAt").is_number());
  EXPECT_EQ(plan_row(reset).at("status"), "draft");
  // Going back to draft cleared the acceptance time, and the refused call with acceptDraft did not
  // set it again.
  EXPECT_TRUE(plan_row(reset).at("acceptedAt").is_null());
  // Four of its items are still open.
  EXPECT_EQ(plan_row(open).at("status"), "accepted");
  // The visit's work in time order: the reset plan's item, then the two of the table.
  auto in_closed = post("performed_for_visit", {{"visitId", closed}}).body;
  // Three rows for three successful completions; a refused call that had written work would show
  // up here as a fourth.
  ASSERT_EQ(in_closed.size(), 3u) << in_closed.dump();
  EXPECT_EQ(in_closed[0].at("planItemId"), reset_items[0]);
  EXPECT_EQ(in_closed[1].at("planItemId"), open_items[0]);
  // The call named no doctor, so this one was taken from the visit.
  EXPECT_EQ(in_closed[1].at("doctorId"), doctor_);
  // Sent as "  sealed  ": notes lose the blanks around them.
  EXPECT_EQ(in_closed[1].at("notes"), "sealed");
  EXPECT_EQ(in_closed[2].at("planItemId"), draft_items[0]);
  // Both visits were used only in refused calls and must have stayed empty.
  EXPECT_EQ(post("performed_for_visit", {{"visitId", no_doctor}}).body, Json::array());
  EXPECT_EQ(post("performed_for_visit", {{"visitId", stranger_visit}}).body, Json::array());

  // Undoing the work writes a row voiding it; both stay listed.
  const std::string done = in_closed[2].at("id");
  // The undone row keeps its place and turns voided, while the voiding row is appended with its
  // voidsId, making four rows out of three.
  ASSERT_EQ(post("performed_undo", {{"id", done}}).status, 200);
  auto listed = post("performed_for_visit", {{"visitId", closed}}).body;
  ASSERT_EQ(listed.size(), 4u) << listed.dump();
  EXPECT_EQ(listed[2].at("id"), done);
  EXPECT_EQ(listed[2].at("voided"), true);
  EXPECT_EQ(listed[3].at("voidsId"), done);
  EXPECT_EQ(listed[3].at("voided"), false);
}

TEST_F(PlanWorkProcess, AFillingWritesItsFindingAndClearsTheCariesItTouches) {
  // Three caries on one tooth: one on a surface the filling covers, one without surfaces, and one
  // on a surface it does not cover.
  for (Json surfaces : {Json("O"), Json(nullptr), Json("M")}) {
    ASSERT_EQ(post("finding_add", {{"patientId", patient_},
                                   {"input", {{"tooth", 36}, {"condition", "caries"}, {"surfaces", surfaces}}}})
                  .status,
              200);
  }
  // The plan has a single item, so completing it completes the plan, which is why treatment_plans
  // is among the topics.
  auto [id, items] = plan({{{"procedureId", filling_}, {"tooth", 36}, {"surfaces", "do"}}}, "accepted");
  auto [code, topics] = run("plan_item_complete", {{"itemId", items[0]}, {"visitId", visit_}});
  EXPECT_EQ(code, "");
  EXPECT_EQ(topics, Topics{R"(["performed_procedures","tooth_findings","treatment_plan_items","treatment_plans"])"});
  // Each finding is flattened to tooth, condition and surfaces, such as "36cariesM", and the list
  // is sorted because the order of the chart is not under test.
  std::vector<std::string> chart;
  const Json findings = post("chart_get", {{"patientId", patient_}, {"asOf", nullptr}}).body;
  for (const Json& f : findings)
    chart.push_back(std::to_string(f.at("tooth").get<int>()) + f.at("condition").get<std::string>() +
                    (f.at("surfaces").is_null() ? "" : f.at("surfaces").get<std::string>()));
  std::sort(chart.begin(), chart.end());
  // The caries on O and the one without surfaces are gone; M is not among the filled surfaces and
  // stays. The surfaces entered as "do" are stored as "OD".
  EXPECT_EQ(chart, (std::vector<std::string>{"36cariesM", "36fillingOD"}));
}

// Each plan is set up for one rule: a draft, one with items in several states, one a single
// decline away from completion, one declined entirely, a cancelled one and a deleted one.
TEST_F(PlanWorkProcess, DecliningAndReconsideringItems) {
  auto [draft, d] = plan({mouth(), mouth()});
  // The fourth item is neither completed nor declined, which keeps this plan accepted through all
  // the rows that work on it.
  auto [accepted, a] = plan({mouth(), mouth(), mouth(), mouth()}, "accepted");
  auto [closing, c] = plan({mouth(), mouth()}, "accepted");
  auto [all, l] = plan({mouth(), mouth()}, "accepted");
  auto [cancelled, x] = plan({mouth(), mouth()}, "cancelled");
  auto [gone, g] = plan({mouth()});
  ASSERT_EQ(post("plan_item_set_status", {{"id", a[1]}, {"status", "in_progress"}}).status, 200);
  ASSERT_EQ(post("plan_item_complete", {{"itemId", a[2]}, {"visitId", visit_}}).status, 200);
  // With the first item done, declining the second leaves nothing open and completes the plan.
  ASSERT_EQ(post("plan_item_complete", {{"itemId", c[0]}, {"visitId", visit_}}).status, 200);
  ASSERT_EQ(post("plan_item_remove", {{"id", d[1]}}).status, 200);
  ASSERT_EQ(post("plan_delete", {{"id", gone}}).status, 200);
  events_->drain();

  auto decline = [](const std::string& id, Json input) { return Json{{"id", id}, {"input", std::move(input)}}; };
  struct Case {
    const char* what;
    const char* command;
    Json args;
    std::string code;
    Topics topics;
  };
  // Rows depend on those above them. a[1] is declined, refused a second time, and later
  // reconsidered. Declining c[1] completes its plan, so c[0] then answers plan_closed, until
  // reconsidering c[1] opens the plan again and announces both tables.
  const std::vector<Case> cases = {
      {"a planned item of a draft, no date", "plan_item_decline", decline(d[0], Json::object()), "", kItemsOnly},
      {"an in-progress item, dated with blanks around",
       "plan_item_decline", decline(a[1], {{"date", " 2026-03-04 "}, {"reason", " cost "}}), "", kItemsOnly},
      {"an already declined item", "plan_item_decline", decline(a[1], Json::object()), "invalid_transition", kNone},
      {"a done item", "plan_item_decline", decline(a[2], Json::object()), "invalid_transition", kNone},
      {"a date that does not exist", "plan_item_decline", decline(a[0], {{"date", "2024-02-30"}}), "invalid_date", kNone},
      {"a date of blanks, a reason of blanks", "plan_item_decline",
       decline(a[0], {{"date", "   "}, {"reason", "  "}}), "", kItemsOnly},
      {"the last open item of an accepted plan", "plan_item_decline", decline(c[1], Json::object()), "", kItemsPlans},
      {"an item of a completed plan", "plan_item_decline", decline(c[0], Json::object()), "plan_closed", kNone},
      {"an item of a cancelled plan", "plan_item_decline", decline(x[0], Json::object()), "plan_closed", kNone},
      {"a removed item", "plan_item_decline", decline(d[1], Json::object()), "not_found", kNone},
      {"an item of a deleted plan", "plan_item_decline", decline(g[0], Json::object()), "not_found", kNone},
      {"one of every item of a plan", "plan_item_decline", decline(l[0], Json::object()), "", kItemsOnly},
      {"the other one", "plan_item_decline", decline(l[1], Json::object()), "", kItemsOnly},
      {"a declined item of a completed plan", "plan_item_reconsider", {{"id", c[1]}}, "", kItemsPlans},
      {"an item not declined", "plan_item_reconsider", {{"id", a[3]}}, "invalid_transition", kNone},
      {"an in-progress item declined before", "plan_item_reconsider", {{"id", a[1]}}, "", kItemsOnly},
      {"a removed item", "plan_item_reconsider", {{"id", d[1]}}, "not_found", kNone},
  };
  for (const Case& k : cases) {
    auto [code, topics] = run(k.command, k.args);
    EXPECT_EQ(code, k.code) << k.what;
    EXPECT_EQ(topics, k.topics) << k.what;
  }
  // A cancelled plan's declined item cannot be reconsidered.
  auto [later, y] = plan({mouth(), mouth()}, "accepted");
  // Declined while the plan is still accepted, because a cancelled plan refuses that as well.
  ASSERT_EQ(post("plan_item_decline", decline(y[0], Json::object())).status, 200);
  ASSERT_EQ(post("plan_set_status", {{"id", later}, {"status", "cancelled"}}).status, 200);
  events_->drain();
  auto [code, topics] = run("plan_item_reconsider", {{"id", y[0]}});
  EXPECT_EQ(code, "plan_closed");
  EXPECT_EQ(topics, kNone);

  // Only the shape of the date is checked, as the day itself depends on when the case runs.
  const std::regex iso(R"(\d{4}-\d{2}-\d{2})");
  Json today = item_row(draft, d[0]);
  EXPECT_TRUE(std::regex_match(today.at("declinedOn").get<std::string>(), iso)) << today.dump();
  EXPECT_TRUE(today.at("declinedReason").is_null());
  // A date of blanks is treated like a missing one: both items get the day of declining.
  EXPECT_EQ(item_row(accepted, a[0]).at("declinedOn"), today.at("declinedOn"));
  EXPECT_TRUE(item_row(accepted, a[0]).at("declinedReason").is_null());
  Json back = item_row(accepted, a[1]);
  // The item was in progress when declined. Reconsidering makes it planned, not in progress again,
  // and clears date and reason.
  EXPECT_EQ(back.at("status"), "planned");
  EXPECT_TRUE(back.at("declinedOn").is_null());
  EXPECT_TRUE(back.at("declinedReason").is_null());
  // Completed by the decline and taken back to accepted by the reconsideration.
  EXPECT_EQ(plan_row(closing).at("status"), "accepted");
  EXPECT_EQ(item_row(closing, c[1]).at("status"), "planned");
  // Both items are declined and none was done, so nothing is open and the plan is still not
  // completed. This is the difference from the closing plan, where one item was done.
  EXPECT_EQ(plan_row(all).at("status"), "accepted");
}

}  // namespace
}  // namespace vx::app
