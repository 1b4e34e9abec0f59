// The plan item commands through the dispatcher: inputs refused by their
// ranges before the gate, an add that reopens a completed plan (and a refused
// one that leaves it completed), edits under the catalogue's current scope,
// removal, and the planned/in-progress switch with its transition table.

#include <gtest/gtest.h>

#include "plan_commands_fixture.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using Json = nlohmann::json;
using Topics = std::vector<std::string>;
using Outcome = std::pair<std::string, Topics>;

// Runs the commands that add, edit, remove and switch plan items, and checks three things: the
// answer code, the tables announced as changed, and the row left behind. Most checks go through
// run(), which pairs the code with the announcements, so a refusal must be silent and a success
// must name its tables. Rows are forced into states such as done or cancelled by direct writes,
// then the command under test is sent. This constant is the announcement expected when only the
// item table changes.
const Topics kItems{R"(["treatment_plan_items"])"};

class PlanItemCommands : public PlanCommandFixture {
 protected:
  void SetUp() override {
    PlanCommandFixture::SetUp();
    plan_ = new_plan();
    // Reads and drops whatever is still pending from building the plan, so that the first run() of
    // a test does not count it as its own.
    changed_topics(std::chrono::milliseconds(500));
  }
  // Success comes back as an empty code, so {"", kItems} reads as accepted and announced. A
  // success is given up to 5000 ms for its announcement, a refusal only 50 ms, because nothing is
  // expected and the tables hold many refusals.
  Outcome run(const std::string& command, Json args) {
    auto a = call(command, std::move(args));
    return {a.value ? "" : a.code, changed_topics(std::chrono::milliseconds(a.value ? 5000 : 50))};
  }
  // Every column comes back as text, so numbers are compared as strings and a missing value as
  // "<null>".
  std::string col(const std::string& column, const std::string& id) {
    return q("SELECT " + column + " FROM treatment_plan_items WHERE id = '" + id + "'");
  }
  std::string plan_status(const std::string& plan) {
    return q("SELECT status FROM treatment_plans WHERE id = '" + plan + "'");
  }
  std::string plan_;
};

TEST_F(PlanItemCommands, AddRefusesValuesOutsideTheirRangesBeforeTheGate) {
  // With nobody signed in, a well-formed call is answered not_authenticated. Any "bridge" answer
  // below therefore shows that the input was refused earlier than that.
  clear_session_user(*state_);
  // Several values lie just past the range of an integer type: 4294967296 is 2^32, 256 is 2^8 and
  // 9223372036854775808 is 2^63. The others are negative, fractional or of the wrong JSON type.
  for (const Json& bad : {Json{{"qty", -1}}, Json{{"qty", 4294967296}}, Json{{"qty", 1.5}}, Json{{"tooth", 256}},
                          Json{{"tooth", -1}}, Json{{"unitPricePt", 9223372036854775808ULL}}, Json{{"tooth", "16"}},
                          Json{{"surfaces", 5}}}) {
    Json input = bad;
    // A valid procedure is added to each input, so the field under test is the only reason left
    // for a refusal.
    input["procedureId"] = tooth_;
    EXPECT_EQ(call("plan_item_add", {{"planId", plan_}, {"input", input}}).code, "bridge") << bad.dump();
  }
  EXPECT_EQ(call("plan_item_add", {{"planId", plan_}, {"input", {{"tooth", 16}}}}).code, "bridge");
  // An edit must carry a price: leaving it out and sending null are both refused. The id names no
  // item, yet the answer is not not_found, as the input is read first.
  EXPECT_EQ(call("plan_item_update", {{"id", "x"}, {"input", {{"qty", 1}}}}).code, "bridge");
  EXPECT_EQ(call("plan_item_update", {{"id", "x"}, {"input", {{"qty", 1}, {"unitPricePt", nullptr}}}}).code,
            "bridge");
  // The control case: the same command with valid input gets as far as the gate.
  EXPECT_EQ(call("plan_item_add", {{"planId", plan_}, {"input", {{"procedureId", tooth_}, {"tooth", 16}}}}).code,
            "not_authenticated");
}

