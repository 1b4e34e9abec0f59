// The read-only plan commands through the dispatcher: totals recounted from
// quantity and price, the plan view's phases, unphased totals and target
// groups, the open items and tooth marks across a patient's plans, overflow
// refused per patient, and reads that never wait for a write in progress.

#include <future>

#include <gtest/gtest.h>

#include "plan_commands_fixture.hpp"
#include "vx/db/clinical/plan_status.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using Json = nlohmann::json;
using Ordered = nlohmann::ordered_json;
using Names = std::vector<std::string>;

// Each case builds plans through the commands, pushes rows into states with set_row or a write
// transaction where a command would be in the way, then reads them back through call(). Answers
// are checked twice over: the parsed value for content, and the raw text where the order of
// members matters. decline() and totals_of() supply the two things the cases share, a declined
// item and the expected shape of a totals object. The last case is different in that it holds a
// write transaction open on one thread while the reads run on another.
class PlanReads : public PlanCommandFixture {
 protected:
  // Declines through the database function in its own write transaction, not through the
  // dispatcher. The date and reason are fixed because the totals case reads exactly these two
  // values back. The topics returned by changed_topics are discarded, as they are no part of what
  // these cases check.
  void decline(const std::string& item) {
    auto r = write([&](vx::db::WriteTx& tx) {
      return vx::db::decline_plan_item(tx, item, vx::db::DeclineInput{"2026-01-02", "cost"});
    });
    EXPECT_TRUE(r);
    changed_topics(std::chrono::milliseconds(100));
  }
};

// Derives remainingPt from the other two amounts, so an expectation cannot contradict itself:
// totals_of(100000, 20000, 3, 1) expects 80000 remaining. Json compares objects by key, so
// equality with this value says nothing about member order; that is checked on the raw text
// elsewhere.
Json totals_of(std::int64_t planned, std::int64_t done, std::uint32_t items, std::uint32_t done_items) {
  return {{"plannedPt", planned}, {"donePt", done}, {"remainingPt", planned - done}, {"items", items},
          {"doneItems", done_items}};
}

TEST_F(PlanReads, TotalsCountEveryItemButTheDeclinedFromQuantityTimesPrice) {
  std::string plan = new_plan({{"title", "Main"}});
  // The only item with a quantity other than one: 2 times 15000 must add 30000 to the plan, which
  // a sum of bare unit prices would miss.
  new_item(plan, {{"procedureId", tooth_}, {"tooth", 11}, {"qty", 2}, {"unitPricePt", 15000}});
  std::string done = new_item(plan, {{"procedureId", tooth_}, {"tooth", 21}, {"unitPricePt", 20000}});
  std::string started = new_item(plan, {{"procedureId", tooth_}, {"tooth", 36}, {"unitPricePt", 50000}});
  std::string declined = new_item(plan, {{"procedureId", tooth_}, {"tooth", 46}, {"unitPricePt", 30000}});
  // Done is written straight into the row, so no visit or performed work is needed for it. The
  // in-progress state below goes through its command instead.
  set_row("treatment_plan_items", done, {{"status", std::string("done")}});
  ASSERT_TRUE(call("plan_item_set_status", {{"id", started}, {"status", "in_progress"}}).value);
  decline(declined);

  // Planned is 30000 + 20000 + 50000 = 100000; the declined 30000 is in neither the amount nor the
  // count of three. The in-progress item counts as planned but not as done, so done is only the
  // 20000 of the one finished item.
  const Json expected = totals_of(100000, 20000, 3, 1);
  auto list = call("plans_list", {{"patientId", patient_}});
  ASSERT_TRUE(list.value) << list.code;
  ASSERT_EQ(list.value->size(), 1u);
  EXPECT_EQ(list.value->at(0).at("totals"), expected);
  auto view = call("plan_get", {{"id", plan}});
  ASSERT_TRUE(view.value) << view.code;
  // The list and the single view must agree on the same totals for the same plan.
  EXPECT_EQ(view.value->at("plan").at("totals"), expected);
  // Declining takes an item out of the totals but not out of the view: it is still there as the
  // fourth item, with its date and reason.
  const Json& last = view.value->at("items").at(3);
  EXPECT_EQ(last.at("status"), "declined");
  EXPECT_EQ(last.at("declinedOn"), "2026-01-02");
  EXPECT_EQ(last.at("declinedReason"), "cost");
}

