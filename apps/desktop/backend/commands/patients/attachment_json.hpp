#pragma once
// A patient's attachments as reply JSON.

#include <nlohmann/json.hpp>

#include "vx/db/patients/attachments.hpp"

namespace vx::app {

// {id, patientId, kind, sha256, mime, viewMime, sizeBytes, originalName,
// title, notes, createdAt, createdByName, available}.
nlohmann::ordered_json attachment_to_json(const vx::db::Attachment& attachment);

}  // namespace vx::app
