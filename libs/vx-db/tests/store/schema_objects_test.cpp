// The shape of a fully migrated database: every table, index, view and
// trigger by name, the indexes' columns, partial conditions and collations,
// the registry's columns in schema order, and the CHECK constraints and
// defaults of the tables.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "vx/db/store/migrations.hpp"
#include "vx/db/store/registry.hpp"
#include "vx/db/store/sql_functions.hpp"
#include "store/memory_db.hpp"

namespace vx::db {
namespace {

using vx::db::testing::open_db;

// Runs the query to its end and returns the cells as text. A failed prepare or step is recorded as
// a test failure, and the rows gathered so far come back, possibly none, so a caller that indexes
// the result straight away needs a query that is sure to yield a row.
std::vector<std::vector<std::string>> rows(Connection& conn, const std::string& sql) {
  std::vector<std::vector<std::string>> out;
  auto st = conn.prepare(sql);
  // EXPECT is used instead of ASSERT because GoogleTest's fatal assertions expand to a bare
  // return, which does not compile in a function that returns a value. The early return below does
  // that job by hand.
  EXPECT_TRUE(st.has_value()) << sql;
  if (!st) return out;
  while (true) {
    auto row = st->step();
    EXPECT_TRUE(row.has_value()) << sql;
    // A failed step and the end of the rows both stop the loop. The error test has to come first,
    // since the flag inside may be read only when the step succeeded.
    if (!row || !*row) break;
    std::vector<std::string> r;
    // SQL NULL becomes the text "<null>", so a comparison can tell it from an empty string. The
    // tests on defaults depend on this to notice a column that was left NULL.
    for (int i = 0; i < st->column_count(); ++i)
      r.push_back(st->column_is_null(i) ? "<null>" : st->column_text(i));
    out.push_back(std::move(r));
  }
  return out;
}

// One expected registry entry. The position in kSynced matters too, because
// SyncedTablesMatchTheRegistry compares entry i with TABLES[i].
struct SyncedTable {
  const char* name;
  // When true, the table is expected to have no generated "au" trigger, and the registry's own
  // flag must agree.
  bool append_only;
};

// Every synced table, in registry order.
const SyncedTable kSynced[] = {
    {"org_profile", false},          {"branches", false},
    {"org_settings", false},         {"devices", false},
    {"file_number_state", false},    {"users", false},
    {"patient_categories", false},   {"patients", false},
    {"patient_phones", false},       {"medical_questions", false},
    {"patient_medical_answers", false}, {"patient_alerts", false},
    {"alert_acknowledgements", true}, {"attachments", false},
    {"duplicate_candidates", false}, {"patient_merges", true},
    {"doctors", false},              {"chairs", false},
    {"doctor_schedules", false},     {"schedule_exceptions", false},
    {"procedures_catalog", false},   {"procedure_categories", false},
    {"appointments", false},         {"appointment_status_events", true},
    {"message_templates", false},    {"visits", false},
    {"tooth_findings", false},       {"treatment_plans", false},
    {"treatment_plan_phases", false}, {"treatment_plan_items", false},
    {"performed_procedures", true},  {"note_templates", false},
    {"clinical_notes", false},       {"clinical_images", false},
    {"payment_methods", false},      {"number_series", false},
    {"invoices", false},             {"invoice_lines", false},
    {"payments", true},              {"installment_plans", false},
    {"installments", false},         {"print_log", true},
    {"number_conflicts", false},     {"schedule_conflicts", false},
    {"audit_log", true},
};

// Tables outside the registry. No generated triggers are expected on them, so one that appeared
// there would be reported as unexpected. Their order is free, since they go into a set.
const char* const kLocalTables[] = {
    "_write_ctx", "local_device", "sync_vv", "sync_clock", "app_kv", "org_keys",
    "blob_store", "patient_digit_index", "patient_name_index", "sync_tx", "sync_peers", "sync_runs",
};

// Pairs of trigger name and the table it is attached to, matching name and tbl_name in
// sqlite_master. These come on top of the generated bi, ai, bu, au and bd triggers, whose names
// are built from the table name and must not be listed here.
const char* const kHandWrittenTriggers[][2] = {
    {"file_number_state__vx_rule", "file_number_state"},
    {"patients__vx_numbering", "patients"},
    {"patients__vx_renumber", "patients"},
    {"patients__vx_names_ai", "patients"},
    {"patients__vx_names_au", "patients"},
    {"patients__vx_digits_ai", "patients"},
    {"patients__vx_digits_au", "patients"},
    {"patients__vx_phones_ai", "patients"},
    {"patient_phones__vx_digits_ai", "patient_phones"},
    {"patient_phones__vx_digits_au", "patient_phones"},
    {"clinical_notes__vx_lock", "clinical_notes"},
    {"number_series__vx_rule", "number_series"},
    {"invoices__vx_frozen", "invoices"},
    {"invoice_lines__vx_frozen_u", "invoice_lines"},
    {"invoice_lines__vx_frozen_i", "invoice_lines"},
};

// The expected shape of one named index. There is no field for uniqueness because the test
// requires every listed index to be non-unique.
struct IndexSpec {
  const char* name;
  const char* table;
  // Written without spaces, since the test joins the key names with a bare comma and compares the
  // whole string. For a partial index this text is also put in front of " IS NOT NULL" to form the
  // expected condition, which works for a single column; visits_open has two and is checked on its
  // own.
  const char* columns;  // comma-separated, in key order
  bool partial;
  // When false the first key column must be BINARY. The collation of later key columns is not
  // compared.
  bool nocase;          // first key column collated NOCASE
};

// Feeds both the object list and the index test, so a new index in the migrations needs an entry
// here or it shows up as unexpected. Indexes that SQLite creates itself for PRIMARY KEY and UNIQUE
// constraints do not belong in the list, as the object query filters them out.
const IndexSpec kIndexes[] = {
    {"sync_clock_origin", "sync_clock", "origin_device,origin_seq", false, false},
    {"org_settings_key", "org_settings", "key", false, false},
    {"users_username", "users", "username", false, true},
    {"audit_row", "audit_log", "tbl,row_id,created_at", false, false},
    {"audit_time", "audit_log", "created_at", false, false},
    {"audit_user", "audit_log", "created_by_user,created_at", false, false},
    {"audit_op_time", "audit_log", "op,created_at", false, false},
    {"patients_file_no", "patients", "file_number", false, false},
    {"patients_nid", "patients", "national_id", false, false},
    {"patients_merged", "patients", "merged_into_id", true, false},
    {"patients_updated", "patients", "updated_at", false, false},
    {"patient_phones_patient", "patient_phones", "patient_id", false, false},
    {"patient_phones_e164", "patient_phones", "e164", false, false},
    {"pma_patient", "patient_medical_answers", "patient_id", false, false},
    {"patient_alerts_patient", "patient_alerts", "patient_id", false, false},
    {"alert_ack_patient", "alert_acknowledgements", "patient_id,created_at", false, false},
    {"attachments_patient", "attachments", "patient_id", false, false},
    {"attachments_sha", "attachments", "sha256", false, false},
    {"dup_status", "duplicate_candidates", "status", false, false},
    {"patient_merges_merged", "patient_merges", "merged_id", false, false},
    {"patient_digit_index_patient", "patient_digit_index", "patient_rowid", false, false},
    {"patient_name_index_patient", "patient_name_index", "patient_rowid", false, false},
    {"doctor_schedules_doctor", "doctor_schedules", "doctor_id", false, false},
    {"schedule_exceptions_dates", "schedule_exceptions", "date_from,date_to", false, false},
    {"procedures_catalog_category", "procedures_catalog", "category_id", false, false},
    {"appt_start", "appointments", "start_at", false, false},
    {"appt_doctor", "appointments", "doctor_id,start_at", false, false},
    {"appt_chair", "appointments", "chair_id,start_at", false, false},
    {"appt_patient", "appointments", "patient_id", false, false},
    {"appt_arrived", "appointments", "arrived_at", false, false},
    {"appt_events_appt", "appointment_status_events", "appointment_id,at", false, false},
    {"visits_patient", "visits", "patient_id,visit_date", false, false},
    {"visits_appointment", "visits", "appointment_id", true, false},
    {"visits_open", "visits", "status,doctor_id", true, false},
    {"tooth_findings_patient", "tooth_findings", "patient_id,tooth_fdi", false, false},
    {"tooth_findings_cleared", "tooth_findings", "cleared_by_performed_id", true, false},
    {"tooth_findings_performed", "tooth_findings", "performed_procedure_id", true, false},
    {"plans_patient", "treatment_plans", "patient_id", false, false},
    {"plan_phases_plan", "treatment_plan_phases", "plan_id", false, false},
    {"plan_items_plan", "treatment_plan_items", "plan_id", false, false},
    {"plan_items_tooth", "treatment_plan_items", "tooth_fdi", false, false},
    {"plan_items_phase", "treatment_plan_items", "phase_id", true, false},
    {"perf_visit", "performed_procedures", "visit_id", false, false},
    {"perf_item", "performed_procedures", "plan_item_id", true, false},
    {"perf_voids", "performed_procedures", "voids_id", true, false},
    {"notes_patient", "clinical_notes", "patient_id,created_at", false, false},
    {"notes_visit", "clinical_notes", "visit_id", false, false},
    {"images_patient", "clinical_images", "patient_id,created_at", false, false},
    {"images_visit", "clinical_images", "visit_id", false, false},
    {"invoices_patient", "invoices", "patient_id", false, false},
    {"invoices_visit", "invoices", "visit_id", true, false},
    {"invoices_plan", "invoices", "plan_id", true, false},
    {"invoices_number", "invoices", "invoice_number", false, false},
    {"invoices_reissue", "invoices", "reissue_of", true, false},
    {"invoice_lines_invoice", "invoice_lines", "invoice_id", false, false},
    {"invoice_lines_performed", "invoice_lines", "performed_procedure_id", true, false},
    {"payments_visit", "payments", "visit_id", true, false},
    {"payments_plan", "payments", "plan_id", true, false},
    {"payments_installment", "payments", "installment_id", true, false},
    {"payments_reverses", "payments", "reverses_id", true, false},
    {"payments_receipt", "payments", "receipt_number", false, false},
    {"installment_plans_patient", "installment_plans", "patient_id", false, false},
    {"installment_plans_visit", "installment_plans", "visit_id", true, false},
    {"installment_plans_plan", "installment_plans", "plan_id", true, false},
    {"installment_plans_invoice", "installment_plans", "invoice_id", true, false},
    {"installments_plan", "installments", "installment_plan_id", false, false},
    {"print_log_doc", "print_log", "doc_kind,doc_id", false, false},
    {"sync_runs_started", "sync_runs", "started_at", false, false},
};

// Gives each test its own connection, migrated by run_migrations, the path that also leaves the
// triggers in place. SchemaConstraints below takes the other path.
class MigratedSchemaObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    conn_ = open_db();
    auto r = run_migrations(conn_);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to inspect
    // a half-migrated schema.
    ASSERT_TRUE(r.has_value()) << db_error_display(r.error());
  }
  Connection conn_;
};

