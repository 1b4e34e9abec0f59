// The analysis of a returned export: the workbook checks, the classification
// of every row, the plan, cancelling, and how it takes the reading lock.

#include "vx/dataio/reimport.hpp"

#include <gtest/gtest.h>

#include "vx/db/clinic/file_number.hpp"
#include "reimport_fixture.hpp"

namespace vx::dataio::testing {
namespace {

using vx::xlsx::CellValue;
using vx::xlsx::Text;
using Progress = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// The calls of a run that reached `upto`, with that value included: steps(0) is the single pair
// 0/13 and steps(13) has fourteen pairs. The total of 13 is one unit for each sheet except
// settings.
Progress steps(std::uint32_t upto) {
  Progress p;
  for (std::uint32_t i = 0; i <= upto; ++i) p.emplace_back(i, 13);
  return p;
}

// Turns a result into one comparable word: "ok", the code of a validation error, or the display
// text of another error, so that an unexpected failure shows its cause in the test output.
std::string code_of(const DbResult<ReimportAnalysis>& r) {
  if (r) return "ok";
  return r.error().is(DbErrorKind::Validation) ? r.error().text() : db_error_display(r.error());
}

class Reimport : public ReimportFixture {};

TEST_F(Reimport, AnUntouchedExportChangesNothing) {
  // The second round names some sheets and a column in Arabic and writes the book right to left.
  // The counts must be the same, because a sheet is recognised by what the export recorded about
  // it and not by a fixed name.
  for (bool arabic : {false, true}) {
    Labels labels;
    if (arabic) {
      labels = {{"xl.sheet.patients", "المرضى"}, {"xl.sheet.doctors", "الأطباء"}, {"xl.sheet.settings", "الإعدادات"},
                {"xl.col.patients.name_ar", "الاسم بالعربية"}};
    }
    auto book = exported(labels, arabic);
    auto r = analyze(book);
    ASSERT_TRUE(r) << code_of(r);
    EXPECT_EQ(r->create, 0u);
    EXPECT_EQ(r->update, 0u);
    EXPECT_EQ(r->errors, 0u) << (r->issues.empty() ? "" : r->issues[0].code + " " + r->issues[0].sheet);
    EXPECT_FALSE(r->blocked);
    EXPECT_EQ(r->file_name, "x.xlsx");
    ASSERT_EQ(r->sheets.size(), 14u);
    EXPECT_EQ(r->sheets.back().key, "settings");
    // The profile's names and the clinic's settings, all protected.
    const auto settings = count_data_rows(sheet_of(book, "settings")->rows, 1);
    EXPECT_GT(settings, 2u);
    EXPECT_EQ(r->sheets.back().protected_rows, settings);
    EXPECT_EQ(r->sheets.back().name, arabic ? "الإعدادات" : "settings");
    // Three patients, two doctors, one chair, one catalogue entry, one appointment.
    EXPECT_EQ(summary(*r, "patients")->unchanged, 3u);
    EXPECT_EQ(summary(*r, "doctors")->unchanged, 2u);
    EXPECT_EQ(summary(*r, "chairs")->unchanged, 1u);
    EXPECT_EQ(summary(*r, "catalog")->unchanged, 1u);
    EXPECT_EQ(summary(*r, "appointments")->unchanged, 1u);
    // Skipped rows are the unchanged and the protected ones together: 8 unchanged rows plus the
    // settings.
    EXPECT_EQ(r->skip, 3u + 2 + 1 + 1 + 1 + settings);
    EXPECT_EQ(summary(*r, "patients")->name, arabic ? "المرضى" : "patients");
    // The five sheets with unchanged rows above each get a plan, even though no row of theirs is
    // to be written.
    EXPECT_EQ(r->plans.size(), 5u);
    EXPECT_EQ(progress_, steps(13));
  }
}

TEST_F(Reimport, TheJsonFormKeepsItsMemberOrder) {
  auto book = exported();
  // The recorded name now points at a sheet that the workbook lacks, which drops visits from the
  // result without an error.
  set_meta(book, "sheet.visits", "nowhere");
  auto* row = row_with_id(book, "doctors", "doc-2");
  ASSERT_NE(row, nullptr);
  cell_of(*row, "doctors", "color") = Text{"red"};
  auto r = analyze(book);
  ASSERT_TRUE(r) << code_of(r);
  const auto j = reimport_analysis_json(*r);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"fileName", "sheets", "create", "update", "skip", "errors", "kept",
                                            "notHere", "issues", "blocked"}));
  EXPECT_EQ(j["sheets"][0].dump(),
            R"({"key":"patients","name":"patients","create":0,"update":0,"unchanged":3,"protected":0,"errors":0,"notHere":0})");
  // Rows are numbered as in the workbook, with the header as row 1, so the second doctor is row 3.
  // The colour is refused without naming a column, which is written as null and not left out.
  EXPECT_EQ(j["issues"].dump(), R"([{"sheet":"doctors","row":3,"code":"invalid_color","column":null}])");
  EXPECT_TRUE(j["blocked"].is_null());
  // A sheet whose recorded name is not in the workbook is left out.
  for (const auto& s : j["sheets"]) EXPECT_NE(s["key"], "visits");
}

