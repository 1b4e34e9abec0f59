#pragma once
// A fresh temporary folder for one test, removed afterwards.

#include "vx/test_support/temp_dir.hpp"

namespace vx::app::testing {

using TempDir = vx::test_support::TempDir;

}  // namespace vx::app::testing
