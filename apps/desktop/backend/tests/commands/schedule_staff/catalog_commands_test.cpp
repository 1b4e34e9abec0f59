// Chairs, the procedure catalogue and the message templates through the
// dispatcher, on a new store of this device: each table's edge cases, one
// data-change event per success and none per failure, the four deletes, the
// built-in reminder texts, and the gate in front of every command.

#include <gtest/gtest.h>

#include "command_fixture.hpp"
#include "commands/schedule_staff/schedule_staff_group.hpp"
#include "vx/db/clinical/procedure_catalog.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using Json = nlohmann::json;

// Lays the given fields over a copy of base, so a test names just what differs from a valid input.
// The text "<absent>" removes the key, which keeps a missing field apart from one sent as null;
// the commands answer the two differently.
Json with(Json base, const Json& fields) {
  for (auto& [k, v] : fields.items()) {
    if (v == "<absent>") {
      base.erase(k);
    } else {
      base[k] = v;
    }
  }
  return base;
}

// A valid chair with no branch chosen. Tests that change one field rely on the rest passing, so
// that the code they get back belongs to that field.
Json chair(const Json& fields = Json::object()) {
  return with({{"nameAr", nullptr}, {"nameEn", "Chair 1"}, {"branchId", nullptr}, {"active", true}}, fields);
}

// A valid procedure with no code and no category. The scope "tooth" matters to the chart effect
// cases: one that leaves the scope out is judged against "tooth".
Json procedure(const Json& fields = Json::object()) {
  return with({{"code", nullptr}, {"nameAr", nullptr}, {"nameEn", "Filling"}, {"defaultDurationMin", 30},
               {"defaultPricePt", 85000}, {"categoryId", nullptr}, {"scope", "tooth"}, {"chartEffect", nullptr},
               {"active", true}, {"vatExempt", false}},
              fields);
}

// A valid template with text in English only, marked as the default. Saving it unchanged therefore
// takes the default mark from an earlier reminder.
Json reminder(const Json& fields = Json::object()) {
  return with({{"purpose", "reminder"}, {"name", "Reminder"}, {"bodyAr", nullptr}, {"bodyEn", "Hello {patient_name}"},
               {"isDefault", true}},
              fields);
}

class CatalogCommandsTest : public CommandFixture {
 protected:
  std::vector<CommandEntry> commands() override { return schedule_staff_commands(); }

  // A save's id, or "" after a failed expectation.
  std::string save(const std::string& command, Json input, Json id = nullptr) {
    // A null id asks for a new row, any other value for that row. The answer must be the id as
    // text, which later steps use to look the row up.
    auto a = call(command, {{"id", std::move(id)}, {"input", std::move(input)}});
    EXPECT_TRUE(a.value && a.value->is_string()) << command << " " << a.raw;
    return a.value && a.value->is_string() ? a.value->get<std::string>() : "";
  }
  // Counts every row, deleted ones included, because a delete only sets deleted_at. The result is
  // text, so it is compared with "3" and not 3.
  std::string count(const std::string& table) { return q("SELECT count(*) FROM " + table); }

  // Each failing save answers its code and leaves the table and the events alone.
  void expect_refused(const std::string& command, const std::string& table,
                      const std::vector<std::tuple<Json, Json, std::string>>& cases) {
    const std::string rows = count(table);
    // Reading the topics also empties the list. This call throws away events from earlier steps,
    // such as a delete just before, so the check at the end covers the refused saves alone.
    changed_topics();
    for (const auto& [input, id, code] : cases) {
      // The tuple holds the input first and the id second, the reverse of the order in which save
      // takes its optional id.
      auto a = call(command, {{"id", id}, {"input", input}});
      EXPECT_EQ(a.code, code) << input.dump() << " id " << id.dump() << " " << a.raw;
    }
    EXPECT_EQ(count(table), rows);
    EXPECT_TRUE(changed_topics().empty());
  }
};

