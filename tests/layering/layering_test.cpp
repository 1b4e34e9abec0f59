// The libraries' dependencies point downwards only: a library includes the
// public headers of the libraries below it and never of one above it. The
// same holds inside vx-db, folder by folder, and the cloud service uses
// vx-core and the cloud wire alone. The build cannot see this on
// its own, since a library's include path reaches every public header of what
// it links, and the backend links everything.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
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
      {"cloud", {"cloud_wire", "sync", "db", "core", "platform", "diag", "imaging"}},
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

// Every quoted include under `folder` that names a library outside `own` and
// `below`, or reaches outside the libraries by path; files named from `base`.
std::vector<Violation> violations_in(const fs::path& base, const fs::path& folder, const std::string& own,
                                     const std::set<std::string>& below) {
  static const std::regex include_line(R"re(^\s*#\s*include\s*"([^"]+)")re");
  static const std::regex library_header(R"re(^vx/([a-z_]+)/)re");
  std::vector<Violation> found;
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
        refused = other != own && !below.contains(other);
      } else {
        refused = header.find("apps/") != std::string::npos;
      }
      if (refused) found.push_back({fs::relative(entry.path(), base).string(), header});
    }
  }
  return found;
}

// The same for one library's sources, headers and tests, which may also use
// the shared test support.
std::vector<Violation> violations_of(const fs::path& libs, const std::string& name,
                                     const std::set<std::string>& below) {
  std::string folder_name = "vx-" + name;
  std::replace(folder_name.begin(), folder_name.end(), '_', '-');
  std::set<std::string> allowed = below;
  allowed.insert("test_support");
  return violations_in(libs, libs / folder_name, name, allowed);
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

// ---- folders inside one tree ----

// Folders ranked bottom first: a file may include its own folder and the
// folders of lower levels, never one of its level or above. The files at the
// top of a scanned folder belong to the folder "".
using FolderLevels = std::vector<std::vector<std::string>>;

std::optional<std::size_t> level_of(const FolderLevels& levels, const std::string& folder) {
  for (std::size_t i = 0; i < levels.size(); ++i) {
    if (std::find(levels[i].begin(), levels[i].end(), folder) != levels[i].end()) return i;
  }
  return std::nullopt;
}

// The folder an include line names, or nothing when it names none of the tree's.
using FolderNamed = std::function<std::optional<std::string>(const std::string& header)>;

// Every quoted include under `scanned` (folders of `tree`, `skipped` left out)
// that names a folder its file's folder may not include; a file in a folder
// without a level is reported with that folder.
std::vector<Violation> folder_violations(const fs::path& tree, const std::vector<fs::path>& scanned,
                                         const std::set<std::string>& skipped, const FolderLevels& levels,
                                         const FolderNamed& folder_named) {
  static const std::regex include_line(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::vector<Violation> found;
  for (const fs::path& top : scanned) {
    const fs::path root = tree / top;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      const auto ext = entry.path().extension();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp" && ext != ".h")) continue;
      const fs::path rel = fs::relative(entry.path(), root);
      const std::string folder = std::next(rel.begin()) == rel.end() ? "" : rel.begin()->string();
      if (skipped.contains(folder)) continue;
      const std::string file = (top / rel).string();
      const auto own = level_of(levels, folder);
      if (!own) {
        found.push_back({file, "(the folder " + folder + " has no level)"});
        continue;
      }
      std::ifstream in(entry.path());
      std::string line;
      while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, include_line)) continue;
        const std::string header = m[1];
        const auto other = folder_named(header);
        if (!other || *other == folder) continue;
        const auto their = level_of(levels, *other);
        if (!their || *their >= *own) found.push_back({file, header});
      }
    }
  }
  return found;
}

// vx-db: the store at the bottom, each subsystem above those it reads.
const FolderLevels& db_levels() {
  static const FolderLevels levels = {
      {"store"},    {"clinic"},   {"patients"},
      {"scheduling"}, {"clinical"}, {"billing"},
      {"print", "admin", "backup", "publish"},
  };
  return levels;
}

// "vx/db/<folder>/..." and the private headers named from src/ ("store/...").
std::optional<std::string> db_folder_named(const std::string& header) {
  static const std::regex public_header(R"re(^vx/db/([a-z_]+)/)re");
  std::smatch m;
  if (std::regex_search(header, m, public_header)) return m[1].str();
  const auto slash = header.find('/');
  if (slash == std::string::npos) return std::nullopt;
  const std::string first = header.substr(0, slash);
  if (level_of(db_levels(), first)) return first;
  return std::nullopt;
}

// The backend: the application core, then the state it holds, the services on
// it, the commands and the start-up that wires everything; main.cpp on top.
const FolderLevels& backend_levels() {
  static const FolderLevels levels = {
      {"app"},
      {"state"},
      {"dispatch", "cloud", "diagnostics"},
      {"sync", "shell"},
      {"backup", "updater", "print"},
      {"commands"},
      {"lifecycle"},
      {""},
  };
  return levels;
}

