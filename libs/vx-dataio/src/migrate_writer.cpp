/*
 * Carries out an analyzed import inside the caller's transaction: each row is skipped, merged into
 * a stored patient or made into a new one, and may bring an appointment and an opening balance.
 * The action of every row and the old file numbers to keep are settled before the first patient is
 * written, because a number issued to an early row must not be one that a later row keeps. Rows
 * are then written in sheet order, with new patients remembered by row position so that later rows
 * can be flagged as their duplicates. The counters gathered on the way go into one audit entry at
 * the end. The first failure stops the run and is returned; nothing here undoes earlier writes, so
 * that is left to the owner of the transaction.
 */
#include "vx/dataio/migrate_writer.hpp"

#include <algorithm>
#include <unordered_map>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "vx/core/civil_date.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/store/audit_vocabulary.hpp"
#include "vx/db/patients/duplicate_candidates.hpp"
#include "vx/db/billing/invoice_drafts.hpp"
#include "vx/db/billing/invoice_issuing.hpp"
#include "vx/db/billing/invoice_lines.hpp"
#include "vx/db/patients/patients.hpp"
#include "vx/db/clinical/treatment_plans.hpp"
#include "vx/db/store/trimmed_text.hpp"
#include "vx/dataio/migrate_review.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::dataio {

namespace {

using vx::core::DuplicateReason;
using vx::core::DuplicateReasonKind;

DbError sql_error(SqliteError e) { return db_error_from_sqlite(std::move(e)); }

bool has_reason(const std::vector<DuplicateReason>& reasons, DuplicateReasonKind kind) {
  return std::any_of(reasons.begin(), reasons.end(), [kind](const DuplicateReason& r) { return r.kind == kind; });
}

// A text that is present but empty stays a text; only a missing one becomes the default value.
SqlValue text_or_null(const std::optional<std::string>& t) { return t ? SqlValue{*t} : SqlValue{}; }

// Raises the live state's last issued number to `highest` when it is lower,
// so that numbers issued later continue above every kept one.
DbResult<void> raise_last_issued(WriteTx& tx, std::int64_t highest) {
  auto st = tx.conn.cached("SELECT id, last_issued FROM file_number_state WHERE deleted_at IS NULL");
  if (!st) return std::unexpected(sql_error(st.error()));
  auto row = st->step();
  if (!row) return std::unexpected(sql_error(row.error()));
  // The state row has to exist already; it is not created here, and its absence is an error.
  if (!*row) return std::unexpected(sql_error(SqliteError{SqliteError::Kind::NoRow, 0, 0, std::nullopt}));
  // Both values are copied out before the reset, after which the statement's columns can no longer
  // be read.
  const std::string id = st->column_text(0);
  const std::int64_t last = st->column_int64(1);
  st->reset();
  // The counter only moves up: with 120 issued and 95 kept it stays at 120, with 340 kept it
  // becomes 340.
  if (last >= highest) return {};
  auto u = update_row(tx, "file_number_state", id, {{"last_issued", highest}});
  if (!u) return std::unexpected(std::move(u.error()));
  return {};
}

// Prefers a branch marked as default and, among equals, the one created first. Having no branch is
// not an error: the result is empty and appointments are written without one.
DbResult<std::optional<std::string>> default_branch(Connection& conn) {
  auto st = conn.cached(
      "SELECT id FROM branches WHERE deleted_at IS NULL ORDER BY is_default DESC, created_at LIMIT 1");
  if (!st) return std::unexpected(sql_error(st.error()));
  auto row = st->step();
  if (!row) return std::unexpected(sql_error(row.error()));
  if (!*row) return std::optional<std::string>{};
  return std::optional<std::string>{st->column_text(0)};
}

// Holds references to the transaction and context, so both must outlive it. The counters and maps
// start empty and are never cleared, so one object serves one run.
class RowWriter {
 public:
  RowWriter(WriteTx& tx, const MigrationApplyContext& ctx) : tx_(tx), ctx_(ctx) {}

