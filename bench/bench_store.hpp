#pragma once
// A scratch encrypted store for a benchmark: a temporary folder with its own
// machine key and a fixed database key, removed when the store goes.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "vx/core/ids.hpp"
#include "vx/core/secret_bytes.hpp"

struct BenchStore {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vx-bench-" + vx::core::new_uuid7_text());
  vx::core::SecretBytes key{32};
  std::string path;

  BenchStore() {
    std::filesystem::create_directories(dir);
    ::setenv("QUILLORA_MACHINE_KEY", (dir / "machine.key").c_str(), 1);
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i);
    path = (dir / "bench.db").string();
  }
  BenchStore(const BenchStore&) = delete;
  BenchStore& operator=(const BenchStore&) = delete;
  ~BenchStore() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};