// Builds one plan holding every kind of target, a deleted phase, a declined item and an item
// without a price, then checks member order, item order, the split of the totals and the target
// groups on a single answer.
TEST_F(PlanReads, PlanViewSendsEveryMemberInOrderAndSplitsTheTotals) {
  // A title of blanks is accepted on creation and must come back as null.
  std::string plan = new_plan({{"title", "  "}, {"notes", "n"}});
  std::string a = new_phase(plan, "A");
  std::string b = new_phase(plan, "B");
  std::string gone = new_phase(plan, "Gone");
  // B first in the order: its sort becomes 1.
  ASSERT_TRUE(call("plan_phases_reorder", {{"ids", {b, a}}}).value);
  // The arch sent here does not belong to a tooth procedure; the item is expected back with tooth
  // 48 and a null arch.
  new_item(plan, {{"procedureId", tooth_}, {"tooth", 48}, {"phaseId", a}, {"arch", "upper"}});
  // Lower case surfaces go in and "MO" is expected out.
  new_item(plan, {{"procedureId", surface_}, {"tooth", 11}, {"surfaces", "mo"}, {"phaseId", b}});
  new_item(plan, {{"procedureId", arch_}, {"arch", "lower"}, {"phaseId", gone}});
  std::string mouth = new_item(plan, {{"procedureId", mouth_}});
  new_item(plan, {{"procedureId", arch_}, {"arch", "upper"}});
  std::string declined = new_item(plan, {{"procedureId", tooth_}, {"tooth", 36}});
  std::string unpriced = new_item(plan, {{"procedureId", tooth_}, {"tooth", 36}});
  ASSERT_TRUE(call("plan_phase_delete", {{"id", gone}}).value);
  // The deleted phase's item keeps its phase id but counts as unphased.
  ASSERT_TRUE(write([&](vx::db::WriteTx& tx) {
    // Only one item has the lower arch, the one created in the deleted phase, so this query picks
    // it out. The update then makes sure its row carries the deleted phase's id, whatever the
    // delete did to it.
    auto items = q("SELECT id FROM treatment_plan_items WHERE arch = 'lower'");
    return vx::db::update_row(tx, "treatment_plan_items", items, {{"phase_id", gone}});
  }));
  // An empty SqlValue removes the price. The item must then read as price 0 and line total 0,
  // while still counting as an item.
  set_row("treatment_plan_items", unpriced, {{"unit_price_pt", vx::db::SqlValue{}}});
  set_row("treatment_plan_items", declined, {{"status", std::string("declined")}});

  auto view = call("plan_get", {{"id", plan}});
  ASSERT_TRUE(view.value) << view.code;
  // The raw text is parsed again into ordered_json because the plain Json type sorts its keys and
  // would hide the order the members were sent in.
  const Ordered raw = Ordered::parse(view.raw);
  EXPECT_EQ(member_names(raw), (Names{"plan", "phases", "items", "unphased", "byTarget"}));
  EXPECT_EQ(member_names(raw.at("plan")), (Names{"id", "patientId", "title", "status", "doctorId", "acceptedAt",
                                                 "notes", "createdAt", "totals"}));
  EXPECT_EQ(member_names(raw.at("plan").at("totals")),
            (Names{"plannedPt", "donePt", "remainingPt", "items", "doneItems"}));
  EXPECT_EQ(member_names(raw.at("phases").at(0)), (Names{"id", "name", "sort", "totals"}));
  EXPECT_EQ(member_names(raw.at("items").at(0)),
            (Names{"id", "planId", "phaseId", "procedureId", "nameAr", "nameEn", "scope", "tooth", "surfaces", "arch",
                   "description", "qty", "unitPricePt", "lineTotalPt", "status", "sort", "declinedOn",
                   "declinedReason"}));
  EXPECT_EQ(member_names(raw.at("byTarget").at(0)), (Names{"key", "tooth", "arch", "totals"}));

  const Json& v = *view.value;
  EXPECT_TRUE(v.at("plan").at("title").is_null());
  EXPECT_TRUE(v.at("plan").at("doctorId").is_null());
  EXPECT_TRUE(v.at("plan").at("acceptedAt").is_null());
  EXPECT_EQ(v.at("plan").at("status"), "draft");
  // The deleted phase is not listed, and B comes before A because of the reorder, although A was
  // created first.
  ASSERT_EQ(v.at("phases").size(), 2u);
  EXPECT_EQ(v.at("phases").at(0).at("id"), b);
  // Neither item was given a price, so these amounts come from the procedures: 20000 for the
  // surface one, 15000 for the tooth one.
  EXPECT_EQ(v.at("phases").at(0).at("totals"), totals_of(20000, 0, 1, 0));
  EXPECT_EQ(v.at("phases").at(1).at("totals"), totals_of(15000, 0, 1, 0));
  // Phase B's item, phase A's, then the deleted phase's in that phase's place, then the unphased.
  const Json& items = v.at("items");
  // All seven items are sent, the declined one included, which is why this count differs from the
  // six in the plan's totals.
  ASSERT_EQ(items.size(), 7u);
  EXPECT_EQ(items.at(0).at("surfaces"), "MO");
  EXPECT_EQ(items.at(0).at("scope"), "surface");
  EXPECT_EQ(items.at(1).at("tooth"), 48);
  EXPECT_TRUE(items.at(1).at("arch").is_null());
  EXPECT_EQ(items.at(2).at("phaseId"), gone);
  EXPECT_EQ(items.at(3).at("id"), mouth);
  EXPECT_TRUE(items.at(3).at("tooth").is_null());
  // The unpriced item was added last and has no phase, so it closes the list.
  EXPECT_EQ(items.at(6).at("unitPricePt"), 0);
  EXPECT_EQ(items.at(6).at("lineTotalPt"), 0);
  // The amounts are the lower arch of the deleted phase, the mouth item and the upper arch. The
  // fourth item is the unpriced one, adding 0; the declined item is not counted.
  EXPECT_EQ(v.at("unphased"), totals_of(50000 + 30000 + 50000, 0, 4, 0));

  // Adds the phases and the unphased part member by member: 20000 + 15000 + 130000 gives 165000
  // planned over 1 + 1 + 4 = 6 items. Equality with the plan's own totals shows that no item is
  // lost or counted in two places.
  Json sum = totals_of(0, 0, 0, 0);
  for (const Json& t : {v.at("phases").at(0).at("totals"), v.at("phases").at(1).at("totals"), v.at("unphased")})
    for (auto it = t.begin(); it != t.end(); ++it)
      sum[it.key()] = sum[it.key()].get<std::int64_t>() + it->get<std::int64_t>();
  EXPECT_EQ(sum, v.at("plan").at("totals"));

  Names keys;
  for (const Json& g : v.at("byTarget")) keys.push_back(g.at("key"));
  // Teeth come first by number, then the upper arch, the lower arch and the mouth, independent of
  // the order of the items. Tooth 48 was added first and still follows 11 and 36.
  EXPECT_EQ(keys, (Names{"tooth:11", "tooth:36", "tooth:48", "arch:upper", "arch:lower", "mouth"}));
  // Tooth 36 carries the declined item and the unpriced one. Only the latter counts, so the group
  // has one item and an amount of 0.
  EXPECT_EQ(v.at("byTarget").at(1).at("totals"), totals_of(0, 0, 1, 0));
  EXPECT_EQ(v.at("byTarget").at(3).at("arch"), "upper");
  EXPECT_TRUE(v.at("byTarget").at(3).at("tooth").is_null());
}

