// The plan commands that write through the dispatcher: creating and editing a
// plan, its status table and deletion, and its phases, each change announced
// with the tables it touched and every refusal leaving nothing written or
// announced.

#include <gtest/gtest.h>

#include "plan_commands_fixture.hpp"
#include "vx/db/patients/patient_merge.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using Json = nlohmann::json;
using Topics = std::vector<std::string>;

// Two helpers on top of the plan fixture. run joins a command's code with the tables it announced,
// so one comparison covers both, and col reads a stored column by SQL, so expectations rest on the
// tables and not on a command's own reply.
class PlanWrites : public PlanCommandFixture {
 protected:
  // The code of a failed call, "" for a success; the topics it announced.
  std::pair<std::string, Topics> run(const std::string& command, Json args) {
    auto a = call(command, std::move(args));
    // A success is given 5000 ms for its announcement to show up, while a refusal, which should
    // announce nothing, is given only 50 ms so that the many refused cases stay quick.
    return {a.value ? "" : a.code, changed_topics(std::chrono::milliseconds(a.value ? 5000 : 50))};
  }
  // The names and the id are pasted into the SQL unescaped, so an id must hold no quote. A NULL
  // column reads back as the text "<null>", which the tests compare with.
  std::string col(const std::string& table, const std::string& column, const std::string& id) {
    return q("SELECT " + column + " FROM " + table + " WHERE id = '" + id + "'");
  }
};

TEST_F(PlanWrites, CreateAndUpdateTrimTheirTextsAndReplaceAllThree) {
  // The title ends in a space and a no-break space, so trimming has to cover more than ASCII
  // blanks. Notes of blanks alone are stored as NULL, and the doctor id is kept once its spaces
  // are gone.
  std::string plan = new_plan({{"title", "  Crowns \u00a0"}, {"notes", "   "}, {"doctorId", " no-such-doctor "}});
  EXPECT_EQ(col("treatment_plans", "title", plan), "Crowns");
  EXPECT_EQ(col("treatment_plans", "notes", plan), "<null>");
  EXPECT_EQ(col("treatment_plans", "doctor_id", plan), "no-such-doctor");
  EXPECT_EQ(col("treatment_plans", "status", plan), "draft");
  // Drops what the creation announced, so that the comparisons below concern the updates alone.
  changed_topics(std::chrono::milliseconds(500));

  // The input repeats what the plan already holds, notes left out and already NULL, and the table
  // is announced all the same.
  EXPECT_EQ(run("plan_update", {{"id", plan}, {"input", {{"title", "Crowns"}, {"doctorId", "no-such-doctor"}}}}),
            (std::pair<std::string, Topics>{"", {R"(["treatment_plans"])"}}));
  // Counted after one unchanged update. The same update again must leave the count as it is: an
  // edit that alters no value adds no audit row, though it is still announced.
  const std::string audits = q("SELECT count(*) FROM audit_log");
  EXPECT_EQ(run("plan_update", {{"id", plan}, {"input", {{"title", "Crowns"}, {"doctorId", "no-such-doctor"}}}}),
            (std::pair<std::string, Topics>{"", {R"(["treatment_plans"])"}}));
  EXPECT_EQ(q("SELECT count(*) FROM audit_log"), audits);
  // An update replaces all three texts instead of patching them: with only a title given, the
  // doctor id falls back to NULL.
  ASSERT_EQ(run("plan_update", {{"id", plan}, {"input", {{"title", "Only"}}}}).first, "");
  EXPECT_EQ(col("treatment_plans", "doctor_id", plan), "<null>");

  std::string merged = create(patient_form("Merged One"));
  std::string target = create(patient_form("Kept One"));
  // The merge is written straight into the row. The second merged patient is also soft deleted, so
  // the cases below can tell which check comes first: deletion answers not_found before the merge
  // can answer patient_merged.
  set_row("patients", merged, {{"merged_into_id", target}});
  std::string merged_deleted = create(patient_form("Merged Gone"));
  set_row("patients", merged_deleted, {{"merged_into_id", target}});
  ASSERT_TRUE(write([&](vx::db::WriteTx& tx) { return vx::db::soft_delete_row(tx, "patients", merged_deleted); }));
  std::string deleted_plan = new_plan();
  ASSERT_TRUE(call("plan_delete", {{"id", deleted_plan}}).value);
  // Puts the plan in the cancelled status for the last case of the table, which shows that a
  // cancelled plan's texts can still be edited.
  set_row("treatment_plans", plan, {{"status", std::string("cancelled")}});
  changed_topics(std::chrono::milliseconds(100));
  // Taken once every plan of the setup exists, so the comparison at the end shows that no refused
  // plan_create left a row behind.
  const std::string plans = q("SELECT count(*) FROM treatment_plans");

  struct Case { const char* what; std::string command; Json args; std::string code; };
  // Ids are compared as given: one added space, before a patient id or after a plan id, makes the
  // record not_found, unlike the texts inside the input, which are trimmed.
  for (const Case& c : {
           Case{"merged and deleted patient", "plan_create", {{"patientId", merged_deleted}, {"input", Json::object()}}, "not_found"},
           Case{"merged patient", "plan_create", {{"patientId", merged}, {"input", Json::object()}}, "patient_merged"},
           Case{"untrimmed patient id", "plan_create", {{"patientId", " " + patient_}, {"input", Json::object()}}, "not_found"},
           Case{"input not an object", "plan_create", {{"patientId", patient_}, {"input", "x"}}, "bridge"},
           Case{"title a number", "plan_create", {{"patientId", patient_}, {"input", {{"title", 5}}}}, "bridge"},
           Case{"deleted plan", "plan_update", {{"id", deleted_plan}, {"input", Json::object()}}, "not_found"},
           Case{"untrimmed plan id", "plan_update", {{"id", plan + " "}, {"input", Json::object()}}, "not_found"},
           Case{"cancelled plan", "plan_update", {{"id", plan}, {"input", {{"title", "Again"}}}}, ""},
       }) {
    auto a = call(c.command, c.args);
    EXPECT_EQ(a.value ? "" : a.code, c.code) << c.what << " " << a.message;
    // Both bridge cases carry the same code, but only the input that is no object at all must name
    // the struct in its message. A title of the wrong type is not held to that wording.
    if (c.code == "bridge" && std::string(c.what) == "input not an object") {
      EXPECT_NE(a.message.find("struct PlanInput"), std::string::npos) << a.message;
    }
    if (!c.code.empty()) { EXPECT_TRUE(changed_topics(std::chrono::milliseconds(50)).empty()) << c.what; }
    // The one successful case waits for its own announcement and takes it away. After a refusal
    // there is nothing to wait for, hence zero.
    changed_topics(std::chrono::milliseconds(c.code.empty() ? 5000 : 0));
  }
  EXPECT_EQ(q("SELECT count(*) FROM treatment_plans"), plans);
}

