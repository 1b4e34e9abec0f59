// The libraries' dependencies point downwards only: a library includes the
// public headers of the libraries below it and never of one above it. The
// build cannot see this on its own, since a library's include path reaches
// every public header of what it links, and the backend links everything.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The `vx/<name>/` headers each library may include besides its own.
const std::map<std::string, std::set<std::string>>& allowed_below() {
  static const std::map<std::string, std::set<std::string>> layers = {
      {"core", {}},
      {"cloud_wire", {"core"}},
      {"imaging", {}},
      {"platform", {"core"}},
      {"diag", {"core", "platform"}},
      {"xlsx", {"core", "platform"}},
      {"db", {"core", "platform", "diag", "imaging"}},
      {"dataio", {"db", "xlsx", "core", "platform", "diag", "imaging"}},
      {"sync", {"db", "core", "platform", "diag", "imaging"}},
      {"cloud", {"sync", "db", "core", "platform", "diag", "imaging"}},
  };
  return layers;
}

fs::path source_root() {
  const char* root = std::getenv("VX_SOURCE_DIR");
  return root != nullptr ? fs::path(root) : fs::path(VX_SOURCE_ROOT);
}

struct Violation {
  std::string file;
  std::string include;
};

// Every quoted include of a library's sources, headers and tests that names
// a library it may not include, or reaches outside the libraries by path.
std::vector<Violation> violations_of(const fs::path& libs, const std::string& name,
                                     const std::set<std::string>& below) {
  static const std::regex include_line(R"re(^\s*#\s*include\s*"([^"]+)")re");
  static const std::regex library_header(R"re(^vx/([a-z_]+)/)re");
  std::vector<Violation> found;
  std::string folder_name = "vx-" + name;
  std::replace(folder_name.begin(), folder_name.end(), '_', '-');
  const fs::path folder = libs / folder_name;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp" && ext != ".h")) continue;
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) {
      std::smatch m;
      if (!std::regex_search(line, m, include_line)) continue;
      const std::string header = m[1];
      std::smatch lib;
      bool refused = false;
      if (std::regex_search(header, lib, library_header)) {
        const std::string other = lib[1];
        // A library's tests may speak the cloud service's own wire (its one-time
        // codes, its signatures) to stand in for the service; its code may not.
        const bool test_of_the_peer = other == "cloud_wire" && fs::relative(entry.path(), folder).begin()->string() == "tests";
        refused = other != name && other != "test_support" && !below.contains(other) && !test_of_the_peer;
      } else {
        refused = header.find("apps/") != std::string::npos;
      }
      if (refused) found.push_back({fs::relative(entry.path(), libs).string(), header});
    }
  }
  return found;
}

TEST(LibraryLayers, NoLibraryIncludesOneAboveIt) {
  const fs::path libs = source_root() / "libs";
  ASSERT_TRUE(fs::is_directory(libs)) << libs;
  std::set<std::string> seen;
  for (const auto& entry : fs::directory_iterator(libs)) {
    const std::string folder = entry.path().filename().string();
    if (!entry.is_directory() || !folder.starts_with("vx-")) continue;
    std::string name = folder.substr(3);
    std::replace(name.begin(), name.end(), '-', '_');
    const auto layer = allowed_below().find(name);
    ASSERT_NE(layer, allowed_below().end()) << folder << " has no place in the layers";
    seen.insert(name);
    for (const auto& v : violations_of(libs, name, layer->second)) {
      ADD_FAILURE() << v.file << " includes \"" << v.include << "\"";
    }
  }
  for (const auto& [name, below] : allowed_below()) {
    EXPECT_TRUE(seen.contains(name)) << "no folder libs/vx-" << name;
  }
}

// The check itself: a header of a library above is found, one below is not.
TEST(LibraryLayers, TheCheckFindsAnUpwardInclude) {
  const fs::path libs = fs::temp_directory_path() / "vx-layering-check";
  fs::remove_all(libs);
  fs::create_directories(libs / "vx-db" / "src");
  std::ofstream(libs / "vx-db" / "src" / "a.cpp")
      << "#include \"vx/core/ids.hpp\"\n#include \"vx/db/store/db.hpp\"\n"
         "#include \"vx/sync/wire.hpp\"\n  #  include \"../../apps/desktop/backend/app/x.hpp\"\n";
  const auto found = violations_of(libs, "db", allowed_below().at("db"));
  fs::remove_all(libs);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].include, "vx/sync/wire.hpp");
  EXPECT_EQ(found[1].include, "../../apps/desktop/backend/app/x.hpp");
}

}  // namespace