// Reduces both sides to strings of the form "type name table" and compares them as sets in both
// directions. A missing object, an extra one and a trigger or index attached to the wrong table
// therefore all fail; the last shows up once as missing and once as unexpected.
TEST_F(MigratedSchemaObjects, HoldsExactlyTheDefinedObjects) {
  std::set<std::string> expected;
  // In sqlite_master a table's tbl_name is its own name, hence the repetition: "table app_kv
  // app_kv".
  for (const char* t : kLocalTables) expected.insert(std::string("table ") + t + " " + t);
  for (const auto& t : kSynced) {
    std::string n = t.name;
    expected.insert("table " + n + " " + n);
    // The generated triggers: after-update only on tables that can change.
    for (const char* suffix : {"bi", "ai", "bu", "au", "bd"}) {
      // An append-only table keeps the other four triggers, the before-update one included. With
      // 38 changeable and 7 append-only tables this gives 38 * 5 + 7 * 4 = 218 generated triggers;
      // for audit_log they are audit_log__vx_bi, _ai, _bu and _bd.
      if (t.append_only && std::string(suffix) == "au") continue;
      expected.insert("trigger " + n + "__vx_" + suffix + " " + n);
    }
  }
  for (const auto& trig : kHandWrittenTriggers)
    expected.insert(std::string("trigger ") + trig[0] + " " + trig[1]);
  for (const auto& ix : kIndexes) expected.insert(std::string("index ") + ix.name + " " + ix.table);
  // A view also carries its own name as tbl_name.
  expected.insert("view v_trash v_trash");

  std::set<std::string> actual;
  // An underscore is a wildcard in LIKE, so it is escaped to match literally. The filter drops
  // just the automatic constraint indexes; other internal objects, such as the sqlite_sequence
  // table that AUTOINCREMENT brings, would still count as unexpected.
  for (const auto& r : rows(conn_, "SELECT type, name, tbl_name FROM sqlite_master "
                                   "WHERE name NOT LIKE 'sqlite\\_autoindex\\_%' ESCAPE '\\'"))
    actual.insert(r[0] + " " + r[1] + " " + r[2]);

  // Differences are collected before anything is asserted, so one run names all of them and a
  // renamed object appears in both lists.
  std::vector<std::string> missing, extra;
  for (const auto& e : expected)
    if (!actual.count(e)) missing.push_back(e);
  for (const auto& a : actual)
    if (!expected.count(a)) extra.push_back(a);
  EXPECT_TRUE(missing.empty()) << "missing: " << ::testing::PrintToString(missing);
  EXPECT_TRUE(extra.empty()) << "unexpected: " << ::testing::PrintToString(extra);
}

