/*
 * Holds two views of the program's commands: a fixed list of names and a table of entries with
 * their handlers. The names are compile-time constants, while the table is put together on each
 * call by asking every listed group for its entries and joining them in order. The two are
 * maintained separately, so adding a handler to a group does not add its name to the list, and a
 * name may stand in the list without an entry in the table.
 */
#include "commands/command_table.hpp"

#include <array>

#include "commands/groups.hpp"

namespace vx::app {

namespace {

// The array's size comes from kCommandCount in the header, so a name added or removed here needs
// that constant changed with it. One name too many does not compile. One too few does compile, and
// leaves a default, empty string_view at the end of the array, which known_command_names() would
// hand out as if it were a name. The names must be spelled exactly as in the groups' entries, for
// example "visit_get" here and in visit_query_commands().
constexpr std::array<std::string_view, kCommandCount> kNames = {
    // Sign-in, sessions and first-run setup
    "app_restart", "bootstrap", "set_ui_language", "onboarding_status", "onboarding_set_dismissed",
    "setup_create_org", "recovery_sheet", "recovery_save", "recovery_confirm", "vault_recover",
    "vault_backups", "vault_restore_backup", "recovery_skip", "auth_reset_owner_secret", "auth_login_choices", "auth_login", "auth_logout",
    "auth_sign_out_clinic", "auth_lock", "auth_unlock", "session_touch",
    // Patient records commands
    "file_number_status", "patients_search", "patients_get", "patients_check_duplicates", "patients_create",
    "patients_update", "patients_delete", "duplicates_list", "duplicates_dismiss", "merge_preview",
    "merge_patients", "attachments_list", "attachments_add", "attachment_rename", "attachment_delete",
    "attachment_read", "attachment_save_copy", "blob_fetch",
    // Medical history commands
    "medical_questions", "medical_question_save", "medical_question_delete", "medical_question_move",
    "medical_seed_defaults", "medical_answers", "medical_answers_save", "alerts_get", "alert_save",
    "alert_delete", "alerts_acknowledge",
    // Clinic schedule, staff and catalogue commands
    "doctors_list", "doctor_save", "doctor_delete", "doctor_for_me", "branches_list", "chairs_list",
    "chair_save", "chair_delete", "schedule_weekly", "schedule_set_weekly", "exceptions_list",
    "exception_save", "exception_delete", "procedures_list", "procedure_save", "procedure_delete",
    "templates_list", "template_save", "template_delete", "template_builtin_reminder",
    "procedure_categories_list", "procedure_category_save", "procedure_category_delete", "procedures_load_starter",
    // Appointments, queue and calendar commands
    "calendar_get", "appointment_get", "appointment_check", "appointment_check_move", "appointment_create",
    "appointment_update", "appointment_reschedule", "appointment_set_status", "appointment_undo_status",
    "appointment_assign", "appointment_link_patient", "queue_list", "walkin_add", "queue_reorder",
    "patient_appointments", "patient_unlinked_walkins", "walkins_without_file", "appointment_reminder",
    "appointment_send_reminder",
    // Visits and dental chart commands
    "visits_list", "visit_get", "visit_for_appointment", "visits_current", "visit_create", "visit_update",
    "visit_set_status", "visit_delete", "chart_meta", "chart_get", "chart_history", "finding_add",
    "finding_update", "finding_remove",
    // Treatment plan commands
    "plans_list", "plan_get", "plan_open_items", "plan_tooth_marks", "plan_create", "plan_update",
    "plan_set_status", "plan_delete", "plan_phase_add", "plan_phase_rename", "plan_phase_delete",
    "plan_phases_reorder", "plan_item_add", "plan_item_update", "plan_item_remove", "plan_item_set_status",
    "plan_item_complete", "plan_item_decline", "plan_item_reconsider",
    // Clinical notes, images and performed work commands
    "performed_for_visit", "performed_record", "performed_undo",
    "performed_undo_preview", "notes_for_visit", "notes_for_patient", "note_create", "note_update",
    "note_delete", "note_addendum", "note_templates_list", "note_template_save", "note_template_delete",
    "note_templates_load_starter", "note_template_render", "images_for_patient", "images_for_visit",
    "images_import", "image_update", "image_delete", "image_read", "image_save_copy",
    // Invoice commands
    "billing_unbilled", "invoices_list", "invoice_get", "invoice_create_draft", "invoice_add_line",
    "invoice_update_line", "invoice_remove_line", "invoice_set_discount", "invoice_set_bucket",
    "invoice_set_notes", "invoice_delete_draft", "invoice_issue", "invoice_void", "invoice_reissue",
    "invoice_add_work", "invoice_void_check", "invoice_correct",
    // Payments, instalments, balances, numbering and payment methods
    "payment_method_save", "payments_list", "payment_get", "payment_record", "payment_reverse",
    "billing_buckets", "billing_bucket_balance", "billing_patient_balance", "billing_balances",
    "installments_list", "installments_create", "installments_cancel", "billing_statement",
    "numbering_status", "numbering_set_prefix", "payment_methods_list",
    // Printing
    "printers_list", "print_run", "print_times", "print_settings_get", "print_settings_save",
    "print_logo_get", "print_logo_pick", "print_logo_clear", "print_prefs_get", "print_printer_adjust_set",
    "print_job_html", "print_job_ready",
    // Audit, trash and categories commands
    "categories_list", "categories_create", "categories_update", "categories_delete", "trash_list",
    "trash_restore", "audit_list",
    // Clinic administration commands
    "users_list", "users_create", "users_update", "users_set_secret", "users_delete", "settings_get",
    "settings_save", "profile_save",
    // Backup and restore
    "backup_overview", "backup_config_save", "backup_pick_folder", "backup_reset_folder", "backup_run_now",
    "backup_save_as", "restore_pick", "restore_inspect", "restore_apply",
    // Sync run and exchange commands
    "sync_status", "sync_touch", "sync_policy_save", "sync_run_now", "sync_runs", "file_export",
    "file_import_pick", "file_import_apply", "quick_export", "quick_import", "sync_repair_clock",
    // Sync conflicts
    "conflicts_counts", "conflicts_overwritten", "conflicts_schedule", "conflicts_schedule_resolve",
    "conflicts_numbers", "conflicts_number_resolve",
    // Device joining and issuer hand-off
    "join_info", "join_cloud", "join_resume", "join_cancel", "join_discard", "join_list_devices",
    "join_file_pick", "join_file_apply", "issuer_overview", "issuer_handoff_begin", "issuer_handoff_cancel",
    "issuer_handoff_accept", "issuer_takeover", "device_rename",
    // Owner cloud account, key escrow and doctors' access
    "doctors_status", "doctors_set_access", "doctor_accounts_list", "doctor_add", "doctor_set_password",
    "doctor_remove", "escrow_overview", "escrow_enable", "escrow_log", "recovery_regenerate", "recovery_code_save", "mfa_state",
    "mfa_enroll_start", "mfa_enroll_confirm", "mfa_disable", "vault_recover_owner", "restore_inspect_owner",
    "auth_reset_owner_secret_account",
    // Data import and export commands
    "export_run", "reimport_pick", "reimport_apply", "import_cancel", "migrate_pick", "migrate_select_sheet",
    "migrate_analyze", "migrate_rows", "migrate_set_default", "migrate_set_row", "migrate_confirm_numbers",
    "migrate_apply", "migrate_report", "migrate_templates", "migrate_template_save",
    "migrate_template_delete", "migrate_template_apply", "migrate_preview_date",
    // Support and updates
    "update_status", "update_check", "update_schedule", "update_install_now", "update_ack_updated",
    "diag_preview", "diag_save", "diag_send", "diag_crash", "diag_dismiss_crash", "diag_open_logs",
    "help_open_pdf",
};

}  // namespace

// The span points into a constant with static storage and the views point at string literals, so
// callers may keep both for the life of the program. Its length is kCommandCount, and the names
// come in the order written above, not sorted, so a lookup cannot use binary search.
std::span<const std::string_view> known_command_names() { return kNames; }

// Builds a new vector on every call and keeps no copy, so a caller that needs the table repeatedly
// should hold on to the result. The size depends on what the groups return: conflicts_commands()
// gives an empty list and adds nothing, although names such as "conflicts_counts" are in kNames,
// and data_commands() adds just "categories_list".
std::vector<CommandEntry> program_commands() {
  std::vector<CommandEntry> table;
  // The braces hold function names, which decay to pointers, so every group function must have the
  // same signature: no parameters and a std::vector<CommandEntry> as result. A group that is not
  // in this list adds no entries, even when its function exists. The order here sets the order of
  // the table.
  for (auto group : {restart_commands, auth_commands, setup_commands, patients_commands, schedule_staff_commands,
                     appointments_commands, print_commands, data_commands, admin_commands,
                     backup_commands, restore_commands, clinical_commands, sync_commands, notes_commands,
                     plans_commands, billing_commands, conflicts_commands, support_commands,
                     doctors_commands, dataio_commands, escrow_commands}) {
    // group() returns a temporary vector that lives until this inner loop ends, so the entries are
    // copied out of it. Nothing is merged or compared: a name returned by two groups would appear
    // twice in the table.
    for (const CommandEntry& e : group()) table.push_back(e);
  }
  // The entries of one group stay next to each other, in the order that group gave them.
  return table;
}

}  // namespace vx::app