// One edit of an exported book and how the run must end. The progress shows how far the run came
// before it stopped; an empty list means that it was refused before the first call.
struct CheckCase {
  std::string name;
  std::function<void(vx::xlsx::ReadWorkbook&)> edit;
  std::string code;
  Progress progress;
};

TEST_F(Reimport, WorkbookChecksInOrder) {
  // The returned function keeps its own copy of the name, since it is called long after
  // rename_meta has returned.
  const auto rename_meta = [](std::string to) {
    return [to](vx::xlsx::ReadWorkbook& b) { sheet_named(b, "_meta")->name = to; };
  };
  // The checks on _meta, its kind and its clinic come before any progress. The layout is checked
  // when the run reaches each sheet: patients is sheet 0 and fails after steps(0), doctors is 11
  // and chairs is 12. The name _meta must match in case, while a data sheet is found in any case.
  // A sheet that is missing or renamed is passed over, yet its unit is still counted, so those
  // runs reach steps(13).
  const std::vector<CheckCase> cases = {
      {"no _meta", [](auto& b) { std::erase_if(b.sheets, [](auto& s) { return s.name == "_meta"; }); },
       "import_not_our_export", {}},
      {"only _META", rename_meta("_META"), "import_not_our_export", {}},
      {"header-only _meta", [](auto& b) { sheet_named(b, "_meta")->rows.resize(1); }, "import_not_our_export", {}},
      {"kind with spaces", [](auto& b) { set_meta(b, "kind", "  tallow-mere-export "); }, "ok", steps(13)},
      {"kind in capitals", [](auto& b) { set_meta(b, "kind", "TALLOW-MERE-EXPORT"); }, "import_not_our_export", {}},
      {"another clinic", [](auto& b) { set_meta(b, "org_id", "0194a000-0000-7000-8000-0000000000ff"); },
       "import_other_clinic", {}},
      {"no org id", [](auto& b) {
         // The first cell of every filled row in _meta has to be text here, because std::get
         // throws on another kind of cell. Empty rows are passed over before the cell is looked
         // at.
         auto* m = sheet_named(b, "_meta");
         std::erase_if(m->rows, [](auto& r) { return !r.empty() && std::get<Text>(r[0]).text == "org_id"; });
       },
       "import_other_clinic", {}},
      {"changed cols of the last sheet", [](auto& b) { set_meta(b, "cols.chairs", "id,name_ar,name_en,active"); },
       "import_layout_changed", steps(12)},
      {"first header ID", [](auto& b) { sheet_of(b, "doctors")->rows[0][0] = Text{"ID"}; },
       "import_layout_changed", steps(11)},
      {"a sheet missing", [](auto& b) { std::erase_if(b.sheets, [](auto& s) { return s.name == "visits"; }); },
       "ok", steps(13)},
      {"renamed in case only", [](auto& b) { sheet_of(b, "patients")->name = "PATIENTS"; }, "ok",
       steps(13)},
      {"renamed otherwise", [](auto& b) { sheet_of(b, "patients")->name = "Patients 2"; }, "ok", steps(13)},
      {"no cols entry for a present sheet", [](auto& b) {
         // The sheet itself stays in the book. Without its recorded columns there is nothing to
         // compare the header with, and that counts as a changed layout.
         auto* m = sheet_named(b, "_meta");
         std::erase_if(m->rows, [](auto& r) { return !r.empty() && std::get<Text>(r[0]).text == "cols.patients"; });
       },
       "import_layout_changed", steps(0)},
  };
  const auto pristine = exported();
  for (const auto& c : cases) {
    // Each case edits its own copy, so that no edit reaches the next case and the export runs
    // once.
    auto book = pristine;
    c.edit(book);
    auto r = analyze(book);
    EXPECT_EQ(code_of(r), c.code) << c.name;
    // Compared for failed runs too, since the calls made before the error are kept.
    EXPECT_EQ(progress_, c.progress) << c.name;
    if (!r) continue;
    if (c.name == "a sheet missing") {
      EXPECT_EQ(summary(*r, "visits"), nullptr);
    } else if (c.name == "renamed in case only") {
      ASSERT_NE(summary(*r, "patients"), nullptr);
      EXPECT_EQ(summary(*r, "patients")->unchanged, 3u);
    } else if (c.name == "renamed otherwise") {
      EXPECT_EQ(summary(*r, "patients"), nullptr);
    }
  }
}

TEST_F(Reimport, ADeviceWithoutAClinicRefusesAFileThatNamesOne) {
  // The export is made while the store still has its clinic, so the file names one and the store
  // then has none to match it.
  auto book = exported();
  db_->set_org_id(std::nullopt);
  EXPECT_EQ(code_of(analyze(book)), "import_other_clinic");
  EXPECT_TRUE(progress_.empty());
}

