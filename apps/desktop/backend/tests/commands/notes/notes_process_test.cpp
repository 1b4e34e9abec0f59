// Clinical notes and note templates through the real program over its
// loopback transport: bodies, teeth and refused arguments as the bridge's
// text reply, a second user signing in, and what each write announces.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "data_fixture.hpp"
#include "running_program.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using Topics = std::vector<std::string>;

// Takes one clinic from setup to templates in a single run of the program, so each part builds on
// the state left by the one before. Setup, the skipped recovery step and the patient come first,
// and the patient's id goes into every note. The event stream is opened and drained after that, so
// the checks that follow see only later announcements. The first note's id is kept as the target
// for the second user.
TEST(NotesProcess, NotesAndTemplatesOverTheTransport) {
  TempDir root;
  Running app(root.path(), {});
  ASSERT_TRUE(app.ready());
  ASSERT_EQ(app.post("setup_create_org", {{"input", clinic_setup_input("عيادة النور", "Al Noor", "97531")}}).status, 200);
  ASSERT_EQ(app.post("recovery_skip").status, 200);
  auto patient = app.post("patients_create", {{"input", {{"nameEn", "Omar Adel"}, {"phones", Json::array()}}}});
  ASSERT_EQ(patient.status, 200) << patient.text;
  const std::string patient_id = patient.body.at("id");
  auto events = app.events();
  ASSERT_TRUE(events->open());
  events->drain();

  auto create = [&](Json input) { return app.post("note_create", {{"patientId", patient_id}, {"input", input}}); };
  std::string letters;
  // The letter takes two bytes in UTF-8, so this is 40,000 bytes. It is accepted with blanks
  // around it, and one letter more is refused below: the limit counts characters after trimming,
  // not bytes.
  for (int i = 0; i < 20'000; ++i) letters += "ع";
  auto stored = create({{"body", " \n" + letters + "  "}});
  ASSERT_EQ(stored.status, 200) << stored.text;
  EXPECT_EQ(events->data_changed(), Topics{R"(["clinical_notes"])"});
  // Permanent teeth end in 1 to 8 (11, 18, 48) and milk teeth in 1 to 5 (51, 55, 85). The refused
  // 19, 49, 56 and 86 lie one past those ends.
  for (int tooth : {11, 18, 48, 51, 55, 85}) {
    EXPECT_EQ(create({{"body", "ok"}, {"tooth", tooth}}).status, 200) << tooth;
  }
  EXPECT_EQ(events->data_changed().size(), 6u);

  struct Refused {
    Json input;
    const char* code;  // empty: the bridge's text reply
  };
  const std::vector<Refused> refused = {
      {{{"body", letters + "ع"}}, "too_long"}, {{{"body", " \t\n"}}, "note_empty"},
      {{{"body", "x"}, {"tooth", 10}}, "invalid_tooth"}, {{{"body", "x"}, {"tooth", 19}}, "invalid_tooth"},
      {{{"body", "x"}, {"tooth", 49}}, "invalid_tooth"}, {{{"body", "x"}, {"tooth", 50}}, "invalid_tooth"},
      {{{"body", "x"}, {"tooth", 56}}, "invalid_tooth"}, {{{"body", "x"}, {"tooth", 60}}, "invalid_tooth"},
      {{{"body", "x"}, {"tooth", 86}}, "invalid_tooth"}, {{{"body", "x"}, {"tooth", 0}}, "invalid_tooth"},
      {{{"body", "x"}, {"tooth", 300}}, ""},             {{{"body", "x"}, {"tooth", -1}}, ""},
      {{{"body", "x"}, {"tooth", 11.5}}, ""},            {{{"body", "x"}, {"tooth", "11"}}, ""},
  };
  for (const Refused& r : refused) {
    auto reply = create(r.input);
    // An empty code starts with the terminating zero and so takes the other branch. Tooth 0 or 86
    // gets a JSON code, while 300, -1, 11.5 and "11" fail as arguments.
    if (*r.code) {
      EXPECT_EQ(reply.body.value("code", ""), r.code) << reply.text.substr(0, 200);
    } else {
      EXPECT_EQ(reply.status, 400) << reply.text;
      EXPECT_NE(reply.content_type.find("text/plain"), std::string::npos) << reply.content_type;
    }
  }
  auto listed = app.post("notes_for_patient", {{"patientId", patient_id}});
  ASSERT_EQ(listed.status, 200);
  // The long note plus the six with a tooth: no refused note left a row.
  ASSERT_EQ(listed.body.size(), 7u);
  EXPECT_TRUE(events->data_changed(std::chrono::milliseconds(200)).empty());
  const std::string root_note = stored.body;

  // A second user: the owner's fresh note is not hers, an addendum is.
  ASSERT_EQ(app.post("users_create", {{"input", {{"username", "mona"}, {"secretKind", "pin"}, {"secret", "1357"}}}}).status,
            200);
  ASSERT_EQ(app.post("auth_logout").status, 200);
  ASSERT_EQ(app.post("auth_login", {{"username", "mona"}, {"secret", "1357"}}).status, 200);
  // Drops anything announced by the new user and the sign-in, so the addendum's event is compared
  // alone.
  events->drain();
  EXPECT_EQ(app.post("note_update", {{"id", root_note}, {"body", "x"}}).body.value("code", ""), "note_not_author");
  EXPECT_EQ(app.post("note_delete", {{"id", root_note}}).body.value("code", ""), "note_not_author");
  auto addendum = app.post("note_addendum", {{"noteId", root_note}, {"body", "Seen again"}});
  ASSERT_EQ(addendum.status, 200) << addendum.text;
  EXPECT_EQ(events->data_changed(), Topics{R"(["clinical_notes"])"});

  // Templates: the starter run announces only when it adds.
  auto first = app.post("note_templates_load_starter");
  EXPECT_EQ(first.body, Json(6));
  EXPECT_EQ(events->data_changed(), Topics{R"(["note_templates"])"});
  EXPECT_EQ(app.post("note_templates_load_starter").body, Json(0));
  auto templates = app.post("note_templates_list");
  ASSERT_EQ(templates.body.size(), 6u);
  // Covers the second starter run, which added 0 templates, and the list call.
  EXPECT_TRUE(events->data_changed(std::chrono::milliseconds(200)).empty());
}

}  // namespace
}  // namespace vx::app
