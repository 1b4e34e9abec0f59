/*
 * Loads the device's signer and gives one failure, a seed that does not unseal here, a code of its
 * own.
 */
#include "cloud/device_signer.hpp"

#include "vx/db/store/keystore.hpp"

namespace vx::app {

bool is_device_key_lost(const vx::db::DbError& error) {
  // Kind and text must both match, so other key store failures stay ordinary errors.
  return error.is(vx::db::DbErrorKind::KeyStore) && error.text() == vx::db::UNSEAL_FAILED_TEXT;
}

std::expected<vx::cloud::DeviceSigner, AppError> load_cloud_signer(vx::db::Db& db) {
  auto signer = vx::cloud::load_device_signer(db);
  if (signer) return std::move(*signer);
  if (is_device_key_lost(signer.error())) return std::unexpected(AppError::code(kDeviceKeyLost));
  return std::unexpected(AppError(std::move(signer.error())));
}

bool device_key_lost(vx::db::Db& db) {
  auto signer = vx::cloud::load_device_signer(db);
  // False also covers loads that failed for another reason.
  return !signer && is_device_key_lost(signer.error());
}

}  // namespace vx::app
