// The schema's migrations, as SQL text compiled into the program. A migration
// is never edited once shipped: databases in the field have run it. Tables are
// created as they were at the version that introduced them; later columns are
// added by later migrations, so column order follows migration order.
//
// Synced tables start with "{SYNC_COLS}" (the ten standard columns) and declare
// no foreign keys, because sync may deliver a child row before its parent.
// Their triggers are not created here: the runner regenerates them after the
// last migration.

#include "vx/db/store/migrations.hpp"

namespace vx::db {

namespace {

// The token is replaced by text that ends in "deleted_at INTEGER" without a comma, so each synced
// table supplies the comma after it; without it the statement no longer parses. A singleton
// primary key with CHECK (singleton = 1) limits _write_ctx, local_device and org_keys to at most
// one row. sync_clock keeps one stamp per cell: writing three columns of one row takes three
// entries that differ only in col. The index on org_settings (key) is not unique, so two devices
// that each add the same key before syncing both keep their rows, and a lookup by key may return
// more than one.
constexpr std::string_view kMigration1 = R"sql(
-- Local tables: this device's own state, never synced.
CREATE TABLE _write_ctx (
  singleton       INTEGER PRIMARY KEY CHECK (singleton = 1),
  org_id          TEXT    NOT NULL,
  user_id         TEXT,
  device_id       TEXT    NOT NULL,
  hlc             TEXT    NOT NULL,
  now_ms          INTEGER NOT NULL,
  origin_seq      INTEGER NOT NULL,
  applying_remote INTEGER NOT NULL DEFAULT 0,
  source          TEXT    NOT NULL DEFAULT 'ui'
                  CHECK (source IN ('ui','sync','import','merge','system'))
);

CREATE TABLE local_device (
  singleton       INTEGER PRIMARY KEY CHECK (singleton = 1),
  device_id       TEXT    NOT NULL,
  org_id          TEXT,
  hlc_last        TEXT    NOT NULL,
  next_origin_seq INTEGER NOT NULL DEFAULT 1,
  device_pubkey   BLOB,
  installed_at    INTEGER NOT NULL,
  app_version     TEXT    NOT NULL
);

CREATE TABLE sync_vv (
  origin_device TEXT    PRIMARY KEY,
  max_seq       INTEGER NOT NULL
);

CREATE TABLE sync_clock (
  tbl           TEXT    NOT NULL,
  row_id        TEXT    NOT NULL,
  col           TEXT    NOT NULL,
  hlc           TEXT    NOT NULL,
  origin_device TEXT    NOT NULL,
  origin_seq    INTEGER NOT NULL,
  PRIMARY KEY (tbl, row_id, col)
) WITHOUT ROWID;
CREATE INDEX sync_clock_origin ON sync_clock (origin_device, origin_seq);

CREATE TABLE app_kv (
  key   TEXT PRIMARY KEY,
  value TEXT NOT NULL CHECK (json_valid(value))
);

CREATE TABLE org_keys (
  singleton             INTEGER PRIMARY KEY CHECK (singleton = 1),
  odk                   BLOB    NOT NULL,
  wrapped_odk           BLOB    NOT NULL,
  recovery_code         TEXT,
  recovery_confirmed_at INTEGER,
  created_at            INTEGER NOT NULL
);

-- Synced tables.
CREATE TABLE org_profile (
  {SYNC_COLS},
  name_ar             TEXT,
  name_en             TEXT,
  logo_sha256         TEXT,
  address_ar          TEXT,
  address_en          TEXT,
  phones              TEXT CHECK (phones IS NULL OR json_valid(phones)),
  email               TEXT,
  tax_registration_no TEXT,
  commercial_reg_no   TEXT,
  doctors_count       INTEGER,
  chairs_count        INTEGER,
  branches_count      INTEGER
);

CREATE TABLE branches (
  {SYNC_COLS},
  name_ar    TEXT,
  name_en    TEXT,
  address    TEXT,
  phone      TEXT,
  is_default INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE org_settings (
  {SYNC_COLS},
  key   TEXT NOT NULL,
  value TEXT CHECK (value IS NULL OR json_valid(value))
);
CREATE INDEX org_settings_key ON org_settings (key);

CREATE TABLE devices (
  {SYNC_COLS},
  name          TEXT,
  device_pubkey BLOB,
  branch_id     TEXT,
  last_seen_at  INTEGER,
  app_version   TEXT,
  status        TEXT NOT NULL DEFAULT 'active'
);

CREATE TABLE file_number_state (
  {SYNC_COLS},
  issuer_device_id     TEXT,
  last_issued          INTEGER NOT NULL DEFAULT 0,
  handoff_to_device_id TEXT,
  handoff_at_number    INTEGER,
  epoch                INTEGER NOT NULL DEFAULT 1
);

CREATE TABLE users (
  {SYNC_COLS},
  username           TEXT,
  display_name_ar    TEXT,
  display_name_en    TEXT,
  secret_kind        TEXT CHECK (secret_kind IN ('pin','password')),
  secret_hash        TEXT,
  is_owner           INTEGER NOT NULL DEFAULT 0,
  doctor_id          TEXT,
  preferred_language TEXT CHECK (preferred_language IN ('ar','en')),
  active             INTEGER NOT NULL DEFAULT 1,
  secret_changed_at  INTEGER
);
CREATE INDEX users_username ON users (username COLLATE NOCASE);

CREATE TABLE patient_categories (
  {SYNC_COLS},
  name_ar TEXT,
  name_en TEXT,
  active  INTEGER NOT NULL DEFAULT 1
);

-- The operations of whole-operation entries came with version 16.
CREATE TABLE audit_log (
  {SYNC_COLS},
  tbl       TEXT NOT NULL,
  row_id    TEXT NOT NULL,
  op        TEXT NOT NULL
            CHECK (op IN ('insert','update','delete','restore','conflict_lost','merge','import')),
  field     TEXT,
  old_value TEXT,
  new_value TEXT,
  source    TEXT NOT NULL
);
CREATE INDEX audit_row ON audit_log (tbl, row_id, created_at);
CREATE INDEX audit_time ON audit_log (created_at);
CREATE INDEX audit_user ON audit_log (created_by_user, created_at);
-- The home screen's count of recently lost conflict values reads one range of
-- this index instead of every audit entry of the month.
CREATE INDEX audit_op_time ON audit_log (op, created_at);
)sql";

// A CHECK fails only when it is false, not when it is NULL, so severity IN (...) admits NULL just
// as the longer form used for gender does; only NOT NULL refuses it. The indexes on file_number,
// national_id and e164 are not unique, so two patients with file number 120 can both be stored,
// and a lookup must expect several rows. patient_search has to stay although the next migration
// removes it: that DROP TABLE has no IF EXISTS and would fail without it. Creating it needs an
// SQLite library with FTS5 and its trigram tokenizer.
constexpr std::string_view kMigration2 = R"sql(
CREATE TABLE patients (
  {SYNC_COLS},
  file_number        INTEGER,
  legacy_file_number TEXT,
  name_ar            TEXT,
  name_en            TEXT,
  gender             TEXT CHECK (gender IS NULL OR gender IN ('m','f')),
  date_of_birth      TEXT,
  national_id        TEXT,
  address            TEXT,
  category_id        TEXT,
  notes              TEXT,
  merged_into_id     TEXT
);
CREATE INDEX patients_file_no ON patients (file_number);
CREATE INDEX patients_nid ON patients (national_id);
-- Partial: nearly every row has it NULL.
CREATE INDEX patients_merged ON patients (merged_into_id) WHERE merged_into_id IS NOT NULL;
CREATE INDEX patients_updated ON patients (updated_at);

CREATE TABLE patient_phones (
  {SYNC_COLS},
  patient_id TEXT,
  e164       TEXT,
  label      TEXT,
  is_primary INTEGER NOT NULL DEFAULT 0,
  sort       INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX patient_phones_patient ON patient_phones (patient_id);
CREATE INDEX patient_phones_e164 ON patient_phones (e164);

CREATE TABLE medical_questions (
  {SYNC_COLS},
  text_ar       TEXT,
  text_en       TEXT,
  answer_type   TEXT CHECK (answer_type IN ('yes_no','text','single_choice','multi_choice')),
  options       TEXT CHECK (options IS NULL OR json_valid(options)),
  alert_rule    TEXT CHECK (alert_rule IS NULL OR json_valid(alert_rule)),
  alert_text_ar TEXT,
  alert_text_en TEXT,
  sort          INTEGER NOT NULL DEFAULT 0,
  active        INTEGER NOT NULL DEFAULT 1
);

CREATE TABLE patient_medical_answers (
  {SYNC_COLS},
  patient_id  TEXT,
  question_id TEXT,
  value       TEXT CHECK (value IS NULL OR json_valid(value)),
  details     TEXT
);
CREATE INDEX pma_patient ON patient_medical_answers (patient_id);

CREATE TABLE patient_alerts (
  {SYNC_COLS},
  patient_id TEXT,
  severity   TEXT CHECK (severity IN ('info','warning','critical')),
  text       TEXT,
  active     INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX patient_alerts_patient ON patient_alerts (patient_id);

CREATE TABLE alert_acknowledgements (
  {SYNC_COLS},
  patient_id TEXT NOT NULL,
  alerts     TEXT NOT NULL CHECK (json_valid(alerts))
);
CREATE INDEX alert_ack_patient ON alert_acknowledgements (patient_id, created_at);

CREATE TABLE attachments (
  {SYNC_COLS},
  patient_id    TEXT,
  kind          TEXT CHECK (kind IN ('image','pdf','document','other')),
  sha256        TEXT    NOT NULL,
  mime          TEXT    NOT NULL,
  size_bytes    INTEGER NOT NULL,
  original_name TEXT,
  title         TEXT,
  notes         TEXT
);
CREATE INDEX attachments_patient ON attachments (patient_id);
CREATE INDEX attachments_sha ON attachments (sha256);

CREATE TABLE duplicate_candidates (
  {SYNC_COLS},
  patient_a_id     TEXT,
  patient_b_id     TEXT,
  reasons          TEXT CHECK (reasons IS NULL OR json_valid(reasons)),
  score            INTEGER,
  status           TEXT NOT NULL DEFAULT 'open' CHECK (status IN ('open','dismissed','merged')),
  detected_by      TEXT CHECK (detected_by IN ('create','sync','import','manual')),
  resolved_by_user TEXT,
  resolved_at      INTEGER
);
CREATE INDEX dup_status ON duplicate_candidates (status);

CREATE TABLE patient_merges (
  {SYNC_COLS},
  survivor_id   TEXT NOT NULL,
  merged_id     TEXT NOT NULL,
  moved_counts  TEXT NOT NULL CHECK (json_valid(moved_counts)),
  field_choices TEXT NOT NULL CHECK (json_valid(field_choices))
);
CREATE INDEX patient_merges_merged ON patient_merges (merged_id);

-- Local: the sealed content files present on this device.
CREATE TABLE blob_store (
  sha256     TEXT    PRIMARY KEY,
  size_bytes INTEGER NOT NULL,
  mime       TEXT    NOT NULL,
  rel_path   TEXT    NOT NULL,
  stored_at  INTEGER NOT NULL
);

-- Replaced by the digit and name indexes in version 3.
CREATE VIRTUAL TABLE patient_search USING fts5(
  names, phones, national_id, file_number,
  tokenize = 'trigram'
);
)sql";

// The search indexes refer to patients by rowid; nothing ever renumbers them
// (no VACUUM). The fill uses the same rules as the triggers that keep them.
constexpr std::string_view kMigration3 = R"sql(
CREATE TABLE patient_digit_index (
  kind          INTEGER NOT NULL,
  digits        TEXT    NOT NULL,
  patient_rowid INTEGER NOT NULL,
  PRIMARY KEY (kind, digits, patient_rowid)
) WITHOUT ROWID;
CREATE INDEX patient_digit_index_patient ON patient_digit_index (patient_rowid);

CREATE TABLE patient_name_index (
  term          TEXT    NOT NULL,
  patient_rowid INTEGER NOT NULL,
  PRIMARY KEY (term, patient_rowid)
) WITHOUT ROWID;
CREATE INDEX patient_name_index_patient ON patient_name_index (patient_rowid);

-- Kind 1: suffixes of each live phone's national number ("+20" or "+" cut off).
INSERT OR IGNORE INTO patient_digit_index (kind, digits, patient_rowid)
SELECT 1, s.value, p.rowid
  FROM patient_phones AS ph
  JOIN patients AS p ON p.id = ph.patient_id
  JOIN json_each(vx_digit_suffixes(
         CASE WHEN substr(ph.e164, 1, 3) = '+20' THEN substr(ph.e164, 4)
              ELSE substr(ph.e164, 2) END)) AS s
 WHERE ph.deleted_at IS NULL;

-- Kind 2: the whole national identity number.
INSERT OR IGNORE INTO patient_digit_index (kind, digits, patient_rowid)
SELECT 2, national_id, rowid
  FROM patients
 WHERE national_id IS NOT NULL AND national_id <> '';

INSERT OR IGNORE INTO patient_name_index (term, patient_rowid)
SELECT t.value, p.rowid
  FROM patients AS p
  JOIN json_each(vx_name_terms(coalesce(p.name_ar, '') || ' ' || coalesce(p.name_en, ''), 64)) AS t;

DROP TABLE patient_search;

ALTER TABLE attachments ADD COLUMN preview_sha256 TEXT;
)sql";

// BETWEEN includes both ends, so an interval may end at minute 1440, which is 24 × 60, while 1441
// and weekday 0 are refused. Each bound is checked by itself; the table does not compare start_min
// with end_min. The indexes on doctor and chair put start_at second, so one doctor's appointments
// within a span of time form a single range, already in time order. An appointment may leave its
// status NULL, but a status event must name both statuses and its time. A new status value for
// appointments means rebuilding the table, since its CHECK cannot be altered.
constexpr std::string_view kMigration4 = R"sql(
CREATE TABLE doctors (
  {SYNC_COLS},
  name_ar   TEXT,
  name_en   TEXT,
  user_id   TEXT,
  color     TEXT,
  specialty TEXT,
  phone     TEXT,
  active    INTEGER NOT NULL DEFAULT 1,
  sort      INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE chairs (
  {SYNC_COLS},
  name_ar   TEXT,
  name_en   TEXT,
  branch_id TEXT,
  active    INTEGER NOT NULL DEFAULT 1,
  sort      INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE doctor_schedules (
  {SYNC_COLS},
  doctor_id TEXT,
  weekday   INTEGER CHECK (weekday BETWEEN 1 AND 7),
  start_min INTEGER CHECK (start_min BETWEEN 0 AND 1440),
  end_min   INTEGER CHECK (end_min BETWEEN 0 AND 1440),
  branch_id TEXT
);
CREATE INDEX doctor_schedules_doctor ON doctor_schedules (doctor_id);

CREATE TABLE schedule_exceptions (
  {SYNC_COLS},
  doctor_id TEXT,
  date_from TEXT,
  date_to   TEXT,
  kind      TEXT CHECK (kind IN ('off','custom')),
  intervals TEXT CHECK (intervals IS NULL OR json_valid(intervals)),
  reason    TEXT
);
CREATE INDEX schedule_exceptions_dates ON schedule_exceptions (date_from, date_to);

CREATE TABLE procedures_catalog (
  {SYNC_COLS},
  code                 TEXT,
  name_ar              TEXT,
  name_en              TEXT,
  default_duration_min INTEGER,
  default_price_pt     INTEGER,
  active               INTEGER NOT NULL DEFAULT 1,
  sort                 INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE appointments (
  {SYNC_COLS},
  kind             TEXT CHECK (kind IN ('booked','walk_in')),
  patient_id       TEXT,
  walkin_name      TEXT,
  walkin_phone     TEXT,
  doctor_id        TEXT,
  chair_id         TEXT,
  branch_id        TEXT,
  start_at         INTEGER,
  end_at           INTEGER,
  duration_min     INTEGER,
  status           TEXT CHECK (status IN ('booked','arrived','in_chair','done','no_show','cancelled')),
  procedure_id     TEXT,
  reason           TEXT,
  notes            TEXT,
  arrived_at       INTEGER,
  in_chair_at      INTEGER,
  done_at          INTEGER,
  no_show_at       INTEGER,
  cancelled_at     INTEGER,
  cancel_reason    TEXT,
  queue_rank       TEXT,
  reminder_sent_at INTEGER,
  follow_up_of     TEXT
);
CREATE INDEX appt_start ON appointments (start_at);
CREATE INDEX appt_doctor ON appointments (doctor_id, start_at);
CREATE INDEX appt_chair ON appointments (chair_id, start_at);
CREATE INDEX appt_patient ON appointments (patient_id);
CREATE INDEX appt_arrived ON appointments (arrived_at);

CREATE TABLE appointment_status_events (
  {SYNC_COLS},
  appointment_id  TEXT    NOT NULL,
  from_status     TEXT    NOT NULL,
  to_status       TEXT    NOT NULL,
  at              INTEGER NOT NULL,
  reason          TEXT,
  undoes_event_id TEXT
);
CREATE INDEX appt_events_appt ON appointment_status_events (appointment_id, at);

CREATE TABLE message_templates (
  {SYNC_COLS},
  purpose    TEXT CHECK (purpose IN ('reminder','custom')),
  name       TEXT,
  body_ar    TEXT,
  body_en    TEXT,
  is_default INTEGER NOT NULL DEFAULT 0
);
)sql";

// Within visits_open every entry has status 'open', so doctor_id is what really orders it: a query
// for status = 'open' and one doctor reads just that doctor's open visits, and closing a visit
// takes it out of the index. SQLite uses a partial index only when the query's own conditions
// imply the index's WHERE; an equality on appointment_id does so for visits_appointment, because
// NULL equals nothing. visits_patient returns one patient's visits ordered by the text of
// visit_date, so that order is chronological only if the dates are written in a form that sorts as
// text.
constexpr std::string_view kMigration5 = R"sql(
CREATE TABLE visits (
  {SYNC_COLS},
  patient_id      TEXT,
  appointment_id  TEXT,
  doctor_id       TEXT,
  chair_id        TEXT,
  branch_id       TEXT,
  visit_date      TEXT,
  started_at      INTEGER,
  ended_at        INTEGER,
  chief_complaint TEXT,
  status          TEXT CHECK (status IN ('open','closed'))
);
CREATE INDEX visits_patient ON visits (patient_id, visit_date);
CREATE INDEX visits_appointment ON visits (appointment_id) WHERE appointment_id IS NOT NULL;
CREATE INDEX visits_open ON visits (status, doctor_id) WHERE status = 'open';
)sql";

// The range on tooth_fdi checks only the outer limits: 10 and 86 are refused, but 19 passes
// although it lies between valid-looking groups, so the constraint alone does not prove that a
// number names a tooth. NULL passes too, as it does for condition and source. The index serves all
// findings of a patient and those of one tooth of that patient, but not a search by tooth alone,
// since patient_id leads. The lookup by performed_procedure_id gets its index from the runner's
// upkeep list instead of from a migration.
constexpr std::string_view kMigration6 = R"sql(
CREATE TABLE tooth_findings (
  {SYNC_COLS},
  patient_id             TEXT,
  tooth_fdi              INTEGER CHECK (tooth_fdi BETWEEN 11 AND 85),
  surfaces               TEXT,
  condition              TEXT CHECK (condition IN ('caries','filling','crown','rct','missing','implant',
                                                   'bridge','extraction_needed','other')),
  material               TEXT,
  notes                  TEXT,
  recorded_visit_id      TEXT,
  source                 TEXT CHECK (source IN ('exam','procedure','import')),
  performed_procedure_id TEXT
);
CREATE INDEX tooth_findings_patient ON tooth_findings (patient_id, tooth_fdi);
)sql";

// SQLite adds a NOT NULL column only with a default that is not NULL, so scope needs its DEFAULT:
// a procedure stored before this version then reads as 'tooth', with category_id and chart_effect
// NULL. Each chart_effect value is also an allowed condition in tooth_findings, so an effect
// copied there passes that table's CHECK; a value added only here would be refused on that write.
// The conditions 'caries', 'extraction_needed' and 'other' are not effects. The index comes last
// because its column must exist first.
constexpr std::string_view kMigration7 = R"sql(
CREATE TABLE procedure_categories (
  {SYNC_COLS},
  name_ar TEXT,
  name_en TEXT,
  sort    INTEGER NOT NULL DEFAULT 0,
  active  INTEGER NOT NULL DEFAULT 1
);

ALTER TABLE procedures_catalog ADD COLUMN category_id TEXT;
ALTER TABLE procedures_catalog ADD COLUMN scope TEXT NOT NULL DEFAULT 'tooth'
  CHECK (scope IN ('tooth','surface','arch','mouth'));
ALTER TABLE procedures_catalog ADD COLUMN chart_effect TEXT
  CHECK (chart_effect IS NULL OR chart_effect IN ('filling','crown','rct','implant','bridge','missing'));
CREATE INDEX procedures_catalog_category ON procedures_catalog (category_id);
)sql";

// qty must be at least 1 and cannot be NULL, while unit_price_pt may be NULL or 0: an item without
// a price and an item priced at zero are different rows to a reader. The rebuild in version 13
// copies this table's columns by name, so renaming or removing one here would make that INSERT
// fail on every new database. It also creates plan_items_plan and plan_items_tooth again, because
// dropping a table drops its indexes. A plan_id or phase_id may point to a row that has not
// arrived yet, so joins to the parent can come back empty.
constexpr std::string_view kMigration8 = R"sql(
CREATE TABLE treatment_plans (
  {SYNC_COLS},
  patient_id  TEXT,
  doctor_id   TEXT,
  title       TEXT,
  status      TEXT CHECK (status IN ('draft','accepted','completed','cancelled')),
  accepted_at INTEGER,
  notes       TEXT
);
CREATE INDEX plans_patient ON treatment_plans (patient_id);

CREATE TABLE treatment_plan_phases (
  {SYNC_COLS},
  plan_id TEXT,
  name    TEXT,
  sort    INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX plan_phases_plan ON treatment_plan_phases (plan_id);

-- 'declined' came with version 13, which rebuilds the table.
CREATE TABLE treatment_plan_items (
  {SYNC_COLS},
  plan_id       TEXT,
  phase_id      TEXT,
  procedure_id  TEXT,
  tooth_fdi     INTEGER CHECK (tooth_fdi IS NULL OR tooth_fdi BETWEEN 11 AND 85),
  surfaces      TEXT,
  arch          TEXT CHECK (arch IS NULL OR arch IN ('upper','lower')),
  description   TEXT,
  qty           INTEGER NOT NULL DEFAULT 1 CHECK (qty > 0),
  unit_price_pt INTEGER CHECK (unit_price_pt IS NULL OR unit_price_pt >= 0),
  status        TEXT CHECK (status IN ('planned','in_progress','done')),
  sort          INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX plan_items_plan ON treatment_plan_items (plan_id);
CREATE INDEX plan_items_tooth ON treatment_plan_items (tooth_fdi);
)sql";

// This table has no status column; a row refers to another through voids_id, and perf_voids finds
// the rows that name a given id. Reading a performed procedure by itself therefore does not tell
// whether another row voids it; that takes a second lookup. Unlike the plan items, qty, tooth_fdi
// and arch carry no CHECK here, so the database accepts a qty of -1 or an arch outside 'upper' and
// 'lower', and code that copies such values into a plan item can meet that table's constraints.
// perf_item and perf_voids leave out rows where their column is NULL, which keeps them small.
constexpr std::string_view kMigration9 = R"sql(
CREATE TABLE performed_procedures (
  {SYNC_COLS},
  visit_id      TEXT,
  plan_item_id  TEXT,
  procedure_id  TEXT,
  doctor_id     TEXT,
  tooth_fdi     INTEGER,
  surfaces      TEXT,
  arch          TEXT,
  qty           INTEGER NOT NULL DEFAULT 1,
  unit_price_pt INTEGER,
  performed_at  INTEGER,
  notes         TEXT,
  voids_id      TEXT
);
CREATE INDEX perf_visit ON performed_procedures (visit_id);
CREATE INDEX perf_item ON performed_procedures (plan_item_id) WHERE plan_item_id IS NOT NULL;
CREATE INDEX perf_voids ON performed_procedures (voids_id) WHERE voids_id IS NOT NULL;
)sql";

// notes_patient is built on created_at, a column that appears only once the token is expanded, so
// this text cannot run as it stands. It gives one patient's notes in order of creation; notes with
// the same created_at have no further order unless the query adds one, such as id. A template has
// a body in each of two languages, but a note holds a single body, so changing a template later
// leaves notes already written as they were. No index here covers amends_id: a search for a note's
// amendments is best narrowed by patient_id or visit_id, otherwise it reads the whole table.
constexpr std::string_view kMigration10 = R"sql(
CREATE TABLE note_templates (
  {SYNC_COLS},
  title        TEXT,
  body_ar      TEXT,
  body_en      TEXT,
  procedure_id TEXT,
  sort         INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE clinical_notes (
  {SYNC_COLS},
  patient_id  TEXT,
  visit_id    TEXT,
  doctor_id   TEXT,
  tooth_fdi   INTEGER CHECK (tooth_fdi IS NULL OR tooth_fdi BETWEEN 11 AND 85),
  body        TEXT,
  template_id TEXT,
  amends_id   TEXT
);
CREATE INDEX notes_patient ON clinical_notes (patient_id, created_at);
CREATE INDEX notes_visit ON clinical_notes (visit_id);
)sql";

// Rows hold only the hashes and details of an image, not its bytes. This table is synced while
// blob_store lists the files present on one device, so a row can arrive whose sha256 has no entry
// there; an inner join of the two would hide that image, while a left join keeps it. sha256, mime
// and size_bytes may be NULL here, although attachments requires all three, so code shared by both
// tables has to handle NULL. There is also no index on sha256 as attachments has, so finding the
// images that use a given hash reads the table.
constexpr std::string_view kMigration11 = R"sql(
CREATE TABLE clinical_images (
  {SYNC_COLS},
  patient_id     TEXT,
  visit_id       TEXT,
  tooth_fdi      INTEGER CHECK (tooth_fdi IS NULL OR tooth_fdi BETWEEN 11 AND 85),
  kind           TEXT CHECK (kind IN ('xray','photo','other')),
  sha256         TEXT,
  preview_sha256 TEXT,
  mime           TEXT,
  size_bytes     INTEGER,
  original_name  TEXT,
  title          TEXT,
  notes          TEXT,
  taken_on       TEXT
);
CREATE INDEX images_patient ON clinical_images (patient_id, created_at);
CREATE INDEX images_visit ON clinical_images (visit_id);
)sql";

