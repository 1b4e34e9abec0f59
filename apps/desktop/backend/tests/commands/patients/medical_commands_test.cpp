// The questionnaire and answers commands through the dispatcher: decoding of
// the editor's question (object and array forms), the checks of the data
// layer as error replies, moves, the default set, and answers saved as one
// all-or-nothing transaction, each write announced only when it touched a table.

#include <gtest/gtest.h>

#include "patient_commands_fixture.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using Json = nlohmann::json;
using Topics = std::vector<std::string>;
using Ids = std::vector<std::string>;

// Runs the question and answer commands through the fixture and checks replies, stored rows and
// announced tables. yes_no and choice build question inputs whose members a case can override by
// key, and save, list, ids and sorts wrap the commands for preparation and reading back.
// MedicalCommands empties the questionnaire before each case, while MedicalDefaults keeps the
// default set. Announcements wait until changed_topics takes them, so a case first takes those of
// its own preparation and then checks the step it is about.
Json yes_no(const char* text_en, Json extra = Json::object()) {
  Json input = {{"textEn", text_en}, {"answerType", "yes_no"}, {"options", Json::array()}, {"active", true}};
  for (auto it = extra.begin(); it != extra.end(); ++it) input[it.key()] = it.value();
  return input;
}

// Same shape as yes_no, but the options come from the caller and the text is fixed. The members of
// extra are applied last, so they replace a member set here as well as adding new ones such as
// alert.
Json choice(const char* type, Json options, Json extra = Json::object()) {
  Json input = {{"textEn", "Pick"}, {"answerType", type}, {"options", std::move(options)}, {"active", true}};
  for (auto it = extra.begin(); it != extra.end(); ++it) input[it.key()] = it.value();
  return input;
}

class MedicalCommands : public PatientCommandFixture {
 protected:
  void SetUp() override {
    PatientCommandFixture::SetUp();
    // A fresh clinic starts with the nine defaults; most cases want a blank questionnaire.
    for (const auto& question : list()) ASSERT_TRUE(call("medical_question_delete", {{"id", question.at("id")}}).value);
    // The result is dropped on purpose: this takes the announcements of the deletions, which a
    // case would otherwise count as its own.
    changed_topics(std::chrono::seconds(5));
  }

  // A null id creates a question and any other id updates that one. The announcement is taken
  // here, so a case that checks what a save announces has to use call directly. A failed save is
  // reported and answers an empty id.
  std::string save(const Json& input, const Json& id = nullptr) {
    auto a = call("medical_question_save", {{"id", id}, {"input", input}});
    EXPECT_TRUE(a.value) << a.code << " " << a.message;
    changed_topics(std::chrono::seconds(5));
    return a.value ? a.value->get<std::string>() : "";
  }

  // Inactive questions are included unless the caller asks otherwise, so ids and sorts see the
  // whole questionnaire. A failed call gives a null value, over which the loops of the other
  // helpers run zero times.
  Json list(bool include_inactive = true) {
    auto a = call("medical_questions", {{"includeInactive", include_inactive}});
    EXPECT_TRUE(a.value) << a.code;
    return a.value.value_or(Json());
  }

  Ids ids(bool include_inactive = true) {
    Ids out;
    for (const auto& q : list(include_inactive)) out.push_back(q.at("id"));
    return out;
  }

  // Gives the stored sort numbers rather than positions, so the gap left by a deleted question
  // stays visible, as in 1, 3.
  std::vector<std::int64_t> sorts() {
    std::vector<std::int64_t> out;
    for (const auto& q : list()) out.push_back(q.at("sort"));
    return out;
  }

  std::string count(const std::string& table) { return q("SELECT count(*) FROM " + table); }
};

using MedicalDefaults = PatientCommandFixture;