// The counts are those of the one sheet named here, while the issues are those of the whole
// analysis.
struct RowCase {
  std::string name;
  std::function<void(vx::xlsx::ReadWorkbook&)> edit;
  std::string sheet;
  std::uint32_t create = 0, update = 0, unchanged = 0, protected_rows = 0;
  std::vector<ReimportIssue> issues;
};

TEST_F(Reimport, EachRowIsACreationAnUpdateUnchangedProtectedOrAnIssue) {
  // Counts start from the seeded rows: three patients, two doctors and one row each of chairs,
  // catalogue and appointments. A row appended to patients is therefore workbook row 5, below the
  // header and three patients. An unknown id is treated by sheet: a patient is listed as an issue,
  // a chair is created and an appointment is protected. A row with an issue leaves the unchanged
  // count, so a bad flag in the only chair gives zero in all four counts.
  const std::vector<RowCase> cases = {
      {"a new patient", [](auto& b) { append_row(b, "patients", {{"name_en", Text{"New"}}}); }, "patients", 1, 0, 3, 0, {}},
      {"an unknown patient id",
       [](auto& b) { append_row(b, "patients", {{"name_en", Text{"New"}}}, "0194b000-0000-7000-8000-0000000000ee"); },
       "patients", 0, 0, 3, 0, {{"patients", 5, "import_unknown_id", std::nullopt}}},
      {"an unknown chair id keeps it",
       [](auto& b) { append_row(b, "chairs", {{"name_en", Text{"Chair 9"}}}, "chair-9"); }, "chairs", 1, 0, 1, 0, {}},
      {"a changed doctor", [](auto& b) { cell_of(*row_with_id(b, "doctors", "doc-2"), "doctors", "name_en") = Text{"Dr M"}; },
       "doctors", 0, 1, 1, 0, {}},
      {"an emptied money cell is no change",
       [](auto& b) { cell_of(*row_with_id(b, "catalog", "proc-1"), "catalog", "price") = vx::xlsx::Empty{}; }, "catalog",
       0, 0, 1, 0, {}},
      {"a stored price changed to a currency word alone",
       [](auto& b) { cell_of(*row_with_id(b, "catalog", "proc-1"), "catalog", "price") = Text{"EGP"}; }, "catalog", 0,
       0, 0, 0, {{"catalog", 2, "invalid_price", "price"}}},
      {"a new catalogue row priced by a currency word alone",
       [](auto& b) { append_row(b, "catalog", {{"name_en", Text{"Crown"}}, {"price", Text{"جنيه"}}}); }, "catalog", 0,
       0, 1, 0, {{"catalog", 3, "invalid_price", "price"}}},
      {"an emptied text cell clears it",
       [](auto& b) { cell_of(*row_with_id(b, "catalog", "proc-1"), "catalog", "code") = vx::xlsx::Empty{}; }, "catalog", 0,
       1, 0, 0, {}},
      {"a bad flag in a written column",
       [](auto& b) { cell_of(*row_with_id(b, "chairs", "chair-1"), "chairs", "active") = Text{"maybe"}; }, "chairs", 0, 0,
       0, 0, {{"chairs", 2, "invalid_flag", "active"}}},
      {"a bad cell in a display column is read as empty",
       [](auto& b) { cell_of(*row_with_id(b, "patients", patient_id(2)), "patients", "file_number") = Text{"x"}; },
       "patients", 0, 0, 3, 0, {}},
      {"a duplicate id",
       [](auto& b) {
         // Copied by value, because adding to the sheet's rows can move them and leave a pointer
         // to the old row dangling. The first doc-1 still counts as unchanged; only the second, at
         // row 4, is a duplicate.
         auto copy = *row_with_id(b, "doctors", "doc-1");
         sheet_of(b, "doctors")->rows.push_back(copy);
       },
       "doctors", 0, 0, 2, 0, {{"doctors", 4, "import_duplicate_id", std::nullopt}}},
      {"a first row stopped by a cell problem is not seen",
       [](auto& b) {
         // The copy is taken before the flag is spoiled, so the later row is intact. The first row
         // fails at its cell before its id is remembered, which makes the copy an ordinary
         // unchanged row: with doc-2 that gives two unchanged and no duplicate.
         auto copy = *row_with_id(b, "doctors", "doc-1");
         auto* first = row_with_id(b, "doctors", "doc-1");
         cell_of(*first, "doctors", "active") = Text{"?"};
         sheet_of(b, "doctors")->rows.push_back(copy);
       },
       "doctors", 0, 0, 2, 0, {{"doctors", 2, "invalid_flag", "active"}}},
      {"blank rows between data rows",
       [](auto& b) {
         // An empty row and a row of mere spaces are counted nowhere, but they keep their place in
         // the numbering: the header is 1, the chair 2, the blanks 3 and 4, so the nameless chair
         // is reported at 5.
         auto* s = sheet_of(b, "chairs");
         s->rows.push_back({});
         s->rows.push_back({Text{"  "}, vx::xlsx::Empty{}});
         append_row(b, "chairs", {{"active", vx::xlsx::Bool{true}}});
       },
       "chairs", 0, 0, 1, 0, {{"chairs", 5, "name_required", std::nullopt}}},
      {"a merged patient unchanged", [](auto&) {}, "patients", 0, 0, 3, 0, {}},
      {"a merged patient changed",
       [](auto& b) { cell_of(*row_with_id(b, "patients", patient_id(3)), "patients", "notes") = Text{"x"}; }, "patients",
       0, 0, 2, 0, {{"patients", 4, "patient_merged", std::nullopt}}},
      {"a changed patient breaks a rule",
       [](auto& b) { cell_of(*row_with_id(b, "patients", patient_id(2)), "patients", "date_of_birth") = Text{"2090-01-01"}; },
       "patients", 0, 0, 2, 0, {{"patients", 3, "birth_date_in_future", std::nullopt}}},
      {"a new appointment is protected",
       [](auto& b) { append_row(b, "appointments", {{"reason", Text{"x"}}}); }, "appointments", 0, 0, 1, 1, {}},
      {"an appointment with an unknown id is protected",
       [](auto& b) { append_row(b, "appointments", {{"reason", Text{"x"}}}, "appt-9"); }, "appointments", 0, 0, 1, 1, {}},
      {"an appointment's reason changes",
       [](auto& b) { cell_of(*row_with_id(b, "appointments", "appt-1"), "appointments", "reason") = Text{"Pain"}; },
       "appointments", 0, 1, 0, 0, {}},
      {"an appointment's status is not written back",
       [](auto& b) { cell_of(*row_with_id(b, "appointments", "appt-1"), "appointments", "status") = Text{"done"}; },
       "appointments", 0, 0, 1, 0, {}},
      {"a read-only sheet counts every filled row",
       [](auto& b) {
         // One row without an id and one with an unknown id: on a sheet that is never written back
         // both are protected, and neither raises an issue.
         append_row(b, "visits", {{"patient", Text{"x"}}});
         append_row(b, "visits", {{"patient", Text{"y"}}}, "v-1");
       },
       "visits", 0, 0, 0, 2, {}},
  };
  const auto pristine = exported();
  for (const auto& c : cases) {
    auto book = pristine;
    c.edit(book);
    auto r = analyze(book);
    ASSERT_TRUE(r) << c.name << ": " << code_of(r);
    const auto* s = summary(*r, c.sheet);
    ASSERT_NE(s, nullptr) << c.name;
    EXPECT_EQ(s->create, c.create) << c.name;
    EXPECT_EQ(s->update, c.update) << c.name;
    EXPECT_EQ(s->unchanged, c.unchanged) << c.name;
    EXPECT_EQ(s->protected_rows, c.protected_rows) << c.name;
    // The whole list is compared, so a stray issue on another sheet fails the case as well.
    EXPECT_EQ(r->issues, c.issues) << c.name;
    // A patient not synced here yet is listed but is no error of the file.
    const bool not_here = c.name == "an unknown patient id";
    EXPECT_EQ(s->errors, not_here ? 0u : c.issues.size()) << c.name;
    EXPECT_EQ(s->not_here, not_here ? 1u : 0u) << c.name;
    // Each case touches a single sheet, so the totals of the analysis must equal that sheet's own
    // counts.
    EXPECT_EQ(r->errors, s->errors) << c.name;
    EXPECT_EQ(r->not_here, s->not_here) << c.name;
  }
}