// The column has no default, so every finding stored before this version reads NULL in it, and the
// partial index starts out empty. It fills only as findings receive a value, and a search by
// equality on the column can use it. In the table's column order the new column comes after
// performed_procedure_id, on new and upgraded databases alike, because both run the same ALTER
// TABLE; adding it to the CREATE TABLE of version 6 instead would make this statement fail with a
// duplicate column on a new database.
constexpr std::string_view kMigration12 = R"sql(
ALTER TABLE tooth_findings ADD COLUMN cleared_by_performed_id TEXT;
CREATE INDEX tooth_findings_cleared ON tooth_findings (cleared_by_performed_id)
  WHERE cleared_by_performed_id IS NOT NULL;
)sql";

// SQLite cannot change a CHECK constraint, so the table is rebuilt. The trash
// view reads it and would block the rename; the regeneration recreates it.
constexpr std::string_view kMigration13 = R"sql(
DROP VIEW IF EXISTS v_trash;

CREATE TABLE treatment_plan_items_new (
  {SYNC_COLS},
  plan_id         TEXT,
  phase_id        TEXT,
  procedure_id    TEXT,
  tooth_fdi       INTEGER CHECK (tooth_fdi IS NULL OR tooth_fdi BETWEEN 11 AND 85),
  surfaces        TEXT,
  arch            TEXT CHECK (arch IS NULL OR arch IN ('upper','lower')),
  description     TEXT,
  qty             INTEGER NOT NULL DEFAULT 1 CHECK (qty > 0),
  unit_price_pt   INTEGER CHECK (unit_price_pt IS NULL OR unit_price_pt >= 0),
  status          TEXT CHECK (status IN ('planned','in_progress','done','declined')),
  sort            INTEGER NOT NULL DEFAULT 0,
  declined_on     TEXT,
  declined_reason TEXT
);

