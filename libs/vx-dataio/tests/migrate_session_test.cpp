// The sheet preview of a migration: where the titles are found, what the
// guess maps them to, which day order the sheet's date texts vote for, and
// what the session keeps.

#include "vx/dataio/migrate_session.hpp"

#include <gtest/gtest.h>

namespace vx::dataio {
namespace {

using namespace vx::xlsx;
using F = ImportField;

// A null pointer stands for an Empty cell, whereas "" gives a text cell without characters. Both
// occupy a column.
Row texts(std::initializer_list<const char*> cells) {
  Row row;
  for (const char* c : cells) row.push_back(c ? CellValue{Text{c}} : CellValue{Empty{}});
  return row;
}

// Reduces a guess to its field list. The comparisons below depend on its order, which is that of
// the columns and not that of the fields.
std::vector<FieldMap> fields(const std::vector<std::string>& headers) { return guess_mapping(headers).fields; }

// Titles are compared in a folded form. Punctuation, underscores, tabs and no-break spaces
// separate words, and runs of them shrink to one space; the Arabic stretching character vanishes
// without leaving a space. Letter case, hamza forms, final teh marbuta and Arabic digits are
// unified. A title made of punctuation alone becomes empty.
TEST(XlMigrateSession, NormalHeaders) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"File No.", "file no"},         {"Phone_2", "phone 2"},       {"الحالة", "الحاله"},
      {"رقم الهاتف ١", "رقم الهاتف 1"}, {"  Full Name (English) ", "full name english"},
      {"--//", ""},                    {"أسم\u0640المريض", "اسمالمريض"}, {"Tel.\u00a0No\t١٢", "tel no 12"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(normalize_header(text), expected) << text;
    // Folding twice must change nothing, so a title that is already folded can be passed through
    // again.
    EXPECT_EQ(normalize_header(normalize_header(text)), normalize_header(text)) << text;
  }
}

// The guess gives each field at most one column and each column at most one field. Whole titles
// are matched first, then keywords inside longer titles. What is already taken steers the second
// pass: "Patient Mobile" becomes the phone when "Name" holds the name field, while "Patient Mobile
// Number" on its own is taken for the name.
TEST(XlMigrateSession, GuessFromTitles) {
  struct Case {
    std::vector<std::string> headers;
    std::vector<FieldMap> expected;
  };
  // Examples of the limits: of two "Phone" titles the second stays unmapped, since it does not say
  // that it is a second phone. "idx" and "dobs" contain "id" and "dob" and still match nothing.
  // "Doctor Name" is not taken for the patient's other name.
  const std::vector<Case> cases = {
      {{"Name", "Name English"}, {{F::Name, 0}, {F::NameEn, 1}}},
      {{"Full Name (English)"}, {{F::Name, 0}}},
      {{"Mobile No.", "Mobile 2"}, {{F::Phone1, 0}, {F::Phone2, 1}}},
      {{"ID", "National ID"}, {{F::FileNo, 0}, {F::NationalId, 1}}},
      {{"Phone", "Phone"}, {{F::Phone1, 0}}},
      {{"", "...", "هاتف ٢"}, {{F::Phone2, 2}}},
      {{"Balance", "Notes", "رقم الملف", "اسم المريض", "تاريخ الميلاد"},
       {{F::OpeningBalance, 0}, {F::Notes, 1}, {F::FileNo, 2}, {F::Name, 3}, {F::Dob, 4}}},
      // The generic titles of a numbered list give way to the file number
      // column right of them; among the others the leftmost title wins.
      {{"م", "رقم الملف", "الاسم"}, {{F::FileNo, 1}, {F::Name, 2}}},
      {{"Serial", "ID", "File No.", "Name"}, {{F::FileNo, 2}, {F::Name, 3}}},
      {{"ID", "Code"}, {{F::FileNo, 0}}},
      {{"Patient No.", "File No."}, {{F::FileNo, 0}}},
      {{"Serial No", "Old file code"}, {{F::FileNo, 0}}},
      // The name in both scripts: the leftmost is the full name, the title
      // in the other script its English or Arabic name.
      {{"م", "رقم الملف", "اسم المريض", "Name"}, {{F::FileNo, 1}, {F::Name, 2}, {F::NameEn, 3}}},
      {{"Patient Name", "الاسم"}, {{F::Name, 0}, {F::NameAr, 1}}},
      {{"الاسم", "اسم المريض"}, {{F::Name, 0}}},
      {{"الاسم", "Name English", "Patient"}, {{F::Name, 0}, {F::NameEn, 1}}},
      {{"Name", "Patient Mobile"}, {{F::Name, 0}, {F::Phone1, 1}}},
      {{"اسم المريض", "Doctor Name"}, {{F::Name, 0}}},
      // Short keywords take part only in the exact pass.
      {{"idx", "dobs"}, {}},
      {{"Patient Mobile Number"}, {{F::Name, 0}}},
  };
  for (const auto& c : cases) EXPECT_EQ(fields(c.headers), c.expected) << ::testing::PrintToString(c.headers);
  // Apart from the fields, a guess made from titles alone carries plain defaults. The header row
  // and the day order are filled in later by the preview, which also sees the cells.
  const Mapping m = guess_mapping({"Name"});
  EXPECT_EQ(m.header_row, 0u);
  EXPECT_EQ(m.date_order, DateOrder::Auto);
  EXPECT_FALSE(m.keep_old_numbers);
  EXPECT_EQ(m.default_action, ImportAction::Skip);
  EXPECT_EQ(m.doctor_id, std::nullopt);
  EXPECT_EQ(m.appt_minutes, 30u);
}

