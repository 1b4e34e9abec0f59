/*
 * Checks the texts built from templates: clinical notes, appointment reminders and chat links.
 * Placeholders are replaced one kind after another in a fixed order, so a value that contains a
 * later placeholder gets filled too. Reminders add rules for a missing clinic phone and for dates
 * and times in English or Arabic. The reminder tests start from one sample context and change only
 * the field under test.
 */
#include "vx/core/templates.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx::core {
namespace {

// Minute 545 is 9 * 60 + 5, shown as 9:05 AM, and 2024-03-05 is a Tuesday. Several expected texts
// below rely on these values.
ReminderContext reminder(std::string clinic_phone = "0223456789") {
  ReminderContext c;
  c.patient_name = "Sara";
  c.doctor = "Dr. Omar";
  c.clinic_name = "Smile Clinic";
  c.clinic_phone = std::move(clinic_phone);
  c.date = CivilDate{2024, 3, 5};
  c.minute = 545;
  return c;
}

// Only exact placeholder names are filled. Other names, other letter case and unclosed braces stay
// as typed, so a mistake in a template remains visible in the note.
TEST(RenderNoteTemplateText, FillsKnownPlaceholdersOnly) {
  NoteContext c;
  c.patient_name = "Sara";
  c.tooth = "36";
  c.surfaces = "MOD";
  EXPECT_EQ(render_note_template_text("{patient_name} - {tooth}{surfaces}", c), "Sara - 36MOD");
  // An empty value is filled in as nothing, and the text around it stays, including the dash.
  c.tooth.clear();
  c.surfaces.clear();
  EXPECT_EQ(render_note_template_text("{patient_name} - {tooth}{surfaces}", c), "Sara - ");

  // The values follow the field order of NoteContext: patient, date, doctor, tooth, surfaces,
  // procedure, clinic. Reordering the fields would silently shift them.
  c = NoteContext{"Sara", "2024-03-05", "Dr. Omar", "11", "B", "Filling", "Smile Clinic"};
  EXPECT_EQ(render_note_template_text(
                "{date}: {procedure} on {tooth}{surfaces} for {patient_name} by {doctor} at {clinic_name}", c),
            "2024-03-05: Filling on 11B for Sara by Dr. Omar at Smile Clinic");
  // In {{patient_name}} only the inner braces belong to the placeholder, so the outer pair remains
  // around Sara.
  EXPECT_EQ(render_note_template_text("{age} {Patient_Name} {patient_name {} {{patient_name}}", c),
            "{age} {Patient_Name} {patient_name {} {Sara}");
  EXPECT_EQ(render_note_template_text("{tooth}{tooth}", c), "1111");
}

// The order is patient, doctor, then clinic. The patient's {clinic_name} is filled because the
// clinic comes later; the doctor's {patient_name} stays because the patient's turn is over.
// Changing the order of replacement changes this result.
TEST(RenderNoteTemplateText, LaterPlaceholdersInsideValuesAreFilled) {
  NoteContext c;
  c.patient_name = "{clinic_name}";
  c.doctor = "{patient_name}";
  c.clinic_name = "Smile";
  EXPECT_EQ(render_note_template_text("{patient_name} / {doctor}", c), "Smile / {patient_name}");
}

TEST(RenderReminderText, SubstitutesInOrder) {
  auto c = reminder();
  c.patient_name = "{clinic_name}";
  c.doctor = "{patient_name}";
  EXPECT_EQ(render_reminder_text("Hi {patient_name}, {doctor} sees you {date} at {time}.", c, false, false),
            "Hi Smile Clinic, {patient_name} sees you Tuesday 05/03/2024 at 9:05 AM.");
  // The time is replaced after the patient's name, so a name of {time} turns into 9:05 AM.
  c.patient_name = "{time}";
  EXPECT_EQ(render_reminder_text("{patient_name}|{clinic_phone}|{unknown}", c, false, false),
            "9:05 AM|0223456789|{unknown}");
}

// A phone that is empty or only white space removes every line that mentions it, rather than
// leaving "Call" with nothing after it. In that case \r\n also becomes \n and the end of the text
// is trimmed. With a phone, neither happens and the number goes in with its own spaces.
TEST(RenderReminderText, DropsClinicPhoneLinesWhenThereIsNoPhone) {
  struct Case {
    std::string template_text;
    std::string clinic_phone;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"Hi {patient_name}\nSee you {date}\nCall {clinic_phone}", "   ", "Hi Sara\nSee you Tuesday 05/03/2024"},
      {"Hi {patient_name}\nSee you {date}\nCall {clinic_phone}", "",
       "Hi Sara\nSee you Tuesday 05/03/2024"},
      {"Hi {patient_name}\nSee you {date}\nCall {clinic_phone}", " 0223456789 ",
       "Hi Sara\nSee you Tuesday 05/03/2024\nCall  0223456789 "},
      {"Hi\r\nCall {clinic_phone}\r\nBye\r\n", "\t", "Hi\nBye"},
      {"Call {clinic_phone}\nHi  \n\n", "", "Hi"},
      {"Hi  \n\n", "0223456789", "Hi  \n\n"},  // with a phone the template is kept as it is
      {"Call {clinic_phone}", "", ""},
      {"", "", ""},
      {"A\rB {clinic_phone}\nC", "", "C"},      // a lone carriage return does not end a line
      {"Hi\u00A0\u3000", "", "Hi"},             // the end is trimmed of every kind of white space
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.template_text);
    EXPECT_EQ(render_reminder_text(c.template_text, reminder(c.clinic_phone), false, false), c.expected);
  }
}