INSERT INTO treatment_plan_items_new (
  id, org_id, created_at, created_by_user, created_by_device,
  updated_at, updated_by_user, updated_by_device, hlc, deleted_at,
  plan_id, phase_id, procedure_id, tooth_fdi, surfaces, arch,
  description, qty, unit_price_pt, status, sort)
SELECT
  id, org_id, created_at, created_by_user, created_by_device,
  updated_at, updated_by_user, updated_by_device, hlc, deleted_at,
  plan_id, phase_id, procedure_id, tooth_fdi, surfaces, arch,
  description, qty, unit_price_pt, status, sort
FROM treatment_plan_items;

DROP TABLE treatment_plan_items;
ALTER TABLE treatment_plan_items_new RENAME TO treatment_plan_items;
CREATE INDEX plan_items_plan ON treatment_plan_items (plan_id);
CREATE INDEX plan_items_tooth ON treatment_plan_items (tooth_fdi);
)sql";

// CHECK (amount_pt <> 0) refuses only zero: 500 and -500 are both stored, so a sum over payments
// must respect the sign, and NULL also passes. An installment plan may apply to an invoice, but
// invoices and payments apply only to a visit or a plan; no constraint ties applies_to to the id
// column it names, so the writer must set both alike. A line holds its own description, price and
// vat_exempt, so a later change to the catalogue leaves it unchanged. Series are not unique per
// device, and discount_kind and discount_value can be NULL independently of each other.
constexpr std::string_view kMigration14 = R"sql(
CREATE TABLE payment_methods (
  {SYNC_COLS},
  code    TEXT,
  name_ar TEXT,
  name_en TEXT,
  sort    INTEGER NOT NULL DEFAULT 0,
  active  INTEGER NOT NULL DEFAULT 1
);

