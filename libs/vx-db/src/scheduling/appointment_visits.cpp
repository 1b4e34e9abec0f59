#include "vx/db/scheduling/appointment_visits.hpp"

#include <limits>

#include "vx/db/store/column_read.hpp"
#include "vx/core/civil_date.hpp"
#include "vx/core/clinic_time.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/store/trimmed_text.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/settings.hpp"

namespace vx::db {

namespace {

using namespace column_read;

// Runs `sql` with ?1 = `id` and gives the first row's column 0 as optional text.
DbResult<std::optional<std::string>> first_id(Connection& conn, std::string_view sql, std::string_view id) {
  auto st = conn.prepare(sql);
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  if (auto b = st->bind_text(1, id); !b) return std::unexpected(db_error_from_sqlite(b.error()));
  auto row = step(*st);
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<std::string>{};
  auto v = required_text(*st, 0);
  if (!v) return std::unexpected(v.error());
  return std::optional<std::string>{std::move(*v)};
}

// `sql` is a fixed text: a visit list counts once per visit, so the
// statement comes from the connection's cache rather than being prepared each time.
DbResult<std::uint32_t> count(Connection& conn, std::string_view sql, std::string_view id) {
  auto st = conn.cached(sql);
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  if (auto b = st->bind_text(1, id); !b) return std::unexpected(db_error_from_sqlite(b.error()));
  auto row = step(*st);
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::uint32_t{0};
  auto n = required_unsigned(*st, 0, std::numeric_limits<std::uint32_t>::max());
  if (!n) return std::unexpected(n.error());
  return static_cast<std::uint32_t>(*n);
}

}  // namespace

std::string clinic_today_from_ctx(WriteTx& tx) {
  const auto zone = clinic_time_zone(tx.conn);
  return vx::core::date_to_text(vx::core::utc_ms_to_local_date_minute(zone, tx.now_ms).date);
}

DbResult<std::optional<std::string>> open_visit_for_appointment(WriteTx& tx, std::string_view appointment_id) {
  using Absent = std::optional<std::string>;
  auto st = tx.conn.prepare(
      "SELECT patient_id, doctor_id, chair_id, reason FROM appointments WHERE id = ?1 AND deleted_at IS NULL");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  if (auto b = st->bind_text(1, appointment_id); !b) return std::unexpected(db_error_from_sqlite(b.error()));
  auto row = step(*st);
  if (!row) return std::unexpected(row.error());
  if (!*row) return Absent{};
  std::optional<std::string> fields[4];
  for (int i = 0; i < 4; ++i) {
    auto v = optional_text(*st, i);
    if (!v) return std::unexpected(v.error());
    fields[i] = std::move(*v);
  }
  st->reset();
  const auto& [patient_id, doctor_id, chair_id, reason] = fields;
  if (!patient_id) return Absent{};

  auto visit = tx.conn.prepare("SELECT id, status FROM visits WHERE appointment_id = ?1 AND deleted_at IS NULL");
  if (!visit) return std::unexpected(db_error_from_sqlite(visit.error()));
  if (auto b = visit->bind_text(1, appointment_id); !b) return std::unexpected(db_error_from_sqlite(b.error()));
  auto found = step(*visit);
  if (!found) return std::unexpected(found.error());
  if (*found) {
    auto id = required_text(*visit, 0);
    if (!id) return std::unexpected(id.error());
    auto status = optional_text(*visit, 1);
    if (!status) return std::unexpected(status.error());
    visit->reset();
    if (*status != "open") {
      auto r = update_row(tx, "visits", *id, {{"status", std::string("open")}, {"ended_at", SqlValue{}}});
      if (!r) return std::unexpected(r.error());
    }
    auto r = update_row(tx, "visits", *id, {{"doctor_id", text_or_null(doctor_id)}, {"chair_id", text_or_null(chair_id)}});
    if (!r) return std::unexpected(r.error());
    return Absent{std::move(*id)};
  }
  visit->reset();

  std::string id = vx::core::new_uuid7_text();
  ColumnValues columns = {
      {"patient_id", *patient_id},
      {"appointment_id", std::string(appointment_id)},
      {"doctor_id", text_or_null(doctor_id)},
      {"chair_id", text_or_null(chair_id)},
      {"visit_date", clinic_today_from_ctx(tx)},
      {"started_at", tx.now_ms},
      {"chief_complaint", trimmed_or_null(reason)},
      {"status", std::string("open")},
  };
  if (auto r = insert_row(tx, "visits", id, columns); !r) return std::unexpected(r.error());
  return Absent{std::move(id)};
}

DbResult<void> close_visit_for_appointment(WriteTx& tx, std::string_view appointment_id) {
  auto id = first_id(tx.conn,
                     "SELECT id FROM visits WHERE appointment_id = ?1 AND status = 'open' AND deleted_at IS NULL",
                     appointment_id);
  if (!id) return std::unexpected(id.error());
  if (!*id) return {};
  auto r = update_row(tx, "visits", **id, {{"status", std::string("closed")}, {"ended_at", tx.now_ms}});
  if (!r) return std::unexpected(r.error());
  return {};
}

DbResult<void> remove_empty_visit(WriteTx& tx, std::string_view appointment_id) {
  auto id = first_id(tx.conn, "SELECT id FROM visits WHERE appointment_id = ?1 AND deleted_at IS NULL", appointment_id);
  if (!id) return std::unexpected(id.error());
  if (!*id) return {};
  auto activity = visit_activity_counts(tx.conn, **id);
  if (!activity) return std::unexpected(activity.error());
  if (*activity != VisitActivity{}) return {};
  return soft_delete_row(tx, "visits", **id);
}

DbResult<VisitActivity> visit_activity_counts(Connection& conn, std::string_view visit_id) {
  VisitActivity a;
  auto procedures = count(conn,
                          "SELECT count(*) FROM performed_procedures p WHERE p.visit_id = ?1 AND p.deleted_at IS NULL "
                          "AND p.voids_id IS NULL\n"
                          "AND NOT EXISTS (SELECT 1 FROM performed_procedures v WHERE v.voids_id = p.id AND "
                          "v.deleted_at IS NULL)",
                          visit_id);
  if (!procedures) return std::unexpected(procedures.error());
  a.procedures = *procedures;
  auto notes = count(conn, "SELECT count(*) FROM clinical_notes WHERE visit_id = ?1 AND deleted_at IS NULL", visit_id);
  if (!notes) return std::unexpected(notes.error());
  a.notes = *notes;
  auto images = count(conn, "SELECT count(*) FROM clinical_images WHERE visit_id = ?1 AND deleted_at IS NULL", visit_id);
  if (!images) return std::unexpected(images.error());
  a.images = *images;
  return a;
}

}  // namespace vx::db
