// Writing a re-import's plan: the row values, the sheet summary, the defaults
// of new rows, the audit entry, progress, cancel, and all or nothing.

#include "vx/dataio/reimport_apply.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "reimport_fixture.hpp"
#include "store/derived_tables.hpp"

namespace vx::dataio::testing {
namespace {

using vx::xlsx::Text;

// A refused text and an empty one are different answers: no value at all means the cell cannot be
// written, while a value holding null means the column is to be emptied.
TEST(ReimportCellValue, StrictNumbersAndNullForEmptyTexts) {
  struct Case {
    SheetColumnKind kind;
    std::string text;
    std::optional<SqlValue> want;
  };
  const std::vector<Case> cases = {
      {SheetColumnKind::Money, "125050", SqlValue{std::int64_t{125050}}},
      {SheetColumnKind::Money, "12.50", std::nullopt},
      {SheetColumnKind::Integer, "+7", SqlValue{std::int64_t{7}}},
      {SheetColumnKind::Integer, "-0", SqlValue{std::int64_t{0}}},
      {SheetColumnKind::Integer, "-", std::nullopt},
      {SheetColumnKind::Integer, " 7", std::nullopt},
      {SheetColumnKind::Integer, "7 ", std::nullopt},
      {SheetColumnKind::Integer, "9223372036854775808", std::nullopt},
      {SheetColumnKind::Integer, "", std::nullopt},
      {SheetColumnKind::Flag, "1", SqlValue{std::int64_t{1}}},
      {SheetColumnKind::Flag, "0", SqlValue{std::int64_t{0}}},
      {SheetColumnKind::Flag, "yes", std::nullopt},
      {SheetColumnKind::Text, "", SqlValue{}},
      {SheetColumnKind::Text, " a ", SqlValue{std::string(" a ")}},
      {SheetColumnKind::Text, "\u202ED\u2066r M\u2069", SqlValue{std::string("Dr M")}},
      {SheetColumnKind::Text, "\u202B\u202C", SqlValue{}},
      {SheetColumnKind::Date, "", SqlValue{}},
      {SheetColumnKind::Date, "2024-01-15", SqlValue{std::string("2024-01-15")}},
      {SheetColumnKind::Instant, "1700000000000", std::nullopt},
      {SheetColumnKind::Phones, "+201012345678", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = reimport_cell_value(c.kind, c.text);
    // This must stop the test on a mismatch, because the lines below dereference both optionals.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
    if (!got) continue;
    // Two nulls are accepted here directly, so the test does not depend on how sql_values_equal
    // treats null.
    const bool both_null = std::holds_alternative<std::monostate>(*got) && std::holds_alternative<std::monostate>(*c.want);
    EXPECT_TRUE(both_null || sql_values_equal(*got, *c.want)) << c.text;
  }
}

TEST(ReimportRowValues, OnlyWrittenColumnsInPositionOrder) {
  const auto& doctors = *find_sheet_spec("doctors");
  // The second list holds the positions to write and the first the texts of the whole row. "Ortho"
  // at position 2 is not listed, so it does not come out although it has a text.
  PlannedRow row{{"", "Dr M", "Ortho", "", "#000000", "1", ""}, {1, 0, 6, 5}, std::string("d"), PlannedAction::Update};
  const auto values = reimport_row_values(doctors.columns, row);
  // Four positions are listed and three values come out, in the order of the list rather than of
  // the sheet: 1 stands before 0, so name_en comes before name_ar, whose empty text turned into
  // null.
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0].first, "name_en");
  EXPECT_EQ(values[1].first, "name_ar");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(values[1].second));
  EXPECT_EQ(values[2].first, "active");
  const auto& appointments = *find_sheet_spec("appointments");
  // The listed appointment columns give no value even though their cells hold text, so a planned
  // row can end up with no column to write.
  PlannedRow display{std::vector<std::string>(13, "x"), {0, 4, 7}, std::string("a"), PlannedAction::Update};
  EXPECT_TRUE(reimport_row_values(appointments.columns, display).empty());
}