CREATE TABLE number_series (
  {SYNC_COLS},
  series      TEXT CHECK (series IN ('invoice','receipt')),
  device_id   TEXT,
  prefix      TEXT,
  last_issued INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE invoices (
  {SYNC_COLS},
  invoice_number  TEXT,
  patient_id      TEXT,
  applies_to      TEXT CHECK (applies_to IN ('visit','plan')),
  visit_id        TEXT,
  plan_id         TEXT,
  status          TEXT CHECK (status IN ('draft','issued','void')),
  issued_at       INTEGER,
  voided_at       INTEGER,
  void_reason     TEXT,
  reissue_of      TEXT,
  subtotal_pt     INTEGER NOT NULL DEFAULT 0,
  discount_kind   TEXT CHECK (discount_kind IS NULL OR discount_kind IN ('percent','amount')),
  discount_value  INTEGER,
  discount_reason TEXT,
  discount_pt     INTEGER NOT NULL DEFAULT 0,
  vat_rate_bp     INTEGER NOT NULL DEFAULT 0,
  vat_pt          INTEGER NOT NULL DEFAULT 0,
  total_pt        INTEGER NOT NULL DEFAULT 0,
  notes           TEXT,
  payer_kind      TEXT,
  payer_id        TEXT,
  external_ref    TEXT
);
CREATE INDEX invoices_patient ON invoices (patient_id);
CREATE INDEX invoices_visit ON invoices (visit_id) WHERE visit_id IS NOT NULL;
CREATE INDEX invoices_plan ON invoices (plan_id) WHERE plan_id IS NOT NULL;

CREATE TABLE invoice_lines (
  {SYNC_COLS},
  invoice_id             TEXT,
  performed_procedure_id TEXT,
  procedure_id           TEXT,
  description_ar         TEXT,
  description_en         TEXT,
  tooth_fdi              INTEGER,
  surfaces               TEXT,
  arch                   TEXT,
  qty                    INTEGER NOT NULL DEFAULT 1,
  unit_price_pt          INTEGER NOT NULL DEFAULT 0,
  discount_kind          TEXT CHECK (discount_kind IS NULL OR discount_kind IN ('percent','amount')),
  discount_value         INTEGER,
  discount_reason        TEXT,
  discount_pt            INTEGER NOT NULL DEFAULT 0,
  share_pt               INTEGER NOT NULL DEFAULT 0,
  vat_exempt             INTEGER NOT NULL DEFAULT 0,
  vat_pt                 INTEGER NOT NULL DEFAULT 0,
  line_total_pt          INTEGER NOT NULL DEFAULT 0,
  sort                   INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX invoice_lines_invoice ON invoice_lines (invoice_id);
CREATE INDEX invoice_lines_performed ON invoice_lines (performed_procedure_id)
  WHERE performed_procedure_id IS NOT NULL;

CREATE TABLE payments (
  {SYNC_COLS},
  receipt_number TEXT,
  applies_to     TEXT CHECK (applies_to IN ('visit','plan')),
  visit_id       TEXT,
  plan_id        TEXT,
  installment_id TEXT,
  amount_pt      INTEGER CHECK (amount_pt <> 0),
  method_id      TEXT,
  received_at    INTEGER,
  reference      TEXT,
  notes          TEXT,
  reverses_id    TEXT
);
CREATE INDEX payments_visit ON payments (visit_id) WHERE visit_id IS NOT NULL;
CREATE INDEX payments_plan ON payments (plan_id) WHERE plan_id IS NOT NULL;
CREATE INDEX payments_installment ON payments (installment_id) WHERE installment_id IS NOT NULL;
CREATE INDEX payments_reverses ON payments (reverses_id) WHERE reverses_id IS NOT NULL;

CREATE TABLE installment_plans (
  {SYNC_COLS},
  patient_id TEXT,
  applies_to TEXT CHECK (applies_to IN ('visit','plan','invoice')),
  visit_id   TEXT,
  plan_id    TEXT,
  invoice_id TEXT,
  total_pt   INTEGER,
  status     TEXT CHECK (status IN ('active','cancelled')),
  notes      TEXT
);
CREATE INDEX installment_plans_patient ON installment_plans (patient_id);

CREATE TABLE installments (
  {SYNC_COLS},
  installment_plan_id TEXT,
  seq                 INTEGER,
  due_date            TEXT,
  amount_pt           INTEGER
);
CREATE INDEX installments_plan ON installments (installment_plan_id);

ALTER TABLE procedures_catalog ADD COLUMN vat_exempt INTEGER NOT NULL DEFAULT 0;
ALTER TABLE patient_categories ADD COLUMN discount_kind TEXT
  CHECK (discount_kind IS NULL OR discount_kind IN ('percent','amount'));
ALTER TABLE patient_categories ADD COLUMN discount_value INTEGER;
)sql";

// copies must lie between 1 and 99, so 0 and 100 are both refused, and a row that leaves it out
// gets 1. is_copy is a separate flag: three sheets printed in one go are copies = 3 in one row,
// whatever is_copy says. doc_id may be NULL, and equality on it then matches nothing, so such rows
// are found by doc_kind alone, which leads the index. paper and printer accept any text, but a new
// doc_kind, language or output requires a rebuild of the table, as version 16 does for the audit
// operations.
constexpr std::string_view kMigration15 = R"sql(
CREATE TABLE print_log (
  {SYNC_COLS},
  doc_kind   TEXT    NOT NULL CHECK (doc_kind IN ('invoice','receipt','statement','plan','card','test')),
  doc_id     TEXT,
  doc_number TEXT,
  patient_id TEXT,
  language   TEXT    NOT NULL CHECK (language IN ('ar','en')),
  paper      TEXT    NOT NULL,
  output     TEXT    NOT NULL CHECK (output IN ('printer','pdf')),
  printer    TEXT,
  copies     INTEGER NOT NULL DEFAULT 1 CHECK (copies BETWEEN 1 AND 99),
  is_copy    INTEGER NOT NULL DEFAULT 0,
  details    TEXT
);
CREATE INDEX print_log_doc ON print_log (doc_kind, doc_id);
)sql";

