/*
 * Checks how finished dental work is written to performed_procedures, both unplanned work and work
 * that completes a plan item, and how such rows are read back. The first two tests are tables of
 * cases: a case runs one write as the owner, then compares either the stored row, flattened to one
 * line of text by SQL, or the refusal code with the expected text. The same helper also hands back
 * the tables the transaction touched, so a case can prove that the chart or the plan was changed
 * or left alone. The last test inserts rows directly, including ones the write path would refuse,
 * and looks at what the readers compute from them.
 */
#include "vx/db/clinical/performed_work.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "clinical_fixture.hpp"

namespace vx::db::testing {
namespace {

// Holds one patient, two live doctors, one soft-deleted doctor and a visit that names the first
// doctor. The tests add their own procedures, plans and further visits on top of these.
class PerformedWorkTest : public ClinicalFixture {
 protected:
  void SetUp() override {
    ClinicalFixture::SetUp();
    patient_ = add_patient();
    doctor_ = insert("doctors", {{"name_en", std::string("Dr Sara")}});
    other_doctor_ = insert("doctors", {{"name_en", std::string("Dr Omar")}});
    gone_doctor_ = insert("doctors", {{"name_en", std::string("Dr Gone")}});
    // Soft deletion keeps the row and its id, so gone_doctor_ names a doctor that exists but no
    // longer counts. The "deleted doctor" case expects doctor_required for it, the same refusal as
    // for no doctor at all.
    write([&](WriteTx& tx) { return soft_delete_row(tx, "doctors", gone_doctor_); });
    visit_ = add_visit(patient_, {{"doctor_id", doctor_}});
  }

  // Runs `work`; gives its value (or refusal) with the tables it touched.
  template <class F>
  std::pair<DbResult<std::string>, std::vector<std::string>> run(F&& work) {
    // Filled inside the callback because tx exists only there, and after the work has run so that
    // its writes are in the list. A refused write fills it too, but the tests compare it only on
    // success.
    std::vector<std::string> touched;
    auto r = as(owner(), [&](WriteTx& tx) {
      auto w = work(tx);
      touched = touched_tables_to_vec(tx);
      return w;
    });
    return {r, touched};
  }

  // The stored row: tooth|surfaces|arch|qty|price|doctor|plan item|notes.
  std::string stored(const std::string& id) {
    // Joining text with || gives NULL as soon as one part is NULL, so the columns a case may leave
    // empty go through coalesce and show as '-'. The two doctors become fixed words so that the
    // expected text needs no generated ids. A ninth field follows the notes: 1 when performed_at
    // equals the present fixture time, which means the row must be read before the clock moves
    // again.
    return q("SELECT coalesce(tooth_fdi, '-') || '|' || coalesce(surfaces, '-') || '|' || coalesce(arch, '-') || '|' "
             "|| qty || '|' || unit_price_pt || '|' || CASE doctor_id WHEN '" + doctor_ + "' THEN 'visit doctor' "
             "WHEN '" + other_doctor_ + "' THEN 'other doctor' ELSE coalesce(doctor_id, '-') END || '|' || "
             "coalesce(plan_item_id, '-') || '|' || coalesce(notes, '-') || '|' || "
             "(performed_at = " + std::to_string(now()) + ") FROM performed_procedures WHERE id = '" + id + "'");
  }

