/*
 * Appends the folder name to the program-data folder, or resolves it against the current folder.
 */
#include "data_folder.hpp"

#include "vx/platform/data_paths.hpp"

namespace vx::app {

std::filesystem::path resolve_data_folder() {
  if (auto base = vx::platform::program_data_dir()) return *base / "Quillora";
  std::error_code ec;
  return std::filesystem::absolute("Quillora", ec);
}

}  // namespace vx::app
