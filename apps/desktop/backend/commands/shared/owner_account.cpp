/*
 * Signs the owner in to the cloud, and separately makes a device signer from a random seed. Both
 * stop at the first failure and return it as an AppError, so a caller gets either the result or
 * one error to reply with.
 */
#include "commands/shared/owner_account.hpp"

#include "cloud/cloud_errors.hpp"
#include "vx/cloud/account.hpp"
#include "vx/cloud/owner_sign_in.hpp"
#include "vx/core/ids.hpp"
#include "vx/platform/random.hpp"

namespace vx::app {

std::expected<vx::core::SecretBytes, AppError> owner_cloud_sign_in(const vx::cloud::CloudClient& client,
                                                                   std::string_view email, std::string_view password,
                                                                   std::optional<std::string_view> code) {
  const std::optional<std::string> address = vx::cloud::owner_email(email);
  if (!address) return std::unexpected(AppError::code("cloud_bad_email"));
  // The address sent is the one owner_email returned, not the text as typed.
  auto token = vx::cloud::cloud_sign_in(client, *address, password, code);
  if (!token) return std::unexpected(map_cloud_error(token.error()));
  return std::move(*token);
}

std::expected<vx::cloud::DeviceSigner, AppError> new_one_time_signer() {
  auto seed = vx::platform::random_bytes(32);
  if (!seed) return std::unexpected(AppError::internal("random number generator failed"));
  // The span has a fixed extent of 32, so the seed must hold the full 32 bytes requested above.
  return vx::cloud::device_signer_from_seed(vx::core::new_uuid7_text(),
                                            std::span<const std::uint8_t, 32>(seed->data(), 32));
}

}  // namespace vx::app