  DbResult<ImportResult> run() {
    const auto& rows = ctx_.session.rows;
    actions_.reserve(rows.size());
    // Kept in the same order as the rows, so actions_[i] belongs to rows[i] everywhere below.
    for (const auto& row : rows) actions_.push_back(row_action(ctx_.session, row));
    if (ctx_.keep_old_numbers)
      if (auto k = settle_kept_numbers(); !k) return std::unexpected(std::move(k.error()));
    auto branch = default_branch(tx_.conn);
    if (!branch) return std::unexpected(std::move(branch.error()));
    branch_ = std::move(*branch);

    for (std::size_t i = 0; i < rows.size(); ++i) {
      // Progress is reported before rows 0, 50, 100 and so on; the report after the loop brings it
      // to the total.
      if (i % 50 == 0) report(static_cast<std::uint32_t>(i));
      if (auto w = write_row(i); !w) return std::unexpected(std::move(w.error()));
    }
    report(ctx_.total);
    // Comes after the last row because it records the final counters.
    if (auto a = write_audit_entry(); !a) return std::unexpected(std::move(a.error()));
    return result_;
  }

 private:
  void report(std::uint32_t done) const {
    if (ctx_.progress) ctx_.progress(done, ctx_.total);
  }

  // Decides which new patients keep the number from their old file. The first row in sheet order
  // that asks for a free number gets it; the others are left out of kept_ and receive a new number
  // in create_patient.
  DbResult<void> settle_kept_numbers() {
    auto taken = file_numbers_in_use(tx_.conn);
    if (!taken) return std::unexpected(std::move(taken.error()));
    taken_ = std::move(*taken);
    std::int64_t highest = 0;
    const auto& rows = ctx_.session.rows;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // Merged rows keep the stored patient's number and skipped rows need none, so neither may
      // reserve one.
      if (actions_[i] != ImportAction::Create) continue;
      const auto v = old_number_value(rows[i].parsed);
      // The insert fails for a number already in the database or taken by an earlier row. With 20
      // in use and rows asking for 17, 17 and 20, only the first 17 is kept.
      if (!v || !taken_.insert(*v).second) continue;
      kept_.emplace(i, *v);
      highest = std::max(highest, *v);
    }
    // With nothing kept the issuing counter is left alone.
    if (kept_.empty()) return {};
    return raise_last_issued(tx_, highest);
  }

  DbResult<void> write_row(std::size_t i) {
    const RowAnalysis& row = ctx_.session.rows[i];
    std::string patient_id;
    switch (actions_[i]) {
      case ImportAction::Skip:
        ++result_.skipped;
        // A skipped row returns here, so its appointment and opening balance are not written
        // either.
        return {};
      case ImportAction::Merge: {
        // A merge needs the stored patient that the analysis found; without one the whole import
        // stops.
        if (!row.existing) return std::unexpected(DbError::not_found());
        patient_id = row.existing->patient_id;
        if (auto m = merge_into(row, patient_id); !m) return m;
        ++result_.merged;
        break;
      }
      case ImportAction::Create: {
        auto id = create_patient(i, row);
        if (!id) return std::unexpected(std::move(id.error()));
        patient_id = std::move(*id);
        ++result_.created;
        break;
      }
    }
    // Reached by created and merged rows alike; patient_id has been set by either branch.
    if (row.parsed.appointment)
      if (auto a = write_appointment(patient_id, *row.parsed.appointment); !a) return a;
    if (row.parsed.opening_balance_pt)
      if (auto b = write_opening_balance(patient_id, *row.parsed.opening_balance_pt); !b) return b;
    return {};
  }