TEST_F(PlanReads, PlansListAndPlanGetMissesAndEmptyPlans) {
  std::string old_plan = new_plan({{"title", "old"}});
  clock_.set_wall_ms(1'800'000'000'000);
  std::string cancelled = new_plan({{"title", "later"}});
  ASSERT_TRUE(call("plan_set_status", {{"id", cancelled}, {"status", "cancelled"}}).value);
  std::string deleted = new_plan();
  ASSERT_TRUE(call("plan_delete", {{"id", deleted}}).value);

  auto list = call("plans_list", {{"patientId", patient_}});
  ASSERT_TRUE(list.value) << list.code;
  // A cancelled plan stays in the list; only the deleted one is left out.
  ASSERT_EQ(list.value->size(), 2u);
  for (const Json& p : *list.value) EXPECT_NE(p.at("id"), deleted);

  // An empty code stands for success with an empty array, any other for the refusal expected.
  struct Case { const char* what; std::string command; Json args; std::string code; };
  // An unknown or empty patient id is an empty list and not an error, whereas a plan that cannot
  // be found is not_found. Ids are matched as sent, so a leading blank misses an existing plan. A
  // missing or wrongly typed argument gives "bridge".
  for (const Case& c : {Case{"unknown patient", "plans_list", {{"patientId", "nobody"}}, ""},
                        Case{"empty patient id", "plans_list", {{"patientId", ""}}, ""},
                        Case{"deleted plan", "plan_get", {{"id", deleted}}, "not_found"},
                        Case{"untrimmed id", "plan_get", {{"id", " " + old_plan}}, "not_found"},
                        Case{"number id", "plan_get", {{"id", 5}}, "bridge"},
                        Case{"missing patient", "plans_list", Json::object(), "bridge"}}) {
    auto a = call(c.command, c.args);
    if (c.code.empty()) {
      ASSERT_TRUE(a.value) << c.what << " " << a.code;
      EXPECT_EQ(*a.value, Json::array()) << c.what;
    } else {
      EXPECT_EQ(a.code, c.code) << c.what;
      if (c.code == "not_found") { EXPECT_EQ(a.message, "not found") << c.what; }
    }
  }

  // Empty texts are written directly into the row to show that the read itself turns them into
  // null.
  set_row("treatment_plans", old_plan, {{"title", std::string()}, {"doctor_id", std::string()}});
  auto empty = call("plan_get", {{"id", old_plan}});
  ASSERT_TRUE(empty.value);
  EXPECT_TRUE(empty.value->at("plan").at("title").is_null());
  EXPECT_TRUE(empty.value->at("plan").at("doctorId").is_null());
  // Without items the arrays are empty but present, and the unphased totals are an object of
  // zeros, not null.
  EXPECT_EQ(empty.value->at("items"), Json::array());
  EXPECT_EQ(empty.value->at("byTarget"), Json::array());
  EXPECT_EQ(empty.value->at("unphased"), totals_of(0, 0, 0, 0));
}