TEST_F(PlanWrites, StatusMovesFollowTheTransitionTable) {
  const std::string now = "NOW";
  // One row is the plan's status, the status asked for, the status of its single item, the
  // expected code and accepted_at afterwards. The rows cover all sixteen pairs of the four
  // statuses, and repeat a pair where the item decides: accepted to draft passes with an
  // in_progress item and clears accepted_at, but with a done item it answers plan_has_progress and
  // keeps 111.
  struct Case { std::string from, to, item, code, accepted_after; };
  // accepted_at starts at 111 on every plan, so "kept" and "cleared" show.
  const std::vector<Case> cases = {
      {"draft", "draft", "planned", "invalid_transition", "111"},
      {"draft", "accepted", "planned", "", now},
      {"draft", "completed", "done", "invalid_transition", "111"},
      {"draft", "cancelled", "planned", "", "111"},
      {"accepted", "draft", "in_progress", "", "<null>"},
      {"accepted", "draft", "done", "plan_has_progress", "111"},
      {"accepted", "accepted", "planned", "invalid_transition", "111"},
      {"accepted", "completed", "done", "", "111"},
      {"accepted", "completed", "in_progress", "plan_not_finished", "111"},
      {"accepted", "completed", "declined", "plan_not_finished", "111"},
      {"accepted", "cancelled", "planned", "", "111"},
      {"completed", "draft", "done", "invalid_transition", "111"},
      {"completed", "accepted", "done", "", "111"},
      {"completed", "completed", "done", "invalid_transition", "111"},
      {"completed", "cancelled", "done", "invalid_transition", "111"},
      {"cancelled", "draft", "planned", "", "<null>"},
      {"cancelled", "accepted", "planned", "invalid_transition", "111"},
      {"cancelled", "completed", "planned", "invalid_transition", "111"},
      {"cancelled", "cancelled", "planned", "invalid_transition", "111"},
  };
  for (const Case& c : cases) {
    const std::string what = c.from + " -> " + c.to + " with a " + c.item + " item";
    // Each row gets a plan of its own, so a status or an acceptance time left by one row cannot
    // reach the next.
    std::string plan = new_plan();
    std::string item = new_item(plan, {{"procedureId", mouth_}});
    // The starting statuses are written directly into the tables, which allows any combination
    // without passing through the command under test.
    set_row("treatment_plan_items", item, {{"status", c.item}});
    set_row("treatment_plans", plan, {{"status", c.from}, {"accepted_at", std::int64_t{111}}});
    auto [code, topics] = run("plan_set_status", {{"id", plan}, {"status", c.to}});
    EXPECT_EQ(code, c.code) << what;
    EXPECT_EQ(topics, c.code.empty() ? Topics{R"(["treatment_plans"])"} : Topics{}) << what;
    // A refused move must leave the old status in place, so the expected value is the target on
    // success and the start on refusal.
    EXPECT_EQ(col("treatment_plans", "status", plan), c.code.empty() ? c.to : c.from) << what;
    const std::string accepted = col("treatment_plans", "accepted_at", plan);
    // The time of acceptance cannot be known beforehand, so "NOW" is a marker and never compared
    // as a value: it asks only that the column is neither the old 111 nor NULL. Going from
    // completed back to accepted is not such a row, as it keeps 111.
    if (c.accepted_after == now) {
      EXPECT_NE(accepted, "111") << what;
      EXPECT_NE(accepted, "<null>") << what;
    } else {
      EXPECT_EQ(accepted, c.accepted_after) << what;
    }
  }
  std::string plan = new_plan();
  // Status words are matched exactly, letter case included, and an unknown one fails as a bad
  // argument. A proper word with an unknown plan gets as far as the lookup and answers not_found.
  for (const char* wrong : {"Draft", "ACCEPTED", "open"})
    EXPECT_EQ(call("plan_set_status", {{"id", plan}, {"status", wrong}}).code, "bridge") << wrong;
  EXPECT_EQ(call("plan_set_status", {{"id", "nope"}, {"status", "accepted"}}).code, "not_found");
}