  // Row ids. visit_ belongs to patient_ and carries doctor_, which is why work stored without a
  // doctor of its own reads "visit doctor".
  std::string patient_, doctor_, other_doctor_, gone_doctor_, visit_;
};

// The cases with two faults pin the order of the checks. A deleted visit wins over a deleted
// procedure and quantity 0, quantity wins over price, price over the tooth, and the tooth over the
// surfaces.
TEST_F(PerformedWorkTest, RecordingUnplannedWorkChecksInOrderAndKeepsWhatTheScopeAllows) {
  // The default prices differ by scope, so the price in an expected row also shows that it came
  // from the right catalogue row: 10000 for tooth, 5000 for surface, 20000 for arch.
  const std::string tooth = add_procedure("tooth", 10'000);
  const std::string surface = add_procedure("surface", 5'000);
  const std::string arch = add_procedure("arch", 20'000);
  // Stored as sync could bring it: a mouth procedure naming an effect applies none.
  const std::string mouth = insert("procedures_catalog", {{"name_en", std::string("Mouth")},
                                                          {"scope", std::string("mouth")},
                                                          {"chart_effect", std::string("crown")},
                                                          {"default_price_pt", std::int64_t{3'000}}});
  // The only procedure in this test whose effect reaches the chart: it works on a tooth, so
  // recording it also writes to tooth_findings.
  const std::string crown = insert("procedures_catalog", {{"name_en", std::string("Crown")},
                                                          {"scope", std::string("tooth")},
                                                          {"chart_effect", std::string("crown")},
                                                          {"default_price_pt", std::int64_t{90'000}}});
  // Without a catalogue price and without a given one the work is stored at price 0; it is not
  // refused.
  const std::string no_price = add_procedure("tooth", std::nullopt);
  // An inactive procedure can still be recorded, unlike a deleted one. No scope is given here, yet
  // the case expects tooth 16 to be kept, so the column's default must act per tooth.
  const std::string inactive = insert("procedures_catalog", {{"name_en", std::string("Old")},
                                                             {"active", std::int64_t{0}},
                                                             {"default_price_pt", std::int64_t{1}}});
  const std::string deleted = add_procedure("tooth");
  write([&](WriteTx& tx) { return soft_delete_row(tx, "procedures_catalog", deleted); });
  // With no doctor on the visit there is nothing to fall back on, so a blank doctor in the input
  // ends in doctor_required.
  const std::string no_doctor_visit = add_visit(patient_);
  // A closed visit still takes work; the case expects an ordinary row.
  const std::string closed_visit = add_visit(patient_, {{"doctor_id", doctor_}, {"status", std::string("closed")}});
  const std::string gone_visit = add_visit(patient_, {{"doctor_id", doctor_}});
  write([&](WriteTx& tx) { return soft_delete_row(tx, "visits", gone_visit); });

  using U = UnplannedInput;
  // Quantity runs from 1 to 999 and price from 0 to 10,000,000,000, and the cases sit on both
  // sides of those limits. Places follow the scope: an arch procedure given tooth 16, arch upper
  // and surfaces MO keeps only "upper", while a tooth procedure given tooth 18 and MO keeps only
  // 18. Surfaces are put in a fixed order and upper case, so "dom" is stored as "MOD". Arch words
  // are matched exactly, so "Upper" and " upper" are refused.
  struct Case {
    const char* label;
    std::string visit;
    UnplannedInput input;
    std::string expect;  // the stored row, or the refusal
    // The initializer lets a case leave the list out; only the one with a chart effect names a
    // second table. The lists are compared as vectors, so their order counts.
    std::vector<std::string> touched = {"performed_procedures"};
  } cases[] = {
      {"qty 1", visit_, U{.procedure_id = tooth, .tooth = 16, .qty = 1}, "16|-|-|1|10000|visit doctor|-|-|1"},
      {"qty 999", visit_, U{.procedure_id = tooth, .tooth = 16, .qty = 999}, "16|-|-|999|10000|visit doctor|-|-|1"},
      {"qty 0", visit_, U{.procedure_id = tooth, .tooth = 16, .qty = 0}, "invalid_quantity"},
      {"qty 1000", visit_, U{.procedure_id = tooth, .tooth = 16, .qty = 1000}, "invalid_quantity"},
      {"price 0", visit_, U{.procedure_id = tooth, .tooth = 16, .unit_price_pt = 0}, "16|-|-|1|0|visit doctor|-|-|1"},
      {"price 10,000,000,000", visit_, U{.procedure_id = tooth, .tooth = 16, .unit_price_pt = 10'000'000'000},
       "16|-|-|1|10000000000|visit doctor|-|-|1"},
      {"price 10,000,000,001", visit_, U{.procedure_id = tooth, .tooth = 16, .unit_price_pt = 10'000'000'001},
       "invalid_price"},
      {"price -1", visit_, U{.procedure_id = tooth, .tooth = 16, .unit_price_pt = -1}, "invalid_price"},
      {"catalogue price NULL", visit_, U{.procedure_id = no_price, .tooth = 16}, "16|-|-|1|0|visit doctor|-|-|1"},
      {"bad qty and bad price", visit_, U{.procedure_id = tooth, .tooth = 16, .qty = 0, .unit_price_pt = -1},
       "invalid_quantity"},
      {"bad price and no tooth", visit_, U{.procedure_id = tooth, .unit_price_pt = -1}, "invalid_price"},
      {"arch upper", visit_, U{.procedure_id = arch, .tooth = 16, .arch = "upper", .surfaces = "MO"},
       "-|-|upper|1|20000|visit doctor|-|-|1"},
      {"arch lower", visit_, U{.procedure_id = arch, .arch = "lower"}, "-|-|lower|1|20000|visit doctor|-|-|1"},
      {"arch Upper", visit_, U{.procedure_id = arch, .arch = "Upper"}, "arch_required"},
      {"arch ' upper'", visit_, U{.procedure_id = arch, .arch = " upper"}, "arch_required"},
      {"no arch", visit_, U{.procedure_id = arch}, "arch_required"},
      {"tooth 18", visit_, U{.procedure_id = tooth, .tooth = 18, .surfaces = "MO"}, "18|-|-|1|10000|visit doctor|-|-|1"},
      {"tooth 51", visit_, U{.procedure_id = tooth, .tooth = 51}, "51|-|-|1|10000|visit doctor|-|-|1"},
      {"tooth 85", visit_, U{.procedure_id = tooth, .tooth = 85}, "85|-|-|1|10000|visit doctor|-|-|1"},
      {"tooth 19", visit_, U{.procedure_id = tooth, .tooth = 19}, "invalid_tooth"},
      {"tooth 50", visit_, U{.procedure_id = tooth, .tooth = 50}, "invalid_tooth"},
      {"tooth 56", visit_, U{.procedure_id = tooth, .tooth = 56}, "invalid_tooth"},
      {"tooth 90", visit_, U{.procedure_id = tooth, .tooth = 90}, "invalid_tooth"},
      {"no tooth", visit_, U{.procedure_id = tooth}, "invalid_tooth"},
      {"surfaces dom", visit_, U{.procedure_id = surface, .tooth = 36, .surfaces = "dom"},
       "36|MOD|-|1|5000|visit doctor|-|-|1"},
      {"surfaces x", visit_, U{.procedure_id = surface, .tooth = 36, .surfaces = "x"}, "invalid_surfaces"},
      {"surfaces empty", visit_, U{.procedure_id = surface, .tooth = 36, .surfaces = ""}, "surfaces_required"},
      {"no surfaces", visit_, U{.procedure_id = surface, .tooth = 36}, "surfaces_required"},
      {"surface scope, bad tooth", visit_, U{.procedure_id = surface, .tooth = 19, .surfaces = "x"}, "invalid_tooth"},
      {"mouth drops everything", visit_,
       U{.procedure_id = mouth, .tooth = 16, .arch = "upper", .surfaces = "MO", .notes = "  "},
       "-|-|-|1|3000|visit doctor|-|-|1"},
      {"effect on the chart", visit_, U{.procedure_id = crown, .tooth = 26, .notes = " fitted "},
       "26|-|-|1|90000|visit doctor|-|fitted|1", {"performed_procedures", "tooth_findings"}},
      {"blank doctor", visit_, U{.procedure_id = tooth, .doctor_id = "  ", .tooth = 16},
       "16|-|-|1|10000|visit doctor|-|-|1"},
      {"given doctor wins", visit_, U{.procedure_id = tooth, .doctor_id = " " + other_doctor_, .tooth = 16},
       "16|-|-|1|10000|other doctor|-|-|1"},
      {"no doctor anywhere", no_doctor_visit, U{.procedure_id = tooth, .doctor_id = " ", .tooth = 16},
       "doctor_required"},
      {"deleted doctor", visit_, U{.procedure_id = tooth, .doctor_id = gone_doctor_, .tooth = 16}, "doctor_required"},
      {"closed visit", closed_visit, U{.procedure_id = tooth, .tooth = 16}, "16|-|-|1|10000|visit doctor|-|-|1"},
      {"inactive procedure", visit_, U{.procedure_id = inactive, .tooth = 16}, "16|-|-|1|1|visit doctor|-|-|1"},
      {"deleted procedure", visit_, U{.procedure_id = deleted, .tooth = 16}, "invalid_procedure"},
      {"unknown procedure", visit_, U{.procedure_id = "nope", .tooth = 16}, "invalid_procedure"},
      {"deleted visit", gone_visit, U{.procedure_id = deleted, .qty = 0}, "not found"},
  };
  for (auto& c : cases) {
    // Moving the clock gives this case a time of its own, so the closing 1 in the stored text
    // proves that performed_at was taken from this write and not from an earlier one.
    set_now(now() + 1);
    // Rows pile up from case to case, so a refusal is checked against the count just before it and
    // not against zero.
    const std::int64_t rows = qi("SELECT count(*) FROM performed_procedures");
    auto [r, touched] = run([&](WriteTx& tx) { return record_performed(tx, c.visit, c.input); });
    if (!r) {
      EXPECT_EQ(outcome(r), c.expect) << c.label;
      EXPECT_EQ(qi("SELECT count(*) FROM performed_procedures"), rows) << c.label;
      continue;
    }
    // On success the result is the id of the new row, which is how the row is found again.
    EXPECT_EQ(stored(*r), c.expect) << c.label;
    EXPECT_EQ(touched, c.touched) << c.label;
  }
}

// Completing an item marks it done and writes a performed row that takes its tooth, quantity and
// price from the item. The plan follows: it is completed once no open item is left, and a draft is
// first accepted if the caller allows that.
TEST_F(PerformedWorkTest, CompletingAPlanItem) {
  // No default price is given here, so the 45000 expected later can only come from the plan item.
  const std::string crown = insert("procedures_catalog", {{"name_en", std::string("Crown")},
                                                          {"scope", std::string("tooth")},
                                                          {"chart_effect", std::string("crown")}});
  const std::string cleaning = add_procedure("mouth", 1'000);
  // A second patient whose visit has a doctor, so the mismatch case is refused for the patient and
  // not for a missing doctor.
  const std::string stranger = add_patient();
  const std::string stranger_visit = add_visit(stranger, {{"doctor_id", doctor_}});

  // The three lists differ in two ways: treatment_plans appears only when the plan's status moves,
  // and tooth_findings only when the procedure has a chart effect.
  const std::vector<std::string> all = {"performed_procedures", "tooth_findings", "treatment_plan_items",
                                        "treatment_plans"};
  const std::vector<std::string> plan_unchanged = {"performed_procedures", "tooth_findings", "treatment_plan_items"};
  const std::vector<std::string> no_chart = {"performed_procedures", "treatment_plan_items"};
  // The item statuses decide what becomes of the plan. With planned, done and declined, completing
  // the first leaves nothing open and the plan turns completed; with planned and planned, one is
  // still open and the plan stays accepted. A draft with a single in_progress item passes through
  // acceptance and ends completed in one call.
  struct Case {
    const char* label;
    const char* plan_status;
    std::vector<const char*> items;  // the first is completed; the others only count
    bool accept_draft;
    bool stranger_visit;
    std::string expect;  // "ok" or the refusal
    const char* plan_after;
    // True only where the call itself accepted a draft. Plans that start out accepted have no
    // acceptance time here, and completing them does not fill one in.
    bool accepted_at_after;
    // Left empty for refusals, where the list is not compared.
    std::vector<std::string> touched = {};
  } cases[] = {
      {"draft without accept draft", "draft", {"planned"}, false, false, "plan_not_accepted", "draft", false},
      {"draft with accept draft", "draft", {"planned", "planned"}, true, false, "ok", "accepted", true, all},
      {"draft accepted, then the last item", "draft", {"in_progress"}, true, false, "ok", "completed", true, all},
      {"accepted, last open item", "accepted", {"planned", "done", "declined"}, false, false, "ok", "completed",
       false, all},
      {"accepted, one left open", "accepted", {"planned", "planned"}, false, false, "ok", "accepted", false,
       plan_unchanged},
      {"declined item", "accepted", {"declined", "planned"}, false, false, "invalid_transition", "accepted", false},
      {"done item", "accepted", {"done", "planned"}, false, false, "invalid_transition", "accepted", false},
      {"completed plan", "completed", {"planned"}, true, false, "plan_closed", "completed", false},
      {"cancelled plan", "cancelled", {"planned"}, false, false, "plan_closed", "cancelled", false},
      {"another patient's visit", "draft", {"planned"}, true, true, "visit_patient_mismatch", "draft", false},
  };
  for (auto& c : cases) {
    set_now(now() + 1);
    const std::string plan = add_plan(patient_, c.plan_status);
    std::string item;
    for (const char* status : c.items) {
      std::string added = add_item(plan, crown, 2, 45'000, status, {{"tooth_fdi", std::int64_t{46}}});
      // Keeps the id of the first item only, since that is the one to be completed; the later ones
      // are there for their status.
      if (item.empty()) item = added;
    }
    const std::int64_t rows = qi("SELECT count(*) FROM performed_procedures");
    auto [r, touched] = run([&](WriteTx& tx) {
      // Without a doctor in the call the visit's doctor is stored. The spaces around the note are
      // there to show that it is trimmed.
      return complete_plan_item(tx, item, c.stranger_visit ? stranger_visit : visit_, std::nullopt,
                                std::string(" planned "), c.accept_draft);
    });
    EXPECT_EQ(outcome(r), c.expect) << c.label;
    // Checked for refusals too: with another patient's visit the plan must still be a draft,
    // although accepting it was allowed.
    EXPECT_EQ(col("treatment_plans", plan, "status"), c.plan_after) << c.label;
    EXPECT_EQ(col("treatment_plans", plan, "accepted_at") != "NULL", c.accepted_at_after) << c.label;
    if (!r) {
      EXPECT_EQ(qi("SELECT count(*) FROM performed_procedures"), rows) << c.label;
      continue;
    }
    // Tooth 46, quantity 2 and price 45000 are the item's own values, and the item's id is stored
    // as the link back to the plan.
    EXPECT_EQ(stored(*r), "46|-|-|2|45000|visit doctor|" + item + "|planned|1") << c.label;
    EXPECT_EQ(col("treatment_plan_items", item, "status"), "done") << c.label;
    // The successful cases put a crown on tooth 46 of the same patient. tooth_findings can appear
    // in the list each time only because the finding is removed again at the end of the pass.
    EXPECT_EQ(touched, c.touched) << c.label;
    // A later crown on the same tooth adds no second finding.
    write([&](WriteTx& tx) { return soft_delete_row(tx, "tooth_findings",
                                                    q("SELECT id FROM tooth_findings WHERE performed_procedure_id = '" +
                                                      *r + "'")); });
  }

  // The second completion of the same item is refused; an item without a
  // chart effect leaves the chart alone.
  const std::string plan = add_plan(patient_, "accepted");
  // Added without a price. The performed row is expected to hold 0, not the 1000 of the catalogue.
  const std::string first = add_item(plan, cleaning, 1, std::nullopt);
  // This second open item keeps the plan accepted after the first is done. treatment_plans
  // therefore stays out of the touched list, and the repeated completion below meets a plan that
  // is still open.
  add_item(plan, cleaning, 1, 100);
  auto once = run([&](WriteTx& tx) { return complete_plan_item(tx, first, visit_, other_doctor_, std::nullopt, false); });
  // Stops the test on failure, because the next line reads the id out of the result.
  ASSERT_TRUE(once.first) << outcome(once.first);
  EXPECT_EQ(stored(*once.first), "-|-|-|1|0|other doctor|" + first + "|-|1");
  EXPECT_EQ(once.second, no_chart);
  auto twice = run([&](WriteTx& tx) { return complete_plan_item(tx, first, visit_, std::nullopt, std::nullopt, false); });
  EXPECT_EQ(outcome(twice.first), "invalid_transition");
  EXPECT_EQ(outcome(run([&](WriteTx& tx) {
              return complete_plan_item(tx, "no-such-item", visit_, std::nullopt, std::nullopt, true);
            }).first),
            "not found");
}

// The rows are inserted directly, which allows prices and procedure ids that record_performed
// would refuse.
TEST_F(PerformedWorkTest, RowsReadBackWithNamesVoidingAndSaturatedTotals) {
  const std::string proc = add_procedure("tooth", 150'000, "Filling");
  const std::string gone = add_procedure("tooth", 1, "Gone later");
  // The name must still be found after the catalogue row is soft-deleted, so that old work keeps
  // its label.
  write([&](WriteTx& tx) { return soft_delete_row(tx, "procedures_catalog", gone); });
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  // The line total is quantity times price, held at the limits of a 64-bit integer when it would
  // overflow. 2 x 150,000 gives 300,000; 2 x (kMax - 5) is too large and gives kMax; 3 x (kMin /
  // 2) is too small and gives kMin. A NULL price counts as 0.
  struct Case {
    const char* label;
    std::string procedure;
    std::int64_t qty;
    // An SqlValue and not a plain integer, so that one case can store NULL.
    SqlValue price;
    std::int64_t total;
    const char* name_en;
  } cases[] = {
      {"2 x 150,000", proc, 2, std::int64_t{150'000}, 300'000, "Filling"},
      {"near the maximum", proc, 2, std::int64_t{kMax - 5}, kMax, "Filling"},
      {"below the minimum", proc, 3, std::int64_t{kMin / 2}, kMin, "Filling"},
      {"NULL price", proc, 4, SqlValue{}, 0, "Filling"},
      {"catalogue row deleted", gone, 1, std::int64_t{1}, 1, "Gone later"},
      {"catalogue row missing", "nowhere", 1, std::int64_t{1}, 1, "none"},
  };
  for (const auto& c : cases) {
    const std::string id = insert("performed_procedures", {{"visit_id", visit_},
                                                           {"procedure_id", c.procedure},
                                                           {"qty", c.qty},
                                                           {"unit_price_pt", c.price},
                                                           {"notes", std::string("")}});
    // Taken anew in each pass and released at its end, so the next insert does not run while this
    // reader is held.
    auto c1 = db_->lock_reader();
    auto p = load_performed(*c1, id);
    ASSERT_TRUE(p) << c.label;
    EXPECT_EQ(p->line_total_pt, c.total) << c.label;
    // A procedure id with no catalogue row still loads; only the name is missing, shown here as
    // "none".
    EXPECT_EQ(p->name_en.value_or("none"), c.name_en) << c.label;
    // The empty text stored as notes reads back as no notes.
    EXPECT_FALSE(p->notes) << c.label;
    EXPECT_FALSE(p->voided) << c.label;
  }
  const std::string done = insert("performed_procedures", {{"visit_id", visit_}, {"procedure_id", proc}});
  // Voiding adds a second row that points at the first through voids_id; the voided row itself is
  // not changed.
  const std::string voiding =
      insert("performed_procedures", {{"visit_id", visit_}, {"procedure_id", proc}, {"voids_id", done}});
  auto c1 = db_->lock_reader();
  auto list = performed_for_visit(*c1, visit_);
  ASSERT_TRUE(list);
  // Six rows from the cases above plus the voided one and the one that voids it: the list hides
  // neither.
  ASSERT_EQ(list->size(), 8u);
  int voided = 0, voids = 0;
  for (const auto& p : *list) {
    voided += p.voided;
    voids += p.voids_id == std::optional<std::string>(done);
  }
  // One row points at the voided one, so the sum of 2 leaves exactly one row flagged as voided.
  EXPECT_EQ(voided + voids, 2);
  EXPECT_EQ(load_performed(*c1, "nope").error().kind(), DbErrorKind::NotFound);
  EXPECT_TRUE(load_performed(*c1, voiding)->voids_id);
}

}  // namespace
}  // namespace vx::db::testing
