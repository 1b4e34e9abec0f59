// The doctors' day digest content: the page switch and its one row, the
// publish record read strictly, and the digest's window, rows and alert lines.

#include "vx/db/publish/doctors_digest.hpp"

#include <gtest/gtest.h>

#include "patients/medical_fixture.hpp"
#include "scheduling/scheduling_fixture.hpp"
#include "vx/db/store/app_kv.hpp"
#include "vx/db/scheduling/chairs.hpp"
#include "vx/db/scheduling/doctors.hpp"
#include "vx/db/patients/medical_answers.hpp"
#include "vx/db/patients/medical_questions.hpp"
#include "vx/db/patients/patient_alerts.hpp"

namespace vx::db {
namespace {

using namespace vx::db::testing;

// kMinute is in milliseconds, as are the appointment times built from these constants.
constexpr std::int64_t kHour = 60 * kMinute;
// A fixed 24-hour day is good enough here because Cairo has no clock change in the days these
// tests span.
constexpr std::int64_t kDay = 24 * kHour;
// Local midnight in Cairo (UTC+2) at the start of 2024-03-04.
constexpr std::int64_t kTodayStart = kMonday10 - 10 * kHour;

// The clock is pinned to Monday 10:00 in Cairo, which makes "today" 2024-03-04 for digests built
// without an explicit time. The doctor and chair helpers return the new row's id for use in
// bookings and lookups.
class DoctorsDigestTest : public SchedulingAtFixture<kMonday10> {
 protected:
  // True only if the read succeeded and gave true; a read error also fails the test instead of
  // passing for "off".
  bool switch_on() {
    auto r = read_doctor_phone_access(*db_);
    EXPECT_TRUE(r);
    return r && *r;
  }
  // Hands back the result unchecked, since one test needs the refusal.
  DbResult<void> set_switch(bool on) {
    return as_owner([&](WriteTx& tx) { return set_doctor_phone_access(tx, on); });
  }
  std::string doctor(const std::string& name, bool active = true) {
    DoctorInput in;
    in.name_ar = name + "-ar";
    in.name_en = name;
    in.color = "#aa3300";
    in.active = active;
    std::string id;
    // The new id leaves the transaction through the captured string, because the callback itself
    // returns only success or an error.
    write([&](WriteTx& tx) -> DbResult<void> {
      auto r = save_doctor(tx, std::nullopt, in);
      if (!r) return std::unexpected(r.error());
      id = *r;
      return {};
    });
    return id;
  }
  std::string chair(const std::string& name, bool active = true) {
    ChairInput in;
    in.name_en = name;
    in.active = active;
    std::string id;
    write([&](WriteTx& tx) -> DbResult<void> {
      auto r = save_chair(tx, std::nullopt, in);
      if (!r) return std::unexpected(r.error());
      id = *r;
      return {};
    });
    return id;
  }
  DoctorsDigest build(std::int64_t now = kMonday10) {
    auto r = build_doctors_digest(*db_, now);
    EXPECT_TRUE(r) << (r ? "" : db_error_display(r.error()));
    return r ? *r : DoctorsDigest{};
  }
  // The pointer refers into the digest passed in, so that digest must outlive it. Null means the
  // appointment was not listed, which several tests check for.
  const DigestAppointment* find(const DoctorsDigest& d, const std::string& id) {
    for (const auto& a : d.appointments)
      if (a.id == id) return &a;
    return nullptr;
  }
};

TEST_F(DoctorsDigestTest, TheSwitchIsOnOnlyForExactlyTrueInALiveRow) {
  EXPECT_FALSE(switch_on());  // no row
  ASSERT_TRUE(set_switch(true));
  EXPECT_TRUE(switch_on());
  struct Case {
    const char* stored;
    bool on;
  } cases[] = {{"'false'", false}, {"'1'", false}, {"'\"true\"'", false}, {"' true'", false}, {"'true'", true}};
  // The stored texts are SQL literals with their own quotes. Only the bare text true switches it
  // on: 1, the JSON string "true" and true with a leading space all read as off. The accepted
  // value comes last, so the drop below starts from an on state.
  for (const Case& c : cases) {
    set_setting("doctor_phone_access", c.stored);
    EXPECT_EQ(switch_on(), c.on) << c.stored;
  }
  drop_setting("doctor_phone_access");
  EXPECT_FALSE(switch_on());
}

TEST_F(DoctorsDigestTest, TheSwitchKeepsOneRowUnderTheDeterministicIdAndRefusesATrashedOne) {
  // Three writes with alternating values must still end in one row holding the last value.
  ASSERT_TRUE(set_switch(true));
  ASSERT_TRUE(set_switch(false));
  ASSERT_TRUE(set_switch(true));
  const std::string id = vx::core::uuid_to_text(vx::core::setting_row_id(*vx::core::parse_uuid(kOrgId), "doctor_phone_access"));
  // One string carries the row count, id and value, so a second row or a random id shows up in the
  // same comparison.
  EXPECT_EQ(q("SELECT count(*) || '|' || max(id) || '|' || max(value) FROM org_settings WHERE key = 'doctor_phone_access'"),
            "1|" + id + "|true");
  drop_setting("doctor_phone_access");
  // Once the setting is dropped, switching on reports not found instead of bringing the row back,
  // and the switch keeps reading as off.
  auto r = set_switch(true);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(DbErrorKind::NotFound));
  EXPECT_FALSE(switch_on());
}

TEST_F(DoctorsDigestTest, PublishStateIsReadStrictlyAndWrittenWithEveryMember) {
  const PublishState none{};
  // Any flaw resets the whole record to the empty state, unlike a partial read that would keep a
  // valid ver. A repeated ver, trailing text, a fraction, zero, a negative number, or a wrong type
  // in another member all count; {"ver":3,"lastHash":5} loses its 3. Unknown members, nulls and
  // outer blanks are tolerated. The largest unsigned 64-bit value is refused as well.
  struct Case {
    const char* text;
    PublishState want;
  } cases[] = {
      {"{}", none},
      {"not json", none},
      {R"({"ver":"2"})", none},
      {R"({"ver":2.5})", none},
      {R"({"ver":0})", none},
      {R"({"ver":-5})", none},
      {R"({"ver":7})", {7, std::nullopt, std::nullopt}},
      {R"({"ver":7,"lastHash":null,"lastPublishedAt":null,"other":1})", {7, std::nullopt, std::nullopt}},
      {R"( {"ver":3,"lastHash":"ab","lastPublishedAt":99} )", {3, "ab", 99}},
      {R"({"ver":3,"ver":4})", none},
      {R"({"ver":3} x)", none},
      {R"({"ver":3}{"ver":4})", none},
      {R"({"ver":3,"lastHash":5})", none},
      {R"({"ver":3,"lastPublishedAt":"99"})", none},
      {R"({"ver":18446744073709551615})", none},
  };
  for (const Case& c : cases) EXPECT_EQ(publish_state_from_text(c.text), c.want) << c.text;

  auto first = load_publish_state(*db_);
  ASSERT_TRUE(first);
  // With nothing stored yet, loading succeeds with the empty state, so a first run needs no
  // special handling.
  EXPECT_EQ(*first, none);
  ASSERT_TRUE(save_publish_state(*db_, {4, std::nullopt, 1234}));
  // An absent hash is written as an explicit null rather than left out, and the member order is
  // fixed.
  EXPECT_EQ(q("SELECT value FROM app_kv WHERE key = 'doctors.digest'"), R"({"ver":4,"lastHash":null,"lastPublishedAt":1234})");
  auto back = load_publish_state(*db_);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, (PublishState{4, std::nullopt, 1234}));
}