TEST_F(PlanWrites, DeletionRefusesAnyDoneItemAndLeavesPhasesAndItems) {
  struct Case { std::string status, item, code; };
  // A done item blocks deletion even in a cancelled plan, while a declined or in_progress one does
  // not, so it is the item and not the plan's status that decides.
  for (const Case& c : std::vector<Case>{{"cancelled", "done", "plan_has_progress"},
                                         {"draft", "declined", ""},
                                         {"accepted", "in_progress", ""},
                                         {"completed", "done", "plan_has_progress"}}) {
    std::string plan = new_plan();
    std::string phase = new_phase(plan, "P");
    // The item sits in the phase, so a deletion that spread from the plan to either of them would
    // show in the deleted_at checks below.
    std::string item = new_item(plan, {{"procedureId", mouth_}, {"phaseId", phase}});
    set_row("treatment_plan_items", item, {{"status", c.item}});
    set_row("treatment_plans", plan, {{"status", c.status}});
    auto [code, topics] = run("plan_delete", {{"id", plan}});
    EXPECT_EQ(code, c.code) << c.status << " " << c.item;
    EXPECT_EQ(topics, c.code.empty() ? Topics{R"(["treatment_plans"])"} : Topics{});
    // Holds after a success as much as after a refusal: deleting a plan marks the plan's row
    // alone, which is why treatment_plans is the only table announced.
    EXPECT_EQ(col("treatment_plan_items", "deleted_at", item), "<null>");
    EXPECT_EQ(col("treatment_plan_phases", "deleted_at", phase), "<null>");
    if (c.code.empty()) {
      // A deleted plan is gone for later commands, for a second deletion as well as for a change
      // of status.
      EXPECT_EQ(run("plan_delete", {{"id", plan}}).first, "not_found");
      EXPECT_EQ(run("plan_set_status", {{"id", plan}, {"status", "cancelled"}}).first, "not_found");
    }
  }
}