TEST_F(CatalogCommandsTest, ChairSaveKeepsItsRules) {
  create_finished_clinic();
  // The finished clinic has one branch, and its id is what a chair without a branch is expected to
  // receive.
  const std::string def = q("SELECT id FROM branches");
  changed_topics();
  const std::string first = save("chair_save", chair({{"nameAr", "   "}, {"nameEn", "  Chair 1 "}}));
  EXPECT_EQ(first.size(), 36u);
  // In the 36-character text form of a UUID, index 14 is the version digit, after 8 digits, a
  // dash, 4 digits and a dash. New ids are thus version 7.
  EXPECT_EQ(first[14], '7');
  EXPECT_EQ(changed_topics(), std::vector<std::string>{R"(["chairs"])"});
  // The blank Arabic name is stored as NULL, the English one is trimmed, the null branch became
  // the default, and the first chair takes position 1. The coalesce is needed because joining NULL
  // with || makes the whole text NULL.
  EXPECT_EQ(q("SELECT coalesce(name_ar, 'NULL') || '|' || name_en || '|' || branch_id || '|' || active || '|' || sort "
              "FROM chairs WHERE id = '" + first + "'"),
            "NULL|Chair 1|" + def + "|1|1");

  // A branch that names nothing is kept as typed, trimmed; an edit without one moves to the default.
  const std::string second = save("chair_save", chair({{"branchId", "  elsewhere "}, {"active", false}, {"extra", 1}}));
  EXPECT_EQ(q("SELECT branch_id || '|' || active || '|' || sort FROM chairs WHERE id = '" + second + "'"), "elsewhere|0|2");
  // The helper sends branchId as null again, so this edit replaces "elsewhere" with the default
  // branch. The id and position 2 stay, while active returns to true from the helper.
  EXPECT_EQ(save("chair_save", chair({{"nameAr", "كرسي ٢"}}), second), second);
  EXPECT_EQ(q("SELECT name_ar || '|' || branch_id || '|' || sort FROM chairs WHERE id = '" + second + "'"),
            "كرسي ٢|" + def + "|2");

  // After the highest position is deleted the next chair still takes it plus one.
  ASSERT_TRUE(call("chair_delete", {{"id", second}}).value);
  const std::string third = save("chair_save", chair());
  // Positions 1 and 2 were given out and the chair at 2 is deleted. The answer is 3, so the
  // deleted row still counts towards the highest position and its place is not given out again.
  EXPECT_EQ(q("SELECT sort FROM chairs WHERE id = '" + third + "'"), "3");

  // The last case has both an empty name and an unknown id and answers name_required, so the name
  // is checked before the row is looked up. An empty id counts as an id that matches nothing, not
  // as a request for a new chair.
  expect_refused("chair_save", "chairs",
                 {{chair({{"nameEn", " "}}), nullptr, "name_required"},
                  {chair({{"nameEn", "<absent>"}}), nullptr, "name_required"},
                  {chair(), second, "not_found"},
                  {chair(), kNoRow, "not_found"},
                  {chair(), "", "not_found"},
                  {chair({{"nameEn", ""}}), kNoRow, "name_required"}});

  const std::string head = "invalid args `input` for command `chair_save`: ";
  // These calls carry no id, yet the message is about the input, so a missing id is accepted. The
  // texts are compared in full and changing their wording breaks the test.
  EXPECT_EQ(call("chair_save", {{"input", chair({{"active", "<absent>"}})}}).message, head + "missing field `active`");
  EXPECT_EQ(call("chair_save", {{"input", chair({{"nameAr", 5}})}}).message,
            head + "`nameAr`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(call("chair_save", Json::object()).code, "bridge");
}

TEST_F(CatalogCommandsTest, ProcedureSaveKeepsItsRules) {
  create_finished_clinic();
  const std::string category = insert("procedure_categories", {{"name_en", std::string("Fillings")}});
  const std::string gone = insert("procedure_categories", {{"name_en", std::string("Old")}});
  // The category is marked deleted behind the commands' back. Its row still exists, so a check
  // that merely looked for the id would accept it; the refusals below expect invalid_category.
  apply_as_remote("UPDATE procedure_categories SET deleted_at = '2024-01-01T00:00:00Z' WHERE id = '" + gone + "'");
  changed_topics();

  // Joins the columns into one text so a single comparison covers the row. The code is not wrapped
  // in coalesce, so this expression suits rows that have one: a NULL code would turn the whole
  // text into NULL.
  const std::string all = "code || '|' || coalesce(name_ar, 'NULL') || '|' || name_en || '|' || "
                          "coalesce(default_duration_min, 'NULL') || '|' || default_price_pt || '|' || "
                          "coalesce(category_id, 'NULL') || '|' || scope || '|' || coalesce(chart_effect, 'NULL') || "
                          "'|' || active || '|' || vat_exempt || '|' || sort";
  const std::string id = save("procedure_save", procedure({{"code", " F1 "}, {"nameAr", "  "}, {"categoryId", " " + category + " "},
                                                           {"chartEffect", "filling"}, {"scope", "surface"}, {"vatExempt", true}}));
  EXPECT_EQ(changed_topics(), std::vector<std::string>{R"(["procedures_catalog"])"});
  // Code and category are stored trimmed and the blank Arabic name as NULL. A new procedure gets
  // sort 0, unlike a chair, which takes the next position.
  EXPECT_EQ(q("SELECT " + all + " FROM procedures_catalog WHERE id = '" + id + "'"),
            "F1|NULL|Filling|30|85000|" + category + "|surface|filling|1|1|0");

  // An edit leaving out the optional keys clears them; sort stays.
  apply_as_remote("UPDATE procedures_catalog SET sort = 4 WHERE id = '" + id + "'");
  // The missing vatExempt falls back to false, and the scope returns to "tooth" because the helper
  // sends it. Sort was set to 4 beforehand so that an edit resetting it to 0 would be noticed.
  EXPECT_EQ(save("procedure_save", procedure({{"code", "F1"}, {"defaultDurationMin", "<absent>"}, {"vatExempt", "<absent>"},
                                              {"chartEffect", "<absent>"}, {"categoryId", "<absent>"}}),
                 id),
            id);
  EXPECT_EQ(q("SELECT " + all + " FROM procedures_catalog WHERE id = '" + id + "'"), "F1|NULL|Filling|NULL|85000|NULL|tooth|NULL|1|0|4");

  // The bounds that pass.
  for (const Json& fields : {Json{{"defaultDurationMin", 1}}, Json{{"defaultDurationMin", 480}}, Json{{"defaultPricePt", 0}},
                             Json{{"defaultPricePt", 10'000'000'000}}, Json{{"code", "F1"}}, Json{{"code", "  "}},
                             Json{{"chartEffect", "missing"}, {"scope", "tooth"}}}) {
    // The loop adds seven rows, which the counts at the end of the test rely on: one has the code
    // F1 and six have none.
    EXPECT_FALSE(save("procedure_save", procedure(fields)).empty()) << fields.dump();
  }
  // The chart effect written as an object with the word as its single key.
  const std::string keyed = save("procedure_save", procedure({{"chartEffect", Json{{"crown", nullptr}}}, {"scope", "tooth"}}));
  // The object form {"crown": null} is stored as the plain word, the same as if "crown" had been
  // sent.
  EXPECT_EQ(q("SELECT chart_effect FROM procedures_catalog WHERE id = '" + keyed + "'"), "crown");
  changed_topics();

  // Deleting the first entry gives the refusals an id whose row still exists but may no longer be
  // edited. Its change event is cleared inside expect_refused.
  ASSERT_TRUE(call("procedure_delete", {{"id", id}}).value);
  // The first case breaks three rules and answers name_required, so the name is checked first. The
  // chart effects here are all words the input parser knows, refused by a rule of the save:
  // "crown" with the scope "mouth" fails although it passed with "tooth", and "caries" fails even
  // with "tooth".
  expect_refused("procedure_save", "procedures_catalog",
                 {{procedure({{"nameEn", " "}, {"defaultPricePt", -1}, {"defaultDurationMin", 0}}), nullptr, "name_required"},
                  {procedure({{"defaultDurationMin", 0}}), nullptr, "invalid_duration"},
                  {procedure({{"defaultDurationMin", 481}}), nullptr, "invalid_duration"},
                  {procedure({{"defaultPricePt", 10'000'000'001}}), nullptr, "invalid_price"},
                  {procedure({{"defaultPricePt", -1}}), nullptr, "invalid_price"},
                  {procedure({{"categoryId", "nothing"}}), nullptr, "invalid_category"},
                  {procedure({{"categoryId", gone}}), nullptr, "invalid_category"},
                  {procedure({{"chartEffect", "filling"}, {"scope", "arch"}}), nullptr, "invalid_chart_effect"},
                  {procedure({{"chartEffect", "crown"}, {"scope", "mouth"}}), nullptr, "invalid_chart_effect"},
                  {procedure({{"chartEffect", "caries"}}), nullptr, "invalid_chart_effect"},
                  {procedure({{"chartEffect", "extraction_needed"}, {"scope", "surface"}}), nullptr, "invalid_chart_effect"},
                  {procedure({{"chartEffect", "other"}}), nullptr, "invalid_chart_effect"},
                  {procedure(), id, "not_found"},
                  {procedure(), kNoRow, "not_found"},
                  {procedure(), "", "not_found"}});
  // Two entries may share a code; a code of spaces is stored as NULL.
  EXPECT_EQ(q("SELECT count(*) FROM procedures_catalog WHERE code = 'F1'"), "2");
  // Six come from the loop, the one with a code of two spaces among them, and the seventh is the
  // entry saved with the object form. The F1 count of 2 includes the deleted first entry.
  EXPECT_EQ(q("SELECT count(*) FROM procedures_catalog WHERE code IS NULL"), "7");
}

TEST_F(CatalogCommandsTest, ProcedureInputIsRefusedBeforeTheGate) {
  const std::string head = "invalid args `input` for command `procedure_save`: ";
  // When several fields are missing, the first three cases show the order in which they are
  // reported: price, then scope, then active. Unlike the optional fields, vatExempt may be left
  // out but not sent as null.
  const std::vector<std::pair<Json, std::string>> cases = {
      {procedure({{"defaultPricePt", "<absent>"}, {"scope", "<absent>"}, {"active", "<absent>"}}), "missing field `defaultPricePt`"},
      {procedure({{"scope", "<absent>"}, {"active", "<absent>"}}), "missing field `scope`"},
      {procedure({{"active", "<absent>"}}), "missing field `active`"},
      {procedure({{"scope", "Tooth"}}), "`scope`: unknown variant `Tooth`, expected one of `tooth`, `surface`, `arch`, `mouth`"},
      {procedure({{"chartEffect", "decay"}}), "`chartEffect`: unknown variant `decay`, expected a tooth condition"},
      {procedure({{"chartEffect", Json{{"decay", nullptr}}}}), "`chartEffect`: unknown variant `decay`, expected a tooth condition"},
      {procedure({{"chartEffect", Json{{"crown", 1}}}}), "`chartEffect`: invalid type: object, expected a tooth condition or null"},
      {procedure({{"chartEffect", Json{{"crown", nullptr}, {"filling", nullptr}}}}),
       "`chartEffect`: invalid type: object, expected a tooth condition or null"},
      {procedure({{"defaultDurationMin", -5}}), "`defaultDurationMin`: invalid type: number -5, expected an unsigned 32-bit integer or null"},
      {procedure({{"defaultDurationMin", 30.5}}), "`defaultDurationMin`: invalid type: number 30.5, expected an unsigned 32-bit integer or null"},
      {procedure({{"defaultPricePt", 12.5}}), "`defaultPricePt`: invalid type: number 12.5, expected a 64-bit integer"},
      {procedure({{"defaultPricePt", nullptr}}), "`defaultPricePt`: invalid type: null, expected a 64-bit integer"},
      {procedure({{"active", "true"}}), "`active`: invalid type: string \"true\", expected a boolean"},
      {procedure({{"vatExempt", nullptr}}), "`vatExempt`: invalid type: null, expected a boolean"},
      {procedure({{"code", 7}}), "`code`: invalid type: number 7, expected a string or null"},
  };
  // The same cases run twice, first with no clinic and then with a finished one. Equal answers
  // show that the input is parsed before the session is looked at; otherwise the first run would
  // answer not_authenticated.
  auto run_all = [&] {
    for (const auto& [input, text] : cases) {
      auto a = call("procedure_save", {{"input", input}});
      EXPECT_EQ(a.code, "bridge") << input.dump();
      EXPECT_EQ(a.message, head + text) << input.dump();
    }
  };
  run_all();
  create_finished_clinic();
  run_all();
  EXPECT_EQ(count("procedures_catalog"), "0");
  // Even with a finished clinic, includeInactive has no default and leaving it out is an error of
  // the arguments.
  EXPECT_EQ(call("procedures_list", Json::object()).code, "bridge");
}

TEST_F(CatalogCommandsTest, ProceduresAreListedAsStored) {
  create_finished_clinic();
  EXPECT_EQ(call("procedures_list", {{"includeInactive", true}}).raw, "[]");
  auto row = [&](const vx::db::ColumnValues& cols) { return insert("procedures_catalog", cols); };
  // Inserted directly, so the rows can hold values that do not come from a save: an empty price
  // here, and an empty code and an active of 2 in the next row. The list must still give them a
  // definite form.
  const std::string b = row({{"name_en", std::string("Beta")}, {"sort", std::int64_t{1}}, {"default_price_pt", vx::db::SqlValue{}}});
  const std::string a = row({{"name_ar", std::string("ألف")}, {"name_en", std::string("Zulu")}, {"code", std::string("")},
                             {"sort", std::int64_t{1}}, {"active", std::int64_t{2}}, {"scope", std::string("arch")},
                             {"default_duration_min", std::int64_t{45}}, {"default_price_pt", std::int64_t{1200}}});
  const std::string off = row({{"name_en", std::string("Off")}, {"active", std::int64_t{0}}, {"chart_effect", std::string("crown")}});
  // Off was inserted last but comes first, ahead of the two rows with sort 1, and Beta precedes
  // Zulu. An empty code is listed as null, a price that is empty or was not given as 0, and an
  // active of 2 as true. Comparing the raw text also fixes the order of the keys.
  EXPECT_EQ(call("procedures_list", {{"includeInactive", true}}).raw,
            R"([{"id":")" + off + R"(","code":null,"nameAr":null,"nameEn":"Off","defaultDurationMin":null,"defaultPricePt":0,"categoryId":null,"scope":"tooth","chartEffect":"crown","active":false,"vatExempt":false},)"
            R"({"id":")" + b + R"(","code":null,"nameAr":null,"nameEn":"Beta","defaultDurationMin":null,"defaultPricePt":0,"categoryId":null,"scope":"tooth","chartEffect":null,"active":true,"vatExempt":false},)"
            R"({"id":")" + a + R"(","code":null,"nameAr":"ألف","nameEn":"Zulu","defaultDurationMin":45,"defaultPricePt":1200,"categoryId":null,"scope":"arch","chartEffect":null,"active":true,"vatExempt":false}])");
  // Only active = 1 is listed as active; a deleted entry never.
  auto active = call("procedures_list", {{"includeInactive", false}});
  ASSERT_TRUE(active.value && active.value->size() == 1) << active.raw;
  EXPECT_EQ((*active.value)[0]["id"], b);
  ASSERT_TRUE(call("procedure_delete", {{"id", b}}).value);
  // With Beta deleted nothing is left here: Off has active 0 and Zulu has active 2. Both still
  // appear when inactive entries are asked for, hence the 2 below.
  EXPECT_EQ(call("procedures_list", {{"includeInactive", false}}).raw, "[]");
  EXPECT_EQ(call("procedures_list", {{"includeInactive", true}}).value->size(), 2u);
}

// The row mapping over literal values: a condition word maps to itself, an unknown word to none.
TEST_F(CatalogCommandsTest, ProcedureFromRowReadsTheConditionWord) {
  // No clinic is created, because the mapping needs a statement and no stored rows.
  auto conn = db_->lock_reader();
  for (const auto& [word, expected] : {std::pair{"caries", "caries"}, std::pair{"decay", ""}}) {
    // The select names no table, so the values must stand in the order the mapping reads them: the
    // scope is eighth and the condition word ninth. Reading applies none of the save's rules, as
    // "caries" is returned here although procedure_save refuses it.
    auto st = (*conn).prepare(std::string("SELECT 'p1', NULL, NULL, 'X', NULL, NULL, NULL, 'mouth', '") + word + "', 1, 0");
    ASSERT_TRUE(st);
    ASSERT_TRUE(st->step());
    auto p = vx::db::procedure_from_row(*st);
    // An unknown word must not make the whole row fail; it leaves just the chart effect empty.
    ASSERT_TRUE(p);
    EXPECT_EQ(p->chart_effect ? std::string(vx::core::tooth_condition_text(*p->chart_effect)) : "", expected);
    EXPECT_EQ(p->scope, vx::db::ProcedureScope::Mouth);
  }
}

TEST_F(CatalogCommandsTest, TemplatesKeepOneDefaultPerPurpose) {
  create_finished_clinic();
  EXPECT_EQ(call("templates_list").raw, "[]");
  auto builtin = call("template_builtin_reminder");
  ASSERT_TRUE(builtin.value && builtin.value->size() == 2) << builtin.raw;
  // The size is in bytes, not letters: an Arabic letter takes two bytes in UTF-8. The Arabic text
  // is first in the pair and the English one second.
  EXPECT_EQ((*builtin.value)[0].get<std::string>().size(), 162u);
  EXPECT_EQ((*builtin.value)[1].get<std::string>(),
            "Hello {patient_name},\nThis is a reminder of your appointment at {clinic_name} on {date} at {time} with "
            "{doctor}.\nQuestions: {clinic_phone}");
  EXPECT_EQ((*builtin.value)[0].get<std::string>(),
            "مرحباً {patient_name}،\nنذكّركم بموعدكم في {clinic_name} يوم {date} الساعة {time} مع {doctor}.\n"
            "للاستفسار: {clinic_phone}");

  changed_topics();
  const std::string custom = save("template_save", reminder({{"purpose", "custom"}, {"name", "Custom"}}));
  const std::string first = save("template_save", reminder({{"name", "First"}}));
  EXPECT_EQ(changed_topics(), (std::vector<std::string>{R"(["message_templates"])", R"(["message_templates"])"}));
  // A template may also be sent as an array, read by position: purpose, name, Arabic body, English
  // body, default mark. Being a default reminder, this one takes the mark from First.
  const std::string second = save("template_save", Json::array({"reminder", "Second", "مرحبا", nullptr, true}));
  EXPECT_EQ(save("template_save", reminder({{"name", "Second"}, {"extra", 1}}), second), second);
  auto listed = call("templates_list");
  ASSERT_TRUE(listed.value) << listed.raw;
  std::vector<std::string> order;
  for (const auto& t : *listed.value) order.push_back(t["name"].get<std::string>() + (t["isDefault"] ? "*" : ""));
  // The star marks a default. Custom keeps its own because it has another purpose, while First
  // lost its mark to Second. The count of 3 below shows that the edit of Second added no row.
  EXPECT_EQ(order, (std::vector<std::string>{"Custom*", "Second*", "First"}));
  EXPECT_EQ(count("message_templates"), "3");

  // A new id is taken as given.
  EXPECT_EQ(save("template_save", reminder({{"isDefault", false}, {"bodyAr", nullptr}}), kNoRow), kNoRow);
  ASSERT_TRUE(call("template_delete", {{"id", first}}).value);
  changed_topics();
  // The second case limits the rule above: the id of a deleted template is not free to be used
  // again and answers not_found. A body of spaces counts as no body, so one of the two languages
  // needs real text.
  expect_refused("template_save", "message_templates",
                 {{reminder({{"bodyAr", "  "}, {"bodyEn", nullptr}}), nullptr, "body_required"}, {reminder(), first, "not_found"}});

  const std::string head = "invalid args `input` for command `template_save`: ";
  // In the last case the name is null as well, but the wrong length of the array is what gets
  // reported.
  const std::vector<std::pair<Json, std::string>> refused = {
      {reminder({{"isDefault", "<absent>"}}), "missing field `isDefault`"},
      {reminder({{"purpose", "<absent>"}}), "missing field `purpose`"},
      {reminder({{"purpose", "Reminder"}}), "`purpose`: invalid value: \"Reminder\", expected \"reminder\" or \"custom\""},
      {reminder({{"isDefault", 1}}), "`isDefault`: invalid type: number 1, expected a boolean"},
      {reminder({{"bodyEn", 1}}), "`bodyEn`: invalid type: number 1, expected a string or null"},
      {Json::array({"reminder", nullptr, nullptr, "x"}), "invalid length 4, expected struct TemplateInput with 5 elements"},
  };
  for (const auto& [input, text] : refused) EXPECT_EQ(call("template_save", {{"input", input}}).message, head + text);
}

TEST_F(CatalogCommandsTest, TheFourDeletesAnswerNullThenNotFound) {
  create_finished_clinic();
  const std::vector<std::pair<std::string, std::string>> deletes = {
      {"chair_delete", "chairs"},
      {"procedure_delete", "procedures_catalog"},
      {"template_delete", "message_templates"},
      {"exception_delete", "schedule_exceptions"},
  };
  // The ids stand in the same order as the deletes above, since the loop pairs them by index. A
  // new command has to be added at the same place in both lists.
  const std::vector<std::string> ids = {
      save("chair_save", chair()),
      save("procedure_save", procedure()),
      save("template_save", reminder()),
      save("exception_save", {{"doctorId", nullptr}, {"dateFrom", "2024-04-10"}, {"dateTo", "2024-04-10"}, {"kind", "off"},
                              {"intervals", Json::array()}, {"reason", nullptr}}),
  };
  changed_topics();
  for (std::size_t i = 0; i < deletes.size(); ++i) {
    const auto& [command, table] = deletes[i];
    auto first = call(command, {{"id", ids[i]}});
    EXPECT_EQ(first.raw, "null") << command;
    EXPECT_EQ(changed_topics(), std::vector<std::string>{"[\"" + table + "\"]"}) << command;
    // The row is still in the table, as the last check of the loop shows, so this answer comes
    // from its deleted_at and not from a missing row. The repeated delete must also send no event.
    EXPECT_EQ(call(command, {{"id", ids[i]}}).code, "not_found") << command;
    EXPECT_TRUE(changed_topics().empty()) << command;
    EXPECT_EQ(q("SELECT deleted_at IS NOT NULL FROM " + table + " WHERE id = '" + ids[i] + "'"), "1");
  }
}

TEST_F(CatalogCommandsTest, TheGateStandsBeforeEveryCommand) {
  // The inputs are valid because parsing comes before the gate, and a bad one would answer
  // "bridge" at every stage. The id "x" matches nothing, so a command that got past the gate would
  // answer not_found instead of the expected code.
  const std::vector<std::pair<std::string, Json>> calls = {
      {"chair_save", {{"input", chair()}}},
      {"chair_delete", {{"id", "x"}}},
      {"procedures_list", {{"includeInactive", true}}},
      {"procedure_save", {{"input", procedure()}}},
      {"procedure_delete", {{"id", "x"}}},
      {"templates_list", Json::object()},
      {"template_save", {{"input", reminder()}}},
      {"template_delete", {{"id", "x"}}},
      {"template_builtin_reminder", Json::object()},
  };
  auto expect_all = [&](const std::string& code) {
    for (const auto& [name, args] : calls) EXPECT_EQ(call(name, args).code, code) << name;
  };
  expect_all("not_authenticated");
  // This leaves the recovery step open, which is what setup_required reports. Skipping that step
  // next finishes the setup, so the lock is tested on a clinic that is otherwise ready.
  create_clinic();
  expect_all("setup_required");
  ASSERT_TRUE(call("recovery_skip").value);
  ASSERT_TRUE(call("auth_lock").value);
  expect_all("locked");
  ASSERT_TRUE(call("auth_logout").value);
  expect_all("not_authenticated");
  // The counts are text, so + joins them: three empty tables give "000", not 0.
  EXPECT_EQ(count("chairs") + count("procedures_catalog") + count("message_templates"), "000");
}

// The write steps on a handle of a device without an organisation.
TEST_F(CatalogCommandsTest, WritesWithoutAnOrganisationAreForbidden) {
  for (const char* table : {"chairs", "procedures_catalog", "message_templates"}) {
    // No clinic is created in this test. The id "x" does not exist either, and the answer is still
    // forbidden, so the organisation is checked before the row is looked for.
    auto deleted = delete_live_row(*db_, "user-1", table, "x");
    ASSERT_FALSE(deleted);
    EXPECT_EQ(app_error_code(deleted.error()), "forbidden");
  }
}

}  // namespace
}  // namespace vx::app
