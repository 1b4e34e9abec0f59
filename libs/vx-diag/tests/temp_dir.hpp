#pragma once
// A fresh temporary folder for one test, whole-file reads and writes in it,
// a file's lines, and the moment the log tests write at.

#include <filesystem>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

inline constexpr std::uint64_t kNow = 1709633730123;  // 2024-03-05T10:15:30.123Z

}  // namespace vx::diag::testing
