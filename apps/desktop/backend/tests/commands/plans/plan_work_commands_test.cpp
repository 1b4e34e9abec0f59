// The plan work commands through the dispatcher: arguments refused before the
// gate, and a visit's performed work listed with voided rows, the rows that
// void them and a line total that saturates instead of failing.

#include <gtest/gtest.h>

#include <limits>

#include "plan_commands_fixture.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using Json = nlohmann::json;

// Covers the work commands in two cases that need opposite conditions. The first signs the user
// out, so the error code tells how far a call got: "bridge" when its arguments are refused,
// "not_authenticated" when they pass and the gate stops it. The second stays signed in, inserts
// performed rows directly with chosen times and extreme amounts, and checks how one visit's rows
// are ordered, totalled and marked as voided.
class PlanWorkCommands : public PlanCommandFixture {};

TEST_F(PlanWorkCommands, MalformedArgumentsAreRefusedBeforeTheGate) {
  // With nobody signed in, a call that gets past its arguments has to fail as not_authenticated.
  // Any "bridge" below therefore comes from the argument check alone.
  clear_session_user(*state_);
  // The third value is a piece of the expected message: a missing argument is named as a key, a
  // wrongly typed one by its own name. Null is refused for a required argument such as visitId,
  // and the number 1 does not pass for a boolean.
  const std::vector<std::tuple<const char*, Json, const char*>> cases = {
      {"plan_item_complete", {{"visitId", "v"}}, "key itemId"},
      {"plan_item_complete", {{"itemId", "i"}, {"visitId", 7}}, "`visitId`"},
      {"plan_item_complete", {{"itemId", "i"}, {"visitId", "v"}, {"doctorId", 3}}, "`doctorId`"},
      {"plan_item_complete", {{"itemId", "i"}, {"visitId", "v"}, {"notes", Json::array()}}, "`notes`"},
      {"plan_item_complete", {{"itemId", "i"}, {"visitId", "v"}, {"acceptDraft", "yes"}}, "`acceptDraft`"},
      {"plan_item_complete", {{"itemId", "i"}, {"visitId", "v"}, {"acceptDraft", 1}}, "`acceptDraft`"},
      {"performed_for_visit", Json::object(), "key visitId"},
      {"performed_for_visit", {{"visitId", nullptr}}, "`visitId`"},
      {"plan_item_decline", {{"id", "i"}}, "key input"},
      {"plan_item_decline", {{"id", "i"}, {"input", nullptr}}, "struct DeclineInput"},
      {"plan_item_decline", {{"id", "i"}, {"input", "2026-01-02"}}, "struct DeclineInput"},
      {"plan_item_decline", {{"id", "i"}, {"input", {{"date", 20260102}}}}, "date"},
      {"plan_item_decline", {{"id", "i"}, {"input", {{"reason", Json::object()}}}}, "reason"},
      {"plan_item_reconsider", {{"id", 5}}, "`id`"},
  };
  for (const auto& [command, args, says] : cases) {
    auto a = call(command, args);
    EXPECT_EQ(a.code, "bridge") << command << " " << args.dump();
    EXPECT_NE(a.message.find(says), std::string::npos) << command << ": " << a.message;
  }
  // Well-formed, with the optional members null or absent, they reach the gate.
  for (const auto& [command, args] : std::vector<std::pair<const char*, Json>>{
           {"plan_item_complete", {{"itemId", "i"}, {"visitId", "v"}, {"doctorId", nullptr}, {"acceptDraft", nullptr}}},
           {"plan_item_complete", {{"itemId", "i"}, {"visitId", "v"}, {"acceptDraft", true}}},
           {"performed_for_visit", {{"visitId", "v"}}},
           {"plan_item_decline", {{"id", "i"}, {"input", {{"date", nullptr}, {"other", 5}}}}},
           {"plan_item_reconsider", {{"id", "i"}}},
       }) {
    // The decline case also carries an unknown member in its input, which must be ignored and not
    // refused.
    EXPECT_EQ(call(command, args).code, "not_authenticated") << command << " " << args.dump();
  }
}