TEST(XlMigrateSession, GuessOfAReceptionistsBilingualSheet) {
  // A serial, the file number, the name in Arabic then in English, two
  // phones, and the receptionist's words for the second phone and the balance.
  const std::vector<std::string> headers = {"م",           "رقم الملف",  "اسم المريض", "Name",   "الموبايل",
                                            "تليفون تاني", "تاريخ الميلاد", "النوع",      "الحساب", "ملاحظات"};
  // The serial in column 0 gets no field, because the real file number stands beside it. The words
  // for the second phone and the balance are matched in their colloquial form.
  EXPECT_EQ(fields(headers), (std::vector<FieldMap>{{F::FileNo, 1},
                                                    {F::Name, 2},
                                                    {F::NameEn, 3},
                                                    {F::Phone1, 4},
                                                    {F::Phone2, 5},
                                                    {F::Dob, 6},
                                                    {F::Gender, 7},
                                                    {F::OpeningBalance, 8},
                                                    {F::Notes, 9}}));
  EXPECT_EQ(fields({"الموبايل", "موبايل تاني"}), (std::vector<FieldMap>{{F::Phone1, 0}, {F::Phone2, 1}}));
}

// A title that speaks of the home or a landline is held back for the second phone, so that the
// mobile becomes the main one wherever it stands. "رقم البيت" alone names no phone and stays
// unmapped when a clearer home phone exists. Two general phone words give just the first phone.
TEST(XlMigrateSession, ALandlineIsTheSecondPhone) {
  struct Case {
    std::vector<std::string> headers;
    std::vector<FieldMap> expected;
  };
  const std::vector<Case> cases = {
      // Left of the mobile, where the main phone's contains pass would take it first.
      {{"الاسم", "تليفون المنزل", "تليفون المحمول"}, {{F::Name, 0}, {F::Phone2, 1}, {F::Phone1, 2}}},
      {{"الاسم", "تليفون المنزل", "موبايل"}, {{F::Name, 0}, {F::Phone2, 1}, {F::Phone1, 2}}},
      {{"رقم البيت", "الموبايل", "تليفون البيت"}, {{F::Phone1, 1}, {F::Phone2, 2}}},
      {{"هاتف أرضي", "جوال"}, {{F::Phone2, 0}, {F::Phone1, 1}}},
      {{"الموبايل", "المنزل"}, {{F::Phone1, 0}, {F::Phone2, 1}}},
      {{"Home Tel", "Mobile"}, {{F::Phone2, 0}, {F::Phone1, 1}}},
      // The home's address is no phone, and the only phone stays the main one.
      {{"عنوان المنزل", "تليفون"}, {{F::Address, 0}, {F::Phone1, 1}}},
      {{"Home Address", "Phone"}, {{F::Address, 0}, {F::Phone1, 1}}},
      {{"تليفون", "موبايل"}, {{F::Phone1, 0}}},
  };
  for (const auto& c : cases) EXPECT_EQ(fields(c.headers), c.expected) << ::testing::PrintToString(c.headers);
}

// Everything but the sheets keeps its default: nothing analysed and no mapping, as after opening a
// workbook.
MigrationSession session_of(std::vector<ReadSheet> sheets) {
  MigrationSession s;
  s.sheets = std::move(sheets);
  return s;
}

