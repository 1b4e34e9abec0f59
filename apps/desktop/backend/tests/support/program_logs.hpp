#pragma once
// The text of every log file a program wrote under its data folder, for the
// tests that check what never reaches the logs.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vx::app::testing {

inline std::string all_logs(const std::filesystem::path& data) {
  std::string text;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(data / "logs", ec)) {
    std::ifstream in(entry.path(), std::ios::binary);
    text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return text;
}

}  // namespace vx::app::testing
