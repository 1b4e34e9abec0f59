/*
 * Holds the table registry to literal lists, so a change to a table's place, flags, column marks,
 * trash label or extra triggers has to be repeated here. Most tests walk TABLES and collect names
 * as they go, which makes their comparisons check order as well as membership. Single tables are
 * fetched with find_table, through the table() helper. The last two tests cover exact name lookup
 * and the columns that tracked_columns returns.
 */
#include "vx/db/store/registry.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx::db {
namespace {

// Copies the views into strings, so that a result can be compared with a plain list of strings.
std::vector<std::string> names(const std::vector<std::string_view>& views) { return {views.begin(), views.end()}; }

// An unknown name is recorded as a failure without stopping the test. The empty static spec gives
// the returned reference something to refer to that outlives the call.
const TableSpec& table(std::string_view name) {
  const TableSpec* t = find_table(name);
  EXPECT_NE(t, nullptr) << name;
  static const TableSpec none{};
  return t ? *t : none;
}

// Two swapped names fail this test even though the set is the same. FindTable leans on the same
// order: counting from zero, patients is entry 7, and audit_log is last.
TEST(Registry, ListsEverySyncedTableInInstallOrder) {
  const std::vector<std::string> expected = {
      "org_profile",          "branches",           "org_settings",
      "devices",              "file_number_state",  "users",
      "patient_categories",   "patients",           "patient_phones",
      "medical_questions",    "patient_medical_answers", "patient_alerts",
      "alert_acknowledgements", "attachments",      "duplicate_candidates",
      "patient_merges",       "doctors",            "chairs",
      "doctor_schedules",     "schedule_exceptions", "procedures_catalog",
      "procedure_categories", "appointments",       "appointment_status_events",
      "message_templates",    "visits",             "tooth_findings",
      "treatment_plans",      "treatment_plan_phases", "treatment_plan_items",
      "performed_procedures", "note_templates",     "clinical_notes",
      "clinical_images",      "payment_methods",    "number_series",
      "invoices",             "invoice_lines",      "payments",
      "installment_plans",    "installments",       "print_log",
      "number_conflicts",     "schedule_conflicts", "audit_log",
  };
  std::vector<std::string> actual;
  for (const TableSpec& t : TABLES) actual.emplace_back(t.name);
  EXPECT_EQ(actual, expected);
}

TEST(Registry, FlagsAppendOnlyAndUnauditedTables) {
  std::vector<std::string> append_only, unaudited;
  for (const TableSpec& t : TABLES) {
    if (t.append_only) append_only.emplace_back(t.name);
    if (!t.audited) unaudited.emplace_back(t.name);
  }
  // The two flags are independent. payments is append-only yet audited, number_series is unaudited
  // yet may be updated and soft-deleted, and audit_log is on both lists.
  EXPECT_EQ(append_only, (std::vector<std::string>{"alert_acknowledgements", "patient_merges",
                                                   "appointment_status_events", "performed_procedures", "payments",
                                                   "print_log", "audit_log"}));
  EXPECT_EQ(unaudited, (std::vector<std::string>{"number_series", "audit_log"}));
}

TEST(Registry, MarksSecretBlobAndImmutableColumns) {
  std::vector<std::string> secret, blob, immutable;
  for (const TableSpec& t : TABLES) {
    for (const ColumnSpec& c : t.columns) {
      const std::string qualified = std::string(t.name) + "." + std::string(c.name);
      // Separate checks, not a chain of else, so a column with two marks would appear on two
      // lists.
      if (c.secret) secret.push_back(qualified);
      if (c.kind == ColumnKind::blob) blob.push_back(qualified);
      if (c.immutable) immutable.push_back(qualified);
    }
  }
  EXPECT_EQ(secret, (std::vector<std::string>{"users.secret_hash"}));
  EXPECT_EQ(blob, (std::vector<std::string>{"devices.device_pubkey"}));
  // These are the columns update_row refuses, even when the value given is the stored one, and
  // tracked_columns leaves out.
  EXPECT_EQ(immutable,
            (std::vector<std::string>{
                "org_settings.key", "patient_medical_answers.patient_id", "patient_medical_answers.question_id",
                "attachments.sha256", "attachments.mime", "attachments.size_bytes", "attachments.preview_sha256",
                "duplicate_candidates.patient_a_id", "duplicate_candidates.patient_b_id", "clinical_images.sha256",
                "clinical_images.preview_sha256", "clinical_images.mime", "clinical_images.size_bytes",
                "number_series.series", "number_series.device_id"}));
  // The loop above collects only blob columns, so this spot check covers a column of another kind.
  EXPECT_EQ(table("attachments").columns[4].kind, ColumnKind::integer);
}

TEST(Registry, TrashLabelsBelongToTheTablesWithATrash) {
  struct Case {
    std::string_view table;
    std::optional<std::string_view> label;
  };
  // Labels are SQL expressions compared as exact text; nullopt stands for a table without a trash.
  // For a patient with file number 12 and only the English name Sara, the label gives "12 - Sara".
  // Without a file number the cast is null, joining ' - ' to it stays null, and coalesce turns
  // that into an empty text, leaving "Sara".
  const Case cases[] = {
      {"branches", "COALESCE(name_ar, name_en)"},
      {"users", "username"},
      {"patients", "coalesce(CAST(file_number AS TEXT) || ' - ', '') || coalesce(name_ar, name_en)"},
      {"tooth_findings", "'tooth ' || tooth_fdi || ' ' || coalesce(condition, '')"},
      {"invoices", "'invoice ' || coalesce(invoice_number, '(draft)')"},
      {"clinical_notes", "substr(coalesce(body, ''), 1, 40)"},
      {"appointments", std::nullopt},
      {"audit_log", std::nullopt},
      {"org_settings", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(table(c.table).label, c.label) << c.table;
  // The cases above are a sample. This full list also catches a table that gains or loses its
  // label without being among them.
  std::vector<std::string> with_trash;
  for (const TableSpec& t : TABLES) {
    if (t.label) with_trash.emplace_back(t.name);
  }
  EXPECT_EQ(with_trash, (std::vector<std::string>{
      "branches",
      "users",
      "patient_categories",
      "patients",
      "medical_questions",
      "patient_alerts",
      "attachments",
      "doctors",
      "chairs",
      "procedures_catalog",
      "procedure_categories",
      "message_templates",
      "visits",
      "tooth_findings",
      "treatment_plans",
      "treatment_plan_phases",
      "treatment_plan_items",
      "note_templates",
      "clinical_notes",
      "clinical_images",
      "payment_methods",
      "invoices"}));
}

TEST(Registry, HandWrittenTriggersBelongToTheirTables) {
  struct Case {
    std::string_view table;
    std::vector<std::string> triggers;
  };
  // Triggers are listed in the order they stand in `extra`, because the loop below compares them
  // position by position.
  const Case cases[] = {
      {"file_number_state", {"file_number_state__vx_rule"}},
      {"patients",
       {"patients__vx_numbering", "patients__vx_renumber", "patients__vx_names_ai", "patients__vx_names_au",
        "patients__vx_digits_ai", "patients__vx_digits_au", "patients__vx_phones_ai"}},
      {"patient_phones", {"patient_phones__vx_digits_ai", "patient_phones__vx_digits_au"}},
      {"clinical_notes", {"clinical_notes__vx_lock"}},
      {"number_series", {"number_series__vx_rule"}},
      {"invoices", {"invoices__vx_frozen"}},
      {"invoice_lines", {"invoice_lines__vx_frozen_u", "invoice_lines__vx_frozen_i"}},
  };
  std::size_t with_extra = 0;
  // Adds 1 for each table that has extra statements and 0 for the others.
  for (const TableSpec& t : TABLES) with_extra += !t.extra.empty();
  // Both counts are 7. As each listed table is then shown to have its triggers, no table outside
  // the list can have any.
  EXPECT_EQ(with_extra, std::size(cases));
  for (const auto& c : cases) {
    const TableSpec& t = table(c.table);
    // Has to stop the test on a difference: the loop runs to the size of `extra` but also indexes
    // `triggers`.
    ASSERT_EQ(t.extra.size(), c.triggers.size()) << c.table;
    for (std::size_t i = 0; i < t.extra.size(); ++i) {
      // The closing quote is part of the search, so a longer trigger name that merely begins the
      // same way does not match.
      EXPECT_NE(t.extra[i].find("CREATE TRIGGER \"" + c.triggers[i] + "\""), std::string_view::npos)
          << c.table << " #" << i;
    }
  }
}

TEST(FindTable, MatchesNamesExactly) {
  // Compares addresses: the lookup returns the registry's own entry, not a copy.
  EXPECT_EQ(find_table("patients"), &TABLES[7]);
  EXPECT_EQ(find_table("audit_log"), &TABLES.back());
  // Wrong case, an empty name and a trailing space all miss. sync_clock and _write_ctx are tables
  // in the store, but they are not synced, so the registry does not know them.
  for (const std::string_view name : {"Patients", "", "sync_clock", "patient_name_index", "_write_ctx", "patients "}) {
    EXPECT_EQ(find_table(name), nullptr) << name;
  }
}

TEST(TrackedColumns, SkipImmutableColumnsAndEndWithDeletedAt) {
  // The immutable `key` is left out, and deleted_at is added at the end.
  EXPECT_EQ(names(tracked_columns(table("org_settings"))), (std::vector<std::string>{"value", "deleted_at"}));
  EXPECT_EQ(names(tracked_columns(table("attachments"))),
            (std::vector<std::string>{"patient_id", "kind", "original_name", "title", "notes", "deleted_at"}));
  // Being append-only and unaudited makes no difference here: the columns are still returned.
  EXPECT_EQ(names(tracked_columns(table("audit_log"))),
            (std::vector<std::string>{"tbl", "row_id", "op", "field", "old_value", "new_value", "source",
                                      "deleted_at"}));
  EXPECT_EQ(names(tracked_columns(table("number_series"))),
            (std::vector<std::string>{"prefix", "last_issued", "deleted_at"}));

  // With both columns immutable nothing of the table's own is left. deleted_at still comes out
  // although the spec never names it, so it is added by the function and not read from the
  // columns.
  constexpr ColumnSpec all_immutable[] = {{"a", ColumnKind::text, true, false}, {"b", ColumnKind::blob, true, false}};
  const TableSpec fixture{std::nullopt, "fixture", all_immutable, {}, false, true};
  EXPECT_EQ(names(tracked_columns(fixture)), (std::vector<std::string>{"deleted_at"}));
}

}  // namespace
}  // namespace vx::db