TEST_F(MigratedSchemaObjects, IndexesHaveTheirKeysConditionsAndCollations) {
  for (const auto& ix : kIndexes) {
    SCOPED_TRACE(ix.name);
    std::string cols;
    std::string first_coll;
    // index_xinfo also returns the columns SQLite adds to locate the row, such as the rowid, with
    // key = 0. Filtering on key = 1 leaves the declared columns, and seqno puts them in key order.
    for (const auto& r : rows(conn_, std::string("SELECT name, coll FROM pragma_index_xinfo('") + ix.name +
                                         "') WHERE key = 1 ORDER BY seqno")) {
      // An empty string marks the first column, the one whose collation is kept. For appt_doctor
      // the string grows from "doctor_id" to "doctor_id,start_at", and first_coll stays with
      // doctor_id.
      if (!cols.empty()) cols += ",";
      else first_coll = r[1];
      cols += r[0];
    }
    EXPECT_EQ(cols, ix.columns);
    EXPECT_EQ(first_coll, ix.nocase ? "NOCASE" : "BINARY");
    // The index is looked up through its expected table, so one built on another table gives no
    // row. The word unique is quoted because it is an SQL keyword.
    auto partial = rows(conn_, std::string("SELECT partial, \"unique\" FROM pragma_index_list('") + ix.table +
                                   "') WHERE name = '" + ix.name + "'");
    // Guards the partial[0] accesses below. Being fatal, it ends the whole test at the first index
    // that is absent, which also lets the later queries on sqlite_master take row 0 without a
    // check.
    ASSERT_EQ(partial.size(), 1u);
    EXPECT_EQ(partial[0][0], ix.partial ? "1" : "0");
    // None of the named indexes may enforce uniqueness. Two rows with the same username or invoice
    // number are therefore not refused by users_username or invoices_number.
    EXPECT_EQ(partial[0][1], "0");
  }
  // The partial conditions are the "IS NOT NULL" tests, or the open visits.
  EXPECT_EQ(rows(conn_, "SELECT sql FROM sqlite_master WHERE name = 'visits_open'")[0][0],
            "CREATE INDEX visits_open ON visits (status, doctor_id) WHERE status = 'open'");
  // visits_open is skipped because its condition is a status value, not a null test, and it was
  // compared in full above.
  for (const auto& ix : kIndexes) {
    if (!ix.partial || std::string(ix.name) == "visits_open") continue;
    auto sql = rows(conn_, std::string("SELECT sql FROM sqlite_master WHERE name = '") + ix.name + "'")[0][0];
    // sqlite_master keeps the condition as it was written in the migration, so spacing and letter
    // case count. For perf_voids the text has to end in exactly "WHERE voids_id IS NOT NULL".
    EXPECT_TRUE(sql.ends_with(std::string("WHERE ") + ix.columns + " IS NOT NULL")) << sql;
  }
}