std::optional<std::string> backend_folder_named(const std::string& header) {
  const auto slash = header.find('/');
  if (slash == std::string::npos) return std::nullopt;
  const std::string first = header.substr(0, slash);
  if (first != "" && level_of(backend_levels(), first)) return first;
  return std::nullopt;
}

TEST(LibraryLayers, VxDbFoldersIncludeOnlyThoseBelow) {
  const fs::path db = source_root() / "libs" / "vx-db";
  ASSERT_TRUE(fs::is_directory(db)) << db;
  for (const auto& v : folder_violations(db, {"src", "include/vx/db"}, {}, db_levels(), db_folder_named)) {
    ADD_FAILURE() << v.file << " includes \"" << v.include << "\"";
  }
}

// The cloud service speaks the wire and nothing of the desktop: its sources
// use vx-core and the cloud wire; its tests may also drive the desktop's
// client against it (vx-cloud and the libraries below it) and the shared
// test support.
std::vector<Violation> cloud_service_violations(const fs::path& service) {
  std::vector<Violation> found;
  const std::set<std::string> code = {"core", "cloud_wire"};
  std::set<std::string> tests = allowed_below().at("cloud");
  tests.insert({"cloud", "test_support"});
  const auto check = [&](const fs::path& folder, const std::set<std::string>& allowed) {
    if (!fs::is_directory(service / folder)) return;
    for (const auto& v : violations_in(service, service / folder, "", allowed)) found.push_back(v);
  };
  check("src", code);
  check("tests", tests);
  return found;
}

TEST(LibraryLayers, TheCloudServiceUsesTheCoreAndTheWireOnly) {
  const fs::path service = source_root() / "apps" / "cloud";
  ASSERT_TRUE(fs::is_directory(service / "src")) << service;
  for (const auto& v : cloud_service_violations(service)) {
    ADD_FAILURE() << v.file << " includes \"" << v.include << "\"";
  }
}

// The checks themselves, each on a planted tree.
TEST(LibraryLayers, TheFolderChecksFindAnIncludeAgainstTheOrder) {
  const fs::path root = fs::temp_directory_path() / "vx-layering-folders";
  fs::remove_all(root);
  const auto plant = [&](const fs::path& file, const std::string& text) {
    fs::create_directories((root / file).parent_path());
    std::ofstream(root / file) << text;
  };
  plant("db/src/clinic/a.cpp",
        "#include \"vx/db/store/db.hpp\"\n#include \"store/json_input.hpp\"\n#include \"vx/db/clinic/users.hpp\"\n"
        "#include \"vx/db/patients/patients.hpp\"\n");
  plant("db/src/backup/b.cpp", "#include \"vx/db/clinic/users.hpp\"\n#include \"publish/digest.hpp\"\n");
  plant("db/src/c.hpp", "#pragma once\n");
  plant("backend/app/a.cpp", "#include \"app/b.hpp\"\n#include \"shell/assets.hpp\"\n");
  plant("backend/sync/a.cpp", "#include \"state/app_state.hpp\"\n#include \"shell/dialogs.hpp\"\n");
  plant("backend/tests/app/a_test.cpp", "#include \"lifecycle/app_run.hpp\"\n");
  plant("backend/main.cpp", "#include \"lifecycle/app_run.hpp\"\n");
  plant("cloud/src/a.cpp", "#include \"vx/core/ids.hpp\"\n#include \"vx/cloud_wire/device_auth.hpp\"\n"
                           "#include \"vx/db/store/db.hpp\"\n#include \"vx/cloud/client.hpp\"\n");
  plant("cloud/tests/a_test.cpp", "#include \"vx/cloud/client.hpp\"\n#include \"../../apps/desktop/backend/app/x.hpp\"\n");

  const auto db = folder_violations(root / "db", {"src"}, {}, db_levels(), db_folder_named);
  const auto backend = folder_violations(root / "backend", {""}, {"tests"}, backend_levels(), backend_folder_named);
  const auto cloud = cloud_service_violations(root / "cloud");
  fs::remove_all(root);

  const auto includes = [](std::vector<Violation> found) {
    std::vector<std::string> out;
    for (const auto& v : found) out.push_back(v.file + " " + v.include);
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(includes(db), (std::vector<std::string>{"src/backup/b.cpp publish/digest.hpp",
                                                    "src/c.hpp (the folder  has no level)",
                                                    "src/clinic/a.cpp vx/db/patients/patients.hpp"}));
  EXPECT_EQ(includes(backend), (std::vector<std::string>{"app/a.cpp shell/assets.hpp", "sync/a.cpp shell/dialogs.hpp"}));
  EXPECT_EQ(includes(cloud), (std::vector<std::string>{"src/a.cpp vx/cloud/client.hpp", "src/a.cpp vx/db/store/db.hpp",
                                                       "tests/a_test.cpp ../../apps/desktop/backend/app/x.hpp"}));
}

}  // namespace
