// The visit, chart and finding commands through the dispatcher on a finished
// clinic: argument refusals before the gate, the topics each write
// announces, the finding rules read back through the chart, the tooth table
// of each numbering, and the reads that never wait for the writing connection.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "patient_commands_fixture.hpp"

namespace vx::app::testing {
namespace {

using Json = nlohmann::json;

// Runs the clinical commands through the dispatcher, first with no clinic, where malformed
// arguments must be refused ahead of the login check, and then on a clinic with one patient. Most
// steps make a call and then take the topics announced since the last look, so a leftover topic
// from setup would spoil the next check. Rules are proved by reading back through other commands,
// mainly the chart, the history and the visit reads. The command table joins the patient commands
// to the clinical ones, since the second group of tests creates its patients through commands too.
std::vector<CommandEntry> clinical_table() {
  std::vector<CommandEntry> table = patients_commands();
  for (const CommandEntry& e : clinical_commands()) table.push_back(e);
  return table;
}

// The refusals of the decoder, each with the part of its text that names why.
struct Refusal {
  const char* command;
  Json args;
  // Searched for as a part of the message, so the wording around it is free to change.
  const char* says;
};

std::vector<Refusal> refusals() {
  const Json finding = {{"tooth", 36}, {"condition", "caries"}};
  // Starts from a good finding and replaces one key, so that this key alone can cause the refusal.
  // With tooth set to 300, the condition is still the valid caries.
  auto with = [&](const char* key, Json value) {
    Json f = finding;
    f[key] = std::move(value);
    return Json{{"patientId", "p"}, {"input", f}};
  };
  return {
      {"visit_set_status", {{"id", "v"}, {"status", "Closed"}}, "unknown variant `Closed`"},
      {"visit_set_status", {{"id", "v"}, {"status", "done"}}, "unknown variant `done`"},
      {"visit_set_status", {{"id", "v"}, {"status", 1}}, "invalid type"},
      {"visit_create", {{"patientId", "p"}, {"input", nullptr}}, "invalid type: null"},
      {"visit_create", {{"patientId", "p"}, {"input", {{"chiefComplaint", 5}}}}, "`chiefComplaint`"},
      {"visit_update", {{"id", "v"}, {"input", nullptr}}, "invalid type: null"},
      {"visit_update", {{"id", "v"}, {"input", {{"chiefComplaint", 5}}}}, "`chiefComplaint`"},
      {"finding_add", with("tooth", 300), "invalid value: 300"},
      {"finding_add", with("tooth", -1), "invalid value: -1"},
      {"finding_add", with("tooth", 36.5), "invalid type"},
      {"finding_add", with("tooth", "36"), "invalid type"},
      {"finding_add", with("condition", "Caries"),
       "unknown variant `Caries` at `condition`, expected one of `caries`, `filling`, `crown`, `rct`, `missing`, "
       "`implant`, `bridge`, `extraction_needed`, `other`"},
      {"finding_add", {{"patientId", "p"}, {"input", {{"tooth", 36}}}}, "missing member `condition`"},
      {"finding_update", {{"id", "f"}, {"input", {{"condition", "crown"}}}}, "missing member `tooth`"},
      {"chart_get", {{"patientId", "p"}, {"asOf", 5}}, "`asOf`"},
      {"visits_current", Json::object(), "missing required key doctorId"},
  };
}

// Before any clinic exists: refusals still name the key and the command.
class ClinicalArgumentsTest : public CommandFixture {
 protected:
  std::vector<CommandEntry> commands() override { return clinical_table(); }
};

TEST_F(ClinicalArgumentsTest, RefusalsComeBeforeTheGate) {
  // The code is the same for the whole table, so the message has to tell the cases apart: it must
  // name the command and hold the expected part.
  for (const auto& r : refusals()) {
    auto a = call(r.command, r.args);
    EXPECT_EQ(a.code, "bridge") << r.command << " " << r.args.dump();
    EXPECT_NE(a.message.find(r.command), std::string::npos) << a.message;
    EXPECT_NE(a.message.find(r.says), std::string::npos) << r.command << ": " << a.message;
  }
  // The command surface's own text for an absent key.
  EXPECT_EQ(call("visit_delete").message, "command visit_delete missing required key id");
  // Well-formed, the same call reaches the gate.
  EXPECT_EQ(call("visit_set_status", {{"id", "v"}, {"status", "closed"}}).code, "not_authenticated");
}

// Starts each test with a patient on file and no topics waiting. Opening a visit leaves its topic
// behind, so a test that doesn't check that topic takes it before going on.
class ClinicalCommandsTest : public PatientCommandFixture {
 protected:
  std::vector<CommandEntry> commands() override { return clinical_table(); }

