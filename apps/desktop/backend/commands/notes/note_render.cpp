// A note template filled in for a patient, a visit, a tooth, its surfaces and
// a procedure, in one language. Reads only.

#include <cstdio>

#include <nlohmann/json.hpp>

#include "commands/notes/notes_group.hpp"
#include "app/optional_json.hpp"
#include "commands/shared/request_checks.hpp"
#include "dispatch/gate.hpp"
#include "vx/core/civil_date.hpp"
#include "vx/core/clinic_time.hpp"
#include "vx/core/dental.hpp"
#include "vx/core/templates.hpp"
#include "vx/db/clinical/note_templates.hpp"
#include "vx/db/clinic/org_profile.hpp"
#include "vx/db/patients/record_names.hpp"
#include "vx/db/store/trimmed_text.hpp"
#include "vx/db/clinical/visits.hpp"
#include "vx/db/store/settings.hpp"

namespace vx::app {

namespace {

using Json = nlohmann::ordered_json;
using Result = std::expected<Json, AppError>;

// Only patient_id must be present. A tooth that is absent or null stays unset, and render() then
// leaves its label empty instead of failing.
struct RenderContext {
  std::string patient_id;
  std::optional<std::string> visit_id;
  std::optional<std::int32_t> tooth;
  std::optional<std::string> surfaces;
  std::optional<std::string> procedure_id;
};

struct RenderRequest {
  std::string template_id;
  bool arabic = false;
  RenderContext context;
};

// Checks stop at the first failure, in the order patientId, texts, tooth, and the returned text
// becomes the reason in the refusal of `context`. Keys not looked up here are ignored.
std::expected<RenderContext, std::string> context_from_json(const nlohmann::json& j) {
  if (!j.is_object()) return std::unexpected("expected an object");
  RenderContext c;
  auto patient = j.find("patientId");
  if (patient == j.end()) return std::unexpected("missing field `patientId`");
  if (!patient->is_string()) return std::unexpected("`patientId` must be a string");
  c.patient_id = patient->get<std::string>();
  if (auto texts = optional_json::read_texts(
          j, {{"visitId", &c.visit_id}, {"surfaces", &c.surfaces}, {"procedureId", &c.procedure_id}}, not_text_or_null);
      !texts)
    return std::unexpected(texts.error());
  // The 0 to 255 bound matters later: valid_tooth() and render() narrow the number to eight bits,
  // where 267 would wrap to 11 and pass for a real tooth.
  if (auto tooth = j.find("tooth"); tooth != j.end() && !decode_tooth(*tooth, c.tooth))
    return std::unexpected("`tooth` must be an integer from 0 to 255 or null");
  return c;
}

// The name in `lang`, else the other one; null and empty count as missing.
std::string pick(const std::optional<std::string>& ar, const std::optional<std::string>& en, bool arabic) {
  // With arabic set, an `ar` of "" and an `en` of "Filling" give "Filling"; when neither holds
  // text the result is "", which callers treat as a blank, not an error.
  const auto& first = arabic ? ar : en;
  const auto& second = arabic ? en : ar;
  if (first && !first->empty()) return *first;
  if (second && !second->empty()) return *second;
  return {};
}

// Folds none into "", so callers need to test only empty() to tell that nothing was given.
std::string trimmed(const std::optional<std::string>& text) {
  return text ? std::string(vx::db::trim_white_space(*text)) : std::string();
}

// Also guards the dereferences in shown_surfaces() and render(): true means the optional holds a
// value.
bool valid_tooth(const std::optional<std::int32_t>& tooth) {
  return tooth && vx::core::is_valid_fdi(static_cast<std::uint8_t>(*tooth));
}

// On incisors and canines the occlusal and buccal surfaces are the incisal
// and facial ones; only the upper-case letters are surface codes.
std::string shown_surfaces(std::string text, const std::optional<std::int32_t>& tooth) {
  // The last digit of an FDI number counts from the midline: 1 and 2 are incisors, 3 the canine.
  // So tooth 13 (13 % 10 = 3) turns "MOB" into "MIF", while tooth 14 keeps "MOB". Without a valid
  // tooth the text is returned unchanged.
  if (!valid_tooth(tooth) || *tooth % 10 > 3) return text;
  for (char& ch : text) {
    if (ch == 'O') ch = 'I';
    else if (ch == 'B') ch = 'F';
  }
  return text;
}

// Day first, with two digits for day and month: 5 March 2024 gives "05/03/2024". A text that does
// not parse is shown as it stands, so an odd stored date does not stop the note.
std::string shown_date(const std::string& text) {
  auto date = vx::core::parse_date_text(text);
  if (!date) return text;
  char out[32];
  // snprintf cannot check its variadic arguments, so the braces give each one exactly the type its
  // format names and refuse a narrowing conversion.
  std::snprintf(out, sizeof out, "%02u/%02u/%d", unsigned{date->day}, unsigned{date->month}, int{date->year});
  return out;
}

// Picks the template body, gathers the values under one reader hold, then fills the body in. A
// missing template or patient ends the command; a missing doctor or procedure record only leaves
// its value blank.
Result render(Gated& g, const RenderRequest& r) {
  auto templates = vx::db::list_note_templates(g.db);
  VX_APP_CHECK(templates);
  // Points into the list owned by `templates`, so that list must stay unchanged until the body has
  // been copied out.
  const vx::db::NoteTemplate* chosen = nullptr;
  for (const auto& t : *templates) {
    if (t.id == r.template_id) chosen = &t;
  }
  if (!chosen) return std::unexpected(AppError(vx::db::DbError::not_found()));
  const std::string body = pick(chosen->body_ar, chosen->body_en, r.arabic);
  // Settings and profile are loaded through g.db before the reader is held, so they are not part
  // of the single state read below.
  auto settings = vx::db::load_org_settings(g.db);
  VX_APP_CHECK(settings);
  auto profile = vx::db::load_org_profile(g.db);
  VX_APP_CHECK(profile);

  vx::core::NoteContext values;
  {
    // One hold for every look-up below, so they read one state of the store.
    auto c = g.db.lock_reader();
    auto patient = vx::db::find_record_names(*c, vx::db::NamedTable::Patients, r.context.patient_id);
    if (!patient || !*patient) return std::unexpected(AppError(vx::db::DbError::not_found()));
    values.patient_name = pick((*patient)->ar, (*patient)->en, r.arabic);

    const auto zone = vx::db::clinic_time_zone(*c);
    std::string date_text;
    std::optional<std::string> doctor_id;
    const std::string visit_id = trimmed(r.context.visit_id);
    // A blank visit id counts as no visit: the note is then dated today and has no doctor, since
    // the doctor comes only from the visit row.
    if (!visit_id.empty()) {
      auto visit = vx::db::visit_get_row(*c, visit_id);
      VX_APP_CHECK(visit);
      date_text = visit->visit_date;
      doctor_id = visit->doctor_id;
    } else {
      // Today by the clinic's clock, not by UTC: at 23:30 UTC a clinic three hours ahead is
      // already on the next day.
      date_text = vx::core::date_to_text(vx::core::utc_ms_to_local_date_minute(zone, g.db.wall_ms()).date);
    }
    values.date = shown_date(date_text);

    if (doctor_id) {
      auto doctor = vx::db::find_record_names(*c, vx::db::NamedTable::Doctors, *doctor_id);
      VX_APP_CHECK(doctor);
      if (*doctor) values.doctor = pick((*doctor)->ar, (*doctor)->en, r.arabic);
    }
    const std::string procedure_id = trimmed(r.context.procedure_id);
    if (!procedure_id.empty()) {
      auto procedure = vx::db::find_record_names(*c, vx::db::NamedTable::Procedures, procedure_id);
      VX_APP_CHECK(procedure);
      if (*procedure) values.procedure = pick((*procedure)->ar, (*procedure)->en, r.arabic);
    }
    if (valid_tooth(r.context.tooth)) {
      values.tooth = vx::core::tooth_label(static_cast<std::uint8_t>(*r.context.tooth), settings->tooth_numbering);
    }
    // Surfaces are filled in even without a tooth; they then keep the letters as sent.
    values.surfaces = shown_surfaces(trimmed(r.context.surfaces), r.context.tooth);
    values.clinic_name = pick(profile->name_ar, profile->name_en, r.arabic);
  }
  // `values` and `body` hold their own text, so the filling runs after the reader has been
  // released.
  return vx::core::render_note_template_text(body, values);
}

void note_template_render(App& app, Invocation& call) {
  auto template_id = read_arg<std::string>(call, "templateId");
  if (!template_id) return;
  auto lang = read_arg<std::string>(call, "lang");
  if (!lang) return;
  // The match is exact, so "AR" is refused, and a false `arabic` in the request can only mean
  // "en".
  if (*lang != "ar" && *lang != "en") {
    return call.reply.reject_bridge(invalid_args_text(call.command, "lang", "expected \"ar\" or \"en\""));
  }
  auto it = call.args.find("context");
  if (it == call.args.end()) return call.reply.reject_bridge(missing_key_text(call.command, "context"));
  // The parsed arguments keep only a repeated key's last copy; the text as sent tells.
  if (repeats_a_key(call)) {
    return call.reply.reject_bridge(invalid_args_text(call.command, "context", "a key is given twice"));
  }
  auto context = context_from_json(*it);
  if (!context) return call.reply.reject_bridge(invalid_args_text(call.command, "context", context.error()));
  // The next call moves call.reply away, so each refusal sent through it has to come before this
  // point.
  RenderRequest request{std::move(*template_id), *lang == "ar", std::move(*context)};
  answer_gated(app, std::move(call.reply), [request = std::move(request)](Gated& g) -> Result {
    return render(g, request);
  });
}

}  // namespace

// notes_commands() calls this and appends the entry after those of the clinical notes and the
// templates.
std::vector<CommandEntry> note_render_commands() {
  return {{"note_template_render", CommandMode::Async, note_template_render}};
}

}  // namespace vx::app