// The registry's columns follow the ten standard ones, in the same order, so
// the generated triggers and the schema agree on every table.
TEST_F(MigratedSchemaObjects, SyncedTablesMatchTheRegistry) {
  // The leading columns of every synced table, in this order. Of these, created_by_user,
  // updated_by_user and deleted_at can be left out of an insert, as insert_synced does below.
  const std::vector<std::string> standard = {"id",         "org_id",          "created_at",
                                             "created_by_user", "created_by_device", "updated_at",
                                             "updated_by_user", "updated_by_device", "hlc",
                                             "deleted_at"};
  // Fatal on purpose: the loop uses one index for both arrays, and a longer TABLES would read past
  // the end of kSynced.
  ASSERT_EQ(TABLES.size(), std::size(kSynced));
  for (std::size_t i = 0; i < TABLES.size(); ++i) {
    const TableSpec& spec = TABLES[i];
    SCOPED_TRACE(std::string(spec.name));
    EXPECT_EQ(std::string(spec.name), kSynced[i].name);
    EXPECT_EQ(spec.append_only, kSynced[i].append_only);
    // Starts from a fresh copy for each table, then appends the registry's columns. The vectors
    // are compared element by element, so a column in the wrong place fails just like a missing
    // one.
    std::vector<std::string> expected = standard;
    for (const auto& c : spec.columns) expected.emplace_back(c.name);
    std::vector<std::string> actual;
    // cid is the column's position in the table, so ordering by it gives the schema order that the
    // comparison needs.
    for (const auto& r : rows(conn_, "SELECT name FROM pragma_table_info('" + std::string(spec.name) +
                                         "') ORDER BY cid"))
      actual.push_back(r[0]);
    EXPECT_EQ(actual, expected);
  }
}

// CHECK constraints and defaults, tried on a database at the current version
// without triggers, so each row meets only the table's own constraints.
class SchemaConstraints : public ::testing::Test {
 protected:
  void SetUp() override {
    conn_ = open_db();
    // The rows written by these tests meet no numbering, locking or append-only triggers and need
    // no write context. LocalTablesAcceptAndRefuse also relies on _write_ctx, local_device and
    // org_keys being empty after this step, because it inserts their single row itself.
    ASSERT_TRUE(run_migrations_through(conn_, SCHEMA_VERSION).has_value());
  }

  // Inserts a synced row with valid standard columns and the given extras.
  SqliteResult<void> insert_synced(const std::string& table, const std::string& cols, const std::string& values) {
    // The counter rises before use and also when the insert is then refused, so ids never repeat
    // within a test. The first call yields "row-1", a value that
    // SyncedRowsNeedTheirStandardColumns relies on.
    std::string id = "row-" + std::to_string(++seq_);
    // cols and values are pasted in as SQL text, so string values must bring their own quotes. The
    // separating comma is added only for non-empty text: with both empty the list ends in 'h' and
    // the row has just the standard columns.
    std::string sql = "INSERT INTO " + table +
                      " (id, org_id, created_at, created_by_device, updated_at, updated_by_device, hlc" +
                      (cols.empty() ? "" : ", " + cols) + ") VALUES ('" + id + "', 'org', 1, 'dev', 1, 'dev', 'h'" +
                      (values.empty() ? "" : ", " + values) + ")";
    // The result is handed back unchecked because a refusal is often the outcome the caller wants.
    return conn_.exec(sql);
  }
  std::string value_of(const std::string& sql) {
    auto r = rows(conn_, sql);
    return r.empty() ? "<none>" : r[0][0];
  }

