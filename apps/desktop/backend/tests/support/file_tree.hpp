#pragma once
// Everything under a folder as it is on disk, to tell whether a step changed
// anything: what the install tests compare before and after.

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

namespace vx::app::testing {

// Everything under `root`, links not followed: kind, mode, size, a file's
// change time and a link's target, by relative name. (A folder's time moves
// with what is made and removed inside it, so it is left out.)
inline std::map<std::string, std::string> tree_of(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st {};
    ::lstat(it->path().c_str(), &st);
    std::string d = std::to_string(st.st_mode);
    if (!S_ISDIR(st.st_mode)) {
      d += " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec);
    }
    if (S_ISLNK(st.st_mode)) d += " -> " + fs::read_symlink(it->path()).string();
    out[it->path().lexically_relative(root).string()] = d;
  }
  return out;
}

}  // namespace vx::app::testing