  DbResult<std::string> create_patient(std::size_t i, const RowAnalysis& row) {
    // Validated before a file number is issued, so a rejected row does not use one up.
    auto patient = validate_patient_input(patient_input_from_row(row), ctx_.clock);
    if (!patient) return std::unexpected(std::move(patient.error()));
    std::int64_t file_number = 0;
    if (const auto kept = kept_.find(i); kept != kept_.end()) {
      file_number = kept->second;
    } else {
      // Counts only rows that had a usable old number and could not keep it; a row that had none
      // is simply numbered.
      if (ctx_.keep_old_numbers && old_number_value(row.parsed)) ++result_.renumbered;
      auto issued = issue_file_number(tx_);
      if (!issued) return std::unexpected(std::move(issued.error()));
      file_number = *issued;
    }
    std::string id = vx::core::new_uuid7_text();
    ColumnValues columns = patient_column_values(*patient);
    columns.emplace_back("file_number", file_number);
    // The old number is stored as it was written, even when the patient also keeps it as the file
    // number.
    if (row.parsed.legacy_file_number) columns.emplace_back("legacy_file_number", *row.parsed.legacy_file_number);
    if (auto r = insert_row(tx_, "patients", id, columns); !r) return std::unexpected(std::move(r.error()));
    // The phone's place in the row becomes its sort position, starting at 0.
    for (std::size_t k = 0; k < patient->phones.size(); ++k)
      if (auto p = insert_patient_phone(tx_, id, patient->phones[k].e164, std::nullopt, static_cast<std::int64_t>(k));
          !p)
        return std::unexpected(std::move(p.error()));

    // The patient has been created in spite of the match, so the pair is recorded for someone to
    // look at. A weak match without a shared phone is not recorded.
    if (row.dup && row.existing &&
        (row.dup->strong || has_reason(row.existing->reasons, DuplicateReasonKind::Phone))) {
      if (auto d = record_duplicate_candidate(tx_, id, row.existing->patient_id, row.existing->score,
                                              row.existing->reasons, "import");
          !d)
        return std::unexpected(std::move(d.error()));
      ++result_.flagged;
    }
    if (row.in_file) {
      const auto& m = *row.in_file;
      // Finds the other row only if it created a patient earlier in this run. Skipped and merged
      // rows are never in created_, and later ones are not there yet.
      const auto earlier = created_.find(static_cast<std::size_t>(m.other_row));
      // A shared national id or phone is enough by itself, while a name counts only together with
      // the birth date, since different people often share a name.
      const bool worth_a_look = has_reason(m.reasons, DuplicateReasonKind::NationalId) ||
                                has_reason(m.reasons, DuplicateReasonKind::Phone) ||
                                (has_reason(m.reasons, DuplicateReasonKind::Name) &&
                                 has_reason(m.reasons, DuplicateReasonKind::BirthDate));
      if (earlier != created_.end() && worth_a_look) {
        if (auto d = record_duplicate_candidate(tx_, id, earlier->second, m.score, m.reasons, "import"); !d)
          return std::unexpected(std::move(d.error()));
        // Counts recorded pairs, not patients: one row can add two, for a stored patient and for
        // an earlier row.
        ++result_.flagged;
      }
    }
    created_.emplace(i, id);
    return id;
  }

  // Completes a stored patient from the row without overwriting anything: blank columns are
  // filled, a differing note is appended and unknown phones are added.
  DbResult<void> merge_into(const RowAnalysis& row, const std::string& patient_id) {
    // This list, the SELECT below and the values array must keep the same order, because one index
    // runs through all three.
    static constexpr const char* kColumns[] = {"name_ar",     "name_en", "gender",
                                               "date_of_birth", "national_id", "address",
                                               "notes",       "legacy_file_number", "category_id"};
    auto st = tx_.conn.cached(
        "SELECT name_ar, name_en, gender, date_of_birth, national_id, address, notes, legacy_file_number, "
        "category_id FROM patients WHERE id = ?1 AND deleted_at IS NULL");
    if (!st) return std::unexpected(sql_error(st.error()));
    if (auto b = st->bind_text(1, patient_id); !b) return std::unexpected(sql_error(b.error()));
    auto found = st->step();
    if (!found) return std::unexpected(sql_error(found.error()));
    // The patient may have been deleted since the analysis; that stops the import instead of
    // passing unnoticed.
    if (!*found) return std::unexpected(sql_error(SqliteError{SqliteError::Kind::NoRow, 0, 0, std::nullopt}));

    const MigrationRow& r = row.parsed;
    std::optional<std::string> gender;
    if (r.gender) gender = std::string(patient_gender_text(*r.gender));
    const std::optional<std::string>* values[] = {&r.name_ar,  &r.name_en, &gender, &r.date_of_birth,
                                                  &r.national_id, &r.address, &r.notes, &r.legacy_file_number,
                                                  &r.category_id};
    ColumnValues fill;
    for (int c = 0; c < 9; ++c) {
      // A stored value made only of white space counts as blank and may be replaced.
      const bool blank = st->column_is_null(c) || trim_white_space(st->column_text(c)).empty();
      if (blank && *values[c]) fill.emplace_back(kColumns[c], **values[c]);
    }
    // A note is often an allergy or a warning: the row's differing note is
    // added under the stored one, never in its place.
    if (constexpr int kNotes = 6; r.notes && !st->column_is_null(kNotes)) {
      const std::string stored = st->column_text(kNotes);
      // A note already contained in the stored text is not added again, so repeating an import
      // does not pile up copies. A stored "Asthma" and a row's "Penicillin allergy" become two
      // lines, the second opening with the note mark.
      if (!trim_white_space(stored).empty() && stored.find(*r.notes) == std::string::npos)
        fill.emplace_back("notes", std::string(trim_white_space(stored)) + "\n" + ctx_.note_mark + " " + *r.notes);
    }
    // All columns have been read by now; the reset ends the read before the same patient is
    // updated.
    st->reset();
    if (!fill.empty())
      if (auto u = update_row(tx_, "patients", patient_id, fill); !u) return std::unexpected(std::move(u.error()));

    auto ph = tx_.conn.cached("SELECT e164 FROM patient_phones WHERE patient_id = ?1 AND deleted_at IS NULL");
    if (!ph) return std::unexpected(sql_error(ph.error()));
    if (auto b = ph->bind_text(1, patient_id); !b) return std::unexpected(sql_error(b.error()));
    std::vector<std::string> stored;
    for (;;) {
      auto next = ph->step();
      if (!next) return std::unexpected(sql_error(next.error()));
      if (!*next) break;
      stored.push_back(ph->column_text(0));
    }
    ph->reset();
    // New phones are sorted after the stored ones: with two stored, the first added gets position
    // 2.
    auto sort = static_cast<std::int64_t>(stored.size());
    for (const auto& phone : r.phones) {
      if (std::find(stored.begin(), stored.end(), phone) != stored.end()) continue;
      if (auto p = insert_patient_phone(tx_, patient_id, phone, std::nullopt, sort++); !p) return p;
    }
    return {};
  }