// Uses the plain fixture, because the SetUp of MedicalCommands would delete the nine questions
// this case is about.
TEST_F(MedicalDefaults, ANewClinicListsTheNineDefaultsAndTheDefaultSetNeverBringsBackADeletedOne) {
  auto listed = call("medical_questions", {{"includeInactive", false}});
  ASSERT_TRUE(listed.value) << listed.code;
  const Json all = *listed.value;
  ASSERT_EQ(all.size(), 9u);
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i]["sort"], static_cast<int>(i) + 1);
  EXPECT_EQ(all[0]["textEn"], "Do you have diabetes?");
  EXPECT_EQ(all[0]["alert"], (Json{{"kind", "yes"}}));
  EXPECT_EQ(all[8]["alert"], nullptr);

  // The set is already there, so seeding answers 0 and must stay silent.
  EXPECT_EQ(call("medical_seed_defaults").value, Json(0));
  EXPECT_TRUE(changed_topics().empty());
  const std::string diabetes = all[0]["id"];
  ASSERT_TRUE(call("medical_question_delete", {{"id", diabetes}}).value);
  changed_topics(std::chrono::seconds(5));
  EXPECT_EQ(call("medical_seed_defaults").value, Json(0));
  // Inactive questions are asked for as well, so 8 shows that the deleted default did not come
  // back even as a switched-off one.
  EXPECT_EQ(call("medical_questions", {{"includeInactive", true}}).value->size(), 8u);
  EXPECT_TRUE(changed_topics().empty());
}

