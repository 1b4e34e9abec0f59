/*
 * Decodes the import target and the edit record of clinical images. Both public functions funnel
 * into `target_of`, which takes pointers to the three shared members, so the object form, the
 * positional array form and the update record obey the same checks. The first bad member ends the
 * decoding with a text describing it, and no partly filled record is returned.
 */
#include "commands/clinical/image_input.hpp"

#include <array>

#include "app/optional_json.hpp"
#include "app/value_text.hpp"

namespace vx::app {

namespace {

using Json = nlohmann::json;
using vx::db::ImageKind;

std::string found(const Json& v) { return shown_typed_value(v); }

std::string wrong_type(const std::string& member, const Json& v, const std::string& expected) {
  return "invalid type: " + found(v) + " at `" + member + "`, expected " + expected;
}

using optional_json::member;
using optional_json::read_text;
using optional_json::wrong_type_at;

// A null pointer stands for an absent member and is treated like JSON null: no tooth.
std::expected<std::optional<std::uint8_t>, std::string> optional_tooth(const Json* v) {
  if (!v || v->is_null()) return std::nullopt;
  constexpr const char* kExpected = "an integer from 0 to 255";
  if (v->is_number_unsigned() && v->get<std::uint64_t>() <= 255) return static_cast<std::uint8_t>(v->get<std::uint64_t>());
  // `is_number_integer` also holds for unsigned values, so both 256 and -1 land here as invalid
  // values; 12.5 goes on to the wrong-type message.
  if (v->is_number_integer()) return std::unexpected("invalid value: " + v->dump() + " at `tooth`, expected " + kExpected);
  return std::unexpected(wrong_type("tooth", *v, kExpected));
}

std::expected<ImageKind, std::string> kind_of(const Json* v) {
  constexpr const char* kExpected = "one of `xray`, `photo`, `other`";
  // An absent member and a JSON null differ here: the first is "missing", the second a wrong type,
  // since `kind` has no default when decoding.
  if (!v) return std::unexpected(std::string("missing member `kind`"));
  if (!v->is_string()) return std::unexpected(wrong_type("kind", *v, kExpected));
  const auto text = v->get<std::string>();
  if (text == "xray") return ImageKind::Xray;
  if (text == "photo") return ImageKind::Photo;
  if (text == "other") return ImageKind::Other;
  return std::unexpected("unknown variant `" + text + "` at `kind`, expected " + kExpected);
}

// Checks run in the order visitId, tooth, kind. For the array `[null, 300, "gif"]` the error is
// about `tooth`, and `kind` is never looked at.
std::expected<ImageTarget, std::string> target_of(const Json* visit, const Json* tooth, const Json* kind) {
  ImageTarget t;
  auto v = read_text(visit, wrong_type_at("visitId", "a string"));
  if (!v) return std::unexpected(v.error());
  t.visit_id = std::move(*v);
  auto th = optional_tooth(tooth);
  if (!th) return std::unexpected(th.error());
  t.tooth = *th;
  auto k = kind_of(kind);
  if (!k) return std::unexpected(k.error());
  t.kind = *k;
  return t;
}

}  // namespace

std::expected<ImageTarget, std::string> image_target_from_json(const Json& j) {
  if (j.is_array()) {
    // The exact length is checked before indexing, because `operator[]` on a const JSON array does
    // no bounds check.
    if (j.size() != 3) return std::unexpected("invalid length " + std::to_string(j.size()) + ", expected 3 elements");
    // Positions carry the meaning: visit, tooth, kind. A skipped visit or tooth must be sent as
    // null to keep the later elements in place.
    return target_of(&j[0], &j[1], &j[2]);
  }
  if (!j.is_object()) return std::unexpected("invalid type: " + found(j) + ", expected an image target object");
  return target_of(member(j, "visitId"), member(j, "tooth"), member(j, "kind"));
}

// Accepts an object alone, with no array form as the target has.
std::expected<vx::db::ImageUpdate, std::string> image_update_from_json(const Json& j) {
  if (!j.is_object()) return std::unexpected("invalid type: " + found(j) + ", expected an image update object");
  auto target = target_of(member(j, "visitId"), member(j, "tooth"), member(j, "kind"));
  if (!target) return std::unexpected(target.error());
  // The visit id is moved out of `target`, which is not read again after this statement.
  vx::db::ImageUpdate u{.visit_id = std::move(target->visit_id), .tooth = target->tooth, .kind = target->kind};
  auto title = read_text(j, "title", wrong_type_at("title", "a string"));
  if (!title) return std::unexpected(title.error());
  // An absent or null title becomes an empty optional; the two cases cannot be told apart in the
  // result.
  u.title = std::move(*title);
  auto notes = read_text(j, "notes", wrong_type_at("notes", "a string"));
  if (!notes) return std::unexpected(notes.error());
  u.notes = std::move(*notes);
  return u;
}

}  // namespace vx::app
