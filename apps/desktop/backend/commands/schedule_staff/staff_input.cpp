/*
 * Decodes doctor and chair records from JSON and words each refusal around the type that was
 * found. Small readers check one value, write it through an output reference and return a reason,
 * or nothing on success. The doctor decoder runs them over an array by position or over an object
 * by key, stopping at the first reason. The chair decoder takes objects only and puts the key in
 * front of its type refusals, which the doctor decoder does not.
 */
#include "commands/schedule_staff/staff_input.hpp"

#include <optional>

#include "app/optional_json.hpp"
#include "app/value_text.hpp"

namespace vx::app {

namespace {

using nlohmann::json;
using Reason = std::string;

// The found value as the reasons name it.
std::string found_value(const json& v) {
  // Signed and unsigned numbers share one wording, so -1 and 1 both read as integers, while 1.0 is
  // a floating point. Objects have no case of their own and reach the default.
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "boolean `" + v.dump() + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case json::value_t::string: return "string " + shown_value(v);
    case json::value_t::array: return "sequence";
    default: return "map";
  }
}

// The sense is reversed from the decoders below: an empty result means success and a value is the
// reason. `out` is written only on success.
std::optional<Reason> read_text_field(const json& v, std::optional<std::string>& out) {
  auto text = optional_json::read_text(&v, [](const json& wrong) { return staff_invalid_type(wrong, "a string"); });
  if (!text) return std::move(text.error());
  out = std::move(*text);
  return std::nullopt;
}

// Unlike the text fields, this one goes into a plain string, so null is refused. The text itself
// is not inspected.
std::optional<Reason> read_color(const json& v, std::string& out) {
  if (!v.is_string()) return staff_invalid_type(v, "a string");
  out = v.get<std::string>();
  return std::nullopt;
}

// Numbers do not stand in for booleans: 1 gives "invalid type: integer `1`, expected a boolean".
std::optional<Reason> read_active(const json& v, bool& out) {
  if (!v.is_boolean()) return staff_invalid_type(v, "a boolean");
  out = v.get<bool>();
  return std::nullopt;
}

// Tied to the indexes 0 to 6 read in doctor_input_from_json and to the literal 7 in its length
// message; a new field changes all three.
constexpr std::size_t kDoctorInputFields = 7;

}  // namespace

std::string staff_invalid_type(const json& value, std::string_view expected) {
  return "invalid type: " + found_value(value) + ", expected " + std::string(expected);
}

std::expected<vx::db::DoctorInput, std::string> doctor_input_from_json(const json& v) {
  vx::db::DoctorInput in;
  if (v.is_array()) {
    // Length is settled before any index is used. Six values give "invalid length 6, expected
    // struct DoctorInput with 7 elements", and eight give "invalid length 8, expected fewer
    // elements in array".
    if (v.size() < kDoctorInputFields) {
      return std::unexpected("invalid length " + std::to_string(v.size()) +
                             ", expected struct DoctorInput with 7 elements");
    }
    if (v.size() > kDoctorInputFields) {
      return std::unexpected("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
    }
    std::optional<Reason> r;
    // Once `r` holds a reason the remaining reads are skipped, so the leftmost wrong value is
    // reported. With both color and active wrong, the array form reports color (index 3 before 6),
    // while the object form reports active, whose name sorts first.
    if (!r) r = read_text_field(v[0], in.name_ar);
    if (!r) r = read_text_field(v[1], in.name_en);
    if (!r) r = read_text_field(v[2], in.user_id);
    if (!r) r = read_color(v[3], in.color);
    if (!r) r = read_text_field(v[4], in.specialty);
    if (!r) r = read_text_field(v[5], in.phone);
    if (!r) r = read_active(v[6], in.active);
    if (r) return std::unexpected(std::move(*r));
    return in;
  }
  if (!v.is_object()) return std::unexpected(staff_invalid_type(v, "struct DoctorInput"));
  // The members are visited in the byte order of their names, so the first
  // wrong one named is the same whatever order the caller wrote them in.
  bool has_color = false;
  // These flags record that a key was seen, which the record cannot tell, as a field left alone
  // looks the same as one set to its default.
  bool has_active = false;
  for (auto it = v.begin(); it != v.end(); ++it) {  // nlohmann's object keeps its keys sorted
    const std::string& key = it.key();
    std::optional<Reason> r;
    if (key == "active") {
      has_active = true;
      r = read_active(*it, in.active);
    } else if (key == "color") {
      has_color = true;
      r = read_color(*it, in.color);
    } else if (key == "nameAr") {
      r = read_text_field(*it, in.name_ar);
    } else if (key == "nameEn") {
      r = read_text_field(*it, in.name_en);
    } else if (key == "phone") {
      r = read_text_field(*it, in.phone);
    } else if (key == "specialty") {
      r = read_text_field(*it, in.specialty);
    } else if (key == "userId") {
      // A key that matches none of the branches leaves `r` empty and is passed over, so extra
      // members are harmless to the decoding.
      r = read_text_field(*it, in.user_id);
    }
    if (r) return std::unexpected(std::move(*r));
  }
  // Reached only when every recognised member had the right type: {"active": 1} is refused for the
  // type of `active`, not for the missing color.
  if (!has_color) return std::unexpected(std::string("missing field `color`"));
  if (!has_active) return std::unexpected(std::string("missing field `active`"));
  return in;
}

std::expected<vx::db::ChairInput, std::string> chair_input_from_json(const json& v) {
  if (!v.is_object()) return std::unexpected(staff_invalid_type(v, "struct ChairInput"));
  vx::db::ChairInput in;
  // The reason is built in two steps: the outer lambda receives the key, and the function it
  // returns receives the wrong value.
  auto texts = optional_json::read_texts(v, {{"nameAr", &in.name_ar}, {"nameEn", &in.name_en}, {"branchId", &in.branch_id}},
                                         [](const char* key) {
                                           return [key](const json& wrong) {
                                             return "`" + std::string(key) + "`: " + staff_invalid_type(wrong, "a string");
                                           };
                                         });
  if (!texts) return std::unexpected(std::move(texts.error()));
  // Checked after the texts, so a wrong name is reported ahead of a missing `active`. A null here
  // counts as present and is refused by type.
  auto active = v.find("active");
  if (active == v.end()) return std::unexpected(std::string("missing field `active`"));
  if (!active->is_boolean()) return std::unexpected("`active`: " + staff_invalid_type(*active, "a boolean"));
  in.active = active->get<bool>();
  return in;
}

}  // namespace vx::app
