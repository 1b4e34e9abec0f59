// The import of an analysed migration in a real store: what each row leaves
// in the tables (patients, phones, file numbers, appointments, opening
// balances, duplicate pairs, the audit entry), the refusals before anything is
// written, one write transaction for the whole import, and nothing left of a
// failed one.

#include <gtest/gtest.h>

#include <functional>

#include "migration_fixture.hpp"
#include "store/derived_tables.hpp"
#include "vx/core/clinic_time.hpp"

namespace vx::dataio::testing {
namespace {

// The instant of a Cairo wall-clock time.
std::int64_t cairo(int y, unsigned m, unsigned d, std::uint32_t minute) {
  const auto zone = vx::core::find_time_zone("Africa/Cairo");
  return *vx::core::local_minute_to_utc_ms(*zone, vx::core::CivilDate{y, m, d}, minute);
}

class XlMigrateApplyBase : public MigrationFixture {
 public:
  // Every row of `sql`, columns joined by "|", rows by ";".
  std::string all(const std::string& sql) {
    auto c = db_->lock_reader();
    auto st = c->prepare(sql);
    EXPECT_TRUE(st) << sql;
    if (!st) return "";
    std::string out;
    for (bool first = true;; first = false) {
      auto row = st->step();
      if (!row || !*row) break;
      if (!first) out += ";";
      for (int i = 0; i < st->column_count(); ++i) {
        if (i) out += "|";
        out += st->column_is_null(i) ? "NULL" : st->column_text(i);
      }
    }
    return out;
  }

  std::string add_stored(int n, ColumnValues columns, std::vector<std::string> phones = {}) {
    return add_patient(patient_id(n), columns, phones);
  }

