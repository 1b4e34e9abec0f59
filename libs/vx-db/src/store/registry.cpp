/*
 * Describes the schema's tables as static data: each entry joins a table's name, its own columns,
 * an optional SQL label, its hand-written triggers and two flags, append-only and audited. The
 * column arrays come first, and kTables ties them to their tables through table(), which looks the
 * triggers up by name. Other code reads the result through TABLES or find_table, and
 * tracked_columns derives from an entry the columns that can change. Nothing here runs SQL, so a
 * column's name and kind have to agree with the schema by hand.
 */
#include "vx/db/store/registry.hpp"

#include <array>

#include "vx/db/store/migrations.hpp"

namespace vx::db {

namespace {

// The three makers leave both flags off. immutable() and secret() take a column by value and
// return the changed copy, so they wrap a maker, as in immutable(text("key")), and the arrays stay
// compile-time constants.
constexpr ColumnSpec text(std::string_view name) { return {name, ColumnKind::text, false, false}; }
constexpr ColumnSpec integer(std::string_view name) { return {name, ColumnKind::integer, false, false}; }
constexpr ColumnSpec blob(std::string_view name) { return {name, ColumnKind::blob, false, false}; }
constexpr ColumnSpec immutable(ColumnSpec column) {
  column.immutable = true;
  return column;
}
// Only sets the flag. tracked_columns still lists such a column, because it leaves out nothing but
// immutable ones.
constexpr ColumnSpec secret(ColumnSpec column) {
  column.secret = true;
  return column;
}

// Each table's own columns, in schema order, after the standard synced columns.

constexpr ColumnSpec kOrgProfile[] = {
    text("name_ar"),
    text("name_en"),
    text("logo_sha256"),
    text("address_ar"),
    text("address_en"),
    text("phones"),
    text("email"),
    text("tax_registration_no"),
    text("commercial_reg_no"),
    integer("doctors_count"),
    integer("chairs_count"),
    integer("branches_count"),
};

constexpr ColumnSpec kBranches[] = {
    text("name_ar"),
    text("name_en"),
    text("address"),
    text("phone"),
    integer("is_default"),
};

// The key is fixed once the row exists, so a setting changes through its value alone; another key
// means another row.
constexpr ColumnSpec kOrgSettings[] = {
    immutable(text("key")),
    text("value"),
};

// device_pubkey is the one blob column in this registry; all other columns are text or integer.
constexpr ColumnSpec kDevices[] = {
    text("name"),
    blob("device_pubkey"),
    text("branch_id"),
    integer("last_seen_at"),
    text("app_version"),
    text("status"),
};

// The update trigger on this table ties three of these columns together. A device that takes over
// as issuer while epoch is 3 must write its own id and epoch 4 in the same update, and may advance
// last_issued in that update too. last_issued may never be lowered by a local write.
constexpr ColumnSpec kFileNumberState[] = {
    text("issuer_device_id"),
    integer("last_issued"),
    text("handoff_to_device_id"),
    integer("handoff_at_number"),
    integer("epoch"),
};

// secret_hash is the only column marked secret. It is not immutable, since a user's secret can be
// replaced.
constexpr ColumnSpec kUsers[] = {
    text("username"),
    text("display_name_ar"),
    text("display_name_en"),
    text("secret_kind"),
    secret(text("secret_hash")),
    integer("is_owner"),
    text("doctor_id"),
    text("preferred_language"),
    integer("active"),
    integer("secret_changed_at"),
};

constexpr ColumnSpec kPatientCategories[] = {
    text("name_ar"),
    text("name_en"),
    integer("active"),
    text("discount_kind"),
    integer("discount_value"),
};

// file_number may be null, and the numbering trigger then does not run. It is not marked immutable
// because imports and merges may still change it; the renumber trigger refuses other local
// changes. The search index triggers read name_ar, name_en and national_id by name, so renaming
// one of them here and in the schema means changing those triggers too.
constexpr ColumnSpec kPatients[] = {
    integer("file_number"),
    text("legacy_file_number"),
    text("name_ar"),
    text("name_en"),
    text("gender"),
    text("date_of_birth"),
    text("national_id"),
    text("address"),
    text("category_id"),
    text("notes"),
    text("merged_into_id"),
};

// patient_id stays changeable because a merge moves phones to the surviving patient. The update
// trigger then rebuilds the digit entries of both the old and the new patient.
constexpr ColumnSpec kPatientPhones[] = {
    text("patient_id"),
    text("e164"),
    text("label"),
    integer("is_primary"),
    integer("sort"),
};

constexpr ColumnSpec kMedicalQuestions[] = {
    text("text_ar"),
    text("text_en"),
    text("answer_type"),
    text("options"),
    text("alert_rule"),
    text("alert_text_ar"),
    text("alert_text_en"),
    integer("sort"),
    integer("active"),
};

// An answer stays with its patient and question; only value and details can be edited.
constexpr ColumnSpec kPatientMedicalAnswers[] = {
    immutable(text("patient_id")),
    immutable(text("question_id")),
    text("value"),
    text("details"),
};

// One column is itself called text, so text("text") is the maker applied to that name, and the
// table's label below is simply that column.
constexpr ColumnSpec kPatientAlerts[] = {
    text("patient_id"),
    text("severity"),
    text("text"),
    integer("active"),
};

constexpr ColumnSpec kAlertAcknowledgements[] = {
    text("patient_id"),
    text("alerts"),
};

// The columns that describe the stored content are immutable, while the title, notes and kind can
// be edited. Different content therefore needs a new row.
constexpr ColumnSpec kAttachments[] = {
    text("patient_id"),
    text("kind"),
    immutable(text("sha256")),
    immutable(text("mime")),
    immutable(integer("size_bytes")),
    text("original_name"),
    text("title"),
    text("notes"),
    immutable(text("preview_sha256")),
};

// The pair is fixed, while the score, the reasons and the outcome can change on the same row.
constexpr ColumnSpec kDuplicateCandidates[] = {
    immutable(text("patient_a_id")),
    immutable(text("patient_b_id")),
    text("reasons"),
    integer("score"),
    text("status"),
    text("detected_by"),
    text("resolved_by_user"),
    integer("resolved_at"),
};

constexpr ColumnSpec kPatientMerges[] = {
    text("survivor_id"),
    text("merged_id"),
    text("moved_counts"),
    text("field_choices"),
};

constexpr ColumnSpec kDoctors[] = {
    text("name_ar"),
    text("name_en"),
    text("user_id"),
    text("color"),
    text("specialty"),
    text("phone"),
    integer("active"),
    integer("sort"),
};

constexpr ColumnSpec kChairs[] = {
    text("name_ar"),
    text("name_en"),
    text("branch_id"),
    integer("active"),
    integer("sort"),
};

constexpr ColumnSpec kDoctorSchedules[] = {
    text("doctor_id"),
    integer("weekday"),
    integer("start_min"),
    integer("end_min"),
    text("branch_id"),
};

constexpr ColumnSpec kScheduleExceptions[] = {
    text("doctor_id"),
    text("date_from"),
    text("date_to"),
    text("kind"),
    text("intervals"),
    text("reason"),
};

constexpr ColumnSpec kProceduresCatalog[] = {
    text("code"),
    text("name_ar"),
    text("name_en"),
    integer("default_duration_min"),
    integer("default_price_pt"),
    integer("active"),
    integer("sort"),
    text("category_id"),
    text("scope"),
    text("chart_effect"),
    integer("vat_exempt"),
};

constexpr ColumnSpec kProcedureCategories[] = {
    text("name_ar"),
    text("name_en"),
    integer("sort"),
    integer("active"),
};

constexpr ColumnSpec kAppointments[] = {
    text("kind"),
    text("patient_id"),
    text("walkin_name"),
    text("walkin_phone"),
    text("doctor_id"),
    text("chair_id"),
    text("branch_id"),
    integer("start_at"),
    integer("end_at"),
    integer("duration_min"),
    text("status"),
    text("procedure_id"),
    text("reason"),
    text("notes"),
    integer("arrived_at"),
    integer("in_chair_at"),
    integer("done_at"),
    integer("no_show_at"),
    integer("cancelled_at"),
    text("cancel_reason"),
    text("queue_rank"),
    integer("reminder_sent_at"),
    text("follow_up_of"),
};

// The table is append-only, so taking a status change back means adding a row that names the
// earlier one in undoes_event_id.
constexpr ColumnSpec kAppointmentStatusEvents[] = {
    text("appointment_id"),
    text("from_status"),
    text("to_status"),
    integer("at"),
    text("reason"),
    text("undoes_event_id"),
};

constexpr ColumnSpec kMessageTemplates[] = {
    text("purpose"),
    text("name"),
    text("body_ar"),
    text("body_en"),
    integer("is_default"),
};

constexpr ColumnSpec kVisits[] = {
    text("patient_id"),
    text("appointment_id"),
    text("doctor_id"),
    text("chair_id"),
    text("branch_id"),
    text("visit_date"),
    integer("started_at"),
    integer("ended_at"),
    text("chief_complaint"),
    text("status"),
};

constexpr ColumnSpec kToothFindings[] = {
    text("patient_id"),
    integer("tooth_fdi"),
    text("surfaces"),
    text("condition"),
    text("material"),
    text("notes"),
    text("recorded_visit_id"),
    text("source"),
    text("performed_procedure_id"),
    text("cleared_by_performed_id"),
};

constexpr ColumnSpec kTreatmentPlans[] = {
    text("patient_id"),
    text("doctor_id"),
    text("title"),
    text("status"),
    integer("accepted_at"),
    text("notes"),
    integer("is_opening_balance"),
};

constexpr ColumnSpec kTreatmentPlanPhases[] = {
    text("plan_id"),
    text("name"),
    integer("sort"),
};

constexpr ColumnSpec kTreatmentPlanItems[] = {
    text("plan_id"),
    text("phase_id"),
    text("procedure_id"),
    integer("tooth_fdi"),
    text("surfaces"),
    text("arch"),
    text("description"),
    integer("qty"),
    integer("unit_price_pt"),
    text("status"),
    integer("sort"),
    text("declined_on"),
    text("declined_reason"),
};

// Append-only as well: an entry is cancelled by a further row that refers to it through voids_id,
// not by an edit.
constexpr ColumnSpec kPerformedProcedures[] = {
    text("visit_id"),
    text("plan_item_id"),
    text("procedure_id"),
    text("doctor_id"),
    integer("tooth_fdi"),
    text("surfaces"),
    text("arch"),
    integer("qty"),
    integer("unit_price_pt"),
    integer("performed_at"),
    text("notes"),
    text("voids_id"),
};

constexpr ColumnSpec kNoteTemplates[] = {
    text("title"),
    text("body_ar"),
    text("body_en"),
    text("procedure_id"),
    integer("sort"),
};

// The 24-hour lock compares created_at and created_by_user. Both belong to the standard columns,
// which is why they are not in this list.
constexpr ColumnSpec kClinicalNotes[] = {
    text("patient_id"),
    text("visit_id"),
    text("doctor_id"),
    integer("tooth_fdi"),
    text("body"),
    text("template_id"),
    text("amends_id"),
};

// Follows the attachments: hashes, type and size are fixed, and the descriptive columns can
// change.
constexpr ColumnSpec kClinicalImages[] = {
    text("patient_id"),
    text("visit_id"),
    integer("tooth_fdi"),
    text("kind"),
    immutable(text("sha256")),
    immutable(text("preview_sha256")),
    immutable(text("mime")),
    immutable(integer("size_bytes")),
    text("original_name"),
    text("title"),
    text("notes"),
    text("taken_on"),
};

constexpr ColumnSpec kPaymentMethods[] = {
    text("code"),
    text("name_ar"),
    text("name_en"),
    integer("sort"),
    integer("active"),
};

// Series and device are fixed, so a counter cannot be handed to another device by editing its row.
// The trigger also lets only that device move last_issued, and never downwards in a local write.
constexpr ColumnSpec kNumberSeries[] = {
    immutable(text("series")),
    immutable(text("device_id")),
    text("prefix"),
    integer("last_issued"),
};

// None of these is marked immutable, because a draft may still change. The freeze after issue
// comes from the invoices trigger, which names each frozen column: a column added here stays
// editable on issued invoices until it is added there as well.
constexpr ColumnSpec kInvoices[] = {
    text("invoice_number"),
    text("patient_id"),
    text("applies_to"),
    text("visit_id"),
    text("plan_id"),
    text("status"),
    integer("issued_at"),
    integer("voided_at"),
    text("void_reason"),
    text("reissue_of"),
    integer("subtotal_pt"),
    text("discount_kind"),
    integer("discount_value"),
    text("discount_reason"),
    integer("discount_pt"),
    integer("vat_rate_bp"),
    integer("vat_pt"),
    integer("total_pt"),
    text("notes"),
    text("payer_kind"),
    text("payer_id"),
    text("external_ref"),
    integer("is_opening_balance"),
};

// The line triggers look at the status of the invoice and refuse the whole write, so a new column
// here is covered without changing them.
constexpr ColumnSpec kInvoiceLines[] = {
    text("invoice_id"),
    text("performed_procedure_id"),
    text("procedure_id"),
    text("description_ar"),
    text("description_en"),
    integer("tooth_fdi"),
    text("surfaces"),
    text("arch"),
    integer("qty"),
    integer("unit_price_pt"),
    text("discount_kind"),
    integer("discount_value"),
    text("discount_reason"),
    integer("discount_pt"),
    integer("share_pt"),
    integer("vat_exempt"),
    integer("vat_pt"),
    integer("line_total_pt"),
    integer("sort"),
};

// Append-only: a payment is taken back by another row that points to it through reverses_id.
constexpr ColumnSpec kPayments[] = {
    text("receipt_number"),
    text("applies_to"),
    text("visit_id"),
    text("plan_id"),
    text("installment_id"),
    integer("amount_pt"),
    text("method_id"),
    integer("received_at"),
    text("reference"),
    text("notes"),
    text("reverses_id"),
};

constexpr ColumnSpec kInstallmentPlans[] = {
    text("patient_id"),
    text("applies_to"),
    text("visit_id"),
    text("plan_id"),
    text("invoice_id"),
    integer("total_pt"),
    text("status"),
    text("notes"),
};

constexpr ColumnSpec kInstallments[] = {
    text("installment_plan_id"),
    integer("seq"),
    text("due_date"),
    integer("amount_pt"),
};

constexpr ColumnSpec kPrintLog[] = {
    text("doc_kind"),
    text("doc_id"),
    text("doc_number"),
    text("patient_id"),
    text("language"),
    text("paper"),
    text("output"),
    text("printer"),
    integer("copies"),
    integer("is_copy"),
    text("details"),
};

constexpr ColumnSpec kNumberConflicts[] = {
    text("series"),
    text("number"),
    text("record_ids"),
    text("status"),
    text("resolution"),
};

constexpr ColumnSpec kScheduleConflicts[] = {
    text("appointment_a_id"),
    text("appointment_b_id"),
    text("conflict_on"),
    text("status"),
};

// Old and new values are text whatever the kind of the audited column. The table is registered as
// not audited, since otherwise each entry would call for another one.
constexpr ColumnSpec kAuditLog[] = {
    text("tbl"),
    text("row_id"),
    text("op"),
    text("field"),
    text("old_value"),
    text("new_value"),
    text("source"),
};

// The hand-written triggers live with the schema's SQL; the registry installs
// them after each table's generated ones.
TableSpec table(std::optional<std::string_view> label, std::string_view name, std::span<const ColumnSpec> columns,
                bool append_only, bool audited) {
  // The triggers are found by the exact table name. A table without any gets an empty span, and so
  // does a misspelt name, with no error. The entry owns none of its data: names and columns must
  // be static, as the arrays above are.
  return TableSpec{label, name, columns, hand_written_triggers(name), append_only, audited};
}

// The size must be raised with each new entry: too many entries do not compile, but too few leave
// blank ones with an empty name at the end. The label is an SQL expression over the row, or
// nullopt for none. For patients, file number 12 and the name Sara give "12 - Sara"; with a null
// number the joined prefix is null, coalesce turns it into '', and only the name is left. The two
// flags at the end are append-only, then audited; only number_series and audit_log are not
// audited.
const std::array<TableSpec, 45> kTables = {
      table(std::nullopt, "org_profile", kOrgProfile, false, true),
      table(R"sql(COALESCE(name_ar, name_en))sql", "branches", kBranches, false, true),
      table(std::nullopt, "org_settings", kOrgSettings, false, true),
      table(std::nullopt, "devices", kDevices, false, true),
      table(std::nullopt, "file_number_state", kFileNumberState, false, true),
      table(R"sql(username)sql", "users", kUsers, false, true),
      table(R"sql(COALESCE(name_ar, name_en))sql", "patient_categories", kPatientCategories, false, true),
      table(R"sql(coalesce(CAST(file_number AS TEXT) || ' - ', '') || coalesce(name_ar, name_en))sql", "patients", kPatients, false, true),
      table(std::nullopt, "patient_phones", kPatientPhones, false, true),
      table(R"sql(coalesce(text_ar, text_en))sql", "medical_questions", kMedicalQuestions, false, true),
      table(std::nullopt, "patient_medical_answers", kPatientMedicalAnswers, false, true),
      table(R"sql(text)sql", "patient_alerts", kPatientAlerts, false, true),
      table(std::nullopt, "alert_acknowledgements", kAlertAcknowledgements, true, true),
      table(R"sql(coalesce(title, original_name))sql", "attachments", kAttachments, false, true),
      table(std::nullopt, "duplicate_candidates", kDuplicateCandidates, false, true),
      table(std::nullopt, "patient_merges", kPatientMerges, true, true),
      table(R"sql(coalesce(name_ar, name_en))sql", "doctors", kDoctors, false, true),
      table(R"sql(coalesce(name_ar, name_en))sql", "chairs", kChairs, false, true),
      table(std::nullopt, "doctor_schedules", kDoctorSchedules, false, true),
      table(std::nullopt, "schedule_exceptions", kScheduleExceptions, false, true),
      table(R"sql(coalesce(name_ar, name_en))sql", "procedures_catalog", kProceduresCatalog, false, true),
      table(R"sql(coalesce(name_ar, name_en))sql", "procedure_categories", kProcedureCategories, false, true),
      table(std::nullopt, "appointments", kAppointments, false, true),
      table(std::nullopt, "appointment_status_events", kAppointmentStatusEvents, true, true),
      table(R"sql(name)sql", "message_templates", kMessageTemplates, false, true),
      table(R"sql(coalesce(visit_date, '') || ' ' || coalesce(chief_complaint, ''))sql", "visits", kVisits, false, true),
      table(R"sql('tooth ' || tooth_fdi || ' ' || coalesce(condition, ''))sql", "tooth_findings", kToothFindings, false, true),
      table(R"sql(coalesce(title, 'plan'))sql", "treatment_plans", kTreatmentPlans, false, true),
      table(R"sql(name)sql", "treatment_plan_phases", kTreatmentPlanPhases, false, true),
      table(R"sql('plan item ' || coalesce(tooth_fdi, ''))sql", "treatment_plan_items", kTreatmentPlanItems, false, true),
      table(std::nullopt, "performed_procedures", kPerformedProcedures, true, true),
      table(R"sql(title)sql", "note_templates", kNoteTemplates, false, true),
      table(R"sql(substr(coalesce(body, ''), 1, 40))sql", "clinical_notes", kClinicalNotes, false, true),
      table(R"sql(coalesce(title, original_name))sql", "clinical_images", kClinicalImages, false, true),
      table(R"sql(coalesce(name_ar, name_en))sql", "payment_methods", kPaymentMethods, false, true),
      table(std::nullopt, "number_series", kNumberSeries, false, false),
      table(R"sql('invoice ' || coalesce(invoice_number, '(draft)'))sql", "invoices", kInvoices, false, true),
      table(std::nullopt, "invoice_lines", kInvoiceLines, false, true),
      table(std::nullopt, "payments", kPayments, true, true),
      table(std::nullopt, "installment_plans", kInstallmentPlans, false, true),
      table(std::nullopt, "installments", kInstallments, false, true),
      table(std::nullopt, "print_log", kPrintLog, true, true),
      table(std::nullopt, "number_conflicts", kNumberConflicts, false, true),
      table(std::nullopt, "schedule_conflicts", kScheduleConflicts, false, true),
      table(std::nullopt, "audit_log", kAuditLog, true, false),
};

}  // namespace

// A view of kTables, not a copy. The entries are built with calls to a function in another source
// file, so static initialisers elsewhere should not rely on them being filled yet.
const std::span<const TableSpec> TABLES = kTables;

// Compares names exactly, including case, and returns null for an unknown table, so the caller has
// to check. The pointer stays valid as long as the program runs.
const TableSpec* find_table(std::string_view name) {
  for (const TableSpec& t : TABLES) {
    if (t.name == name) return &t;
  }
  return nullptr;
}

// Returns the columns whose changes matter, in schema order. For org_settings the immutable key is
// skipped, which gives value and deleted_at.
std::vector<std::string_view> tracked_columns(const TableSpec& table) {
  std::vector<std::string_view> names;
  names.reserve(table.columns.size() + 1);
  for (const ColumnSpec& c : table.columns) {
    if (!c.immutable) names.push_back(c.name);
  }
  // deleted_at is a standard column and so is missing from table.columns. Without this line,
  // marking a row as deleted would not count as a tracked change.
  names.push_back("deleted_at");
  return names;
}

}  // namespace vx::db