TEST_F(DoctorsDigestTest, DigestListsActiveDoctorsAndChairsWithTheirStoredTexts) {
  const std::string a = doctor("Amal");
  doctor("Idle", false);
  const std::string gone = doctor("Gone");
  write([&](WriteTx& tx) { return soft_delete_row(tx, "doctors", gone); });
  // Puts a null colour and an empty name straight into the row to see how the digest fills or
  // drops them.
  apply_as_remote("UPDATE doctors SET color = NULL, name_en = '' WHERE id = '" + a + "'");
  const std::string c1 = chair("Chair 1");
  chair("Idle chair", false);

  const DoctorsDigest d = build();
  ASSERT_EQ(d.doctors.size(), 1u);
  // The empty English name becomes absent, and the missing colour is replaced by a fallback, not
  // by the colour the helper saved.
  EXPECT_EQ(d.doctors[0], (DigestResource{a, "Amal-ar", std::nullopt, "#1f5f8b"}));
  ASSERT_EQ(d.chairs.size(), 1u);
  // A chair has no such fallback: its missing colour stays absent.
  EXPECT_EQ(d.chairs[0], (DigestResource{c1, std::nullopt, "Chair 1", std::nullopt}));
  EXPECT_EQ(d.clinic_ar, "عيادة النيل");
  EXPECT_EQ(d.clinic_en, "Nile Clinic");
  EXPECT_EQ(d.tz, "Africa/Cairo");
  EXPECT_EQ(d.from, "2024-03-04");
  EXPECT_EQ(d.v, 1u);
  EXPECT_EQ(d.generated_at, kMonday10);

  // The flag asks for inactive doctors too, which shows that the idle one exists and was left out
  // of the digest on purpose.
  auto all = list_doctors(*db_, true);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 2u);  // the inactive one too, never the deleted one
}

