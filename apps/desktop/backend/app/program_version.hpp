#pragma once
// The running program's version text. It lives in a source file of its own so
// that a build can link the same objects under another version (the tests'
// next release); nothing else is compiled differently.

namespace vx::app {

// A semantic version, such as "1.0.0-rc.2".
const char* program_version();

}  // namespace vx::app
