#pragma once
// The file-number issuer's state as reply JSON (the patients' and the sync
// screens' issuer status).

#include <nlohmann/json.hpp>

#include "vx/db/clinic/file_number.hpp"

namespace vx::app {

// {issuerDeviceId, isIssuer, lastIssued, next, handoffToDeviceId, epoch}.
nlohmann::ordered_json issuer_state_to_json(const vx::db::IssuerState& state);

}  // namespace vx::app
