// The hand-written triggers of the schema: rules on numbering, frozen
// invoices and locked notes, and the upkeep of the patient search indexes
// (names by the first NAME_INDEX_WORD_CHARS = 64 characters of each word, also
// for rows applied from other devices or imported).
// They are installed with the generated triggers at every open, so their
// names carry "__vx_" and the regeneration drops them with the rest.
//
// The rule triggers run for local writes only (applying_remote = 0): changes
// from other devices were already checked where they were made. Without a
// write context their WHEN is not true and the generated triggers refuse the
// write instead. The index triggers run always, also during sync.

#include "vx/db/store/migrations.hpp"

namespace vx::db {

namespace {

constexpr std::array<std::string_view, 1> kFileNumberState = {
    R"sql(
CREATE TRIGGER "file_number_state__vx_rule" BEFORE UPDATE ON "file_number_state"
WHEN (SELECT applying_remote FROM _write_ctx) = 0
BEGIN
  SELECT RAISE(ABORT, 'vx: file numbers never go backwards')
   WHERE NEW.last_issued < OLD.last_issued;
  -- Only the issuer advances the counter, unless the writer makes itself the
  -- issuer in the same update.
  SELECT RAISE(ABORT, 'vx: only the issuer device may issue file numbers')
   WHERE NEW.last_issued IS NOT OLD.last_issued
     AND (SELECT device_id FROM _write_ctx) IS NOT OLD.issuer_device_id
     AND NOT ((SELECT device_id FROM _write_ctx) IS NEW.issuer_device_id AND NEW.epoch > OLD.epoch);
  SELECT RAISE(ABORT, 'vx: a device can only make itself the issuer, with a new epoch')
   WHERE NEW.issuer_device_id IS NOT OLD.issuer_device_id
     AND ((SELECT device_id FROM _write_ctx) IS NOT NEW.issuer_device_id
          OR NEW.epoch IS NOT OLD.epoch + 1);
END
)sql",
};

constexpr std::array<std::string_view, 7> kPatients = {
    R"sql(
CREATE TRIGGER "patients__vx_numbering" BEFORE INSERT ON "patients"
WHEN (SELECT applying_remote FROM _write_ctx) = 0 AND NEW.file_number IS NOT NULL
BEGIN
  SELECT RAISE(ABORT, 'vx: only the issuer device may number a new patient')
   WHERE (SELECT source FROM _write_ctx) IS NOT 'import'
     AND (SELECT device_id FROM _write_ctx) IS NOT
         (SELECT issuer_device_id FROM file_number_state WHERE deleted_at IS NULL);
END
)sql",
    R"sql(
CREATE TRIGGER "patients__vx_renumber" BEFORE UPDATE OF file_number ON "patients"
WHEN (SELECT applying_remote FROM _write_ctx) = 0 AND NEW.file_number IS NOT OLD.file_number
BEGIN
  SELECT RAISE(ABORT, 'vx: a file number cannot be changed')
   WHERE (SELECT source FROM _write_ctx) NOT IN ('import', 'merge');
END
)sql",
    R"sql(
CREATE TRIGGER "patients__vx_names_ai" AFTER INSERT ON "patients"
BEGIN
  INSERT OR IGNORE INTO patient_name_index (term, patient_rowid)
  SELECT value, NEW.rowid
    FROM json_each(vx_name_terms(coalesce(NEW.name_ar, '') || ' ' || coalesce(NEW.name_en, ''), 64));
END
)sql",
    R"sql(
CREATE TRIGGER "patients__vx_names_au" AFTER UPDATE OF name_ar, name_en ON "patients"
BEGIN
  DELETE FROM patient_name_index WHERE patient_rowid = NEW.rowid;
  INSERT OR IGNORE INTO patient_name_index (term, patient_rowid)
  SELECT value, NEW.rowid
    FROM json_each(vx_name_terms(coalesce(NEW.name_ar, '') || ' ' || coalesce(NEW.name_en, ''), 64));
END
)sql",
    R"sql(
CREATE TRIGGER "patients__vx_digits_ai" AFTER INSERT ON "patients"
WHEN NEW.national_id IS NOT NULL AND NEW.national_id <> ''
BEGIN
  INSERT OR IGNORE INTO patient_digit_index (kind, digits, patient_rowid)
  VALUES (2, NEW.national_id, NEW.rowid);
END
)sql",
    R"sql(
CREATE TRIGGER "patients__vx_digits_au" AFTER UPDATE OF national_id ON "patients"
BEGIN
  DELETE FROM patient_digit_index WHERE kind = 2 AND patient_rowid = NEW.rowid;
  INSERT OR IGNORE INTO patient_digit_index (kind, digits, patient_rowid)
  SELECT 2, NEW.national_id, NEW.rowid
   WHERE NEW.national_id IS NOT NULL AND NEW.national_id <> '';