TEST(ReimportSheetEntries, SheetsWithSomethingToWrite) {
  // Only the first two counts, created and updated, decide whether a sheet is listed. Patients has
  // 5 and 1 in later counts and settings has 4, yet both are left out.
  std::vector<ReimportSheetSummary> sheets = {
      {"patients", "P", 0, 0, 5, 0, 1}, {"catalog", "C", 3, 0, 0, 0, 0}, {"doctors", "D", 0, 2, 0, 0, 0},
      {"settings", "S", 0, 0, 0, 4, 0}};
  // The entries keep the order of the input, while the keys inside an entry are sorted by name.
  // The audit entry's text is compared literally further down, so this form matters.
  EXPECT_EQ(reimport_sheet_entries(sheets).dump(),
            R"([{"created":3,"sheet":"catalog","updated":0},{"created":0,"sheet":"doctors","updated":2}])");
  // No sheets must give an empty array, not a JSON null.
  EXPECT_EQ(reimport_sheet_entries({}).dump(), "[]");
}

class ReimportApply : public ReimportFixture {
 protected:
  // A gtest ASSERT cannot be used in a function that returns a value, so a failed analysis is
  // recorded with EXPECT and an empty one is returned for the test to go on with.
  ReimportAnalysis analysis_of(const vx::xlsx::ReadWorkbook& book) {
    auto r = analyze(book);
    EXPECT_TRUE(r) << (r ? "" : db_error_display(r.error()));
    return r ? std::move(*r) : ReimportAnalysis{};
  }
  // Progress is cleared first, so applied_ describes the latest call only. An empty cancel lets
  // the write run to its end.
  DbResult<ReimportCounts> apply(const ReimportAnalysis& a, const ReimportCancel& cancel = {}) {
    applied_.clear();
    return apply_reimport(
        *db_, a, std::string(kOwnerId), [&](std::uint32_t d, std::uint32_t t) { applied_.emplace_back(d, t); },
        cancel, vx::platform::system_clock());
  }
  // The default condition "1" is true for any row, so a plain count includes soft-deleted rows
  // too.
  std::int64_t count(const std::string& table, const std::string& where = "1") {
    return qi("SELECT count(*) FROM " + table + " WHERE " + where);
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> applied_;
};

TEST_F(ReimportApply, TwoNewPatientsAndAChangedDoctorWithTheirAuditEntry) {
  auto book = exported();
  append_row(book, "patients", {{"name_en", Text{"Nour"}}, {"phones", Text{"01055555555"}}, {"legacy_file_number", Text{"A-9"}}});
  // This patient has an Arabic name and nothing else, which is enough for a new row; its missing
  // file number must be stored as null, not as an empty text.
  append_row(book, "patients", {{"name_ar", Text{"هدى"}}});
  cell_of(*row_with_id(book, "doctors", "doc-2"), "doctors", "name_en") = Text{"Dr Mona B"};
  const auto a = analysis_of(book);
  // The audit entries and change notices already there are counted first, so that the checks below
  // measure what the apply adds.
  const auto audits = count("audit_log", "tbl = 'import'");
  const auto notes_before = notes().size();
  auto r = apply(a);
  ASSERT_TRUE(r) << db_error_display(r.error());
  EXPECT_EQ(*r, (ReimportCounts{2, 1}));
  EXPECT_EQ(q("SELECT name_en FROM doctors WHERE id = 'doc-2'"), "Dr Mona B");
  EXPECT_EQ(q("SELECT legacy_file_number FROM patients WHERE name_en = 'Nour'"), "A-9");
  // The phone typed in national form, 01055555555, is stored in international form with +20 in
  // place of the leading zero.
  EXPECT_EQ(q("SELECT p.e164 FROM patient_phones p JOIN patients t ON t.id = p.patient_id WHERE t.name_en = 'Nour'"),
            "+201055555555");
  EXPECT_EQ(count("patients", "name_ar = 'هدى' AND legacy_file_number IS NULL"), 1);
  // One entry covers the whole import, although two sheets and three rows are written.
  ASSERT_EQ(count("audit_log", "tbl = 'import'"), audits + 1);
  // In SQLite, joining a null with || makes the whole result null, hence the coalesce around the
  // columns that may be null.
  EXPECT_EQ(q("SELECT op || '|' || field || '|' || source || '|' || coalesce(old_value, 'null') || '|' || "
              "coalesce(created_by_user, '') FROM audit_log WHERE tbl = 'import'"),
            "import|excel|import|null|" + std::string(kOwnerId));
  EXPECT_EQ(q("SELECT new_value FROM audit_log WHERE tbl = 'import'"),
            R"({"created":2,"file":"x.xlsx","sheets":[{"created":2,"sheet":"patients","updated":0},{"created":0,"sheet":"doctors","updated":1}],"updated":1})");
  // The column audit the triggers write carries the source too.
  EXPECT_GE(count("audit_log", "tbl = 'doctors' AND row_id = 'doc-2' AND source = 'import'"), 1);
  // Three rows never reach the 200-row step, so the single report is the final one, 3 of 3.
  EXPECT_EQ(applied_, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{3, 3}}));
  const auto n = notes();
  // The whole apply sends one notice, which names the tables it touched in sorted order, instead
  // of one notice per row or table.
  ASSERT_EQ(n.size(), notes_before + 1);
  const auto& tables = n.back();
  EXPECT_TRUE(std::is_sorted(tables.begin(), tables.end()));
  EXPECT_NE(std::find(tables.begin(), tables.end(), "audit_log"), tables.end());
  EXPECT_NE(std::find(tables.begin(), tables.end(), "doctors"), tables.end());
}