TEST_F(PlanItemCommands, AddChecksInOrderAndStoresTheTargetTheScopeAsks) {
  std::string phase = new_phase(plan_, "P");
  std::string other_plan = new_plan();
  std::string foreign_phase = new_phase(other_plan, "F");
  std::string inactive = procedure("Old", vx::db::ProcedureScope::Mouth, 100);
  // An inactive procedure and a removed one are treated differently: the first can still be added
  // to a plan, the second is answered invalid_procedure.
  set_row("procedures_catalog", inactive, {{"active", std::int64_t{0}}});
  std::string removed = procedure("Gone", vx::db::ProcedureScope::Mouth, 100);
  ASSERT_TRUE(write([&](vx::db::WriteTx& tx) { return vx::db::soft_delete_row(tx, "procedures_catalog", removed); }));
  std::string cancelled = new_plan();
  set_row("treatment_plans", cancelled, {{"status", std::string("cancelled")}});
  changed_topics(std::chrono::milliseconds(500));

  struct Case { const char* what; std::string plan; Json input; std::string code; };
  // Some inputs break two rules to fix the order of checks. The cancelled plan comes with qty 0
  // and must answer plan_closed, so the plan is looked at before the quantity. Ids and texts are
  // not all treated alike: a plan id with a leading space is not found, and an arch must match
  // exactly, in case and without spaces.
  for (const Case& c : {
           Case{"unknown plan", "nope", {{"procedureId", mouth_}}, "not_found"},
           Case{"untrimmed plan id", " " + plan_, {{"procedureId", mouth_}}, "not_found"},
           Case{"cancelled plan", cancelled, {{"procedureId", mouth_}, {"qty", 0}}, "plan_closed"},
           Case{"phase of another plan", plan_, {{"procedureId", mouth_}, {"phaseId", foreign_phase}}, "invalid_phase"},
           Case{"removed procedure", plan_, {{"procedureId", removed}}, "invalid_procedure"},
           Case{"qty 0", plan_, {{"procedureId", mouth_}, {"qty", 0}}, "invalid_quantity"},
           Case{"qty 1000", plan_, {{"procedureId", mouth_}, {"qty", 1000}}, "invalid_quantity"},
           Case{"price too high", plan_, {{"procedureId", mouth_}, {"unitPricePt", 10000000001LL}}, "invalid_price"},
           Case{"negative price", plan_, {{"procedureId", mouth_}, {"unitPricePt", -1}}, "invalid_price"},
           Case{"no tooth", plan_, {{"procedureId", tooth_}}, "invalid_tooth"},
           Case{"tooth 19", plan_, {{"procedureId", tooth_}, {"tooth", 19}}, "invalid_tooth"},
           Case{"tooth 56", plan_, {{"procedureId", surface_}, {"tooth", 56}, {"surfaces", "M"}}, "invalid_tooth"},
           Case{"comma in surfaces", plan_, {{"procedureId", surface_}, {"tooth", 16}, {"surfaces", "M,O"}}, "invalid_surfaces"},
           Case{"blank surfaces", plan_, {{"procedureId", surface_}, {"tooth", 16}, {"surfaces", "  "}}, "surfaces_required"},
           Case{"capital arch", plan_, {{"procedureId", arch_}, {"arch", "Upper"}}, "arch_required"},
           Case{"arch with a space", plan_, {{"procedureId", arch_}, {"arch", "upper "}}, "arch_required"},
       }) {
    EXPECT_EQ(run("plan_item_add", {{"planId", c.plan}, {"input", c.input}}), (Outcome{c.code, {}})) << c.what;
  }
  // Counts rows over all plans, so a refused add that still left an item anywhere would show.
  EXPECT_EQ(q("SELECT count(*) FROM treatment_plan_items"), "0");

  // Surfaces are trimmed, put in capitals and reordered: " dob " is stored as "ODB". The phase id
  // is trimmed too, a blank description becomes null, and the price and quantity left out are
  // filled in as 20000 and 1.
  std::string surf = new_item(plan_, {{"procedureId", surface_}, {"tooth", 16}, {"surfaces", " dob "},
                                      {"phaseId", " " + phase + " "}, {"description", "  "}});
  EXPECT_EQ(col("surfaces", surf), "ODB");
  EXPECT_EQ(col("phase_id", surf), phase);
  EXPECT_EQ(col("description", surf), "<null>");
  EXPECT_EQ(col("unit_price_pt", surf), "20000");
  EXPECT_EQ(col("qty", surf), "1");
  // An arch item drops the tooth instead of checking it: 19 is refused for a tooth procedure above
  // but does no harm here. A blank phase id means no phase.
  std::string arch = new_item(plan_, {{"procedureId", arch_}, {"arch", "lower"}, {"tooth", 19}, {"phaseId", " "}});
  EXPECT_EQ(col("tooth_fdi", arch) + col("arch", arch) + col("phase_id", arch), "<null>lower<null>");
  // A whole-mouth procedure keeps neither surfaces nor tooth, even when both are valid.
  std::string old = new_item(plan_, {{"procedureId", inactive}, {"surfaces", "MO"}, {"tooth", 11}});
  EXPECT_EQ(col("surfaces", old) + col("tooth_fdi", old), "<null><null>");
  changed_topics(std::chrono::milliseconds(500));
  ASSERT_EQ(run("plan_item_remove", {{"id", old}}), (Outcome{"", kItems}));
  std::string next = new_item(plan_, {{"procedureId", mouth_}});
  // This is the fourth item added to the plan. The third was just removed, but its place is not
  // handed out again.
  EXPECT_EQ(col("sort", next), "4");
}