END
)sql",
    // Sync sends a batch's rows by table name, so a new patient's phones
    // ("patient_phones") arrive before the patient itself: its row indexes
    // the live phones already here. A new rowid has no phone entries yet.
    R"sql(
CREATE TRIGGER "patients__vx_phones_ai" AFTER INSERT ON "patients"
BEGIN
  INSERT OR IGNORE INTO patient_digit_index (kind, digits, patient_rowid)
  SELECT 1, s.value, NEW.rowid
    FROM patient_phones AS ph
    JOIN json_each(vx_digit_suffixes(
           CASE WHEN substr(ph.e164, 1, 3) = '+20' THEN substr(ph.e164, 4)
                ELSE substr(ph.e164, 2) END)) AS s
   WHERE ph.patient_id = NEW.id AND ph.deleted_at IS NULL;
END
)sql",
};

// Rebuilding a patient's phone entries: its kind 1 rows are replaced by the
// suffixes of the national numbers of its live phones ("+20" cut off for
// Egyptian numbers, otherwise the "+"). A phone whose patient row is not
// there yet (sync delivered the child first) adds nothing here: the
// patient's own insert indexes it.
constexpr std::array<std::string_view, 2> kPatientPhones = {
    R"sql(
CREATE TRIGGER "patient_phones__vx_digits_ai" AFTER INSERT ON "patient_phones"
BEGIN
  DELETE FROM patient_digit_index
   WHERE kind = 1 AND patient_rowid = (SELECT rowid FROM patients WHERE id = NEW.patient_id);
  INSERT OR IGNORE INTO patient_digit_index (kind, digits, patient_rowid)
  SELECT 1, s.value, p.rowid
    FROM patients AS p
    JOIN patient_phones AS ph ON ph.patient_id = p.id
    JOIN json_each(vx_digit_suffixes(
           CASE WHEN substr(ph.e164, 1, 3) = '+20' THEN substr(ph.e164, 4)
                ELSE substr(ph.e164, 2) END)) AS s
   WHERE p.id = NEW.patient_id AND ph.deleted_at IS NULL;
END
)sql",
    R"sql(
CREATE TRIGGER "patient_phones__vx_digits_au" AFTER UPDATE ON "patient_phones"
BEGIN
  DELETE FROM patient_digit_index
   WHERE kind = 1 AND patient_rowid = (SELECT rowid FROM patients WHERE id = NEW.patient_id);
  INSERT OR IGNORE INTO patient_digit_index (kind, digits, patient_rowid)
  SELECT 1, s.value, p.rowid
    FROM patients AS p
    JOIN patient_phones AS ph ON ph.patient_id = p.id
    JOIN json_each(vx_digit_suffixes(
           CASE WHEN substr(ph.e164, 1, 3) = '+20' THEN substr(ph.e164, 4)
                ELSE substr(ph.e164, 2) END)) AS s
   WHERE p.id = NEW.patient_id AND ph.deleted_at IS NULL;
  -- A phone moved to another patient (a merge) leaves the old patient's entries.
  DELETE FROM patient_digit_index
   WHERE OLD.patient_id IS NOT NEW.patient_id
     AND kind = 1 AND patient_rowid = (SELECT rowid FROM patients WHERE id = OLD.patient_id);
  INSERT OR IGNORE INTO patient_digit_index (kind, digits, patient_rowid)
  SELECT 1, s.value, p.rowid
    FROM patients AS p
    JOIN patient_phones AS ph ON ph.patient_id = p.id
    JOIN json_each(vx_digit_suffixes(
           CASE WHEN substr(ph.e164, 1, 3) = '+20' THEN substr(ph.e164, 4)
                ELSE substr(ph.e164, 2) END)) AS s
   WHERE OLD.patient_id IS NOT NEW.patient_id
     AND p.id = OLD.patient_id AND ph.deleted_at IS NULL;
END
)sql",
};

// 86,400,000 ms: a note is editable by its author for 24 hours.
constexpr std::array<std::string_view, 1> kClinicalNotes = {
    R"sql(
CREATE TRIGGER "clinical_notes__vx_lock" BEFORE UPDATE ON "clinical_notes"
WHEN (SELECT applying_remote FROM _write_ctx) = 0
BEGIN
  SELECT RAISE(ABORT, 'vx: clinical notes are locked 24 hours after they were written, or when written by someone else')
   WHERE (SELECT source FROM _write_ctx) = 'ui'
     AND ((SELECT now_ms FROM _write_ctx) - OLD.created_at >= 86400000
          OR OLD.created_by_user IS NOT (SELECT user_id FROM _write_ctx));
END
)sql",
};