// A re-import adds a patient with two phones and replaces another's second
// phone: the search indexes hold what the rows give after it, and the phones'
// last digits find the patients they now belong to and no other.
TEST_F(ReimportApply, TheSearchIndexesHoldWhatTheReimportedRowsGive) {
  auto book = exported();
  // One phones cell holds two numbers parted by a semicolon: a foreign one written with spaces and
  // a local one in Arabic-Indic digits. Both have to be normalised before the search can find them
  // by their last digits.
  append_row(book, "patients",
             {{"name_ar", Text{"عبد الرحمن محمد"}},
              {"name_en", Text{"Abdel-Rahman Mohamed"}},
              {"national_id", Text{"28506152101234"}},
              {"phones", Text{"+44 20 7946 0958; ٠١٠٩٩٨٨٧٧٦٦"}}});
  // The first number is repeated unchanged and only the second differs, so 01198765432 leaves the
  // patient and 01555576000 takes its place.
  cell_of(*row_with_id(book, "patients", patient_id(1)), "patients", "phones") = Text{"01012345678; 01555576000"};
  ASSERT_TRUE(apply(analysis_of(book)));
  // The index tables kept up to date during the write are compared with ones built afresh from the
  // rows, which would show a stale entry that no query below happens to hit.
  EXPECT_TRUE(same_derived_tables(derived_tables(*db_), derived_tables_from_rows(*db_)));
  const std::string abdel = q("SELECT id FROM patients WHERE name_en = 'Abdel-Rahman Mohamed'");
  // "576000" ends the replacement phone and is found in either digit script, while "8765432" ends
  // the number that was replaced and must find nobody. "9460958" and "99887766" end the new
  // patient's two phones, and "285061" begins the national id.
  const std::pair<const char*, std::vector<std::string>> finds[] = {
      {"576000", {patient_id(1)}}, {"٥٧٦٠٠٠", {patient_id(1)}}, {"8765432", {}},
      {"9460958", {abdel}},        {"٩٩٨٨٧٧٦٦", {abdel}},       {"285061", {abdel}},
      {"عبد", {abdel}},
  };
  for (const auto& [query, ids] : finds) EXPECT_EQ(found_ids(*db_, query), ids) << query;
}

