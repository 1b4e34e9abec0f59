// Folding one patient file into another: the side-by-side preview with the
// counts of what would move, and the merge itself under the "merge" source,
// which lets issued invoices and locked notes follow the patient.

#include <array>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "commands/patients/patient_json.hpp"
#include "commands/patients/patients_group.hpp"
#include "app/value_text.hpp"
#include "vx/core/strict_json.hpp"
#include "vx/db/patients/patient_loading.hpp"
#include "vx/db/patients/patient_merge.hpp"

namespace vx::app {

namespace {

using Json = nlohmann::ordered_json;
using Result = std::expected<Json, AppError>;
using vx::db::MergeChoice;
using vx::db::MergeChoices;

// The choice keys in their fixed order, with the field each decides.
constexpr std::array<std::pair<const char*, MergeChoice MergeChoices::*>, 8> kChoiceKeys = {{
    {"nameAr", &MergeChoices::name_ar},
    {"nameEn", &MergeChoices::name_en},
    {"gender", &MergeChoices::gender},
    {"dateOfBirth", &MergeChoices::date_of_birth},
    {"nationalId", &MergeChoices::national_id},
    {"address", &MergeChoices::address},
    {"categoryId", &MergeChoices::category_id},
    {"notes", &MergeChoices::notes},
}};

std::expected<MergeChoice, std::string> choice_of(const nlohmann::json& value, const char* key) {
  if (value.is_string()) {
    if (value == "survivor") return MergeChoice::Survivor;
    if (value == "merged") return MergeChoice::Merged;
  }
  return std::unexpected("invalid value " + shown_value(value) + " for `" + key +
                         "`, expected \"survivor\" or \"merged\"");
}

// The eight choices of an object keyed as above (other keys ignored) or of an
// array of exactly eight texts in that order; the refusal names what is wrong.
std::expected<MergeChoices, std::string> merge_choices_from_json(const nlohmann::json& j) {
  MergeChoices out;
  if (j.is_array()) {
    if (j.size() != kChoiceKeys.size()) {
      return std::unexpected("expected an array of 8 choices, got " + std::to_string(j.size()));
    }
    for (std::size_t i = 0; i < kChoiceKeys.size(); ++i) {
      auto c = choice_of(j[i], kChoiceKeys[i].first);
      if (!c) return std::unexpected(c.error());
      out.*kChoiceKeys[i].second = *c;
    }
    return out;
  }
  if (!j.is_object()) return std::unexpected("invalid type: expected an object of choices");
  for (const auto& [key, field] : kChoiceKeys) {
    auto it = j.find(key);
    if (it == j.end()) return std::unexpected(std::string("missing field `") + key + "`");
    auto c = choice_of(*it, key);
    if (!c) return std::unexpected(c.error());
    out.*field = *c;
  }
  return out;
}

// The preview's checks, in the merge's own order: a deleted patient before a
// merged one, the survivor before the merged patient.
std::expected<void, AppError> check_mergeable(const vx::db::PatientRecord& p) {
  if (p.deleted) return std::unexpected(AppError(vx::db::DbError::not_found()));
  if (p.merged_into) return std::unexpected(AppError(vx::db::DbError::validation("patient_merged")));
  return {};
}

void merge_preview(App& app, Invocation& call) {
  auto survivor_id = read_arg<std::string>(call, "survivorId");
  if (!survivor_id) return;
  auto merged_id = read_arg<std::string>(call, "mergedId");
  if (!merged_id) return;
  answer_gated(app, std::move(call.reply),
               [survivor_id = std::move(*survivor_id), merged_id = std::move(*merged_id)](Gated& g) -> Result {
                 if (survivor_id == merged_id) return std::unexpected(AppError(vx::db::DbError::validation("merge_same_patient")));
                 auto conn = g.db.lock_reader();
                 auto survivor = vx::db::get_patient(*conn, survivor_id);
                 VX_APP_CHECK(survivor);
                 auto merged = vx::db::get_patient(*conn, merged_id);
                 VX_APP_CHECK(merged);
                 if (auto c = check_mergeable(*survivor); !c) return std::unexpected(std::move(c.error()));
                 if (auto c = check_mergeable(*merged); !c) return std::unexpected(std::move(c.error()));
                 auto moves = vx::db::merge_move_counts(*conn, *survivor, *merged);
                 VX_APP_CHECK(moves);
                 Json reply = Json::object();
                 reply["survivor"] = patient_record_to_json(*survivor);
                 reply["merged"] = patient_record_to_json(*merged);
                 reply["moves"] = vx::db::move_counts_to_json(*moves);
                 return reply;
               });
}

void merge_patients(App& app, Invocation& call) {
  auto survivor_id = read_arg<std::string>(call, "survivorId");
  if (!survivor_id) return;
  auto merged_id = read_arg<std::string>(call, "mergedId");
  if (!merged_id) return;
  auto it = call.args.find("choices");
  if (it == call.args.end()) return call.reply.reject_bridge(missing_key_text(call.command, "choices"));
  // The parsed arguments keep only the last copy of a repeated key, so the
  // text as sent is searched for one.
  if (auto repeated = vx::core::first_repeated_key(call.body)) {
    return call.reply.reject_bridge(invalid_args_text(call.command, "choices", "duplicate field `" + *repeated + "`"));
  }
  auto choices = merge_choices_from_json(*it);
  if (!choices) return call.reply.reject_bridge(invalid_args_text(call.command, "choices", choices.error()));
  answer_gated(app, std::move(call.reply),
               [survivor_id = std::move(*survivor_id), merged_id = std::move(*merged_id),
                choices = *choices](Gated& g) -> Result {
                 auto counts = vx::db::with_write_tx(
                     g.db, vx::db::Actor{g.user.id, vx::db::WriteSource::Merge}, [&](vx::db::WriteTx& tx) {
                       return vx::db::merge_patient_records(tx, survivor_id, merged_id, choices);
                     });
                 VX_APP_CHECK(counts);
                 return vx::db::move_counts_to_json(*counts);
               });
}

}  // namespace

std::vector<CommandEntry> merge_commands() {
  return {
      {"merge_preview", CommandMode::Async, merge_preview},
      {"merge_patients", CommandMode::Async, merge_patients},
  };
}

}  // namespace vx::app