  Connection conn_;
  int seq_ = 0;
};

// One insert to try. cols and values are parallel comma-separated lists for insert_synced and must
// have the same number of entries.
struct SyncedCase {
  const char* table;
  const char* cols;
  const char* values;
  bool accepted;
};

// Accepted rows stay in the table for the rest of the test, so accepted cases must not clash with
// each other. The two org_settings rows with key 'k' both pass, which shows that the key is not
// unique. A case marked false passes on any SQL error, so its column names need exact spelling.
TEST_F(SchemaConstraints, SyncedTablesAcceptAndRefuse) {
  // Limits are probed on both sides: weekday 1 passes while 0 and 8 fail, end_min passes at 1440
  // and fails at 1441, copies passes at 99 and fails at 0 and 100, and amount_pt may be negative
  // but not 0. An explicit NULL bypasses a default and satisfies a plain CHECK, so refusing it
  // takes NOT NULL: devices.status refuses it, number_conflicts.status accepts it.
  const SyncedCase cases[] = {
      // organisation, staff and users
      {"org_profile", "phones", "'[\"+20123\"]'", true},
      {"org_profile", "phones", "'not json'", false},
      {"org_settings", "key, value", "'k', '{\"a\":1}'", true},
      {"org_settings", "key, value", "'k', NULL", true},
      {"org_settings", "key, value", "'k', '{'", false},
      {"org_settings", "value", "'1'", false},
      {"devices", "status", "NULL", false},
      {"users", "secret_kind, preferred_language", "'pin', 'ar'", true},
      {"users", "secret_kind", "'password'", true},
      {"users", "secret_kind", "'face'", false},
      {"users", "preferred_language", "'fr'", false},
      // patients and medical
      {"patient_categories", "discount_kind, discount_value", "'percent', 1000", true},
      {"patient_categories", "discount_kind", "'ratio'", false},
      {"patients", "gender", "'f'", true},
      {"patients", "gender", "'x'", false},
      {"medical_questions", "answer_type, options", "'single_choice', '[]'", true},
      {"medical_questions", "answer_type", "'scale'", false},
      {"medical_questions", "answer_type, alert_rule", "'yes_no', 'yes'", false},
      {"patient_medical_answers", "value", "'true'", true},
      {"patient_medical_answers", "value", "'yes'", false},
      {"patient_alerts", "severity", "'critical'", true},
      {"patient_alerts", "severity", "'urgent'", false},
      {"alert_acknowledgements", "patient_id, alerts", "'p', '[]'", true},
      {"alert_acknowledgements", "patient_id, alerts", "'p', NULL", false},
      {"alert_acknowledgements", "patient_id, alerts", "'p', 'x'", false},
      {"alert_acknowledgements", "alerts", "'[]'", false},
      {"attachments", "kind, sha256, mime, size_bytes", "'pdf', 'ab', 'application/pdf', 3", true},
      {"attachments", "kind, sha256, mime, size_bytes", "'video', 'ab', 'video/mp4', 3", false},
      {"attachments", "kind, mime, size_bytes", "'pdf', 'application/pdf', 3", false},
      {"duplicate_candidates", "status, detected_by", "'dismissed', 'sync'", true},
      {"duplicate_candidates", "status", "'closed'", false},
      {"duplicate_candidates", "status", "NULL", false},
      {"duplicate_candidates", "detected_by", "'robot'", false},
      {"duplicate_candidates", "reasons", "'['", false},
      {"patient_merges", "survivor_id, merged_id, moved_counts, field_choices", "'a', 'b', '{}', '{}'", true},
      {"patient_merges", "survivor_id, merged_id, moved_counts, field_choices", "'a', 'b', '{}', 'x'", false},
      // scheduling and catalogue
      {"doctor_schedules", "weekday, start_min, end_min", "1, 0, 1440", true},
      {"doctor_schedules", "weekday, start_min, end_min", "7, 600, 1441", false},
      {"doctor_schedules", "start_min", "-1", false},
      {"doctor_schedules", "weekday", "0", false},
      {"doctor_schedules", "weekday", "8", false},
      {"schedule_exceptions", "kind, intervals", "'custom', '[{\"start\":540,\"end\":720}]'", true},
      {"schedule_exceptions", "kind, intervals", "'off', NULL", true},
      {"schedule_exceptions", "kind, intervals", "'custom', 'nine to five'", false},
      {"schedule_exceptions", "kind", "'holiday'", false},
      {"procedures_catalog", "scope, chart_effect", "'arch', 'bridge'", true},
      {"procedures_catalog", "chart_effect", "'caries'", false},
      {"procedures_catalog", "scope", "'quadrant'", false},
      {"procedures_catalog", "scope", "NULL", false},
      {"appointments", "kind, status", "'walk_in', 'in_chair'", true},
      {"appointments", "kind", "'phone'", false},
      {"appointments", "status", "'late'", false},
      {"appointment_status_events", "appointment_id, from_status, to_status, at", "'a', 'booked', 'arrived', 5",
       true},
      {"appointment_status_events", "appointment_id, from_status, to_status", "'a', 'booked', 'arrived'", false},
      {"message_templates", "purpose", "'reminder'", true},
      {"message_templates", "purpose", "'birthday'", false},
      // clinical
      {"visits", "status", "'closed'", true},
      {"visits", "status", "'paused'", false},
      {"tooth_findings", "tooth_fdi, condition, source", "11, 'caries', 'exam'", true},
      {"tooth_findings", "tooth_fdi", "85", true},
      {"tooth_findings", "tooth_fdi", "10", false},
      {"tooth_findings", "tooth_fdi", "86", false},
      {"tooth_findings", "condition", "'chipped'", false},
      {"tooth_findings", "source", "'guess'", false},
      {"treatment_plans", "status", "'accepted'", true},
      {"treatment_plans", "status", "'open'", false},
      {"treatment_plan_items", "status, qty, unit_price_pt, arch", "'declined', 1, 0, 'upper'", true},
      {"treatment_plan_items", "qty", "0", false},
      {"treatment_plan_items", "unit_price_pt", "-1", false},
      {"treatment_plan_items", "tooth_fdi", "9", false},
      {"treatment_plan_items", "arch", "'left'", false},
      {"clinical_notes", "tooth_fdi", "NULL", true},
      {"clinical_notes", "tooth_fdi", "90", false},
      {"clinical_images", "kind, tooth_fdi", "'xray', 36", true},
      {"clinical_images", "kind", "'scan'", false},
      // billing, printing and conflicts
      {"number_series", "series, device_id", "'receipt', 'dev'", true},
      {"number_series", "series", "'quote'", false},
      {"invoices", "status, applies_to, discount_kind", "'issued', 'plan', 'amount'", true},
      {"invoices", "status", "'paid'", false},
      {"invoices", "applies_to", "'patient'", false},
      {"invoices", "discount_kind", "'free'", false},
      {"invoice_lines", "discount_kind", "'percent'", true},
      {"invoice_lines", "discount_kind", "'bogus'", false},
      {"payments", "applies_to, amount_pt", "'visit', -5000", true},
      {"payments", "amount_pt", "0", false},
      {"payments", "applies_to", "'invoice'", false},
      {"installment_plans", "applies_to, status", "'invoice', 'active'", true},
      {"installment_plans", "status", "'paid'", false},
      {"print_log", "doc_kind, language, paper, output, copies", "'receipt', 'ar', 'thermal80', 'printer', 99",
       true},
      {"print_log", "doc_kind, language, paper, output, copies", "'receipt', 'ar', 'a4', 'pdf', 0", false},
      {"print_log", "doc_kind, language, paper, output, copies", "'receipt', 'ar', 'a4', 'pdf', 100", false},
      {"print_log", "doc_kind, language, paper, output", "'receipt', 'fr', 'a4', 'pdf'", false},
      {"print_log", "doc_kind, language, paper, output", "'letter', 'en', 'a4', 'pdf'", false},
      {"print_log", "doc_kind, language, paper, output", "'plan', 'en', 'a4', 'screen'", false},
      {"print_log", "doc_kind, language, output", "'plan', 'en', 'pdf'", false},
      {"number_conflicts", "status, record_ids", "NULL, '[\"a\",\"b\"]'", true},
      {"number_conflicts", "status", "'ignored'", false},
      {"number_conflicts", "record_ids", "'a,b'", false},
      {"schedule_conflicts", "conflict_on, status", "'both', 'ignored'", true},
      {"schedule_conflicts", "conflict_on", "'room'", false},
      {"schedule_conflicts", "status", "'done'", false},
      {"audit_log", "tbl, row_id, op, source", "'x', 'y', 'export', 'system'", true},
      {"audit_log", "tbl, row_id, op, source", "'x', 'y', 'restore_backup', 'system'", true},
      {"audit_log", "tbl, row_id, op, source", "'x', 'y', 'purge', 'system'", false},
      {"audit_log", "tbl, row_id, op", "'x', 'y', 'insert'", false},
  };
  // A mismatch does not stop the loop, so one run reports every wrong case, with SQLite's own
  // error when a row was refused against expectation.
  for (const auto& c : cases) {
    auto r = insert_synced(c.table, c.cols, c.values);
    EXPECT_EQ(r.has_value(), c.accepted) << c.table << " (" << c.cols << ") = (" << c.values << ")"
                                         << (r ? "" : ": " + r.error().describe());
  }
}