TEST_F(ReimportApply, ChecksBeforeAnyWrite) {
  auto book = exported();
  append_row(book, "chairs", {{"name_en", Text{"Chair 2"}}});
  auto a = analysis_of(book);
  // The analysis is copied so that the unblocked one can still be applied further down.
  auto blocked = a;
  blocked.blocked = "not_issuer";
  EXPECT_EQ(outcome(apply(blocked)), "not_issuer");
  // "not_issuer" is passed on as its own error, but a reason apply does not single out comes back
  // as the general import_blocked.
  blocked.blocked = "other";
  EXPECT_EQ(outcome(apply(blocked)), "import_blocked");
  EXPECT_EQ(count("chairs"), 1);
  db_->set_org_id(std::nullopt);
  EXPECT_EQ(outcome(apply(a)), "forbidden: no organization on this device");
  // Nothing planned answers at once, even without a clinic.
  ReimportAnalysis nothing = a;
  for (auto& p : nothing.plans) p.rows.clear();
  const auto audits = count("audit_log");
  auto r = apply(nothing);
  ASSERT_TRUE(r);
  // An empty plan succeeds with zero counts, and it neither reports progress nor leaves an audit
  // entry.
  EXPECT_EQ(*r, (ReimportCounts{0, 0}));
  EXPECT_TRUE(applied_.empty());
  EXPECT_EQ(count("audit_log"), audits);
}

TEST_F(ReimportApply, DefaultsOfNewRows) {
  // Positions 1 and 2 are taken; a third doctor at 3 is deleted, and still counts.
  auto w = as_owner([&](WriteTx& tx) -> DbResult<void> {
    if (auto a = insert_row(tx, "doctors", "doc-3", {{"name_en", text("Gone")}, {"sort", integer(3)}}); !a) return a;
    return soft_delete_row(tx, "doctors", "doc-3");
  });
  ASSERT_TRUE(w);
  auto book = exported();
  append_row(book, "doctors", {{"name_en", Text{"New 1"}}});
  append_row(book, "doctors", {{"name_en", Text{"New 2"}}, {"color", Text{"#abcdef"}}});
  append_row(book, "catalog", {{"name_en", Text{"Whitening"}}});
  // This row brings an id that the store does not have; the new chair is created under that same
  // id.
  append_row(book, "chairs", {{"name_en", Text{"Chair 9"}}}, "chair-9");
  const auto a = analysis_of(book);
  ASSERT_TRUE(apply(a));
  // The highest position, 3, belongs to the deleted doctor, so the new ones get 4 and 5 in
  // workbook order. The default colour fills only the one left blank; "#abcdef" is kept.
  EXPECT_EQ(q("SELECT group_concat(name_en || ':' || sort || ':' || color, ',') FROM (SELECT * FROM doctors WHERE "
              "name_en LIKE 'New%' ORDER BY name_en)"),
            "New 1:4:#1f5f8b,New 2:5:#abcdef");
  EXPECT_EQ(q("SELECT scope || ':' || default_price_pt FROM procedures_catalog WHERE name_en = 'Whitening'"), "mouth:0");
  // The comparison with the chosen branch gives 1 when they match, so "2:1" reads as position 2 in
  // the default branch, or in the oldest one if none is marked default.
  EXPECT_EQ(q("SELECT sort || ':' || (branch_id = (SELECT id FROM branches ORDER BY is_default DESC, created_at LIMIT 1)) "
              "FROM chairs WHERE id = 'chair-9'"),
            "2:1");
  // Without a live branch a new chair has none.
  auto branches = as_owner([&](WriteTx& tx) -> DbResult<void> {
    auto st = tx.conn.prepare("SELECT id FROM branches WHERE deleted_at IS NULL");
    // The ids are collected before the first delete, so the query is not stepping through branches
    // while they change.
    std::vector<std::string> ids;
    while (st->step().value_or(false)) ids.push_back(st->column_text(0));
    for (const auto& id : ids)
      if (auto d = soft_delete_row(tx, "branches", id); !d) return d;
    return {};
  });
  ASSERT_TRUE(branches) << db_error_display(branches.error());
  auto again = exported();
  append_row(again, "chairs", {{"name_en", Text{"Chair 10"}}});
  ASSERT_TRUE(apply(analysis_of(again)));
  // The position goes on from chair-9's 2 even though the branch is now null, so numbering does
  // not depend on having a branch.
  EXPECT_EQ(q("SELECT coalesce(branch_id, 'none') || ':' || sort FROM chairs WHERE name_en = 'Chair 10'"), "none:3");
}

