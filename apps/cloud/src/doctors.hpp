#pragma once
// "doctor-admin": the doctors' accounts of the owner's clinic ("add", "list",
// "set_password", "access", "remove"). Turning the page off or removing a
// doctor moves the clinic's digest to a new version and drops the stored one.

#include "context.hpp"

namespace vx::cloudsvc {

Handled doctor_admin(Ctx& ctx, const std::string& org_id, const json& body);

}  // namespace vx::cloudsvc
