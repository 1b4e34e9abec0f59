/*
 * Checks the reminder message built for an appointment: its text in English and Arabic, the wa.me
 * link carrying that text, and the phone given beside it. SetUp stores a clinic, a doctor, a
 * patient with two phones and one booking. The tests then change settings, templates or rows and
 * build again, so the same appointment gives a different message. The last test covers the other
 * half, the stamp put on an appointment once its reminder is sent.
 */
#include "vx/db/scheduling/reminders.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "scheduling_fixture.hpp"
#include "vx/db/scheduling/message_templates.hpp"

namespace vx::db {
namespace {

using testing::outcome;

// 2025-03-03, a Monday, 10:00 in Cairo (UTC+2 then).
constexpr std::int64_t kMarch3At10 = 1740988800000;

// The built-in English text with all its placeholders filled. Tests also compare against it to
// prove that a stored template was passed over, so a change of the built-in wording has to be made
// here too.
const std::string kEnglish =
    "Hello Mona,\nThis is a reminder of your appointment at Al Noor Clinic on Monday 03/03/2025 at 10:00 AM with "
    "Dr Sara.\nQuestions: 0223456789";

// Every byte but the unreserved ones as %XX: the link's own rule, written out here.
std::string encoded(const std::string& text) {
  // Works on UTF-8 bytes, not letters: the Arabic letter م is the two bytes D9 85 and becomes
  // %D9%85. A newline becomes %0A and a space %20, not a plus sign.
  std::string out;
  // The byte must be unsigned. A signed char holding D9 would be widened to a negative int and
  // print as FFFFFFD9.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      // Room for the percent sign, two hex digits and the terminating zero.
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

class RemindersTest : public testing::SchedulingFixture {
 protected:
  void SetUp() override {
    SchedulingFixture::SetUp();
    apply_as_remote("UPDATE org_profile SET name_ar = 'عيادة النور', name_en = 'Al Noor Clinic', "
                    "phones = '[\"0223456789\"]'");
    // The doctor and the patient have a name in both languages, so a text in the wrong language
    // shows up in the names as well.
    doctor_ = insert("doctors", {{"name_ar", std::string("د. سارة")}, {"name_en", std::string("Dr Sara")}});
    patient_ = add_patient({.name_ar = "منى", .name_en = "Mona"});
    add_phone(patient_, "+201112223333", 1);
    // The primary number has sort 2 while the other phone has sort 1. A builder that took the
    // first phone by sort would give 201112223333 and fail the tests of the link.
    primary_ = insert("patient_phones", {{"patient_id", patient_},
                                         {"e164", std::string("+201001234567")},
                                         {"sort", std::int64_t{2}},
                                         {"is_primary", std::int64_t{1}}});
    appointment_ = book(doctor_, kMarch3At10, 30, {{"patient_id", patient_}});
  }

  // An empty id means the appointment made in SetUp, so an unknown appointment has to be asked for
  // by a made-up id.
  DbResult<ReminderPreview> build(Lang lang, const std::string& id = {}) {
    return build_reminder(*db_, id.empty() ? appointment_ : id, lang);
  }
  // A failed build is reported here and gives an empty string, which lets the calling test go on
  // to its comparison without reading a missing value.
  std::string text(Lang lang, const std::string& id = {}) {
    auto r = build(lang, id);
    EXPECT_TRUE(r) << db_error_display(r.error());
    return r ? r->text : std::string();
  }
  void save_template(TemplateInput in) {
    write([&](WriteTx& tx) -> DbResult<void> {
      // No id is passed, so the template is saved as a new row and templates saved earlier in a
      // test stay in place beside it.
      auto r = save_message_template(tx, std::nullopt, in);
      if (!r) return std::unexpected(r.error());
      return {};
    });
  }

  std::string doctor_, patient_, primary_, appointment_;
};

TEST_F(RemindersTest, TheBuiltInTextsFilledForTheAppointment) {
  auto en = build(Lang::En);
  ASSERT_TRUE(en) << db_error_display(en.error());
  EXPECT_EQ(en->text, kEnglish);
  // The link takes the number as international digits without the plus, while the phone field
  // below has the national form: +201001234567 gives 201001234567 and 01001234567.
  EXPECT_EQ(en->url, "https://wa.me/201001234567?text=" + encoded(kEnglish));
  EXPECT_EQ(en->phone, "01001234567");

  // The value is SQL text around JSON: the outer single quotes make the SQL literal, the inner
  // double quotes the JSON string.
  set_setting("digits", "'\"arab\"'");
  auto ar = build(Lang::Ar);
  ASSERT_TRUE(ar);
  // Arabic digits are used for the date and the time, but the clinic's phone keeps its ASCII
  // digits so that it can still be dialled or copied.
  EXPECT_EQ(ar->text,
            "مرحباً منى،\nنذكّركم بموعدكم في عيادة النور يوم الاثنين ٠٣/٠٣/٢٠٢٥ الساعة ١٠:٠٠ ص مع د. سارة.\n"
            "للاستفسار: 0223456789");
  EXPECT_EQ(ar->url, "https://wa.me/201001234567?text=" + encoded(ar->text));
  // Checked against a literal as well, because the line above relies on this test's own encoder.
  // Three letters of two bytes make six escapes.
  EXPECT_NE(ar->url->find("%D9%85%D9%86%D9%89"), std::string::npos);  // منى, byte by byte
  EXPECT_EQ(text(Lang::En), kEnglish);  // English keeps ASCII digits

  set_setting("digits", "'\"latn\"'");
  EXPECT_NE(text(Lang::Ar).find("الاثنين 03/03/2025 الساعة 10:00 ص"), std::string::npos);
}

TEST_F(RemindersTest, TheTemplateIsTheDefaultReminderOfTheLanguage) {
  // Two templates that must not be picked: one is a default but of another purpose, the other has
  // the right purpose but is not the default.
  TemplateInput custom;
  custom.purpose = TemplatePurpose::Custom;
  custom.body_en = "Custom {patient_name}";
  custom.is_default = true;
  save_template(custom);
  TemplateInput not_default;
  not_default.body_en = "Not default {patient_name}";
  save_template(not_default);
  EXPECT_EQ(text(Lang::En), kEnglish);

  // The purpose is left at its initial value, which is the reminder, as the UPDATE further down
  // relies on. There is no Arabic body, so Arabic has to fall back to its built-in text.
  TemplateInput english_only;
  english_only.body_en = "Hi {patient_name} at {time}, {clinic_phone}";
  english_only.is_default = true;
  save_template(english_only);
  EXPECT_EQ(text(Lang::En), "Hi Mona at 10:00 AM, 0223456789");
  // rfind with position 0 can match at the start only, so a result of 0 means that the text begins
  // with this greeting.
  EXPECT_EQ(text(Lang::Ar).rfind("مرحباً منى،", 0), 0u);  // never the other language's body

  // An empty stored body, as sync may bring it, is no body.
  apply_as_remote("UPDATE message_templates SET body_en = '' WHERE is_default = 1 AND purpose = 'reminder'");
  EXPECT_EQ(text(Lang::En), kEnglish);
}

TEST_F(RemindersTest, WithoutAClinicPhoneItsLinesGo) {
  apply_as_remote("UPDATE org_profile SET phones = '[]'");
  // The whole line holding the phone goes, together with the newline before it. Leaving the
  // placeholder blank would end the message with a bare "Questions: ".
  EXPECT_EQ(text(Lang::En),
            "Hello Mona,\nThis is a reminder of your appointment at Al Noor Clinic on Monday 03/03/2025 at 10:00 AM "
            "with Dr Sara.");
  TemplateInput t;
  // Here the phone's line is in the middle. It has to vanish without leaving an empty line between
  // its neighbours.
  t.body_en = "Hi {patient_name}\nCall {clinic_phone}\nBye";
  t.is_default = true;
  save_template(t);
  EXPECT_EQ(text(Lang::En), "Hi Mona\nBye");
}

TEST_F(RemindersTest, RecipientsAndNamesFromTheRightPlace) {
  struct Case {
    const char* what;
    std::string appointment;
    std::optional<std::string> url_phone;  // digits in the link, none for no link
    std::optional<std::string> phone;
    const char* starts_with;
  };
  const std::string walk_in = add_appointment({{"kind", std::string("walk_in")},
                                               {"walkin_name", std::string("Omar")},
                                               {"walkin_phone", std::string("+201223334444")},
                                               {"start_at", kMarch3At10}});
  // With no English name stored, the English text greets the patient by the Arabic one.
  const std::string no_phone_patient = add_patient({.name_ar = "هدى", .name_en = std::nullopt});
  // The walk-in phone is set on purpose: once an appointment has a patient, that patient's phones
  // alone count, even when there are none.
  const std::string no_phone = book(doctor_, kMarch3At10, 30,
                                    {{"patient_id", no_phone_patient}, {"walkin_phone", std::string("+201223334444")}});
  const std::string short_patient = add_patient();
  // A number unfit for a link is still returned as the phone, in its stored form, so staff can see
  // what is on file.
  add_phone(short_patient, "+1234567", 1);
  const std::string short_phone = book(doctor_, kMarch3At10, 30, {{"patient_id", short_patient}});
  const std::string zero_patient = add_patient();
  add_phone(zero_patient, "+0201001234567", 1);
  const std::string zero_phone = book(doctor_, kMarch3At10, 30, {{"patient_id", zero_patient}});
  // The doctor id matches no row, so the doctor's name is empty. The sentence stays and reads
  // "with ." because a missing name, unlike a missing clinic phone, does not remove its line.
  const std::string no_doctor = book("no-such-doctor", kMarch3At10, 30, {{"patient_id", patient_}});
  const Case cases[] = {
      {"walk-in", walk_in, "201223334444", "01223334444", "Hello Omar,"},
      {"patient without a live phone, walk-in phone unused", no_phone, std::nullopt, std::nullopt, "Hello هدى,"},
      {"too short for a link", short_phone, std::nullopt, "+1234567", "Hello Mariam,"},
      {"leading zero", zero_phone, std::nullopt, "+0201001234567", "Hello Mariam,"},
  };
  for (const auto& c : cases) {
    auto r = build(Lang::En, c.appointment);
    ASSERT_TRUE(r) << c.what << ": " << db_error_display(r.error());
    // Whether there is a link is compared first. The prefix is then checked only if both sides
    // have one, which keeps a mismatch from reading an empty optional.
    EXPECT_EQ(r->url.has_value(), c.url_phone.has_value()) << c.what;
    if (c.url_phone && r->url) {
      EXPECT_EQ(r->url->rfind("https://wa.me/" + *c.url_phone + "?text=", 0), 0u) << c.what;
    }
    EXPECT_EQ(r->phone, c.phone) << c.what;
    EXPECT_EQ(r->text.rfind(c.starts_with, 0), 0u) << c.what << ": " << r->text;
  }
  EXPECT_NE(text(Lang::En, no_doctor).find(" with .\n"), std::string::npos);
}

TEST_F(RemindersTest, FailuresOfTheBuilder) {
  // A walk-in who has arrived but has no start_at: there is no date or time to put into a
  // reminder, which is a different error from an unknown id.
  const std::string waiting = add_appointment({{"kind", std::string("walk_in")},
                                               {"status", std::string("arrived")},
                                               {"walkin_name", std::string("Omar")}});
  EXPECT_EQ(outcome(build(Lang::En, waiting)), "not_scheduled");
  EXPECT_EQ(outcome(build(Lang::En, "no-such-appointment")), "not found");
}

TEST_F(RemindersTest, TheStampWritesOnlyTheAppointment) {
  std::vector<std::string> touched;
  std::int64_t now = 0;
  auto r = as_owner([&](WriteTx& tx) {
    // The transaction's own time is kept so that the stored stamp can be compared exactly. Reading
    // the clock in the test could differ by some milliseconds.
    now = tx.now_ms;
    auto s = stamp_reminder_sent(tx, appointment_);
    // Read inside the transaction, after the stamp, since the list belongs to this tx.
    touched = touched_tables_to_vec(tx);
    return s;
  });
  ASSERT_TRUE(r) << db_error_display(r.error());
  EXPECT_EQ(col("appointments", appointment_, "reminder_sent_at"), std::to_string(now));
  EXPECT_EQ(touched, std::vector<std::string>{"appointments"});
  auto missing = as_owner([&](WriteTx& tx) { return stamp_reminder_sent(tx, "no-such-appointment"); });
  EXPECT_EQ(outcome(missing), "not found");
}

}  // namespace
}  // namespace vx::db
