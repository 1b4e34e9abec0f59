// The performed-work commands through the dispatcher on a finished clinic:
// unplanned work read back column by column, the topics each write
// announces, a chart failure that leaves nothing behind, and undoing work
// with and without repairing the chart.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "patient_commands_fixture.hpp"
#include "vx/db/clinical/performed_work.hpp"
#include "vx/db/clinical/treatment_plans.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::app::testing {
namespace {

using Json = nlohmann::json;

// Runs the performed-work commands over three command tables joined into one. One fixture sends
// malformed arguments with nobody signed in; the other prepares a patient, a doctor, procedures of
// different scopes and an open visit. Work is recorded through small helpers, and the chart is
// flattened into one line of text, so that its state before and after an undo can be compared
// directly. Events collect until topics() takes them, so tests empty them after the preparation
// and before the write they want to check.
std::vector<CommandEntry> performed_table() {
  std::vector<CommandEntry> table = patients_commands();
  for (const CommandEntry& e : clinical_commands()) table.push_back(e);
  for (const CommandEntry& e : schedule_staff_commands()) table.push_back(e);
  return table;
}

// Nobody is signed in here, so a call whose arguments are sound ends at not_authenticated, which
// marks the border between the two checks.
class PerformedArgumentsTest : public CommandFixture {
 protected:
  std::vector<CommandEntry> commands() override { return performed_table(); }
};

TEST_F(PerformedArgumentsTest, WrongTypesAreRefusedBeforeTheGate) {
  // The input is valid with its procedureId alone; the given key adds the one value under test.
  auto record = [](const char* key, Json value) {
    Json input = {{"procedureId", "p"}};
    input[key] = std::move(value);
    return Json{{"visitId", "v"}, {"input", input}};
  };
  // A value of the wrong type and a number out of range are told apart: 36.5 and "36" give
  // "invalid type", while -1 and 256 give "invalid value" with the number.
  const std::vector<std::tuple<const char*, Json, const char*>> cases = {
      {"performed_record", record("tooth", 36.5), "invalid type"},
      {"performed_record", record("tooth", -1), "invalid value: -1"},
      {"performed_record", record("tooth", 256), "invalid value: 256"},
      {"performed_record", record("tooth", "36"), "invalid type"},
      {"performed_record", record("qty", 1.5), "invalid type"},
      {"performed_record", record("qty", -2), "invalid value: -2"},
      {"performed_record", record("qty", "2"), "invalid type"},
      {"performed_record", record("unitPricePt", 1.25), "invalid type"},
      {"performed_record", record("notes", 5), "`notes`"},
      {"performed_record", {{"visitId", "v"}, {"input", Json::object()}}, "missing field `procedureId`"},
      {"performed_record", {{"visitId", "v"}, {"input", nullptr}}, "struct UnplannedInput"},
      {"performed_undo", {{"id", "x"}, {"choice", "Auto"}}, "unknown variant `Auto`"},
      {"performed_undo", {{"id", "x"}, {"choice", 1}}, "invalid type"},
      {"performed_undo_preview", {{"id", 5}}, "`id`"},
  };
  for (const auto& [command, args, says] : cases) {
    auto a = call(command, args);
    EXPECT_EQ(a.code, "bridge") << command << " " << args.dump();
    EXPECT_NE(a.message.find(says), std::string::npos) << command << ": " << a.message;
  }
  // Well-formed, the same calls reach the gate.
  EXPECT_EQ(call("performed_undo", {{"id", "x"}, {"choice", nullptr}}).code, "not_authenticated");
  // Leaving out the choice is as acceptable as sending null.
  EXPECT_EQ(call("performed_undo", {{"id", "x"}}).code, "not_authenticated");
  // Quantity 0 is well-formed, so it passes here. It is refused as invalid_quantity only once the
  // call gets past the gate, as the scope test below shows.
  EXPECT_EQ(call("performed_record", record("qty", 0)).code, "not_authenticated");
}

class PerformedCommandsTest : public PatientCommandFixture {
 protected:
  std::vector<CommandEntry> commands() override { return performed_table(); }

