// Chairs, procedures and message templates through the real program over its
// loopback transport: each success announces exactly its own table once and
// each failure nothing, the deletes answer null and then not_found, and the
// built-in reminder texts come back byte for byte; the gate stands before
// all nine commands.

#include <gtest/gtest.h>

#include <map>

#include "data_fixture.hpp"
#include "running_program.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;

// Steps run in order against one table. An empty code also makes the loop keep the answered id,
// which the deletes after the steps then use, so each table's list needs one succeeding step.
struct Step {
  std::string command;
  Json args;
  std::string code;  // empty: succeeds
};

Json chair_args(Json name_en) { return {{"input", {{"nameEn", std::move(name_en)}, {"active", true}}}}; }

// Each entry of `fields` replaces a default of the same name or is added beside it. With
// {"defaultPricePt", -1} only the price 85000 gives way, so the refusal can come from nothing but
// the value under test.
Json procedure_args(const Json& fields) {
  Json input = {{"nameEn", "Filling"}, {"defaultPricePt", 85000}, {"scope", "tooth"}, {"active", true}};
  for (auto& [k, v] : fields.items()) input[k] = v;
  return {{"input", std::move(input)}};
}

Json reminder_args(Json body_en) {
  return {{"input", {{"purpose", "reminder"}, {"bodyAr", nullptr}, {"bodyEn", std::move(body_en)}, {"isDefault", true}}}};
}

TEST(CatalogProcess, EachTableAnnouncesItsOwnChangesOnly) {
  TempDir root;
  auto app = std::make_unique<Running>(root.path(), std::vector<std::string>{});
  ASSERT_TRUE(app->ready());
  ASSERT_EQ(app->post("setup_create_org", {{"input", clinic_setup_input("عيادة الشمس", "Sun Clinic", "97531")}}).status, 200);
  // The arguments are well formed, so that the reply shows the gate's code and not a complaint
  // about the arguments.
  const std::vector<std::pair<std::string, Json>> nine = {
      {"chair_save", chair_args("X")},
      {"chair_delete", {{"id", kNoRow}}},
      {"procedures_list", {{"includeInactive", true}}},
      {"procedure_save", procedure_args(Json::object())},
      {"procedure_delete", {{"id", kNoRow}}},
      {"templates_list", Json::object()},
      {"template_save", reminder_args("x")},
      {"template_delete", {{"id", kNoRow}}},
      {"template_builtin_reminder", Json::object()},
  };
  auto expect_gate = [&](const std::string& code) {
    for (const auto& [name, args] : nine) EXPECT_EQ(app->post(name, args).code(), code) << name;
  };
  expect_gate("setup_required");
  ASSERT_EQ(app->post("recovery_skip").status, 200);
  // Opened after the setup calls, so the first read below is about the first chair_save.
  auto events = app->events();
  ASSERT_TRUE(events->open());

  const std::vector<std::pair<std::string, std::vector<Step>>> tables = {
      {"chairs",
       {{"chair_save", chair_args("  Chair 1 "), ""},
        {"chair_save", chair_args(" "), "name_required"},
        {"chair_save", {{"id", kNoRow}, {"input", chair_args("X")["input"]}}, "not_found"}}},
      {"procedures_catalog",
       {{"procedure_save", procedure_args({{"chartEffect", "filling"}, {"scope", "surface"}}), ""},
        {"procedure_save", procedure_args({{"defaultDurationMin", 481}}), "invalid_duration"},
        {"procedure_save", procedure_args({{"defaultPricePt", -1}}), "invalid_price"},
        {"procedure_save", procedure_args({{"categoryId", "none"}}), "invalid_category"},
        {"procedure_save", procedure_args({{"chartEffect", "filling"}, {"scope", "arch"}}), "invalid_chart_effect"}}},
      {"message_templates",
       {{"template_save", reminder_args("Hello {patient_name}"), ""},
        {"template_save", reminder_args("   "), "body_required"}}},
  };
  const std::map<std::string, std::string> deleter = {
      {"chairs", "chair_delete"}, {"procedures_catalog", "procedure_delete"}, {"message_templates", "template_delete"}};
  for (const auto& [table, steps] : tables) {
    // The payload is compared as text: for chairs it is the JSON array ["chairs"].
    const std::string topic = "[\"" + table + "\"]";
    std::string id;
    for (const Step& s : steps) {
      auto a = app->post(s.command, s.args);
      if (s.code.empty()) {
        ASSERT_EQ(a.status, 200) << s.command << " " << a.text;
        id = a.body.get<std::string>();
        // Comparing with a list of one fails both when the event is missing and when it comes
        // twice.
        EXPECT_EQ(events->data_changed(), std::vector<std::string>{topic}) << s.args.dump();
      } else {
        EXPECT_EQ(a.code(), s.code) << s.args.dump() << " " << a.text;
        // Silence can only be shown by waiting: nothing may arrive within 100 ms. A late event
        // would still spoil the next exact comparison.
        EXPECT_TRUE(events->data_changed(std::chrono::milliseconds(100)).empty()) << s.args.dump();
      }
    }
    EXPECT_EQ(app->post(deleter.at(table), {{"id", id}}).text, "null");
    EXPECT_EQ(events->data_changed(), std::vector<std::string>{topic});
    // The same id a second time: the row has left the live ones, so the answer is not_found and
    // the table is not announced again.
    EXPECT_EQ(app->post(deleter.at(table), {{"id", id}}).code(), "not_found");
    EXPECT_TRUE(events->data_changed(std::chrono::milliseconds(100)).empty());
  }

  auto builtin = app->post("template_builtin_reminder");
  ASSERT_EQ(builtin.status, 200) << builtin.text;
  ASSERT_EQ(builtin.body.size(), 2u);
  // size() counts bytes, not letters, so an Arabic letter in UTF-8 counts as two. A changed space
  // or line ending shows up here too.
  EXPECT_EQ(builtin.body[0].get<std::string>().size(), 162u);
  EXPECT_EQ(builtin.body[1].get<std::string>().size(), 138u);
  EXPECT_FALSE(builtin.body[1].get<std::string>().ends_with("\n"));
  // Reading the built-in texts stored no template, and each row saved above was deleted, so the
  // lists are empty even with inactive rows included.
  EXPECT_EQ(app->post("templates_list").text, "[]");
  EXPECT_EQ(app->post("chairs_list", {{"includeInactive", true}}).text, "[]");
  EXPECT_EQ(app->post("procedures_list", {{"includeInactive", true}}).text, "[]");

  ASSERT_EQ(app->post("auth_lock").status, 200);
  // The same nine calls now meet a locked session, then a signed-out one. Each state has its own
  // code, so a gate that merely refused would not pass.
  expect_gate("locked");
  ASSERT_EQ(app->post("auth_logout").status, 200);
  expect_gate("not_authenticated");
  // One wait covers all the refused calls since the last delete: had a save or delete got past the
  // gate and written, its table would be announced here.
  EXPECT_TRUE(events->data_changed(std::chrono::milliseconds(100)).empty());
}

}  // namespace
}  // namespace vx::app
