/*
 * Turns a duplicate match and a recorded duplicate pair into reply objects. Both send their
 * patients and reasons through the same converters, so the two replies show them in one form. The
 * ordered JSON type keeps the keys as written here.
 */
#include "commands/patients/duplicate_json.hpp"
#include "commands/shared/patient_brief_json.hpp"

#include "vx/db/patients/patient_loading.hpp"

namespace vx::app {

using nlohmann::ordered_json;

ordered_json duplicate_match_to_json(const vx::db::DuplicateMatch& m) {
  // Strong alone is sent as "strong"; any other strength value goes out as "soft".
  return ordered_json{{"patient", patient_brief_to_json(m.patient)},
                      {"strength", m.strength == vx::db::DuplicateStrength::Strong ? "strong" : "soft"},
                      {"score", m.score},
                      {"reasons", vx::db::duplicate_reasons_to_json(m.reasons)}};
}

ordered_json duplicate_pair_to_json(const vx::db::DuplicatePair& p) {
  return ordered_json{{"id", p.id},
                      {"a", patient_brief_to_json(p.a)},
                      {"b", patient_brief_to_json(p.b)},
                      {"score", p.score},
                      {"reasons", vx::db::duplicate_reasons_to_json(p.reasons)},
                      {"detectedBy", p.detected_by},
                      {"createdAt", p.created_at}};
}

}  // namespace vx::app
