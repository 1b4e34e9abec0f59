#pragma once
// The records the clinical image commands receive, and their decoding.
// Decoding checks shapes and types only; real teeth and the visit's patient
// belong to the data layer. Pure functions.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "vx/db/clinical/clinical_images.hpp"

namespace vx::app {

// Where imported images are filed.
struct ImageTarget {
  std::optional<std::string> visit_id;
  std::optional<std::uint8_t> tooth;
  vx::db::ImageKind kind = vx::db::ImageKind::Other;
};

// {visitId, tooth, kind} or the array of the three in that order: `kind`
// exactly "xray", "photo" or "other"; `tooth` null, absent or an integer 0 to
// 255 written without a point; `visitId` a text, null or absent.
std::expected<ImageTarget, std::string> image_target_from_json(const nlohmann::json& j);

// {visitId, tooth, kind, title, notes}: as the target, with `title` and
// `notes` each a text, null or absent; other members are ignored.
std::expected<vx::db::ImageUpdate, std::string> image_update_from_json(const nlohmann::json& j);

}  // namespace vx::app