// A date text votes only if its parts allow one reading. "25/12/1990" has to be day first and
// "12/25/1990" month first, while "03/04/2001" fits both and does not count. Date cells, serials
// and dates with a month's name do not vote either. Without votes the result is day first, and so
// it is in the tie of one vote each between year first and day first.
TEST(XlMigrateSession, DateOrderVotes) {
  struct Case {
    std::vector<CellValue> dates;
    DateOrder expected;
  };
  const std::vector<Case> cases = {
      {{Text{"25/12/1990"}, Text{"03/04/2001"}}, DateOrder::Dmy},
      {{Text{"12/25/1990"}}, DateOrder::Mdy},
      {{Text{"1990-12-25"}}, DateOrder::Ymd},
      {{Date{1990, 12, 25, 0}, Date{2001, 4, 3, 0}}, DateOrder::Dmy},
      {{Text{"12/25/1990"}, Number{33000}, Text{"5 Jan 1990"}}, DateOrder::Mdy},
      {{Text{"1990-12-25"}, Text{"25/12/1990"}}, DateOrder::Dmy},
      {{}, DateOrder::Dmy},
  };
  for (const auto& c : cases) {
    ReadSheet sheet{"s", false, {texts({"Name", "Birth date"})}};
    for (const auto& d : c.dates) sheet.rows.push_back(Row{Text{"x"}, d});
    auto session = session_of({sheet});
    const auto preview = sheet_preview_with_guess(session, 0, std::nullopt);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->mapping.date_order, c.expected) << c.dates.size();
  }
  // Only the 300 rows after the header row vote; the appointment column too.
  ReadSheet sheet{"s", false, {texts({"Name", "Appt date"})}};
  // The 300 rows with the year first fill the window. If the 400 behind them voted too, day first
  // would win by 400 to 300.
  for (int i = 0; i < 300; ++i) sheet.rows.push_back(texts({"x", "1990-12-25"}));
  for (int i = 0; i < 400; ++i) sheet.rows.push_back(texts({"x", "25/12/1990"}));
  auto session = session_of({sheet});
  EXPECT_EQ(sheet_preview_with_guess(session, 0, std::nullopt)->mapping.date_order, DateOrder::Ymd);
}

// The header row is the first one whose titles name a field, here index 2. Data begins below it,
// and rows of blank cells are neither shown nor counted.
TEST(XlMigrateSession, PreviewFindsTheTitles) {
  // A report heading above the titles, an empty row between.
  ReadSheet report{"Report", false, {texts({"Patients of the clinic"}), Row{}, texts({"Code", "Name", "Mobile"}),
                                     texts({"1", "Karim", "0100"}), Row{Empty{}, Text{"  "}},
                                     Row{Number{2}, Text{"Omar"}, Number{122}, Bool{true}}}};
  auto session = session_of({ReadSheet{"Other", false, {}}, report});
  // Pretends that an analysis has been made, so that the checks below can tell what a new preview
  // discards.
  session.analyzed = true;
  session.rows.resize(3);
  session.overrides[4] = ImportAction::Merge;
  const auto preview = sheet_preview_with_guess(session, 1, std::nullopt);
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->sheet, 1u);
  // The table is as wide as its widest row: the fourth cell of Omar's row adds an empty title, and
  // Karim's row is padded to match.
  EXPECT_EQ(preview->headers, (std::vector<std::string>{"Code", "Name", "Mobile", ""}));
  EXPECT_EQ(preview->sample,
            (std::vector<std::vector<std::string>>{{"1", "Karim", "0100", ""}, {"2", "Omar", "122", "TRUE"}}));
  EXPECT_EQ(preview->rows, 2u);
  Mapping guessed;
  guessed.header_row = 2;
  guessed.fields = {{F::FileNo, 0}, {F::Name, 1}, {F::Phone1, 2}};
  guessed.date_order = DateOrder::Dmy;
  EXPECT_EQ(preview->mapping, guessed);
  EXPECT_EQ(session.selected_sheet, 1u);
  // The analysed rows belong to the former sheet and mapping, so they have to go together with the
  // flag.
  EXPECT_FALSE(session.analyzed);
  EXPECT_TRUE(session.rows.empty());
  // The session keeps the same mapping that the caller is shown, so both start from one state.
  EXPECT_EQ(session.mapping, preview->mapping);
  EXPECT_EQ(session.overrides.size(), 1u);  // left for the next analysis

  // No row of the first 10 names a field: the first with two cells.
  ReadSheet plain{"s", false, {texts({"only"}), texts({"a", "b"}), texts({"c", "d"})}};
  session = session_of({plain});
  EXPECT_EQ(sheet_preview_with_guess(session, 0, std::nullopt)->mapping.header_row, 1u);
  ReadSheet lone{"s", false, {texts({"only"}), texts({"x"})}};
  session = session_of({lone});
  // If no row has two cells either, the search falls back on the first row.
  EXPECT_EQ(sheet_preview_with_guess(session, 0, std::nullopt)->mapping.header_row, 0u);
}

