// The saved mapping commands through the dispatcher: the list as stored, the
// name rules, the session they need (and the order of their refusals), and a
// saved mapping laid over another file's columns.

#include <gtest/gtest.h>

#include <thread>

#include "migrate_commands_fixture.hpp"

namespace vx::app::testing {
namespace {

using Json = nlohmann::json;

class MigrateTemplateCommands : public MigrateCommandsFixture {
 protected:
  // Extends the fixture's command table, because the dispatcher in these tests knows the commands
  // listed here and the template commands are kept in a table of their own.
  std::vector<CommandEntry> commands() override {
    auto table = MigrateCommandsFixture::commands();
    for (const CommandEntry& e : migrate_template_commands()) table.push_back(e);
    return table;
  }
  void SetUp() override {
    MigrateCommandsFixture::SetUp();
    create_finished_clinic();
  }
  // Reads the text in the store directly, to compare it with what the commands answer.
  std::string stored() { return q("SELECT value FROM app_kv WHERE key = 'import.templates'"); }
  // Saves with "mdy" and "merge", which differ from the "dmy" and "skip" of a guessed mapping, so
  // the stored text shows that the values come from the call.
  CommandAnswer save(const std::string& name, const Json& fields) {
    Json m = name_mapping();
    m["fields"] = fields;
    m["dateOrder"] = "mdy";
    m["defaultAction"] = "merge";
    return call("migrate_template_save", {{"name", name}, {"mapping", m}});
  }
  // The base carries what a template does not store, here the doctor and 45 minutes. The applied
  // mapping has to keep both, while the date order and default action come from the template.
  CommandAnswer apply(const std::string& name) {
    Json base = name_mapping();
    base["doctorId"] = "doctor-1";
    base["apptMinutes"] = 45;
    return call("migrate_template_apply", {{"name", name}, {"base", base}});
  }
};

// Column 9 does not exist in the three-column file of the tests, so `phone2` has no header to be
// remembered by and is missing from the saved text.
const Json kFields = Json::array({{{"field", "name"}, {"column", 1}},
                                  {{"field", "fileNo"}, {"column", 0}},
                                  {{"field", "phone1"}, {"column", 2}},
                                  {{"field", "phone2"}, {"column", 9}}});

// The refusals show the order of the checks. Saving looks for the session before the name, so a
// blank name still answers that nothing is analysed; applying looks for the template first, so an
// unknown name answers "not_found". Deleting an unknown name is no error and answers the list.
TEST_F(MigrateTemplateCommands, WithoutAMigrationOnlySavingAndApplyingNeedIt) {
  EXPECT_EQ(call("migrate_templates").raw, "[]");
  EXPECT_EQ(call("migrate_template_delete", {{"name", "x"}}).raw, "[]");
  EXPECT_EQ(save("   ", kFields).raw, kNotAnalyzed);
  EXPECT_EQ(apply("nothing saved").raw, R"({"code":"not_found","message":"not found"})");
}

TEST_F(MigrateTemplateCommands, SavesAsStoredAndLaysTheMappingOverMovedColumns) {
  ASSERT_TRUE(pick(file("first.csv", "File No.,Name,Mobile (1)\n7,Mona,0100\n").string()).value);
  // A template keeps the titles of the columns and not their numbers, which is what allows it to
  // fit a file with another column order.
  const std::string clinic_a =
      R"x({"name":"Clinic A","headers":[["name","Name"],["fileNo","File No."],["phone1","Mobile (1)"]],)x"
      R"x("dateOrder":"mdy","keepOldNumbers":false,"defaultAction":"merge"})x";
  struct Step {
    const char* what;
    std::string name;
    std::string answer;  // also the stored text when the save succeeds
  };
  std::string sixty, sixty_one;
  // Each letter takes two bytes in UTF-8, so the accepted name is 120 bytes long: the limit of 60
  // counts letters.
  for (int i = 0; i < 60; ++i) sixty += "م";
  sixty_one = sixty + "م";
  const std::string arabic =
      R"({"name":")" + sixty +
      R"x(","headers":[["name","Name"],["fileNo","File No."],["phone1","Mobile (1)"]],"dateOrder":"mdy",)x"
      R"x("keepOldNumbers":false,"defaultAction":"merge"})x";
  // The steps build on one list and must run in this order. Saving "Clinic A" a second time
  // replaces the entry and moves it behind the Arabic one.
  const std::vector<Step> steps = {
      {"trimmed", "  Clinic A  ", "[" + clinic_a + "]"},
      {"60 Arabic letters", sixty, "[" + clinic_a + "," + arabic + "]"},
      {"the same name again goes to the end", "Clinic A", "[" + arabic + "," + clinic_a + "]"},
      {"61 letters", sixty_one, R"({"code":"invalid_template_name","message":"validation failed: invalid_template_name"})"},
      {"spaces only", " \t ", R"({"code":"invalid_template_name","message":"validation failed: invalid_template_name"})"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(save(s.name, kFields).raw, s.answer);
  }
  // The two refused names left the stored list untouched.
  EXPECT_EQ(stored(), "[" + arabic + "," + clinic_a + "]");
  EXPECT_EQ(call("migrate_template_delete", {{"name", sixty}}).raw, "[" + clinic_a + "]");

  ASSERT_TRUE(pick(file("second.csv", "mobile 1,Notes,FILE  NO,الاسم\n0100,x,7,منى\n").string()).value);
  // "FILE  NO" and "mobile 1" are found despite other case, spacing and punctuation, and get their
  // new columns 2 and 0. "Name" is not matched with the Arabic title, so that field is left out
  // and no column is guessed for it.
  EXPECT_EQ(apply("Clinic A").raw,
            R"({"headerRow":0,"fields":[{"field":"fileNo","column":2},{"field":"phone1","column":0}],)"
            R"("dateOrder":"mdy","keepOldNumbers":false,"defaultAction":"merge","doctorId":"doctor-1",)"
            R"("chairId":null,"apptMinutes":45})");
  // Applying takes the name exactly as given, although saving trims it.
  EXPECT_EQ(apply(" Clinic A").raw, R"({"code":"not_found","message":"not found"})");
  EXPECT_EQ(call("import_cancel").raw, "null");
  EXPECT_EQ(apply("Clinic A").raw, kNotAnalyzed);
}

// Both saves extend the same stored list. If they could overlap between reading and writing it,
// one entry would be lost. The size alone is checked, because either thread may come first.
TEST_F(MigrateTemplateCommands, TwoSavesAtOnceBothStay) {
  ASSERT_TRUE(pick(file("first.csv", "File No.,Name,Mobile (1)\n7,Mona,0100\n").string()).value);
  std::thread a([&] { EXPECT_TRUE(save("A", kFields).value); });
  std::thread b([&] { EXPECT_TRUE(save("B", kFields).value); });
  a.join();
  b.join();
  auto list = call("migrate_templates");
  ASSERT_TRUE(list.value);
  EXPECT_EQ(list.value->size(), 2u);
}

}  // namespace
}  // namespace vx::app::testing