  // The visit comes last because it needs the patient and the doctor. The final topics() discards
  // the events of all this preparation.
  void SetUp() override {
    PatientCommandFixture::SetUp();
    patient_ = create(patient_form("Mariam"));
    doctor_ = insert("doctors", {{"name_en", std::string("Dr Sara")}});
    filling_ = procedure("surface", "filling", 85000);
    crown_ = procedure("tooth", "crown", 300000);
    denture_ = procedure("arch", nullptr, 500000);
    cleaning_ = procedure("mouth", nullptr, 20000);
    // Has the same scope as the crown but no chart effect, so the cases for quantity, price and
    // notes can record it repeatedly on one tooth.
    exam_ = procedure("tooth", nullptr, 10000);
    visit_ = visit(doctor_);
    topics();
  }

  // The name is made from the scope, so the crown and the exam are both called "P tooth"; tests
  // must tell procedures apart by the returned id.
  std::string procedure(const char* scope, Json effect, std::int64_t price) {
    Json input = {{"code", nullptr}, {"nameAr", nullptr}, {"nameEn", std::string("P ") + scope},
                  {"defaultDurationMin", 30}, {"defaultPricePt", price}, {"categoryId", nullptr},
                  {"scope", scope}, {"chartEffect", effect}, {"active", true}, {"vatExempt", false}};
    auto a = call("procedure_save", {{"input", input}});
    EXPECT_TRUE(a.value) << a.code << " " << a.message;
    return a.value ? a.value->get<std::string>() : "";
  }

  // An empty doctor leaves the key out altogether, which opens a visit without a doctor.
  std::string visit(const std::string& doctor) {
    Json input = Json::object();
    if (!doctor.empty()) input["doctorId"] = doctor;
    auto a = call("visit_create", {{"patientId", patient_}, {"input", input}});
    EXPECT_TRUE(a.value) << a.code << " " << a.message;
    return a.value ? a.value->get<std::string>() : "";
  }

  // Returns the whole answer, so that refusals can be examined too; an empty visit stands for the
  // fixture's own.
  CommandAnswer record(const std::string& procedure, Json fields = Json::object(), const std::string& visit = "") {
    Json input = {{"procedureId", procedure}};
    // Fields written as {} arrive as a JSON null, not as an empty object. Iterating over null
    // yields nothing, so just the procedureId is sent.
    for (auto it = fields.begin(); it != fields.end(); ++it) input[it.key()] = it.value();
    return call("performed_record", {{"visitId", visit.empty() ? visit_ : visit}, {"input", input}});
  }

  // For work that has to succeed: a refusal is reported as a test failure and gives an empty id.
  std::string recorded(const std::string& procedure, Json fields) {
    auto a = record(procedure, std::move(fields));
    EXPECT_TRUE(a.value) << a.code << " " << a.message;
    return a.value ? a.value->get<std::string>() : "";
  }

  // Null surfaces make a finding for the tooth as a whole.
  std::string finding(int tooth, const char* condition, Json surfaces) {
    auto a = call("finding_add",
                  {{"patientId", patient_}, {"input", {{"tooth", tooth}, {"condition", condition}, {"surfaces", surfaces}}}});
    EXPECT_TRUE(a.value) << a.code << " " << a.message;
    return a.value ? a.value->get<std::string>() : "";
  }

  // One column of a performed row, "<null>" when empty.
  std::string col(const std::string& id, const std::string& column) {
    // The column text goes into the query as it is, so an expression such as coalesce(surfaces,
    // 'none') works as well as a name.
    return q("SELECT " + column + " FROM performed_procedures WHERE id = '" + id + "'");
  }

  // Writes the findings that are not deleted as sorted words, for example "36cariesM 36fillingO".
  // Sorting makes the text independent of the order of insertion, and an empty chart gives an
  // empty string.
  std::string live_findings() {
    return q("SELECT coalesce(group_concat(x, ' '), '') FROM (SELECT tooth_fdi || condition || coalesce(surfaces, '') x "
             "FROM tooth_findings WHERE deleted_at IS NULL ORDER BY x)");
  }

  // Waits up to 100 ms and takes the events since the last call.
  std::vector<std::string> topics() { return changed_topics(std::chrono::milliseconds(100)); }

