/*
 * Decodes the JSON arguments of the visit and finding commands into the data layer's input
 * structs. Each reader returns either a value or an error text naming the member at fault, and the
 * public functions stop at the first error, so the order of the reads decides which message the
 * caller sees. Small helpers read single members and word the refusals; nothing here touches the
 * database or keeps state.
 */
#include "commands/clinical/clinical_input.hpp"

#include <array>
#include <initializer_list>

#include "app/optional_json.hpp"
#include "app/value_text.hpp"
#include "vx/core/dental.hpp"

namespace vx::app {

namespace {

using Json = nlohmann::json;
using vx::core::ToothCondition;

std::string found(const Json& v) { return shown_typed_value(v); }

// Builds texts of the form "invalid type: ... at `tooth`, expected ...", with the offending value
// described by `found`.
std::string wrong_type(const std::string& member, const Json& v, const std::string& expected) {
  return "invalid type: " + found(v) + " at `" + member + "`, expected " + expected;
}

// Optional text members in the order given, refused as the bridge words a wrong type.
std::expected<void, std::string> read_texts(const Json& j,
                                            std::initializer_list<std::pair<const char*, std::optional<std::string>*>> texts) {
  // The shared reader does the work; the callback supplies just the wording, given the member's
  // name.
  return optional_json::read_texts(j, texts, [](const char* member) { return optional_json::wrong_type_at(member, "a string"); });
}

// Feeds the error wording alone: `tooth_condition_from_text` decides what is accepted, so a
// condition added there must be added here too or messages will omit it.
constexpr std::array kConditions = {
    ToothCondition::Caries,  ToothCondition::Filling, ToothCondition::Crown,
    ToothCondition::Rct,     ToothCondition::Missing, ToothCondition::Implant,
    ToothCondition::Bridge,  ToothCondition::ExtractionNeeded, ToothCondition::Other,
};

std::string condition_list() {
  std::string out;
  for (auto c : kConditions) {
    if (!out.empty()) out += ", ";
    out += "`" + std::string(vx::core::tooth_condition_text(c)) + "`";
  }
  return out;
}

// Returns the number or an error; `tooth` is required, so null is refused as a wrong type.
std::expected<std::int32_t, std::string> read_tooth(const Json& j) {
  auto it = j.find("tooth");
  if (it == j.end()) return std::unexpected(std::string("missing member `tooth`"));
  if (it->is_number_unsigned()) {
    // The range is checked at full 64-bit width before the cast, so 4294967297 is refused instead
    // of wrapping to 1.
    if (it->get<std::uint64_t>() <= 255) return static_cast<std::int32_t>(it->get<std::uint64_t>());
    return std::unexpected("invalid value: " + it->dump() + " at `tooth`, expected an integer from 0 to 255");
  }
  // Unsigned values have already returned, so this catches negatives: -1 is an invalid value,
  // while 12.0 is a float and falls through to the invalid type below.
  if (it->is_number_integer())
    return std::unexpected("invalid value: " + it->dump() + " at `tooth`, expected an integer from 0 to 255");
  return std::unexpected(wrong_type("tooth", *it, "an integer from 0 to 255"));
}

std::expected<ToothCondition, std::string> read_condition(const Json& j) {
  auto it = j.find("condition");
  if (it == j.end()) return std::unexpected(std::string("missing member `condition`"));
  if (!it->is_string()) return std::unexpected(wrong_type("condition", *it, "one of " + condition_list()));
  const auto text = it->get<std::string>();
  // The lookup is on the text as sent, with no trimming or case folding here.
  if (auto c = vx::core::tooth_condition_from_text(text)) return *c;
  return std::unexpected("unknown variant `" + text + "` at `condition`, expected one of " + condition_list());
}

}  // namespace

std::expected<vx::db::VisitInput, std::string> visit_input_from_json(const Json& j) {
  if (!j.is_object()) return std::unexpected("invalid type: " + found(j) + ", expected a visit input object");
  vx::db::VisitInput in;
  if (auto r = read_texts(j, {{"doctorId", &in.doctor_id}, {"chiefComplaint", &in.chief_complaint}}); !r)
    return std::unexpected(r.error());
  return in;
}

std::expected<vx::db::VisitStatus, std::string> visit_status_from_json(const Json& j) {
  // The type test on each line keeps non-strings for the last message, so `5` is an invalid type
  // and `"done"` an unknown variant.
  if (j.is_string() && j == "open") return vx::db::VisitStatus::Open;
  if (j.is_string() && j == "closed") return vx::db::VisitStatus::Closed;
  if (j.is_string())
    return std::unexpected("unknown variant `" + j.get<std::string>() + "`, expected `open` or `closed`");
  return std::unexpected("invalid type: " + found(j) + ", expected `open` or `closed`");
}

std::expected<vx::db::FindingInput, std::string> finding_input_from_json(const Json& j) {
  if (!j.is_object()) return std::unexpected("invalid type: " + found(j) + ", expected a finding input object");
  vx::db::FindingInput in;
  auto tooth = read_tooth(j);
  if (!tooth) return std::unexpected(tooth.error());
  in.tooth = *tooth;
  // Read apart from the other texts so that errors surface in the order tooth, surfaces,
  // condition, then the rest. With both `surfaces` and `condition` malformed, the message names
  // `surfaces`.
  if (auto r = read_texts(j, {{"surfaces", &in.surfaces}}); !r) return std::unexpected(r.error());
  auto condition = read_condition(j);
  if (!condition) return std::unexpected(condition.error());
  in.condition = *condition;
  if (auto r = read_texts(j, {{"material", &in.material}, {"notes", &in.notes}, {"visitId", &in.visit_id}}); !r)
    return std::unexpected(r.error());
  return in;
}

}  // namespace vx::app
