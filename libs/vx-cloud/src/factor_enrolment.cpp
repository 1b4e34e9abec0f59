#include "vx/cloud/factor_enrolment.hpp"

namespace vx::cloud {

namespace {

// The text member `name` of `object`, or none when `object` is no object or
// the member is missing or of another kind.
const std::string* text_member(const nlohmann::json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

}  // namespace

CloudResult<FactorEnrolment> read_factor_enrolment(const nlohmann::json& answer) {
  const std::string* id = text_member(answer, "id");
  if (id == nullptr) return std::unexpected(CloudError::protocol("no factor id"));
  FactorEnrolment enrolment;
  enrolment.id = *id;
  if (auto it = answer.find("totp"); it != answer.end()) {
    if (const std::string* secret = text_member(*it, "secret")) enrolment.secret = *secret;
    if (const std::string* uri = text_member(*it, "uri")) enrolment.uri = *uri;
  }
  return enrolment;
}

}  // namespace vx::cloud