// Rebuilt to admit the whole-operation entries; rows are copied unchanged.
constexpr std::string_view kMigration16 = R"sql(
DROP VIEW IF EXISTS v_trash;

CREATE TABLE audit_log_new (
  {SYNC_COLS},
  tbl       TEXT NOT NULL,
  row_id    TEXT NOT NULL,
  op        TEXT NOT NULL
            CHECK (op IN ('insert','update','delete','restore','conflict_lost','merge','import',
                          'backup','backup_failed','restore_backup','export')),
  field     TEXT,
  old_value TEXT,
  new_value TEXT,
  source    TEXT NOT NULL
);

INSERT INTO audit_log_new SELECT * FROM audit_log;

DROP TABLE audit_log;
ALTER TABLE audit_log_new RENAME TO audit_log;
CREATE INDEX audit_row ON audit_log (tbl, row_id, created_at);
CREATE INDEX audit_time ON audit_log (created_at);
CREATE INDEX audit_user ON audit_log (created_by_user, created_at);
CREATE INDEX audit_op_time ON audit_log (op, created_at);
)sql";

// A device row written before this version reads NULL here, so readers must handle a missing
// secret until something stores one. ADD COLUMN has no IF NOT EXISTS form, and a second run would
// fail with a duplicate column; the version number committed in the same transaction is what
// prevents that. After a crash before the commit, neither the column nor the new version is there,
// and the next start runs the step again.
constexpr std::string_view kMigration17 = R"sql(
ALTER TABLE local_device ADD COLUMN device_secret BLOB;
)sql";

