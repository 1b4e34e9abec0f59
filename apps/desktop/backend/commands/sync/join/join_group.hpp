#pragma once
// The join commands by file: the file way and the ways offered (join.cpp),
// the cloud way with its resume, stop and discard (join_cloud.cpp).

#include <vector>

#include "dispatch/dispatcher.hpp"

namespace vx::app {

std::vector<CommandEntry> join_cloud_commands();

}  // namespace vx::app
