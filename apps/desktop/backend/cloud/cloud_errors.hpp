#pragma once
// Cloud failures as command errors: the code text of the failure ("cloud_"
// and the service's code, "cloud_offline", "cloud_protocol") is both the
// reply's code and its message; the status and messages stay behind.

#include "app/app_error.hpp"
#include "vx/cloud/error.hpp"

namespace vx::app {

AppError map_cloud_error(const vx::cloud::CloudError& error);

}  // namespace vx::app
