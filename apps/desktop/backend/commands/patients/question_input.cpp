/*
 * Decodes the question editor's JSON into the data layer's question, option and alert rule types.
 * The question decoder first lines up its eight members as pointers, from an object by name or
 * from an array by position, and then runs one set of checks over them, calling the option and
 * rule decoders for the nested parts. Each decoder stops at the first problem and returns its
 * reason as text, which the outer one passes on unchanged. The pointers look into the caller's
 * JSON, which must stay alive and unmodified during the call.
 */
#include "commands/patients/question_input.hpp"
#include "app/optional_json.hpp"
#include "app/value_text.hpp"

#include <array>

namespace vx::app {

namespace {

using Json = nlohmann::json;
using vx::db::AlertRule;
using vx::db::QuestionInput;
using vx::db::QuestionOption;

std::string wrong_type(const std::string& at, const Json& v, const char* expected) {
  return "invalid type: " + shown_typed_value(v) + " at `" + at + "`, expected " + expected;
}

std::string missing(const std::string& at) { return "missing field `" + at + "`"; }

// How an optional text of another type is refused (a missing member counts as null).
auto text_or_null(std::string at) { return optional_json::wrong_type_at(std::move(at), "a string or null"); }

using optional_json::member;
using optional_json::read_text;

}  // namespace

// Both forms end in the same three pointers, so the type checks below are written once. For
// example ["a", null, "A"] gives the value "a", no Arabic label and the English label "A", just as
// {"value": "a", "en": "A"} does.
std::expected<QuestionOption, std::string> question_option_from_json(const Json& j) {
  const Json* value = nullptr;
  const Json* ar = nullptr;
  const Json* en = nullptr;
  if (j.is_array()) {
    // The length is tested before indexing, because reading past the end of a const JSON array is
    // undefined.
    if (j.size() != 3) return std::unexpected("invalid length " + std::to_string(j.size()) + ", expected 3 option fields");
    value = &j[0];
    ar = &j[1];
    en = &j[2];
  } else if (j.is_object()) {
    value = member(j, "value");
    ar = member(j, "ar");
    en = member(j, "en");
    // Only the value must be there. A null pointer for a label goes on to read_text, which treats
    // it as a JSON null.
    if (value == nullptr) return std::unexpected(missing("value"));
  } else {
    return std::unexpected(wrong_type("option", j, "an option object"));
  }
  if (!value->is_string()) return std::unexpected(wrong_type("value", *value, "a string"));
  QuestionOption option;
  option.value = value->get<std::string>();
  auto a = read_text(ar, text_or_null("ar"));
  if (!a) return std::unexpected(a.error());
  auto e = read_text(en, text_or_null("en"));
  if (!e) return std::unexpected(e.error());
  option.ar = std::move(*a);
  option.en = std::move(*e);
  return option;
}

std::expected<std::optional<AlertRule>, std::string> alert_rule_from_json(const Json& j) {
  if (j.is_null()) return std::nullopt;
  if (!j.is_object()) return std::unexpected(wrong_type("alert", j, "an alert rule or null"));
  const Json* kind = member(j, "kind");
  if (kind == nullptr) return std::unexpected(missing("kind"));
  AlertRule rule;
  // Comparing JSON of another type with a text is simply false, so a kind of 5 falls through to
  // the last branch and gets the same refusal as an unknown word.
  if (*kind == "yes") {
    rule.kind = AlertRule::Kind::Yes;
  } else if (*kind == "answered") {
    rule.kind = AlertRule::Kind::Answered;
  } else if (*kind == "options") {
    rule.kind = AlertRule::Kind::Options;
    // The list is looked at for this kind only; a "yes" rule that also carries values drops them
    // unread. An empty list passes and gives a rule with no values.
    const Json* values = member(j, "values");
    if (values == nullptr) return std::unexpected(missing("values"));
    if (!values->is_array()) return std::unexpected(wrong_type("values", *values, "a list of texts"));
    for (const Json& v : *values) {
      if (!v.is_string()) return std::unexpected(wrong_type("values", v, "a string"));
      rule.values.push_back(v.get<std::string>());
    }
  } else {
    return std::unexpected(wrong_type("kind", *kind, "one of \"yes\", \"answered\", \"options\""));
  }
  return rule;
}

std::expected<QuestionInput, std::string> question_input_from_json(const Json& j) {
  // This order is the contract of the array form, and the numeric indexes below refer to it: 2 is
  // answerType, 3 options, 4 alert, 7 active. Reordering the names means changing every one of
  // them.
  static constexpr std::array<const char*, 8> kFields = {"textAr",      "textEn",      "answerType", "options",
                                                         "alert",       "alertTextAr", "alertTextEn", "active"};
  std::array<const Json*, 8> at{};
  if (j.is_array()) {
    if (j.size() != kFields.size()) {
      return std::unexpected("invalid length " + std::to_string(j.size()) + ", expected 8 question fields");
    }
    for (std::size_t i = 0; i < kFields.size(); ++i) at[i] = &j[i];
  } else if (j.is_object()) {
    for (std::size_t i = 0; i < kFields.size(); ++i) at[i] = member(j, kFields[i]);
  } else {
    return std::unexpected(wrong_type("input", j, "a question object"));
  }
  // Can only fail for the object form, as an array of eight fills each pointer. It lets 2, 3 and 7
  // be dereferenced below without a test. A member that is present but null passes here and is
  // refused later for its type.
  for (std::size_t required : {2, 3, 7}) {
    if (at[required] == nullptr) return std::unexpected(missing(kFields[required]));
  }

  QuestionInput input;
  for (auto [index, out] : {std::pair{0, &input.text_ar}, std::pair{1, &input.text_en},
                            std::pair{5, &input.alert_text_ar}, std::pair{6, &input.alert_text_en}}) {
    auto text = read_text(at[index], text_or_null(kFields[index]));
    if (!text) return std::unexpected(text.error());
    *out = std::move(*text);
  }

  const Json& type = *at[2];
  // The type test comes first because get<std::string>() throws on JSON that is not a string.
  // Wrong types and unknown words both end up as an empty optional and share one refusal.
  auto parsed_type = type.is_string() ? vx::db::parse_answer_type(type.get<std::string>()) : std::nullopt;
  if (!parsed_type) {
    return std::unexpected(
        wrong_type("answerType", type, "one of \"yes_no\", \"text\", \"single_choice\", \"multi_choice\""));
  }
  input.answer_type = *parsed_type;

  if (!at[3]->is_array()) return std::unexpected(wrong_type("options", *at[3], "a list of options"));
  for (const Json& o : *at[3]) {
    auto option = question_option_from_json(o);
    // The reason names the option's own field, such as `value`, and not the option's position in
    // the list.
    if (!option) return std::unexpected(option.error());
    input.options.push_back(std::move(*option));
  }

  // A missing alert leaves the field as constructed, while a JSON null goes through the rule
  // decoder and comes back as no rule.
  if (at[4] != nullptr) {
    auto rule = alert_rule_from_json(*at[4]);
    if (!rule) return std::unexpected(rule.error());
    input.alert = std::move(*rule);
  }

  if (!at[7]->is_boolean()) return std::unexpected(wrong_type("active", *at[7], "a boolean"));
  input.active = at[7]->get<bool>();
  return input;
}

}  // namespace vx::app