TEST_F(Reimport, ADeletedRowIsAnIssueOnEverySheetThatReadsStoredRows) {
  auto book = exported();
  // Removed after the export, so the file still holds both rows. The issues come in the order of
  // the sheets, not of the removals: appointments before doctors.
  remove("doctors", "doc-2");
  remove("appointments", "appt-1");
  auto r = analyze(book);
  ASSERT_TRUE(r) << code_of(r);
  EXPECT_EQ(r->issues, (std::vector<ReimportIssue>{{"appointments", 2, "import_deleted_row", std::nullopt},
                                                   {"doctors", 3, "import_deleted_row", std::nullopt}}));
}

// A program that opens the export and saves it again writes its line ends as
// it likes: texts that differ only there are no change, in either direction.
TEST_F(Reimport, LineEndsAloneAreNoChange) {
  // Patient 4 mixes all three line ends, CR LF, a lone CR and a lone LF; patient 5 has LF alone.
  // Together they cover a stored text with CRs that returns without them and the reverse.
  add_patient(patient_id(4), {{"file_number", integer(4)}, {"name_en", text("Lines")},
                              {"notes", text("first\r\nsecond\rthird\nfourth")}});
  add_patient(patient_id(5), {{"file_number", integer(5)}, {"name_en", text("Plain")},
                              {"notes", text("one\ntwo")}});
  const auto pristine = exported();
  // Returns a reference into the given book, so that one helper both reads the exported note and
  // replaces it.
  const auto note = [](vx::xlsx::ReadWorkbook& b, int patient) -> vx::xlsx::CellValue& {
    return cell_of(*row_with_id(b, "patients", patient_id(patient)), "patients", "notes");
  };
  {
    auto book = pristine;
    // The export itself keeps every CR.
    EXPECT_EQ(note(book, 4), CellValue{Text{"first\r\nsecond\rthird\nfourth"}});
  }
  // Each of the last two cases changes one patient only. In "a line joined" a space replaces the
  // first line end of patient 4, and in "a line added" patient 5 gets new lines while patient 4
  // differs in line ends alone.
  const struct {
    const char* what;
    std::string note4, note5;
    std::uint32_t update;
  } cases[] = {
      {"as exported", "first\r\nsecond\rthird\nfourth", "one\ntwo", 0},
      {"saved with LF", "first\nsecond\nthird\nfourth", "one\ntwo", 0},
      {"saved with CR LF", "first\r\nsecond\r\nthird\r\nfourth", "one\r\ntwo", 0},
      {"a line joined", "first second\nthird\nfourth", "one\ntwo", 1},
      {"a line added", "first\nsecond\nthird\nfourth", "one\ntwo\n\nthree", 1},
  };
  for (const auto& c : cases) {
    auto book = pristine;
    note(book, 4) = Text{c.note4};
    note(book, 5) = Text{c.note5};
    auto r = analyze(book);
    ASSERT_TRUE(r) << c.what << ": " << code_of(r);
    EXPECT_EQ(summary(*r, "patients")->update, c.update) << c.what;
    // Five patients in all, three seeded and two added above, and each is either updated or
    // unchanged.
    EXPECT_EQ(summary(*r, "patients")->unchanged, 5u - c.update) << c.what;
  }
}

