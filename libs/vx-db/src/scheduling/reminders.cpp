/*
 * Builds the reminder for one appointment and records when it was sent. The text comes from the
 * default reminder template or a built-in one, filled with names, date and time in the chosen
 * language, and a chat link is added if there is a phone. Building writes nothing;
 * stamp_reminder_sent is a separate step that runs in a write transaction.
 */
#include "vx/db/scheduling/reminders.hpp"

#include "vx/db/store/column_read.hpp"
#include "vx/core/civil_date.hpp"
#include "vx/core/templates.hpp"
#include "vx/db/scheduling/appointments.hpp"
#include "vx/db/scheduling/message_templates.hpp"
#include "vx/db/clinic/org_profile.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::db {

namespace {

// The name in the language, else the other one, else empty; empty texts count as absent.
std::string pick(Lang lang, const std::optional<std::string>& ar, const std::optional<std::string>& en) {
  const auto& first = lang == Lang::Ar ? ar : en;
  const auto& second = lang == Lang::Ar ? en : ar;
  if (first && !first->empty()) return *first;
  if (second && !second->empty()) return *second;
  return {};
}

// The SQL must take one text parameter and return the wanted text in its first column. A missing
// row and a NULL column both give an empty optional, so callers cannot tell them apart.
DbResult<std::optional<std::string>> one_text(Connection& conn, const char* sql, std::string_view param) {
  auto st = conn.prepare(sql);
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  if (auto b = st->bind_text(1, param); !b) return std::unexpected(db_error_from_sqlite(b.error()));
  auto more = column_read::step(*st);
  if (!more) return std::unexpected(more.error());
  if (!*more) return std::optional<std::string>{};
  return column_read::optional_text(*st, 0);
}

// The recipient's stored phone: the patient's primary, else first live
// phone; a walk-in's own phone only for an appointment without a patient.
DbResult<std::optional<std::string>> recipient_phone(Connection& conn, const AppointmentRow& row) {
  if (row.patient)
    return one_text(conn,
                    "SELECT e164 FROM patient_phones WHERE patient_id = ?1 AND deleted_at IS NULL "
                    "ORDER BY is_primary DESC, sort LIMIT 1",
                    row.patient->id);
  return one_text(conn, "SELECT walkin_phone FROM appointments WHERE id = ?1", row.id);
}

DbResult<std::string> doctor_name(Connection& conn, const AppointmentRow& row, Lang lang) {
  if (!row.doctor_id) return std::string();
  // Deletion is not filtered, so a reminder still names a doctor who was deleted after the
  // booking.
  auto st = conn.prepare("SELECT name_ar, name_en FROM doctors WHERE id = ?1");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  if (auto b = st->bind_text(1, *row.doctor_id); !b) return std::unexpected(db_error_from_sqlite(b.error()));
  auto more = column_read::step(*st);
  if (!more) return std::unexpected(more.error());
  // A missing doctor row gives an empty name, as an appointment without a doctor does, so the
  // reminder can still be built.
  if (!*more) return std::string();
  auto ar = column_read::optional_text(*st, 0);
  if (!ar) return std::unexpected(ar.error());
  auto en = column_read::optional_text(*st, 1);
  if (!en) return std::unexpected(en.error());
  return pick(lang, *ar, *en);
}

}  // namespace

DbResult<ReminderPreview> build_reminder(Db& db, std::string_view appointment_id, Lang lang) {
  auto settings = load_org_settings(db);
  if (!settings) return std::unexpected(settings.error());
  auto profile = load_org_profile(db);
  if (!profile) return std::unexpected(profile.error());
  // This call takes and releases its own reader, so it comes before the reader below is locked and
  // the two are not held together.
  auto templates = list_message_templates(db);
  if (!templates) return std::unexpected(templates.error());

  const bool arabic = lang == Lang::Ar;
  // Starts as the built-in text and is replaced only if the default template has a body in this
  // language.
  std::string template_text(vx::core::builtin_reminder_text(arabic));
  for (const auto& t : *templates) {
    if (t.purpose != TemplatePurpose::Reminder || !t.is_default) continue;
    const auto& body = arabic ? t.body_ar : t.body_en;
    if (body && !body->empty()) template_text = *body;
    // The first default reminder decides, even if its body is empty. If it has only an Arabic body
    // and English is asked for, the built-in English text is used, not the Arabic body or a later
    // template.
    break;
  }

  auto conn = db.lock_reader();
  auto row = load_appointment(*conn, appointment_id);
  if (!row) return std::unexpected(row.error());
  // Both parts are needed for the text, and both optionals are dereferenced further down.
  if (!row->date || !row->start_min) return std::unexpected(DbError::validation("not_scheduled"));
  auto date = vx::core::parse_date_text(*row->date);
  if (!date) return std::unexpected(DbError::validation("invalid_date"));
  auto phone = recipient_phone(*conn, *row);
  if (!phone) return std::unexpected(phone.error());
  auto doctor = doctor_name(*conn, *row, lang);
  if (!doctor) return std::unexpected(doctor.error());

  vx::core::ReminderContext ctx;
  ctx.patient_name = row->patient ? pick(lang, row->patient->name_ar, row->patient->name_en)
                                  : row->walkin_name.value_or(std::string());
  ctx.doctor = std::move(*doctor);
  ctx.clinic_name = pick(lang, profile->name_ar, profile->name_en);
  // Only the first listed clinic phone is used, and an empty list gives an empty string.
  ctx.clinic_phone = profile->phones.empty() ? std::string() : profile->phones.front();
  ctx.date = *date;
  ctx.minute = *row->start_min;

  ReminderPreview out;
  // Arabic digits need both an Arabic reminder and the clinic's setting; an English reminder does
  // not get them whatever the setting says.
  out.text = vx::core::render_reminder_text(template_text, ctx, arabic, arabic && settings->digits == Digits::Arab);
  // The link carries the finished text, so the text must be rendered first. Without a phone the
  // preview still has its text, but url keeps its initial value.
  if (*phone) out.url = vx::core::chat_link(**phone, out.text);
  out.phone = display_phone(*phone);
  return out;
}

DbResult<void> stamp_reminder_sent(WriteTx& tx, std::string_view appointment_id) {
  // Loaded only for its error: if the appointment cannot be loaded, nothing is written.
  auto row = load_appointment(tx.conn, appointment_id);
  if (!row) return std::unexpected(row.error());
  // Uses the transaction's time; stamping again replaces the earlier time.
  auto r = update_row(tx, "appointments", appointment_id, {{"reminder_sent_at", tx.now_ms}});
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace vx::db