TEST_F(DoctorsDigestTest, DigestWindowIsTodayAndThirteenMoreClinicDays) {
  const std::string doc = doctor("Amal");
  const std::string patient = add_patient(PatientSpec{"مريم", "Mariam", 42});
  add_phone(patient, "+201001234567", 0);
  // The window is half open, from local midnight today up to but not including midnight fourteen
  // days later. With today the 4th, the last listed minute is 23:59 on the 17th and 00:00 on the
  // 18th is out. Status matters separately: cancelled is dropped, no-show stays.
  struct Case {
    const char* name;
    std::int64_t start;
    const char* status;
    bool listed;
  } cases[] = {
      {"the last minute of yesterday", kTodayStart - kMinute, "booked", false},
      {"midnight today", kTodayStart, "booked", true},
      {"23:59 of today + 13", kTodayStart + 14 * kDay - kMinute, "arrived", true},
      {"midnight after today + 13", kTodayStart + 14 * kDay, "booked", false},
      {"a cancelled one", kTodayStart + kHour, "cancelled", false},
      {"a no-show", kTodayStart + 2 * kHour, "no_show", true},
  };
  // Filled in the order of cases, so ids[i] belongs to cases[i]; the checks after the loop rely on
  // ids[1] and ids[2].
  std::vector<std::string> ids;
  for (const Case& c : cases)
    ids.push_back(book(doc, c.start, 30, {{"patient_id", patient}, {"status", std::string(c.status)}}));
  const DoctorsDigest d = build();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const DigestAppointment* a = find(d, ids[i]);
    EXPECT_EQ(a != nullptr, cases[i].listed) << cases[i].name;
    if (a) {
      EXPECT_EQ(a->status, cases[i].status) << cases[i].name;
    }
  }
  const DigestAppointment* midnight = find(d, ids[1]);
  ASSERT_NE(midnight, nullptr);
  EXPECT_EQ(midnight->date, "2024-03-04");
  // Minutes are counted from local midnight, so this start gives 0 where 10:00 would give 600.
  EXPECT_EQ(midnight->start_min, 0u);
  EXPECT_EQ(midnight->start_at, kTodayStart);
  EXPECT_EQ(midnight->duration_min, 30u);
  EXPECT_EQ(midnight->patient_ar, "مريم");
  EXPECT_EQ(midnight->patient_en, "Mariam");
  EXPECT_EQ(midnight->file_number, 42);
  // The number stored as +201001234567 is given in its local form, with 0 in place of the country
  // code.
  EXPECT_EQ(midnight->phone, "01001234567");
  EXPECT_EQ(midnight->doctor_id, doc);
  // Order of the query: by start.
  ASSERT_EQ(d.appointments.size(), 3u);
  EXPECT_EQ(d.appointments.front().id, ids[1]);
  EXPECT_EQ(d.appointments.back().id, ids[2]);
}

TEST_F(DoctorsDigestTest, TodayIsTheClinicDateAndAnUnknownZoneFallsBackToCairo) {
  const std::string doc = doctor("Amal");
  // 2024-03-04 23:30 UTC is 01:30 on the 5th in Cairo.
  const std::int64_t late = kTodayStart + 2 * kHour + 23 * kHour + 30 * kMinute;
  // Taking the date from UTC would still give the 4th here.
  EXPECT_EQ(build(late).from, "2024-03-05");
  const std::string on_fourth = book(doc, kTodayStart + 12 * kHour);
  // Noon on the 4th is already yesterday for this build, so the same appointment that is found
  // further down is missing here.
  EXPECT_EQ(find(build(late), on_fourth), nullptr);

  // The stored setting is JSON, hence the double quotes inside the SQL literal.
  set_setting("timezone", "'\"Mars/Olympus\"'");
  const DoctorsDigest d = build();
  // The digest repeats the unknown zone name as stored, although its dates are worked out with
  // Cairo time.
  EXPECT_EQ(d.tz, "Mars/Olympus");
  EXPECT_EQ(d.from, "2024-03-04");
  EXPECT_NE(find(d, on_fourth), nullptr);
}