TEST_F(Reimport, UpdatesCarryTheStoredTextsWithTheChangedColumnsReplaced) {
  auto book = exported();
  cell_of(*row_with_id(book, "patients", patient_id(1)), "patients", "address") = Text{"Giza"};
  // The same two numbers as stored, in local form and in reverse order. They are brought to the
  // +20 form before the comparison, so 01198765432 becomes +201198765432, and the new order alone
  // makes the phones a changed column.
  cell_of(*row_with_id(book, "patients", patient_id(1)), "patients", "phones") = Text{"01198765432; 01012345678"};
  append_row(book, "chairs", {{"name_en", Text{"Chair 2"}}, {"active", vx::xlsx::Bool{true}}});
  auto r = analyze(book);
  ASSERT_TRUE(r) << code_of(r);
  // Plans follow the order of the sheets, so patients is the first and chairs the last. The keys
  // are asserted before the rows are read, because the indexes below mean something only for those
  // sheets.
  const auto& patients = r->plans[0];
  ASSERT_EQ(patients.spec->key, "patients");
  ASSERT_EQ(patients.rows.size(), 1u);
  const auto& p = patients.rows[0];
  EXPECT_EQ(p.action, PlannedAction::Update);
  EXPECT_EQ(p.id, patient_id(1));
  // Positions in the sheet's columns: 7 is the phones and 10 the address. The other values are
  // carried along as stored but are not listed as changed.
  EXPECT_EQ(p.columns, (std::vector<std::size_t>{7, 10}));
  EXPECT_EQ(p.values[7], "+201198765432;+201012345678");
  EXPECT_EQ(p.values[10], "Giza");
  EXPECT_EQ(p.values[2], "سارة عادل");
  EXPECT_EQ(p.values[11], "'-5 mm");
  // The category is carried as the name that the sheet shows, not as the id cat-vip.
  EXPECT_EQ(p.values[8], "VIP");
  const auto& chairs = r->plans.back();
  ASSERT_EQ(chairs.spec->key, "chairs");
  ASSERT_EQ(chairs.rows.size(), 1u);
  EXPECT_EQ(chairs.rows[0].action, PlannedAction::Create);
  // No id was given in the file, so none is planned. A creation lists all its columns, also those
  // left blank, which become empty texts; the flag true becomes "1".
  EXPECT_FALSE(chairs.rows[0].id);
  EXPECT_EQ(chairs.rows[0].columns, (std::vector<std::size_t>{0, 1, 2, 3}));
  EXPECT_EQ(chairs.rows[0].values, (std::vector<std::string>{"", "Chair 2", "1", ""}));
}

TEST_F(Reimport, ANewPatientOffTheIssuerIsBlockedButPlanned) {
  auto book = exported();
  // The same book is analysed before and after the hand-off, so the difference in the result comes
  // from the store alone.
  append_row(book, "patients", {{"name_en", Text{"New"}}});
  {
    auto r = analyze(book);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->blocked);
  }
  const std::string other = "0194a000-0000-7000-8000-00000000d002";
  // The other device has to be in the store before the issuing is handed to it, and both happen in
  // one transaction.
  auto w = as_owner([&](WriteTx& tx) -> DbResult<void> {
    if (auto a = insert_row(tx, "devices", other, {{"name", text("Desk 2")}}); !a) return a;
    return begin_issuer_handoff(tx, other);
  });
  ASSERT_TRUE(w) << db_error_display(w.error());
  auto r = analyze(book);
  ASSERT_TRUE(r) << code_of(r);
  // Blocking does not empty the plan: the new patient is still counted and still has its planned
  // row, so the result can be shown in full.
  EXPECT_EQ(r->blocked, "not_issuer");
  EXPECT_EQ(r->create, 1u);
  EXPECT_EQ(r->plans[0].rows.size(), 1u);
  // Changes of other sheets never block.
  auto only_doctor = exported();
  cell_of(*row_with_id(only_doctor, "doctors", "doc-2"), "doctors", "name_en") = Text{"Dr M"};
  append_row(only_doctor, "chairs", {{"name_en", Text{"Chair 2"}}});
  auto d = analyze(only_doctor);
  ASSERT_TRUE(d);
  EXPECT_FALSE(d->blocked);
}

