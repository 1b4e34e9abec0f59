#pragma once
// Data-folder fixtures for the start-up tests: a temporary data folder with
// its own machine key (another key file is another computer), stores made
// the way the program makes them, identified by a row of their own, and the
// files a previous run leaves behind.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "temp_dir.hpp"
#include "vx/core/secret_bytes.hpp"
#include "vx/db/store/db.hpp"
#include "vx/db/store/join.hpp"
#include "vx/db/store/keystore.hpp"
#include "vx/platform/file_read.hpp"

namespace vx::app::testing {

namespace fs = std::filesystem;

inline constexpr const char* kTestVersion = "1.0.0-rc.2";
inline constexpr const char* kFixtureOrg = "0194a000-0000-7000-8000-0000000000aa";
// An id that no row has.
inline constexpr const char* kNoRow = "0190a1b2-0000-7000-8000-00000000ffff";

inline std::string read_file(const fs::path& p) {
  return vx::platform::read_file_text(p, "test file", std::size_t{1} << 30).value_or("");
}

inline void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// A temporary folder that plays the machine's program data; the data folder
// is its "Quillora". The machine key lives beside it, outside the data folder.
class DataFolder {
 public:
  DataFolder() { use_machine_key("machine.key"); }
  ~DataFolder() { ::unsetenv("QUILLORA_MACHINE_KEY"); }

  const fs::path& root() const { return tmp_.path(); }
  fs::path data() const { return tmp_.path() / "Quillora"; }
  fs::path db_file() const { return data() / "db" / "dental.db"; }
  fs::path key_file() const { return data() / "keys" / "db.key"; }

  // Switches this process to another computer's machine key.
  void use_machine_key(const std::string& name) {
    ::setenv("QUILLORA_MACHINE_KEY", (tmp_.path() / name).c_str(), 1);
  }

 private:
  TempDir tmp_;
};

// Makes a store at <folder>/<db_name> with a fresh key sealed at <key_path>,
// marked with `label` in app_kv "fixture", optionally joined to the fixture
// organisation. Returns the device id.
inline std::string make_store(const fs::path& db_path, const fs::path& key_path, const std::string& label,
                              bool joined) {
  fs::create_directories(db_path.parent_path());
  auto key = vx::db::new_db_key();
  EXPECT_TRUE(key);
  EXPECT_TRUE(vx::db::write_db_key_file(key_path, key->span()));
  auto db = vx::db::open_database(db_path.string(), key->span(), kTestVersion);
  EXPECT_TRUE(db) << (db ? "" : vx::db::db_error_display(db.error()));
  if (!db) return {};
  {
    auto w = (*db)->lock_writer();
    auto st = w->prepare("INSERT INTO app_kv (key, value) VALUES ('fixture', ?1)");
    EXPECT_TRUE(st && st->bind_text(1, "\"" + label + "\"") && st->run());
  }
  if (joined) {
    vx::core::SecretBytes odk(32);
    for (std::size_t i = 0; i < 32; ++i) odk[i] = static_cast<std::uint8_t>(i + 3);
    std::vector<std::uint8_t> wrapped(104, 0x5a);
    EXPECT_TRUE(vx::db::join_organization(**db, kFixtureOrg, odk.span(), wrapped));
  }
  return (*db)->device_id();
}

// The "fixture" label of an open store, or "" when it has none.
inline std::string store_label(vx::db::Db& db) {
  auto r = db.lock_reader();
  auto st = r->prepare("SELECT value FROM app_kv WHERE key = 'fixture'");
  if (!st) return {};
  auto row = st->step();
  if (!row || !*row) return {};
  std::string v = st->column_text(0);
  return v.size() >= 2 ? v.substr(1, v.size() - 2) : v;
}

// Opens the store at `db_path` with the key file at `key_path` and returns
// its label, or nothing when the key does not open it.
inline std::optional<std::string> label_with_key(const fs::path& db_path, const fs::path& key_path) {
  auto read = vx::db::read_db_key_file(key_path);
  if (!read || !std::holds_alternative<vx::db::KeyLoaded>(*read)) return std::nullopt;
  auto db = vx::db::open_database(db_path.string(), std::get<vx::db::KeyLoaded>(*read).key.span(), kTestVersion);
  if (!db) return std::nullopt;
  return store_label(**db);
}

// The names directly in `folder`, sorted.
inline std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The one folder in `parent` whose name begins with `prefix`, or nothing.
inline std::optional<fs::path> only_folder_with_prefix(const fs::path& parent, const std::string& prefix) {
  std::optional<fs::path> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(parent, ec)) {
    if (e.path().filename().string().starts_with(prefix)) {
      if (found) return std::nullopt;
      found = e.path();
    }
  }
  return found;
}

}  // namespace vx::app::testing
