#pragma once
// The operator's commands: "account create --email <address>", the password
// read from standard input (one line), nothing secret printed; and "device
// revoke --id <device>", after which the service refuses that computer.

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "config.hpp"

namespace vx::cloudsvc {

// Runs the command in `args` (after the options); the exit status.
int run_operator_command(const Config& config, const std::vector<std::string>& args, std::istream& in,
                         std::ostream& out, std::ostream& err);

}  // namespace vx::cloudsvc
