/*
 * Supplies the version text, which a build may override by defining `VX_PROGRAM_VERSION`.
 */
#include "app/program_version.hpp"

#ifndef VX_PROGRAM_VERSION
#define VX_PROGRAM_VERSION "1.0.0-rc.2"
#endif

namespace vx::app {

const char* program_version() { return VX_PROGRAM_VERSION; }

}  // namespace vx::app