// The first insert gives little more than an id, the second lacks only hlc and the third only id.
// The last pair then tests that the id is unique.
TEST_F(SchemaConstraints, SyncedRowsNeedTheirStandardColumns) {
  EXPECT_FALSE(conn_.exec("INSERT INTO branches (id) VALUES ('b')").has_value());
  EXPECT_FALSE(conn_.exec("INSERT INTO branches (id, org_id, created_at, created_by_device, updated_at, "
                          "updated_by_device) VALUES ('b', 'o', 1, 'd', 1, 'd')")
                   .has_value());
  // Leaving out id is worth its own case, because in an ordinary SQLite table a PRIMARY KEY that
  // is not INTEGER accepts NULL unless the column is also declared NOT NULL.
  EXPECT_FALSE(conn_.exec("INSERT INTO branches (org_id, created_at, created_by_device, updated_at, "
                          "updated_by_device, hlc) VALUES ('o', 1, 'd', 1, 'd', 'h')")
                   .has_value());
  // As the first insert_synced call of this test it stores the id 'row-1'. The next statement
  // repeats that id with the required columns filled, which leaves the duplicate as the reason for
  // the refusal.
  ASSERT_TRUE(insert_synced("branches", "", "").has_value());
  EXPECT_FALSE(conn_.exec("INSERT INTO branches (id, org_id, created_at, created_by_device, updated_at, "
                          "updated_by_device, hlc) VALUES ('row-1', 'o', 1, 'd', 1, 'd', 'h')")
                   .has_value());
}