constexpr std::array<std::string_view, 1> kNumberSeries = {
    R"sql(
CREATE TRIGGER "number_series__vx_rule" BEFORE UPDATE ON "number_series"
WHEN (SELECT applying_remote FROM _write_ctx) = 0
BEGIN
  SELECT RAISE(ABORT, 'vx: document numbers never go backwards')
   WHERE NEW.last_issued < OLD.last_issued;
  SELECT RAISE(ABORT, 'vx: only the owning device may issue from its number series')
   WHERE NEW.last_issued IS NOT OLD.last_issued
     AND (SELECT device_id FROM _write_ctx) IS NOT OLD.device_id;
END
)sql",
};

// An issued invoice may still be voided and its notes and reserved payer
// fields edited; a patient merge may move it to the surviving patient.
constexpr std::array<std::string_view, 1> kInvoices = {
    R"sql(
CREATE TRIGGER "invoices__vx_frozen" BEFORE UPDATE ON "invoices"
WHEN (SELECT applying_remote FROM _write_ctx) = 0
 AND (SELECT source FROM _write_ctx) <> 'merge'
 AND OLD.status <> 'draft'
BEGIN
  SELECT RAISE(ABORT, 'vx: an issued invoice cannot be changed; void it and issue a new one')
   WHERE NEW.invoice_number IS NOT OLD.invoice_number
      OR NEW.patient_id IS NOT OLD.patient_id
      OR NEW.applies_to IS NOT OLD.applies_to
      OR NEW.visit_id IS NOT OLD.visit_id
      OR NEW.plan_id IS NOT OLD.plan_id
      OR NEW.issued_at IS NOT OLD.issued_at
      OR NEW.reissue_of IS NOT OLD.reissue_of
      OR NEW.subtotal_pt IS NOT OLD.subtotal_pt
      OR NEW.discount_kind IS NOT OLD.discount_kind
      OR NEW.discount_value IS NOT OLD.discount_value
      OR NEW.discount_reason IS NOT OLD.discount_reason
      OR NEW.discount_pt IS NOT OLD.discount_pt
      OR NEW.vat_rate_bp IS NOT OLD.vat_rate_bp
      OR NEW.vat_pt IS NOT OLD.vat_pt
      OR NEW.total_pt IS NOT OLD.total_pt
      OR NEW.is_opening_balance IS NOT OLD.is_opening_balance
      OR NEW.deleted_at IS NOT NULL
      OR (NEW.status IS NOT OLD.status AND NOT (OLD.status = 'issued' AND NEW.status IS 'void'))
      OR (OLD.status = 'void'
          AND (NEW.void_reason IS NOT OLD.void_reason OR NEW.voided_at IS NOT OLD.voided_at));
END
)sql",
};

// The update rule looks at the invoice a line leaves and at the one it moves
// into, so a draft's line cannot be carried into an issued invoice. A line
// whose invoice is not there (sync delivered it first) is not refused.
constexpr std::array<std::string_view, 2> kInvoiceLines = {
    R"sql(
CREATE TRIGGER "invoice_lines__vx_frozen_u" BEFORE UPDATE ON "invoice_lines"
WHEN (SELECT applying_remote FROM _write_ctx) = 0
 AND ((SELECT status FROM invoices WHERE id = OLD.invoice_id) <> 'draft'
      OR (SELECT status FROM invoices WHERE id = NEW.invoice_id) <> 'draft')
BEGIN
  SELECT RAISE(ABORT, 'vx: the lines of an issued invoice cannot be changed');
END
)sql",
    R"sql(
CREATE TRIGGER "invoice_lines__vx_frozen_i" BEFORE INSERT ON "invoice_lines"
WHEN (SELECT applying_remote FROM _write_ctx) = 0
 AND (SELECT status FROM invoices WHERE id = NEW.invoice_id) <> 'draft'
BEGIN
  SELECT RAISE(ABORT, 'vx: lines cannot be added to an issued invoice');
END
)sql",
};

}  // namespace

std::span<const std::string_view> hand_written_triggers(std::string_view table) {
  if (table == "file_number_state") return kFileNumberState;
  if (table == "patients") return kPatients;
  if (table == "patient_phones") return kPatientPhones;
  if (table == "clinical_notes") return kClinicalNotes;
  if (table == "number_series") return kNumberSeries;
  if (table == "invoices") return kInvoices;
  if (table == "invoice_lines") return kInvoiceLines;
  return {};
}

}  // namespace vx::db