TEST_F(Reimport, AHundredAndFiftyProblemsListAHundred) {
  auto book = exported();
  // The seeded chair is row 2, so the bad rows are 3 to 152. The counts take in all 150, but the
  // list stops after a hundred, whose last entry is row 102.
  for (int i = 0; i < 150; ++i) append_row(book, "chairs", {{"name_en", Text{"C"}}, {"active", Text{"bad"}}});
  auto r = analyze(book);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->errors, 150u);
  EXPECT_EQ(summary(*r, "chairs")->errors, 150u);
  ASSERT_EQ(r->issues.size(), 100u);
  EXPECT_EQ(r->issues.back(), (ReimportIssue{"chairs", 102, "invalid_flag", "active"}));
}

TEST_F(Reimport, AnUpdateThatEmptiesTheScopeIsRefusedTheRestStays) {
  auto book = exported();
  // Emptying a stored scope refuses the whole row. The new entry added below has no scope either
  // and is still accepted as a creation, so the refusal concerns updates of a stored scope.
  cell_of(*row_with_id(book, "catalog", "proc-1"), "catalog", "scope") = vx::xlsx::Empty{};
  cell_of(*row_with_id(book, "doctors", "doc-2"), "doctors", "name_en") = Text{"Dr M"};
  append_row(book, "catalog", {{"name_en", Text{"Whitening"}}});
  auto r = analyze(book);
  ASSERT_TRUE(r) << code_of(r);
  EXPECT_EQ(r->issues, (std::vector<ReimportIssue>{{"catalog", 2, "invalid_scope", std::nullopt}}));
  EXPECT_EQ(summary(*r, "catalog")->create, 1u);
  EXPECT_EQ(summary(*r, "doctors")->update, 1u);
}

TEST_F(Reimport, ACancelStopsTheRunWithNothingStored) {
  auto book = exported();
  int asked = 0;
  // The question follows the progress call of each sheet, so the third one comes after 0, 1 and 2
  // have been reported, and the run ends there.
  auto r = analyze(book, [&] { return ++asked == 3; });
  EXPECT_EQ(code_of(r), "import_cancelled");
  EXPECT_EQ(progress_, steps(2));
  // A second run on the same store goes through to the end, so a cancelled one leaves nothing
  // behind that stops it.
  auto quiet = analyze(book, [] { return false; });
  ASSERT_TRUE(quiet);
  EXPECT_EQ(progress_, steps(13));
}

TEST_F(Reimport, ACancelIsAlsoAskedEveryThousandRows) {
  auto book = exported();
  // With the seeded chair the sheet has 2,501 rows.
  for (int i = 0; i < 2500; ++i) append_row(book, "chairs", {{"name_en", Text{"C"}}});
  int asked = 0;
  int at_chairs = 0;
  auto r = analyze(book, [&] {
    ++asked;
    // The pace of analyze() keeps the progress at 12 for as long as the chairs are read, which
    // tells the questions asked there from the others.
    if (!progress_.empty() && progress_.back().first == 12) ++at_chairs;
    return false;
  });
  ASSERT_TRUE(r);
  // One question for each of the 13 sheets, and two more within chairs, at 1,000 and 2,000 rows.
  EXPECT_EQ(asked, 13 + 2);
  EXPECT_EQ(at_chairs, 1 + 2);
}

// A sheet of thousands of rows moves the progress within itself every
// `rows` of the pace, in units of a hundred rows; the sheets before it keep
// one unit each.
TEST_F(Reimport, ALargeSheetReportsWithinItself) {
  auto book = exported();
  for (int i = 0; i < 2500; ++i) append_row(book, "chairs", {{"name_en", Text{"C"}}});
  progress_.clear();
  // Called directly and not through analyze(), because the pace has to be 1,000 rows here. The
  // time limit stays out of reach, so a slow machine adds no calls.
  auto r = analyze_reimport(
      *db_, book.sheets, book.file_name, [&](std::uint32_t d, std::uint32_t t) { progress_.emplace_back(d, t); }, {},
      vx::platform::system_clock(), {}, ProgressPace{.rows = 1000, .ms = std::numeric_limits<std::int64_t>::max()});
  ASSERT_TRUE(r) << code_of(r);
  // Chairs, the last sheet, holds 2,501 rows: units 12 to 37.
  Progress want = steps(13);
  // The 2,501 rows take 26 units of a hundred, rounded up, and the 12 sheets before take one each,
  // which makes the total 38. The end pair of 13 goes, the pairs 0 to 12 get the new total, and
  // the calls within chairs follow: 12 + 10 = 22 after 1,000 rows, 32 after 2,000, and 38 at the
  // end.
  want.pop_back();
  for (auto& [done, total] : want) total = 38;
  want.insert(want.end(), {{22, 38}, {32, 38}, {38, 38}});
  EXPECT_EQ(progress_, want);
}

