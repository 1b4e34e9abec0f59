// Clinical notes: writing one, the visit's and the patient's lists, and the
// author's edits and deletions inside the 24 hours, then addenda.

#include <nlohmann/json.hpp>

#include "commands/notes/notes_group.hpp"
#include "app/optional_json.hpp"
#include "commands/shared/user_write.hpp"
#include "vx/db/clinical/clinical_notes.hpp"
#include "vx/db/store/trimmed_text.hpp"

namespace vx::app {

namespace {

using Json = nlohmann::ordered_json;
using Result = std::expected<Json, AppError>;

using optional_json::or_null;

// Every key is written for every note, with null for an optional value that is absent, so the
// interface need not tell a missing key from an empty one. The editable and locked flags are
// passed on as the query set them and are not worked out here.
Json note_to_json(const vx::db::ClinicalNote& n) {
  return Json{{"id", n.id},
              {"patientId", n.patient_id},
              {"visitId", or_null(n.visit_id)},
              {"doctorId", or_null(n.doctor_id)},
              {"tooth", or_null(std::optional<int>(n.tooth_fdi))},
              {"body", n.body},
              {"templateId", or_null(n.template_id)},
              {"amendsId", or_null(n.amends_id)},
              {"createdAt", n.created_at},
              {"authorId", or_null(n.author_id)},
              {"authorName", or_null(n.author_name)},
              {"editable", n.editable},
              {"locked", n.locked}};
}

// Returns an owned copy, because the handlers move the id into a lambda that outlives the call's
// arguments.
std::string trimmed(const std::string& id) { return std::string(vx::db::trim_white_space(id)); }


// The note input, or the reason it does not decode.
std::expected<vx::db::NoteInput, std::string> note_input_from_json(const nlohmann::json& j) {
  // The checks stop at the first failure, and its text becomes the reason in the argument error
  // for `input`. Only `body` is required, and an empty string passes here.
  if (!j.is_object()) return std::unexpected("expected an object");
  vx::db::NoteInput input;
  auto body = j.find("body");
  if (body == j.end()) return std::unexpected("missing field `body`");
  if (!body->is_string()) return std::unexpected("`body` must be a string");
  input.body = body->get<std::string>();
  // Each listed key is tied to the field it fills, so a new optional text needs only another pair
  // here. A value of the wrong type stops the decoding with the reader's own message.
  if (auto texts = optional_json::read_texts(
          j, {{"visitId", &input.visit_id}, {"doctorId", &input.doctor_id}, {"templateId", &input.template_id}},
          not_text_or_null);
      !texts)
    return std::unexpected(texts.error());
  // An absent tooth keeps the field's default. The range is merely that of a byte: 300 is refused
  // here, while 200 passes this step although it may name no tooth.
  if (auto tooth = j.find("tooth"); tooth != j.end() && !decode_tooth(*tooth, input.tooth))
    return std::unexpected("`tooth` must be an integer from 0 to 255 or null");
  return input;
}

// The live notes under `filter`, flagged for the signed-in user at the
// computer's time, which leaves out the database's clock offset.
Result list_notes(Gated& g, std::string_view filter, const std::string& param) {
  // One instant serves the whole list, so two notes of the same age cannot be flagged differently
  // because time passed between them.
  const std::int64_t now = g.db.wall_ms();
  auto c = g.db.lock_reader();
  // `filter` goes into the query as SQL text, ordering included, so it must stay a literal written
  // in this file. Whatever comes from the caller belongs in `param`, which stands for ?1.
  auto notes = vx::db::notes_query(*c, filter, param, now, g.user.id);
  VX_APP_CHECK(notes);
  Json out = Json::array();
  for (const auto& n : *notes) out.push_back(note_to_json(n));
  return out;
}

void note_create(App& app, Invocation& call) {
  auto patient_id = read_arg<std::string>(call, "patientId");
  if (!patient_id) return;
  // The input is decoded before the gated work is queued, so a malformed note is answered as an
  // argument error and never reaches the database.
  auto it = call.args.find("input");
  if (it == call.args.end()) return call.reply.reject_bridge(missing_key_text(call.command, "input"));
  auto input = note_input_from_json(*it);
  if (!input) return call.reply.reject_bridge(invalid_args_text(call.command, "input", input.error()));
  // The reply is moved away here, so every rejection through call.reply has to stand above this
  // line.
  answer_gated(app, std::move(call.reply),
               [patient_id = std::move(*patient_id), input = std::move(*input)](Gated& g) -> Result {
                 auto id = write_as_user(
                     g, [&](vx::db::WriteTx& tx) { return vx::db::create_clinical_note(tx, patient_id, input); });
                 VX_APP_CHECK(id);
                 return *id;
               });
}

void notes_for_visit(App& app, Invocation& call) {
  auto visit_id = read_arg<std::string>(call, "visitId");
  if (!visit_id) return;
  answer_gated(app, std::move(call.reply), [visit_id = trimmed(*visit_id)](Gated& g) -> Result {
    // An id of spaces only is trimmed to an empty one and answers an empty list without a query.
    // The test sits inside the gated work, so the call still passes the gate first.
    if (visit_id.empty()) return Json::array();  // a blank id names no visit
    // A visit reads oldest first, while the patient's list below runs newest first. The id settles
    // equal times, which keeps the order the same from one call to the next.
    return list_notes(g, "n.visit_id = ?1 ORDER BY n.created_at, n.id", visit_id);
  });
}

void notes_for_patient(App& app, Invocation& call) {
  auto patient_id = read_arg<std::string>(call, "patientId");
  if (!patient_id) return;
  answer_gated(app, std::move(call.reply), [patient_id = std::move(*patient_id)](Gated& g) -> Result {
    return list_notes(g, "n.patient_id = ?1 ORDER BY n.created_at DESC, n.id", patient_id);
  });
}

void note_update(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  auto body = read_arg<std::string>(call, "body");
  if (!body) return;
  // Stays empty when the key is absent, and is passed on with the body in every update. The
  // database call thus cannot tell an omitted tooth from one that was never set.
  std::optional<std::int32_t> tooth;
  if (auto it = call.args.find("tooth"); it != call.args.end() && !decode_tooth(*it, tooth)) {
    return call.reply.reject_bridge(
        invalid_args_text(call.command, "tooth", "expected an integer from 0 to 255 or null"));
  }
  answer_gated(app, std::move(call.reply),
               [id = trimmed(*id), body = std::move(*body), tooth](Gated& g) -> Result {
                 // Neither the author nor the age of the note is tested in this handler; a refusal
                 // by the database call comes back through `done` and is answered as its error.
                 auto done = write_as_user(
                     g, [&](vx::db::WriteTx& tx) { return vx::db::update_clinical_note(tx, id, body, tooth); });
                 VX_APP_CHECK(done);
                 return nullptr;
               });
}

void note_delete(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  answer_gated(app, std::move(call.reply), [id = trimmed(*id)](Gated& g) -> Result {
    // As with an edit, the handler makes no test of its own on the note; success answers null.
    auto done = write_as_user(g, [&](vx::db::WriteTx& tx) { return vx::db::delete_clinical_note(tx, id); });
    VX_APP_CHECK(done);
    return nullptr;
  });
}

void note_addendum(App& app, Invocation& call) {
  auto note_id = read_arg<std::string>(call, "noteId");
  if (!note_id) return;
  auto body = read_arg<std::string>(call, "body");
  if (!body) return;
  // Only the note's id and the text are taken: a visit, doctor, tooth or template cannot be given
  // for an addendum. The answer is the id returned by the write.
  answer_gated(app, std::move(call.reply), [note_id = trimmed(*note_id), body = std::move(*body)](Gated& g) -> Result {
    auto id = write_as_user(g, [&](vx::db::WriteTx& tx) { return vx::db::add_note_addendum(tx, note_id, body); });
    VX_APP_CHECK(id);
    return *id;
  });
}

}  // namespace

std::vector<CommandEntry> clinical_note_commands() {
  return {
      {"note_create", CommandMode::Async, note_create},
      {"notes_for_visit", CommandMode::Async, notes_for_visit},
      {"notes_for_patient", CommandMode::Async, notes_for_patient},
      {"note_update", CommandMode::Async, note_update},
      {"note_delete", CommandMode::Async, note_delete},
      {"note_addendum", CommandMode::Async, note_addendum},
  };
}

}  // namespace vx::app
