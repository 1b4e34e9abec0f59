// The row parser of the migration: rows of every kind of cell, read through a
// mapping, give the staged patient and the issues in step order.

#include <gtest/gtest.h>

#include <functional>

#include "import_moment.hpp"
#include "vx/dataio/migrate.hpp"

namespace vx::dataio {
namespace {

using vx::xlsx::Bool;
using vx::xlsx::CellValue;
using vx::xlsx::Date;
using vx::xlsx::Empty;
using vx::xlsx::Error;
using vx::xlsx::Number;
using vx::xlsx::Row;
using vx::xlsx::Text;
using F = ImportField;
using vx::core::Gender;

using testing::kJune15th2026;
// Fourteen digits also survive in a number cell, since a double holds whole numbers exactly up to
// 2^53. One case passes the id that way and expects this text back.
const std::string kNid = "29001010123467";              // born 1990-01-01, female

// One column of a test row: the field that the mapping gives it and the cell the parser finds
// there. A blank cell has to be listed as well when its column matters.
struct Mapped {
  ImportField field;
  CellValue cell;
};

// The cells in columns 0, 1, ... and a mapping that names each column's field.
std::pair<Row, Mapping> sheet_row(const std::vector<Mapped>& cells) {
  Row row;
  Mapping mapping;
  for (const auto& c : cells) {
    // The size is read before the cell is added, so it is the index the cell is about to get. With
    // the two lines swapped, each field would point one column too far right. A field listed twice
    // gets two entries, which the case about the first entry relies on.
    mapping.fields.push_back({c.field, static_cast<std::uint32_t>(row.size())});
    row.push_back(c.cell);
  }
  return {row, mapping};
}

// The false marks an issue that does not stop the row. The cases about credits write RowIssue out
// in full because they also set its fourth member, the amount.
RowIssue warning(const char* code, ImportField field) { return {code, field, false}; }
// The cases expect an error for two faults: a missing name and a kept file number that cannot be
// used. Other unreadable cells cost their value and give a warning.
RowIssue error(const char* code, ImportField field) { return {code, field, true}; }

// The keys are already folded: small letters, plain alef, final heh, single spaces. The parser has
// to fold the cell in the same way, so that "أمراض  مزمنة" finds the first key and "VIP" the last.
// Two keys may lead to one category.
const std::vector<CategoryKey> kCategories = {{"امراض مزمنه", "cat-1"}, {"chronic", "cat-1"}, {"vip", "cat-2"}};

// The cases fill these members by position, so a new member belongs at the end and needs a
// default.
struct Case {
  const char* what;
  // Where two columns carry the same field the first one counts, so "Karim" wins over "Omar". A
  // mapped column past the end of the row reads as an empty cell and raises no issue.
  std::vector<Mapped> cells;
  // What cannot be used is partly saved in the notes: the national id, the birth date and each
  // phone piece that fails are appended as "ID: ", "DOB: " and "Tel: ", joined by " | " behind the
  // text of the notes cell. An unreadable gender, category, appointment or amount leaves just its
  // warning.
  MigrationRow expected;
  // The order counts: name, national id, birth date, gender, phones, category, file number,
  // appointment, balance. The last case makes every one of these steps fail and so fixes the whole
  // sequence.
  std::vector<RowIssue> issues;
  // Changes the mapping after it was built, for options such as the day order. Left empty it must
  // not be called, since an empty std::function throws.
  std::function<void(Mapping&)> tweak = {};
  // Birth dates are accepted up to the day after this moment. From June 15th, 2026-06-16 passes
  // and 2026-06-17 does not; one day of 86,400,000 ms later it does.
  std::int64_t now_ms = kJune15th2026;
};

// Covers how the steps lean on each other. A full name goes to the slot of its script; a Latin one
// moves to the Arabic slot if the English one is taken, but an Arabic one is dropped when its slot
// is full. A valid national id supplies birth date and gender where the cells are blank or
// unreadable, while readable cells win over it. The id's own birth date has the same limit:
// 32606170101234 stands for 2026-06-17, two days after the clock, so the whole id is refused.
TEST(XlMigrateRow, RowsGiveStagedPatientsAndIssues) {
  // File numbers are checked only if they are to be kept. Then 1 to 999999999 in plain digits
  // pass, with leading zeros preserved; 0, "12a", -5, ten digits and Arabic-Indic digits are
  // errors. The text is staged in either case, so the review can still show it.
  const auto keep = [](Mapping& m) { m.keep_old_numbers = true; };
  // The start is in minutes after midnight. Without a time it is 540, nine o'clock, even for a
  // serial with a fraction such as 45306.75; a date cell with 52200 seconds gives 870. A time
  // number below 1 is part of a day: 0.5 gives 720, and 0.9999 rounds to 1440, which wraps to 0.
  // From 1 on it is a clock time: 10 gives 600, and 14.5 gives 845, five past two. An hour of 2^32
  // must be refused and not wrap to 0.
  const auto appt = [](std::string date, std::uint32_t start, std::optional<std::string> reason = {}) {
    return RowAppointment{std::move(date), start, std::move(reason)};
  };
  // A phone cell is split at separators such as "/", "," and "|", and each piece is normalised
  // before duplicates are dropped: the number 1001234567, whose leading zero the cell lost, equals
  // "01001234567" and is listed once. Amounts are held in hundredths, so "1,250.5" becomes 125050,
  // and the upper limit of 9999999999 does not fit in 32 bits. A negative balance stays out of the
  // patient, and its warning carries the amount without the sign. An unreadable appointment date
  // hides faults of the time, and a blank one drops time and reason silently.
  const std::vector<Case> cases = {
      // Names.
      {"an Arabic full name", {{F::Name, Text{"أحمد علي"}}}, {.name_ar = "أحمد علي"}, {}},
      {"a Latin full name", {{F::Name, Text{"Ahmed Ali"}}}, {.name_en = "Ahmed Ali"}, {}},
      {"a Latin name whose English slot is taken",
       {{F::NameAr, Text{""}}, {F::NameEn, Text{"John"}}, {F::Name, Text{"Karim"}}},
       {.name_ar = "Karim", .name_en = "John"},
       {}},
      {"an Arabic name whose slot is taken",
       {{F::NameAr, Text{"منى"}}, {F::NameEn, Empty{}}, {F::Name, Text{"أحمد"}}},
       {.name_ar = "منى"},
       {}},
      {"blank names", {{F::NameAr, Text{" \n "}}, {F::Name, Empty{}}}, {}, {error("name_required", F::Name)}},
      {"the first entry of a field counts",
       {{F::Name, Text{"Karim"}}, {F::Name, Text{"Omar"}}},
       {.name_en = "Karim"},
       {}},
      {"a column beyond the row reads as empty",
       {{F::Name, Text{"Karim"}}},
       {.name_en = "Karim"},
       {},
       [](Mapping& m) { m.fields.push_back({F::Phone1, 9}); }},
      // National id, birth date and gender.
      {"a national id held as a number",
       {{F::Name, Text{"Mona"}}, {F::NationalId, Number{29001010123467.0}}},
       {.name_en = "Mona", .gender = Gender::Female, .date_of_birth = "1990-01-01", .national_id = kNid},
       {}},
      {"cells win over the id",
       {{F::Name, Text{"Mona"}}, {F::NationalId, Text{kNid}}, {F::Dob, Text{"15/05/1991"}}, {F::Gender, Text{"M"}}},
       {.name_en = "Mona", .gender = Gender::Male, .date_of_birth = "1991-05-15", .national_id = kNid},
       {},
       [](Mapping& m) { m.date_order = DateOrder::Dmy; }},
      {"the id fills unreadable cells",
       {{F::Name, Text{"Mona"}}, {F::NationalId, Text{kNid}}, {F::Dob, Text{"xyz"}}, {F::Gender, Text{"other"}}},
       {.name_en = "Mona",
        .gender = Gender::Female,
        .date_of_birth = "1990-01-01",
        .national_id = kNid,
        .notes = "DOB: xyz"},
       {warning("invalid_birth_date", F::Dob), warning("invalid_gender", F::Gender)}},
      {"a birth date of tomorrow is accepted",
       {{F::Name, Text{"Mona"}}, {F::Dob, Text{"16/06/2026"}}},
       {.name_en = "Mona", .date_of_birth = "2026-06-16"},
       {}},
      {"a birth date after tomorrow is not",
       {{F::Name, Text{"Mona"}}, {F::NationalId, Text{kNid}}, {F::Dob, Text{"17/06/2026"}}},
       {.name_en = "Mona",
        .gender = Gender::Female,
        .date_of_birth = "1990-01-01",
        .national_id = kNid,
        .notes = "DOB: 17/06/2026"},
       {warning("birth_date_in_future", F::Dob)}},
      {"tomorrow moves with the clock",
       {{F::Name, Text{"Mona"}}, {F::Dob, Text{"17/06/2026"}}},
       {.name_en = "Mona", .date_of_birth = "2026-06-17"},
       {},
       {},
       kJune15th2026 + 86'400'000},
      {"a serial, a date cell and a boolean as birth dates",
       {{F::Name, Text{"Mona"}}, {F::Dob, Number{32874}}},
       {.name_en = "Mona", .date_of_birth = "1990-01-01"},
       {}},
      {"a date cell's own day", {{F::Name, Text{"Mona"}}, {F::Dob, Date{1990, 5, 1, 3600}}},
       {.name_en = "Mona", .date_of_birth = "1990-05-01"}, {}},
      {"a boolean birth date", {{F::Name, Text{"Mona"}}, {F::Dob, Bool{true}}},
       {.name_en = "Mona", .notes = "DOB: TRUE"}, {warning("invalid_birth_date", F::Dob)}},
      {"a two-digit year in the window", {{F::Name, Text{"Mona"}}, {F::Dob, Text{"15/01/27"}}},
       {.name_en = "Mona", .date_of_birth = "1927-01-15"}, {}},
      {"the id's birth date bounded by tomorrow", {{F::Name, Text{"Baby"}}, {F::NationalId, Text{"32606170101234"}}},
       {.name_en = "Baby", .notes = "ID: 32606170101234"}, {warning("invalid_national_id", F::NationalId)}},
      // Phones.
      {"two phones in one cell",
       {{F::Name, Text{"Karim"}}, {F::Phone1, Text{"0100 123 4567 / 0122-333-4444"}}},
       {.name_en = "Karim", .phones = {"+201001234567", "+201223334444"}},
       {}},
      {"one number written twice, and again in phone2",
       {{F::Name, Text{"Karim"}}, {F::Phone1, Text{"01001234567, 01001234567"}}, {F::Phone2, Number{1001234567}}},
       {.name_en = "Karim", .phones = {"+201001234567"}},
       {}},
      {"a piece that is no phone",
       {{F::Name, Text{"Karim"}}, {F::Phone1, Text{"12345\n"}}, {F::Phone2, Text{"٠١٠٠١٢٣٤٥٦٧ | 99"}}},
       {.name_en = "Karim", .phones = {"+201001234567"}, .notes = "Tel: 12345 | Tel: 99"},
       {warning("invalid_phone", F::Phone1), warning("invalid_phone", F::Phone2)}},
      // Notes.
      {"the notes cell before the kept values",
       {{F::Name, Text{"Karim"}}, {F::NationalId, Text{" 123 "}}, {F::Notes, Text{" old\nnotes "}}},
       {.name_en = "Karim", .notes = "old\nnotes | ID: 123"},
       {warning("invalid_national_id", F::NationalId)}},
      {"kept values alone", {{F::Name, Text{"Karim"}}, {F::NationalId, Text{"123"}}},
       {.name_en = "Karim", .notes = "ID: 123"}, {warning("invalid_national_id", F::NationalId)}},
      {"an error cell as notes", {{F::Name, Text{"Karim"}}, {F::Notes, Error{"#N/A"}}},
       {.name_en = "Karim", .notes = "#N/A"}, {}},
      // Address and category.
      {"address and a category in other letter forms",
       {{F::Name, Text{"Karim"}}, {F::Address, Text{" Cairo\u200f "}}, {F::Category, Text{"أمراض  مزمنة"}}},
       {.name_en = "Karim", .address = "Cairo", .category_id = "cat-1"},
       {}},
      {"a category in other letter case", {{F::Name, Text{"Karim"}}, {F::Category, Text{"VIP"}}},
       {.name_en = "Karim", .category_id = "cat-2"}, {}},
      {"an unknown category", {{F::Name, Text{"Karim"}}, {F::Category, Text{"gold"}}}, {.name_en = "Karim"},
       {warning("unknown_category", F::Category)}},
      // Old file numbers.
      {"a kept number with leading zeros", {{F::Name, Text{"K"}}, {F::FileNo, Text{" 00123 "}}},
       {.name_en = "K", .legacy_file_number = "00123"}, {}, keep},
      {"a kept number of nine digits", {{F::Name, Text{"K"}}, {F::FileNo, Number{999999999}}},
       {.name_en = "K", .legacy_file_number = "999999999"}, {}, keep},
      {"a kept 0", {{F::Name, Text{"K"}}, {F::FileNo, Text{"0"}}}, {.name_en = "K", .legacy_file_number = "0"},
       {error("invalid_file_number", F::FileNo)}, keep},
      {"a kept 12a", {{F::Name, Text{"K"}}, {F::FileNo, Text{"12a"}}}, {.name_en = "K", .legacy_file_number = "12a"},
       {error("invalid_file_number", F::FileNo)}, keep},
      {"a kept -5", {{F::Name, Text{"K"}}, {F::FileNo, Number{-5}}}, {.name_en = "K", .legacy_file_number = "-5"},
       {error("invalid_file_number", F::FileNo)}, keep},
      {"a kept ten-digit number", {{F::Name, Text{"K"}}, {F::FileNo, Number{1234567890}}},
       {.name_en = "K", .legacy_file_number = "1234567890"}, {error("invalid_file_number", F::FileNo)}, keep},
      {"a kept number in Arabic-Indic digits", {{F::Name, Text{"K"}}, {F::FileNo, Text{"١٢٣"}}},
       {.name_en = "K", .legacy_file_number = "١٢٣"}, {error("invalid_file_number", F::FileNo)}, keep},
      {"numbers not kept are not checked", {{F::Name, Text{"K"}}, {F::FileNo, Text{"12a"}}},
       {.name_en = "K", .legacy_file_number = "12a"}, {}},
      // Appointments.
      {"a date without a time column", {{F::Name, Text{"K"}}, {F::ApptDate, Text{"20/06/2026"}}},
       {.name_en = "K", .appointment = appt("2026-06-20", 540)}, {}},
      {"a date-time in the date column", {{F::Name, Text{"K"}}, {F::ApptDate, Date{2026, 6, 20, 14 * 3600 + 1800}}},
       {.name_en = "K", .appointment = appt("2026-06-20", 870)}, {}},
      {"a serial with a fraction in the date column", {{F::Name, Text{"K"}}, {F::ApptDate, Number{45306.75}}},
       {.name_en = "K", .appointment = appt("2024-01-15", 540)}, {}},
      {"a time of half a day", {{F::Name, Text{"K"}}, {F::ApptDate, Text{"20/06/2026"}}, {F::ApptTime, Number{0.5}}},
       {.name_en = "K", .appointment = appt("2026-06-20", 720)}, {}},
      {"a time that rounds to a whole day",
       {{F::Name, Text{"K"}}, {F::ApptDate, Text{"20/06/2026"}}, {F::ApptTime, Number{0.9999}}},
       {.name_en = "K", .appointment = appt("2026-06-20", 0)}, {}},
      {"a time number 10", {{F::Name, Text{"K"}}, {F::ApptDate, Text{"20/06/2026"}}, {F::ApptTime, Number{10}}},
       {.name_en = "K", .appointment = appt("2026-06-20", 600)}, {}},
      {"a time number 14.5", {{F::Name, Text{"K"}}, {F::ApptDate, Text{"20/06/2026"}}, {F::ApptTime, Number{14.5}}},
       {.name_en = "K", .appointment = appt("2026-06-20", 845)}, {}},
      {"2:30 in the afternoon, in Arabic",
       {{F::Name, Text{"K"}}, {F::ApptDate, Text{"20/06/2026"}}, {F::ApptTime, Text{"٢:٣٠ م"}}, {F::ApptReason, Text{" Check\nup "}}},
       {.name_en = "K", .appointment = appt("2026-06-20", 870, "Checkup")}, {}},
      {"12 in the morning, in Arabic",
       {{F::Name, Text{"K"}}, {F::ApptDate, Text{"20/06/2026"}}, {F::ApptTime, Text{"12 ص"}}},
       {.name_en = "K", .appointment = appt("2026-06-20", 0)}, {}},
      {"12:15 pm", {{F::Name, Text{"K"}}, {F::ApptDate, Text{"20/06/2026"}}, {F::ApptTime, Text{"12:15 PM"}}},
       {.name_en = "K", .appointment = appt("2026-06-20", 735)}, {}},
      {"a time cell", {{F::Name, Text{"K"}}, {F::ApptDate, Text{"20/06/2026"}}, {F::ApptTime, Date{1899, 12, 30, 36000}}},
       {.name_en = "K", .appointment = appt("2026-06-20", 600)}, {}},
      // A date text read as a date-time may carry 24 hours or more; no minute of the day.
      {"a date-time of 25 hours", {{F::Name, Text{"K"}}, {F::ApptDate, Date{2026, 6, 20, 25 * 3600}}},
       {.name_en = "K"}, {warning("invalid_appointment_time", F::ApptTime)}},
      {"a time cell of 24 hours",
       {{F::Name, Text{"K"}}, {F::ApptDate, Text{"20/06/2026"}}, {F::ApptTime, Date{1899, 12, 30, 86400}}},
       {.name_en = "K"}, {warning("invalid_appointment_time", F::ApptTime)}},
      {"25:00", {{F::Name, Text{"K"}}, {F::ApptDate, Text{"20/06/2026"}}, {F::ApptTime, Text{"25:00"}}},
       {.name_en = "K"}, {warning("invalid_appointment_time", F::ApptTime)}},
      {"a time without digits", {{F::Name, Text{"K"}}, {F::ApptDate, Text{"20/06/2026"}}, {F::ApptTime, Text{"soon"}}},
       {.name_en = "K"}, {warning("invalid_appointment_time", F::ApptTime)}},
      {"an hour past 32 bits", {{F::Name, Text{"K"}}, {F::ApptDate, Text{"20/06/2026"}}, {F::ApptTime, Text{"4294967296:00"}}},
       {.name_en = "K"}, {warning("invalid_appointment_time", F::ApptTime)}},
      {"an unreadable date, whatever the time",
       {{F::Name, Text{"K"}}, {F::ApptDate, Text{"someday"}}, {F::ApptTime, Text{"25:00"}}},
       {.name_en = "K"}, {warning("invalid_appointment_date", F::ApptDate)}},
      {"no date, no appointment",
       {{F::Name, Text{"K"}}, {F::ApptDate, Text{"  "}}, {F::ApptTime, Text{"10:00"}}, {F::ApptReason, Text{"x"}}},
       {.name_en = "K"}, {}},
      // Opening balances.
      {"a balance with a thousands comma", {{F::Name, Text{"K"}}, {F::OpeningBalance, Text{"1,250.5"}}},
       {.name_en = "K", .opening_balance_pt = 125050}, {}},
      // A prepayment is not imported, and the review says how much it was.
      {"a negative balance", {{F::Name, Text{"K"}}, {F::OpeningBalance, Number{-100}}}, {.name_en = "K"},
       {{"credit_not_imported", F::OpeningBalance, false, 10000}}},
      {"a negative balance in words", {{F::Name, Text{"K"}}, {F::OpeningBalance, Text{"-1,250.50 EGP"}}},
       {.name_en = "K"}, {{"credit_not_imported", F::OpeningBalance, false, 125050}}},
      {"the largest balance", {{F::Name, Text{"K"}}, {F::OpeningBalance, Text{"99999999.99"}}},
       {.name_en = "K", .opening_balance_pt = 9999999999}, {}},
      {"a balance too large", {{F::Name, Text{"K"}}, {F::OpeningBalance, Text{"100,000,000"}}}, {.name_en = "K"},
       {warning("invalid_amount", F::OpeningBalance)}},
      // Every step at once.
      {"every step fails",
       {{F::Name, Text{" "}},
        {F::NationalId, Text{"123"}},
        {F::Dob, Text{"xyz"}},
        {F::Gender, Text{"x"}},
        {F::Phone1, Text{"12345"}},
        {F::Notes, Text{"Cell text"}},
        {F::Category, Text{"nope"}},
        {F::FileNo, Text{"12a"}},
        {F::ApptDate, Text{"bad"}},
        {F::OpeningBalance, Text{"abc"}}},
       {.notes = "Cell text | ID: 123 | DOB: xyz | Tel: 12345", .legacy_file_number = "12a"},
       {error("name_required", F::Name), warning("invalid_national_id", F::NationalId),
        warning("invalid_birth_date", F::Dob), warning("invalid_gender", F::Gender),
        warning("invalid_phone", F::Phone1), warning("unknown_category", F::Category),
        error("invalid_file_number", F::FileNo), warning("invalid_appointment_date", F::ApptDate),
        warning("invalid_amount", F::OpeningBalance)},
       keep},
  };
  for (const auto& c : cases) {
    // Row and mapping are built anew for each case, so a tweak cannot leak into the next one.
    auto [row, mapping] = sheet_row(c.cells);
    if (c.tweak) c.tweak(mapping);
    // A fixed clock keeps the limit for birth dates from moving with the day on which the test
    // runs.
    const vx::platform::ManualClock clock(c.now_ms);
    // The list starts with a foreign entry to show that the parser adds to it and neither clears
    // nor reorders it.
    std::vector<RowIssue> issues = {warning("earlier", F::Notes)};
    const MigrationRow got = parse_migration_row(row, mapping, kCategories, issues, clock);
    // The whole patient is compared, so a field that is filled without being expected fails the
    // case as well.
    EXPECT_EQ(got, c.expected) << c.what;
    // Appended behind what the caller's list held.
    std::vector<RowIssue> expected_issues = {warning("earlier", F::Notes)};
    expected_issues.insert(expected_issues.end(), c.issues.begin(), c.issues.end());
    EXPECT_EQ(issues, expected_issues) << c.what;
  }
}

// Gender words are matched as a whole, after folding letter case, hamza forms and Arabic digits.
// Searching inside the text would not do: "male" is part of "Female", and "male person" is
// expected to stay unknown.
TEST(XlMigrateRow, GenderWords) {
  const std::vector<std::pair<std::string, std::optional<Gender>>> words = {
      {"Female", Gender::Female}, {"F", Gender::Female},    {"2", Gender::Female},  {"٢", Gender::Female},
      {"أنثى", Gender::Female},   {"إمرأة", Gender::Female}, {"سيدة", Gender::Female}, {"MALE", Gender::Male},
      {"M", Gender::Male},        {"1", Gender::Male},       {"ذكر", Gender::Male},   {"أ", Gender::Female},
      {"male person", std::nullopt}, {"3", std::nullopt},
  };
  const vx::platform::ManualClock clock(kJune15th2026);
  for (const auto& [word, gender] : words) {
    // The name is there so that name_required cannot appear, because the check on the issues below
    // needs an otherwise faultless row.
    auto [row, mapping] = sheet_row({{F::Name, Text{"K"}}, {F::Gender, Text{word}}});
    std::vector<RowIssue> issues;
    EXPECT_EQ(parse_migration_row(row, mapping, {}, issues, clock).gender, gender) << word;
    // Ties the two results together: a known word leaves no issue behind, and an unknown one must
    // leave at least one.
    EXPECT_EQ(issues.empty(), gender.has_value()) << word;
  }
}

}  // namespace
}  // namespace vx::dataio