TEST_F(ReimportApply, UpdatesWriteOnlyTheirColumnsAndKeepCategoryAndLabels) {
  update("patients", patient_id(1), {{"legacy_file_number", text("OLD-1")}});
  // The label has no place in the workbook's phones text, so it survives only if the apply keeps
  // the existing phone row instead of replacing it.
  update("patient_phones", q("SELECT id FROM patient_phones WHERE e164 = '+201198765432'"), {{"label", text("work")}});
  const std::string first = q("SELECT id FROM patient_phones WHERE e164 = '+201012345678'");
  const std::string second = q("SELECT id FROM patient_phones WHERE e164 = '+201198765432'");
  auto book = exported();
  auto& p1 = *row_with_id(book, "patients", patient_id(1));
  cell_of(p1, "patients", "legacy_file_number") = vx::xlsx::Empty{};
  // The same two numbers in the opposite order: the plan has to move the rows, not delete and
  // insert them.
  cell_of(p1, "patients", "phones") = Text{"01198765432; 01012345678"};
  // The category cell is there to be read; editing its text must not change the patient's
  // category_id.
  cell_of(p1, "patients", "category") = Text{"Other"};
  cell_of(*row_with_id(book, "appointments", "appt-1"), "appointments", "notes") = Text{"Bring X-ray"};
  const auto a = analysis_of(book);
  const auto appt_audit = count("audit_log", "tbl = 'appointments'");
  ASSERT_TRUE(apply(a));
  EXPECT_EQ(q("SELECT coalesce(legacy_file_number, 'null') || ':' || category_id FROM patients WHERE id = '" +
              patient_id(1) + "'"),
            "null:cat-vip");
  // The old second phone now comes first as primary with position 0, and it still has its id and
  // its "work" label. The other keeps its id and drops to position 1.
  EXPECT_EQ(q("SELECT group_concat(id || ':' || is_primary || ':' || sort || ':' || coalesce(label, '-'), ',') FROM "
              "(SELECT * FROM patient_phones WHERE patient_id = '" + patient_id(1) +
              "' AND deleted_at IS NULL ORDER BY sort)"),
            second + ":1:0:work," + first + ":0:1:-");
  EXPECT_EQ(q("SELECT notes || ':' || reason FROM appointments WHERE id = 'appt-1'"), "Bring X-ray:Check-up");
  // One changed cell gives one audit row. Writing the unchanged columns as well would risk adding
  // more and overwriting later edits.
  EXPECT_EQ(count("audit_log", "tbl = 'appointments'") - appt_audit, 1);
}