TEST_F(PlanWrites, PhasesNumberAfterEveryPhaseEverAddedAndMoveTheirItemsOut) {
  std::string plan = new_plan();
  std::string a = new_phase(plan, "  A  ");
  std::string b = new_phase(plan, "B");
  std::string c = new_phase(plan, "C");
  EXPECT_EQ(col("treatment_plan_phases", "name", a), "A");
  EXPECT_EQ(col("treatment_plan_phases", "sort", b), "2");
  changed_topics(std::chrono::milliseconds(500));
  // C held number 3. Deleting it, with no items inside, touches only the phases table.
  ASSERT_EQ(run("plan_phase_delete", {{"id", c}}),
            (std::pair<std::string, Topics>{"", {R"(["treatment_plan_phases"])"}}));
  std::string d = new_phase(plan, "D");
  // D becomes 4 and not 3, because the number follows the highest one ever given out, deleted
  // phases included.
  EXPECT_EQ(col("treatment_plan_phases", "sort", d), "4");

  std::string x = new_item(plan, {{"procedureId", mouth_}, {"phaseId", a}});
  std::string y = new_item(plan, {{"procedureId", mouth_}, {"phaseId", a}});
  // Declined so that the checks after the phase's deletion can show that the item loses its phase
  // but neither its status nor its place.
  set_row("treatment_plan_items", y, {{"status", std::string("declined")}});
  std::string completed = new_plan();
  set_row("treatment_plans", completed, {{"status", std::string("completed")}});
  std::string cancelled = new_plan();
  std::string cancelled_phase = new_phase(cancelled, "old");
  set_row("treatment_plans", cancelled, {{"status", std::string("cancelled")}});
  changed_topics(std::chrono::milliseconds(500));

  using Outcome = std::pair<std::string, Topics>;
  const Topics phases{R"(["treatment_plan_phases"])"};
  struct Case { const char* what; std::string command; Json args; Outcome outcome; };
  // The order of the cases matters: phase a is renamed before it is deleted, and then deleted a
  // second time. Two cases settle which check wins: plan_phase_add on a completed plan answers
  // plan_closed although the name is empty too, while plan_phase_rename answers name_required
  // although the id is unknown.
  for (const Case& k : {
           Case{"closed before the name", "plan_phase_add", {{"planId", completed}, {"name", ""}}, {"plan_closed", {}}},
           Case{"unknown plan", "plan_phase_add", {{"planId", "nope"}, {"name", "x"}}, {"not_found", {}}},
           Case{"no-break spaces", "plan_phase_add", {{"planId", plan}, {"name", "\u00a0 \u00a0"}}, {"name_required", {}}},
           Case{"empty name first", "plan_phase_rename", {{"id", "nope"}, {"name", " "}}, {"name_required", {}}},
           Case{"same name", "plan_phase_rename", {{"id", a}, {"name", " A "}}, {"", phases}},
           Case{"cancelled plan's phase", "plan_phase_rename", {{"id", cancelled_phase}, {"name", "new"}}, {"", phases}},
           Case{"deleted phase", "plan_phase_rename", {{"id", c}, {"name", "x"}}, {"not_found", {}}},
           Case{"with items", "plan_phase_delete", {{"id", a}}, {"", {R"(["treatment_plan_items","treatment_plan_phases"])"}}},
           Case{"twice", "plan_phase_delete", {{"id", a}}, {"not_found", {}}},
           Case{"empty reorder", "plan_phases_reorder", {{"ids", Json::array()}}, {"", {}}},
           Case{"ids not texts", "plan_phases_reorder", {{"ids", {1, 2}}}, {"bridge", {}}},
       }) {
    EXPECT_EQ(run(k.command, k.args), k.outcome) << k.what;
  }
  // The items outlive their phase: x now stands outside any phase, and y keeps its status and its
  // sort of 2.
  EXPECT_EQ(col("treatment_plan_items", "phase_id", x), "<null>");
  EXPECT_EQ(col("treatment_plan_items", "status", y), "declined");
  EXPECT_EQ(col("treatment_plan_items", "sort", y), "2");

  // Joins the numbers of b, d and the cancelled plan's phase into one text. Each is a single digit
  // here, so the text cannot be misread, and the last digit must stay 1 since that phase is in no
  // reorder.
  auto sorts = [&] {
    return col("treatment_plan_phases", "sort", b) + col("treatment_plan_phases", "sort", d) +
           col("treatment_plan_phases", "sort", cancelled_phase);
  };
  const std::string before_audit = q("SELECT count(*) FROM audit_log");
  ASSERT_EQ(run("plan_phases_reorder", {{"ids", {d, b}}}).first, "");
  // Positions count from 1: d is listed first and gets 1, b gets 2, which reads "211" in the order
  // b, d, other.
  EXPECT_EQ(sorts(), "211");
  // The same order again changes no number but is announced. The third call then shows that such a
  // repeat adds no audit row, while the first call, which moved d from 4 to 1, did add to the log.
  ASSERT_EQ(run("plan_phases_reorder", {{"ids", {d, b}}}), (Outcome{"", phases}));
  const std::string after_audit = q("SELECT count(*) FROM audit_log");
  ASSERT_EQ(run("plan_phases_reorder", {{"ids", {d, b}}}).first, "");
  EXPECT_EQ(q("SELECT count(*) FROM audit_log"), after_audit);
  EXPECT_NE(after_audit, before_audit);
  // b and d come before the unknown id and would have become 1 and 2. The unchanged "211" shows
  // that the whole reorder is refused and not just its last entry.
  EXPECT_EQ(run("plan_phases_reorder", {{"ids", {b, d, "nope"}}}), (Outcome{"not_found", {}}));
  EXPECT_EQ(sorts(), "211");
  ASSERT_EQ(run("plan_phases_reorder", {{"ids", {b, d, b}}}).first, "");
  // An id listed twice ends with its last position: b is first 1 and then 3, d is 2, hence "321".
  EXPECT_EQ(sorts(), "321");
}

}  // namespace
}  // namespace vx::app