TEST_F(MedicalCommands, SaveCreatesAtTheEndUpdatesInPlaceAndListsTheRecord) {
  EXPECT_EQ(list(), Json::array());
  // The text is padded and an option is passed to a yes/no question, so that the checks below can
  // show the text trimmed and the option dropped.
  const std::string first = save(yes_no(" Diabetes? ", {{"options", {{{"value", "x"}, {"en", "X"}}}}}));
  const std::string second = save(yes_no("Smoker?", {{"active", false}}));
  EXPECT_EQ(sorts(), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(ids(false), Ids{first});

  const Json raw = Json::parse(call("medical_questions", {{"includeInactive", true}}).raw);
  // Member order is part of the check, so the reply is parsed as ordered_json; the plain Json type
  // sorts its members by name.
  EXPECT_EQ(member_names(nlohmann::ordered_json::parse(call("medical_questions", {{"includeInactive", true}}).raw)[0]),
            (std::vector<std::string>{"id", "textAr", "textEn", "answerType", "options", "alert", "alertTextAr",
                                      "alertTextEn", "sort", "active"}));
  EXPECT_EQ(raw[0]["textEn"], "Diabetes?");
  EXPECT_EQ(raw[0]["options"], Json::array());  // a yes/no question keeps no options
  EXPECT_EQ(q("SELECT options FROM medical_questions WHERE id = '" + first + "'"), "<null>");

  // An unchanged save still answers the id and announces the table.
  auto again = call("medical_question_save", {{"id", second}, {"input", yes_no("Smoker?", {{"active", false}})}});
  ASSERT_TRUE(again.value) << again.code;
  EXPECT_EQ(*again.value, second);
  EXPECT_EQ(changed_topics(std::chrono::seconds(5)), Topics{R"(["medical_questions"])"});
  // The second save with the same id kept place 2 instead of adding a question at 3.
  EXPECT_EQ(sorts(), (std::vector<std::int64_t>{1, 2}));
}

TEST_F(MedicalCommands, SaveReportsTheFirstFailedRuleAndWritesNothing) {
  // This question is saved and deleted at once, so its id once existed but no longer counts as
  // live. The cases with a deleted id use it.
  const std::string kept = save(yes_no("Kept"));
  ASSERT_TRUE(call("medical_question_delete", {{"id", kept}}).value);
  changed_topics(std::chrono::seconds(5));
  struct Case {
    const char* what;
    Json input;
    Json id;
    const char* code;
  };
  // The order of the checks shows in inputs that break two rules: missing text is reported before
  // a wrong alert rule, and bad input before a missing id. Option values are trimmed before they
  // are compared, so " a " and "a" collide. Two empty values do not collide, since they are
  // numbered o1 and o2; those cases get as far as the rule. A rule's own values are not trimmed,
  // so " o1" fails to match o1.
  const std::vector<Case> cases = {
      {"no text, wrong rule too", yes_no("  ", {{"alert", {{"kind", "options"}, {"values", {"z"}}}}}), nullptr,
       "question_text_required"},
      {"spaced duplicate", choice("single_choice", {{{"value", " a "}, {"en", "A"}}, {{"value", "a"}, {"en", "B"}}}),
       nullptr, "duplicate_option"},
      {"one labelled option", choice("single_choice", {{{"value", "a"}, {"en", "A"}}, {{"value", "b"}, {"en", " "}}}),
       nullptr, "options_required"},
      {"yes on text", {{"textEn", "T"}, {"answerType", "text"}, {"options", Json::array()}, {"alert", {{"kind", "yes"}}},
                       {"active", true}},
       nullptr, "invalid_alert_rule"},
      {"empty option values", choice("single_choice", {{{"value", ""}, {"en", "A"}}, {{"value", ""}, {"en", "B"}}},
                                     {{"alert", {{"kind", "options"}, {"values", Json::array()}}}}),
       nullptr, "invalid_alert_rule"},
      {"rule naming a spaced value", choice("single_choice", {{{"value", ""}, {"en", "A"}}, {{"value", ""}, {"en", "B"}}},
                                            {{"alert", {{"kind", "options"}, {"values", {" o1"}}}}}),
       nullptr, "invalid_alert_rule"},
      {"deleted id", yes_no("Fine"), kept, "not_found"},
      {"unknown id", yes_no("Fine"), "no-such-question", "not_found"},
      {"deleted id, invalid input", yes_no(""), kept, "question_text_required"},
  };
  for (const auto& c : cases) {
    auto a = call("medical_question_save", {{"id", c.id}, {"input", c.input}});
    EXPECT_EQ(a.code, c.code) << c.what;
    // An unknown or deleted id has its own fixed message; the other codes are appended to the
    // validation text.
    EXPECT_EQ(a.message, std::string(c.code) == "not_found" ? "not found" : std::string("validation failed: ") + c.code)
        << c.what;
    EXPECT_TRUE(changed_topics().empty()) << c.what;
  }
  // The one question saved here was deleted, so a live row could only come from a case that should
  // have been refused.
  EXPECT_EQ(q("SELECT count(*) FROM medical_questions WHERE deleted_at IS NULL"), "0");
}

// An option without a usable label is dropped but still uses up its number. Here the first of
// three has only blank labels, so the two that remain become o2 and o3, not o1 and o2. The alert
// rule may name a value that the save itself assigns, as it does with o2.
TEST_F(MedicalCommands, ChoiceValuesAreNumberedByInputPositionAndAcceptedInArrayForm) {
  const std::string numbered =
      save(choice("single_choice", {{{"value", "x"}, {"ar", " "}, {"en", " "}}, {{"value", ""}, {"ar", "ب"}},
                                    {{"value", ""}, {"en", "C"}}},
                  {{"alert", {{"kind", "options"}, {"values", {"o2"}}}}}));
  EXPECT_EQ(q("SELECT options FROM medical_questions WHERE id = '" + numbered + "'"),
            R"([{"value":"o2","ar":"ب","en":null},{"value":"o3","ar":null,"en":"C"}])");
  EXPECT_EQ(q("SELECT alert_rule FROM medical_questions WHERE id = '" + numbered + "'"),
            R"({"kind":"options","values":["o2"]})");

  // The eight-element input with three-element options; "A" and "a" differ.
  const Json array_input = {nullptr,  "Colour?", "multi_choice", {{"A", nullptr, "Red"}, {"a", "أزرق", nullptr}},
                            {{"kind", "answered"}}, nullptr, " Colour ", false};
  // No id is passed at all, which creates a question just as a null id does.
  auto a = call("medical_question_save", {{"input", array_input}});
  ASSERT_TRUE(a.value) << a.code << " " << a.message;
  // A new question goes to the end, so the last entry is the one just saved.
  const Json saved = list().back();
  EXPECT_EQ(saved["options"], (Json{{{"value", "A"}, {"ar", nullptr}, {"en", "Red"}},
                                    {{"value", "a"}, {"ar", "أزرق"}, {"en", nullptr}}}));
  EXPECT_EQ(saved["alertTextEn"], "Colour");
  EXPECT_EQ(saved["active"], false);
}

TEST_F(MedicalCommands, MalformedArgumentsAreTheBridgesRefusalAndWriteNothing) {
  const Json good = yes_no("Q");
  // Copies the valid input and removes one member, so that a case fails for that member alone.
  auto without = [&](const char* key) {
    Json input = good;
    input.erase(key);
    return input;
  };
  struct Case {
    const char* what;
    const char* command;
    Json args;
  };
  // These requests fail while their arguments are decoded, before a question or patient is looked
  // up: the ids "q" and "p" exist nowhere, yet the code is bridge and not not_found. Names are
  // matched with their case, so "Yes_No" is unknown. The delta 2147483648 is one above the largest
  // 32-bit signed integer, 2147483647.
  const std::vector<Case> cases = {
      {"no includeInactive", "medical_questions", Json::object()},
      {"includeInactive not a boolean", "medical_questions", {{"includeInactive", 1}}},
      {"no input", "medical_question_save", Json::object()},
      {"id a number", "medical_question_save", {{"id", 5}, {"input", good}}},
      {"no answerType", "medical_question_save", {{"input", without("answerType")}}},
      {"no options", "medical_question_save", {{"input", without("options")}}},
      {"no active", "medical_question_save", {{"input", without("active")}}},
      {"unknown answer type", "medical_question_save", {{"input", yes_no("Q", {{"answerType", "Yes_No"}})}}},
      {"rule kind outside the three", "medical_question_save", {{"input", yes_no("Q", {{"alert", {{"kind", "no"}}}})}}},
      {"rule without kind", "medical_question_save", {{"input", yes_no("Q", {{"alert", Json::object()}})}}},
      {"options rule without values", "medical_question_save",
       {{"input", yes_no("Q", {{"alert", {{"kind", "options"}}}})}}},
      {"option without value", "medical_question_save", {{"input", yes_no("Q", {{"options", {{{"en", "A"}}}}})}}},
      {"option label a number", "medical_question_save",
       {{"input", yes_no("Q", {{"options", {{{"value", "a"}, {"en", 1}}}}})}}},
      {"seven-element input", "medical_question_save",
       {{"input", {nullptr, "Q", "yes_no", Json::array(), nullptr, nullptr, nullptr}}}},
      {"two-element option", "medical_question_save", {{"input", yes_no("Q", {{"options", {{"a", "A"}}}})}}},
      {"fractional delta", "medical_question_move", {{"id", "q"}, {"delta", 2.5}}},
      {"delta out of range", "medical_question_move", {{"id", "q"}, {"delta", 2147483648LL}}},
      {"no delta", "medical_question_move", {{"id", "q"}}},
      {"delete without id", "medical_question_delete", Json::object()},
      {"answers without patient", "medical_answers_save", {{"answers", Json::array()}}},
      {"answers not a list", "medical_answers_save", {{"patientId", "p"}, {"answers", Json::object()}}},
      {"answer without value", "medical_answers_save", {{"patientId", "p"}, {"answers", {{{"questionId", "q"}}}}}},
      {"answer details a number", "medical_answers_save",
       {{"patientId", "p"}, {"answers", {{{"questionId", "q"}, {"value", nullptr}, {"details", 3}}}}}},
      {"two-element answer", "medical_answers_save", {{"patientId", "p"}, {"answers", {{"q", "yes"}}}}},
  };
  for (const auto& c : cases) {
    auto a = call(c.command, c.args);
    EXPECT_EQ(a.code, "bridge") << c.what << ": " << a.raw;
    EXPECT_TRUE(changed_topics().empty()) << c.what;
  }
  // A repeated key inside an answer is seen on the request text.
  auto repeated = call("medical_answers_save", Json::object(),
                       R"({"patientId":"p","answers":[{"questionId":"q","value":"yes","value":"no"}]})");
  // The request is written out as text because a Json object holds one member per name, so the
  // repetition would be lost before it was sent.
  EXPECT_EQ(repeated.code, "bridge");
  // Several cases carry an otherwise valid question, so the empty list shows that none of them was
  // stored.
  EXPECT_EQ(list(), Json::array());
}

TEST_F(MedicalCommands, DeleteLeavesAGapAndTheAnswersAndRefusesASecondTime) {
  const std::string a = save(yes_no("A"));
  const std::string b = save(yes_no("B"));
  const std::string c = save(yes_no("C"));
  // Gives the middle question an answer, so that its deletion can be shown to leave the answer in
  // place.
  ASSERT_TRUE(call("medical_answers_save", {{"patientId", "p1"}, {"answers", {{{"questionId", b}, {"value", "yes"}}}}})
                  .value);
  changed_topics(std::chrono::seconds(5));

  auto gone = call("medical_question_delete", {{"id", b}});
  ASSERT_TRUE(gone.value);
  // Success carries a JSON null, which differs from having no value: the assertion above needs a
  // value to be present.
  EXPECT_EQ(*gone.value, nullptr);
  EXPECT_EQ(changed_topics(std::chrono::seconds(5)), Topics{R"(["medical_questions"])"});
  EXPECT_EQ(ids(), (Ids{a, c}));
  // B held sort 2. The others are not renumbered, which leaves 1 and 3.
  EXPECT_EQ(sorts(), (std::vector<std::int64_t>{1, 3}));
  EXPECT_EQ(call("medical_answers", {{"patientId", "p1"}}).value->size(), 1u);

  // A deleted question counts as missing for both commands, and a refused call announces nothing.
  EXPECT_EQ(call("medical_question_delete", {{"id", b}}).code, "not_found");
  EXPECT_EQ(call("medical_question_move", {{"id", b}, {"delta", 1}}).code, "not_found");
  EXPECT_TRUE(changed_topics().empty());

  // The trash brings it back at its old place.
  ASSERT_TRUE(write([&](vx::db::WriteTx& tx) { return vx::db::restore_row(tx, "medical_questions", b); }));
  // The row kept its sort of 2 while deleted, so it returns between 1 and 3.
  EXPECT_EQ(ids(), (Ids{a, b, c}));
}

TEST_F(MedicalCommands, MovesStepOnePlaceByTheSignAndRenumberTheWholeQuestionnaire) {
  const std::string a = save(yes_no("A"));
  const std::string b = save(yes_no("B"));
  const std::string gap = save(yes_no("gap"));
  const std::string c = save(yes_no("C", {{"active", false}}));
  const std::string gap2 = save(yes_no("gap2"));
  const std::string d = save(yes_no("D"));
  // Deleting the third and fifth of six questions makes the gaps that the moves have to cope with.
  for (const auto& id : {gap, gap2}) ASSERT_TRUE(call("medical_question_delete", {{"id", id}}).value);
  // Sorts now run 1, 2, 4, 6.
  changed_topics(std::chrono::seconds(5));

  struct Case {
    const char* what;
    std::string id;
    int delta;
    Ids order;
    std::vector<std::int64_t> sorts;
    bool announced;
  };
  // The cases build on each other and must stay in this order. A move past either end changes
  // nothing, so the gaps stay and nothing is announced. A delta of -5 moves C only one place, past
  // B, and the new order is numbered 1 to 4. B then steps back over the inactive C, which counts
  // as a place like the others. A zero delta keeps the order but still announces.
  const std::vector<Case> cases = {
      {"first up", a, -1, {a, b, c, d}, {1, 2, 4, 6}, false},
      {"last down", d, 1, {a, b, c, d}, {1, 2, 4, 6}, false},
      {"third up past nothing but gaps", c, -5, {a, c, b, d}, {1, 2, 3, 4}, true},
      {"below an inactive one, up", b, -1, {a, b, c, d}, {1, 2, 3, 4}, true},
      {"zero on dense sorts", b, 0, {a, b, c, d}, {1, 2, 3, 4}, true},
  };
  for (const auto& k : cases) {
    auto moved = call("medical_question_move", {{"id", k.id}, {"delta", k.delta}});
    ASSERT_TRUE(moved.value) << k.what << " " << moved.code;
    EXPECT_EQ(*moved.value, nullptr) << k.what;
    EXPECT_EQ(ids(), k.order) << k.what;
    EXPECT_EQ(sorts(), k.sorts) << k.what;
    // An expected announcement is given up to five seconds to arrive; where none is expected, the
    // check does not wait.
    EXPECT_EQ(changed_topics(k.announced ? std::chrono::seconds(5) : std::chrono::milliseconds(0)),
              k.announced ? Topics{R"(["medical_questions"])"} : Topics{})
        << k.what;
  }
}

TEST_F(MedicalCommands, AnswersAreCheckedStoredInFormAndSavedAllOrNothing) {
  const std::string yn = save(yes_no("YN"));
  const std::string text = save({{"textEn", "T"}, {"answerType", "text"}, {"options", Json::array()}, {"active", true}});
  const std::string multi =
      save(choice("multi_choice", {{{"value", "a"}, {"en", "A"}}, {{"value", "b"}, {"en", "B"}}}));
  const std::string single = save(choice("single_choice", {{{"value", "s1"}, {"en", "One"}}, {{"value", "s2"}, {"en", "Two"}}}));
  const std::string inactive = save(yes_no("Off", {{"active", false}}));
  const std::string deleted = save(yes_no("Gone"));
  ASSERT_TRUE(call("medical_question_delete", {{"id", deleted}}).value);
  changed_topics(std::chrono::seconds(5));

  auto save_answers = [&](const Json& answers, const char* patient = "p1") {
    return call("medical_answers_save", {{"patientId", patient}, {"answers", answers}});
  };
  // Joins value and details into one text and writes out nulls, so that a null differs from an
  // empty string. The value column holds JSON, which is why a stored no is expected with its
  // quotes.
  auto stored = [&](const std::string& question) {
    return q("SELECT coalesce(value, '<null>') || '|' || coalesce(details, '<null>') FROM patient_medical_answers "
             "WHERE patient_id = 'p1' AND question_id = '" + question + "'");
  };

  // Refusals, and an empty list: nothing stored, nothing announced.
  struct Refused {
    const char* what;
    Json answer;
  };
  // Values are matched exactly, with no trimming, no change of case and no conversion from a
  // boolean. A choice is answered by its value and not its label, and a multi choice needs an
  // array even for a single value.
  const std::vector<Refused> refused = {
      {"capital Yes", {{"questionId", yn}, {"value", "Yes"}}},
      {"spaced yes", {{"questionId", yn}, {"value", " yes"}}},
      {"true text", {{"questionId", yn}, {"value", "true"}}},
      {"boolean", {{"questionId", yn}, {"value", true}}},
      {"label for value", {{"questionId", single}, {"value", "One"}}},
      {"string for multi", {{"questionId", multi}, {"value", "a"}}},
      {"deleted question", {{"questionId", deleted}, {"value", "yes"}}},
  };
  // Each refused answer follows two valid ones in the same call. Had those been kept, the row
  // count checked below would not be 0.
  for (const auto& r : refused) {
    auto a = save_answers(Json::array({{{"questionId", yn}, {"value", "no"}}, {{"questionId", text}, {"value", "w"}},
                                       r.answer}));
    EXPECT_EQ(a.code, "invalid_answer") << r.what;
    EXPECT_EQ(a.message, "validation failed: invalid_answer") << r.what;
    EXPECT_TRUE(changed_topics().empty()) << r.what;
  }
  EXPECT_EQ(save_answers(Json::array()).value, Json(nullptr));
  // Spaces only with no details, where no row exists yet, writes nothing either.
  EXPECT_TRUE(save_answers({{{"questionId", text}, {"value", "   "}}}).value);
  EXPECT_TRUE(changed_topics().empty());
  EXPECT_EQ(count("patient_medical_answers"), "0");

  // One call covers the forms a value can take. The answers apply in order, so yn ends as no after
  // yes. The three-element form is question, value, details, and its blank details are stored as
  // null. The repeated a in the multi choice is dropped, giving a and b. An inactive question can
  // still be answered.
  const Json answers = {{{"questionId", yn}, {"value", "yes"}},
                        {"" + text, "  word  ", " \t "},
                        {{"questionId", multi}, {"value", {"a", "b", "a"}}},
                        {{"questionId", single}, {"value", "s2"}, {"details", " since 2020 "}},
                        {{"questionId", inactive}, {"value", "yes"}},
                        {{"questionId", yn}, {"value", "no"}}};
  ASSERT_TRUE(save_answers(answers).value);
  // Six answers in one call lead to a single announcement.
  EXPECT_EQ(changed_topics(std::chrono::seconds(5)), Topics{R"(["patient_medical_answers"])"});
  EXPECT_EQ(stored(yn), R"("no"|<null>)");
  EXPECT_EQ(stored(text), R"("word"|<null>)");
  EXPECT_EQ(stored(multi), R"(["a","b"]|<null>)");
  EXPECT_EQ(stored(single), R"("s2"|since 2020)");
  EXPECT_EQ(stored(inactive), R"("yes"|<null>)");

  // The same answers again write no row but still announce the table (the
  // first entry left out: it changes the answer before the last one sets it back).
  const std::string changes = count("audit_log");
  // With the first entry kept, yn would go from no to yes and back, which is two real changes.
  // Without it each value equals the stored one, so the audit log must not grow.
  ASSERT_TRUE(save_answers(Json(std::vector<Json>(answers.begin() + 1, answers.end()))).value);
  EXPECT_EQ(changed_topics(std::chrono::seconds(5)), Topics{R"(["patient_medical_answers"])"});
  EXPECT_EQ(count("audit_log"), changes);

  // Clearing keeps the row; an empty array is no answer; other answers stay.
  ASSERT_TRUE(save_answers({{{"questionId", yn}, {"value", nullptr}, {"details", nullptr}},
                            {{"questionId", multi}, {"value", Json::array()}}})
                  .value);
  const Json read = *call("medical_answers", {{"patientId", "p1"}}).value;
  // Five questions have rows: yn, text, multi, single and inactive. The two cleared ones still
  // count.
  EXPECT_EQ(read.size(), 5u);
  for (const auto& a : read) {
    if (a["questionId"] == yn || a["questionId"] == multi) {
      EXPECT_EQ(a["value"], nullptr);
      EXPECT_EQ(a["details"], nullptr);
    }
    if (a["questionId"] == single) {
      EXPECT_EQ(a["details"], "since 2020");
    }
  }
  EXPECT_EQ(nlohmann::ordered_json::parse(call("medical_answers", {{"patientId", "p1"}}).raw)[0].begin().key(),
            "questionId");
  // A patient without answers gets an empty list and not an error.
  EXPECT_EQ(*call("medical_answers", {{"patientId", "nobody"}}).value, Json::array());
}

}  // namespace
}  // namespace vx::app
