/*
 * Derives the folder from the running executable's own path, whatever the working directory.
 */
#include "shell/resource_folder.hpp"

namespace vx::app {

std::optional<std::filesystem::path> resource_folder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  // /opt/x/bin/app gives /opt/x/share/quillora; the folder's existence is not checked.
  return exe.parent_path().parent_path() / "share" / "quillora";
}

}  // namespace vx::app