// Existing invoices and plans read 0 in the new column, and SQLite takes that value from the
// schema without rewriting the rows. Their updated_at and hlc therefore stay as they were, and the
// upgrade does not make old records look freshly edited. Both statements share one transaction: if
// the second fails, the column added to invoices is undone with it. No CHECK limits the flag to 0
// and 1, so a test for = 1 and a test for <> 0 agree only while writers keep to those two values.
constexpr std::string_view kMigration18 = R"sql(
ALTER TABLE invoices ADD COLUMN is_opening_balance INTEGER NOT NULL DEFAULT 0;
ALTER TABLE treatment_plans ADD COLUMN is_opening_balance INTEGER NOT NULL DEFAULT 0;
)sql";

// sync_clock has one entry per cell, so DISTINCT folds each change into one row: if device A wrote
// three columns under sequence 7, the three entries become one sync_tx row with vv {"A":7} and no
// user. The table must be created before this fill, and the fill reads sync_clock in the same
// transaction. cloud_uploaded starts at 0, so files already stored count as not yet uploaded. The
// number indexes are not unique: two devices may issue the same number, and both documents must
// remain storable so that number_conflicts can list them.
constexpr std::string_view kMigration19 = R"sql(
CREATE TABLE sync_tx (
  origin_device TEXT    NOT NULL,
  origin_seq    INTEGER NOT NULL,
  user_id       TEXT,
  vv            TEXT    NOT NULL CHECK (json_valid(vv)),
  PRIMARY KEY (origin_device, origin_seq)
) WITHOUT ROWID;