TEST_F(ReimportApply, LaterChangesToAPatientSurviveTheApply) {
  auto book = exported();
  cell_of(*row_with_id(book, "patients", patient_id(2)), "patients", "address") = Text{"Maadi"};
  const auto a = analysis_of(book);
  // The phone and the note arrive between analysis and apply. The plan lists only the address for
  // this patient, so neither may be touched by it.
  const std::string added = add_phone(patient_id(2), "+201077777777", std::string("desk"), 1);
  update("patients", patient_id(2), {{"notes", text("Allergic to latex")}});
  ASSERT_TRUE(apply(a));
  EXPECT_EQ(q("SELECT address || ':' || notes FROM patients WHERE id = '" + patient_id(2) + "'"),
            "Maadi:Allergic to latex");
  EXPECT_EQ(q("SELECT coalesce(deleted_at, 'live') || ':' || label FROM patient_phones WHERE id = '" + added + "'"),
            "live:desk");
  // A patient deleted since the analysis fails the whole apply.
  auto again = exported();
  cell_of(*row_with_id(again, "patients", patient_id(2)), "patients", "address") = Text{"Zamalek"};
  cell_of(*row_with_id(again, "doctors", "doc-1"), "doctors", "specialty") = Text{"Ortho"};
  const auto b = analysis_of(again);
  remove("patients", patient_id(2));
  // One missing target fails the apply, and the doctor's specialty planned in the same workbook
  // must not be written either, since the plan is a single transaction.
  EXPECT_EQ(outcome(apply(b)), "not found");
  EXPECT_EQ(q("SELECT coalesce(specialty, 'none') FROM doctors WHERE id = 'doc-1'"), "none");
}

TEST_F(ReimportApply, AnEmptiedScopeStaysOutAndTheRestIsWritten) {
  auto book = exported();
  cell_of(*row_with_id(book, "catalog", "proc-1"), "catalog", "scope") = vx::xlsx::Empty{};
  cell_of(*row_with_id(book, "doctors", "doc-2"), "doctors", "name_en") = Text{"Dr M"};
  const auto a = analysis_of(book);
  // Row numbers count from 1 and include the title row, so the first data row is 2. The issue
  // keeps only the catalog row out; it does not block the import.
  EXPECT_EQ(a.issues, (std::vector<ReimportIssue>{{"catalog", 2, "invalid_scope", std::nullopt}}));
  auto r = apply(a);
  ASSERT_TRUE(r) << db_error_display(r.error());
  EXPECT_EQ(q("SELECT name_en FROM doctors WHERE id = 'doc-2'"), "Dr M");
  EXPECT_EQ(q("SELECT scope FROM procedures_catalog WHERE id = 'proc-1'"), "mouth");
}

