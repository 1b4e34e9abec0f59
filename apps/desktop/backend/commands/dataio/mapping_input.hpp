#pragma once
// The migration wizard's column mapping decoded from its command argument,
// each refusal worded as JSON readers word them.

#include <expected>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "vx/core/strict_json.hpp"
#include "vx/dataio/mapping.hpp"

namespace vx::app {

// Reads a mapping from a command argument, its members in the order sent.
// `repeats` are the repeated keys of the whole request text and `path` is
// where the argument sits in it ({"mapping"}), so that a member given twice
// is refused. Fails with the reason of the first problem ("missing field
// `fields`", "invalid type: ...").
std::expected<vx::dataio::Mapping, std::string> mapping_from_json(const nlohmann::ordered_json& value,
                                                              std::span<const vx::core::RepeatedMember> repeats = {},
                                                              std::span<const std::string> path = {});

}  // namespace vx::app