TEST_F(Reimport, TheReadingLockSpansOneQueryAndWritesBetweenSheetsShowLater) {
  auto book = exported();
  std::vector<std::size_t> marks;
  std::optional<StatementTrace> trace;
  {
    // The trace is attached to the reading connection under its lock, and the block ends so that
    // the lock is free again before the analysis asks for it.
    auto c = db_->lock_reader();
    trace.emplace(*c);
  }
  bool held = false;
  // Called with true when the lock is taken and false when it is given back; the two must
  // alternate. Each call notes how many statements have run so far, so even marks are takings and
  // odd marks the releases that follow.
  auto hook = [&](bool now) {
    EXPECT_NE(now, held);
    held = now;
    marks.push_back(trace->statements().size());
  };
  // Between the catalogue and the doctors sheet a doctor is renamed, as
  // another window could; the earlier sheets were read before it.
  progress_.clear();
  auto r = analyze_reimport(
      *db_, book.sheets, book.file_name,
      [&](std::uint32_t d, std::uint32_t t) {
        progress_.emplace_back(d, t);
        // The lock must not be held while progress is reported, since the caller may write to the
        // store from there, as this one does.
        EXPECT_FALSE(held);
        // Unit 11 is reported just before doctors is read, and by then patients has long been
        // compared. The clock is moved first, so that both writes carry a time after the export.
        if (d == 11) {
          db_->set_clock_offset_ms(60'000);  // a minute after the export
          update("doctors", "doc-2", {{"name_en", text("Dr Mona B")}});
          update("patients", patient_id(2), {{"name_en", text("Omar B")}});
        }
      },
      {}, vx::platform::system_clock(), hook);
  trace.reset();
  ASSERT_TRUE(r) << code_of(r);
  // Four queries (rows, deleted ids, clocks after the export, rows updated
  // after it) for each of the five sheets that are read, and the patients'
  // phones changed after it.
  ASSERT_EQ(marks.size(), 42u);
  // Exactly one statement runs between a taking and its release.
  for (std::size_t i = 0; i < marks.size(); i += 2) EXPECT_EQ(marks[i + 1] - marks[i], 1u) << i;
  // The rename came after the export: named, not reverted.
  EXPECT_EQ(summary(*r, "doctors")->update, 0u);
  // The file still has the old name for doc-2. Planning it would undo the rename, so the row is
  // listed with the column concerned.
  EXPECT_EQ(r->issues, (std::vector<ReimportIssue>{{"doctors", 3, "changed_since_export", "name_en"}}));
  // Patient 2 was renamed after its sheet had been read, so this run does not see that change and
  // plans nothing for it.
  EXPECT_EQ(summary(*r, "patients")->update, 0u);
}

// One row in every sheet's table (written as a remote change, so no rule of
// the record kinds is in the way), plus rows that must never be listed.
TEST_F(Reimport, EverySheetLoadsItsLiveRowsOnly) {
  const std::string sync_cols = "id, org_id, created_at, created_by_device, updated_at, updated_by_device, hlc";
  // Builds one INSERT with the shared columns filled in. The values must follow the order of
  // `cols` and already be written as SQL, with quotes around texts; `deleted` only decides whether
  // deleted_at is set.
  const auto row = [&](const std::string& table, const std::string& id, const std::string& cols,
                       const std::string& values, bool deleted = false) {
    return "INSERT INTO " + table + " (" + sync_cols + ", deleted_at, " + cols + ") VALUES ('" + id + "', '" +
           std::string(kOrgId) + "', 1, 'd', 1, 'd', '0', " + (deleted ? "5" : "NULL") + ", " + values + ");";
  };
  std::string sql;
  sql += row("visits", "vis-1", "patient_id, doctor_id, visit_date, chief_complaint",
             "'" + patient_id(1) + "', 'doc-1', '2026-01-02', 'Pain'");
  // Two at 1500 give the total of 3000 that is expected below. The filled voids_id is what marks
  // the row as a correction.
  sql += row("performed_procedures", "perf-1", "visit_id, procedure_id, tooth_fdi, qty, unit_price_pt, voids_id",
             "'vis-1', 'proc-1', 11, 2, 1500, 'perf-0'");
  sql += row("treatment_plans", "plan-1", "patient_id, title", "'" + patient_id(1) + "', 'Upper'");
  sql += row("treatment_plan_phases", "ph-1", "plan_id, name, sort", "'plan-1', 'Phase A', 0");
  // No procedure is named, so the sheet has to show the description, Crown, in its procedure
  // column.
  sql += row("treatment_plan_items", "item-1", "plan_id, phase_id, description, qty, unit_price_pt, declined_on",
             "'plan-1', 'ph-1', 'Crown', 1, 90000, '2026-02-03'");
  sql += row("invoices", "inv-1", "patient_id, invoice_number, total_pt", "'" + patient_id(1) + "', 'INV-1', 3000");
  sql += row("invoices", "inv-2", "patient_id, invoice_number", "'" + patient_id(1) + "', 'INV-2'", true);
  // The line's own discount of 100 and its share of 50 appear as one discount of 150.
  sql += row("invoice_lines", "line-1", "invoice_id, description_en, qty, discount_pt, share_pt, line_total_pt",
             "'inv-1', 'Scaling', 1, 100, 50, 3000");
  // This line is not deleted itself; it must be left out because its invoice is.
  sql += row("invoice_lines", "line-2", "invoice_id, description_en, qty", "'inv-2', 'Gone with its invoice', 1");
  sql += row("payment_methods", "pm-1", "name_en", "'Cash'");
  sql += row("payments", "pay-1", "visit_id, method_id, receipt_number, amount_pt", "'vis-1', 'pm-1', 'R-1', 3000");
  // Has no visit and no patient, and must still be listed beside pay-1.
  sql += row("payments", "pay-2", "method_id, receipt_number, amount_pt", "'pm-1', 'R-2', 500");
  sql += row("installment_plans", "ip-1", "patient_id", "'" + patient_id(2) + "'");
  sql += row("installments", "inst-1", "installment_plan_id, seq, due_date, amount_pt", "'ip-1', 1, '2026-03-01', 1000");
  sql += row("installments", "inst-2", "installment_plan_id, seq, amount_pt", "'ip-1', 2, 1000", true);
  // Two active alerts of one patient, expected in a single cell as "Penicillin | Asthma".
  sql += row("patient_alerts", "al-1", "patient_id, text, active", "'" + patient_id(1) + "', 'Penicillin', 1");
  sql += row("patient_alerts", "al-2", "patient_id, text, active", "'" + patient_id(1) + "', 'Asthma', 1");
  sql += row("patients", "0194b000-0000-7000-8000-0000000000ff", "file_number, name_en", "99, 'Deleted'", true);
  apply_as_remote(sql);

  // What one sheet must load: its ids in ascending order, and the text of one column as a check
  // that joined or computed values arrive.
  struct Want {
    std::string_view sheet;
    std::vector<std::string> ids;
    std::string_view column;
    std::string text;  // of the first row
  };
  const std::vector<Want> wants = {
      {"patients", {patient_id(1), patient_id(2), patient_id(3)}, "alerts", "Penicillin | Asthma"},
      {"appointments", {"appt-1"}, "chair", "Chair 1"},
      {"visits", {"vis-1"}, "patient", "سارة عادل"},
      {"performed", {"perf-1"}, "total", "3000"},
      {"plans", {"plan-1"}, "patient_file", "1"},
      {"plan_items", {"item-1"}, "procedure", "Crown"},
      {"invoices", {"inv-1"}, "total", "3000"},
      {"invoice_lines", {"line-1"}, "discount", "150"},
      {"payments", {"pay-1", "pay-2"}, "method", "Cash"},
      {"installments", {"inst-1"}, "due_date", "2026-03-01"},
      {"catalog", {"proc-1"}, "price", "25050"},
      {"doctors", {"doc-1", "doc-2"}, "color", "#1A2B3C"},
      {"chairs", {"chair-1"}, "active", "1"},
  };
  for (const auto& w : wants) {
    const auto& spec = *find_sheet_spec(w.sheet);
    auto c = db_->lock_reader();
    auto rows = load_rows_for_reimport(*c, spec);
    ASSERT_TRUE(rows) << w.sheet << ": " << db_error_display(rows.error());
    std::vector<std::string> ids;
    for (const auto& r : *rows) ids.push_back(r.id);
    // Sorted for the comparison only, since the order of loading is not what is tested here. The
    // column text further down is still taken from the first row as loaded.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, w.ids) << w.sheet;
    ASSERT_FALSE(rows->empty());
    // A column has the same index in the sheet's description as in a row's values, which is how
    // the value is found by its key.
    for (std::size_t i = 0; i < spec.columns.size(); ++i)
      if (spec.columns[i].key == w.column) {
        EXPECT_EQ(db_value_compare_text(spec.columns[i].kind, (*rows)[0].values[i]), w.text) << w.sheet;
      }
  }
  {
    auto c = db_->lock_reader();
    auto performed = load_rows_for_reimport(*c, *find_sheet_spec("performed"));
    ASSERT_TRUE(performed);
    EXPECT_EQ(value_as_integer((*performed)[0].values.back()), 1);  // a correction
  }
  // The new rows read back unchanged too.
  auto r = analyze(exported());
  ASSERT_TRUE(r) << code_of(r);
  EXPECT_EQ(r->create + r->update + r->errors, 0u);
  EXPECT_EQ(summary(*r, "payments")->protected_rows, 2u);
  // Only line-1 was exported; the line of the deleted invoice is missing here as well.
  EXPECT_EQ(summary(*r, "invoice_lines")->protected_rows, 1u);
}

}  // namespace
}  // namespace vx::dataio::testing