// Omits columns on insert and reads back what SQLite filled in. Several defaults are checked at
// once by joining or adding them; a NULL operand makes the whole expression NULL, which reads as
// "<null>" and fails, so a lost default cannot hide behind the others.
TEST_F(SchemaConstraints, DefaultsFillOmittedColumns) {
  ASSERT_TRUE(insert_synced("procedures_catalog", "code", "'P1'").has_value());
  // Reads as scope 'tooth', active 1, sort 0, vat_exempt 0.
  EXPECT_EQ(value_of("SELECT scope || active || sort || vat_exempt FROM procedures_catalog"), "tooth100");
  ASSERT_TRUE(insert_synced("number_conflicts", "series", "'invoice'").has_value());
  EXPECT_EQ(value_of("SELECT status FROM number_conflicts"), "open");
  ASSERT_TRUE(insert_synced("schedule_conflicts", "", "").has_value());
  EXPECT_EQ(value_of("SELECT status FROM schedule_conflicts"), "open");
  ASSERT_TRUE(insert_synced("duplicate_candidates", "", "").has_value());
  EXPECT_EQ(value_of("SELECT status FROM duplicate_candidates"), "open");
  ASSERT_TRUE(insert_synced("devices", "name", "'front desk'").has_value());
  // Omitting the column gives 'active', whereas the cases above show that an explicit NULL is
  // refused.
  EXPECT_EQ(value_of("SELECT status FROM devices"), "active");
  ASSERT_TRUE(insert_synced("file_number_state", "", "").has_value());
  // Nothing issued yet (0), and the epoch counts from 1. The slash keeps the two numbers apart.
  EXPECT_EQ(value_of("SELECT last_issued || '/' || epoch FROM file_number_state"), "0/1");
  ASSERT_TRUE(insert_synced("users", "username", "'bob'").has_value());
  // A new user is not an owner (0) but is active (1).
  EXPECT_EQ(value_of("SELECT is_owner || active FROM users"), "01");
  ASSERT_TRUE(insert_synced("invoices", "", "").has_value());
  EXPECT_EQ(value_of("SELECT subtotal_pt + discount_pt + vat_rate_bp + vat_pt + total_pt + is_opening_balance "
                     "FROM invoices"),
            "0");
  ASSERT_TRUE(insert_synced("invoice_lines", "", "").has_value());
  // qty is 1 and the other four are 0, which joined gives "10000"; it is not a single amount.
  EXPECT_EQ(value_of("SELECT qty || unit_price_pt || share_pt || vat_exempt || line_total_pt FROM invoice_lines"),
            "10000");
  // These four columns are supplied because the row needs them; a case above shows an insert
  // without paper being refused.
  ASSERT_TRUE(insert_synced("print_log", "doc_kind, language, paper, output", "'test', 'en', 'a4', 'printer'")
                  .has_value());
  // One copy, not marked as a copy: 1 and 0, not the number ten.
  EXPECT_EQ(value_of("SELECT copies || is_copy FROM print_log"), "10");
  ASSERT_TRUE(insert_synced("treatment_plan_items", "", "").has_value());
  EXPECT_EQ(value_of("SELECT qty || sort FROM treatment_plan_items"), "10");
}

// Holds a whole statement, since the local tables lack the standard columns that insert_synced
// writes.
struct LocalCase {
  const char* sql;
  bool accepted;
};

