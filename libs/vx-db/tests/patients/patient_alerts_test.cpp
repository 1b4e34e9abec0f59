// Patient alerts: manual alerts kept trimmed, the acknowledgement's snapshot
// text, and the digest's short lines.

#include "vx/db/patients/patient_alerts.hpp"

#include <gtest/gtest.h>

#include "patient_alerts_fixture.hpp"

namespace vx::db {
namespace {

using namespace vx::db::testing;
using nlohmann::json;

// The answer is trimmed and left out when it is blank or only says yes: "yes" and "true" in
// whatever case, or the Arabic word. A longer answer that merely begins with yes is added whole.
// With no alert text there is no line at all, even when there is an answer.
TEST(DigestAlertLines, AutoLinesAddAnAnswerThatSaysMoreThanYes) {
  AutoAlert alert{"q", "سكر", "Diabetes", std::nullopt};
  struct Case {
    std::optional<std::string> answer;
    std::optional<std::string> text;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "Diabetes", "Diabetes"},
      {"  ", "Diabetes", "Diabetes"},
      {" YES ", "Diabetes", "Diabetes"},
      {"True", "Diabetes", "Diabetes"},
      {" نعم", "سكر", "سكر"},
      {"  type 2 ", "Diabetes", "Diabetes: type 2"},
      {"yes — since 2010", "Diabetes", "Diabetes: yes — since 2010"},
      {"type 2", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    alert.answer = c.answer;
    EXPECT_EQ(digest_auto_alert_text(alert, c.text), c.expected) << c.answer.value_or("-");
  }
  // With the answer gone the line is the text alone, cut from 200 characters to 160.
  alert.answer.reset();
  EXPECT_EQ(digest_auto_alert_text(alert, std::string(200, 'x')), std::string(160, 'x'));
}

// The Arabic letter takes two bytes in UTF-8, so 170 of them are 340 bytes and the result is 320.
// A cut at 160 bytes would keep only 80 letters.
TEST(DigestAlertLines, TruncationCountsCharactersNotBytes) {
  std::string arabic;
  for (int i = 0; i < 170; ++i) arabic += "ب";
  std::string expected;
  for (int i = 0; i < 160; ++i) expected += "ب";
  EXPECT_EQ(truncate_chars_160(arabic), expected);
  // Exactly 160 characters is the longest text that passes uncut.
  EXPECT_EQ(truncate_chars_160(std::string(160, 'a')), std::string(160, 'a'));
  EXPECT_EQ(truncate_chars_160("short"), "short");
  EXPECT_EQ(truncate_chars_160(""), "");

  // The first text is one character over the limit, and the inactive second alert is left out, so
  // the third one becomes entry 1.
  const std::vector<ManualAlert> manual = {{"m1", AlertSeverity::Critical, std::string(161, 'z'), true},
                                           {"m2", AlertSeverity::Info, "off", false},
                                           {"m3", AlertSeverity::Warning, "Latex", true}};
  const auto entries = digest_manual_alert_entries(manual);
  // Stops the test on a wrong size, as the lines below index the entries.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].severity, "critical");
  EXPECT_EQ(entries[0].line_ar, std::string(160, 'z'));
  // A manual alert has a single text, which serves as both the Arabic and the English line.
  EXPECT_EQ(entries[0].line_en, std::string(160, 'z'));
  EXPECT_EQ(entries[1].severity, "warning");
  EXPECT_EQ(entries[1].line_en, "Latex");
}

class PatientAlertsTest : public PatientAlertsFixture {};

TEST_F(PatientAlertsTest, ManualAlertsAreStoredTrimmedAndRefusedWhenBlank) {
  // The blank text includes an ideographic space, so trimming has to know more than ASCII
  // whitespace.
  EXPECT_EQ(outcome(add({AlertSeverity::Info, " \t\u3000", true}, p1_)), "alert_text_required");
  EXPECT_EQ(qi("SELECT count(*) FROM patient_alerts"), 0);
  auto id = add({AlertSeverity::Critical, "  Latex allergy \n", false}, p1_);
  ASSERT_TRUE(id);
  // Version 7 ids are made new for each alert, so unlike the answers' derived ids they can't be
  // computed again and the returned one must be kept.
  EXPECT_EQ((*id)[14], '7');
  // Queries afresh at each call, so the same check serves after each update.
  auto row = [&] {
    return q("SELECT patient_id || '|' || severity || '|' || text || '|' || active FROM patient_alerts WHERE id = '" +
             *id + "'");
  };
  EXPECT_EQ(row(), p1_ + "|critical|Latex allergy|0");

  auto update = [&](const std::string& alert, const ManualAlertInput& input) {
    return as_owner([&](WriteTx& tx) { return update_manual_alert(tx, alert, input); });
  };
  // An update replaces severity, text and active together, while the alert stays with its patient.
  EXPECT_EQ(outcome(update(*id, {AlertSeverity::Info, " warfarin ", true})), "ok");
  EXPECT_EQ(row(), p1_ + "|info|warfarin|1");
  // The refused form also differs from the stored row in nothing but its text, so the row staying
  // the same shows that a blank never overwrites a text.
  EXPECT_EQ(outcome(update(*id, {AlertSeverity::Info, "  ", true})), "alert_text_required");
  EXPECT_EQ(row(), p1_ + "|info|warfarin|1");
  EXPECT_EQ(outcome(update("no-such-alert", {AlertSeverity::Info, "x", true})), "not found");
  remove("patient_alerts", *id);
  // A soft-deleted alert can't be edited, and gives the same answer as an id that never existed.
  EXPECT_EQ(outcome(update(*id, {AlertSeverity::Info, "x", true})), "not found");
}

// The two alerts get fixed creation times, 1000 and 2000, and the snapshot lists the earlier one
// first.
TEST_F(PatientAlertsTest, SnapshotOfManualAlertsAloneHasAnEmptyAutoList) {
  const std::string a = add_ok(AlertSeverity::Critical, "Latex", true, 1000);
  const std::string b = add_ok(AlertSeverity::Info, "Needs \"quiet\" room", true, 2000);
  ASSERT_TRUE(acknowledge(p1_));
  // Compared as exact text: keys in alphabetical order, no spaces, quotes inside a text escaped.
  // The automatic list is written as [] when there is nothing in it, so a reader finds both keys.
  EXPECT_EQ(q("SELECT alerts FROM alert_acknowledgements"),
            R"({"auto":[],"manual":[{"active":true,"id":")" + a + R"(","severity":"critical","text":"Latex"},)"
            R"({"active":true,"id":")" + b + R"(","severity":"info","text":"Needs \"quiet\" room"}]})");
  // The acknowledgement records the acting user, here the owner that acknowledge() passes by
  // default.
  EXPECT_EQ(q("SELECT patient_id || ' ' || created_by_user FROM alert_acknowledgements"),
            p1_ + " " + std::string(kOwnerId));
}

}  // namespace
}  // namespace vx::db
