#pragma once
// The program's resource folder: share/quillora beside the folder `bin` that
// holds the running executable, as the build tree, the release archive and
// an installation all lay it out (the guides are in its folder Help).

#include <filesystem>
#include <optional>

namespace vx::app {

// None when the running executable cannot be found.
std::optional<std::filesystem::path> resource_folder();

}  // namespace vx::app