// One set of plans serves both reads, which select differently: open items leave out finished
// work, while tooth marks count it.
TEST_F(PlanReads, OpenItemsAndToothMarksAcrossThePatientsPlans) {
  std::string draft = new_plan();
  clock_.set_wall_ms(1'750'000'000'000);
  std::string accepted = new_plan({{"title", "Accepted"}});
  std::string completed = new_plan();
  std::string cancelled = new_plan();
  // Added before the phase and its item exist. It is still expected after the phased item, so the
  // order cannot simply be the order of adding.
  std::string d_unphased = new_item(draft, {{"procedureId", tooth_}, {"tooth", 21}});
  std::string phase = new_phase(draft, "first");
  std::string d_phased = new_item(draft, {{"procedureId", tooth_}, {"tooth", 16}, {"phaseId", phase}});
  std::string d_done = new_item(draft, {{"procedureId", tooth_}, {"tooth", 16}});
  std::string a_started = new_item(accepted, {{"procedureId", arch_}, {"arch", "upper"}});
  std::string a_declined = new_item(accepted, {{"procedureId", tooth_}, {"tooth", 55}});
  std::string c_done = new_item(completed, {{"procedureId", tooth_}, {"tooth", 36}});
  // Tooth 16 appears again in the cancelled plan and in the removed item below; neither may raise
  // its mark above two.
  new_item(cancelled, {{"procedureId", tooth_}, {"tooth", 16}});
  std::string removed = new_item(accepted, {{"procedureId", tooth_}, {"tooth", 16}});
  ASSERT_TRUE(call("plan_item_remove", {{"id", removed}}).value);
  set_row("treatment_plan_items", d_done, {{"status", std::string("done")}});
  set_row("treatment_plan_items", c_done, {{"status", std::string("done")}});
  ASSERT_TRUE(call("plan_item_set_status", {{"id", a_started}, {"status", "in_progress"}}).value);
  set_row("treatment_plan_items", a_declined, {{"status", std::string("declined")}});
  // Plan statuses are set on the rows only after the items are in place, so no command has to
  // accept these combinations.
  set_row("treatment_plans", accepted, {{"status", std::string("accepted")}});
  set_row("treatment_plans", completed, {{"status", std::string("completed")}});
  set_row("treatment_plans", cancelled, {{"status", std::string("cancelled")}});

  auto open = call("plan_open_items", {{"patientId", patient_}});
  ASSERT_TRUE(open.value) << open.code;
  const Ordered raw = Ordered::parse(open.raw);
  // Left are the two planned items of the draft and the started one of the accepted plan. Done,
  // declined and removed items drop out, as does the planned item of the cancelled plan.
  ASSERT_EQ(raw.size(), 3u);
  EXPECT_EQ(member_names(raw.at(0)), (Names{"planTitle", "planId", "planStatus", "item"}));
  const Json& rows = *open.value;
  EXPECT_EQ(rows.at(0).at("item").at("id"), d_phased);
  EXPECT_EQ(rows.at(0).at("planStatus"), "draft");
  EXPECT_TRUE(rows.at(0).at("planTitle").is_null());
  EXPECT_EQ(rows.at(1).at("item").at("id"), d_unphased);
  EXPECT_EQ(rows.at(2).at("item").at("id"), a_started);
  EXPECT_EQ(rows.at(2).at("planTitle"), "Accepted");
  EXPECT_EQ(rows.at(2).at("planStatus"), "accepted");
  EXPECT_EQ(rows.at(2).at("item").at("status"), "in_progress");

  auto marks = call("plan_tooth_marks", {{"patientId", patient_}});
  ASSERT_TRUE(marks.value) << marks.code;
  // Tooth 16 has one planned and one done item in the draft, giving total 2 and done 1. Tooth 36
  // counts although its plan is completed, the declined item on 55 leaves no mark, and the arch
  // item has no tooth to mark.
  EXPECT_EQ(*marks.value, Json::parse(R"([{"tooth":16,"total":2,"done":1},{"tooth":21,"total":1,"done":0},)"
                                      R"({"tooth":36,"total":1,"done":1}])"));
  EXPECT_EQ(member_names(Ordered::parse(marks.raw).at(0)), (Names{"tooth", "total", "done"}));

  for (const char* command : {"plan_open_items", "plan_tooth_marks"}) {
    auto none = call(command, {{"patientId", "nobody"}});
    ASSERT_TRUE(none.value) << command;
    EXPECT_EQ(*none.value, Json::array()) << command;
  }
}