  // Books the row's visit for the chosen doctor. A missing doctor, an unreadable date or a time
  // that cannot be converted stops the import with a validation error.
  DbResult<void> write_appointment(const std::string& patient_id, const RowAppointment& appt) {
    // An empty doctor id names no doctor.
    if (!ctx_.doctor_id || ctx_.doctor_id->empty()) return std::unexpected(DbError::validation("import_needs_doctor"));
    const auto date = vx::core::parse_date_text(appt.date);
    if (!date) return std::unexpected(DbError::validation("invalid_appointment_date"));
    const auto start = vx::core::local_minute_to_utc_ms(ctx_.zone, *date, appt.start_min);
    if (!start) return std::unexpected(DbError::validation("invalid_appointment_time"));
    const std::uint32_t minutes = std::clamp(ctx_.appt_minutes, kMinImportedApptMinutes, kMaxImportedApptMinutes);
    // Widened to 64 bits before the multiplication; 30 minutes become 1,800,000 milliseconds.
    const std::int64_t end = *start + std::int64_t{minutes} * 60'000;

    // A live appointment of this patient at the same start is taken as the same visit, whatever
    // its doctor or length. The row then succeeds without writing or counting one.
    auto st = tx_.conn.cached(
        "SELECT 1 FROM appointments WHERE patient_id = ?1 AND start_at = ?2 AND deleted_at IS NULL");
    if (!st) return std::unexpected(sql_error(st.error()));
    SqliteResult<void> b = st->bind_text(1, patient_id);
    if (b) b = st->bind_int64(2, *start);
    if (!b) return std::unexpected(sql_error(b.error()));
    auto exists = st->step();
    if (!exists) return std::unexpected(sql_error(exists.error()));
    // The answer of the step is held in exists, so the statement can be released before it is
    // read.
    st->reset();
    if (*exists) return {};

    // A visit is done once its end has been reached. One from 10:00 to 10:30 is still booked at
    // 10:29 and done at 10:30.
    const bool done = end <= ctx_.now_ms;
    ColumnValues columns{{"kind", std::string("booked")},
                         {"patient_id", patient_id},
                         {"doctor_id", *ctx_.doctor_id},
                         {"chair_id", text_or_null(ctx_.chair_id)},
                         {"branch_id", text_or_null(branch_)},
                         {"start_at", *start},
                         {"end_at", end},
                         {"duration_min", std::int64_t{minutes}},
                         {"status", std::string(done ? "done" : "booked")},
                         {"reason", text_or_null(appt.reason)}};
    // The planned end stands in for the real finishing time, so an old visit does not look
    // finished on the day of the import.
    if (done) columns.emplace_back("done_at", end);
    if (auto r = insert_row(tx_, "appointments", vx::core::new_uuid7_text(), columns); !r) return r;
    ++result_.appointments;
    return {};
  }

