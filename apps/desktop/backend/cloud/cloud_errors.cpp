/*
 * Reduces a cloud failure to a command error that carries its code text.
 */
#include "cloud/cloud_errors.hpp"

#include "vx/cloud/owner_sign_in.hpp"

namespace vx::app {

AppError map_cloud_error(const vx::cloud::CloudError& error) {
  return AppError::code(vx::cloud::cloud_error_code_text(error));
}

}  // namespace vx::app