// The clinic exports, changes patient 102's phone and note in the program a
// minute later, and edits only patient 103's name in the workbook: the
// re-import updates 103 and names 102's two columns instead of putting the
// exported values back over them.
TEST_F(ReimportApply, ChangesMadeAfterTheExportAreNotReverted) {
  add_patient(patient_id(102), {{"file_number", integer(102)}, {"name_en", text("Hany")}, {"notes", text("Old note")}},
              {"+201000000102"});
  add_patient(patient_id(103), {{"file_number", integer(103)}, {"name_en", text("Rana")}});
  auto book = exported();
  // Moving the store's clock a minute ahead makes the changes below clearly later than the export.
  // Without it they could carry nearly the same time as the export, and the comparison would
  // depend on the speed of the test.
  db_->set_clock_offset_ms(60'000);
  update("patients", patient_id(102), {{"notes", text("Allergic to latex")}});
  update("patient_phones", q("SELECT id FROM patient_phones WHERE e164 = '+201000000102'"),
         {{"e164", text("+201222222102")}});
  cell_of(*row_with_id(book, "patients", patient_id(103)), "patients", "name_en") = Text{"Rana Samir"};
  const auto& rows = sheet_of(book, "patients")->rows;
  // The distance from the start of the rows, plus one, is the sheet row: rows[2] is row 3. The
  // pointer stays valid only as long as no row is appended to the sheet.
  const auto row_102 = static_cast<std::uint32_t>(row_with_id(book, "patients", patient_id(102)) - rows.data() + 1);

  const auto a = analysis_of(book);
  EXPECT_EQ(a.update, 1u);
  EXPECT_EQ(a.errors, 0u) << "a row changed here is no error of the file";
  EXPECT_EQ(a.kept, 1u);
  // Both columns share one issue for the row. They are named as "phones,notes" although the note
  // was changed first, so the list does not follow the order of the changes.
  EXPECT_EQ(a.issues, (std::vector<ReimportIssue>{{"patients", row_102, "changed_since_export", "phones,notes"}}));
  ASSERT_TRUE(apply(a));
  EXPECT_EQ(q("SELECT name_en FROM patients WHERE file_number = 103"), "Rana Samir");
  EXPECT_EQ(q("SELECT notes FROM patients WHERE file_number = 102"), "Allergic to latex");
  // The exported number must not come back, neither in place of the new one nor as a second live
  // phone.
  EXPECT_EQ(q("SELECT group_concat(e164) FROM patient_phones WHERE patient_id = '" + patient_id(102) +
              "' AND deleted_at IS NULL"),
            "+201222222102");

  // A column the workbook changes that the program did not is still written
  // beside the named ones.
  auto mixed = exported();
  // The second export was taken with the 60-second offset in force, so the offset has to grow for
  // the next change to fall after it.
  db_->set_clock_offset_ms(120'000);
  update("patients", patient_id(102), {{"notes", text("Latex and penicillin")}});
  auto& again_102 = *row_with_id(mixed, "patients", patient_id(102));
  cell_of(again_102, "patients", "notes") = Text{"Typed in the sheet"};
  cell_of(again_102, "patients", "address") = Text{"Tanta"};
  const auto b = analysis_of(mixed);
  // The row still counts as an update because the address is left to write; only the notes are
  // held back.
  EXPECT_EQ(b.update, 1u);
  ASSERT_EQ(b.issues.size(), 1u);
  EXPECT_EQ(b.issues[0].column, "notes");
  ASSERT_TRUE(apply(b));
  EXPECT_EQ(q("SELECT address || '|' || notes FROM patients WHERE file_number = 102"), "Tanta|Latex and penicillin");
}

TEST_F(ReimportApply, AnExportThatDoesNotSayWhenItWasTakenKeepsTheStoredComparison) {
  auto book = exported();
  db_->set_clock_offset_ms(60'000);
  update("doctors", "doc-2", {{"name_en", text("Dr Mona B")}});
  std::uint32_t older_skip = 0;
  // The three cases are an export time that is absent, zero and not a number; none of them can be
  // compared with a change's time.
  for (const char* at : {"", "0", "soon"}) {
    auto older = book;
    auto* meta = sheet_named(older, "_meta");
    // This tests the first character against the terminating zero, so only the empty string
    // removes the entry. The text "0" begins with the character '0' and is written as a value.
    if (*at == 0)
      std::erase_if(meta->rows, [](const auto& r) { return !r.empty() && std::get<Text>(r[0]).text == "exported_at"; });
    else
      set_meta(older, "exported_at", at);
    const auto a = analysis_of(older);
    // With no usable time the old name in the workbook looks like an edit, so it is planned as an
    // update over "Dr Mona B".
    EXPECT_EQ(a.update, 1u) << at;
    EXPECT_EQ(a.errors, 0u) << at;
    older_skip = a.skip;
  }
  const auto a = analysis_of(book);
  EXPECT_EQ(a.update, 0u);
  EXPECT_EQ(a.issues, (std::vector<ReimportIssue>{{"doctors", 3, "changed_since_export", "name_en"}}));
  // Nothing of the row is left to write: it stays as it is, kept and skipped.
  EXPECT_EQ(a.errors, 0u);
  EXPECT_EQ(a.kept, 1u);
  // The same row was an update in the runs without a time, and here it moves to the skipped ones,
  // which raises that count by exactly one.
  EXPECT_EQ(a.skip, older_skip + 1);
}

TEST_F(ReimportApply, ProgressEveryTwoHundredRowsAndTheLastBeforeTheCommit) {
  auto book = exported();
  for (int i = 0; i < 450; ++i) append_row(book, "chairs", {{"name_en", Text{"C" + std::to_string(i)}}});
  const auto a = analysis_of(book);
  // The start value of -1 cannot be a count, so it shows if the final report never came.
  std::int64_t seen_at_end = -1;
  applied_.clear();
  auto r = apply_reimport(
      *db_, a, std::string(kOwnerId),
      [&](std::uint32_t d, std::uint32_t t) {
        applied_.emplace_back(d, t);
        // The count is taken inside the last progress call. It still sees the one chair there was
        // before, which proves that 450 of 450 is reported while the rows are not yet committed.
        if (d == t) seen_at_end = count("chairs");
      },
      {}, vx::platform::system_clock());
  ASSERT_TRUE(r);
  // 450 rows give the full steps 200 and 400, then a last report for the remaining 50.
  EXPECT_EQ(applied_, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{200, 450}, {400, 450}, {450, 450}}));
  EXPECT_EQ(seen_at_end, 1);
  EXPECT_EQ(count("chairs"), 451);
}

TEST_F(ReimportApply, AFailureOnTheLastRowLeavesNothing) {
  auto book = exported();
  append_row(book, "patients", {{"name_en", Text{"Nour"}}, {"phones", Text{"01055555555"}}});
  append_row(book, "chairs", {{"name_en", Text{"Refused"}}});
  const auto a = analysis_of(book);
  {
    // A temporary trigger exists only on the connection that creates it, so it has to be made on
    // the writer the apply will use. The block ends before the apply so that the writer is
    // released for it.
    auto c = db_->lock_writer();
    ASSERT_TRUE(c->exec("CREATE TEMP TRIGGER refuse_chair BEFORE INSERT ON main.chairs WHEN NEW.name_en = 'Refused' "
                        "BEGIN SELECT RAISE(ABORT, 'vx: refused'); END"));
  }
  // The last issued file number and the next origin sequence are included because a patient is
  // written before the chair fails: the rollback must give those numbers back as well as remove
  // the rows.
  const auto snapshot = [&] {
    return q("SELECT (SELECT count(*) FROM patients) || ':' || (SELECT count(*) FROM patient_phones) || ':' || "
             "(SELECT last_issued FROM file_number_state) || ':' || (SELECT count(*) FROM audit_log) || ':' || "
             "(SELECT next_origin_seq FROM local_device)");
  };
  const auto before = snapshot();
  const auto notes_before = notes().size();
  auto r = apply(a);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(DbErrorKind::Rule));
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(notes().size(), notes_before);
  {
    auto c = db_->lock_writer();
    ASSERT_TRUE(c->exec("DROP TRIGGER refuse_chair"));
  }
  // A failed apply leaves the analysis usable: the same plan goes through once the trigger is
  // gone.
  auto again = apply(a);
  ASSERT_TRUE(again) << db_error_display(again.error());
  EXPECT_EQ(*again, (ReimportCounts{2, 0}));
}

