/*
 * Reads a key release out of a JSON answer. Only the key is mandatory: when it is missing, cannot
 * be decoded or is not 32 bytes long, the result is the same protocol error. Mistyped optional
 * members do not fail the release. The answer itself is not changed, so wiping it is left to the
 * caller.
 */
#include "vx/cloud/escrow_release.hpp"

#include "vx/cloud/answer.hpp"
#include "vx/core/ids.hpp"

namespace vx::cloud {

namespace {

std::optional<std::vector<std::uint8_t>> standard_base64(const nlohmann::json& answer, const char* name) {
  auto it = answer.find(name);
  if (it == answer.end() || !it->is_string()) return std::nullopt;
  auto bytes = vx::core::base64_decode_with_alphabet(it->get_ref<const std::string&>(),
                                                     vx::core::Base64Alphabet::Standard, /*padded=*/true);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace

CloudResult<EscrowRelease> read_escrow_release(const nlohmann::json& answer) {
  const auto no_key = [] { return std::unexpected(CloudError::protocol("no key in the answer")); };
  if (!answer.is_object()) return no_key();
  auto odk = standard_base64(answer, "odk");
  if (!odk) return no_key();
  // The copy must come before the zeroing. The length is checked only afterwards, so that a key of
  // the wrong length is cleared from the vector too.
  const vx::core::SecretBytes key(*odk);
  vx::core::secure_zero(odk->data(), odk->size());
  if (key.size() != 32) return no_key();

  EscrowRelease release;
  release.odk = key;
  release.wrapped_odk = standard_base64(answer, "wrapped_odk");
  if (auto it = answer.find("org_id"); it != answer.end() && it->is_string()) release.org_id = it->get<std::string>();
  // An absent member leaves the field's own default, while one that is present but unreadable,
  // such as null, gives 1.
  if (auto it = answer.find("recovery_gen"); it != answer.end()) release.recovery_gen = json_int64(*it).value_or(1);
  if (auto it = answer.find("alert"); it != answer.end() && it->is_string()) release.alert = it->get<std::string>();
  return release;
}

}  // namespace vx::cloud
