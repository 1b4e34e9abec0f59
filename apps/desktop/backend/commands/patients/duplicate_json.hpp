#pragma once
// Possible duplicate patients, found or recorded, as reply JSON.

#include <nlohmann/json.hpp>

#include "vx/db/patients/duplicate_candidates.hpp"
#include "vx/db/patients/duplicate_detection.hpp"

namespace vx::app {

// {patient, strength, score, reasons}.
nlohmann::ordered_json duplicate_match_to_json(const vx::db::DuplicateMatch& match);

// {id, a, b, score, reasons, detectedBy, createdAt}.
nlohmann::ordered_json duplicate_pair_to_json(const vx::db::DuplicatePair& pair);

}  // namespace vx::app
