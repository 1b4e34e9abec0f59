#pragma once
// Reading the account service's answer to a TOTP factor enrolment: the new
// factor's id, and the shared secret and provisioning link the service made.
// Pure function; thread-safe.

#include <string>

#include <nlohmann/json.hpp>

#include "vx/cloud/error.hpp"

namespace vx::cloud {

struct FactorEnrolment {
  std::string id;      // "/id"
  std::string secret;  // "/totp/secret", empty unless a text
  std::string uri;     // "/totp/uri", empty unless a text
};

// The enrolment in `answer`, or Protocol "no factor id" when "/id" is missing
// or not a text. Nothing else can fail it.
CloudResult<FactorEnrolment> read_factor_enrolment(const nlohmann::json& answer);

}  // namespace vx::cloud
