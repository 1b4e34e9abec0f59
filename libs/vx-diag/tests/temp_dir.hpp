#pragma once
// A fresh temporary folder for one test, and whole-file reads and writes in it.

#include <filesystem>
#include <fstream>
#include <string>

#include "vx/platform/file_read.hpp"
#include "vx/test_support/temp_dir.hpp"

namespace vx::diag::testing {

using TempDir = vx::test_support::TempDir;

inline std::string read_file(const std::filesystem::path& p) {
  return vx::platform::read_file_text(p, "test file", std::size_t{1} << 30).value_or("");
}

inline void write_file(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace vx::diag::testing