TEST_F(PlanItemCommands, AnAddReopensACompletedPlanUnlessALaterCheckRefusesIt) {
  // The value 111 is a marker. Reopening must set the status back to accepted without writing a
  // new acceptance time, so it has to survive the add.
  set_row("treatment_plans", plan_, {{"status", std::string("completed")}, {"accepted_at", std::int64_t{111}}});
  // The quantity is refused on a plan that an accepted add would reopen. The plan must stay
  // completed and nothing may be announced, so no part of the reopening may outlive the refusal.
  EXPECT_EQ(run("plan_item_add", {{"planId", plan_}, {"input", {{"procedureId", mouth_}, {"qty", 0}}}}),
            (Outcome{"invalid_quantity", {}}));
  EXPECT_EQ(plan_status(plan_), "completed");
  // Both tables arrive in one announcement, since the new item and the plan's new status belong to
  // the same add.
  EXPECT_EQ(run("plan_item_add", {{"planId", plan_}, {"input", {{"procedureId", mouth_}}}}),
            (Outcome{"", {R"(["treatment_plan_items","treatment_plans"])"}}));
  EXPECT_EQ(plan_status(plan_), "accepted");
  EXPECT_EQ(q("SELECT accepted_at FROM treatment_plans WHERE id = '" + plan_ + "'"), "111");
}