TEST_F(PlanReads, AnOverflowingPlanFailsItsPatientsReadsButNotTheToothMarksOrOthers) {
  std::string other = create(patient_form("Other Patient"));
  std::string fine = new_plan(Json::object(), other);
  new_item(fine, {{"procedureId", tooth_}, {"tooth", 11}});
  std::string plan = new_plan();
  std::string item = new_item(plan, {{"procedureId", tooth_}, {"tooth", 11}});
  // Twice 4611686018427387905 is 9223372036854775810, three more than a signed 64-bit integer can
  // hold, while the unit price alone still fits. The values go straight into the row.
  set_row("treatment_plan_items", item,
          {{"qty", std::int64_t{2}}, {"unit_price_pt", std::int64_t{4'611'686'018'427'387'905}}});

  auto view = call("plan_get", {{"id", plan}});
  EXPECT_EQ(view.code, "amount_too_large");
  EXPECT_EQ(view.message, "validation failed: amount_too_large");
  // One overflowing plan fails the whole list of its patient; there is no partial answer.
  EXPECT_EQ(call("plans_list", {{"patientId", patient_}}).code, "amount_too_large");
  EXPECT_EQ(call("plan_open_items", {{"patientId", patient_}}).code, "amount_too_large");
  // Tooth marks only count items and send no amounts, so they still answer for the same patient.
  auto marks = call("plan_tooth_marks", {{"patientId", patient_}});
  ASSERT_TRUE(marks.value) << marks.code;
  EXPECT_EQ(marks.value->size(), 1u);
  auto others = call("plans_list", {{"patientId", other}});
  ASSERT_TRUE(others.value) << others.code;
  EXPECT_EQ(others.value->at(0).at("totals").at("plannedPt"), 15000);
}

TEST_F(PlanReads, ReadsAnswerWhileAWriteTransactionIsOpen) {
  std::string plan = new_plan();
  // The two promises fix the order of the threads: entered reports that the transaction body is
  // running, release lets it end.
  std::promise<void> entered;
  std::promise<void> release;
  auto holder = std::async(std::launch::async, [&] {
    return write([&](vx::db::WriteTx&) -> vx::db::DbResult<void> {
      entered.set_value();
      release.get_future().wait();
      return {};
    });
  });
  // Without this wait the reads could finish before the write transaction is open, and the case
  // would prove nothing.
  entered.get_future().wait();
  // The reads get a thread of their own so that this one can give up waiting. Run here, a blocked
  // read would keep release from being set and the case would hang.
  auto reads = std::async(std::launch::async, [&] {
    std::vector<std::string> codes;
    for (auto [command, key, value] : {std::tuple{"plans_list", "patientId", patient_},
                                       std::tuple{"plan_get", "id", plan},
                                       std::tuple{"plan_open_items", "patientId", patient_},
                                       std::tuple{"plan_tooth_marks", "patientId", patient_}}) {
      auto a = call(command, {{key, value}});
      codes.push_back(a.value ? "ok" : a.code);
    }
    return codes;
  });
  // A hang guard only: reads stuck behind the write never answer before it ends.
  const bool answered = reads.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  // Must come before the assertions. They return early on failure, and the destructor of a future
  // from std::async waits for its task, which would then wait for release without end.
  release.set_value();
  ASSERT_TRUE(holder.get());
  ASSERT_TRUE(answered);
  EXPECT_EQ(reads.get(), (Names{"ok", "ok", "ok", "ok"}));
}

}  // namespace
}  // namespace vx::app