  std::string doctor_;
};

// One import: what is stored first, the sheet, the mapping, the answer and
// what the tables hold after.
struct WriteCase {
  const char* name;
  std::function<void(XlMigrateApplyBase&)> before;
  std::vector<vx::xlsx::Row> rows;
  std::function<void(Mapping&)> mapping;
  std::function<void(MigrationSession&)> review;  // the user's choices after the analysis
  ImportResult result;
  std::function<void(XlMigrateApplyBase&)> check;
};

class XlMigrateWrite : public XlMigrateApplyBase, public ::testing::WithParamInterface<WriteCase> {};

const auto keep_numbers = [](Mapping& m) { m.keep_old_numbers = true; };
const auto merge_duplicates = [](Mapping& m) { m.default_action = ImportAction::Merge; };

ImportResult counts(std::uint32_t created, std::uint32_t merged, std::uint32_t skipped, std::uint32_t appointments,
                    std::uint32_t balances, std::uint32_t renumbered, std::uint32_t flagged) {
  return ImportResult{created, merged, skipped, appointments, balances, renumbered, flagged};
}

// The eleventh column, after those of title_row, carries the row's notes.
constexpr std::uint32_t kNotesColumn = 10;
const auto with_notes = [](Mapping& m) {
  m.default_action = ImportAction::Merge;
  m.fields.push_back({ImportField::Notes, kNotesColumn});
};
vx::xlsx::Row noted(vx::xlsx::Row row, const std::string& note) {
  row.resize(kNotesColumn + 1);
  row[kNotesColumn] = vx::xlsx::Text{note};
  return row;
}
const auto stored_with_note = [](XlMigrateApplyBase& t) {
  t.add_stored(1, {{"name_en", text("Mona Adel")}, {"national_id", text(kNid1)}, {"notes", text("Penicillin allergy")}});
};

const std::vector<WriteCase> kWriteCases = {
    {"SameOldNumberTwice",
     {},
     {data_row({{kFileNo, "12"}, {kName, "Adel Fahmy"}}), data_row({{kFileNo, "12"}, {kName, "Samia Nour"}})},
     keep_numbers,
     {},
     counts(2, 0, 0, 0, 0, 1, 0),
     [](XlMigrateApplyBase& t) {
       EXPECT_EQ(t.all("SELECT name_en, file_number, legacy_file_number FROM patients ORDER BY file_number"),
                 "Adel Fahmy|12|12;Samia Nour|13|12");
       EXPECT_EQ(t.all("SELECT new_value, source, field FROM audit_log WHERE tbl = 'import' AND op = 'import'"),
                 R"({"appointments":0,"balances":0,"created":2,"file":"old-clinic.xlsx","keepOldNumbers":true,)"
                 R"("merged":0,"renumbered":1,"skipped":0}|import|migration)");
     }},
    {"NumberOfADeletedPatient",
     [](XlMigrateApplyBase& t) {
       t.add_stored(1, {{"name_en", text("Gone")}, {"file_number", integer(12)}});
       t.remove("patients", patient_id(1));
     },
     {data_row({{kFileNo, "12"}, {kName, "Adel Fahmy"}})},
     keep_numbers,
     {},
     counts(1, 0, 0, 0, 0, 1, 0),
     [](XlMigrateApplyBase& t) {
       EXPECT_EQ(t.all("SELECT file_number, legacy_file_number FROM patients WHERE deleted_at IS NULL"), "1|12");
     }},
    {"LeadingZeros",
     {},
     {data_row({{kFileNo, "0012"}, {kName, "Adel Fahmy"}})},
     keep_numbers,
     {},
     counts(1, 0, 0, 0, 0, 0, 0),
     [](XlMigrateApplyBase& t) {
       EXPECT_EQ(t.all("SELECT file_number, legacy_file_number FROM patients"), "12|0012");
       EXPECT_EQ(t.all("SELECT last_issued FROM file_number_state"), "12");
     }},
    {"KeptNumbersRaiseTheLastIssued",
     [](XlMigrateApplyBase& t) { t.set_last_issued(40); },
     {data_row({{kFileNo, "500"}, {kName, "A"}}), data_row({{kName, "B"}}), data_row({{kFileNo, "900"}, {kName, "C"}})},
     keep_numbers,
     {},
     counts(3, 0, 0, 0, 0, 0, 0),
     [](XlMigrateApplyBase& t) {
       EXPECT_EQ(t.all("SELECT name_en, file_number FROM patients ORDER BY name_en"), "A|500;B|901;C|900");
       EXPECT_EQ(t.all("SELECT last_issued FROM file_number_state"), "901");
     }},
    {"AHigherLastIssuedStays",
     [](XlMigrateApplyBase& t) { t.set_last_issued(950); },
     {data_row({{kFileNo, "500"}, {kName, "A"}}), data_row({{kName, "B"}}), data_row({{kFileNo, "900"}, {kName, "C"}})},
     keep_numbers,
     {},
     counts(3, 0, 0, 0, 0, 0, 0),
     [](XlMigrateApplyBase& t) {
       EXPECT_EQ(t.all("SELECT name_en, file_number FROM patients ORDER BY name_en"), "A|500;B|951;C|900");
     }},
    {"NewNumbersWhenOldOnesAreNotKept",
     {},
     {data_row({{kFileNo, "12"}, {kName, "A"}}), data_row({{kFileNo, "13"}, {kName, "B"}})},
     {},
     {},
     counts(2, 0, 0, 0, 0, 0, 0),
     [](XlMigrateApplyBase& t) {
       EXPECT_EQ(t.all("SELECT name_en, file_number, legacy_file_number FROM patients ORDER BY name_en"),
                 "A|1|12;B|2|13");
     }},
    {"MergeFillsBlanksOnly",
     [](XlMigrateApplyBase& t) {
       t.add_stored(1, {{"name_ar", text("منى عادل")}, {"name_en", text("   ")}, {"national_id", text(kNid1)},
                        {"file_number", integer(3)}},
                    {"+201001234567"});
     },
     {data_row({{kName, "منى عادل"}, {kNameEn, "Mona Adel"}, {kPhone, "01001234567"}, {kNationalId, kNid2},
                {kFileNo, "77"}})},
     merge_duplicates,
     {},
     counts(0, 1, 0, 0, 0, 0, 0),
     [](XlMigrateApplyBase& t) {
       EXPECT_EQ(t.all("SELECT name_en, national_id, date_of_birth, file_number, legacy_file_number FROM patients"),
                 "Mona Adel|" + kNid1 + "|1990-01-01|3|77");
       EXPECT_EQ(t.all("SELECT count(*) FROM patient_phones"), "1");
     }},
    {"MergeAddsADifferingNoteUnderTheStoredOne",
     stored_with_note,
     {noted(data_row({{kName, "Mona Adel"}, {kNationalId, kNid1}}), "Diabetic")},
     with_notes,
     {},
     counts(0, 1, 0, 0, 0, 0, 0),
     [](XlMigrateApplyBase& t) {
       EXPECT_EQ(t.all("SELECT notes FROM patients"), "Penicillin allergy\n[استيراد] Diabetic");
     }},
    {"MergeMarksTheNoteInEnglishForAnEnglishClinic",
     [](XlMigrateApplyBase& t) {
       stored_with_note(t);
       t.apply_as_remote("UPDATE org_settings SET value = '\"en\"' WHERE key = 'default_language';");
       if (t.q("SELECT count(*) FROM org_settings WHERE key = 'default_language'") == "0")
         t.apply_as_remote("INSERT INTO org_settings (id, org_id, created_at, created_by_device, updated_at, "
                           "updated_by_device, hlc, key, value) VALUES ('set-lang', '" + std::string(kOrgId) +
                           "', 1, 'd', 1, 'd', '0', 'default_language', '\"en\"');");
     },
     {noted(data_row({{kName, "Mona Adel"}, {kNationalId, kNid1}}), "Diabetic")},
     with_notes,
     {},
     counts(0, 1, 0, 0, 0, 0, 0),
     [](XlMigrateApplyBase& t) {
       EXPECT_EQ(t.all("SELECT notes FROM patients"), "Penicillin allergy\n[import] Diabetic");
     }},
    {"MergeKeepsANoteTheFileAlreadyHolds",
     stored_with_note,
     {noted(data_row({{kName, "Mona Adel"}, {kNationalId, kNid1}}), "Penicillin allergy")},
     with_notes,
     {},
     counts(0, 1, 0, 0, 0, 0, 0),
     [](XlMigrateApplyBase& t) {
       EXPECT_EQ(t.all("SELECT notes FROM patients"), "Penicillin allergy");
       EXPECT_EQ(t.all("SELECT count(*) FROM audit_log WHERE tbl = 'patients' AND field = 'notes' AND source = 'import'"),
                 "0");
     }},
    {"MergeWithNothingToFill",
     [](XlMigrateApplyBase& t) {
       t.add_stored(1, {{"name_en", text("Mona Adel")}, {"national_id", text(kNid1)}, {"gender", text("f")},
                        {"date_of_birth", text("1990-01-01")}},
                    {"+201001234567"});
     },
     {data_row({{kName, "Mona Adel"}, {kNationalId, kNid1}, {kPhone, "01001234567"}})},
     merge_duplicates,
     {},
     counts(0, 1, 0, 0, 0, 0, 0),
     [](XlMigrateApplyBase& t) {
       EXPECT_EQ(t.all("SELECT count(*) FROM audit_log WHERE tbl IN ('patients', 'patient_phones') AND source = 'import'"),
                 "0");
     }},
    {"MergePhonesAfterTheStoredOnes",
     [](XlMigrateApplyBase& t) { t.add_stored(1, {{"name_en", text("Mona Adel")}, {"national_id", text(kNid1)}}); },
     {data_row({{kName, "Mona Adel"}, {kNationalId, kNid1}, {kPhone, "01001234567 / 01112223333"}})},
     merge_duplicates,
     {},
     counts(0, 1, 0, 0, 0, 0, 0),
     [](XlMigrateApplyBase& t) {
       EXPECT_EQ(t.all("SELECT e164, sort, is_primary, label FROM patient_phones ORDER BY sort"),
                 "+201001234567|0|1|NULL;+201112223333|1|0|NULL");
     }},
    {"AnAppointmentEndingNowIsDone",
     [](XlMigrateApplyBase& t) { t.clock_.set_now_ms(cairo(2026, 6, 15, 600) + 30 * 60'000); },
     {data_row({{kName, "A"}, {kApptDate, "15/06/2026"}, {kApptTime, "10:00"}}),
      data_row({{kName, "B"}, {kApptDate, "15/06/2026"}, {kApptTime, "10:01"}})},
     {},
     {},
     counts(2, 0, 0, 2, 0, 0, 0),
     [](XlMigrateApplyBase& t) {
       const auto start = std::to_string(cairo(2026, 6, 15, 600));
       const auto end = std::to_string(cairo(2026, 6, 15, 630));
       const auto branch = t.q("SELECT id FROM branches");
       EXPECT_EQ(t.all("SELECT p.name_en, a.kind, a.doctor_id = '" + t.doctor_ + "', a.chair_id, a.branch_id = '" +
                       branch + "', a.start_at, a.end_at, a.duration_min, a.status, a.done_at, a.reason "
                       "FROM appointments a JOIN patients p ON p.id = a.patient_id ORDER BY p.name_en"),
                 "A|booked|1|NULL|1|" + start + "|" + end + "|30|done|" + end + "|NULL;B|booked|1|NULL|1|" +
                     std::to_string(cairo(2026, 6, 15, 601)) + "|" + std::to_string(cairo(2026, 6, 15, 631)) +
                     "|30|booked|NULL|NULL");
     }},
    {"ShortAppointmentsLastFiveMinutes",
     {},
     {data_row({{kName, "A"}, {kApptDate, "20/07/2026"}, {kApptTime, "09:00"}})},
     [](Mapping& m) { m.appt_minutes = 0; },
     {},
     counts(1, 0, 0, 1, 0, 0, 0),
     [](XlMigrateApplyBase& t) {
       EXPECT_EQ(t.all("SELECT duration_min, (end_at - start_at) / 60000 FROM appointments"), "5|5");
     }},
    {"LongAppointmentsLastEightHours",
     {},
     {data_row({{kName, "A"}, {kApptDate, "20/07/2026"}, {kApptTime, "09:00"}})},
     [](Mapping& m) { m.appt_minutes = 600; },
     {},
     counts(1, 0, 0, 1, 0, 0, 0),
     [](XlMigrateApplyBase& t) {
       EXPECT_EQ(t.all("SELECT duration_min, (end_at - start_at) / 60000 FROM appointments"), "480|480");
     }},
    {"AnAppointmentAlreadyStored",
     [](XlMigrateApplyBase& t) {
       t.add_stored(1, {{"name_en", text("Mona Adel")}, {"national_id", text(kNid1)}});
       auto r = t.as_owner([&](WriteTx& tx) {
         return insert_row(tx, "appointments", vx::core::new_uuid7_text(),
                           {{"kind", text("booked")}, {"patient_id", text(patient_id(1))},
                            {"start_at", integer(cairo(2026, 7, 20, 540))}, {"status", text("booked")}});
       });
       ASSERT_TRUE(r);
     },
     {data_row({{kName, "Mona Adel"}, {kNationalId, kNid1}, {kApptDate, "20/07/2026"}, {kApptTime, "09:00"}})},
     merge_duplicates,
     {},
     counts(0, 1, 0, 0, 0, 0, 0),
     [](XlMigrateApplyBase& t) { EXPECT_EQ(t.all("SELECT count(*) FROM appointments"), "1"); }},
    {"NoLiveBranch",
     [](XlMigrateApplyBase& t) { t.remove("branches", t.q("SELECT id FROM branches")); },
     {data_row({{kName, "A"}, {kApptDate, "20/07/2026"}, {kApptTime, "09:00"}})},
     {},
     {},
     counts(1, 0, 0, 1, 0, 0, 0),
     [](XlMigrateApplyBase& t) { EXPECT_EQ(t.all("SELECT branch_id FROM appointments"), "NULL"); }},
    {"OpeningBalanceUnderADiscountedCategory",
     [](XlMigrateApplyBase& t) { t.add_category("VIP", "percent", 1000); },
     {data_row({{kName, "A"}, {kCategory, "vip"}, {kBalance, "250.50"}})},
     {},
     {},
     counts(1, 0, 0, 0, 1, 0, 0),
     [](XlMigrateApplyBase& t) {
       EXPECT_EQ(t.all("SELECT title, status, is_opening_balance, doctor_id FROM treatment_plans"),
                 "Opening balance (imported)|draft|1|NULL");
       EXPECT_EQ(t.all("SELECT i.status, i.is_opening_balance, i.total_pt, i.discount_kind, i.applies_to, "
                       "i.plan_id = p.id, i.invoice_number IS NOT NULL FROM invoices i, treatment_plans p"),
                 "issued|1|25050|NULL|plan|1|1");
       EXPECT_EQ(t.all("SELECT description_ar, description_en, qty, unit_price_pt, vat_exempt FROM invoice_lines"),
                 "رصيد افتتاحي (مستورد)|Opening balance (imported)|1|25050|1");
     }},
    {"OpeningBalanceUnderAnAmountDiscount",
     [](XlMigrateApplyBase& t) { t.add_category("VIP", "amount", 5000); },
     {data_row({{kName, "A"}, {kCategory, "vip"}, {kBalance, "100"}})},
     {},
     {},
     counts(1, 0, 0, 0, 1, 0, 0),
     [](XlMigrateApplyBase& t) { EXPECT_EQ(t.all("SELECT total_pt, discount_kind FROM invoices"), "10000|NULL"); }},
    {"ARepeatOfAMergedRowIsNotFlagged",
     [](XlMigrateApplyBase& t) { t.add_stored(1, {{"name_en", text("Mona Adel")}, {"national_id", text(kNid1)}}); },
     {data_row({{kName, "Mona Adel"}, {kNationalId, kNid1}}), data_row({{kName, "Mona Adel"}, {kNationalId, kNid1}})},
     merge_duplicates,
     [](MigrationSession& s) { s.overrides[3] = ImportAction::Create; },
     counts(1, 1, 0, 0, 0, 0, 0),
     [](XlMigrateApplyBase& t) { EXPECT_EQ(t.all("SELECT count(*) FROM duplicate_candidates"), "0"); }},
    {"SharedPhonesAreFlagged",
     [](XlMigrateApplyBase& t) { t.add_stored(1, {{"name_en", text("Tarek Fouad")}}, {"+201223334444"}); },
     {data_row({{kName, "Laila Hassan"}, {kPhone, "01223334444"}}),
      data_row({{kName, "Nadia Kamal"}, {kPhone, "01223334444"}})},
     {},
     {},
     counts(2, 0, 0, 0, 0, 0, 3),
     [](XlMigrateApplyBase& t) {
       EXPECT_EQ(t.all("SELECT a.name_en || '+' || b.name_en, d.detected_by, d.status, d.score FROM duplicate_candidates d "
                       "JOIN patients a ON a.id = d.patient_a_id JOIN patients b ON b.id = d.patient_b_id "
                       "ORDER BY 1"),
                 "Laila Hassan+Nadia Kamal|import|open|600;Tarek Fouad+Laila Hassan|import|open|600;"
                 "Tarek Fouad+Nadia Kamal|import|open|600");
     }},
    {"NoRows",
     {},
     {text_row({" "})},
     {},
     {},
     counts(0, 0, 0, 0, 0, 0, 0),
     [](XlMigrateApplyBase& t) {
       EXPECT_EQ(t.progress(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 0}}));
       EXPECT_EQ(t.all("SELECT tbl, new_value FROM audit_log WHERE source = 'import'"),
                 R"(import|{"appointments":0,"balances":0,"created":0,"file":"old-clinic.xlsx","keepOldNumbers":false,)"
                 R"("merged":0,"renumbered":0,"skipped":0})");
     }},
};

TEST_P(XlMigrateWrite, WritesTheRows) {
  const WriteCase& c = GetParam();
  doctor_ = add_doctor();
  if (c.before) c.before(*this);
  load_sheet(c.rows);
  Mapping m = full_mapping();
  m.doctor_id = doctor_;
  if (c.mapping) c.mapping(m);
  auto analysed = analyze(m);
  ASSERT_TRUE(analysed) << db_error_display(analysed.error());
  if (c.review) c.review(session_);
  auto result = apply();
  ASSERT_TRUE(result) << db_error_display(result.error());
  EXPECT_EQ(*result, c.result);
  c.check(*this);
}

INSTANTIATE_TEST_SUITE_P(Rows, XlMigrateWrite, ::testing::ValuesIn(kWriteCases),
                         [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vx::dataio::testing

namespace vx::dataio::testing {
namespace {

// An import refused before anything is written.
struct RefusalCase {
  const char* name;
  std::function<void(XlMigrateApplyBase&)> before;
  std::vector<vx::xlsx::Row> rows;
  std::function<void(Mapping&)> mapping;
  std::function<void(XlMigrateApplyBase&)> review;  // after the analysis
  std::string code;                                // "ok" when the import goes ahead
};

class XlMigrateRefusal : public XlMigrateApplyBase, public ::testing::WithParamInterface<RefusalCase> {};

const auto another_issuer = [](XlMigrateApplyBase& t) {
  t.add_stored(1, {{"name_en", text("Mona Adel")}, {"national_id", text(kNid1)}});
  t.apply_as_remote("UPDATE file_number_state SET issuer_device_id = 'another-device'");
};
const auto no_doctor = [](Mapping& m) { m.doctor_id.reset(); };
const vx::xlsx::Row kWithAppointment = data_row({{kName, "A"}, {kApptDate, "20/07/2026"}, {kApptTime, "09:00"}});

const std::vector<RefusalCase> kRefusals = {
    {"NotAnalysed", {}, {data_row({{kName, "A"}})}, {},
     [](XlMigrateApplyBase& t) { t.session_.analyzed = false; }, "import_not_analyzed"},
    {"PreviewedAfterTheAnalysis", {}, {data_row({{kName, "A"}})}, {},
     [](XlMigrateApplyBase& t) { ASSERT_TRUE(sheet_preview_with_guess(t.session_, 0, std::nullopt)); },
     "import_not_analyzed"},
    {"NotTheIssuer", another_issuer, {data_row({{kName, "B"}})}, {}, {}, "not_issuer"},
    {"NotTheIssuerWithMergesOnly", another_issuer, {data_row({{kName, "Mona Adel"}, {kNationalId, kNid1}})},
     merge_duplicates, {}, "ok"},
    {"NoDoctor", {}, {kWithAppointment}, no_doctor, {}, "import_needs_doctor"},
    {"AnEmptyDoctor", {}, {kWithAppointment}, [](Mapping& m) { m.doctor_id = ""; }, {}, "import_needs_doctor"},
    {"NoDoctorAndNotTheIssuer", another_issuer, {kWithAppointment}, no_doctor, {}, "not_issuer"},
    {"NoDoctorForSkippedAppointments", {}, {kWithAppointment}, no_doctor,
     [](XlMigrateApplyBase& t) { t.session_.overrides[2] = ImportAction::Skip; }, "ok"},
    {"UnconfirmedOutliers", {}, {data_row({{kFileNo, "5000"}, {kName, "A"}})}, keep_numbers, {},
     "import_numbers_unconfirmed"},
    {"ConfirmedOutliers", {}, {data_row({{kFileNo, "5000"}, {kName, "A"}})}, keep_numbers,
     [](XlMigrateApplyBase& t) { t.session_.numbers_confirmed = true; }, "ok"},
    {"OutliersNotKept", {}, {data_row({{kFileNo, "5000"}, {kName, "A"}})}, {}, {}, "ok"},
};

TEST_P(XlMigrateRefusal, RefusesBeforeWriting) {
  const RefusalCase& c = GetParam();
  if (c.before) c.before(*this);
  load_sheet(c.rows);
  Mapping m = full_mapping();
  m.doctor_id = add_doctor();
  if (c.mapping) c.mapping(m);
  ASSERT_TRUE(analyze(m));
  if (c.review) c.review(*this);
  const std::string before = all("SELECT count(*) FROM patients") + "/" + all("SELECT count(*) FROM audit_log");
  auto r = apply();
  EXPECT_EQ(outcome(r), c.code);
  if (!r) {
    EXPECT_EQ(all("SELECT count(*) FROM patients") + "/" + all("SELECT count(*) FROM audit_log"), before);
    EXPECT_TRUE(progress().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Checks, XlMigrateRefusal, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

class XlMigrateApply : public XlMigrateApplyBase {};

// An old workbook brings patients with Arabic, English and compound names,
// national ids, a foreign number and digits typed every way: the search
// indexes hold what the imported rows give, and a phone's last digits, a
// national id's start or a part of a name find each patient.
TEST_F(XlMigrateApply, TheSearchIndexesHoldWhatTheImportedPatientsGive) {
  load_sheet({
      data_row({{kFileNo, "101"}, {kName, "سارة عادل"}, {kNameEn, "Sara Adel"}, {kPhone, "0101 234 5678"},
                {kNationalId, "29001010123467"}}),
      data_row({{kFileNo, "102"}, {kName, "عبد الرحمن محمد"}, {kNameEn, "Abdel-Rahman Mohamed"},
                {kPhone, "+44 20 7946 0958"}, {kNationalId, "28506152101234"}}),
      data_row({{kFileNo, "103"}, {kName, "John Oneil"}, {kPhone, "٠٢٢٥٥٥١٢٣٤"}}),
  });
  ASSERT_TRUE(analyze());
  auto r = apply();
  ASSERT_TRUE(r) << db_error_display(r.error());
  ASSERT_EQ(r->created, 3u);
  EXPECT_TRUE(same_derived_tables(derived_tables(*db_), derived_tables_from_rows(*db_)));
  const std::string sara = q("SELECT id FROM patients WHERE legacy_file_number = '101' OR file_number = 101");
  const std::string abdel = q("SELECT id FROM patients WHERE legacy_file_number = '102' OR file_number = 102");
  const std::string john = q("SELECT id FROM patients WHERE legacy_file_number = '103' OR file_number = 103");
  const std::pair<const char*, std::string> finds[] = {
      {"45678", sara}, {"٤٥٦٧٨", sara}, {"290010", sara},  {"9460958", abdel}, {"رحمن", abdel},
      {"rahman", abdel}, {"51234", john}, {"٥١٢٣٤", john}, {"oneil", john},
  };
  for (const auto& [query, id] : finds) EXPECT_EQ(found_ids(*db_, query), std::vector<std::string>{id}) << query;
}

TEST_F(XlMigrateApply, AThousandRowsAreOneTransaction) {
  std::vector<vx::xlsx::Row> rows;
  for (int i = 0; i < 1000; ++i) rows.push_back(data_row({{kName, "Patient " + std::to_string(i)}}));
  load_sheet(rows);
  ASSERT_TRUE(analyze());
  const auto sync_tx = qi("SELECT count(*) FROM sync_tx");
  const auto seq = qi("SELECT next_origin_seq FROM local_device");
  const auto notes_before = notes().size();
  auto r = apply();
  ASSERT_TRUE(r) << db_error_display(r.error());
  EXPECT_EQ(r->created, 1000u);
  EXPECT_EQ(qi("SELECT count(*) FROM sync_tx"), sync_tx + 1);
  EXPECT_EQ(qi("SELECT next_origin_seq FROM local_device"), seq + 1);
  EXPECT_EQ(qi("SELECT count(DISTINCT hlc) FROM patients"), 1);
  const auto p = progress();
  ASSERT_EQ(p.size(), 21u);
  EXPECT_EQ(p[1], (std::pair<std::uint32_t, std::uint32_t>{50, 1000}));
  EXPECT_EQ(p.back(), (std::pair<std::uint32_t, std::uint32_t>{1000, 1000}));
  const auto n = notes();
  ASSERT_EQ(n.size(), notes_before + 1);
  EXPECT_EQ(n.back(), (std::vector<std::string>{"audit_log", "file_number_state", "patients"}));
}

TEST_F(XlMigrateApply, AFailureOnTheLastRowLeavesNothingAndTheSameSessionAppliesAgain) {
  add_category("VIP");
  load_sheet({
      data_row({{kName, "A"}, {kPhone, "01001234567"}, {kApptDate, "20/07/2026"}, {kApptTime, "09:00"},
                {kBalance, "100"}}),
      data_row({{kName, "B"}, {kPhone, "01112223333"}, {kCategory, "VIP"}, {kBalance, "50"}}),
      data_row({{kName, "C"}, {kApptDate, "01/01/2027"}, {kApptTime, "09:00"}}),
  });
  Mapping m = full_mapping();
  m.doctor_id = add_doctor();
  ASSERT_TRUE(analyze(m));
  const auto tables = [this] {
    return all("SELECT (SELECT count(*) FROM patients), (SELECT count(*) FROM patient_phones), "
               "(SELECT count(*) FROM appointments), (SELECT count(*) FROM treatment_plans), "
               "(SELECT count(*) FROM invoices), (SELECT count(*) FROM audit_log WHERE source = 'import'), "
               "(SELECT last_issued FROM file_number_state), (SELECT count(*) FROM sync_tx)");
  };
  const std::string before = tables();
  {
    auto c = db_->lock_writer();
    ASSERT_TRUE(c->exec("CREATE TEMP TRIGGER refuse_next_year BEFORE INSERT ON appointments "
                        "WHEN NEW.start_at > 1790000000000 BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  }
  auto failed = apply();
  ASSERT_FALSE(failed);
  EXPECT_NE(db_error_display(failed.error()).find("refused"), std::string::npos);
  EXPECT_EQ(tables(), before);
  {
    auto c = db_->lock_writer();
    ASSERT_TRUE(c->exec("DROP TRIGGER temp.refuse_next_year"));
  }
  auto again = apply();
  ASSERT_TRUE(again) << db_error_display(again.error());
  EXPECT_EQ(*again, counts(3, 0, 0, 2, 2, 0, 0));
}

TEST_F(XlMigrateApply, AZoneTheProgramDoesNotCarryImportsInCairoTime) {
  apply_as_remote("UPDATE org_settings SET value = '\"Mars/Olympus\"' WHERE key = 'timezone'");
  load_sheet({kWithAppointment});
  Mapping m = full_mapping();
  m.doctor_id = add_doctor();
  ASSERT_TRUE(analyze(m));
  ASSERT_TRUE(apply());
  EXPECT_EQ(qi("SELECT start_at FROM appointments"), cairo(2026, 7, 20, 540));
}

}  // namespace
}  // namespace vx::dataio::testing