TEST_F(PlanItemCommands, EditsFollowTheCatalogueScopeAndRefuseClosedPlansAndDoneItems) {
  std::string phase = new_phase(plan_, "P");
  std::string surf = new_item(plan_, {{"procedureId", surface_}, {"tooth", 16}, {"surfaces", "M"}, {"phaseId", phase},
                                      {"description", "d"}});
  std::string done = new_item(plan_, {{"procedureId", mouth_}});
  std::string declined = new_item(plan_, {{"procedureId", mouth_}});
  set_row("treatment_plan_items", done, {{"status", std::string("done")}});
  set_row("treatment_plan_items", declined, {{"status", std::string("declined")}});
  std::string closed = new_plan();
  std::string closed_item = new_item(closed, {{"procedureId", mouth_}});
  // Completed only once its item is in, because plan_item_add would set a completed plan back to
  // accepted.
  set_row("treatment_plans", closed, {{"status", std::string("completed")}});

  // Matches what surf already holds, apart from the lower-case "m", which is stored as "M". The
  // phase belongs to plan_, so for the item of the closed plan it is also a foreign phase, and the
  // expected plan_closed shows that the plan is checked first.
  const Json same = {{"phaseId", phase}, {"surfaces", "m"}, {"qty", 1}, {"unitPricePt", 20000}, {"description", "d"}};
  struct Case { const char* what; std::string id; Json input; Outcome outcome; };
  // An edit replaces the optional fields instead of merging them: surf has surfaces stored, but
  // leaving them out of the input gives surfaces_required. An edit that changes nothing still
  // succeeds and is announced, and a declined item may be edited while a done one may not.
  for (const Case& c : {
           Case{"unknown item", "nope", same, {"not_found", {}}},
           Case{"closed plan", closed_item, same, {"plan_closed", {}}},
           Case{"done item", done, same, {"item_done", {}}},
           Case{"qty 0", surf, {{"qty", 0}, {"unitPricePt", 1}}, {"invalid_quantity", {}}},
           Case{"price too high", surf, {{"qty", 1}, {"unitPricePt", 10000000001LL}}, {"invalid_price", {}}},
           Case{"bad phase", surf, {{"qty", 1}, {"unitPricePt", 1}, {"phaseId", "nope"}, {"surfaces", "M"}}, {"invalid_phase", {}}},
           Case{"no surfaces", surf, {{"qty", 1}, {"unitPricePt", 1}}, {"surfaces_required", {}}},
           Case{"nothing changes", surf, same, {"", kItems}},
           Case{"declined item", declined, {{"qty", 2}, {"unitPricePt", 5}}, {"", kItems}},
       }) {
    EXPECT_EQ(run("plan_item_update", {{"id", c.id}, {"input", c.input}}), c.outcome) << c.what;
  }
  EXPECT_EQ(col("qty", declined), "2");
  // The item was stored while its procedure asked for surfaces. The next edit must follow the
  // scope as it is now, not as it was when the item was added.
  set_row("procedures_catalog", surface_, {{"scope", std::string("tooth")}});
  ASSERT_EQ(run("plan_item_update", {{"id", surf}, {"input", {{"qty", 3}, {"unitPricePt", 7}, {"surfaces", "MO"}}}}),
            (Outcome{"", kItems}));
  // The surfaces "MO" were sent but are dropped under the tooth scope. Phase and description were
  // left out of the input, so they are cleared.
  EXPECT_EQ(col("surfaces", surf) + col("phase_id", surf) + col("description", surf), "<null><null><null>");
  // The edit carries no tooth, and the stored one stays.
  EXPECT_EQ(col("tooth_fdi", surf), "16");
}

