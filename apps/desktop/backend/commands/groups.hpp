#pragma once
// The command groups: each returns the table entries of the commands it holds.

#include <vector>

#include "dispatch/dispatcher.hpp"

namespace vx::app {

// app_restart.
std::vector<CommandEntry> restart_commands();

// Sign-in, lock and unlock, session touch, log-out and leaving the clinic.
std::vector<CommandEntry> auth_commands();

// First-run setup, the recovery sheet, bootstrap, interface language, owner
// reset, vault recovery and onboarding.
std::vector<CommandEntry> setup_commands();

// The patient file: search, get, create, update, delete, file-number status,
// duplicates, merge, attachments and the medical history.
std::vector<CommandEntry> patients_commands();

// Doctors, branches, chairs, weekly hours, schedule exceptions, procedures and
// message templates.
std::vector<CommandEntry> schedule_staff_commands();

// Appointments, the queue, walk-ins, reminders and the calendar.
std::vector<CommandEntry> appointments_commands();

// Printers, the print run and its pages, print settings, preferences and logo.
std::vector<CommandEntry> print_commands();

// Patient categories, the trash and the audit log.
std::vector<CommandEntry> data_commands();

// Backups: the overview and settings, the folder, a run now and saving a copy.
std::vector<CommandEntry> backup_commands();

// Restore from a backup: pick, inspect, apply.
std::vector<CommandEntry> restore_commands();

// The clinic profile, clinic settings and the users.
std::vector<CommandEntry> admin_commands();

// Visits, their queries, the dental chart, tooth findings, images and
// recorded work.
std::vector<CommandEntry> clinical_commands();

// Sync status, policy, runs and clock repair; sync files and the quick sync by
// flash drive; joining a clinic.
std::vector<CommandEntry> sync_commands();

// Clinical notes and note templates.
std::vector<CommandEntry> notes_commands();

// Treatment plans: lists and views, plans, phases and items, open items and tooth marks.
std::vector<CommandEntry> plans_commands();

// Invoices, numbering, payment methods, payments, balances, instalment plans
// and the account statement.
std::vector<CommandEntry> billing_commands();

// Sync conflicts: counts, numbers, schedule and overwritten values.
std::vector<CommandEntry> conflicts_commands();

// The doctors' cloud accounts, the doctors' page switch and its status.
std::vector<CommandEntry> doctors_commands();

// Key escrow, its release log, the new recovery code and two-step sign-in
// of the owner's cloud account.
std::vector<CommandEntry> escrow_commands();

// Support and updates: the update status, check, schedule and install.
std::vector<CommandEntry> support_commands();

// Spreadsheet export, re-import and migration.
std::vector<CommandEntry> dataio_commands();

}  // namespace vx::app
