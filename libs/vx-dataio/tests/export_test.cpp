// The clinic export workbook: its sheets, "_meta" pairs, value conversion and
// progress, and a round trip through the writer, the reader and the re-import.

#include "vx/dataio/export.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "vx/core/text_bound.hpp"
#include "vx/dataio/reimport.hpp"
#include "vx/test_support/temp_dir.hpp"
#include "reimport_fixture.hpp"
#include "store/reads_beside.hpp"

namespace vx::dataio::testing {
namespace {

namespace out = vx::xlsx::output;

// 2026-06-01 10:00 UTC.
const vx::platform::ManualClock kExportClock(1'780'308'000'000);

// Flattens a cell to "tag:value", so one string comparison checks both which alternative the cell
// holds and its value. An empty cell gives the bare word "empty", while a text cell reading
// "empty" would give "text:empty". The visitor needs an overload for every alternative, or
// std::visit does not compile.
std::string cell_text(const vx::xlsx::OutputCell& cell) {
  struct V {
    std::string operator()(const out::Empty&) const { return "empty"; }
    std::string operator()(const out::Text& t) const { return "text:" + t.text; }
    std::string operator()(const out::Integer& i) const { return "int:" + std::to_string(i.value); }
    std::string operator()(const out::Number& n) const { return "num:" + std::to_string(n.value); }
    std::string operator()(const out::Bool& b) const { return b.value ? "bool:true" : "bool:false"; }
    std::string operator()(const out::Date& d) const {
      char buf[32];
      std::snprintf(buf, sizeof buf, "date:%04d-%02u-%02u", d.year, d.month, d.day);
      return buf;
    }
    std::string operator()(const out::DateTime& d) const {
      char buf[48];
      // The time is held as a second of the day: 43200 / 3600 gives hour 12, and 43200 / 60 % 60
      // gives minute 0. The text stops at the minute.
      std::snprintf(buf, sizeof buf, "datetime:%04d-%02u-%02u %02u:%02u", d.year, d.month, d.day, d.seconds / 3600,
                    d.seconds / 60 % 60);
      return buf;
    }
    std::string operator()(const out::Money& m) const { return "money:" + std::to_string(m.piastres); }
  };
  return std::visit(V{}, cell);
}

// Runs one value per row through export_cell and compares the flattened result. A null gives an
// empty cell for the kinds tried with one, Flag included, where it must not turn into false.
TEST(ExportCell, ValuesByTheirColumnKind) {
  const auto cairo = *vx::core::find_time_zone("Africa/Cairo");
  struct Case {
    SheetColumnKind kind;
    SqlValue value;
    std::string want;
  };
  // Malformed input is treated by kind. An integer, instant or amount that cannot be read becomes
  // empty, while a date or phone keeps its text, so what the clinic typed still reaches the sheet.
  // 2023 has no 29 February, hence text. Readable phones lose +20 for a leading 0 and are joined
  // again with "; ".
  const std::vector<Case> cases = {
      {SheetColumnKind::Integer, SqlValue{3.7}, "int:3"},
      {SheetColumnKind::Integer, SqlValue{std::string(" 42 ")}, "int:42"},
      {SheetColumnKind::Integer, SqlValue{std::string("12a")}, "empty"},
      {SheetColumnKind::Integer, SqlValue{}, "empty"},
      {SheetColumnKind::Date, SqlValue{std::string("2024-02-29")}, "date:2024-02-29"},
      {SheetColumnKind::Date, SqlValue{std::string("2023-02-29")}, "text:2023-02-29"},
      {SheetColumnKind::Date, SqlValue{std::string("29/02/2024")}, "text:29/02/2024"},
      {SheetColumnKind::Date, SqlValue{}, "empty"},
      {SheetColumnKind::Instant, SqlValue{std::string("soon")}, "empty"},
      // 2026-01-01 10:00 UTC is noon in Cairo; the seconds are dropped.
      {SheetColumnKind::Instant, SqlValue{std::int64_t{1'767'261'645'000}}, "datetime:2026-01-01 12:00"},
      {SheetColumnKind::Money, SqlValue{std::int64_t{125050}}, "money:125050"},
      {SheetColumnKind::Money, SqlValue{std::string("x")}, "empty"},
      {SheetColumnKind::Flag, SqlValue{std::int64_t{2}}, "bool:true"},
      {SheetColumnKind::Flag, SqlValue{std::int64_t{0}}, "bool:false"},
      {SheetColumnKind::Flag, SqlValue{}, "empty"},
      {SheetColumnKind::Phones, SqlValue{std::string("+201012345678;+201198765432")}, "text:01012345678; 01198765432"},
      {SheetColumnKind::Phones, SqlValue{std::string("abc;+201012345678")}, "text:abc; 01012345678"},
      {SheetColumnKind::Phones, SqlValue{}, "empty"},
      {SheetColumnKind::Text, SqlValue{std::string("")}, "empty"},
      {SheetColumnKind::Text, SqlValue{std::string(" ")}, "text: "},
      {SheetColumnKind::Text, SqlValue{3.0}, "text:3"},
  };
  for (const auto& c : cases) EXPECT_EQ(cell_text(export_cell(c.kind, c.value, cairo)), c.want) << c.want;
  const auto tokyo = *vx::core::find_time_zone("Asia/Tokyo");
  // The same instant in another zone: 10:00 UTC plus nine hours is 19:00, so the wall time follows
  // the zone passed in and not a fixed one.
  EXPECT_EQ(cell_text(export_cell(SheetColumnKind::Instant, SqlValue{std::int64_t{1'767'261'600'000}}, tokyo)),
            "datetime:2026-01-01 19:00");
}

class ClinicExportTest : public ReimportFixture {};

TEST_F(ClinicExportTest, SheetsMetaPairsAndProgress) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> steps;
  // Three label cases at once: "  Patients  " is trimmed, the blank visits label counts as none,
  // and sheets or columns without a label show their key.
  auto built = build_clinic_export(*db_, {{"xl.sheet.patients", "  Patients  "}, {"xl.sheet.visits", "   "},
                                          {"xl.col.patients.name_en", "Name (English)"}},
                                   true, [&](std::uint32_t d, std::uint32_t t) { steps.emplace_back(d, t); }, kExportClock);
  ASSERT_TRUE(built) << db_error_display(built.error());
  std::vector<std::pair<std::uint32_t, std::uint32_t>> want;
  // Fourteen sheets make fourteen units. The reports run from 0 to 12 and then go straight to 14,
  // so no report carries 13.
  for (std::uint32_t i = 0; i < 13; ++i) want.emplace_back(i, 14);
  want.emplace_back(14, 14);
  EXPECT_EQ(steps, want);
  const auto& book = built->workbook;
  ASSERT_EQ(book.sheets.size(), 14u);
  EXPECT_EQ(book.sheets[0].name, "Patients");
  EXPECT_EQ(book.sheets[2].name, "visits");
  EXPECT_EQ(book.sheets[13].name, "settings");
  // Each sheet starts with a hidden id column whose label stays "id", and the direction asked for
  // applies to every sheet, not only the first.
  for (const auto& s : book.sheets) {
    EXPECT_TRUE(s.right_to_left) << s.name;
    EXPECT_EQ(s.columns[0].label, "id");
    EXPECT_TRUE(s.columns[0].hidden);
    EXPECT_EQ(s.columns[0].width, 10);
  }
  EXPECT_EQ(book.sheets[0].columns[4].label, "Name (English)");
  EXPECT_EQ(book.sheets[0].columns[3].label, "name_ar");
  EXPECT_EQ(book.sheets[0].columns[1].kind, vx::xlsx::ColumnKind::Integer);
  EXPECT_EQ(book.sheets[0].columns[14].kind, vx::xlsx::ColumnKind::DateTime);
  // Six general pairs, then two for each of the 14 sheets: 6 + 2 * 14 = 34. Sheet i has its title
  // at 6 + 2i and its columns at 7 + 2i, so appointments (1) is at 8 and settings (13) at 32 and
  // 33. A new general pair shifts all of these indexes.
  ASSERT_EQ(book.meta.size(), 34u);
  EXPECT_EQ(book.meta[0], (std::pair<std::string, std::string>{"kind", "tallow-mere-export"}));
  EXPECT_EQ(book.meta[1], (std::pair<std::string, std::string>{"v", "1"}));
  EXPECT_EQ(book.meta[2], (std::pair<std::string, std::string>{"org_id", std::string(kOrgId)}));
  // The store's own version.
  EXPECT_EQ(book.meta[3], (std::pair<std::string, std::string>{"schema_version", std::to_string(qi("PRAGMA user_version"))}));
  // The export moment is written in milliseconds as the clock gives it, so the fixed clock makes
  // this pair predictable.
  EXPECT_EQ(book.meta[4], (std::pair<std::string, std::string>{"exported_at", "1780308000000"}));
  // The language pair comes from the right-to-left flag, not from the labels: true gives "ar"
  // here, and false gives "en" in the second export below.
  EXPECT_EQ(book.meta[5], (std::pair<std::string, std::string>{"lang", "ar"}));
  EXPECT_EQ(book.meta[6], (std::pair<std::string, std::string>{"sheet.patients", "Patients"}));
  EXPECT_EQ(book.meta[8], (std::pair<std::string, std::string>{"sheet.appointments", "appointments"}));
  EXPECT_EQ(book.meta[32], (std::pair<std::string, std::string>{"sheet.settings", "settings"}));
  EXPECT_EQ(book.meta[33], (std::pair<std::string, std::string>{"cols.settings", "id,key,value"}));
  // Three patients (one merged), two doctors, one chair, one entry, one appointment.
  const std::vector<ExportSheetCount> counts_head = {{"patients", 3}, {"appointments", 1}, {"visits", 0}};
  // Counts stand in sheet order, and a sheet with no rows is still listed, with 0.
  EXPECT_EQ(std::vector<ExportSheetCount>(built->sheets.begin(), built->sheets.begin() + 3), counts_head);
  EXPECT_EQ(built->sheets.back().key, "settings");
  std::uint32_t sum = 0;
  for (const auto& c : built->sheets) sum += c.rows;
  EXPECT_EQ(built->total_rows, sum);
  // The merged file shows the file it went into; the profile names come first in the settings.
  EXPECT_EQ(cell_text(book.sheets[0].rows[2][13]), "int:2");
  // In the built workbook the headings live in the columns, so rows[0] is already the first data
  // row. Its cells follow "id,key,value".
  EXPECT_EQ(cell_text(book.sheets[13].rows[0][0]), "text:profile:name_ar");
  EXPECT_EQ(cell_text(book.sheets[13].rows[0][1]), "text:clinic.name_ar");
  EXPECT_EQ(cell_text(book.sheets[13].rows[0][2]), "text:عيادة النيل");
  auto english = build_clinic_export(*db_, {}, false, {}, kExportClock);
  ASSERT_TRUE(english);
  EXPECT_EQ(english->workbook.meta[5].second, "en");
  EXPECT_FALSE(english->workbook.sheets[0].right_to_left);
}

TEST_F(ClinicExportTest, NoClinicNoExport) {
  // Without an organization the build must fail with an error; an empty workbook would not do.
  db_->set_org_id(std::nullopt);
  auto built = build_clinic_export(*db_, {}, false, {}, kExportClock);
  ASSERT_FALSE(built);
  EXPECT_EQ(db_error_display(built.error()), "forbidden: no organization on this device");
}

TEST_F(ClinicExportTest, TitlesTheWriterCleansAreFoundAgain) {
  // Titles a spreadsheet cannot take as they are: a slash is not allowed, 40 letters pass the
  // limit of 31, and two sheets may not share a name.
  const Labels labels = {{"xl.sheet.patients", "Patients/2024"},
                         {"xl.sheet.doctors", std::string(40, 'D')},
                         {"xl.sheet.chairs", "Same"},
                         {"xl.sheet.catalog", "Same"}};
  auto book = written_and_read(export_workbook(*db_, labels));
  EXPECT_NE(sheet_of(book, "patients"), nullptr);
  // The pair in "_meta" must hold the title as finally written, not the label asked for. It links
  // a sheet to its key, so a stale title would leave the sheet unmatched on re-import.
  EXPECT_NE(meta_value(book, "sheet.patients"), "Patients/2024");
  EXPECT_NE(meta_value(book, "sheet.chairs"), meta_value(book, "sheet.catalog"));
  // The 14 data sheets and the hidden "_meta" sheet, which comes last.
  ASSERT_EQ(book.sheets.size(), 15u);
  EXPECT_EQ(book.sheets.back().name, "_meta");
  EXPECT_TRUE(book.sheets.back().hidden);
  // Once read back from a file, row 0 is the heading row, unlike in the workbook before writing.
  EXPECT_EQ(book.sheets[0].rows[0][0], vx::xlsx::CellValue{vx::xlsx::Text{"id"}});
  auto r = analyze(book);
  ASSERT_TRUE(r) << db_error_display(r.error());
  // The counts are unsigned, so a zero sum means each of the three is zero. The unchanged counts
  // below show that the rows were really found and compared, not passed over.
  EXPECT_EQ(r->create + r->update + r->errors, 0u);
  EXPECT_EQ(summary(*r, "patients")->unchanged, 3u);
  EXPECT_EQ(summary(*r, "chairs")->unchanged, 1u);
  EXPECT_EQ(summary(*r, "catalog")->unchanged, 1u);
  EXPECT_EQ(summary(*r, "doctors")->unchanged, 2u);
}

// A clinic opens its export in a spreadsheet program and saves it unchanged:
// openpyxl writes its own package (shared strings, styles, dates as serial
// numbers with formats), which must still read as the same clinic unchanged.
TEST_F(ClinicExportTest, AnExportSavedAgainByOpenpyxlChangesNothing) {
  vx::test_support::TempDir dir("vx-export-resave");
  const auto ours = dir.path() / "clinic.xlsx", saved = dir.path() / "saved.xlsx";
  auto bytes = vx::xlsx::write_xlsx(export_workbook(*db_, {}, true));
  ASSERT_TRUE(bytes);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the interpreter opens it. Binary mode keeps the package bytes as they are.
  std::ofstream(ours, std::ios::binary) << *bytes;
  // Debian's own interpreter, where scripts/setup installs python3-openpyxl.
  const std::string command = "/usr/bin/python3 -c 'import sys; from openpyxl import load_workbook; "
                              "load_workbook(sys.argv[1]).save(sys.argv[2])' '" +
                              ours.string() + "' '" + saved.string() + "'";
  // Stops here if the interpreter or openpyxl fails, since there would be no saved file to read.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  auto book = vx::xlsx::read_workbook(saved);
  ASSERT_TRUE(book);
  ASSERT_EQ(book->sheets.size(), 15u);
  EXPECT_EQ(book->sheets.back().name, "_meta");
  auto r = analyze(*book);
  ASSERT_TRUE(r) << db_error_display(r.error());
  EXPECT_EQ(r->blocked, std::nullopt);
  EXPECT_EQ(r->create, 0u);
  EXPECT_EQ(r->update, 0u);
  EXPECT_EQ(r->errors, 0u);
  EXPECT_EQ(summary(*r, "patients")->unchanged, 3u);
  EXPECT_EQ(summary(*r, "doctors")->unchanged, 2u);
}


// A text of `units` UTF-16 units: a sentence of the script repeated, cut to
// length, with no white space at its ends (a stored text is trimmed).
std::string text_of_units(std::string_view sentence, std::size_t units) {
  std::string out;
  std::size_t have = 0;
  for (std::size_t i = 0; have < units; i = (i + 1) % sentence.size()) {
    const auto lead = static_cast<unsigned char>(sentence[i]);
    // Continuation bytes are skipped: the whole character was already appended at its lead byte,
    // while i moves on by single bytes.
    if ((lead & 0xC0) == 0x80) continue;
    const std::size_t bytes = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // A four-byte character lies outside the Basic Multilingual Plane and takes a surrogate pair,
    // two units.
    const std::size_t take = bytes == 4 ? 2 : 1;
    const bool last = have + take >= units;
    // A full stop fills the last unit when a pair would overrun it or a space would end the text.
    // Either way exactly one unit was left, so the loop ends after it: "ab " cut to 3 units gives
    // "ab.".
    if (have + take > units || (last && lead == ' ')) {
      out.push_back('.');
      ++have;
      continue;
    }
    out.append(sentence.substr(i, bytes));
    have += take;
  }
  return out;
}

// The longest note a patient file keeps, in either script (and a letter
// outside the Basic Multilingual Plane, which takes two units), goes out and
// comes back as nothing to do.
TEST_F(ClinicExportTest, TheLongestNotesComeBackAsNothingToDo) {
  const std::string arabic = text_of_units("المريض يشكو من ألم في الضرس عند شرب الماء البارد. ", vx::core::kMaxFreeTextUnits);
  const std::string latin = text_of_units("Pain on cold water, lower left molar; review in 2 weeks. ", vx::core::kMaxFreeTextUnits);
  // One round is 9 units, the emoji counting two. 3640 rounds make 32760, "Smile " brings 32766,
  // and the emoji no longer fits in the one unit left, so a full stop closes the text at 32767.
  const std::string astral = text_of_units("Smile \xF0\x9F\x98\x80 ", vx::core::kMaxFreeTextUnits);
  ASSERT_EQ(vx::core::utf16_units(arabic), 32'767u);
  ASSERT_TRUE(vx::core::fits_workbook_cell(astral));
  // Address and Arabic name get the longest text too, so the round trip covers more than the notes
  // column.
  update("patients", patient_id(1), {{"notes", text(arabic)}, {"address", text(latin)}});
  update("patients", patient_id(2), {{"notes", text(latin)}, {"name_ar", text(arabic)}});
  update("patients", patient_id(3), {{"notes", text(astral)}});
  for (const bool rtl : {true, false}) {
    auto built = build_clinic_export(*db_, {}, rtl, {}, kExportClock);
    ASSERT_TRUE(built) << db_error_display(built.error());
    auto bytes = write_clinic_export(*built, {}, kExportClock);
    ASSERT_TRUE(bytes) << db_error_display(bytes.error());
    auto book = vx::xlsx::read_workbook_bytes(*bytes, "x.xlsx", vx::xlsx::ReadLimits{});
    ASSERT_TRUE(book) << static_cast<int>(book.error());
    auto r = analyze(*book);
    ASSERT_TRUE(r) << db_error_display(r.error());
    EXPECT_EQ(r->create + r->update + r->errors, 0u) << (r->issues.empty() ? "" : r->issues[0].code);
    EXPECT_EQ(summary(*r, "patients")->unchanged, 3u);
  }
}

// One unit more and the export refuses before any byte is written, naming the
// sheet, the row and the column as the user sees them.
TEST_F(ClinicExportTest, ALongerTextRefusesTheExportNamingItsRow) {
  update("patients", patient_id(2), {{"notes", text(std::string(vx::core::kMaxFreeTextUnits + 1, 'a'))}});
  auto built = build_clinic_export(*db_, {{"xl.sheet.patients", "المرضى"}, {"xl.col.patients.notes", "ملاحظات"}},
                                   true, {}, kExportClock);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().text(), "export_text_too_long");
  // The place uses the labels as shown and the sheet's own row number: the heading is row 1, so
  // the second patient is row 3.
  EXPECT_EQ(built.error().place(), "المرضى / 3 / ملاحظات");
}

// A part of one text repeated deflates past the ratio the reader takes for a
// bomb: the writer stores it, and the export still reads back.
TEST_F(ClinicExportTest, AnExportOfRepeatedTextsStillReadsBack) {
  // The return type is spelled out because a lambda cannot deduce one from "return {}". The first
  // insert that fails ends the loop and hands its error back.
  auto r = as_owner([&](WriteTx& tx) -> DbResult<void> {
    for (int n = 0; n < 40; ++n)
      if (auto a = insert_row(tx, "patients", "rep-" + std::to_string(n),
                              {{"name_en", text("Same")}, {"notes", text(std::string(vx::core::kMaxFreeTextUnits, 'z'))}});
          !a)
        return a;
    return {};
  });
  ASSERT_TRUE(r) << db_error_display(r.error());
  auto built = build_clinic_export(*db_, {}, false, {}, kExportClock);
  ASSERT_TRUE(built);
  auto bytes = write_clinic_export(*built, {}, kExportClock);
  ASSERT_TRUE(bytes) << db_error_display(bytes.error());
  // The default read limits apply here, so the repeated text, 40 * 32767 letters, has to get past
  // the same ratio check as any other file.
  auto book = vx::xlsx::read_workbook_bytes(*bytes, "x.xlsx", vx::xlsx::ReadLimits{});
  ASSERT_TRUE(book) << static_cast<int>(book.error());
  auto again = analyze(*book);
  ASSERT_TRUE(again);
  // The 3 patients of the fixture and the 40 added here.
  EXPECT_EQ(summary(*again, "patients")->unchanged, 43u);
}

// A large sheet moves the progress within itself, reading and writing, at
// the pace's row count (the clock stands still); the units of a small
// export stay one per sheet.
TEST_F(ClinicExportTest, ALargeSheetReportsWithinItself) {
  auto r = as_owner([&](WriteTx& tx) -> DbResult<void> {
    // With the fixture's one chair this makes 350 rows, three whole hundreds and a rest.
    for (int n = 0; n < 349; ++n)
      if (auto a = insert_row(tx, "chairs", "chair-x" + std::to_string(n), {{"name_en", text("C")}}); !a) return a;
    return {};
  });
  ASSERT_TRUE(r) << db_error_display(r.error());
  // This clock never moves, so the 250 ms of the pace never pass and only the row count triggers a
  // report.
  const vx::platform::ManualClock still(1'780'308'000'000);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> steps;
  const ExportProgress record = [&](std::uint32_t d, std::uint32_t t) { steps.emplace_back(d, t); };
  auto built = build_clinic_export(*db_, {}, false, record, still, ProgressPace{.rows = 100, .ms = 250});
  ASSERT_TRUE(built);
  // Writing takes the same pace as reading, because the total of 20 announced from the first
  // report already includes the written hundreds: 14 sheets + 3 read + 3 written.
  auto bytes = write_clinic_export(*built, record, still, ProgressPace{.rows = 100, .ms = 250});
  ASSERT_TRUE(bytes);
  // Twelve small sheets, then 350 chairs (units 12 to 15), the settings, and
  // the chairs' three hundreds written again.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> want;
  for (std::uint32_t i = 0; i <= 12; ++i) want.emplace_back(i, 20);
  // 13, 14 and 15 follow 100, 200 and 300 chairs read. 17 ends the reading, with no report at 16,
  // and 18 to 20 are the writing, which carries on the same count.
  want.insert(want.end(), {{13, 20}, {14, 20}, {15, 20}, {17, 20}, {18, 20}, {19, 20}, {20, 20}});
  EXPECT_EQ(steps, want);
}

// The workbook reads the whole store: the clinic's other reads are answered
// while it reads a sheet, at each report of its progress.
TEST_F(ClinicExportTest, OtherReadsAreAnsweredWhileTheWorkbookIsRead) {
  auto r = as_owner([&](WriteTx& tx) -> DbResult<void> {
    for (int n = 0; n < 250; ++n)
      if (auto a = insert_row(tx, "chairs", "chair-x" + std::to_string(n), {{"name_en", text("C")}}); !a) return a;
    return {};
  });
  ASSERT_TRUE(r) << db_error_display(r.error());
  // The read beside the export looks up a chair in the very table being exported. It counts as
  // answered only if the row is found, so the chairs must be stored before this point.
  ReadsBeside beside([&] {
    auto c = db_->lock_reader();
    auto st = c->prepare("SELECT name_en FROM chairs WHERE id = 'chair-x7'");
    return st && st->step().value_or(false);
  });
  const vx::platform::ManualClock still(1'780'308'000'000);
  int reports = 0, answered = 0;
  const ExportProgress progress = [&](std::uint32_t, std::uint32_t) {
    ++reports;
    if (beside.answered_meanwhile(1)) ++answered;
  };
  // A pace of one row makes the 251 chairs report far more often than once per sheet, giving many
  // moments at which the other read is tried.
  auto built = build_clinic_export(*db_, {}, false, progress, still, ProgressPace{.rows = 1, .ms = 250});
  ASSERT_TRUE(built) << db_error_display(built.error());
  EXPECT_GT(reports, 13) << "the chairs' sheet reports within itself";
  // Equal counts mean the other read was answered at every single report, not just at some of
  // them.
  EXPECT_EQ(answered, reports);
  EXPECT_TRUE(beside.all_read());
}

}  // namespace
}  // namespace vx::dataio::testing