TEST_F(PlanItemCommands, StatusSwitchAndRemovalFollowTheirTables) {
  struct Case { std::string plan_status, from, to, code; };
  std::vector<Case> cases;
  const std::vector<std::string> statuses = {"planned", "in_progress", "done", "declined"};
  // The row is the current status and the column the requested one, both in the order of statuses.
  // Row 0, column 1 is planned to in_progress, which is allowed; row 2, column 0 is done to
  // planned, which answers use_complete. Only the two moves between planned and in_progress
  // succeed, and asking for the status an item already has is refused.
  const std::vector<std::vector<std::string>> table = {
      {"invalid_transition", "", "use_complete", "use_decline"},
      {"", "invalid_transition", "use_complete", "use_decline"},
      {"use_complete", "invalid_transition", "invalid_transition", "invalid_transition"},
      {"use_decline", "invalid_transition", "invalid_transition", "invalid_transition"},
  };
  for (std::size_t i = 0; i < 4; ++i)
    for (std::size_t j = 0; j < 4; ++j) cases.push_back({"draft", statuses[i], statuses[j], table[i][j]});
  // In a draft plan done to planned would answer use_complete, and the next case would succeed.
  // Here both must answer plan_closed, so the plan's state is checked before the table.
  cases.push_back({"completed", "done", "planned", "plan_closed"});
  cases.push_back({"cancelled", "planned", "in_progress", "plan_closed"});
  for (const Case& c : cases) {
    const std::string what = c.plan_status + " plan, " + c.from + " -> " + c.to;
    std::string plan = new_plan();
    std::string item = new_item(plan, {{"procedureId", mouth_}});
    // The reason is written whatever the item's status, so that the check below can tell if a
    // switch clears it.
    set_row("treatment_plan_items", item, {{"status", c.from}, {"declined_reason", std::string("why")}});
    set_row("treatment_plans", plan, {{"status", c.plan_status}});
    EXPECT_EQ(run("plan_item_set_status", {{"id", item}, {"status", c.to}}),
              (Outcome{c.code, c.code.empty() ? kItems : Topics{}}))
        << what;
    // An accepted switch must show the new status and a refused one the old, so a refusal that had
    // already written would be caught.
    EXPECT_EQ(col("status", item), c.code.empty() ? c.to : c.from) << what;
    EXPECT_EQ(col("declined_reason", item), "why") << what;
    EXPECT_EQ(plan_status(plan), c.plan_status) << what;
  }
  // Status names are case-sensitive and are refused as input, before the unknown id "x" matters.
  EXPECT_EQ(call("plan_item_set_status", {{"id", "x"}, {"status", "Planned"}}).code, "bridge");

  struct Removal { std::string plan_status, item_status, code; };
  // Declined and in-progress items can be removed, done ones cannot. In a completed or cancelled
  // plan even a planned item stays.
  for (const Removal& r : std::vector<Removal>{{"draft", "declined", ""},
                                               {"accepted", "in_progress", ""},
                                               {"accepted", "done", "item_done"},
                                               {"completed", "planned", "plan_closed"},
                                               {"cancelled", "planned", "plan_closed"}}) {
    std::string plan = new_plan();
    std::string item = new_item(plan, {{"procedureId", mouth_}});
    set_row("treatment_plan_items", item, {{"status", r.item_status}});
    set_row("treatment_plans", plan, {{"status", r.plan_status}});
    EXPECT_EQ(run("plan_item_remove", {{"id", item}}), (Outcome{r.code, r.code.empty() ? kItems : Topics{}}))
        << r.plan_status << " " << r.item_status;
    // A removed item must look unknown to later commands, so a second removal is an error and not
    // a silent success.
    if (r.code.empty()) {
      EXPECT_EQ(run("plan_item_remove", {{"id", item}}).first, "not_found");
      EXPECT_EQ(run("plan_item_set_status", {{"id", item}, {"status", "planned"}}).first, "not_found");
    }
  }

  // Removing the last open item of an accepted plan leaves it accepted.
  std::string plan = new_plan();
  std::string open = new_item(plan, {{"procedureId", mouth_}});
  std::string done = new_item(plan, {{"procedureId", mouth_}});
  // With this item done, removing the open one leaves nothing unfinished, yet the plan must not
  // move on to completed by itself.
  set_row("treatment_plan_items", done, {{"status", std::string("done")}});
  set_row("treatment_plans", plan, {{"status", std::string("accepted")}});
  ASSERT_EQ(run("plan_item_remove", {{"id", open}}).first, "");
  EXPECT_EQ(plan_status(plan), "accepted");
  // An item of a deleted plan is gone for both commands.
  ASSERT_TRUE(write([&](vx::db::WriteTx& tx) { return vx::db::soft_delete_row(tx, "treatment_plans", plan); }));
  // In a live plan, done to in_progress answers invalid_transition. Getting not_found shows that
  // the deleted plan is noticed before the table is used.
  EXPECT_EQ(run("plan_item_set_status", {{"id", done}, {"status", "in_progress"}}).first, "not_found");
}

}  // namespace
}  // namespace vx::app