  void SetUp() override {
    // The base setup must run first, because creating the patient goes through a command that
    // needs the finished clinic.
    PatientCommandFixture::SetUp();
    patient_ = create(patient_form("Mariam"));
    // Throws away what creating the patient announced.
    changed_topics(std::chrono::milliseconds(100));
  }

  // Returns an empty id when the call is refused. The failure is recorded but the test goes on, as
  // a fatal check can't be used in a function that returns a value.
  std::string open_visit(const Json& input = {{"doctorId", "doc-1"}}) {
    auto a = call("visit_create", {{"patientId", patient_}, {"input", input}});
    EXPECT_TRUE(a.value) << a.code << " " << a.message;
    return a.value ? a.value->get<std::string>() : "";
  }

  // Taking the topics also clears them, which is why a bare call serves to forget the writes
  // before it.
  std::vector<std::string> topics() { return changed_topics(std::chrono::milliseconds(100)); }

  std::string patient_;
};

// One announcement is one string holding a JSON array of topics, so this stands for a single event
// with a single topic.
const std::vector<std::string> kVisits = {R"(["visits"])"};
const std::vector<std::string> kFindings = {R"(["tooth_findings"])"};
const std::vector<std::string> kNone = {};

TEST_F(ClinicalCommandsTest, VisitWritesAnnounceVisitsOnlyWhenTheyRun) {
  const std::string visit = open_visit({{"doctorId", " doc-1 "}, {"chiefComplaint", "  Pain "}});
  EXPECT_EQ(topics(), kVisits);
  // A patient with an open visit can't get another one. The refusal writes nothing and so
  // announces nothing.
  EXPECT_EQ(call("visit_create", {{"patientId", patient_}, {"input", Json::object()}}).code, "visit_already_open");
  EXPECT_EQ(topics(), kNone);

  auto got = call("visit_get", {{"id", visit}});
  ASSERT_TRUE(got.value) << got.code;
  // Both texts were sent with spaces around them and are stored without.
  EXPECT_EQ((*got.value)["doctorId"], "doc-1");
  EXPECT_EQ((*got.value)["chiefComplaint"], "Pain");

  // The same values again: no column and no audit row, still the topic.
  const std::string audits = q("SELECT count(*) FROM audit_log");
  ASSERT_TRUE(call("visit_update", {{"id", visit}, {"input", {{"doctorId", "doc-1"}, {"chiefComplaint", "Pain"}}}}).value);
  EXPECT_EQ(topics(), kVisits);
  EXPECT_EQ(q("SELECT count(*) FROM audit_log"), audits);
  // An update replaces the whole input: a key left out is cleared and not kept, so an empty object
  // wipes both the doctor and the complaint.
  ASSERT_TRUE(call("visit_update", {{"id", visit}, {"input", Json::object()}}).value);
  EXPECT_EQ(topics(), kVisits);
  EXPECT_EQ(q("SELECT coalesce(doctor_id, 'none') || coalesce(chief_complaint, 'none') FROM visits"), "nonenone");

  auto closed = call("visit_set_status", {{"id", visit}, {"status", "closed"}});
  ASSERT_TRUE(closed.value);
  EXPECT_TRUE(closed.value->is_null());
  EXPECT_EQ(topics(), kVisits);
  // Closing a closed visit succeeds with the same null reply but stays silent, unlike the update
  // above, which announces even when nothing changed.
  auto again = call("visit_set_status", {{"id", visit}, {"status", "closed"}});
  ASSERT_TRUE(again.value);
  EXPECT_TRUE(again.value->is_null());
  EXPECT_EQ(topics(), kNone);

  // Possible because the first visit is closed; while it was open the same call was refused.
  const std::string second = open_visit();
  EXPECT_EQ(topics(), kVisits);
  ASSERT_TRUE(call("visit_delete", {{"id", second}}).value);
  EXPECT_EQ(topics(), kVisits);
  // Once deleted, a visit is not found for a second delete, a read or an update, and none of these
  // announces a topic.
  EXPECT_EQ(call("visit_delete", {{"id", second}}).code, "not_found");
  EXPECT_EQ(call("visit_get", {{"id", second}}).code, "not_found");
  EXPECT_EQ(call("visit_update", {{"id", second}, {"input", Json::object()}}).code, "not_found");
  EXPECT_EQ(topics(), kNone);
}

TEST_F(ClinicalCommandsTest, VisitWithRecordsStaysOutOfTheTrash) {
  const std::string visit = open_visit();
  // Stored directly, as the test needs a record tied to the visit and not the command that would
  // write it.
  insert("clinical_notes", {{"patient_id", patient_}, {"visit_id", visit}, {"body", std::string("n")}});
  topics();
  EXPECT_EQ(call("visit_delete", {{"id", visit}}).code, "visit_has_records");
  EXPECT_EQ(topics(), kNone);
  // The visit is still there after the refusal, and its counts show the one note that held it
  // back. The keys come out in alphabetical order because this JSON type sorts them.
  EXPECT_EQ(call("visit_get", {{"id", visit}}).value->at("counts").dump(), R"({"images":0,"notes":1,"procedures":0})");
}

// The finding rules, each read back through the chart.
TEST_F(ClinicalCommandsTest, FindingEdgeCasesReadBackThroughTheChart) {
  const std::string visit = open_visit();
  topics();
  // The cases run in order on one patient, so earlier findings decide later outcomes: BOO is
  // refused because OB is already stored for the same tooth and condition.
  struct Case {
    const char* name;
    Json input;
    const char* outcome;    // the error code, or "ok"
    // Left out, it means that the chart must show null, as for the crown and the whole tooth.
    Json surfaces = nullptr;  // as the chart then shows them
  } cases[] = {
      {"crown drops its surfaces untested", {{"tooth", 11}, {"condition", "crown"}, {"surfaces", "xyz"}}, "ok"},
      {"surfaces trimmed and ordered", {{"tooth", 36}, {"condition", "caries"}, {"surfaces", " ob "}}, "ok", "OB"},
      {"same surface set again", {{"tooth", 36}, {"condition", "caries"}, {"surfaces", "BOO"}}, "finding_exists"},
      {"another surface set", {{"tooth", 36}, {"condition", "caries"}, {"surfaces", "od"}}, "ok", "OD"},
      {"the whole tooth too", {{"tooth", 36}, {"condition", "caries"}}, "ok"},
      {"letters apart", {{"tooth", 37}, {"condition", "caries"}, {"surfaces", "m o"}}, "invalid_surfaces"},
      {"no such letter", {{"tooth", 37}, {"condition", "filling"}, {"surfaces", "MX"}}, "invalid_surfaces"},
      {"repeated letters", {{"tooth", 37}, {"condition", "other"}, {"surfaces", "mmo"}}, "ok", "MO"},
      {"no tooth 10", {{"tooth", 10}, {"condition", "missing"}}, "invalid_tooth"},
      {"no tooth 86", {{"tooth", 86}, {"condition", "missing"}}, "invalid_tooth"},
      {"primary 85", {{"tooth", 85}, {"condition", "missing"}}, "ok"},
      {"texts trimmed, extra keys ignored",
       {{"tooth", 48}, {"condition", "filling"}, {"material", "   "}, {"notes", " x "}, {"visitId", " nowhere "},
        {"colour", "red"}},
       "ok"},
  };
  for (const auto& c : cases) {
    auto a = call("finding_add", {{"patientId", patient_}, {"input", c.input}});
    if (std::string(c.outcome) == "ok") {
      ASSERT_TRUE(a.value) << c.name << ": " << a.code;
      // Must be read before the next case, or this topic would be counted against it.
      EXPECT_EQ(topics(), kFindings) << c.name;
      auto chart = call("chart_get", {{"patientId", patient_}});
      ASSERT_TRUE(chart.value);
      // Guards the loop: without it a finding absent from the chart would pass, since no
      // comparison would run.
      bool seen = false;
      for (const auto& f : *chart.value) {
        // Looks the finding up by the id just returned, because the chart also holds those of the
        // earlier cases.
        if (f["id"] != *a.value) continue;
        seen = true;
        // Surfaces come back in capitals, without repeats and in a fixed order, so "mmo" gives MO
        // and "od" gives OD.
        EXPECT_EQ(f["surfaces"], c.surfaces) << c.name;
        EXPECT_EQ(f["source"], "exam") << c.name;
      }
      EXPECT_TRUE(seen) << c.name;
    } else {
      EXPECT_EQ(a.code, c.outcome) << c.name;
      EXPECT_EQ(topics(), kNone) << c.name;
    }
  }
  auto chart = call("chart_get", {{"patientId", patient_}, {"asOf", nullptr}});
  ASSERT_TRUE(chart.value);
  // Seven of the twelve cases end in ok; the refused five must have left no row.
  EXPECT_EQ(chart.value->size(), 7u);
  const Json last = chart.value->back();
  // The chart isn't in order of entry: tooth 48 was added after 85, yet 85 comes last.
  EXPECT_EQ(last["tooth"], 85);
  for (const auto& f : *chart.value) {
    if (f["tooth"] != 48) continue;
    // A material of spaces is stored as null, and the unknown colour key did no harm.
    EXPECT_TRUE(f["material"].is_null());
    EXPECT_EQ(f["notes"], "x");
    // The visit id is trimmed but not looked up, so one that matches no visit is kept.
    EXPECT_EQ(f["visitId"], "nowhere");
  }
  // Tooth and condition are valid here, so the refusal can come just from the empty patient id.
  EXPECT_EQ(call("finding_add", {{"patientId", ""}, {"input", {{"tooth", 11}, {"condition", "rct"}}}}).code,
            "not_found");
  (void)visit;
}

TEST_F(ClinicalCommandsTest, FindingUpdateKeepsToothAndVisitAndRemoveIsSoft) {
  const std::string visit = open_visit();
  auto added = call("finding_add", {{"patientId", patient_},
                                    {"input", {{"tooth", 36}, {"condition", "caries"}, {"surfaces", "o"}, {"visitId", visit}}}});
  ASSERT_TRUE(added.value);
  const std::string id = added.value->get<std::string>();
  topics();

  // Tooth 37 exists, but a finding can't move to another tooth, so it is refused with the same
  // code as an impossible number.
  EXPECT_EQ(call("finding_update", {{"id", id}, {"input", {{"tooth", 37}, {"condition", "caries"}}}}).code,
            "invalid_tooth");
  EXPECT_EQ(topics(), kNone);
  // Its own values again: the duplicate count leaves the finding out.
  ASSERT_TRUE(call("finding_update", {{"id", id}, {"input", {{"tooth", 36}, {"condition", "caries"}, {"surfaces", "O"}}}}).value);
  EXPECT_EQ(topics(), kFindings);
  // Condition and surfaces change, while the visit id sent along is ignored: the chart below still
  // shows the visit given when the finding was added.
  ASSERT_TRUE(call("finding_update", {{"id", id},
                                      {"input", {{"tooth", 36}, {"condition", "filling"}, {"surfaces", "do"}, {"visitId", "other"}}}})
                  .value);
  EXPECT_EQ(topics(), kFindings);
  auto chart = call("chart_get", {{"patientId", patient_}});
  ASSERT_TRUE(chart.value);
  ASSERT_EQ(chart.value->size(), 1u);
  EXPECT_EQ((*chart.value)[0]["condition"], "filling");
  EXPECT_EQ((*chart.value)[0]["surfaces"], "OD");
  EXPECT_EQ((*chart.value)[0]["visitId"], visit);

  // A finding of performed work is removed like any other.
  const std::string procedure_finding = insert(
      "tooth_findings", {{"patient_id", patient_}, {"tooth_fdi", std::int64_t{11}}, {"condition", std::string("crown")},
                         {"source", std::string("procedure")}, {"performed_procedure_id", std::string("pp-1")}});
  topics();
  for (const std::string& f : {id, procedure_finding}) {
    ASSERT_TRUE(call("finding_remove", {{"id", f}}).value) << f;
    EXPECT_EQ(topics(), kFindings);
  }
  EXPECT_EQ(call("finding_remove", {{"id", id}}).code, "not_found");
  EXPECT_EQ(call("finding_update", {{"id", id}, {"input", {{"tooth", 36}, {"condition", "filling"}}}}).code, "not_found");
  EXPECT_EQ(topics(), kNone);
  EXPECT_EQ(call("chart_get", {{"patientId", patient_}}).value->size(), 0u);
  auto history = call("chart_history", {{"patientId", patient_}});
  ASSERT_TRUE(history.value);
  // Two findings, each added and removed, make four events. The updates in between added none.
  ASSERT_EQ(history.value->size(), 4u);
  // The newest event comes first, so this is the last removal.
  EXPECT_EQ((*history.value)[0]["kind"], "removed");
  EXPECT_FALSE((*history.value)[0]["finding"]["removedAt"].is_null());
  // Recording it again after the removal is no duplicate.
  EXPECT_TRUE(call("finding_add", {{"patientId", patient_}, {"input", {{"tooth", 36}, {"condition", "filling"}, {"surfaces", "OD"}}}}).value);
  // An empty date is refused, while null or an absent key reads the current chart.
  EXPECT_EQ(call("chart_get", {{"patientId", patient_}, {"asOf", ""}}).code, "invalid_date");
  // The form is right but the day doesn't exist: February 2024, in a leap year, ends on the 29th.
  EXPECT_EQ(call("chart_get", {{"patientId", patient_}, {"asOf", "2024-02-30"}}).code, "invalid_date");
  // For reads an unknown patient is an empty list, where adding a finding to an empty patient id
  // was an error.
  EXPECT_EQ(call("chart_get", {{"patientId", "nobody"}}).value, Json::array());
  EXPECT_EQ(call("chart_history", {{"patientId", "nobody"}}).value, Json::array());
}

// One expected row of the chart table. The columns depend on each other, so a new row must agree
// throughout: tooth 55 is primary, upper, quadrant 1, position 5 and not anterior.
struct Tooth {
  int fdi;
  // Text and not a number, because primary teeth have the letters A to T.
  const char* universal;
  // Two letters for the quadrant, then the mark of the tooth. The label check relies on this
  // prefix being two characters long.
  const char* palmer;
  // Runs from 1 to 4 for both sets. For primary teeth it is the first digit of the FDI number less
  // 4, so 85 lies in quadrant 4.
  int quadrant;
  // The last digit of the FDI number, counted from the midline: up to 8 for permanent teeth and up
  // to 5 for primary ones.
  int position;
  bool upper;
  bool primary;
  // True for positions 1 to 3 in both sets.
  bool anterior;
};

// The tooth table in chart order: four permanent blocks, then four primary ones.
const Tooth kTeeth[] = {
    {18, "1", "UR8", 1, 8, true, false, false},
    {17, "2", "UR7", 1, 7, true, false, false},
    {16, "3", "UR6", 1, 6, true, false, false},
    {15, "4", "UR5", 1, 5, true, false, false},
    {14, "5", "UR4", 1, 4, true, false, false},
    {13, "6", "UR3", 1, 3, true, false, true},
    {12, "7", "UR2", 1, 2, true, false, true},
    {11, "8", "UR1", 1, 1, true, false, true},
    {21, "9", "UL1", 2, 1, true, false, true},
    {22, "10", "UL2", 2, 2, true, false, true},
    {23, "11", "UL3", 2, 3, true, false, true},
    {24, "12", "UL4", 2, 4, true, false, false},
    {25, "13", "UL5", 2, 5, true, false, false},
    {26, "14", "UL6", 2, 6, true, false, false},
    {27, "15", "UL7", 2, 7, true, false, false},
    {28, "16", "UL8", 2, 8, true, false, false},
    {48, "32", "LR8", 4, 8, false, false, false},
    {47, "31", "LR7", 4, 7, false, false, false},
    {46, "30", "LR6", 4, 6, false, false, false},
    {45, "29", "LR5", 4, 5, false, false, false},
    {44, "28", "LR4", 4, 4, false, false, false},
    {43, "27", "LR3", 4, 3, false, false, true},
    {42, "26", "LR2", 4, 2, false, false, true},
    {41, "25", "LR1", 4, 1, false, false, true},
    {31, "24", "LL1", 3, 1, false, false, true},
    {32, "23", "LL2", 3, 2, false, false, true},
    {33, "22", "LL3", 3, 3, false, false, true},
    {34, "21", "LL4", 3, 4, false, false, false},
    {35, "20", "LL5", 3, 5, false, false, false},
    {36, "19", "LL6", 3, 6, false, false, false},
    {37, "18", "LL7", 3, 7, false, false, false},
    {38, "17", "LL8", 3, 8, false, false, false},
    {55, "A", "URE", 1, 5, true, true, false},
    {54, "B", "URD", 1, 4, true, true, false},
    {53, "C", "URC", 1, 3, true, true, true},
    {52, "D", "URB", 1, 2, true, true, true},
    {51, "E", "URA", 1, 1, true, true, true},
    {61, "F", "ULA", 2, 1, true, true, true},
    {62, "G", "ULB", 2, 2, true, true, true},
    {63, "H", "ULC", 2, 3, true, true, true},
    {64, "I", "ULD", 2, 4, true, true, false},
    {65, "J", "ULE", 2, 5, true, true, false},
    {85, "T", "LRE", 4, 5, false, true, false},
    {84, "S", "LRD", 4, 4, false, true, false},
    {83, "R", "LRC", 4, 3, false, true, true},
    {82, "Q", "LRB", 4, 2, false, true, true},
    {81, "P", "LRA", 4, 1, false, true, true},
    {71, "O", "LLA", 3, 1, false, true, true},
    {72, "N", "LLB", 3, 2, false, true, true},
    {73, "M", "LLC", 3, 3, false, true, true},
    {74, "L", "LLD", 3, 4, false, true, false},
    {75, "K", "LLE", 3, 5, false, true, false},
};

TEST_F(ClinicalCommandsTest, ChartMetaGivesTheToothTableInEachNumbering) {
  for (const char* numbering : {"fdi", "universal", "palmer"}) {
    // The setting is stored as JSON, so the value needs quotes of its own inside the SQL string.
    apply_as_remote(std::string("UPDATE org_settings SET value = '\"") + numbering +
                    "\"' WHERE key = 'tooth_numbering'");
    auto a = call("chart_meta");
    ASSERT_TRUE(a.value) << numbering << " " << a.code;
    EXPECT_EQ((*a.value)["numbering"], numbering);
    const Json& teeth = (*a.value)["teeth"];
    // Fatal, because the loop below indexes the reply by the position in the expected table. The
    // 52 rows are 32 permanent and 20 primary teeth.
    ASSERT_EQ(teeth.size(), std::size(kTeeth)) << numbering;
    for (std::size_t i = 0; i < std::size(kTeeth); ++i) {
      const Tooth& t = kTeeth[i];
      // Made a string so that the comparisons below look at the characters and not at pointers.
      const std::string n(numbering);
      const std::string fdi = std::to_string(t.fdi);
      const std::string text = n == "fdi" ? fdi : n == "universal" ? t.universal : t.palmer;
      // In Palmer the label leaves out the quadrant: UR8 is labelled 8 and URE is labelled E. In
      // the other two numberings label and text are the same.
      const std::string label = n == "palmer" ? text.substr(2) : text;
      const Json& got = teeth[i];
      EXPECT_EQ(got["fdi"], t.fdi) << numbering << " #" << i;
      EXPECT_EQ(got["label"], label) << numbering << " " << t.fdi;
      EXPECT_EQ(got["text"], text) << numbering << " " << t.fdi;
      // From here on the values don't depend on the numbering and must be the same in the three
      // rounds.
      EXPECT_EQ(got["quadrant"], t.quadrant) << t.fdi;
      EXPECT_EQ(got["position"], t.position) << t.fdi;
      EXPECT_EQ(got["upper"], t.upper) << t.fdi;
      EXPECT_EQ(got["primary"], t.primary) << t.fdi;
      EXPECT_EQ(got["anterior"], t.anterior) << t.fdi;
    }
  }
}

TEST_F(ClinicalCommandsTest, VisitOfAnAppointmentInTheChairLeadsTheDoctorsDay) {
  const std::string chair = insert("chairs", {{"name_en", std::string("Chair 1")}});
  const std::string early = open_visit();
  // The first visit has to be closed before the same patient can get the walk-in visit, and it
  // also serves as the one that must be missing from the current list.
  ASSERT_TRUE(call("visit_set_status", {{"id", early}, {"status", "closed"}}).value);
  const std::string walk_in = open_visit();
  const std::string other = create(patient_form("Sara"));
  const std::string appt = insert("appointments", {{"patient_id", other}, {"doctor_id", std::string("doc-1")},
                                                   {"status", std::string("in_chair")}, {"kind", std::string("booked")},
                                                   {"chair_id", chair}});
  // Dated 2001 and started at 1, so by age it is far from the visits opened today. Its place at
  // the head of the list has to come from the appointment being in the chair.
  const std::string chaired = insert(
      "visits", {{"patient_id", other}, {"appointment_id", appt}, {"doctor_id", std::string("doc-1")},
                 {"chair_id", chair}, {"status", std::string("open")}, {"visit_date", std::string("2001-01-01")},
                 {"started_at", std::int64_t{1}}});

  auto of = call("visit_for_appointment", {{"appointmentId", appt}});
  ASSERT_TRUE(of.value) << of.code;
  EXPECT_EQ((*of.value)["id"], chaired);
  EXPECT_EQ((*of.value)["inChair"], true);
  EXPECT_EQ((*of.value)["chairId"], chair);
  // No visit for the appointment is a null reply, not an error.
  EXPECT_TRUE(call("visit_for_appointment", {{"appointmentId", "none"}}).value->is_null());

  auto current = call("visits_current", {{"doctorId", "doc-1"}});
  ASSERT_TRUE(current.value) << current.code;
  std::vector<std::string> ids;
  for (const auto& v : *current.value) ids.push_back(v["id"]);
  // The two open visits of the doctor, of two different patients, the one in the chair first. The
  // closed one is left out.
  EXPECT_EQ(ids, (std::vector<std::string>{chaired, walk_in}));

  auto list = call("visits_list", {{"patientId", patient_}});
  ASSERT_TRUE(list.value);
  // The list of one patient holds the closed visit as well as the open one, but not the visit of
  // the other patient.
  EXPECT_EQ(list.value->size(), 2u);
  EXPECT_EQ(call("visits_list", {{"patientId", "nobody"}}).value, Json::array());
}

TEST_F(ClinicalCommandsTest, ReadsAnswerWhileAWriteIsOpen) {
  const std::string visit = open_visit();
  ASSERT_TRUE(call("finding_add", {{"patientId", patient_}, {"input", {{"tooth", 11}, {"condition", "crown"}}}}).value);
  // Holds the writing connection for the rest of the test, so a read that asked for it would wait
  // and the test would hang.
  auto writer = db_->lock_writer();
  // Takes SQLite's write lock at once, where a plain BEGIN would wait for the first write.
  ASSERT_TRUE(writer->exec("BEGIN IMMEDIATE"));
  EXPECT_EQ(call("chart_get", {{"patientId", patient_}}).value->size(), 1u);
  // Reads the chart by date as well, since a day given by the caller could take another path than
  // the current chart.
  EXPECT_TRUE(call("chart_get", {{"patientId", patient_}, {"asOf", "2100-01-01"}}).value);
  EXPECT_EQ(call("chart_history", {{"patientId", patient_}}).value->size(), 1u);
  EXPECT_EQ(call("visits_list", {{"patientId", patient_}}).value->size(), 1u);
  EXPECT_TRUE(call("visit_get", {{"id", visit}}).value);
  // Ends the transaction before the connection is given back, so that it doesn't return with a
  // write still open.
  ASSERT_TRUE(writer->exec("ROLLBACK"));
}

}  // namespace
}  // namespace vx::app::testing