  std::string patient_, doctor_, filling_, crown_, denture_, cleaning_, exam_, visit_;
};

TEST_F(PerformedCommandsTest, UnplannedWorkIsCheckedAndStoredByScope) {
  struct Case {
    std::string procedure;
    Json fields;
    const char* code;    // "" when it records
    std::string column;  // read back when it records
    std::string value;
  };
  // Surfaces are trimmed, put in capitals, freed of duplicates and set in a fixed order: " lmo "
  // is stored as MOL and "ooM" as MO. A space between the letters is refused. Details that a scope
  // does not use are dropped without an error, such as the surfaces of a crown or the tooth of an
  // arch procedure.
  const std::vector<Case> cases = {
      {filling_, {{"tooth", 36}, {"surfaces", " lmo "}}, "", "surfaces", "MOL"},
      {filling_, {{"tooth", 36}, {"surfaces", "ooM"}}, "", "surfaces", "MO"},
      {filling_, {{"tooth", 36}, {"surfaces", ""}}, "surfaces_required", "", ""},
      {filling_, {{"tooth", 36}, {"surfaces", nullptr}}, "surfaces_required", "", ""},
      {filling_, {{"tooth", 36}, {"surfaces", "MX"}}, "invalid_surfaces", "", ""},
      {filling_, {{"tooth", 36}, {"surfaces", "M O"}}, "invalid_surfaces", "", ""},
      {crown_, {{"tooth", 36}, {"surfaces", "MO"}}, "", "coalesce(surfaces, 'none')", "none"},
      {crown_, {}, "invalid_tooth", "", ""},
      {crown_, {{"tooth", 19}}, "invalid_tooth", "", ""},
      {crown_, {{"tooth", 50}}, "invalid_tooth", "", ""},
      {crown_, {{"tooth", 56}}, "invalid_tooth", "", ""},
      {crown_, {{"tooth", 90}}, "invalid_tooth", "", ""},
      {crown_, {{"tooth", 18}}, "", "tooth_fdi", "18"},
      {crown_, {{"tooth", 48}}, "", "tooth_fdi", "48"},
      {crown_, {{"tooth", 55}}, "", "tooth_fdi", "55"},
      {crown_, {{"tooth", 85}}, "", "tooth_fdi", "85"},
      {exam_, {{"tooth", 11}, {"qty", 0}}, "invalid_quantity", "", ""},
      {exam_, {{"tooth", 11}, {"qty", 1000}}, "invalid_quantity", "", ""},
      {exam_, {{"tooth", 11}}, "", "qty", "1"},
      {exam_, {{"tooth", 11}, {"qty", 999}}, "", "qty", "999"},
      {exam_, {{"tooth", 11}, {"unitPricePt", 10000000000LL}}, "", "unit_price_pt", "10000000000"},
      {exam_, {{"tooth", 11}, {"unitPricePt", 10000000001LL}}, "invalid_price", "", ""},
      {exam_, {{"tooth", 11}, {"unitPricePt", -1}}, "invalid_price", "", ""},
      {exam_, {{"tooth", 11}}, "", "unit_price_pt", "10000"},
      {exam_, {{"tooth", 11}, {"notes", "   "}}, "", "coalesce(notes, 'none')", "none"},
      {exam_, {{"tooth", 11}, {"notes", " Deep "}}, "", "notes", "Deep"},
      {denture_, {{"arch", "Upper"}}, "arch_required", "", ""},
      {denture_, {}, "arch_required", "", ""},
      {denture_, {{"arch", "upper"}, {"tooth", 11}, {"surfaces", "M"}}, "", "arch || coalesce(tooth_fdi, '-')",
       "upper-"},
      {cleaning_, {{"tooth", 11}, {"arch", "lower"}}, "", "coalesce(tooth_fdi, arch, 'none')", "none"},
      {cleaning_, {{"doctorId", "  "}}, "", "doctor_id", doctor_},
      {cleaning_, {{"doctorId", "nobody"}}, "doctor_required", "", ""},
      {"nothing", {}, "invalid_procedure", "", ""},
  };
  // Limits are tried on both sides: quantity 999 is stored and 1000 refused, price 10,000,000,000
  // is stored and one more refused. Without a quantity or price the row gets 1 and the procedure's
  // own 10000.
  for (const auto& c : cases) {
    auto a = record(c.procedure, c.fields);
    const std::string what = c.fields.dump();
    if (*c.code) {
      EXPECT_EQ(a.code, c.code) << what;
      // A refused call must stay silent. This holds only because the successful cases below empty
      // their events before the next round.
      EXPECT_TRUE(topics().empty()) << what;
      continue;
    }
    ASSERT_TRUE(a.value) << what << " " << a.code << " " << a.message;
    // Takes the event of this recording, so that a refused case after it does not find it.
    topics();
    EXPECT_EQ(col(a.value->get<std::string>(), c.column), c.value) << what;
  }
  // Equal counts mean that every stored row has the visit's doctor, including the one recorded
  // with a blank doctorId.
  EXPECT_EQ(q("SELECT count(*) FROM performed_procedures WHERE doctor_id = '" + doctor_ + "'"),
            q("SELECT count(*) FROM performed_procedures"));
  EXPECT_EQ(record(cleaning_, {}, "no-such-visit").code, "not_found");
}

TEST_F(PerformedCommandsTest, DoctorAndVisitStatusAndTopics) {
  // A filling changes the chart, the mouth procedure does not.
  recorded(filling_, {{"tooth", 36}, {"surfaces", "O"}});
  // The work and its chart change are announced together in one event, not in two.
  EXPECT_EQ(topics(), std::vector<std::string>{R"(["performed_procedures","tooth_findings"])"});
  recorded(cleaning_, {});
  EXPECT_EQ(topics(), std::vector<std::string>{R"(["performed_procedures"])"});

  // A closed visit accepts work.
  ASSERT_TRUE(call("visit_set_status", {{"id", visit_}, {"status", "closed"}}).value);
  topics();
  EXPECT_TRUE(record(cleaning_, {}).value);
  topics();

  // Without the visit's doctor the work needs one of its own.
  const std::string bare = visit("");
  topics();
  EXPECT_EQ(record(cleaning_, {}, bare).code, "doctor_required");
  EXPECT_TRUE(topics().empty());
  // The doctor's id is trimmed before use, since the row holds it without the spaces.
  auto given = record(cleaning_, {{"doctorId", " " + doctor_ + " "}}, bare);
  ASSERT_TRUE(given.value) << given.code;
  EXPECT_EQ(col(given.value->get<std::string>(), "doctor_id"), doctor_);
}

TEST_F(PerformedCommandsTest, AChartFailureLeavesNoRowNoFindingAndNoEvent) {
  // This decay lies on the surface to be filled, so the filling would clear it. That gives the
  // failing call a change to take back as well as a row. It must be added before the trigger
  // exists, which would stop it too.
  finding(36, "caries", "O");
  topics();
  const std::string before = live_findings();
  // Makes every later insert into the chart table fail, so the recording breaks at the point where
  // it adds its finding.
  apply_as_remote(
      "CREATE TRIGGER injected_chart_failure BEFORE INSERT ON tooth_findings "
      "BEGIN SELECT RAISE(ABORT, 'injected'); END");
  auto a = record(filling_, {{"tooth", 36}, {"surfaces", "O"}});
  EXPECT_FALSE(a.value);
  EXPECT_EQ(a.code, "internal");
  // The work row has to vanish with the failed chart write, or work would be on record that the
  // chart does not show.
  EXPECT_EQ(q("SELECT count(*) FROM performed_procedures"), "0");
  EXPECT_EQ(live_findings(), before);
  // The existing decay must not stay marked as cleared by work that was never stored.
  EXPECT_EQ(q("SELECT count(*) FROM tooth_findings WHERE cleared_by_performed_id IS NOT NULL"), "0");
  EXPECT_TRUE(topics().empty());
}

TEST_F(PerformedCommandsTest, UndoPutsTheChartBackAndWritesACorrection) {
  // Three decays that meet the filling on O differently: M does not touch it and stays, OD shares
  // the O, and the one without surfaces counts for the whole tooth. The last two are cleared,
  // which leaves "36cariesM 36fillingO".
  const std::string m = finding(36, "caries", "M");
  finding(36, "caries", "OD");
  finding(36, "caries", nullptr);
  const std::string work = recorded(filling_, {{"tooth", 36}, {"surfaces", "O"}, {"notes", "deep"}});
  EXPECT_EQ(live_findings(), "36cariesM 36fillingO");

  auto preview = call("performed_undo_preview", {{"id", work}});
  ASSERT_TRUE(preview.value) << preview.code;
  const Json& p = *preview.value;
  // Parsed a second time into the ordered type, because the plain one sorts its keys and would
  // lose the order that is checked next.
  const auto raw = nlohmann::ordered_json::parse(preview.raw);
  EXPECT_EQ(member_names(raw), (std::vector<std::string>{"tooth", "remove", "restore", "toothChanged", "billedOn"}));
  EXPECT_TRUE(p["billedOn"].is_null()) << "no invoice charges the work";
  EXPECT_EQ(member_names(raw["restore"][0]),
            (std::vector<std::string>{"id", "patientId", "tooth", "surfaces", "condition", "material", "notes", "visitId",
                                      "source", "performedProcedureId", "recordedAt", "removedAt"}));
  EXPECT_EQ(p["tooth"], 36);
  EXPECT_EQ(p["toothChanged"], false);
  ASSERT_EQ(p["remove"].size(), 1u);
  EXPECT_EQ(p["remove"][0]["condition"], "filling");
  EXPECT_TRUE(p["remove"][0]["removedAt"].is_null());
  EXPECT_EQ(p["remove"][0]["performedProcedureId"], work);
  // The OD decay and the one without surfaces; the M decay was never cleared and so is not listed.
  ASSERT_EQ(p["restore"].size(), 2u);
  for (const auto& f : p["restore"]) {
    EXPECT_EQ(f["condition"], "caries");
    // The preview shows the decays as they stand now, still removed, so their removal time is set.
    EXPECT_TRUE(f["removedAt"].is_number_integer());
    EXPECT_TRUE(f.contains("material") && f["material"].is_null());
  }
  EXPECT_TRUE(topics().size() == 4);  // three findings and the work; the preview announces nothing
  auto undo = call("performed_undo", {{"id", work}});
  ASSERT_TRUE(undo.value) << undo.code << " " << undo.message;
  // The undo returns the id of a new row, the correction, and leaves the original work in place.
  const std::string correction = undo.value->get<std::string>();
  EXPECT_EQ(topics(), std::vector<std::string>{R"(["performed_procedures","tooth_findings"])"});
  EXPECT_EQ(live_findings(), "36caries 36cariesM 36cariesOD");
  // The untouched M decay is still the same row and was not replaced by a copy.
  EXPECT_EQ(q("SELECT count(*) FROM tooth_findings WHERE id = '" + m + "' AND deleted_at IS NULL"), "1");
  // The correction repeats the work's details, quantity and price included. It points to the work
  // through voids_id and does not take over its notes.
  for (const char* column : {"visit_id", "procedure_id", "doctor_id", "tooth_fdi", "surfaces", "qty", "unit_price_pt"})
    EXPECT_EQ(col(correction, column), col(work, column)) << column;
  EXPECT_EQ(col(correction, "voids_id"), work);
  EXPECT_EQ(col(correction, "notes"), "<null>");
  // Equal times are accepted, since the work and its undo may fall on the same clock time.
  EXPECT_EQ(q("SELECT (SELECT performed_at FROM performed_procedures WHERE id = '" + correction +
              "') >= (SELECT performed_at FROM performed_procedures WHERE id = '" + work + "')"),
            "1");

  // The preview does not refuse what is done; the undo does.
  EXPECT_TRUE(call("performed_undo_preview", {{"id", correction}}).value);
  EXPECT_EQ(call("performed_undo", {{"id", work}}).code, "already_voided");
  // A correction cannot be undone in its turn; it gets the same code as work that is already
  // undone.
  EXPECT_EQ(call("performed_undo", {{"id", correction}}).code, "already_voided");
  EXPECT_EQ(call("performed_undo_preview", {{"id", "no-such-row"}}).code, "not_found");
  EXPECT_EQ(call("performed_undo", {{"id", "no-such-row"}}).code, "not_found");
  EXPECT_TRUE(topics().empty());
}

TEST_F(PerformedCommandsTest, AChangedToothAsksForAChoice) {
  // Two later changes to the same tooth, a second filling and a new decay, mean that it no longer
  // looks as the first filling left it.
  const std::string first = recorded(filling_, {{"tooth", 46}, {"surfaces", "O"}});
  const std::string second = recorded(filling_, {{"tooth", 46}, {"surfaces", "D"}});
  finding(46, "caries", "M");
  topics();

  auto preview = call("performed_undo_preview", {{"id", first}});
  ASSERT_TRUE(preview.value);
  EXPECT_EQ((*preview.value)["toothChanged"], true);

  const std::string rows = q("SELECT count(*) FROM performed_procedures");
  // The refusal comes before anything is written: the number of rows stays the same and no event
  // goes out.
  EXPECT_EQ(call("performed_undo", {{"id", first}, {"choice", "auto"}}).code, "undo_needs_choice");
  EXPECT_EQ(q("SELECT count(*) FROM performed_procedures"), rows);
  EXPECT_TRUE(topics().empty());

  const std::string chart = live_findings();
  // "keep" writes the correction but leaves the chart alone, so tooth_findings is missing from the
  // announced topics.
  ASSERT_TRUE(call("performed_undo", {{"id", first}, {"choice", "keep"}}).value);
  EXPECT_EQ(live_findings(), chart);
  EXPECT_EQ(topics(), std::vector<std::string>{R"(["performed_procedures"])"});

  ASSERT_TRUE(call("performed_undo", {{"id", second}, {"choice", "restore"}}).value);
  // Restoring for the second filling removes its D finding. The O finding is still there although
  // its work was undone, because that undo chose "keep".
  EXPECT_EQ(live_findings(), "46cariesM 46fillingO");
  EXPECT_EQ(topics(), std::vector<std::string>{R"(["performed_procedures","tooth_findings"])"});
}

// Undoing the crown first puts the tooth back to what the filling left. The second undo therefore
// finds no later change and needs no choice, and the MO decay returns.
TEST_F(PerformedCommandsTest, TwoProceduresOnOneToothUndoneLastFirstNeedNoChoice) {
  finding(16, "caries", "MO");
  const std::string first = recorded(filling_, {{"tooth", 16}, {"surfaces", "MO"}});
  const std::string second = recorded(crown_, {{"tooth", 16}});
  ASSERT_TRUE(call("performed_undo", {{"id", second}}).value);
  auto again = call("performed_undo", {{"id", first}});
  ASSERT_TRUE(again.value) << again.code;
  EXPECT_EQ(live_findings(), "16cariesMO");
}

TEST_F(PerformedCommandsTest, UndoingTheLastItemOfACompletedPlanReopensIt) {
  std::string plan;
  // The return type is spelled out because the two return statements have different types. The
  // plan id is copied to the outer variable for the item inserted next.
  ASSERT_TRUE(write([&](vx::db::WriteTx& tx) -> vx::db::DbResult<bool> {
    auto created = vx::db::create_treatment_plan(tx, patient_, std::string("Plan"), std::nullopt, std::nullopt);
    if (!created) return std::unexpected(created.error());
    plan = *created;
    return vx::db::update_row(tx, "treatment_plans", plan, {{"status", std::string("accepted")}});
  }));
  // This is the plan's single item, so completing it completes the plan.
  const std::string item = insert("treatment_plan_items", {{"plan_id", plan}, {"procedure_id", crown_},
                                                           {"qty", std::int64_t{1}}, {"unit_price_pt", std::int64_t{300000}},
                                                           {"status", std::string("planned")}, {"tooth_fdi", std::int64_t{16}}});
  // The result holds the id of the performed work, which is what the undo below is given.
  auto work = write([&](vx::db::WriteTx& tx) {
    return vx::db::complete_plan_item(tx, item, visit_, std::nullopt, std::nullopt, false);
  });
  ASSERT_TRUE(work);
  ASSERT_EQ(q("SELECT status FROM treatment_plans"), "completed");
  // Clears the events of building and completing the plan, so the last check sees the undo alone.
  topics();

  ASSERT_TRUE(call("performed_undo", {{"id", *work}}).value);
  // The undo goes back through both levels: the item returns to planned and the plan to accepted,
  // the status it had before completion.
  EXPECT_EQ(q("SELECT status FROM treatment_plan_items"), "planned");
  EXPECT_EQ(q("SELECT status FROM treatment_plans"), "accepted");
  // One event names all four tables that the undo changed.
  EXPECT_EQ(topics(), std::vector<std::string>{
                          R"(["performed_procedures","tooth_findings","treatment_plan_items","treatment_plans"])"});
}

}  // namespace
}  // namespace vx::app::testing