-- History written before this version is taken to know only itself.
INSERT OR IGNORE INTO sync_tx (origin_device, origin_seq, user_id, vv)
SELECT DISTINCT origin_device, origin_seq, NULL, json_object(origin_device, origin_seq)
  FROM sync_clock;

-- 'lan', peer_pubkey and paired_at are never set: there is no direct link.
CREATE TABLE sync_peers (
  peer_id      TEXT    PRIMARY KEY,
  kind         TEXT    NOT NULL CHECK (kind IN ('lan','cloud','file')),
  display_name TEXT    NOT NULL,
  peer_pubkey  BLOB,
  paired_at    INTEGER,
  last_sync_at INTEGER,
  last_peer_vv TEXT,
  enabled      INTEGER NOT NULL DEFAULT 1
);

CREATE TABLE sync_runs (
  id               TEXT    PRIMARY KEY,
  peer_id          TEXT,
  channel          TEXT    NOT NULL CHECK (channel IN ('lan','cloud','file_export','file_import')),
  started_at       INTEGER NOT NULL,
  finished_at      INTEGER,
  status           TEXT    NOT NULL CHECK (status IN ('running','ok','partial','failed')),
  sent_count       INTEGER NOT NULL DEFAULT 0,
  received_count   INTEGER NOT NULL DEFAULT 0,
  conflicts_merged INTEGER NOT NULL DEFAULT 0,
  duplicates_found INTEGER NOT NULL DEFAULT 0,
  blobs_sent       INTEGER NOT NULL DEFAULT 0,
  blobs_received   INTEGER NOT NULL DEFAULT 0,
  clock_skew_ms    INTEGER,
  error            TEXT,
  details          TEXT CHECK (details IS NULL OR json_valid(details))
);
CREATE INDEX sync_runs_started ON sync_runs (started_at);