TEST_F(DoctorsDigestTest, WalkInsCarryTheirNameTwiceAndReasonsAreCutTo160Characters) {
  const std::string doc = doctor("Amal");
  // 200 Arabic letters of two bytes each, 400 bytes in all. The cut must land after 160 letters,
  // or 320 bytes; cutting at 160 bytes would keep only 80.
  std::string reason;
  for (int i = 0; i < 200; ++i) reason += "ض";
  const std::string walk = book(doc, kMonday10, 30,
                                {{"walkin_name", std::string("سمير")}, {"walkin_phone", std::string("+201001234567")},
                                 {"reason", reason}});
  const DoctorsDigest d = build();
  const DigestAppointment* a = find(d, walk);
  ASSERT_NE(a, nullptr);
  // A walk-in has one name and no file, so both language fields carry that name while the file
  // number and alerts stay empty.
  EXPECT_EQ(a->patient_ar, "سمير");
  EXPECT_EQ(a->patient_en, "سمير");
  EXPECT_EQ(a->file_number, std::nullopt);
  EXPECT_EQ(a->phone, "01001234567");
  EXPECT_TRUE(a->alerts.empty());
  ASSERT_TRUE(a->reason);
  EXPECT_EQ(*a->reason, reason.substr(0, 160 * std::string("ض").size()));
}

TEST_F(DoctorsDigestTest, AlertsAreCriticalThenWarningsThenTheRestAndAtMostFive) {
  const std::string doc = doctor("Amal");
  const std::string patient = add_patient();
  // Alerts are added out of severity order and one is inactive, so neither insertion order nor a
  // missing filter could produce the expected list.
  auto manual = [&](AlertSeverity s, const std::string& text, bool active = true) {
    write([&](WriteTx& tx) -> DbResult<void> {
      auto r = add_manual_alert(tx, patient, ManualAlertInput{s, text, active});
      if (!r) return std::unexpected(r.error());
      return {};
    });
  };
  manual(AlertSeverity::Info, "info one");
  manual(AlertSeverity::Critical, "critical one");
  manual(AlertSeverity::Warning, "inactive", false);
  manual(AlertSeverity::Info, "info two");
  std::vector<Answer> answers;
  // Details for four yes answers. Only the first says something new; a bare yes in either
  // language, even padded with spaces, and a missing detail must add nothing to the alert line.
  const char* details[] = {"Penicillin", " نعم ", "Yes", nullptr};
  for (int i = 0; i < 4; ++i) {
    // Each question raises an alert when answered with yes, which appears in the digest as a
    // warning.
    QuestionInput in = question(AnswerType::YesNo, "Allergy " + std::to_string(i), {}, AlertRule{AlertRule::Kind::Yes, {}});
    in.alert_text_en = "Allergic " + std::to_string(i);
    std::string id;
    write([&](WriteTx& tx) -> DbResult<void> {
      auto r = create_medical_question(tx, in);
      if (!r) return std::unexpected(r.error());
      id = *r;
      return {};
    });
    answers.push_back(answer(id, "yes", details[i] ? std::optional<std::string>(details[i]) : std::nullopt));
  }
  write([&](WriteTx& tx) { return save_medical_answers(tx, patient, answers); });
  // Two appointments of one patient: one read of the alerts, the same lines.
  const std::string first = book(doc, kMonday10, 30, {{"patient_id", patient}});
  const std::string second = book(doc, kMonday10 + kDay, 30, {{"patient_id", patient}});

  const DoctorsDigest d = build();
  const DigestAppointment* a = find(d, first);
  ASSERT_NE(a, nullptr);
  // Seven alerts are active: one critical, four warnings and two infos. The limit of five
  // therefore pushes out both infos.
  ASSERT_EQ(a->alerts.size(), 5u);
  // Manual alerts have a single text, which fills both languages.
  EXPECT_EQ(a->alerts[0], (DigestAlert{"critical", "critical one", "critical one"}));
  // Warnings keep the order in which the questions were created, and the detail follows a colon
  // only where it was informative.
  const char* expected_en[] = {"Allergic 0: Penicillin", "Allergic 1", "Allergic 2", "Allergic 3"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(a->alerts[i + 1].severity, "warning");
    EXPECT_EQ(a->alerts[i + 1].text_en, expected_en[i]);
  }
  EXPECT_EQ(find(d, second)->alerts, a->alerts);
}

}  // namespace
}  // namespace vx::db