TEST_F(PlanWorkCommands, PerformedForVisitListsVoidedAndVoidingRowsInTimeOrder) {
  const std::string doctor = insert("doctors", {{"name_en", std::string("Dr Lina")}});
  const std::string visit = insert("visits", {{"patient_id", patient_}, {"doctor_id", doctor},
                                              {"status", std::string("open")}});
  // Inserts one row with the columns every row needs, then the extra ones. The calls below use
  // times 2000, 3000, 1000 and 4000, so insertion order differs from time order and the listing
  // has to sort.
  auto performed = [&](std::int64_t at, vx::db::ColumnValues more) {
    vx::db::ColumnValues cols = {{"visit_id", visit}, {"procedure_id", surface_}, {"performed_at", at}};
    for (auto& c : more) cols.push_back(std::move(c));
    return insert("performed_procedures", cols);
  };
  const std::string original = performed(2000, {{"doctor_id", doctor}, {"tooth_fdi", std::int64_t{36}},
                                                {"surfaces", std::string("OD")}, {"qty", std::int64_t{2}},
                                                {"unit_price_pt", std::int64_t{20000}}, {"notes", std::string("")}});
  // Points at the original through voids_id; this is the only thing that marks the original as
  // voided, as its own row is not touched.
  const std::string voiding = performed(3000, {{"voids_id", original}, {"qty", std::int64_t{2}},
                                               {"unit_price_pt", std::int64_t{20000}}});
  // Three times the largest 64-bit value cannot be held, so the line total is expected to stop at
  // that maximum.
  const std::string big = performed(1000, {{"qty", std::int64_t{3}},
                                           {"unit_price_pt", std::numeric_limits<std::int64_t>::max()}});
  // The price is -4611686018427387905; doubled it falls two below the smallest 64-bit value, so
  // the total must stop at the minimum.
  const std::string negative = performed(4000, {{"qty", std::int64_t{2}},
                                                {"unit_price_pt", std::numeric_limits<std::int64_t>::min() / 2 - 1}});

  auto a = call("performed_for_visit", {{"visitId", visit}});
  ASSERT_TRUE(a.value) << a.code << " " << a.message;
  const Json& rows = *a.value;
  ASSERT_EQ(rows.size(), 4u) << rows.dump();
  // Performed at 1000, the third row inserted comes first.
  EXPECT_EQ(rows[0]["id"], big);
  EXPECT_EQ(rows[0]["lineTotalPt"], std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(rows[3]["id"], negative);
  EXPECT_EQ(rows[3]["lineTotalPt"], std::numeric_limits<std::int64_t>::min());
  // Members in their fixed order, the empty notes text sent as null.
  const std::string expected = R"({"id":")" + original + R"(","visitId":")" + visit +
                               R"(","planItemId":null,"procedureId":")" + surface_ +
                               R"(","nameAr":null,"nameEn":"Composite","doctorId":")" + doctor +
                               R"(","tooth":36,"surfaces":"OD","arch":null,"qty":2,"unitPricePt":20000,)"
                               R"("lineTotalPt":40000,"performedAt":2000,"notes":null,"voidsId":null,"voided":true})";
  // Searched in the raw text because parsing would lose the member order. The total is 2 times
  // 20000 = 40000, and voided is true because another row names this one.
  EXPECT_NE(a.raw.find(expected), std::string::npos) << a.raw;
  EXPECT_EQ(rows[2]["id"], voiding);
  EXPECT_EQ(rows[2]["voidsId"], original);
  // The voiding row is not itself voided, since no row points at it.
  EXPECT_EQ(rows[2]["voided"], false);
  // An unknown visit is not looked up: it simply has no work.
  EXPECT_EQ(call("performed_for_visit", {{"visitId", "no-such-visit"}}).value, Json::array());
}

}  // namespace
}  // namespace vx::app