ALTER TABLE blob_store ADD COLUMN cloud_uploaded INTEGER NOT NULL DEFAULT 0;

-- The number-clash check looks documents up by number.
CREATE INDEX invoices_number ON invoices (invoice_number);
CREATE INDEX payments_receipt ON payments (receipt_number);

CREATE TABLE number_conflicts (
  {SYNC_COLS},
  series     TEXT,
  number     TEXT,
  record_ids TEXT CHECK (record_ids IS NULL OR json_valid(record_ids)),
  status     TEXT DEFAULT 'open' CHECK (status IS NULL OR status IN ('open','resolved')),
  resolution TEXT
);

CREATE TABLE schedule_conflicts (
  {SYNC_COLS},
  appointment_a_id TEXT,
  appointment_b_id TEXT,
  conflict_on      TEXT CHECK (conflict_on IS NULL OR conflict_on IN ('doctor','chair','both')),
  status           TEXT DEFAULT 'open' CHECK (status IS NULL OR status IN ('open','resolved','ignored'))
);
)sql";

// On an upgraded device the existing row reads 0 until a value is written, so readers must accept
// 0 as a starting point. With this step local_device ends in app_version, device_secret,
// wall_last, in that order on every database, since new ones also run versions 1 and 17 first.
// Code that inserts into this table should name its columns, because an INSERT without a column
// list must supply a value for each column and breaks whenever a migration adds one.
constexpr std::string_view kMigration20 = R"sql(
ALTER TABLE local_device ADD COLUMN wall_last INTEGER NOT NULL DEFAULT 0;
)sql";

}  // namespace

// Entries must stand in ascending order of version: the runner stops at the first one above its
// target and skips those at or below the stored version, which it reads once before the loop. For
// a database at 12 it skips 1 to 12 and runs 13 onwards, each in its own transaction; if 16 fails,
// the database stays at 15 and the next run resumes at 16. One entry more than SCHEMA_VERSION does
// not compile, but one too few does, leaving a value-initialized last element, so a new migration
// needs its text, its entry and the raised constant together.
constexpr std::array<Migration, SCHEMA_VERSION> MIGRATIONS = {{
    {1, kMigration1},   {2, kMigration2},   {3, kMigration3},   {4, kMigration4},
    {5, kMigration5},   {6, kMigration6},   {7, kMigration7},   {8, kMigration8},
    {9, kMigration9},   {10, kMigration10}, {11, kMigration11}, {12, kMigration12},
    {13, kMigration13}, {14, kMigration14}, {15, kMigration15}, {16, kMigration16},
    {17, kMigration17}, {18, kMigration18}, {19, kMigration19}, {20, kMigration20},
}};

}  // namespace vx::db