// Hours run on a 12-hour clock: minute 59 is 12:59 AM, 720 is 12:00 PM and 780 is 1:00 PM. The
// first flag picks the Arabic day-half marker and the second the digits, independently, as the row
// for minute 30 shows.
TEST(RenderReminderText, FormatsTimeOfDay) {
  struct Case {
    std::uint32_t minute;
    bool arabic;
    bool arabic_digits;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {0, false, false, "12:00 AM"},   {720, false, false, "12:00 PM"}, {545, false, false, "9:05 AM"},
      {1439, false, false, "11:59 PM"}, {59, false, false, "12:59 AM"}, {780, false, false, "1:00 PM"},
      {545, true, true, "٩:٠٥ ص"},      {30, true, false, "12:30 ص"},   {720, true, false, "12:00 م"},
      {1440, false, false, "12:00 AM"},  // the next midnight wraps
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.minute);
    auto context = reminder();
    context.minute = c.minute;
    EXPECT_EQ(render_reminder_text("{time}", context, c.arabic, c.arabic_digits), c.expected);
  }
}

// Dates are day/month/year with day and month padded to two digits. The Arabic rows run from 4 to
// 10 March 2024 and so cover all seven weekday names.
TEST(RenderReminderText, FormatsDateWithWeekday) {
  struct Case {
    CivilDate date;
    bool arabic;
    bool arabic_digits;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{2024, 3, 5}, false, false, "Tuesday 05/03/2024"},
      {{2024, 3, 5}, true, false, "الثلاثاء 05/03/2024"},
      {{2024, 3, 5}, true, true, "الثلاثاء ٠٥/٠٣/٢٠٢٤"},
      {{2024, 3, 4}, false, false, "Monday 04/03/2024"},
      {{2024, 3, 4}, true, false, "الاثنين 04/03/2024"},
      {{2024, 3, 6}, true, false, "الأربعاء 06/03/2024"},
      {{2024, 3, 7}, true, false, "الخميس 07/03/2024"},
      {{2024, 3, 8}, true, false, "الجمعة 08/03/2024"},
      {{2024, 3, 9}, true, false, "السبت 09/03/2024"},
      {{2024, 3, 10}, true, false, "الأحد 10/03/2024"},
      {{2024, 3, 10}, false, false, "Sunday 10/03/2024"},
      {{2000, 2, 29}, false, false, "Tuesday 29/02/2000"},
      {{5, 1, 2}, false, false, "Sunday 02/01/5"},  // the year is not padded
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    auto context = reminder();
    context.date = c.date;
    EXPECT_EQ(render_reminder_text("{date}", context, c.arabic, c.arabic_digits), c.expected);
  }
}

TEST(ToArabicDigits, ReplacesOnlyAsciiDigits) {
  EXPECT_EQ(to_arabic_digits("0123456789"), "٠١٢٣٤٥٦٧٨٩");
  // The last digit is an Extended Arabic-Indic three, not ASCII, and stays as it is.
  EXPECT_EQ(to_arabic_digits("Room 12, ۳"), "Room ١٢, ۳");
  EXPECT_EQ(to_arabic_digits(""), "");
}

// The phone loses its plus sign. In the message, ASCII letters, digits and - . _ ~ stay, and every
// other UTF-8 byte becomes %XX, so one Arabic letter takes two escapes. A space is %20, not a
// plus.
TEST(ChatLink, PercentEncodesTheMessage) {
  const std::string base{kChatLinkBase};
  EXPECT_EQ(chat_link("+201001234567", "Hi Sara"), base + "201001234567?text=Hi%20Sara");
  EXPECT_EQ(chat_link("+201001234567", "a-b.c_d~e\n+&=?/%"), base + "201001234567?text=a-b.c_d~e%0A%2B%26%3D%3F%2F%25");
  EXPECT_EQ(chat_link("+201001234567", "سارة"), base + "201001234567?text=%D8%B3%D8%A7%D8%B1%D8%A9");
  EXPECT_EQ(chat_link("+201001234567", ""), base + "201001234567?text=");
  EXPECT_EQ(chat_link("+12345678", "x"), base + "12345678?text=x");                  // 8 digits
  EXPECT_EQ(chat_link("+123456789012345", "x"), base + "123456789012345?text=x");    // 15 digits
}

// Accepted is a plus sign, a first digit other than 0, and 8 to 15 ASCII digits in all. Nothing is
// repaired: spaces, a missing plus or Arabic-Indic digits give no link, so numbers must be
// normalised beforehand.
TEST(ChatLink, RefusesPhonesThatAreNotE164) {
  for (const std::string phone : {"201001234567", "+20100123456a", "+01001234567", "+1234567", "+1234567890123456",
                                  "", "+", "+20 1001234567", "++201001234567", "+٢٠١٠٠١٢٣٤٥٦٧"}) {
    SCOPED_TRACE(phone);
    EXPECT_EQ(chat_link(phone, "Hi"), std::nullopt);
  }
}

}  // namespace
}  // namespace vx::core