  // Records the debt brought from the old system as an issued invoice on a treatment plan of its
  // own. Plan and invoice are both marked as opening balance, which lets them be told apart from
  // real treatment. The line is added while the invoice is a draft, and issuing comes last.
  DbResult<void> write_opening_balance(const std::string& patient_id, std::int64_t amount_pt) {
    auto plan = create_treatment_plan(tx_, patient_id, std::string(kOpeningBalanceTitle), std::nullopt, std::nullopt);
    if (!plan) return std::unexpected(std::move(plan.error()));
    if (auto u = update_row(tx_, "treatment_plans", *plan, {{"is_opening_balance", std::int64_t{1}}}); !u)
      return std::unexpected(std::move(u.error()));
    DraftInput draft;
    draft.applies_to = AppliesTo::Plan;
    draft.plan_id = *plan;
    // The amount is what the patient still owes, so the category's discount must not reduce it
    // again.
    draft.without_category_discount = true;
    auto invoice = create_invoice_draft(tx_, patient_id, draft);
    if (!invoice) return std::unexpected(std::move(invoice.error()));
    if (auto u = update_row(tx_, "invoices", *invoice, {{"is_opening_balance", std::int64_t{1}}}); !u)
      return std::unexpected(std::move(u.error()));
    if (auto d = set_invoice_discount(tx_, *invoice, std::nullopt, std::nullopt); !d) return d;
    LineInput line;
    line.description_ar = std::string(kOpeningBalanceLineAr);
    line.description_en = std::string(kOpeningBalanceTitle);
    // One unit, exempt from VAT, carries the imported amount unchanged as its price.
    line.qty = 1;
    line.unit_price_pt = amount_pt;
    line.vat_exempt = true;
    if (auto l = add_invoice_line(tx_, *invoice, line); !l) return std::unexpected(std::move(l.error()));
    if (auto i = issue_invoice(tx_, *invoice, false); !i) return std::unexpected(std::move(i.error()));
    ++result_.balances;
    return {};
  }

  DbResult<void> write_audit_entry() {
    // Keys in sorted order, as nlohmann::json keeps them.
    const nlohmann::json entry = {{"appointments", result_.appointments},
                                  {"balances", result_.balances},
                                  {"created", result_.created},
                                  {"file", ctx_.session.file_name},
                                  {"keepOldNumbers", ctx_.keep_old_numbers},
                                  {"merged", result_.merged},
                                  {"renumbered", result_.renumbered},
                                  {"skipped", result_.skipped}};
    // The entry sums up the whole import and belongs to no single record, so its row id is a fresh
    // one.
    ColumnValues columns{{"tbl", std::string(vx::db::AUDIT_AREA_IMPORT)},
                         {"row_id", vx::core::new_uuid7_text()},
                         {"op", std::string("import")},
                         {"field", std::string("migration")},
                         {"new_value", entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)},
                         {"source", std::string("import")}};
    return insert_row(tx_, "audit_log", vx::core::new_uuid7_text(), columns);
  }

  WriteTx& tx_;
  const MigrationApplyContext& ctx_;
  std::vector<ImportAction> actions_;
  // Numbers found in the database plus those kept in this run; filled only when old numbers are
  // kept.
  std::set<std::int64_t> taken_;
  std::unordered_map<std::size_t, std::int64_t> kept_;      // row position to kept file number
  std::unordered_map<std::size_t, std::string> created_;    // row position to new patient id
  std::optional<std::string> branch_;
  ImportResult result_;
};

}  // namespace

// A new writer for each call, so counters and kept numbers never carry over from one import to the
// next.
DbResult<ImportResult> write_migration_rows(WriteTx& tx, const MigrationApplyContext& ctx) {
  return RowWriter(tx, ctx).run();
}

}  // namespace vx::dataio