// Singleton values 2 and 3 are refused, and a second row with value 1 is refused because the first
// was stored. In the same way, sync_tx refuses a repeated device and sequence pair even with valid
// JSON, and sync_clock refuses a second row for the same table, row and column even when hlc and
// origin differ. app_kv wants JSON: '"text"' passes, while bare text, an empty string and NULL do
// not.
TEST_F(SchemaConstraints, LocalTablesAcceptAndRefuse) {
  // Run in order: some cases depend on rows written by earlier ones.
  const LocalCase cases[] = {
      {"INSERT INTO _write_ctx (singleton, org_id, device_id, hlc, now_ms, origin_seq) "
       "VALUES (2, 'o', 'd', 'h', 1, 1)", false},
      {"INSERT INTO _write_ctx (singleton, org_id, device_id, hlc, now_ms, origin_seq, source) "
       "VALUES (1, 'o', 'd', 'h', 1, 1, 'web')", false},
      {"INSERT INTO _write_ctx (singleton, org_id, device_id, hlc, now_ms, origin_seq) "
       "VALUES (1, 'o', 'd', 'h', 1, 1)", true},
      {"INSERT INTO _write_ctx (singleton, org_id, device_id, hlc, now_ms, origin_seq) "
       "VALUES (1, 'o', 'd', 'h', 1, 1)", false},
      {"INSERT INTO local_device (singleton, device_id, hlc_last, installed_at, app_version) "
       "VALUES (1, 'd', 'h', 1, '1.0')", true},
      {"INSERT INTO local_device (singleton, device_id, hlc_last, installed_at, app_version) "
       "VALUES (1, 'd2', 'h', 1, '1.0')", false},
      {"INSERT INTO local_device (singleton, device_id, hlc_last, installed_at, app_version) "
       "VALUES (3, 'd3', 'h', 1, '1.0')", false},
      {"INSERT INTO org_keys (singleton, odk, wrapped_odk, created_at) VALUES (1, x'00', x'01', 5)", true},
      {"INSERT INTO org_keys (singleton, odk, wrapped_odk, created_at) VALUES (1, x'00', x'01', 6)", false},
      {"INSERT INTO org_keys (singleton, odk, wrapped_odk, created_at) VALUES (2, x'00', x'01', 6)", false},
      {"INSERT INTO app_kv (key, value) VALUES ('a', '\"text\"')", true},
      {"INSERT INTO app_kv (key, value) VALUES ('b', 'text')", false},
      {"INSERT INTO app_kv (key, value) VALUES ('c', '')", false},
      {"INSERT INTO app_kv (key, value) VALUES ('d', NULL)", false},
      {"INSERT INTO sync_runs (id, channel, started_at, status, details) VALUES ('r1', 'cloud', 1, 'ok', NULL)",
       true},
      {"INSERT INTO sync_runs (id, channel, started_at, status, details) VALUES ('r2', 'cloud', 1, 'ok', 'x')",
       false},
      {"INSERT INTO sync_runs (id, channel, started_at, status) VALUES ('r3', 'usb', 1, 'ok')", false},
      {"INSERT INTO sync_runs (id, channel, started_at, status) VALUES ('r4', 'file_export', 1, 'done')", false},
      {"INSERT INTO sync_peers (peer_id, kind, display_name) VALUES ('p1', 'file', 'USB stick')", true},
      {"INSERT INTO sync_peers (peer_id, kind, display_name) VALUES ('p2', 'bluetooth', 'x')", false},
      {"INSERT INTO sync_tx (origin_device, origin_seq, vv) VALUES ('d', 1, '{\"d\":1}')", true},
      {"INSERT INTO sync_tx (origin_device, origin_seq, vv) VALUES ('d', 2, 'd=1')", false},
      {"INSERT INTO sync_tx (origin_device, origin_seq, vv) VALUES ('d', 1, '{}')", false},
      {"INSERT INTO blob_store (sha256, size_bytes, mime, rel_path, stored_at) VALUES ('s', 1, 'a/b', 'p', 1)",
       true},
      {"INSERT INTO sync_clock (tbl, row_id, col, hlc, origin_device, origin_seq) "
       "VALUES ('t', 'r', 'c', 'h', 'd', 1)", true},
      {"INSERT INTO sync_clock (tbl, row_id, col, hlc, origin_device, origin_seq) "
       "VALUES ('t', 'r', 'c', 'h2', 'd', 2)", false},
  };
  // A statement that is wrongly refused can also upset later cases and the default checks below,
  // which read the rows accepted here, so the first reported mismatch is the one to look at first.
  for (const auto& c : cases) {
    auto r = conn_.exec(c.sql);
    EXPECT_EQ(r.has_value(), c.accepted) << c.sql << (r ? "" : ": " + r.error().describe());
  }
  // A device without an organisation is valid; counters start where they should.
  EXPECT_EQ(value_of("SELECT coalesce(org_id, 'none') || next_origin_seq || wall_last FROM local_device"),
            "none10");
  // applying_remote is 0 and source is 'ui', both omitted from the accepted insert. The refused
  // 'web' row shows that source is limited to certain values.
  EXPECT_EQ(value_of("SELECT applying_remote || source FROM _write_ctx"), "0ui");
  EXPECT_EQ(value_of("SELECT cloud_uploaded FROM blob_store"), "0");
  EXPECT_EQ(value_of("SELECT enabled FROM sync_peers"), "1");
  // All six counters were omitted. If one had no default, the sum would be NULL instead of 0.
  EXPECT_EQ(value_of("SELECT sent_count + received_count + conflicts_merged + duplicates_found + blobs_sent + "
                     "blobs_received FROM sync_runs"),
            "0");
}

}  // namespace
}  // namespace vx::db