TEST_F(ReimportApply, ACancelDuringTheWriteRollsItBack) {
  auto book = exported();
  for (int i = 0; i < 10000; ++i) append_row(book, "chairs", {{"name_en", Text{"C" + std::to_string(i)}}});
  const auto a = analysis_of(book);
  std::atomic<bool> stop{false};
  applied_.clear();
  const auto notes_before = notes().size();
  auto r = apply_reimport(
      *db_, a, std::string(kOwnerId),
      [&](std::uint32_t d, std::uint32_t) {
        applied_.emplace_back(d, 10000);
        // The flag is raised from within the progress call, so the cancel comes at a known row,
        // well inside the write.
        if (d == 4000) stop = true;
      },
      [&] { return stop.load(); }, vx::platform::system_clock());
  EXPECT_EQ(outcome(r), "import_cancelled");
  // The next report would come at 4200. That 4000 stays the last one shows that the flag is looked
  // at between two reports, not just at the end.
  EXPECT_EQ(applied_.back().first, 4000u);
  EXPECT_EQ(count("chairs"), 1);
  EXPECT_EQ(notes().size(), notes_before);
  auto again = apply(a);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->created, 10000u);
  // The 10000 new chairs and the one already there: the cancelled run left none behind to be
  // counted twice.
  EXPECT_EQ(count("chairs"), 10001);
}

}  // namespace
}  // namespace vx::dataio::testing