// Unusual input is answered in two ways. An empty sheet or a header row past the end still gives a
// preview, only without titles and rows; a sheet that does not exist is an error.
TEST(XlMigrateSession, EmptySheetsAndHeaderRowsBeyondTheEnd) {
  auto session = session_of({ReadSheet{"empty", false, {}}});
  auto p = sheet_preview_with_guess(session, 0, std::nullopt);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->mapping.header_row, 0u);
  EXPECT_TRUE(p->headers.empty());
  EXPECT_TRUE(p->sample.empty());
  EXPECT_EQ(p->rows, 0u);

  ReadSheet sheet{"s", false, {texts({"Name", "Phone", "Notes"}), texts({"a", "b"})}};
  // 2 is the first index past the two rows. 4294967295 is the largest value of the type, where
  // adding one in 32 bits would wrap to 0 and make the first row look like data.
  for (const std::uint32_t header : {2u, 4294967295u}) {
    session = session_of({sheet});
    p = sheet_preview_with_guess(session, 0, header);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->headers, (std::vector<std::string>{"", "", ""}));  // the width of the first rows
    EXPECT_TRUE(p->sample.empty());
    EXPECT_EQ(p->rows, 0u);
    // With blank titles there is nothing to guess from, yet the requested header row is handed
    // back unchanged.
    EXPECT_TRUE(p->mapping.fields.empty());
    EXPECT_EQ(p->mapping.header_row, header);
    EXPECT_EQ(p->mapping.date_order, DateOrder::Dmy);
  }

  // A sheet index beyond the workbook leaves the session as it was.
  session = session_of({sheet});
  session.analyzed = true;
  session.selected_sheet = 0;
  session.rows.resize(2);
  // There is one sheet, so index 1 is the first that does not exist. The index has to be checked
  // before anything in the session is reset.
  const auto missing = sheet_preview_with_guess(session, 1, std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), DbErrorKind::NotFound);
  EXPECT_TRUE(session.analyzed);
  EXPECT_EQ(session.rows.size(), 2u);
  EXPECT_EQ(session.mapping, std::nullopt);
}

// Each of the 20 rows with text is followed by a blank one, so the count must skip blanks and
// still run on after the sample is full.
TEST(XlMigrateSession, SampleOfEightAndEveryRowCounted) {
  ReadSheet sheet{"s", false, {texts({"Name", "Phone"})}};
  for (int i = 0; i < 20; ++i) {
    // The temporary string lives until the end of the whole statement, so its pointer stays valid
    // throughout the call.
    sheet.rows.push_back(texts({std::to_string(i).c_str()}));
    sheet.rows.push_back(Row{Text{" "}, Empty{}});
  }
  auto session = session_of({sheet});
  const auto p = sheet_preview_with_guess(session, 0, std::nullopt);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->rows, 20u);
  ASSERT_EQ(p->sample.size(), 8u);
  // The eighth entry is row "7", which proves that blanks use up no place in the sample. Its
  // missing phone is filled with an empty text.
  EXPECT_EQ(p->sample[7], (std::vector<std::string>{"7", ""}));
}

// Visible sheets with rows are preferred, then a hidden one with rows. Otherwise the answer is 0,
// also for a workbook without sheets, where 0 is no valid index.
TEST(XlMigrateSession, APickStartsOnTheFirstShownSheetWithRows) {
  const auto sheet = [](bool hidden, std::size_t rows) {
    vx::xlsx::ReadSheet s;
    s.hidden = hidden;
    // The row is copied into each new place, so a sheet counts as filled by the number of its rows
    // alone.
    s.rows.resize(rows, vx::xlsx::Row{vx::xlsx::Text{"x"}});
    return s;
  };
  struct Case {
    const char* what;
    std::vector<vx::xlsx::ReadSheet> sheets;
    std::size_t start;
  };
  const std::vector<Case> cases = {
      {"a hidden first sheet", {sheet(true, 3), sheet(false, 2)}, 1},
      {"shown sheets empty, a hidden one with rows", {sheet(false, 0), sheet(true, 2), sheet(false, 0)}, 1},
      {"every sheet empty", {sheet(true, 0), sheet(false, 0)}, 0},
      {"no sheet", {}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(migration_start_sheet(c.sheets), c.start) << c.what;
}

}  // namespace
}  // namespace vx::dataio
