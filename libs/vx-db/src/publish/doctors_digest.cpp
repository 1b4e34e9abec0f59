/*
 * Builds a snapshot of the coming appointments with their doctors, chairs and patient alerts, and
 * keeps the state that goes with publishing it. The digest starts from the local date in the
 * organisation's time zone, lists the appointments of the date range, then adds the resources and
 * turns each usable appointment into an entry. The publish state is a small JSON document in the
 * key-value store that falls back to its default when it cannot be read. A separate organisation
 * setting holds the switch for doctors' access to phones.
 */
#include "vx/db/publish/doctors_digest.hpp"

#include <algorithm>
#include <limits>
#include <map>

#include <nlohmann/json.hpp>

#include "vx/core/civil_date.hpp"
#include "vx/core/clinic_time.hpp"
#include "vx/core/strict_json.hpp"
#include "vx/db/store/app_kv.hpp"
#include "vx/db/scheduling/appointments.hpp"
#include "vx/db/scheduling/chairs.hpp"
#include "vx/db/scheduling/doctors.hpp"
#include "vx/db/clinic/org_profile.hpp"
#include "vx/db/clinic/org_settings.hpp"
#include "vx/db/patients/patient_alerts.hpp"
#include "vx/db/store/settings.hpp"

namespace vx::db {

namespace {

// Added to today, so the range names fourteen dates: from the 1st it runs to the 14th.
constexpr std::int64_t kDigestDays = 13;
constexpr std::size_t kAlertsPerPatient = 5;
constexpr std::string_view kFallbackZone = "Africa/Cairo";

// A lower rank sorts first. A word other than the two known ones ranks last.
int severity_rank(std::string_view severity) {
  if (severity == "critical") return 0;
  if (severity == "warning") return 1;
  return 2;
}

// A failed summary gives an empty list, so one patient's alerts cannot fail the whole digest.
std::vector<DigestAlert> digest_alerts(Db& db, const std::string& patient_id) {
  auto summary = patient_alerts_summary(db, patient_id);
  if (!summary) return {};
  std::vector<DigestAlert> alerts;
  for (DigestAlertEntry& e : digest_manual_alert_entries(summary->manual))
    alerts.push_back(DigestAlert{std::move(e.severity), std::move(e.line_ar), std::move(e.line_en)});
  for (const AutoAlert& a : summary->auto_alerts)
    alerts.push_back(DigestAlert{"warning", digest_auto_alert_text(a, a.text_ar), digest_auto_alert_text(a, a.text_en)});
  // The sort is stable, so among equal severities manual alerts stay ahead of the automatic ones,
  // which were appended later as "warning".
  std::stable_sort(alerts.begin(), alerts.end(), [](const DigestAlert& x, const DigestAlert& y) {
    return severity_rank(x.severity) < severity_rank(y.severity);
  });
  // The cut comes after the sort so that the most severe alerts survive: one critical and six
  // warnings leave the critical one and four warnings.
  if (alerts.size() > kAlertsPerPatient) alerts.resize(kAlertsPerPatient);
  return alerts;
}

// Unsigned numbers above the int64 maximum give none instead of wrapping to a negative value.
// Fractions give none too.
std::optional<std::int64_t> json_int64(const nlohmann::json& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

}  // namespace

DbResult<bool> read_doctor_phone_access(Db& db) {
  auto conn = db.lock_reader();
  auto value = org_setting_get(*conn, kDoctorPhoneAccessKey);
  if (!value) return std::unexpected(value.error());
  // Only the exact text "true" turns access on; an absent setting or other text reads as off.
  return *value && **value == "true";
}

DbResult<void> set_doctor_phone_access(WriteTx& tx, bool on) {
  return org_setting_set(tx, kDoctorPhoneAccessKey, std::string(on ? "true" : "false"));
}

// "ver" is required, while the other two members may be absent or null. A wrong type anywhere
// returns the default state, not a half-filled one.
PublishState publish_state_from_text(std::string_view text) {
  auto parsed = vx::core::parse_json_refusing_repeats(text);
  if (!parsed || !parsed->is_object()) return {};
  const nlohmann::json& j = *parsed;
  PublishState state;
  auto ver = j.find("ver");
  if (ver == j.end()) return {};
  auto v = json_int64(*ver);
  if (!v) return {};
  // The version is at least 1: -5, 0 and 1 all give 1, and 7 stays 7.
  state.ver = *v < 2 ? 1 : *v;
  if (auto it = j.find("lastHash"); it != j.end() && !it->is_null()) {
    if (!it->is_string()) return {};
    state.last_hash = it->get<std::string>();
  }
  if (auto it = j.find("lastPublishedAt"); it != j.end() && !it->is_null()) {
    auto at = json_int64(*it);
    if (!at) return {};
    state.last_published_at = *at;
  }
  return state;
}

std::string publish_state_to_text(const PublishState& state) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["ver"] = state.ver;
  j["lastHash"] = state.last_hash ? nlohmann::ordered_json(*state.last_hash) : nlohmann::ordered_json(nullptr);
  j["lastPublishedAt"] =
      state.last_published_at ? nlohmann::ordered_json(*state.last_published_at) : nlohmann::ordered_json(nullptr);
  return j.dump();
}

DbResult<PublishState> load_publish_state(Db& db) {
  std::optional<std::string> stored;
  {
    auto conn = db.lock_reader();
    auto st = conn->cached("SELECT value FROM app_kv WHERE key = ?1");
    if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
    if (auto b = st->bind_text(1, kPublishStateKey); !b) return std::unexpected(db_error_from_sqlite(b.error()));
    auto row = st->step();
    if (!row) return std::unexpected(db_error_from_sqlite(row.error()));
    // A missing row and a NULL value both leave stored empty. The text is kept outside the block,
    // so it is parsed after the reader is released.
    if (*row && !st->column_is_null(0)) stored = st->column_text(0);
  }
  if (!stored) return PublishState{};
  return publish_state_from_text(*stored);
}

DbResult<void> save_publish_state(Db& db, const PublishState& state) {
  const std::string text = publish_state_to_text(state);
  auto conn = db.lock_writer();
  return app_kv_upsert(*conn, kPublishStateKey, text);
}

// Failures of the settings, appointments, doctors or chairs fail the digest; the profile and the
// alerts may be missing.
DbResult<DoctorsDigest> build_doctors_digest(Db& db, std::int64_t now_ms) {
  auto settings = load_org_settings(db);
  if (!settings) return std::unexpected(settings.error());
  auto zone = vx::core::find_time_zone(settings->timezone);
  // An unknown zone name falls back to the fixed zone, and to UTC if that one is not found either.
  if (!zone) zone = vx::core::find_time_zone(kFallbackZone);
  const vx::core::TimeZone tz = zone ? *zone : vx::core::TimeZone::utc();

  const vx::core::CivilDate today = vx::core::utc_ms_to_local_date_minute(tz, now_ms).date;
  // If the date cannot be moved forward, the range shrinks to today alone.
  auto last = vx::core::date_add_days(today, kDigestDays);
  const std::string from = vx::core::date_to_text(today);
  const std::string to = vx::core::date_to_text(last ? *last : today);

  std::vector<AppointmentRow> rows;
  {
    // The reader is held only for this query. The calls further down are given db, not this
    // connection, so it is released before they run.
    auto conn = db.lock_reader();
    auto listed = list_appointments_between(*conn, from, to);
    if (!listed) return std::unexpected(listed.error());
    rows = std::move(*listed);
  }

  DoctorsDigest digest;
  digest.v = 1;
  digest.generated_at = now_ms;
  digest.tz = settings->timezone;
  digest.from = from;
  // Without a profile the clinic names keep their initial values and the digest goes on.
  if (auto profile = load_org_profile(db)) {
    digest.clinic_ar = profile->name_ar;
    digest.clinic_en = profile->name_en;
  }

  auto doctors = list_doctors(db, false);
  if (!doctors) return std::unexpected(doctors.error());
  for (Doctor& d : *doctors)
    digest.doctors.push_back(DigestResource{std::move(d.id), std::move(d.name_ar), std::move(d.name_en), std::move(d.color)});
  auto chairs = list_chairs(db, false);
  if (!chairs) return std::unexpected(chairs.error());
  for (Chair& c : *chairs)
    digest.chairs.push_back(DigestResource{std::move(c.id), std::move(c.name_ar), std::move(c.name_en), std::nullopt});

  // Alerts are looked up once per patient and reused, so a patient with three appointments costs
  // one summary.
  std::map<std::string, std::vector<DigestAlert>> alerts_by_patient;
  for (AppointmentRow& row : rows) {
    if (row.status == AppointmentStatus::Cancelled) continue;
    // These three are dereferenced below, so a row lacking any of them is left out.
    if (!row.start_at || !row.date || !row.start_min) continue;
    DigestAppointment a;
    a.id = std::move(row.id);
    a.date = std::move(*row.date);
    a.start_min = *row.start_min;
    a.duration_min = row.duration_min;
    a.start_at = *row.start_at;
    a.status = std::string(appointment_status_text(row.status));
    if (row.reason) a.reason = truncate_chars_160(*row.reason);
    a.doctor_id = std::move(row.doctor_id);
    a.chair_id = std::move(row.chair_id);
    if (row.patient) {
      AppointmentPatient& p = *row.patient;
      a.patient_ar = std::move(p.name_ar);
      a.patient_en = std::move(p.name_en);
      a.file_number = p.file_number;
      a.phone = std::move(p.phone);
      // p.id is the cache key and is still needed here, so it is not moved out like the other
      // members.
      auto found = alerts_by_patient.find(p.id);
      if (found == alerts_by_patient.end()) found = alerts_by_patient.emplace(p.id, digest_alerts(db, p.id)).first;
      a.alerts = found->second;
    } else {
      // The name is copied first and moved second. With the moves the other way round, the Arabic
      // field would read an emptied value.
      a.patient_ar = row.walkin_name;
      a.patient_en = std::move(row.walkin_name);
      a.phone = std::move(row.walkin_phone);
    }
    digest.appointments.push_back(std::move(a));
  }
  return digest;
}

}  // namespace vx::db
